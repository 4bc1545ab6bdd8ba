/*
 * Handles the order dialog's numbers: DialogFormat fixes '.' and a blank thousands separator once,
 * and every text, read and filter helper uses it. SecuritiesSum picks one amount formula from
 * regime, market, sector and flags. The key filters answer each typed character with a KeyAction,
 * which TypedChar turns into the character inserted.
 */
#include "orders/order_calc.h"

#include <QKeyEvent>

#include <limits>

#include "platform/number_field_keys.h"

namespace orders {

const platform::FormatSettings &DialogFormat()
{
    // Built on first call and kept; C++ initializes a local static once even across threads.
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings s;
        s.decimalSeparator = '.';
        s.thousandSeparator = ' ';
        return s;
    }();
    return fs;
}

QString NumberText(double v) { return platform::formatFloat(QStringLiteral("#,##0.00"), v, DialogFormat()); }
QString CountText(double v) { return platform::formatFloat(QStringLiteral("#,##0"), v, DialogFormat()); }

QString FixedText(double v, int decimals)
{
    // e.g. decimals 3 gives mask "0.000"; zero or negative decimals give "0", with no point.
    const QString mask = decimals > 0 ? QStringLiteral("0.") + QString(decimals, '0') : QStringLiteral("0");
    return platform::formatFloat(mask, v, DialogFormat());
}

bool ReadNumber(const QString &text, double &out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    return platform::tryStrToFloat(t, &out, DialogFormat());
}

