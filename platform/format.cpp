/*
 * Turns doubles into text by decimal masks or a general 15-digit form, parses decimal text back,
 * and converts date-time doubles (days since 30.12.1899 plus a day fraction) to and from calendar
 * fields and pattern text. Every number path goes through toDecimal, which rounds a value into a
 * FloatRec of significant digits and a decimal exponent. floatToStr lays that record out directly,
 * while formatFloat picks a mask section, scans it into a MaskScan and lets applySection walk its
 * placeholders. Date paths split a double into a Stamp of whole days and milliseconds; the
 * decoders and appendFormat read that stamp. The overloads without settings use the shared object
 * from formatSettings().
 */
#include "platform/format.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

// Fills the name lists; the separators and formats come from their member initialisers. The day
// lists start on Sunday to match dayOfWeek, which returns 1 for Sunday, so index dow - 1 picks the
// name.
FormatSettings::FormatSettings()
{
    shortMonthNames = QStringList{QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"), QStringLiteral("апр"), QStringLiteral("май"), QStringLiteral("июн"),
                                  QStringLiteral("июл"), QStringLiteral("авг"), QStringLiteral("сен"), QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
    longMonthNames = QStringList{QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
                                 QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
                                 QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    shortDayNames = QStringList{QStringLiteral("Вс"), QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"), QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб")};
    longDayNames = QStringList{QStringLiteral("воскресенье"), QStringLiteral("понедельник"), QStringLiteral("вторник"), QStringLiteral("среда"),
                               QStringLiteral("четверг"), QStringLiteral("пятница"), QStringLiteral("суббота")};
}

FormatSettings &formatSettings()
{
    // A function-local static, built on first use (thread-safe since C++11), then one mutable
    // object shared by every caller, which is why changes belong at start-up.
    static FormatSettings settings;
    return settings;
}

namespace {

// A decimal picture of a value: value = 0.d1d2d3... * 10^exponent. No
// trailing zeros in digits; an empty digits string means zero.
struct FloatRec {
    bool negative = false;
    bool special = false; // infinity or not-a-number
    std::string digits;
    int exponent = 0;
};

// Eighteen significant digits: "%.*e" with 17 decimals yields one digit before the point and 17
// after.
constexpr int kMaxDigits = 18;

// Rounds to `precision` significant digits and at most `decimals` digits after
// the point; a half rounds away from zero.
FloatRec toDecimal(double v, int precision, int decimals)
{
    FloatRec r;
    // signbit also keeps the sign of -0.0 and of infinities; a zero returns with empty digits and
    // this flag set, and the printers drop it (floatToStr prints "0", formatFloat clears the
    // flag).
    r.negative = std::signbit(v);
    if (!std::isfinite(v)) {
        r.special = true;
        return r;
    }
    const double a = std::fabs(v);
    if (a == 0.0)
        return r;
    char buf[64];
    // The digits around the point become the mantissa: 250 prints as "2.50000000000000000e+02",
    // giving digits "250000000000000000", e10 = 2 and exponent 3, i.e. 0.25 * 10^3.
    std::snprintf(buf, sizeof buf, "%.*e", kMaxDigits - 1, a);
    // d.ddddddddddddddddde[+-]xx
    std::string digits;
    digits += buf[0];
    const char *p = buf + 2;
    while (*p && *p != 'e')
        digits += *p++;
    const int e10 = std::atoi(p + 1);
    r.exponent = e10 + 1;

    // keep is how many significant digits survive: the precision, or the count that reaches
    // `decimals` places after the point, whichever is smaller. With 0.005 and 2 decimals, exponent
    // -2 gives keep 0; the first dropped digit is '5' and no kept digit exists to raise, so the
    // all-nines branch yields digits "1" and exponent -1, i.e. 0.01.
    long keepL = std::min<long>(precision, long(r.exponent) + decimals);
    // A negative keep means the value lies below half of the last kept place (0.0004 with 2
    // decimals: exponent -3, keep -1), so it rounds to zero.
    if (keepL < 0) {
        r.exponent = 0;
        return r;
    }
    const int keep = int(keepL);
    if (keep < int(digits.size())) {
        // Only the first dropped digit decides; raising the magnitude while the sign stays outside
        // is what makes halves round away from zero.
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                ++digits[i];
            } else {
                // all nines: 0.999 -> 0.1 * 10^(e+1)
                digits.assign(1, '1');
                ++r.exponent;
            }
        }
    }
    // Trailing zeros go to keep the FloatRec rule; a result with no digits is zero and gets
    // exponent 0.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        r.exponent = 0;
    r.digits = digits;
    return r;
}

