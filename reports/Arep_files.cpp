/*
 * Turns a report's rows, read from a DataSource by row and column number, into the lines of
 * fixed-width text reports and into DBF layouts, and writes those layouts to disk. Each text
 * builder reads cells through ColText, ColDate, ColQDate or Thousands, which all share one
 * dot-decimal FormatSettings. It right-pads the cells with PadLeft between "|" or box-drawing bars
 * and takes its headings and rules from the texts namespace. Every builder returns an empty list
 * for zero rows, and several switch headings or notes on kVatFreeFrom. The DBF functions pair a
 * "NAME;T;W;D" field list with per-row value vectors in the same order, and WriteDbfLayout passes
 * them to the dBase IV writer.
 */
#include "reports/Arep_files.h"

#include "platform/format.h"
#include "reports/Arep_texts.h"
#include "platform/files/RepUtils.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include <QDir>
#include <QFileInfo>

namespace reports {

using namespace texts;
using reportfiles::PadLeft;

namespace {

// Built once by the static local's lambda, so every caller shares one object: "." decimals, " "
// thousands, "." date separator. In this formatter "mm" in a date pattern is the month, which is
// why pattern() rewrites minutes.
const platform::FormatSettings &dotFormats()
{
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings s;
        s.decimalSeparator = QLatin1Char('.');
        s.thousandSeparator = QLatin1Char(' ');
        s.shortDateFormat = QStringLiteral("dd.mm.yyyy");
        s.dateSeparator = QLatin1Char('.');
        return s;
    }();
    return fs;
}

// Both an invalid QVariant and a valid one holding null count as null, so callers need only one
// test.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The value of a date or time column in days since 30.12.1899 (0 for null).
double dayValue(const QVariant &v)
{
    // A date counts from midnight. A time is a fraction of a day, for example 12:00 gives 43200000
    // / 86400000 = 0.5. Any other type, null included, gives day 0.
    switch (v.typeId()) {
    case QMetaType::QDate: return platform::fromQDateTime(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QDateTime: return platform::fromQDateTime(v.toDateTime());
    case QMetaType::QTime: return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default: return 0;
    }
}

// Only the "hh:mm" sequence is rewritten, so "hh:mm:ss" becomes "hh:nn:ss" while "dd.mm.yyyy"
// keeps "mm" as the month.
QString pattern(const QString &p)
{
    // minutes after hours are "nn" for the formatter
    QString s = p;
    return s.replace(QLatin1String("hh:mm"), QLatin1String("hh:nn"));
}

bool vatFree(const QDate &d)
{
    // An invalid date, for example from a null or non-date column, is never treated as VAT free.
    return d.isValid() && d >= kVatFreeFrom;
}

} // namespace

QString ColText(const DataSource &d, int row, int col)
{
    const QVariant v = d.Value(row, col);
    if (isNull(v))
        return QString();
    // Numeric types go through the shared dot formats or toLongLong. Qt's own date patterns here
    // use "MM" for the month, unlike the platform formatter.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return platform::floatToStr(v.toDouble(), dotFormats());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(v.toLongLong());
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // A date-time exactly at midnight prints as a bare date: 01.01.2013 00:00 gives "01.01.2013",
    // but 10:05 gives "01.01.2013 10:05:00".
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    default: return v.toString();
    }
}

QString ColDate(const DataSource &d, int row, int col, const QString &p, bool nullEmpty)
{
    const QVariant v = d.Value(row, col);
    // nullEmpty applies only to nulls. A non-null value of an unhandled type, such as a string,
    // still reaches dayValue as day 0.
    if (isNull(v) && nullEmpty)
        return QString();
    return platform::formatDateTime(pattern(p), dayValue(v), dotFormats());
}

QDate ColQDate(const DataSource &d, int row, int col)
{
    const QVariant v = d.Value(row, col);
    // Only date and date-time values give a date. A time or text column yields an invalid QDate,
    // which vatFree rejects.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate();
}

