#pragma once

// The negotiated markets in the workstation: the offer, swap and bunch
// dialogs behind the sender's entry loops, and the windows of the main menu
// "Внесистемные заявки/оферты", "Своп-заявки" and "Связки Ф.И.".

#include "workstation/OrderSender.h"

#include <QObject>

#include <functional>
#include <vector>

namespace workstation {
class TRal_mn;
struct TSpecialConditionRec;
} // namespace workstation

namespace orders::negotiated {

class TOff_in;
class TfrmInputSwapOrder;
class Tbunch_in;

// The entry dialogs of the negotiated markets; the order dialog and the
// change of an order stay with the dialogs set before (inner).
class TNegotiatedDialogs : public QObject, public workstation::TOrderEntryDialogs {
    Q_OBJECT
public:
    TNegotiatedDialogs(workstation::TOrderEntryDialogs *inner, QWidget *parent);
    ~TNegotiatedDialogs() override;

    TOff_in *Off_in;
    TfrmInputSwapOrder *InputSwapOrder;
    Tbunch_in *bunch_in;
    // The main window's options read at each showing.
    std::function<bool()> ConfirmActions;
    std::function<bool()> PauseOnEntry;
    // The session's special conditions (null: none).
    std::function<const std::vector<workstation::TSpecialConditionRec> *()> SpecialConditions;

    int ShowOrderDialog(bool futuresTab) override;
    int ShowBunchDialog() override;
    int ShowSwapDialog() override;
    int ShowOfferDialog() override;
    void PrepareChange(int32_t sector, bool amountEnabled) override;
    void RestoreAfterChange() override;
    bool CancelOrderDialog() override;

private:
    workstation::TOrderEntryDialogs *m_inner;
};

// Installs the dialogs in front of the order entry dialogs and gives the
// main window's registry the three windows.
TNegotiatedDialogs *InstallNegotiated(workstation::TRal_mn &mainWindow);

} // namespace orders::negotiated
