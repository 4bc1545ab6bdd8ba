#pragma once

// The pieces of the collateral windows that need no window: the amount keys
// of the section transfer, the guarantee-collateral recompute and its checks,
// the depositor statements, the money account of a transfer order and the
// traders' limits file.

#include "platform/result.h"

#include <QChar>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace market {

// ---- amounts ------------------------------------------------------------------------

// A typed character of the section transfer's amount: digits pass, the
// decimal-point keys of both keyboard layouts (',', '.', '<', '>', 'б', 'ю',
// 'Б', 'Ю') become '.', anything else is dropped (a null character).
QChar SectionAmountKey(QChar c);
// A shown amount without the group separators the number format writes
// (U+00A0 and the blank).
QString StripGroupSeparators(QString text);
// The amount read with '.' as the decimal point whatever the locale.
bool ParseSectionAmount(const QString &text, double &value);
// The transfer order's "Сумма": digits only, at most 2147483647.
bool TransferAmount(const QString &text, int32_t &value);

// ---- guarantee collateral -------------------------------------------------------------

// The figures of nod_trad_go_get: 0 roubles blocked, 1 currency blocked,
// 2 roubles required, 3 currency required (the bound), 4 rouble collateral,
// 5 currency collateral, 6 the rate of a currency unit; and the state.
struct GoFigures {
    std::array<double, 7> Col{};
    int32_t State = 1;
};

struct GoChange {
    double Roubles = 0;            // d: roubles to block
    double RoubleChange = 0;       // r = d - col0
    double CurrencyChange = 0;     // c = a - col1
    double RoubleCollateral = 0;   // col4 - r
    double CurrencyCollateral = 0; // col5 - c
    bool WholeLots = false;
};

inline constexpr double GoLot = 1000;

GoChange GoRecompute(const GoFigures &f, double amount);

enum class GoCheck { Ok,
                     NotLots,
                     NoCollateral,
                     AboveBound };
// The checks of OK in their order.
GoCheck GoValidate(const GoFigures &f, double amount);
QString GoCheckText(GoCheck check);
// The box before the dialog for a blocking state; empty when it may open.
QString GoStateText(int32_t state);

// ---- depositors -------------------------------------------------------------------------

// Status codes of a depositor row.
enum DepoStatus : int32_t { dsNone = 0,
                            dsInactive = 1,
                            dsActive = 2,
                            dsAssigned = 3 };

// The statement of the double click: deactivates an active and activates an
// inactive depositor, whether or not it is given to a trader; any other row
// sends a blank status and the exchange decides.
QString DepoToggleStatement(int32_t depositor, int32_t statusCode);
QString DepoAssignStatement(int32_t depositor, char status, int32_t trader);
QString DepoReleaseStatement(int32_t depositor, char status);

// ---- transfer order ---------------------------------------------------------------------

// The money account a transfer order of the sector carries: the sector's
// default money account, else the first usable account of its market; up
// to 12 characters.
QString TransferAccount(int32_t sector);

// ---- traders' limits file -------------------------------------------------------------

struct TraderLimitRow {
    int32_t Id = 0; // the trader's key
    QString Name;   // cut to 30
    double Val = 0; // the current limit
    QString Acc;    // the account's number
    int32_t AccId = 0;
};

inline constexpr int32_t TraderLimitIdMax = 9999;

// Writes the table (dBase III, language driver 0, CP866): id N 4 0, nam C 30,
// val N 19 2, acc C 25, acc_id N 10 0. A trader key above 9999 does not fit
// and refuses the whole file, which is then not written.
platform::Status WriteTraderLimitDbf(const QString &path, const std::vector<TraderLimitRow> &rows);
platform::Result<std::vector<TraderLimitRow>> ReadTraderLimitDbf(const QString &path);

} // namespace market