QString Thousands(double v, int decimals)
{
    // The pattern gets one "0" per decimal: decimals 2 gives "#,##0.00", so 1234567.891 becomes "1
    // 234 567.89".
    return platform::formatFloat(QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0')), v, dotFormats());
}

namespace {

// "|" + the columns right-aligned in their widths, each closed by "|".
QString pipeRow(const DataSource &d, int r, const QList<std::pair<int, int>> &cols)
{
    // The pairs are (column, width), and their order sets the output order, not the column
    // numbers. ValExchInfLines, for example, prints column 10 before 9.
    QString s = QStringLiteral("|");
    for (const auto &[c, w] : cols)
        s += PadLeft(ColText(d, r, c), w) + QLatin1Char('|');
    return s;
}

QString numberOrText(const DataSource &d, int r, int c, int decimals)
{
    const QString t = ColText(d, r, c);
    return t.isEmpty() ? t : Thousands(d.Value(r, c).toDouble(), decimals);
}

QString tradingDay(const QDate &dtp)
{
    return QStringLiteral("Дата торгов ") + dtp.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" г.");
}

// ---- securities deals ---------------------------------------------------------------

QString transRow(const DataSource &d, int r)
{
    // Rows whose column 21 trims to "R2" print column 4 as a short date rather than as a time of
    // day.
    const bool r2 = ColText(d, r, 21).trimmed() == QLatin1String("R2");
    // Columns 5 and 6 sit side by side with no bar between them. The column 4 cell is not padded
    // and is closed by " |" instead of "|".
    return QStringLiteral("|") + PadLeft(ColText(d, r, 2), 3) + QLatin1Char('|') + PadLeft(ColText(d, r, 3), 7) +
           QLatin1Char('|') + ColDate(d, r, 4, r2 ? QStringLiteral("dd.mm.yy") : QStringLiteral("hh:mm:ss")) +
           QStringLiteral(" |") + PadLeft(ColText(d, r, 5), 5) + PadLeft(ColText(d, r, 6), 12) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 7), 8) + QLatin1Char('|') + PadLeft(ColText(d, r, 10), 9) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 9), 9) + QLatin1Char('|') + PadLeft(ColText(d, r, 11), 10) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 19), 8) + QLatin1Char('|') + PadLeft(ColText(d, r, 14), 5) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 8), 22) + QLatin1Char('|') + PadLeft(ColText(d, r, 12), 15) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 18), 11) + QLatin1Char('|') + PadLeft(ColText(d, r, 20), 13) + QLatin1Char('|') +
           PadLeft(ColText(d, r, 21), 7) + QLatin1Char('|') + PadLeft(ColText(d, r, 23), 22) + QLatin1Char('|');
}

} // namespace

// Columns 1, 0 and 13 of row 0 fill the title block. Column 13 then splits the rows into groups,
// and each group change repeats a rule and the heading.
QStringList TransOnDilLines(const DataSource &d, const QString &clientCodeLabel, const QDate &dtp)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    l << kAoDorn
      << ColText(d, 0, 1) + QStringLiteral("     ") + ColText(d, 0, 0) + QStringLiteral("     ") + clientCodeLabel
      << kTransTitle << dtp.toString(QStringLiteral("dd.MM.yyyy")) << QString() << kTransCode + ColText(d, 0, 13);
    // The first heading picks its VAT variant from row 0's column 15.
    l << kRuleA << kTransHead1 + (vatFree(ColQDate(d, 0, 15)) ? kTransHead2FirstVat : kTransHead2First) << kRuleB;
    // Seeding with row 0's group stops the loop from repeating the heading at row 0. Rows are not
    // sorted here, so a group value that comes back later gets a second heading.
    QString group = ColText(d, 0, 13);
    for (int r = 0; r < d.RowCount(); ++r) {
        if (ColText(d, r, 13) != group) {
            group = ColText(d, r, 13);
            l << kRuleB << QString() << group << kRuleA
              << kTransHead1 + (vatFree(ColQDate(d, r, 15)) ? kTransHead2GroupVat : kTransHead2Group) << kRuleB;
        }
        // A row whose column 11 trims to "Итого" gets a rule and two blank lines before it, then
        // prints like any other row.
        if (ColText(d, r, 11).trimmed() == QStringLiteral("Итого"))
            l << kRuleB << QString() << QString();
        l << transRow(d, r);
    }
    l << kRuleA << QString() << kFromDorn << QString();
    // The closing VAT note depends only on the last row's column 15.
    if (vatFree(ColQDate(d, d.RowCount() - 1, 15)))
        l << kVatNoteTrans;
    return l;
}

