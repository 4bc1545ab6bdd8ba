#pragma once

// The market module's windows that exist once (the units' form variables), in
// one place: each is null until it is made and again once it is gone.

#include <QPointer>

namespace market {

class TDepozPartLimitsForm;
class TVl_em;
class Tcl_ob;
class TfrmFut_Pos_Cl;
class TfrmFut_Pos_Own;
class TfrmGraphDoh;
class TfrmObes;

struct TMarketForms {
    QPointer<TfrmObes> frmObes;               // securities collateral
    QPointer<Tcl_ob> cl_ob;                   // the depositors of one instrument
    QPointer<TfrmFut_Pos_Own> frmFut_Pos_Own; // own futures positions
    QPointer<TfrmFut_Pos_Cl> frmFut_Pos_Cl;   // client futures positions
    QPointer<TVl_em> Vl_em;                   // issue volumes of the instrument list
    QPointer<TDepozPartLimitsForm> DepozPartLimitsForm;
    QPointer<TfrmGraphDoh> frmGraphDoh; // the yield chart
};
extern TMarketForms MarketForms;

} // namespace market