// NaN is told apart from v itself, since the record of a non-finite value carries only the sign.
QString specialText(const FloatRec &r, double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return r.negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Splits a mask into its sections at ';' outside quotes.
QStringList splitSections(const QString &mask)
{
    // Quote characters stay in the section text and a ';' inside quotes does not split; a mask
    // without ';' gives one section, and "a;" gives two with an empty second one.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// Positions count only '0' and '#' placeholders. For "#,##0.00": digitCount 6, decimalIndex 4,
// firstDigit 3, lastDigit 6, thousands set.
struct MaskScan {
    int digitCount = 0;
    // Placeholders before the first '.'; without a point it becomes digitCount, so every
    // placeholder is a whole-number one.
    int decimalIndex = -1;
    int firstDigit = 32767; // placeholder index of the first '0'
    int lastDigit = 0;      // placeholder index after the last '0'
    bool thousands = false;
    bool scientific = false;
};

MaskScan scanSection(const QString &s)
{
    MaskScan m;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == '#') {
            ++m.digitCount;
        } else if (c == '0') {
            if (m.digitCount < m.firstDigit)
                m.firstDigit = m.digitCount;
            ++m.digitCount;
            m.lastDigit = m.digitCount;
        } else if (c == '.') {
            if (m.decimalIndex == -1)
                m.decimalIndex = m.digitCount;
        } else if (c == ',') {
            m.thousands = true;
        } else if (c == 'e' || c == 'E') {
            // Only 'E' followed by a sign starts an exponent; its zeros are skipped here so they
            // never count as digit placeholders, while a bare 'E' stays literal text.
            if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                m.scientific = true;
                ++i;
                while (i + 1 < s.size() && s[i + 1] == '0')
                    ++i;
            }
        } else if (c == '\'' || c == '"') {
            // Quoted text is skipped whole, so a '0' or '.' inside quotes is no placeholder; an
            // unclosed quote ends the scan.
            const qsizetype end = s.indexOf(c, i + 1);
            i = end < 0 ? s.size() : end;
        }
    }
    if (m.decimalIndex == -1)
        m.decimalIndex = m.digitCount;
    return m;
}