QStringList RepOnDilLines(const DataSource &d, const QString &clientCodeLabel, const QDate &today)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // A null or non-date column 2 on row 0 makes the title show today instead.
    const QDate first = ColQDate(d, 0, 2);
    l << kAoDorn
      << ColText(d, 0, 0) + QStringLiteral("     ") + ColText(d, 0, 1) + QStringLiteral("     ") + clientCodeLabel
      << kNoDilTitle << (first.isValid() ? first : today).toString(QStringLiteral("dd.MM.yyyy")) << QString();
    l << kRuleC << kNoDilHead1 + (vatFree(first) ? kNoDilHead2Vat : kNoDilHead2) << kRuleD;
    // Starts empty, so row 0 prints its group line unless its column 4 is itself empty text, in
    // which case it is treated as already current.
    QString means;
    for (int r = 0; r < d.RowCount(); ++r) {
        // The heading already ends with kRuleD, so the separator goes only between rows.
        if (r > 0)
            l << kRuleD;
        if (ColText(d, r, 4) != means) {
            means = ColText(d, r, 4);
            l << QStringLiteral("|") + PadLeft(ColText(d, r, 3), 6) + QLatin1Char('|') + PadLeft(means, 23) +
                     QLatin1Char('|')
              << kRuleD;
        }
        // The leading 6-wide blank cell leaves room under the group number printed on the group
        // line.
        l << QStringLiteral("|      |") + PadLeft(ColText(d, r, 5), 23) + QLatin1Char('|') +
                 PadLeft(ColText(d, r, 6), 2) + PadLeft(ColText(d, r, 7), 18) + QLatin1Char('|') +
                 PadLeft(ColText(d, r, 8), 20) + QLatin1Char('|') + PadLeft(ColText(d, r, 9), 20) + QLatin1Char('|') +
                 PadLeft(ColText(d, r, 10), 20) + QLatin1Char('|');
    }
    l << kNoDilEnd << QString() << QString();
    if (vatFree(ColQDate(d, d.RowCount() - 1, 2)))
        l << kVatNote;
    return l;
}

// ---- deal register ------------------------------------------------------------------

namespace {

// Widths of the five register columns. regCells does not pad, so every cell passed in must already
// have exactly these widths (the heading strings are 6, 8, 8, 10 and 14 characters).
const int kRegWidths[] = {6, 8, 8, 10, 14};
const QString kIndent(10, QLatin1Char(' '));
const QChar kBar(0x2502);

// Draws one horizontal rule from box-drawing characters, for example ┌ ┬ ┐ for the top. After the
// indent it is 1 + 46 + 5 = 52 characters wide, matching a regCells line.
QString regFrame(QChar left, QChar mid, QChar right)
{
    QString s = kIndent + left;
    for (int i = 0; i < 5; ++i)
        s += QString(kRegWidths[i], QChar(0x2500)) + (i < 4 ? mid : right);
    return s;
}

QString regCells(const QStringList &cells)
{
    QString s = kIndent + kBar;
    // QList::value gives an empty string for a missing index, so a list shorter than five still
    // yields five bars.
    for (int i = 0; i < 5; ++i)
        s += cells.value(i) + kBar;
    return s;
}

// word plus a space must fill the 6-wide first column, which "Итого " and "Всего " do. Amounts use
// floatToStr, not Thousands.
QString regSumLine(const QString &word, double vol, double sum)
{
    const auto &fs = dotFormats();
    return regCells({word + QLatin1Char(' '), QString(8, QLatin1Char(' ')), PadLeft(platform::floatToStr(vol, fs), 8),
                     QString(10, QLatin1Char(' ')), PadLeft(platform::floatToStr(sum, fs), 14)});
}

} // namespace

