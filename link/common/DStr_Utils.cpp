/*
 * Word splitting, case-folding comparison and month-length tables feed TryTextToDate. It reads
 * day, month and year words and keeps today's value for any part that is missing or out of range.
 * TextToDate wraps it and raises EConvertError when the parts make no date.
 */
#include "link/common/DStr_Utils.h"

#include "platform/format.h"

namespace xlink {

const char *const kShortMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                          "июл", "авг", "сен", "окт", "ноя", "дек"};

bool StrEquals(const QString &S1, const QString &S2, bool CaseSensitive)
{
    return QString::compare(S1, S2, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

int WordCount(const QString &S, const QString &Delims)
{
    if (S.isEmpty())
        return 0;
    // A non-empty string already holds one word, so each delimiter adds one: "a,,b" with "," gives
    // 3.
    int n = 1;
    for (QChar c : S)
        if (Delims.contains(c))
            ++n;
    return n;
}

QString ExtractWord(int N, const QString &S, const QString &Delims)
{
    if (N < 1 || S.isEmpty())
        return {};
    int word = 1;
    qsizetype start = 0;
    // i runs up to S.size() itself so that the end of the string closes the last word; word 2 of
    // "12.05.99" is "05".
    for (qsizetype i = 0; i <= S.size(); ++i) {
        if (i == S.size() || Delims.contains(S[i])) {
            if (word == N)
                return S.mid(start, i - start);
            ++word;
            start = i + 1;
        }
    }
    return {};
}

bool IsLeapYear(int Year)
{
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

std::array<int, 12> MonthDaysOf(int Year)
{
    return {31, IsLeapYear(Year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

namespace {

// An empty word gives false, so a missing part leaves today's value untouched; toInt also rejects
// any word that is not a whole decimal number.
bool wholeNumber(const QString &w, int *out)
{
    if (w.isEmpty())
        return false;
    bool ok = false;
    const int v = w.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

std::optional<double> TryTextToDate(const QString &S, double Today)
{
    int year = 0, month = 0, day = 0;
    platform::decodeDate(Today, &year, &month, &day);
    // Empty text gives platform::dateOf(Today) without reading any words.
    if (S.isEmpty())
        return platform::dateOf(Today);
    const QString delims = QStringLiteral(" ,-./\\_");
    int v = 0;
    if (wholeNumber(ExtractWord(3, S, delims), &v))
        year = (v >= 0 && v <= 99) ? v + 1900 : v;
    const QString w2 = ExtractWord(2, S, delims);
    if (wholeNumber(w2, &v)) {
        if (v >= 1 && v <= 12)
            month = v;
    } else if (w2.size() == 3) {
        // Compared without regard to case, so an upper-case month name matches too.
        for (int m = 0; m < 12; ++m)
            if (StrEquals(w2, QString::fromUtf8(kShortMonthNames[m]), false))
                month = m + 1;
    }
    const bool yearValid = year >= 1 && year <= 9999;
    // The day is range-checked only against a valid year and the chosen month. Otherwise today's
    // day stays, and it may not fit: today the 31st with S "x.4" keeps 31 for April, so
    // tryEncodeDate fails and the result is empty.
    if (wholeNumber(ExtractWord(1, S, delims), &v) && yearValid && v >= 1 && v <= MonthDaysOf(year)[month - 1])
        day = v;
    double out = 0;
    if (!platform::tryEncodeDate(year, month, day, &out))
        return std::nullopt;
    return out;
}

double TextToDate(const QString &S, double Today)
{
    const std::optional<double> d = TryTextToDate(S, Today);
    if (!d)
        throw EConvertError(platform::invalidDateEncodeText().toStdString());
    return *d;
}

double TextToDate(const QString &S)
{
    return TextToDate(S, platform::nowDateTime());
}

} // namespace xlink
