#pragma once

// The pure rules of the negotiated markets: the offer dialog's amounts and
// checks, the status of an offer row and the offers window's menu, the swap
// dialog's amounts and checks, who sees which swap order, the two sides of a
// swap quote window, and the bunches window's action states. Nothing here
// touches a widget, so every rule is tested from tables.

#include "workstation/OrderSender.h"
#include "workstation/TradeTables.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace orders::negotiated {

// The general float format with the dialog's "." (precision significant
// digits, at least expDigits exponent digits).
QString GeneralText(double v, int precision, int expDigits);

// ---- the offer dialog -----------------------------------------------------------

// The box of a text that is no number, naming it.
QString ConversionText(const QString &text);

struct OfferCalcIn {
    int SettleKey = 1;
    bool Sale = false; // "Продажа" shown
    QString Price, Volume;
    double Lot = 1, Face = 0, Accrued = 0, Multiplier = 0, DollarRate = 0;
    double BuyCom = 0, SellCom = 0;
    bool RightsRow = true; // the user's rights list has the instrument's sector
    // The fields as they stand before the recalculation.
    QString LotText, QuanText, UsdText, SumText;
};
struct OfferCalcOut {
    QString LotText, QuanText, UsdText, SumText;
    bool UsdVisible = false;
    // The price (or volume) text could not be read: the calculation stopped
    // there; fields not reached keep their texts.
    bool ConversionError = false;
    QString Unreadable; // the text that could not be read
};
OfferCalcOut OfferRecalc(const OfferCalcIn &in);

// What the dialog holds when it closes.
struct OfferForm {
    int Mode = 1;
    QString IssueText;
    int IssueIdx = -1; // instrument of IssueText, -1 none
    int32_t IssueId = 0;
    QString Volume, Price;
    bool Sale = false;
    QString Party;
    int32_t PartyId = -1; // first participant of that name, -1 none
    QString Condition;
    int32_t ConditionId = -1; // condition of that name and settlement key, -1 none
    bool SpecialShown = false;
    int32_t SpecialId = 0;
    QString Details;
    QString Comment;
    QString Date; // dd.mm.yyyy
    bool Irrevocable = false;
    QString Time; // hh:nn
};
struct Fault {
    QString Text;
    QString Focus;           // object name of the field; empty: focus stays
    bool Conversion = false; // a text that is no number: the error box, not the warning
};
// The checks of the dialog's close in their order; writes the order record
// as it goes. confirm asks "Добавить офферту ?" (nullopt and no fault: the
// user did not confirm).
struct OfferCheck {
    std::optional<Fault> fault;
    bool cancelled = false;
};
OfferCheck CheckOffer(const OfferForm &f, workstation::TOrderParams &p, const std::function<bool()> &confirm);

// ---- the offers window ---------------------------------------------------------------

struct OfferStatus {
    QString Status;
    int32_t PartyId = 0; // 0: no party shown
};
OfferStatus OfferStatusOf(const workstation::TOffertRec &r, int32_t partId);

struct OfferMenu {
    bool Add = true, Change = false, Delete = false, AddOffer = true, View = false;
};
// selected: a row is selected; status and acceptTime: its texts; addressee
// of the selected offer.
OfferMenu OfferMenuOf(bool selected, const QString &status, const QString &acceptTime, int32_t addressee,
                      int32_t partId);

// ---- the swap dialog ----------------------------------------------------------------

struct SwapCalcIn {
    QString VolSale, PriceSale, PriceBuy;
    double Ls = 1, As = 0, Lb = 1, Ab = 0, Commission = 0;
    char OrderType = 'S';
};
struct SwapCalcOut {
    QString SumSale, VolBuy, SumBuy;
    bool ConversionError = false;
};
SwapCalcOut SwapCalcAllParams(const SwapCalcIn &in);

struct SwapForm {
    QString SaleText;
    int SaleIdx = -1;
    int32_t SaleId = 0, SaleSector = 0;
    int SalePrecision = 10, SaleDecimals = 2;
    QString BuyText;
    int BuyIdx = -1;
    int32_t BuyId = 0, BuySector = 0;
    int BuyPrecision = 10, BuyDecimals = 2;
    QString VolSale, PriceSale, PriceBuy;
    QString Deponent;
    int32_t DeponentId = 0;
    QString Account;
    int32_t AccountId = 0;
    QString Comment, SubKod;
};
struct SwapCheck {
    std::optional<Fault> fault;
    bool cancelled = false;
};
SwapCheck CheckSwap(const SwapForm &f, workstation::TOrderParams &p, const std::function<bool()> &confirm,
                    const std::function<bool(int32_t sector)> &mayTrade);
// A typed price rounded to the instrument's decimals and read back.
bool ReadRoundedPrice(const QString &text, int precision, int decimals, double &out);

// ---- the swap orders window -----------------------------------------------------------

struct SwapViewer {
    int32_t TraderId = 0, PartId = 0;
    int32_t RoleInSaleSector = 0;
    bool ShowOwn = true, ShowFirm = true, ShowOthers = true;
    double MinPrice = 0, MaxPrice = 0;
    bool SaleLegPasses = true, BuyLegPasses = true; // conditions 18 and 19
};
bool CanManageSwapOrder(const workstation::TOrderRec &r, int32_t traderId, int32_t partId, int32_t role);
bool SwapRowVisible(const workstation::TOrderRec &r, const SwapViewer &v);

// The side of a swap order in the quote window of the pair (saleIdx,
// buyIdx): 1 direct, 2 counter, 0 neither. idOfIndex gives an instrument id.
int SwapQuoteSide(const workstation::TOrderRec &r, int saleIdx, int buyIdx,
                  const std::function<int32_t(int)> &idOfIndex);

// ---- the bunches window -------------------------------------------------------------

struct BunchActions {
    bool New = false, Add = false, InTurn = false, Del = false, View = false;
};
BunchActions BunchActionsOf(bool bunchParty, bool selected, bool topLevel, char state, char kind, int children);
QString BunchStatusText(char state);

} // namespace orders::negotiated