QStringList RetrTrLines(const DataSource &d)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // The register date comes from row 0's column 24.
    l << QString() << QString() << kRegExchange << kRegTitle << kRegDateIndent + ColDate(d, 0, 24, "dd.mm.yyyy")
      << QString();
    l << regFrame(QChar(0x250C), QChar(0x252C), QChar(0x2510))
      << regCells({QStringLiteral(" N пп."), QStringLiteral("Время   "), QStringLiteral(" Кол-во "),
                   QStringLiteral("Цена      "), QStringLiteral("   Сумма      ")});
    QString group;
    double gVol = 0, gSum = 0, tVol = 0, tSum = 0;
    for (int r = 0; r < d.RowCount(); ++r) {
        // Column 16 groups the rows. At each change a ├ ┴ ┤ rule closes the columns, then a banner
        // spans the full inner width of 46 + 4 bars = 50, less 2 leading spaces = 48 characters,
        // with long text truncated, and a ├ ┬ ┤ rule reopens the columns.
        if (r == 0 || ColText(d, r, 16) != group) {
            group = ColText(d, r, 16);
            l << regFrame(QChar(0x251C), QChar(0x2534), QChar(0x2524))
              << kIndent + kBar + QStringLiteral("  ") +
                     (group + QStringLiteral("    Эмитент : ") + ColText(d, r, 25)).leftJustified(48, QLatin1Char(' '), true) +
                     kBar
              << regFrame(QChar(0x251C), QChar(0x252C), QChar(0x2524));
        }
        l << regCells({PadLeft(ColText(d, r, 0), 6), PadLeft(ColDate(d, r, 2, "hh:mm:ss"), 8),
                       PadLeft(ColText(d, r, 3), 8), PadLeft(ColText(d, r, 4), 10), PadLeft(ColText(d, r, 5), 14)})
          << regFrame(QChar(0x251C), QChar(0x252C), QChar(0x2524));
        // Totals add the raw values of columns 3 and 5, not their printed text. A null adds 0.
        const double vol = d.Value(r, 3).toDouble(), sum = d.Value(r, 5).toDouble();
        gVol += vol;
        gSum += sum;
        tVol += vol;
        tSum += sum;
        // A subtotal is written after the last row of each run. For groups A, A, B it follows rows
        // 1 and 2, and the grand total covers all three rows.
        if (r + 1 == d.RowCount() || ColText(d, r + 1, 16) != group) {
            l << regSumLine(QStringLiteral("Итого"), gVol, gSum);
            gVol = gSum = 0;
        }
    }
    // The ┼ rule separates the grand total, and └ ┴ ┘ closes the frame.
    l << regFrame(QChar(0x251C), QChar(0x253C), QChar(0x2524)) << regSumLine(QStringLiteral("Всего"), tVol, tSum)
      << regFrame(QChar(0x2514), QChar(0x2534), QChar(0x2518)) << QString() << kFromTradeSystem << kFromBroker;
    return l;
}

// ---- trading results ----------------------------------------------------------------

QStringList ValExchInfLines(const DataSource &d)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // The report date is taken from row 0's column 13.
    l << kAoDorn << kExchangeInfo << ColDate(d, 0, 13, "dd.mm.yyyy") << QString();
    l << kRuleE << kValHead1 << kValHead2 << kValHead3 << kRuleE;
    for (int r = 0; r < d.RowCount(); ++r)
        l << pipeRow(d, r,
                     {{0, 14}, {1, 22}, {2, 19}, {3, 9}, {4, 10}, {5, 9}, {6, 9}, {7, 11}, {8, 11}, {10, 9}, {9, 8}, {12, 11}, {11, 10}, {16, 10}});
    l << kRuleE << QString() << kFromTradeSystemVal;
    return l;
}

namespace {

void exInfTotals(QStringList &l, const DataSource &d, int r)
{
    // The totals block has its own rule, built from the shared first two parts plus the
    // totals-specific parts.
    const QString rule = kRuleFPart1 + kRuleFPart2 + kRuleFTotals3 + kRuleFTotals4;
    const auto line = [&](const QString &head, int a, int b, int c) {
        return head + PadLeft(ColText(d, r, a), 10) + QLatin1Char('|') + PadLeft(ColText(d, r, b), 10) +
               QLatin1Char('|') + PadLeft(ColText(d, r, c), 48) + QLatin1Char('|') + kTotalsFiller;
    };
    // Each totals line shows three columns of the given row in widths 10, 10 and 48, read from
    // column triples 25–27, 28–30, 38–40 and 41–43.
    l << rule << line(kTotalsOrders, 25, 26, 27) << line(kTotalsAddressed, 28, 29, 30) << line(kTotalsRepo, 38, 39, 40)
      << line(kTotalsSwap, 41, 42, 43) << rule;
}

// The first list's heading uses kRuleFPart3, and every later list's heading uses kRuleFList.
void exInfHeading(QStringList &l, const QString &rule)
{
    l << rule << kInfHead1 << kInfHead2 << kInfHead3 << rule;
}

} // namespace

