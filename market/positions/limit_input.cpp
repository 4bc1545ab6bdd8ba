/*
 * Checks limit values that are typed by the user or read from files, returning the message to
 * show, or an empty string when the value is acceptable. The typed forms trim and parse the text,
 * then apply the same bounds as the Error forms used for file values. The output argument is
 * written only on success.
 */
#include "market/positions/limit_input.h"

#include "platform/format.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace market {

QString ClientLimitInput(const QString &text, std::int32_t &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Лимит не определен !");
    bool ok = false;
    // toLongLong fails on numbers beyond 64 bits as well as on non-numbers; the pattern below
    // tells the two cases apart.
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) {
        // digits beyond 64 bits are still a whole number, only too large
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (!digits.match(t).hasMatch())
            return QStringLiteral("Ошибка ввода лимита");
        // The sign picks the range message: '-99999999999999999999' is below 0, while
        // '99999999999999999999' is too large.
        return t.startsWith(QLatin1Char('-')) ? QStringLiteral("Лимит не может быть меньше 0 !")
                                              : QStringLiteral("Лимит слишком велик.");
    }
    // Text such as '+5' or '0' passes, and '-0' parses as 0 and is accepted.
    if (v < 0)
        return QStringLiteral("Лимит не может быть меньше 0 !");
    if (v > std::numeric_limits<std::int32_t>::max())
        return QStringLiteral("Лимит слишком велик.");
    value = std::int32_t(v);
    return {};
}

QString MoneyLimitInput(const QString &text, double &value)
{
    const QString t = text.trimmed();
    double v = 0;
    // An empty text leaves v at 0, which passes the checks below.
    if (!t.isEmpty() && !platform::tryStrToFloat(t, &v))
        return QStringLiteral("Ошибка ввода суммы");
    const QString error = MoneyLimitError(v);
    if (error.isEmpty())
        value = v;
    return error;
}

QString MoneyLimitError(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("Ошибка ввода суммы");
    if (v < 0)
        return QStringLiteral("Сумма не может быть меньше 0 !");
    if (v > kMaxMoneyLimit)
        return QStringLiteral("Сумма слишком велика.");
    return {};
}

QString ClientLimitError(double v)
{
    // Fractions are refused because 2.5 differs from trunc(2.5) = 2. NaN and infinities are caught
    // by isfinite first.
    if (!std::isfinite(v) || v != std::trunc(v))
        return QStringLiteral("Ошибка ввода лимита");
    if (v < 0)
        return QStringLiteral("Лимит не может быть меньше 0 !");
    if (v > std::numeric_limits<std::int32_t>::max())
        return QStringLiteral("Лимит слишком велик.");
    return {};
}

} // namespace market