// Walks the section once, copying literals where they stand and printing one or more digits per
// placeholder; minus only adds a leading '-'.
QString applySection(const QString &s, const MaskScan &m, const FloatRec &r, bool minus, const FormatSettings &fs)
{
    QString out;
    if (minus)
        out += '-';
    // places: 1 = units, 0 = first decimal, -1 = second decimal...
    const int firstPlace = m.decimalIndex - m.firstDigit;
    const int lastPlace = m.decimalIndex - m.lastDigit;
    int digitPlace;
    int digitDelta;
    int exponentShown = 0;
    // The mantissa gets decimalIndex whole digits and the shown exponent makes up the rest: 1234.5
    // with "0.00E+00" rounds to digits "123", exponent 4, so exponentShown is 3 and the text
    // "1,23E+03".
    if (m.scientific) {
        digitPlace = m.decimalIndex;
        digitDelta = 0;
        exponentShown = r.digits.empty() ? 0 : r.exponent - m.decimalIndex;
    } else {
        // digitPlace starts at the larger of the value's whole digits and the mask's whole
        // placeholders; digitDelta > 0 counts extra whole digits the first placeholder must print,
        // < 0 counts leading placeholders with no digit of their own.
        digitPlace = std::max(r.exponent, m.decimalIndex);
        digitDelta = r.exponent - m.decimalIndex;
    }
    std::size_t next = 0;
    bool pointWritten = false;

    // Writes the decimal separator before the first digit at place 0 or below, and a thousands
    // separator after a digit at place 4, 7, 10..., where three whole digits still follow.
    auto writeDigit = [&](QChar d) {
        if (digitPlace <= 0 && !pointWritten) {
            out += fs.decimalSeparator;
            pointWritten = true;
        }
        out += d;
        if (m.thousands && digitPlace > 1 && (digitPlace - 1) % 3 == 0)
            out += fs.thousandSeparator;
        --digitPlace;
    };
    // Prints the next significant digit; once they run out, whole places and places above
    // lastPlace get '0', and later ones print nothing but still advance the place.
    auto addDigit = [&]() {
        if (next < r.digits.size()) {
            writeDigit(QChar(r.digits[next++]));
        } else if (digitPlace > 0 || digitPlace > lastPlace) {
            writeDigit('0');
        } else {
            --digitPlace;
        }
    };
    // With 5 and "#,##0.00" (exponent 1, decimalIndex 4, delta -3) the three '#' only use up the
    // delta, the '0' prints '5' and the decimals add ",00": "5,00". With delta > 0, 12345 and
    // "0.00" print all five whole digits at the first placeholder, then ",00".
    auto putFmtDigit = [&]() {
        if (digitDelta < 0) {
            ++digitDelta;
            // A '#' before the first '0' prints nothing; a '0' placeholder or a place after the
            // point prints a zero, which gives "0,001" for 0.001 with "0.0000".
            if (digitPlace <= 0 || digitPlace <= firstPlace)
                writeDigit('0');
            else
                --digitPlace;
        } else if (digitDelta == 0) {
            addDigit();
        } else {
            while (digitDelta > 0) {
                addDigit();
                --digitDelta;
            }
            addDigit();
        }
    };

    // '.' and ',' write nothing themselves; writeDigit places both separators by the digit places.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == '0' || c == '#') {
            putFmtDigit();
        } else if (c == '.' || c == ',') {
            // handled by the digits
        } else if (c == '\'' || c == '"') {
            // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
            // section.
            const qsizetype end = s.indexOf(c, i + 1);
            out += s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1);
            i = end < 0 ? s.size() : end;
        } else if ((c == 'e' || c == 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            out += c;
            const bool plus = s[i + 1] == '+';
            ++i;
            int minDigits = 0;
            while (i + 1 < s.size() && s[i + 1] == '0') {
                ++minDigits;
                ++i;
            }
            // A negative exponent always gets '-', a positive one '+' only for "E+"; the zeros
            // after the sign set the minimum exponent digits, at most four.
            if (exponentShown < 0)
                out += '-';
            else if (plus)
                out += '+';
            QString e = QString::number(std::abs(exponentShown));
            minDigits = std::min(minDigits, 4);
            if (e.size() < minDigits)
                e = QString(minDigits - e.size(), '0') + e;
            out += e;
        } else {
            // Any other character is copied as it stands, e.g. parentheses or a currency sign.
            out += c;
        }
    }
    return out;
}

} // namespace

// Rounds to 15 significant digits with no limit on decimals, then lays the digits out by the
// exponent alone.
QString floatToStr(double v, const FormatSettings &fs)
{
    const FloatRec r = toDecimal(v, 15, 9999);
    if (r.special)
        return specialText(r, v);
    if (r.digits.empty())
        return QStringLiteral("0");
    QString out;
    if (r.negative)
        out += '-';
    const QString d = QString::fromLatin1(r.digits.data(), qsizetype(r.digits.size()));
    // Exponent form when more than 15 whole digits are needed or the value lies below 0.001:
    // 0.0001 (exponent -3) stays "0,0001", 0.00001 gives "1E-5"; the shown exponent is one less
    // than the record's.
    if (r.exponent > 15 || r.exponent < -3) {
        out += d[0];
        if (d.size() > 1)
            out += fs.decimalSeparator + d.mid(1);
        out += 'E';
        const int e = r.exponent - 1;
        if (e < 0)
            out += '-';
        out += QString::number(std::abs(e));
        return out;
    }
    if (r.exponent <= 0) {
        out += '0';
        out += fs.decimalSeparator;
        out += QString(-r.exponent, '0');
        out += d;
        return out;
    }
    // Digits that end before the point are padded with zeros: digits "15" with exponent 3 give
    // "150".
    if (d.size() <= r.exponent) {
        out += d + QString(r.exponent - d.size(), '0');
    } else {
        out += d.left(r.exponent);
        out += fs.decimalSeparator;
        out += d.mid(r.exponent);
    }
    return out;
}