QStringList ExInf4Lines(const DataSource &d)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // Row 0's column 31 gives the date and its column 23 titles the first list. The output opens
    // with a line holding only a tab.
    l << QStringLiteral("\t") << kAoDorn << kExchangeInfo << ColDate(d, 0, 31, "dd.mm.yyyy") << QString() << QString()
      << QStringLiteral("  ") + ColText(d, 0, 23) << QString();
    exInfHeading(l, kRuleFPart1 + kRuleFPart2 + kRuleFPart3);
    for (int r = 0; r < d.RowCount(); ++r) {
        // Column 24 is compared with the previous row, so a key that comes back after another key
        // starts a new list.
        if (r > 0 && ColText(d, r, 24) != ColText(d, r - 1, 24)) {
            // the totals of the list before come from its last row
            exInfTotals(l, d, r - 1);
            l << QString() << QString() << QStringLiteral("  ") + ColText(d, r, 23) << QString();
            exInfHeading(l, kRuleFPart1 + kRuleFPart2 + kRuleFList);
        }
        l << pipeRow(d, r,
                     {{0, 15}, {1, 6}, {2, 35}, {3, 13}, {4, 14}, {5, 10}, {6, 10}, {7, 15}, {8, 15}, {9, 16}, {49, 14}, {50, 14}, {10, 8}, {13, 8}, {45, 8}, {11, 8}, {12, 8}, {46, 8}, {14, 8}, {35, 10}, {15, 9}, {44, 9}, {16, 10}, {17, 10}, {36, 11}, {37, 10}, {18, 12}, {19, 12}, {20, 10}, {21, 13}, {22, 13}});
    }
    // the last list gets no totals block
    l << kRuleFPart1 + kRuleFPart2 + kRuleFPart3 << QString() << QString();
    l += kMarketPriceNotes;
    return l;
}

// ---- sector 27 ----------------------------------------------------------------------

QStringList BirSvidLines(const DataSource &d, const QDate &dtp)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // The registration line joins columns 6 and 5 of row 0.
    l << QStringLiteral("АО ДОРН") << QStringLiteral("Биржевое свидетельство") << tradingDay(dtp)
      << ColText(d, 0, 6) + kRegCode + ColText(d, 0, 5) << kBirNetResult << kBirNetResult2;
    l << kBirRuleG << kBirHead1 << kBirHead2 << kBirHead3 << kBirHead4 << QString();
    // Columns 2 to 4 keep null cells empty and otherwise show two decimals with thousands
    // grouping.
    for (int r = 0; r < d.RowCount(); ++r)
        l << QStringLiteral("|") + PadLeft(ColText(d, r, 0), 26) + QLatin1Char('|') + PadLeft(ColText(d, r, 1), 12) +
                 QLatin1Char('|') + PadLeft(numberOrText(d, r, 2, 2), 13) + QLatin1Char('|') +
                 PadLeft(numberOrText(d, r, 3, 2), 13) + QLatin1Char('|') + PadLeft(numberOrText(d, r, 4, 2), 27) +
                 QLatin1Char('|');
    l << kBirRuleG << QString();
    // commissions: a pair is written as numbers only when both are given
    const auto pair = [&](int a, int b, bool first) {
        const bool both = !ColText(d, 0, a).isEmpty() && !ColText(d, 0, b).isEmpty();
        const auto v = [&](int c) { return both ? Thousands(d.Value(0, c).toDouble(), 2) : ColText(d, 0, c); };
        if (vatFree(dtp))
            return (first ? kBirTod : kBirTomNoVat) + v(a) + kBirNoVat;
        return (first ? kBirTod : kBirTom) + v(a) + kBirVat + v(b) + kRub;
    };
    // Columns 7/8 form the first pair and columns 9/10 the second.
    l << pair(7, 8, true) << pair(9, 10, false) << kBirSign;
    return l;
}