bool ReadVolume(const QString &text, int32_t &out)
{
    bool ok = false;
    // A sign is accepted but a point is not, so "12.0" fails; "3000000000" is refused rather than
    // wrapped.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

bool IsAuctionLetter(char c) { return c && QByteArrayView("abcdio").contains(c); }

bool IsSwapCode(const QString &code)
{
    const QString c = code.trimmed();
    return c == QLatin1String("EURUSDTDTM") || c == QLatin1String("USDEURTDTM") || c == QLatin1String("USD_TODTOM") ||
           c == QLatin1String("EUR_TODTOM");
}

namespace {

// Markets 4 and 5: the face-value amount plus the row accrual.
double marketFourFive(const SumInput &in, double commission)
{
    const double g = in.P * in.V * in.L;
    // Under settlement key 5 the gross amount is used as is; otherwise it is a percent of face,
    // e.g. P=99, V=10, L=1, Face=1000 gives 9900 before commission and accrual.
    const double f = in.SettleKey == 5 ? g : g * in.Face / 100;
    const double r = in.V * in.RowAccrual * in.L;
    return in.Sale ? f - f * commission / 100 + r : f + f * commission / 100 + r;
}

double bonds(const SumInput &in, double buy, double sell)
{
    const double g = in.P * in.V * in.L;
    return in.Sale ? in.V * in.Accrued + g * in.Face * (100 - sell) / 10000
                   : in.V * in.Accrued + g * in.Face * (buy + 100) / 10000;
}

} // namespace

double SecuritiesSum(const SumInput &in)
{
    const double g = in.P * in.V * in.L;
    const bool m45 = in.Market == 4 || in.Market == 5;
    const bool s522 = in.Sector == 5 || in.Sector == 22;
    // The off-system flag is looked at only in the main regime.
    if (in.Regime == 't') {
        if (m45)
            return marketFourFive(in, in.Sale ? in.SellCom : in.BuyCom);
        if (in.OffSystem)
            return in.Sale ? g * (1 - in.SpecialCom / 100) : g * (1 + in.SpecialCom / 100);
        if (s522)
            return in.Sale ? g * (1 - in.SellCom / 100) : g * (1 + in.BuyCom / 100);
        return bonds(in, in.BuyCom, in.SellCom);
    }
    if (m45)
        return marketFourFive(in, in.SpecialCom);
    if (s522)
        return in.Sale ? g * (1 - in.SellCom / 100) : g * (1 + in.BuyCom / 100);
    if (in.NonCompetitive)
        return g;
    // Price is ignored here, e.g. V=10, L=100 gives 1000.
    if (in.Regime == 'b' || in.Regime == 'c')
        return in.V * in.L;
    // e.g. V=2, Face=1000, SpecialCom=1, Accrued=5 gives 2020 on a sale and 20 + 2010 = 2030 on a
    // buy.
    if (in.Regime == 'd')
        return in.Sale ? in.V * in.Face * (1 + in.SpecialCom / 100)
                       : in.V * in.Face * in.SpecialCom / 100 + in.V * (in.Face + in.Accrued);
    return bonds(in, in.SpecialCom, in.SpecialCom);
}

bool IsDecimalKey(QChar c)
{
    static const QString keys = QStringLiteral(",.<>БЮбю");
    return keys.contains(c);
}

std::optional<KeyAction> CommandKey(const QKeyEvent &key)
{
    if (const std::optional<bool> passes = platform::NumberFieldCommand(key))
        return *passes ? KeyAction::Pass : KeyAction::Swallow;
    return std::nullopt;
}

std::optional<QChar> TypedChar(KeyAction a, QChar c)
{
    switch (a) {
    case KeyAction::Pass: return c;
    case KeyAction::TypePoint: return QLatin1Char('.');
    case KeyAction::Swallow: break;
    }
    return std::nullopt;
}

KeyAction VolumeKey(QChar c, bool backspace)
{
    if (backspace)
        return KeyAction::Pass;
    return c >= '0' && c <= '9' ? KeyAction::Pass : KeyAction::Swallow;
}

KeyAction PriceKey(const PriceField &f, QChar c, bool backspace)
{
    if (backspace)
        return KeyAction::Pass;
    const int d = int(f.Text.indexOf('.')) + 1; // 1-based, 0 when none
    const bool digit = c >= '0' && c <= '9';
    if (IsDecimalKey(c))
        return d == 0 ? KeyAction::TypePoint : KeyAction::Swallow;
    if (c == '-') {
        // '-' passes only for swap codes, at the very start, and once.
        if (!IsSwapCode(f.Code) || f.Text.contains('-') || f.Caret > 0)
            return KeyAction::Swallow;
        return KeyAction::Pass;
    }
    if (!digit)
        return KeyAction::Swallow;
    // Without a point the whole text is capped at Precision characters, any '-' included.
    if (d == 0)
        return f.Text.size() >= f.Precision ? KeyAction::Swallow : KeyAction::Pass;
    // A selection is replaced, so no limit applies; digits before an existing point are not
    // limited. e.g. "12.34" with Decimals 2 swallows a digit at caret 5 but passes one at caret 1.
    if (!f.Selection && f.Caret >= d) {
        const int after = int(f.Text.size()) - d;
        if (after >= f.Decimals || f.Text.size() >= f.Precision)
            return KeyAction::Swallow;
    }
    return KeyAction::Pass;
}

KeyAction RateKey(const PriceField &f, QChar c, bool backspace)
{
    if (backspace)
        return KeyAction::Pass;
    const int d = int(f.Text.indexOf('.')) + 1; // 1-based, 0 when none
    if (IsDecimalKey(c))
        return d == 0 ? KeyAction::TypePoint : KeyAction::Swallow;
    if (c < '0' || c > '9')
        return KeyAction::Swallow;
    if (d == 0)
        return f.Text.size() >= f.Precision ? KeyAction::Swallow : KeyAction::Pass;
    if (!f.Selection) {
        if (f.Caret >= d && int(f.Text.size()) - d >= f.Decimals)
            return KeyAction::Swallow;
        // A digit before the point is refused when the point already lies past Precision, e.g.
        // Precision 3 and "123.4" (d=4).
        if (f.Caret < d && d > f.Precision)
            return KeyAction::Swallow;
    }
    return KeyAction::Pass;
}

bool PriceTextTooLong(const QString &text, int precision, int decimals)
{
    const int d = int(text.indexOf('.'));
    if (d >= 0 && text.size() - d - 1 > decimals)
        return true;
    return text.size() > precision;
}

bool MkrAccountAdmitted(int n, const QString &code, const QString &list, const QString &number)
{
    const QString c = code.trimmed();
    // With no entries only the code "-" admits, whatever the number; with entries, "-" admits
    // nothing.
    if (n <= 0)
        return c == QLatin1String("-");
    if (c == QLatin1String("-"))
        return false;
    const QString num = number.trimmed();
    if (num.size() != 20 || num.at(16) != '6')
        return false;
    const bool positions = num.contains(QLatin1String("POSITIONS"));
    const QString part = num.mid(13, 3);
    // "+" admits unless the number holds "POSITIONS" and its part is in list; any other code needs
    // "POSITIONS" and a part equal to the code.
    if (c == QLatin1String("+"))
        return !positions || !list.contains(part);
    return positions && part == c;
}

LimitFault CheckOwnLimits(int32_t maxVolume, double minPrice, double maxPrice, int64_t volume, double price,
                          bool checkPrice)
{
    // Volume is checked first, so an order over both limits reports Volume.
    if (maxVolume != -1 && maxVolume < volume)
        return LimitFault::Volume;
    if (!checkPrice)
        return LimitFault::None;
    if ((maxPrice != -1.0 && maxPrice < price) || (minPrice != -1.0 && minPrice > price))
        return LimitFault::Price;
    return LimitFault::None;
}

} // namespace orders