QString floatToStr(double v)
{
    return floatToStr(v, formatSettings());
}

QString formatFloat(const QString &mask, double v, const FormatSettings &fs)
{
    // An empty mask means the general form; non-finite values print NAN or INF whatever the mask.
    if (mask.isEmpty())
        return floatToStr(v, fs);
    if (!std::isfinite(v))
        return specialText(toDecimal(v, 15, 0), v);
    const QStringList sections = splitSections(mask);
    // the section by sign: a missing or empty negative or zero section falls
    // back to the first one, and then a negative value gets its minus sign
    int index = v > 0 ? 0 : (v < 0 ? 1 : 2);
    if (index >= sections.size() || sections[index].isEmpty())
        index = 0;
    MaskScan m = scanSection(sections[index]);
    // Scientific masks round to as many significant digits as they have placeholders (1 to 18);
    // the others to the placeholders after the point, e.g. 2 for "#,##0.00".
    FloatRec r = m.scientific ? toDecimal(v, std::max(1, std::min(m.digitCount, kMaxDigits)), 9999)
                              : toDecimal(v, kMaxDigits, m.digitCount - m.decimalIndex);
    // more whole digits than the runtime's 18 significant ones: general form
    if (!m.scientific && r.exponent > kMaxDigits)
        return floatToStr(v, fs);
    if (r.digits.empty()) {
        // rounds to zero: the zero section when there is one, else the
        // first; never "-0" nor "(0,00)"
        const int zeroIndex = sections.size() > 2 && !sections[2].isEmpty() ? 2 : 0;
        if (zeroIndex != index) {
            index = zeroIndex;
            m = scanSection(sections[index]);
            r = toDecimal(0.0, kMaxDigits, 0);
        }
        r.negative = false;
    }
    // Only the first section gets a minus sign; a negative value in its own section shows only
    // what that section writes, so "0.00;(0.00)" turns -1.5 into "(1,50)".
    return applySection(sections[index], m, r, r.negative && index == 0, fs);
}

QString formatFloat(const QString &mask, double v)
{
    return formatFloat(mask, v, formatSettings());
}

// digits above 18 are cut to 18, and zero or less gives no decimals, so 2.5 gives "3" by the
// half-away-from-zero rounding.
QString floatToStrFixed(double v, int digits, bool thousands)
{
    QString mask = thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (digits > 0)
        mask += '.' + QString(std::min(digits, 18), '0');
    return formatFloat(mask, v);
}