QStringList ReestrLines(const DataSource &d, const QDate &dtp)
{
    QStringList l;
    if (d.RowCount() == 0)
        return l;
    // Columns 13 and 12 of row 0 fill the registration line. In the rows below, column 4 gets four
    // decimals.
    l << QStringLiteral("АО ДОРН") << kReeTitle << tradingDay(dtp) << ColText(d, 0, 13) + kRegCode + ColText(d, 0, 12)
      << kReeMemo;
    l << kRuleH << kReeHead1 << kReeHead2 << kReeHead3 << QString();
    for (int r = 0; r < d.RowCount(); ++r)
        l << QStringLiteral("|") + PadLeft(ColText(d, r, 0), 6) + QLatin1Char('|') +
                 PadLeft(ColDate(d, r, 1, "hh:mm:ss"), 8) + QLatin1Char('|') + PadLeft(ColText(d, r, 2), 12) +
                 QLatin1Char('|') + PadLeft(ColText(d, r, 8), 9) + QLatin1Char('|') + PadLeft(ColText(d, r, 3), 9) +
                 QLatin1Char('|') + PadLeft(numberOrText(d, r, 4, 4), 8) + QLatin1Char('|') +
                 PadLeft(numberOrText(d, r, 5, 2), 13) + QLatin1Char('|') + PadLeft(ColText(d, r, 6), 5) +
                 QLatin1Char('|') + PadLeft(numberOrText(d, r, 7, 2), 8) + QLatin1Char('|') +
                 PadLeft(ColText(d, r, 14), 12) + QLatin1Char('|') + PadLeft(ColText(d, r, 9), 11) + QLatin1Char('|');
    l << kRuleH << kBirSign;
    return l;
}

QString SafeNamePart(const QString &text)
{
    QString s;
    // Trimming comes first, then control characters, DEL, "/", "\" and ":" are dropped.
    for (const QChar c : text.trimmed())
        if (c.unicode() >= 32 && c.unicode() != 127 && c != QLatin1Char('/') && c != QLatin1Char('\\') &&
            c != QLatin1Char(':'))
            s += c;
    // Replaces repeatedly because one pass can leave "..": "a....b" becomes "a..b" and then "a.b".
    while (s.contains(QLatin1String("..")))
        s.replace(QLatin1String(".."), QLatin1String("."));
    // The cut comes after the collapsing. A leading single "." such as ".x" is kept.
    s = s.left(64);
    if (s.isEmpty() || s == QLatin1String("."))
        s = QStringLiteral("_");
    return s;
}

platform::Result<QString> FixedReportName(const QString &folder, const QString &prefix, const QString &serverText,
                                          const QDate &dtp)
{
    // Passing a placeholder file name inside folder makes the folder to create folder itself. A
    // failure returns that error.
    if (auto st = reportfiles::MakeFolderOf(QDir(folder).filePath(QStringLiteral("x"))); !st)
        return st.error();
    // canonicalPath resolves links and is empty when the folder does not exist, which the check
    // below rejects.
    const QString root = QDir(folder).canonicalPath();
    const QString name = prefix + SafeNamePart(serverText) + QLatin1Char('_') + dtp.toString(QStringLiteral("ddMMyy"));
    const QString path = QDir(root).filePath(name);
    // The part cannot hold separators, but prefix is not filtered. A prefix of "../" puts the
    // parent outside root and returns error 1.
    const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
    if (root.isEmpty() || parent != root)
        return platform::Error{1, QStringLiteral("Имя файла %1 выходит за папку отчетов").arg(name)};
    return path;
}

// ---- DBF ----------------------------------------------------------------------------

namespace {

// "as text" on a numeric field: the column's text read back as a number.
QVariant numberOfText(const DataSource &d, int r, int c)
{
    const QString t = ColText(d, r, c);
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? QVariant(v) : QVariant();
}

} // namespace

