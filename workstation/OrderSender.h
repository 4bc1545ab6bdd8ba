#pragma once

// The shared order record and the sender of order transactions. The entry
// dialogs fill OrderParams; the sender checks that a transaction may go,
// copies the record into the order transaction (or the offer transaction for
// off-system instruments), hands it to the trading stream and marks it
// pending. The result comes back as reply 129 / 130.

#include "link/trading/order_tx.h"
#include "workstation/TradeTables.h"

#include <QString>

#include <cstdint>

namespace workstation {

class TTradeStream;
class TMarketWindows;

struct TOrderParams {
    int32_t OrderNo = 0;
    int32_t IssueId = 0;
    int32_t TraderId = 0;
    char Side = 'B';
    double Price = 0;
    int32_t Volume = 0;
    double Amount = 0;
    char OrderType = 'S';
    int32_t PartnerId = 0;
    int32_t ClientId = -1;
    QString Comment; // 20 characters
    char Kind = 'p';
    int32_t LinkedIssueId = 0;
    QString TradeAccount; // 12 characters; kept by ResetOrderRecord
    QString ClientCode;   // 12 characters
    int32_t ConditionId = -1;
    int32_t RefOfferNo = 0;
    QString ValidDate; // dd.mm.yyyy
    QString ValidTime; // hh:nn
    int32_t Condition2Id = 0;
    QString OfferText; // 200 characters
    char OpLetter = 0;
    char LimitLetter = 'l';
    int32_t MoneyAccountId = 0;
    double Price2 = 0;
    int32_t Volume2 = 0;
};

// The single shared order record.
extern TOrderParams OrderParams;
// The stream's two transaction records in host order (texts in Windows-1251).
extern tradeproto::TOrderTx OrderTx;
extern tradeproto::TOffertTx OffertTx;

// Settings of the main window that the sender reads: "Подтверждение действий"
// and "&Удалять в пакет", the user's saved settings "Quest" and "Delst". The
// sender reads each through the pointer the main window hands over when it is
// made, so that from the session's load on every withdrawal follows what the
// settings say (off without one).
void SetConfirmActionsSetting(const bool *setting);
const bool *ConfirmActionsSetting();
// Whether a withdrawal and the order dialog ask before they act: the setting,
// unless a group withdrawal holds the question off.
bool ConfirmActions();
void SetDeleteToPackageSetting(const bool *setting);
const bool *DeleteToPackageSetting();
bool DeleteToPackage();

// While one lives, the withdrawals ask nothing whatever the setting says: a
// group withdrawal asks for its first step only. The setting stays as it is.
class TConfirmationHeld {
public:
    TConfirmationHeld();
    ~TConfirmationHeld();
    TConfirmationHeld(const TConfirmationHeld &) = delete;
    TConfirmationHeld &operator=(const TConfirmationHeld &) = delete;
};

// Modal results of the entry dialogs.
enum TModalResult : int { mrNone = 0,
                          mrOk = 1,
                          mrCancel = 2,
                          mrNo = 7 };

// The entry dialogs the loops show. The order dialog's own class lives with
// order entry; the loops need only these calls.
class TOrderEntryDialogs {
public:
    virtual ~TOrderEntryDialogs() = default;
    // The order dialog on the current record; futures: with the futures tab first.
    virtual int ShowOrderDialog(bool futuresTab) = 0;
    virtual int ShowBunchDialog() = 0;
    virtual int ShowSwapDialog() = 0;
    virtual int ShowOfferDialog() = 0;
    // The change of an order: disable the instrument choice and the amount,
    // show only the tab of the sector (enable the amount when asked); Restore
    // undoes it.
    virtual void PrepareChange(int32_t sector, bool amountEnabled) = 0;
    virtual void RestoreAfterChange() = 0;
    // The link broke: the order dialog, when it is open and in front, closes
    // as cancelled, so its loop sends nothing. True when it was closed.
    virtual bool CancelOrderDialog() { return false; }
};

// Wiring (the main window): the stream the sender hands transactions to, the
// entry dialogs and the market windows' services. Null: nothing to use.
void SetOrderStream(TTradeStream *stream);
TTradeStream *OrderStream();
void SetOrderEntryDialogs(TOrderEntryDialogs *dialogs);
// The entry dialogs set last (null: none).
TOrderEntryDialogs *OrderEntryDialogs();
void SetMarketWindows(TMarketWindows *windows);

void ResetOrderRecord();
bool CanSendOrder(bool show);
bool SendOrder(int32_t sector);
bool SendWithdrawal(int32_t number, int32_t issueId, char kind, bool silent, double price);
bool SendCommand(int32_t code, int32_t argument, int32_t account, bool silent, int32_t linked, int32_t client,
                 char kind, double value);
bool SendAmountCommand(int32_t code, int32_t argument, char kind, bool silent, int32_t account, double amount,
                       int32_t client, int32_t valueLow, int32_t valueHigh);
void ClearOrderTx();
void ClearOffertTx();

void EnterOrder(int32_t issueId, bool keep, int dialogKind, char kind);
void EnterFuturesOrder(int32_t clientId);
void EnterBunchOrder();
void ModifyOrder(const TOrderRec &row);

// What every change and withdrawal of an existing order takes from its row into
// the order record: instrument, trader, price, rest, kind letter, side, comment
// (20 characters), client code (12), linked instrument and money account. The
// order number, amount, letters, client and trade account are the caller's.
void TakeOrderRow(TOrderParams &p, const TOrderRec &row);
// The order's client: the row's own when above 0, else the first deponent of
// the sector whose code is the row's trade account, else none.
int32_t OrderClientId(const TOrderRec &row, int32_t sector, int32_t none);

double OrderAmount(int index, int32_t quantity, char side, double defaultValue, double price);

// Lets pending window messages run until the transaction's result was handled.
void WaitForResult();

} // namespace workstation