// Copies an optional sign, ASCII digits, one point (the decimal separator or '.') and an optional
// exponent into a plain string for std::from_chars, which ignores the locale. Any other character
// after trimming fails, as do text without a mantissa digit, an 'e' without digits and a result
// out of range or infinite. On failure *out is left unchanged; a null out just tests the text.
bool tryStrToFloat(const QString &s, double *out, const FormatSettings &fs)
{
    const QString t = s.trimmed();
    std::string text;
    text.reserve(std::size_t(t.size()));
    qsizetype i = 0;
    auto at = [&](qsizetype k) { return k < t.size() ? t[k] : QChar(); };
    if (at(i) == '+' || at(i) == '-') {
        if (at(i) == '-')
            text += '-';
        ++i;
    }
    int mantissaDigits = 0;
    // isDigit is also true for digits of other scripts; the < 128 check keeps only '0' to '9'.
    while (at(i).isDigit() && at(i).unicode() < 128) {
        text += char(at(i).unicode());
        ++i;
        ++mantissaDigits;
    }
    // Both points are accepted, so "1,5" and "1.5" parse alike with the default settings; a
    // thousands separator is not.
    if (at(i) == fs.decimalSeparator || at(i) == '.') {
        text += '.';
        ++i;
        while (at(i).isDigit() && at(i).unicode() < 128) {
            text += char(at(i).unicode());
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (at(i) == 'e' || at(i) == 'E') {
        text += 'e';
        ++i;
        if (at(i) == '+' || at(i) == '-') {
            text += char(at(i).unicode());
            ++i;
        }
        int expDigits = 0;
        while (at(i).isDigit() && at(i).unicode() < 128) {
            text += char(at(i).unicode());
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    double value = 0;
    const char *b = text.data();
    const char *e = b + text.size();
    const auto res = std::from_chars(b, e, value);
    if (res.ec != std::errc() || res.ptr != e || !std::isfinite(value))
        return false;
    if (out)
        *out = value;
    return true;
}

QString invalidFloatText(const QString &text) { return QStringLiteral("'%1' не является числом").arg(text); }
QString invalidIntegerText(const QString &text) { return QStringLiteral("'%1' не является целым числом").arg(text); }
QString invalidDateText(const QString &text) { return QStringLiteral("'%1' не является датой").arg(text); }
QString invalidTimeText(const QString &text) { return QStringLiteral("'%1' не является временем").arg(text); }
QString invalidDateTimeText(const QString &text)
{
    return QStringLiteral("'%1' не является датой и временем").arg(text);
}
QString invalidDateEncodeText() { return QStringLiteral("Год, месяц и день не составляют даты"); }

bool tryStrToFloat(const QString &s, double *out)
{
    return tryStrToFloat(s, out, formatSettings());
}

// ---- dates and times ----

namespace {

// The Julian day of day 0, so a date-time's whole part is a Julian day minus this.
constexpr qint64 kMsPerDay = 86400000;
const qint64 kJulianOfZero = QDate(1899, 12, 30).toJulianDay();

struct Stamp {
    qint64 days = 0; // since 30.12.1899
    qint64 ms = 0;   // of the day
};

// Days count toward zero and the fraction is taken by magnitude, so -1.25 is day -1 at 06:00; a
// non-finite value gives day 0 at midnight.
Stamp toStamp(double dt)
{
    Stamp st;
    if (!std::isfinite(dt))
        return st;
    st.days = qint64(std::trunc(dt));
    st.ms = qint64(std::nearbyint(std::fabs(dt - std::trunc(dt)) * double(kMsPerDay)));
    // Rounding to milliseconds can reach a whole day: 0.9999999999 rounds to 86400000 ms and
    // becomes the next day at 0 ms, while a negative value stays on its day at the last
    // millisecond.
    if (st.ms >= kMsPerDay) {
        if (dt >= 0) {
            st.ms -= kMsPerDay;
            ++st.days;
        } else {
            st.ms = kMsPerDay - 1;
        }
    }
    return st;
}

QString pad(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, '0');
}

// Expands pattern letters case-insensitively by runs of the same letter and copies anything else.
// The formats that ddddd, dddddd, t, tt and c bring in are expanded by recursion, which stops
// after two nested levels, so a settings format naming itself cannot recurse forever.
void appendFormat(QString &out, const QString &fmt, double dt, const FormatSettings &fs, int depth)
{
    if (depth > 2)
        return;
    int y = 0, mo = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    decodeDate(dt, &y, &mo, &d);
    decodeTime(dt, &h, &n, &s, &ms);

    const QString lower = fmt.toLower();
    // Twelve-hour hours whenever an am/pm marker appears anywhere in the pattern, even after the
    // hours.
    const bool twelve = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) || lower.contains(QLatin1String("ampm"));
    // Lets 'm' right after an hours token mean minutes; separators, quoted text and other literals
    // do not reset it, so "hh:mm" shows minutes and "dd.mm" months.
    QChar lastToken;
    for (qsizetype i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        const QChar u = c.toUpper();
        auto runLength = [&]() {
            qsizetype k = i;
            while (k < fmt.size() && fmt[k].toUpper() == u)
                ++k;
            return int(k - i);
        };
        if (c == '\'' || c == '"') {
            const qsizetype end = fmt.indexOf(c, i + 1);
            out += fmt.mid(i + 1, (end < 0 ? fmt.size() : end) - i - 1);
            i = end < 0 ? fmt.size() : end + 1;
            continue;
        }
        if (c == '/') {
            out += fs.dateSeparator;
            ++i;
            continue;
        }
        if (c == ':') {
            out += fs.timeSeparator;
            ++i;
            continue;
        }
        if (u == 'Y') {
            const int cnt = runLength();
            // One or two y's give year % 100 padded to two digits, three or more the year padded
            // to four.
            out += cnt <= 2 ? pad(y % 100, 2) : pad(y, 4);
            i += cnt;
            lastToken = u;
            continue;
        }
        if (u == 'M') {
            const int run = runLength();
            int cnt = run;
            if (lastToken == 'H') {
                cnt = std::min(cnt, 2);
                out += cnt == 1 ? QString::number(n) : pad(n, 2);
            } else {
                // Four or more m's give the long month name; QStringList::value returns an empty
                // string for an index out of range.
                cnt = std::min(cnt, 4);
                if (cnt == 1)
                    out += QString::number(mo);
                else if (cnt == 2)
                    out += pad(mo, 2);
                else if (cnt == 3)
                    out += fs.shortMonthNames.value(mo - 1);
                else
                    out += fs.longMonthNames.value(mo - 1);
            }
            i += run;
            lastToken = u;
            continue;
        }
        if (u == 'D') {
            const int run = runLength();
            // d and dd give the day, ddd and dddd the day names by dayOfWeek, ddddd the short date
            // format, six or more the long date format.
            const int cnt = std::min(run, 6);
            const int dow = dayOfWeek(dt);
            switch (cnt) {
            case 1: out += QString::number(d); break;
            case 2: out += pad(d, 2); break;
            case 3: out += fs.shortDayNames.value(dow - 1); break;
            case 4: out += fs.longDayNames.value(dow - 1); break;
            case 5: appendFormat(out, fs.shortDateFormat, dt, fs, depth + 1); break;
            default: appendFormat(out, fs.longDateFormat, dt, fs, depth + 1); break;
            }
            i += run;
            lastToken = u;
            continue;
        }
        if (u == 'H' || u == 'N' || u == 'S' || u == 'Z') {
            const int run = runLength();
            const int cnt = std::min(run, u == 'Z' ? 3 : 2);
            int v = u == 'H' ? h : (u == 'N' ? n : (u == 'S' ? s : ms));
            // Hours 0 and 12 both show as 12 and 13 as 1; minutes, seconds and milliseconds are
            // never changed.
            if (u == 'H' && twelve) {
                v %= 12;
                if (v == 0)
                    v = 12;
            }
            if (cnt == 1)
                out += QString::number(v);
            else
                out += pad(v, u == 'Z' ? 3 : 2);
            i += run;
            lastToken = u;
            continue;
        }
        if (u == 'T') {
            const int run = runLength();
            const int cnt = std::min(run, 2);
            appendFormat(out, cnt == 1 ? fs.shortTimeFormat : fs.longTimeFormat, dt, fs, depth + 1);
            i += run;
            lastToken = u;
            continue;
        }
        if (u == 'C') {
            appendFormat(out, fs.shortDateFormat, dt, fs, depth + 1);
            // The time is added only when it is not exactly midnight, so a pure date shows alone.
            if (h != 0 || n != 0 || s != 0 || ms != 0) {
                out += ' ';
                appendFormat(out, fs.longTimeFormat, dt, fs, depth + 1);
            }
            ++i;
            lastToken = u;
            continue;
        }
        if (u == 'A') {
            const QString rest = fmt.mid(i);
            const QString restLower = rest.toLower();
            // am/pm and a/p print the marker as written in the pattern, so "AM/PM" gives "AM" and
            // "am/pm" gives "am"; ampm uses the settings strings. An 'a' starting none of them is
            // copied, and none of these set lastToken.
            if (restLower.startsWith(QLatin1String("am/pm"))) {
                const QString am = rest.mid(0, 2);
                const QString pm = rest.mid(3, 2);
                out += h < 12 ? am : pm;
                i += 5;
            } else if (restLower.startsWith(QLatin1String("a/p"))) {
                out += h < 12 ? rest.mid(0, 1) : rest.mid(2, 1);
                i += 3;
            } else if (restLower.startsWith(QLatin1String("ampm"))) {
                out += h < 12 ? fs.timeAMString : fs.timePMString;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        out += c;
        ++i;
    }
}

} // namespace

bool tryEncodeDate(int y, int m, int d, double *out)
{
    // The count of days from 30.12.1899, so 31.12.1899 is 1; years outside 1 to 9999 and days the
    // month lacks fail and leave *out unchanged.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    const QDate date(y, m, d);
    if (!date.isValid() || date.day() != d)
        return false;
    if (out)
        *out = double(date.toJulianDay() - kJulianOfZero);
    return true;
}

double encodeDate(int y, int m, int d)
{
    double v = 0;
    return tryEncodeDate(y, m, d, &v) ? v : 0.0;
}

bool tryEncodeTime(int h, int n, int s, int ms, double *out)
{
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    if (out)
        *out = double(qint64(h) * 3600000 + n * 60000 + s * 1000 + ms) / double(kMsPerDay);
    return true;
}

double encodeTime(int h, int n, int s, int ms)
{
    double v = 0;
    return tryEncodeTime(h, n, s, ms, &v) ? v : 0.0;
}

void decodeDate(double dt, int *y, int *m, int *d)
{
    const QDate date = QDate::fromJulianDay(toStamp(dt).days + kJulianOfZero);
    if (y)
        *y = date.year();
    if (m)
        *m = date.month();
    if (d)
        *d = date.day();
}

void decodeTime(double dt, int *h, int *n, int *s, int *ms)
{
    const qint64 t = toStamp(dt).ms;
    if (h)
        *h = int(t / 3600000);
    if (n)
        *n = int(t / 60000 % 60);
    if (s)
        *s = int(t / 1000 % 60);
    if (ms)
        *ms = int(t % 1000);
}

int dayOfWeek(double dt)
{
    // 30.12.1899 was a Saturday
    const qint64 days = toStamp(dt).days;
    // C++ % keeps the sign of a negative day count, so the result is moved into 0..6 before adding
    // 1: day 0 gives 7 (Saturday), day -1 gives 6 (Friday).
    return int(((days + 6) % 7 + 7) % 7) + 1;
}

double dateOf(double dt)
{
    return double(toStamp(dt).days);
}

double fromQDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    const double days = double(value.date().toJulianDay() - kJulianOfZero);
    const QTime t = value.time();
    const double frac = double(t.msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before day 0 the fraction is subtracted because toStamp reads it by magnitude: 29.12.1899
    // 06:00 becomes -1.25, which toStamp turns back into day -1 at 06:00.
    return days < 0 ? days - frac : days + frac;
}

QDateTime toQDateTime(double dt)
{
    const Stamp st = toStamp(dt);
    return QDateTime(QDate::fromJulianDay(st.days + kJulianOfZero), QTime::fromMSecsSinceStartOfDay(int(st.ms)));
}

double nowDateTime()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

QString formatDateTime(const QString &pattern, double dt, const FormatSettings &fs)
{
    QString out;
    // An empty pattern means "c": the short date, plus the long time when it is not midnight.
    if (pattern.isEmpty())
        appendFormat(out, QStringLiteral("c"), dt, fs, 0);
    else
        appendFormat(out, pattern, dt, fs, 0);
    return out;
}

QString formatDateTime(const QString &pattern, double dt)
{
    return formatDateTime(pattern, dt, formatSettings());
}

QString dateToStr(double dt)
{
    return formatDateTime(formatSettings().shortDateFormat, dt);
}

QString timeToStr(double dt)
{
    return formatDateTime(formatSettings().longTimeFormat, dt);
}

QString dateTimeToStr(double dt)
{
    return formatDateTime(QStringLiteral("c"), dt);
}

} // namespace platform