DbfLayout ValRepDbf(const DataSource &d)
{
    DbfLayout o;
    // The field list and every row vector must keep the same 14 entries in the same order. The
    // source columns are not in field order (tr_min is column 5, tr_last column 3).
    o.Fields = {"isin;C;12;0", "iss_ob;N;18;2", "mon_ob;N;18;2", "tr_min;N;18;4", "tr_max;N;18;4",
                "tr_last;N;18;4", "tr_midl;N;18;4", "price_sell;N;18;4", "price_bye;N;18;4", "end_pr_sl;N;18;4",
                "end_pr_by;N;18;4", "op_pr_sl;N;18;4", "op_pr_by;N;18;4", "quant_tr;N;10;0"};
    for (int r = 0; r < d.RowCount(); ++r)
        o.Rows << QVector<QVariant>{ColText(d, r, 0), d.Value(r, 1), d.Value(r, 2), d.Value(r, 5), d.Value(r, 6),
                                    d.Value(r, 3), d.Value(r, 4), d.Value(r, 7), d.Value(r, 8), d.Value(r, 10),
                                    d.Value(r, 9), d.Value(r, 12), d.Value(r, 11), d.Value(r, 16)};
    return o;
}

DbfLayout ExInf4Dbf(const DataSource &d)
{
    DbfLayout o;
    // 36 fields, matched below by 5 texts, 17 values, 2 dates, 3 values, 1 date, 5 values and the
    // last 3 entries.
    o.Fields = {"ISS_CODE;C;12;0", "VID;C;12;0", "REG_NUM;C;35;0", "ISSIN;C;20;0", "EMIT;C;20;0",
                "COUNT_TR;N;20;2", "VOL_ISS;N;20;2", "VOL_TR_OPN;N;20;2", "VOL_TR_LST;N;20;2", "VOL_TR_ALL;N;20;2",
                "PR_TR_FST;N;20;4", "PR_TR_MAX;N;20;4", "PR_TR_MIN;N;20;4", "PR_TR_LST;N;20;4", "PR_TR_CLK;N;20;4",
                "PR_TR_AVG;N;20;4", "PR_TR_MRK;N;20;4", "PR_ORD_SEL;N;20;4", "PR_ORD_BUY;N;20;4", "YIELD;N;20;4",
                "COUPON;N;20;4", "NKD;N;20;2", "DAT_COUP;C;10;0", "DAT_YIELD;C;10;0", "FI_OPEN;N;20;4",
                "FI_CLOSE;N;20;4", "DAY_YIELD;N;20;0", "TODAY;C;10;0", "PR_END_SEL;N;20;4", "PR_END_BUY;N;20;4",
                "PR_TR_MRK2;N;20;4", "PR_TR_OPN;N;20;4", "PR_TR_CLS;N;20;4", "LEVEL_CODE;C;2;0", "VOL_TR_MR;N;20;2",
                "VOL_TR_MR2;N;20;2"};
    for (int r = 0; r < d.RowCount(); ++r) {
        QVector<QVariant> v;
        for (int c : {0, 1, 2, 3, 4})
            v << ColText(d, r, c);
        for (int c : {5, 6, 7, 8, 9, 10, 11, 12, 13, 35, 14, 15, 16, 17, 18, 19, 20})
            v << d.Value(r, c);
        // A null DAT_COUP is left empty, while a null DAT_YIELD is written as day 0.
        v << ColDate(d, r, 21, "dd.mm.yyyy", true) << ColDate(d, r, 22, "dd.mm.yyyy");
        for (int c : {32, 33, 34})
            v << d.Value(r, c);
        v << ColDate(d, r, 31, "dd.mm.yyyy");
        for (int c : {36, 37, 44, 45, 46})
            v << d.Value(r, c);
        v << ColText(d, r, 47) << d.Value(r, 49) << d.Value(r, 50);
        o.Rows << v;
    }
    return o;
}

DbfLayout RetrTrDbf(const DataSource &d)
{
    DbfLayout o;
    o.Fields = {"ISIN;C;12;0", "NUM;C;4;0", "TIM;C;8;0", "VOL;N;10;0", "PRICE;N;18;3", "SUMMA;N;19;2"};
    for (int r = 0; r < d.RowCount(); ++r)
        o.Rows << QVector<QVariant>{ColText(d, r, 16), ColText(d, r, 0), ColDate(d, r, 2, "hh:mm:ss"),
                                    d.Value(r, 3), d.Value(r, 4), d.Value(r, 5)};
    return o;
}

