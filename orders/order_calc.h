#pragma once

// The order dialog's pure rules: the informational amounts, the key filters
// of its number fields, the МКР account admission and the own-limit check.
// Nothing here touches a widget, so every rule is tested from tables.

#include "platform/format.h"

#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace orders {

// Separators of the dialog's numbers: "." as the session fixes it, and a
// blank between thousands.
const platform::FormatSettings &DialogFormat();
// Number format with 2 decimals ("10 060.00") and without decimals ("1 000").
QString NumberText(double v);
QString CountText(double v);
// Fixed notation with that many decimals ("1.0000").
QString FixedText(double v, int decimals);
// A typed number read with the dialog's "." (also ","); false when it is none.
bool ReadNumber(const QString &text, double &out);
// A typed whole number that must fit 32 bits; false when it does not.
bool ReadVolume(const QString &text, int32_t &out);

// The currency swap codes that take a '-' price and have no amount.
bool IsSwapCode(const QString &code);
// The letters of the auction regimes and order modes ('a', 'b', 'c', 'd',
// 'i', 'o').
bool IsAuctionLetter(char c);

// ---- amounts ------------------------------------------------------------------

struct SumInput {
    int32_t Market = 0;
    int32_t Sector = 0;
    char Regime = 't'; // first regime character
    bool Sale = false;
    bool OffSystem = false;      // "Внесистемная" (main regime only)
    bool NonCompetitive = false; // "Неконкурентная" (auctions only)
    double P = 0, V = 0, L = 0;
    double Face = 0, Accrued = 0, RowAccrual = 0;
    double BuyCom = 0, SellCom = 0, SpecialCom = 0;
    int32_t SettleKey = 0;
};
// The amount of a securities order with its commission (main regime 't' or an
// auction regime).
double SecuritiesSum(const SumInput &in);

// ---- key filters --------------------------------------------------------------

enum class KeyAction { Pass,
                       Swallow,
                       TypePoint };

// ',', '.', '<', '>' and the Cyrillic 'Б', 'Ю', 'б', 'ю' carry the decimal point.
bool IsDecimalKey(QChar c);
// A key held with Ctrl, Alt or Meta is a command and never a character of a
// filtered field: the rule every number field shares
// (platform::NumberFieldCommand), Pass for a field's own command, Swallow for
// any other; none for a key without those modifiers.
std::optional<KeyAction> CommandKey(const QKeyEvent &key);
// The character a filter's answer puts into the field: c for Pass, the point
// for TypePoint, none for Swallow (what a paste typed through it takes).
std::optional<QChar> TypedChar(KeyAction a, QChar c);
// Volume fields: backspace and digits only.
KeyAction VolumeKey(QChar c, bool backspace);
// Price fields: the text as it stands, the caret (0-based), whether a part of
// the text is selected, the instrument's code, precision and decimals.
struct PriceField {
    QString Text;
    int Caret = 0;
    bool Selection = false;
    QString Code;
    int Precision = 10;
    int Decimals = 2;
};
KeyAction PriceKey(const PriceField &f, QChar c, bool backspace);
// The REPO rate: digits and one point within the contract instrument's
// precision and decimals; never a '-'.
KeyAction RateKey(const PriceField &f, QChar c, bool backspace);
// The МКР rate fields: true when the text breaks the decimals or precision
// (the field is then cleared).
bool PriceTextTooLong(const QString &text, int precision, int decimals);

// ---- МКР accounts ---------------------------------------------------------------

// Whether a money account of number `number` is offered for an instrument whose
// get_depo_emit_sym answer is (n, code, list).
bool MkrAccountAdmitted(int n, const QString &code, const QString &list, const QString &number);

// ---- own limits ---------------------------------------------------------------

enum class LimitFault { None,
                        Volume,
                        Price };
// -1 (-1.0) means no limit; checkPrice false skips the price comparisons.
LimitFault CheckOwnLimits(int32_t maxVolume, double minPrice, double maxPrice, int64_t volume, double price,
                          bool checkPrice = true);

} // namespace orders
