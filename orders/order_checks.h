#pragma once

// The order dialog's checks when the user presses OK, one per tab, in the
// order the dialog runs them. Each takes what the tab's fields hold, writes the
// order record as it goes and says what to show: nothing touches a widget, so
// every rule is tested from tables.

#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/TradeTables.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace orders {

// What the dialog does with a check's outcome: focus the named field (none when
// empty), show the warnings one after the other, and close when Ok.
struct EntryCheck {
    bool Ok = false;
    QStringList Warnings;
    QString Focus; // object name of the field
};

// Asks the user to go on ("Добавить заявку ?" and the like); false: stay.
using Confirm = std::function<bool(const QString &question)>;

// ---- securities ("ЦБ") -----------------------------------------------------------

struct SecuritiesForm {
    const workstation::TIssueRec *Issue = nullptr; // the chosen instrument; null: none chosen
    bool AuctionList = false;                      // the auction instruments' list is shown
    bool Auction = false;                          // the auction order kind is shown
    bool AuctionBySum = false;                     // ... and set to its second choice
    bool Sale = false;
    QString Volume, Price, Sum;
    bool LimitControl = false;
    bool ClientShown = false;
    QString ClientText; // the deponent's code
    int32_t ClientId = 0;
    bool AccountShown = false;
    QString AccountText;
    int32_t MoneyAccountId = 0; // of the chosen account
    bool TypeShown = false;     // "Вид" is shown
    int TypeIndex = 0;
    bool OffSystem = false; // "Внесистемная" chosen
    bool TradeAllowed = true;
    QString Comment, SubCode;
};
EntryCheck CheckSecurities(const SecuritiesForm &f, workstation::TOrderParams &p, const Confirm &confirm);

// ---- REPO --------------------------------------------------------------------------

struct RepoForm {
    const workstation::TRepoContract *Contract = nullptr;
    QString Amount, Term, Rate;
    bool Borrow = false; // the first side
    const workstation::TRepoSubRecord *Collateral = nullptr;
    const workstation::TRepoPair *Pair = nullptr;
    QString PairText;
    bool Direct = false; // the second settlement choice
    QString Comment;
};
EntryCheck CheckRepo(const RepoForm &f, workstation::TOrderParams &p, const Confirm &confirm);

// ---- currency ----------------------------------------------------------------------

struct CurrencyForm {
    const workstation::TIssueRec *Issue = nullptr;
    QString Volume, Price;
    bool LimitControl = false;
    bool ForClient = false; // the client group is ticked
    QString ClientText;
    bool GuaranteeShown = false;
    int GuaranteeIndex = -1;
    int32_t GuaranteeId = 0;
    QString Comment; // the "Контрагент" keyword field
    bool Sale = false;
    int TypeIndex = 0;
    QString FirstMoneyAccount; // number of the first money account of the instrument's market
    bool OffSystem = false;
    QString PartnerCode;
};
EntryCheck CheckCurrency(const CurrencyForm &f, workstation::TOrderParams &p, const Confirm &confirm);

// ---- off-system ---------------------------------------------------------------------

struct OffSystemForm {
    const workstation::TIssueRec *Issue = nullptr;
    QString Volume, Price;
    bool LimitControl = false;
    bool Sale = false;
    QString Conditions;              // the settlement conditions' code
    int32_t MatchedConditionId = -1; // the condition of that code for the instrument, -1 none
    int ConditionsIndex = -1;        // the list's choice
    int32_t ConditionsData = 0;      // and the id it carries
    QString Comment;
    QDate Term;
};
EntryCheck CheckOffSystem(const OffSystemForm &f, workstation::TOrderParams &p, const Confirm &confirm);

// ---- futures ------------------------------------------------------------------------

struct FuturesForm {
    const workstation::TIssueRec *Issue = nullptr;
    QString Volume, Price;
    bool Limited = false; // "Лимитированная"
    bool LimitControl = false;
    QString ClientText;
    int32_t ClientId = 0;
    bool Hedge = false;
    QDate SessionDate, HedgeDate;
    bool Sale = false;
    bool TypeEnabled = false;
    int TypeIndex = 0;
    QString Comment;
};
EntryCheck CheckFutures(const FuturesForm &f, workstation::TOrderParams &p, const Confirm &confirm);

// ---- МКР -----------------------------------------------------------------------------

struct MkrForm {
    const workstation::TIssueRec *Issue = nullptr;
    QString Sum, TermRate, DemandRate;
    bool Sale = false;
    QString AccountText;
    int32_t MoneyAccountId = 0;
};
EntryCheck CheckMkr(const MkrForm &f, workstation::TOrderParams &p);

} // namespace orders