DbfLayout RepOnDilDbf(const DataSource &d)
{
    DbfLayout o;
    o.Fields = {"num;N;10;0", "isin;C;25;0", "cl_name;C;25;0", "vid;C;1;0", "all_summa;N;19;2",
                "deb_summa;N;19;2", "cred_summa;N;19;2", "com_summa;N;19;2", "dat;C;10;0"};
    for (int r = 0; r < d.RowCount(); ++r)
        o.Rows << QVector<QVariant>{numberOfText(d, r, 3), ColText(d, r, 4), ColText(d, r, 5),
                                    ColText(d, r, 6), d.Value(r, 7), d.Value(r, 8),
                                    d.Value(r, 9), d.Value(r, 10), ColText(d, r, 2)};
    return o;
}

DbfLayout TransOnDilDbf(const DataSource &d)
{
    DbfLayout o;
    o.Fields = {"isin;C;12;0", "num;N;10;0", "num_tr;C;10;0", "time_tr;C;20;0", "type;C;1;0",
                "vol;N;10;0", "price;N;10;4", "kod_trad;C;10;0", "num_ord;C;10;0", "deponent;C;6;0",
                "client;C;6;0", "comment;C;20;0", "sum_tr;N;19;2", "comis;N;19;2", "nkd;N;19;2",
                "zadat;N;19;2", "vid;C;10;0", "account;C;25;0"};
    for (int r = 0; r < d.RowCount(); ++r) {
        // the totals rows (no deal number) end the table
        if (r > 0 && ColText(d, r, 3).trimmed().isEmpty())
            break;
        const bool r2 = ColText(d, r, 21).trimmed() == QLatin1String("R2");
        // The type is "B" only when column 5 trims to "К". Every other value, empty included,
        // becomes "S".
        o.Rows << QVector<QVariant>{ColText(d, r, 13),
                                    numberOfText(d, r, 2),
                                    ColText(d, r, 3),
                                    ColDate(d, r, 4, r2 ? "dd.mm.yyyy" : "hh:mm:ss"),
                                    ColText(d, r, 5).trimmed() == QStringLiteral("К") ? QStringLiteral("B") : QStringLiteral("S"),
                                    d.Value(r, 6),
                                    d.Value(r, 7),
                                    ColText(d, r, 10),
                                    ColText(d, r, 9),
                                    ColText(d, r, 11),
                                    ColText(d, r, 19),
                                    ColText(d, r, 14),
                                    d.Value(r, 8),
                                    d.Value(r, 12),
                                    d.Value(r, 18),
                                    d.Value(r, 20),
                                    ColText(d, r, 21),
                                    ColText(d, r, 23)};
    }
    return o;
}

DbfLayout BirSvidDbf(const DataSource &d)
{
    DbfLayout o;
    o.Fields = {"FINSTR;C;30;0", "VAL;C;12;0", "POS;N;20;2", "BLK;N;20;2", "RAZ;N;20;2"};
    for (int r = 0; r < d.RowCount(); ++r)
        o.Rows << QVector<QVariant>{ColText(d, r, 0), ColText(d, r, 1), d.Value(r, 2), d.Value(r, 3), d.Value(r, 4)};
    return o;
}

DbfLayout ReestrDbf(const DataSource &d)
{
    DbfLayout o;
    o.Fields = {"NUM;N;10;0", "TIM;C;8;0", "ISIN;C;12;0", "TYP;C;1;0", "VOL;N;15;0", "PRICE;N;15;4",
                "SUMM;N;20;2", "GO;C;12;0", "COMS;N;15;2", "CL_CODE;C;12;0", "COMM;C;12;0"};
    for (int r = 0; r < d.RowCount(); ++r)
        o.Rows << QVector<QVariant>{numberOfText(d, r, 0), ColDate(d, r, 1, "hh:mm:ss"), ColText(d, r, 2),
                                    ColText(d, r, 8), d.Value(r, 3), d.Value(r, 4),
                                    d.Value(r, 5), ColText(d, r, 6), d.Value(r, 7),
                                    ColText(d, r, 14), ColText(d, r, 9)};
    return o;
}

platform::Status WriteDbfLayout(const QString &path, const DbfLayout &layout, const QDate &date)
{
    // The date argument goes to the writer together with the fields and rows.
    return reportfiles::WriteDbf(path, layout.Fields, layout.Rows, reportfiles::DbfVersion::DBase4, date);
}

} // namespace reports
