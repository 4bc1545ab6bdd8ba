/*
 * Builds the text lines of fixed-width session reports and the field lists and rows of register
 * DBF tables, most of them read by row and column number from a DataSource. The reports are deal
 * register extracts of four kinds, clearing certificates in three forms and blocked-funds reports
 * in two forms. Cols wraps the source: it returns cell text, converts numbers with a dot decimal
 * separator and remembers the first failed conversion, so that a report comes back as that error
 * instead of as lines. ExtractWalk turns each row's instrument, session date and swap mark into
 * head, swap-head, row and totals events, and ExtractWriter replays them for its kind before
 * writing one foot. Every report ends with a date and time line read from EtsNow.
 */
#include "reports/Ets_files.h"

#include "platform/format.h"
#include "platform/files/RepUtils.h"
#include "platform/files/text_forms.h"

#include <cmath>

namespace reports {

using reportfiles::PadLeft;
using reportfiles::TrimLeftSpaces;
using reportfiles::TrimRightSpaces;

// The clock behind every report's closing date and time line. Because it is a std::function, it
// can be replaced with one that returns a fixed moment, which makes the output reproducible.
std::function<QDateTime()> EtsNow = [] { return QDateTime::currentDateTime(); };

namespace {

// Column 36 holds this text when a row belongs to a swap deal. groupHead compares the untrimmed
// cell with it, so any padding there hides the mark. EtsRegisterDbf trims the cell before
// comparing.
const QString kSwapMark = QStringLiteral("Сделки, входящие в сделку своп");
// ExtractWalk compares the untrimmed instrument with this text. In the group it names, a change of
// session date does not start a new group, and a change of swap mark adds no swap head.
const QString kTotalGroup = QStringLiteral("Итого");

// Built once on the first call and shared after that. num parses with these settings and every
// formatter prints with them, so text such as "1234.5" is read and money then shows it as "1
// 234.50".
const platform::FormatSettings &dotFormats()
{
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings s;
        s.decimalSeparator = QLatin1Char('.');
        s.thousandSeparator = QLatin1Char(' ');
        return s;
    }();
    return fs;
}

// A run of n spaces, used to pad the fixed-width lines.
QString sp(int n)
{
    return QString(n, QLatin1Char(' '));
}

// A run of n underscores, used for table rules and signature blanks.
QString us(int n)
{
    return QString(n, QLatin1Char('_'));
}

// Reads the rows; the first failed conversion is kept and ends the writer.
class Cols {
public:
    // Keeps only a reference, so the DataSource must outlive this object. Every writer here
    // creates its Cols from the source it was given and discards it before returning.
    explicit Cols(const DataSource &d) : m_d(d) {}
    // Raw cell text from ColText. No conversion happens here and no error is recorded.
    QString t(int r, int k) const { return ColText(m_d, r, k); }
    // The column's number: a number column as it is, a text column converted.
    double num(int r, int k)
    {
        // A Double, Int or LongLong cell is returned as it is. Any other cell is trimmed and
        // parsed under dotFormats. A null or invalid cell, or text that does not parse, records
        // the error and yields 0, so the report keeps going and done reports the failure at the
        // end.
        const QVariant v = m_d.Value(r, k);
        double x = 0;
        if (v.isValid() && !v.isNull()) {
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                return v.toDouble();
            if (platform::tryStrToFloat(v.toString().trimmed(), &x, dotFormats()))
                return x;
        }
        // Only the first failure is kept, so the message refers to the earliest bad cell in
        // writing order, not the last one.
        if (m_error.isEmpty())
            m_error = platform::invalidFloatText(v.toString().trimmed());
        return 0;
    }
    // Formats the cell's number with mask m. The value goes through num, so a bad cell also counts
    // as an error here.
    QString mask(int r, int k, const QString &m) { return platform::formatFloat(m, num(r, k), dotFormats()); }
    // "#,##0.00;"
    QString money2(int r, int k) { return mask(r, k, QStringLiteral("#,##0.00;")); }
    // The number format with two decimals and the thousands separator.
    QString money(double v) const { return platform::formatFloat(QStringLiteral("#,##0.00"), v, dotFormats()); }
    // Converts the cell with num and formats it with two decimals and thousands groups. For
    // example, 1500.5 becomes "1 500.50".
    QString money(int r, int k) { return money(num(r, k)); }
    // The price in column 19 is printed with the mask that DecimalsMask builds from the decimals
    // count in column 39. int() truncates that count, so 4.9 is treated as 4.
    QString price(int r)
    {
        return platform::formatFloat(reportfiles::DecimalsMask(int(num(r, 39))), num(r, 19), dotFormats());
    }
    // Must run after every conversion of the report, so that a failure anywhere turns the whole
    // line list into error -1 with the saved message.
    LinesResult done(const QStringList &l) const
    {
        if (!m_error.isEmpty())
            return platform::Error{-1, m_error};
        return l;
    }

private:
    const DataSource &m_d;
    QString m_error;
};

// Reads EtsNow only once, so the date and the time always come from the same moment, even across
// midnight. The date is written as dd.MM.yyyy followed by " г.", and the time as hh.mm.ss with
// dots.
QString lastLine(const QString &lead)
{
    const QDateTime now = EtsNow();
    return lead + now.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" г.") + QStringLiteral("       Время : ") +
           now.toString(QStringLiteral("hh.mm.ss"));
}

// One key per row, taken untrimmed from columns 12 (instrument), 15 (session date) and 36 (swap
// mark). ExtractWalk does its own trimming.
std::vector<ExtractKey> keysOf(const DataSource &d)
{
    std::vector<ExtractKey> keys;
    for (int r = 0; r < d.RowCount(); ++r)
        keys.push_back({ColText(d, r, 12), ColText(d, r, 15), ColText(d, r, 36)});
    return keys;
}

} // namespace

// The weekday name comes from a default FormatSettings rather than from the user's locale. The
// date is passed at midnight, and the long date text is then appended after a comma.
QString EtsDateCaption(const QDate &d)
{
    const platform::FormatSettings fixedNames; // the program's own weekday names
    const double day = platform::fromQDateTime(QDateTime(d, QTime(0, 0)));
    return platform::formatDateTime(QStringLiteral("dddd"), day, fixedNames) + QStringLiteral(", ") +
           reportfiles::DateToLongText(d);
}

// ---- grouping walk ----------------------------------------------------------------------

std::vector<ExtractEvent> ExtractWalk(const std::vector<ExtractKey> &rows, bool current)
{
    // Each row gets a Row event. A GroupHead comes before the first row and before any row that
    // does not continue the current group. A SwapHead marks a change of swap mark inside a group
    // of a current extract. Totals follow each group's last row. For example, with current set and
    // rows (A,d1,""),(A,d1,"S"),(B,d1,""), the events are: GroupHead 0, Row 0, SwapHead 1, Row 1,
    // Totals 1, GroupHead 2, Row 2, Totals 2 flagged last.
    std::vector<ExtractEvent> out;
    const int n = int(rows.size());
    // Empty input gives no events at all, not even a group head.
    if (n == 0)
        return out;
    QString instr = rows[0].Instrument.trimmed(), instrRaw = rows[0].Instrument;
    QString date = rows[0].SessionDate.trimmed(), swap = rows[0].Swap;
    // A row continues the group when its trimmed instrument is the same. Current extracts also
    // need the same trimmed session date, except inside the total group. Other extracts ignore the
    // date entirely.
    const auto continues = [&](int r) {
        if (rows[r].Instrument.trimmed() != instr)
            return false;
        return !current || rows[r].SessionDate.trimmed() == date || instrRaw == kTotalGroup;
    };
    out.push_back({ExtractStep::GroupHead, 0});
    for (int r = 0; r < n; ++r) {
        if (r > 0 && !continues(r)) {
            instr = rows[r].Instrument.trimmed();
            instrRaw = rows[r].Instrument;
            swap = rows[r].Swap;
            // Keeps the new group's date, because later continuation checks compare against it.
            if (rows[r].SessionDate.trimmed() != date)
                date = rows[r].SessionDate.trimmed();
            out.push_back({ExtractStep::GroupHead, r});
        }
        // The first row of a group sets the baseline mark, so a group that starts on swap rows
        // gets no SwapHead. In that case groupHead prints the swap caption itself.
        if (current && rows[r].Swap.trimmed() != swap && instrRaw != kTotalGroup) {
            swap = rows[r].Swap;
            out.push_back({ExtractStep::SwapHead, r});
        }
        out.push_back({ExtractStep::Row, r});
        // While the next row stays in the group, the totals wait.
        if (r + 1 < n && continues(r + 1))
            continue;
        // Totals point at the group's last row, whose columns 25–28 hold the group sums. The Last
        // flag, set only on the final row, changes how many blank lines totals writes.
        out.push_back({ExtractStep::Totals, r, r + 1 == n});
    }
    return out;
}

// ---- deal register extracts ----------------------------------------------------------------

namespace {

// The table head that Main extracts use for each group and each swap part. It sits under a rule of
// 142 underscores.
const QStringList kVpHead = {
    QStringLiteral("| Номер    | Время      | Напр.| Курс        |Объём сделки       | Объем сделки в       | Номер    |Код          |Код конечного|Примечание   |"),
    QStringLiteral("| сделки   | заключения |      | сделки      |в валюте лота,     | сопряженной валюте,  | заявки   |подтвержден. | контрагента |             |"),
    QStringLiteral("|          |            |      |             |лот                |                      |          |УКО          |             |             |"),
    QStringLiteral("|__________|____________|______|_____________|___________________|______________________|__________|_____________|_____________|_____________|")};

// The session extract's table head: first group, later groups, swap part.
QStringList vpsHead(bool later, bool swapPart)
{
    // The base head serves the first group of a Session extract. Later groups and swap parts shift
    // the confirmation-number captions inside their cells. Swap parts also rename the volume and
    // commission captions. Each replace only takes effect while its target text still appears in
    // the base head exactly as written.
    QStringList h = {
        QStringLiteral("| Номер    | Время      |Напр. | Курс        |Объём сделки в | Объем сделки в       | Номер    |   Номер     | Код        |Примечание   |Комисcионное     |Вознаграждение за |Комисcионное          |Комисcия,      |"),
        QStringLiteral("| сделки   | заключения |      | сделки      | валюте лота,  | сопряженной          | заявки   |подтверждения| конечного  |             |вознаграждения   |ИТС,руб.          |вознаграждение,       |ИТОГО,руб.     |"),
        QStringLiteral("|          | сделки     |      |             | лот           | валюте               |          |    УКО      | контрагента|             |за организацию   |                  |клиринговое           |               |"),
        QStringLiteral("|          |            |      |             |               |                      |          |             |            |             |торгов,руб.      |                  |обслуживание,руб.     |               |"),
        QStringLiteral("|__________|____________|______|_____________|_______________|______________________|__________|_____________|____________|_____________|_________________|__________________|______________________|_______________|")};
    if (later || swapPart) {
        h[0].replace(QStringLiteral("|   Номер     |"), QStringLiteral("|    Номер    |"));
        h[2].replace(QStringLiteral("|    УКО      |"), QStringLiteral("|     УКО     |"));
    }
    if (swapPart) {
        h[0].replace(QStringLiteral("|Объём сделки в |"), QStringLiteral("| Объём в       |"));
        h[0].replace(QStringLiteral("|Вознаграждение за |"), QStringLiteral("|Комисcия,ИТС,руб. |"));
        h[1].replace(QStringLiteral("|ИТС,руб.          |"), QStringLiteral("|                  |"));
    }
    return h;
}

// The head for Concluded and Settled groups. Settled appends four commission cells to each of its
// lines.
const QString kOldHead1 = QStringLiteral(
    "| Номер    | Время      | К/П  | Курс        | Объём        | Объем сделки в руб.  | Номер    | Конечный   |Примечание   |");
const QString kOldHead2 = QStringLiteral(
    "| сделки   | заключения |      | сделки      | сделки       |                      | заявки   | контрагент |             |");
const QString kOldRule = QStringLiteral(
    "|__________|____________|______|_____________|______________|______________________|__________|____________|_____________|");

// Main and Session are the current kinds. They split groups by date, emit swap heads and format
// prices from the decimals column. Concluded and Settled use the older layouts.
enum class Extract { Main,
                     Session,
                     Concluded,
                     Settled };

// A blank line of 31 underscores followed by a name label, placed under each responsible-person
// line.
QString signature()
{
    return us(31) + QStringLiteral(" / ФИО /");
}

// Writes one extract into l. Cols collects conversion errors along the way, and run hands both
// back at the end. Each public entry point builds a fresh writer, because l keeps growing while
// run works.
class ExtractWriter {
public:
    ExtractWriter(const DataSource &d, Extract kind, const QString &caption) : d(d), c(d), kind(kind), caption(caption)
    {
    }

    LinesResult run()
    {
        // Only the current kinds group by session date and produce swap heads, see ExtractWalk.
        const bool current = kind == Extract::Main || kind == Extract::Session;
        const auto events = ExtractWalk(keysOf(d), current);
        bool firstGroup = true;
        for (const ExtractEvent &e : events) {
            switch (e.Step) {
            case ExtractStep::GroupHead:
                // The report head is written once, from the first group's first row: exchange in
                // column 2, participant in columns 24, 6 and 7, rules in column 4.
                if (firstGroup)
                    head(e.Row);
                groupHead(e.Row, firstGroup);
                firstGroup = false;
                break;
            case ExtractStep::SwapHead:
                // Session swap parts use the 212-wide head with swap captions. Main swap parts
                // repeat the 142-wide kVpHead.
                l << QString();
                if (kind == Extract::Session)
                    l << QStringLiteral(" Сделки, входящие в сделку своп:") << us(212) << vpsHead(true, true);
                else
                    l << QStringLiteral(" Сделки, входящие в сделку своп : ") << us(142) << kVpHead;
                break;
            case ExtractStep::Row: row(e.Row); break;
            case ExtractStep::Totals: totals(e.Row, e.Last); break;
            }
        }
        // The foot takes the participant name from the last row. With no rows this index is -1.
        foot(d.RowCount() - 1);
        // Any failed number conversion replaces the whole list with its error.
        return c.done(l);
    }

private:
    // Current kinds put the trading rules between blank lines. The older kinds put two blank lines
    // first, and groupHead repeats the rules line before each later group.
    void head(int r)
    {
        switch (kind) {
        case Extract::Main:
            l << sp(25) + QStringLiteral("Выписка из реестра сделок за основную сессию")
              << sp(25) + QStringLiteral("дата торгов : ") + caption;
            break;
        case Extract::Session:
            l << sp(25) + QStringLiteral("Выписка из реестра сделок за торговую сессию ")
              << sp(25) + QStringLiteral("дата завершения сессии : ") + caption;
            break;
        case Extract::Concluded:
            l << sp(25) + QStringLiteral("Выписка из реестра сделок ") << sp(25) + QStringLiteral("дата торгов : ") + caption;
            break;
        case Extract::Settled:
            l << sp(25) + QStringLiteral("Выписка из реестра рассчитанных сделок за сессию ")
              << sp(25) + QStringLiteral("дата торгов : ") + caption;
            break;
        }
        l << QStringLiteral(" Биржа : ") + c.t(r, 2)
          << QStringLiteral(" Участник торгов :") + c.t(r, 24) + sp(2) + c.t(r, 6) + sp(2) + c.t(r, 7);
        if (kind == Extract::Main || kind == Extract::Session)
            l << QString() << QStringLiteral(" Правила торгов : ") + c.t(r, 4) << QString() << QString();
        else
            l << QString() << QString() << QStringLiteral(" Правила торгов : ") + c.t(r, 4);
    }

    // Each branch writes the instrument and currency lines for its width and then the matching
    // rule and table head. The swap caption depends on an exact match of column 36 with kSwapMark.
    void groupHead(int r, bool first)
    {
        const bool swap = c.t(r, 36) == kSwapMark;
        switch (kind) {
        case Extract::Main:
            l << QStringLiteral(" Инструмент :  ") + PadLeft(TrimLeftSpaces(c.t(r, 12)), 20) +
                     QStringLiteral("     Валюта лота :      ") + PadLeft(TrimLeftSpaces(c.t(r, 8)), 4) + sp(2) +
                     PadLeft(TrimLeftSpaces(c.t(r, 9)), 20) + QStringLiteral("      Размер лота : ") + c.t(r, 14) +
                     QStringLiteral("  ед.")
              << QStringLiteral(" Дата завершения сессии: ") + TrimLeftSpaces(c.t(r, 15)) +
                     QStringLiteral("     Сопряженная валюта:") + PadLeft(TrimLeftSpaces(c.t(r, 10)), 4) + sp(2) +
                     PadLeft(TrimLeftSpaces(c.t(r, 11)), 20) + QStringLiteral("      Котировка за :") + c.t(r, 13) +
                     QStringLiteral(" ед.валюты лота")
              << QString();
            if (swap)
                l << QStringLiteral(" Сделки, входящие в сделку своп : ");
            l << us(142) << kVpHead;
            break;
        case Extract::Session:
            l << QStringLiteral(" Инструмент : ") + PadLeft(TrimLeftSpaces(c.t(r, 12)), 25) +
                     QStringLiteral("   Валюта лота :       ") + PadLeft(TrimLeftSpaces(c.t(r, 8)), 4) + sp(1) +
                     PadLeft(TrimLeftSpaces(c.t(r, 9)), 25) + QStringLiteral("    Размер лота : ") +
                     PadLeft(TrimLeftSpaces(c.t(r, 14)), 20) + QStringLiteral(" ед.")
              << QStringLiteral(" Дата торгов :") + PadLeft(TrimLeftSpaces(c.t(r, 15)), 25) +
                     QStringLiteral("   Сопряженная валюта :") + PadLeft(TrimLeftSpaces(c.t(r, 10)), 4) + sp(1) +
                     PadLeft(TrimLeftSpaces(c.t(r, 11)), 25) + QStringLiteral("    Котировка за :") +
                     PadLeft(TrimLeftSpaces(c.t(r, 13)), 17) + QStringLiteral(" ед.валюты лота")
              << QString();
            if (swap)
                l << QStringLiteral(" Сделки, входящие в сделку своп:");
            // The first group gets the base head, and every later group gets the recentred head.
            l << us(212) << vpsHead(!first, false);
            break;
        case Extract::Concluded:
        case Extract::Settled: {
            // The report head has already printed the rules for the first group, so only later
            // groups repeat them.
            if (!first)
                l << QStringLiteral(" Правила торгов : ") + c.t(r, 4);
            // A swap group shows the instrument with "_SWAP" and no currency. Only the first group
            // adds the lot size, after 20 spaces for Settled or 19 for Concluded.
            if (swap)
                l << QStringLiteral(" Инструмент : ") + c.t(r, 12) + QStringLiteral("_SWAP") +
                         (first ? sp(kind == Extract::Settled ? 20 : 19) + QStringLiteral("Размер лота : ") + c.t(r, 14)
                                : QString());
            else
                l << QStringLiteral(" Инструмент : ") + c.t(r, 12) + QStringLiteral("  Валюта торгов :") + c.t(r, 8) +
                         sp(1) + c.t(r, 9) + QStringLiteral("             Размер лота : ") + c.t(r, 14);
            // Settled shows column 15 as the trading date. Concluded shows column 0 for its first
            // group and column 15 for later groups.
            const QString session = kind == Extract::Settled
                                        ? QStringLiteral(" Дата торгов :") + c.t(r, 15)
                                        : QStringLiteral(" Дата завершения сессии:") + c.t(r, first ? 0 : 15);
            l << session + QStringLiteral("                    Котировка за :") + c.t(r, 13) +
                     QStringLiteral(" ед.валюты торгов")
              << QString();
            // Settled widens the rule to 197 and adds the commission captions. Concluded keeps the
            // 122-wide form.
            if (kind == Extract::Settled)
                l << us(197)
                  << kOldHead1 + QStringLiteral("Комисcия,провед. |Комисcия,ИТС,руб. |Комисcия,клиринг,руб. |Комисcия,ИТОГО |")
                  << kOldHead2 + QStringLiteral("торгов,руб.      |                  |обслуж.,руб.          |,руб.          |")
                  << kOldRule + QStringLiteral("_________________|__________________|______________________|_______________|");
            else
                l << us(122) << kOldHead1 << kOldHead2 << kOldRule;
            break;
        }
        }
    }

    // Every kind starts the row with the same cells: deal number (column 16, 10 wide), time
    // (column 17, 12 wide) and direction (column 18, 6 wide). A rule line whose width matches the
    // table always follows the row.
    void row(int r)
    {
        const QString lead = QStringLiteral("|") + PadLeft(c.t(r, 16), 10) + QLatin1Char('|') + PadLeft(c.t(r, 17), 12) +
                             QLatin1Char('|') + PadLeft(c.t(r, 18), 6) + QLatin1Char('|');
        // The current kinds convert price, volume and amount through Cols, so any bad number there
        // is reported. Session also formats the commissions from columns 31, 32, 30 and 33, in
        // that order.
        switch (kind) {
        case Extract::Main:
            l << lead + PadLeft(c.price(r), 13) + QLatin1Char('|') + PadLeft(c.money2(r, 20), 19) + QLatin1Char('|') +
                     PadLeft(c.money2(r, 21), 22) + QLatin1Char('|') + PadLeft(c.t(r, 22), 10) + QLatin1Char('|') +
                     PadLeft(c.t(r, 38), 13) + QLatin1Char('|') + PadLeft(c.t(r, 23), 13) + QLatin1Char('|') +
                     PadLeft(c.t(r, 34), 13) + QLatin1Char('|')
              << QStringLiteral("|") + us(140) + QLatin1Char('|');
            break;
        case Extract::Session:
            l << lead + PadLeft(c.price(r), 13) + QLatin1Char('|') + PadLeft(c.money2(r, 20), 15) + QLatin1Char('|') +
                     PadLeft(c.money2(r, 21), 22) + QLatin1Char('|') + PadLeft(c.t(r, 22), 10) + QLatin1Char('|') +
                     PadLeft(c.t(r, 38), 13) + QLatin1Char('|') + PadLeft(c.t(r, 23), 12) + QLatin1Char('|') +
                     PadLeft(c.t(r, 34), 13) + QLatin1Char('|') + PadLeft(c.money2(r, 31), 17) + QLatin1Char('|') +
                     PadLeft(c.money2(r, 32), 18) + QLatin1Char('|') + PadLeft(c.money2(r, 30), 22) +
                     QLatin1Char('|') + PadLeft(c.money2(r, 33), 15) + QLatin1Char('|')
              << QStringLiteral("|") + us(211) + QLatin1Char('|');
            break;
        // The older kinds copy price and volume as raw text, convert only the amount in column 21
        // and leave the note cell blank. Settled appends its commissions as raw text.
        case Extract::Concluded:
        case Extract::Settled: {
            QString s = lead + PadLeft(c.t(r, 19), 13) + QLatin1Char('|') + PadLeft(c.t(r, 20), 14) + QLatin1Char('|') +
                        PadLeft(c.money2(r, 21), 22) + QLatin1Char('|') + PadLeft(c.t(r, 22), 10) + QLatin1Char('|') +
                        PadLeft(c.t(r, 23), 12) + QLatin1Char('|') + sp(13) + QLatin1Char('|');
            if (kind == Extract::Settled)
                s += PadLeft(c.t(r, 31), 17) + QLatin1Char('|') + PadLeft(c.t(r, 32), 18) + QLatin1Char('|') +
                     PadLeft(c.t(r, 30), 22) + QLatin1Char('|') + PadLeft(c.t(r, 33), 15) + QLatin1Char('|');
            l << s << QStringLiteral("|") + us(kind == Extract::Settled ? 196 : 120) + QLatin1Char('|');
            break;
        }
        }
    }

    // Every group total comes from row r, the group's last row: buy volume and sum from columns 25
    // and 26, sell from 27 and 28.
    void totals(int r, bool last)
    {
        // The word, then gap spaces, then the volume trimmed and padded to 18, then the sum padded
        // to 23. Main uses a gap of 32 and Session a gap of 28, so the figures fit each kind's
        // width.
        const auto line = [&](const QString &word, int vol, int sum, int gap) {
            return word + sp(gap) + PadLeft(TrimRightSpaces(c.money2(r, vol)), 18) + PadLeft(TrimRightSpaces(c.money2(r, sum)), 23);
        };
        switch (kind) {
        case Extract::Main:
            l << QString() << line(QStringLiteral(" Итого покупка:"), 25, 26, 32) << QString()
              << line(QStringLiteral(" Итого продажа:"), 27, 28, 32);
            // The last group gets four trailing blank lines before the foot. Every other group
            // gets one before the next head.
            for (int i = 0; i < (last ? 4 : 1); ++i)
                l << QString();
            break;
        case Extract::Session:
            // Session puts one blank line before the totals of the last group and two before every
            // other group's totals.
            for (int i = 0; i < (last ? 1 : 2); ++i)
                l << QString();
            l << line(QStringLiteral(" Итого покупка:"), 25, 26, 28) << QString()
              << line(QStringLiteral(" Итого продажа:"), 27, 28, 28);
            for (int i = 0; i < (last ? 5 : 1); ++i)
                l << QString();
            break;
        case Extract::Concluded:
        case Extract::Settled:
            // The older kinds place the money2 texts after fixed runs of spaces, with no trimming
            // or padding.
            l << QString() << QStringLiteral(" Итого покупка: ") + sp(46) + c.money2(r, 25) + sp(14) + c.money2(r, 26)
              << QString() << QStringLiteral(" Итого продажа: ") + sp(46) + c.money2(r, 27) + sp(14) + c.money2(r, 28);
            for (int i = 0; i < (last ? 5 : 1); ++i)
                l << QString();
            break;
        }
    }

    // The spacing of the signature lines follows each kind's table width. Six blank lines then
    // separate the foot from the closing date line, which Session alone indents by one space.
    void foot(int r)
    {
        switch (kind) {
        case Extract::Main:
            l << QStringLiteral("Ответственное лицо ЗАО ЛУРА") + sp(75) + signature() << c.t(r, 7).trimmed()
              << sp(102) + signature();
            break;
        case Extract::Session:
            l << QStringLiteral(" Ответственное лицо ЗАО ЛУРА") + sp(146) + signature() << sp(1) + TrimLeftSpaces(c.t(r, 7))
              << sp(174) + signature();
            break;
        case Extract::Concluded:
        case Extract::Settled: {
            const bool settled = kind == Extract::Settled;
            l << QStringLiteral("Ответственное лицо ЗАО ЛУРА") + sp(settled ? 132 : 56) + signature()
              << c.t(r, 7).trimmed() << sp(settled ? 159 : 83) + signature();
            break;
        }
        }
        for (int i = 0; i < 6; ++i)
            l << QString();
        l << lastLine(kind == Extract::Session ? QStringLiteral(" Дата : ") : QStringLiteral("Дата : "));
    }

    const DataSource &d;
    Cols c;
    Extract kind;
    QString caption;
    QStringList l;
};

} // namespace

// Each entry point runs a writer of its kind built on a temporary, so the source only has to stay
// valid during the call.
LinesResult MainSessionExtractLines(const DataSource &d, const QString &dateCaption)
{
    return ExtractWriter(d, Extract::Main, dateCaption).run();
}

LinesResult SessionExtractLines(const DataSource &d, const QString &dateCaption)
{
    return ExtractWriter(d, Extract::Session, dateCaption).run();
}

LinesResult ConcludedExtractLines(const DataSource &d, const QString &dateCaption)
{
    return ExtractWriter(d, Extract::Concluded, dateCaption).run();
}

LinesResult SettledExtractLines(const DataSource &d, const QString &dateCaption)
{
    return ExtractWriter(d, Extract::Settled, dateCaption).run();
}

// ---- certificates and blocked funds ------------------------------------------------------

namespace {

const QString kNkc = QStringLiteral("Ответственное лицо ЗАО АКБ \"Национальный Клиринговый Центр\":");
const QString kSettle1 = QStringLiteral(
    "Расчеты осуществляются в сроки, установленные в Правилах осуществления клиринговой деятельности Акционерным "
    "Коммерческим Банком ");
const QString kSettle2 = QStringLiteral("\"Национальный Клиринговый Центр\" (Закрытое акционерное общество) при "
                                        "проведении Единой торговой сессии  межбанковских валютных бирж.");
// Receive and pay captions, and the two lines that follow them. Each of the four opens with a
// 30-character first cell, the same width emptyLine uses.
const QString kReceive = QStringLiteral("| Получить от ЗАО АКБ          |");
const QString kPay = QStringLiteral("| Заплатить ЗАО АКБ            |");
const QString kNational = QStringLiteral("| \"Национальный                |");
const QString kCentre = QStringLiteral("| Клиринговый Центр\"           |");

// Certificates with a total commission column have nine value cells. The old head's blank line
// uses eight cells. Old and additional certificate rows use kOldCells, whose last two widths
// differ from kOldTitleCells.
const QList<int> kCertCells = {17, 17, 17, 17, 17, 11, 12, 12, 12};
const QList<int> kOldTitleCells = {17, 17, 17, 17, 11, 12, 12, 12};
const QList<int> kOldCells = {17, 17, 17, 17, 11, 12, 13, 11};

// One blank cell per width, each closed by a bar. For example, {17,20} gives 17 spaces, a bar, 20
// spaces and a bar.
QString emptyTail(const QList<int> &widths)
{
    QString s;
    for (int w : widths)
        s += sp(w) + QLatin1Char('|');
    return s;
}

QString emptyLine(const QList<int> &widths)
{
    return QStringLiteral("|") + sp(30) + QLatin1Char('|') + emptyTail(widths);
}

// The first cell holds the centre's name, and each value follows padded to the width at its index.
// QList::value returns 0 past the end, so surplus values get width 0.
QString values(const QStringList &v, const QList<int> &widths)
{
    QString s = kNational;
    for (int i = 0; i < v.size(); ++i)
        s += PadLeft(v[i], widths.value(i)) + QLatin1Char('|');
    return s;
}

// The additional variant moves "в" between two caption cells of the commission column and leaves
// the widths unchanged.
QStringList certTitles(bool additional)
{
    QStringList t = {
        QStringLiteral("| Требования/обязательства     | Общая           | Общая           | Общая сумма     | Комиссия ЗАО АКБ \"Национальный    | Комиссия ЗАО ЛУРА за   | Комиссия ЗАО ЛУРА за    |"),
        QStringLiteral("| Участника клиринга по        | сумма к         | сумма к         | комиссии        | Клиринговый Центр\" за клиринговое | организацию торгов,руб.| оказание услуг ИТС,руб. |"),
        QStringLiteral("| итогам клиринга              | платежу         | платежу         | в российских    | обслуживание,руб.                 |                        |                         |"),
        QStringLiteral("|") + sp(30) + QStringLiteral("| в валюте        | в сопряженной   | рублях          | ") + QString(85, QLatin1Char('-')),
        QStringLiteral("|                              | лота            | валюте          |                 |  Сумма          |     в т.ч. НДС  |   Сумма   | в т.ч. НДС |    Сумма   | в т.ч. НДС |"),
        emptyLine(kCertCells)};
    if (additional) {
        t[1].replace(QStringLiteral("| комиссии        |"), QStringLiteral("| комиссии в      |"));
        t[2].replace(QStringLiteral("| в российских    |"), QStringLiteral("| российских      |"));
    }
    return t;
}

// blanks spaces, then a 28-underscore signature line and a name label.
QString sig28(int blanks)
{
    return sp(blanks) + us(28) + QStringLiteral(" /ФИО/");
}

// A block of a certificate's table: the caption line, the values, the centre's line.
void block(QStringList &l, const QString &caption, const QStringList &v, const QList<int> &cells)
{
    // The value row sits between the caption line and the centre's line, so that the two-line
    // party name frames the one row of figures.
    l << caption + emptyTail(cells) << values(v, cells) << kCentre + emptyTail(cells);
}

} // namespace

// Reads only row 0. The header uses columns 2, 4–8, 41 and 42. The closing date text comes from
// column 0, and the participant name from column 6.
LinesResult ClearingCertificateLines(const DataSource &d, const QString &dateCaption)
{
    Cols c(d);
    QStringList l;
    l << sp(25) + QStringLiteral("Биржевое свидетельство ")
      << sp(25) + QStringLiteral("дата завершения Торговой сессии ЕТС : ") + dateCaption << QString() << QString()
      << QStringLiteral(" Расчетный центр :   ") + c.t(0, 2)
      << QStringLiteral(" Участник клиринга : ") + c.t(0, 4) + sp(2) + c.t(0, 5) + sp(2) + c.t(0, 6)
      << QStringLiteral(" Валюта лота :       ") + c.t(0, 7) + sp(4) + c.t(0, 8)
      << QStringLiteral(" Сопряженная валюта :") + c.t(0, 41) + sp(4) + c.t(0, 42) << QString()
      << QStringLiteral(" Взаимные обязательства Участника клиринга :") + c.t(0, 6)
      << QStringLiteral(" и ЗАО АКБ \"Национальный Клиринговый Центр\" по итогам клиринга:");
    l << us(172) << certTitles(false) << us(172);
    // The total commission column is the sum of the three commission amounts. For example,
    // receiving 100, 20 and 5 from columns 23, 25 and 27 prints "125.00". Paying sums columns 13,
    // 15 and 17.
    const double receiveTotal = c.num(0, 23) + c.num(0, 25) + c.num(0, 27);
    const double payTotal = c.num(0, 13) + c.num(0, 15) + c.num(0, 17);
    block(l, kReceive,
          {c.money(0, 12), c.money(0, 30), c.money(receiveTotal), c.money(0, 23), c.money(0, 24), c.money(0, 25),
           c.money(0, 26), c.money(0, 27), c.money(0, 28)},
          kCertCells);
    l << emptyLine(kCertCells) << emptyLine(kCertCells) << us(172);
    block(l, kPay,
          {c.money(0, 31), c.money(0, 9), c.money(payTotal), c.money(0, 13), c.money(0, 14), c.money(0, 15),
           c.money(0, 16), c.money(0, 17), c.money(0, 18)},
          kCertCells);
    l << us(172) << QString() << QString() << kSettle1 << kSettle2 << QString() << QString() << QString()
      << QStringLiteral("Дата : ") + c.t(0, 0) << kNkc + sig28(79) << QString() << c.t(0, 6).trimmed() << sig28(139)
      << QString() << QString() << QString() << lastLine(QStringLiteral("Дата : "));
    return c.done(l);
}

// The single-currency form has no total commission column. Column 12 of the receive block is raw
// text, and every other figure goes through money.
LinesResult OldClearingCertificateLines(const DataSource &d, const QString &dateCaption)
{
    Cols c(d);
    QStringList l;
    l << sp(25) + QStringLiteral("Биржевое свидетельство - ЕТС ")
      << sp(25) + QStringLiteral("дата завершения Торговой сессии ЕТС : ") + dateCaption << QString() << QString()
      << QStringLiteral(" Участник клиринга :") + c.t(0, 4) + sp(2) + c.t(0, 5) + sp(2) + c.t(0, 6)
      << QStringLiteral(" Наименование валюта торгов :") + c.t(0, 7) + sp(2) + c.t(0, 8)
      << QStringLiteral(" Взаимные обязательства Участника клиринга :") + c.t(0, 6)
      << QStringLiteral(" и ЗАО АКБ \"Национальный Клиринговый Центр\" по итогам клиринга:") << QString();
    l << us(155)
      << QStringLiteral("| Требования/обязательства     | Общая           | Общая           | Комиссия ЗАО АКБ \"Национальный    | Комиссия ЗАО ЛУРА за   | Комиссия ЗАО ЛУРА за    |")
      << QStringLiteral("| Участника клиринга по        | сумма к         | сумма к         | Клиринговый Центр\" за клиринговое | организацию торгов,руб.| оказание услуг ИТС,руб. |")
      << QStringLiteral("| итогам клиринга              | платежу         | платежу         | обслуживание                      |                        |                         |")
      << QStringLiteral("|") + sp(30) + QStringLiteral("| в валюте        | в российских    |") + QString(87, QLatin1Char('-'))
      << QStringLiteral("|                              | торгов          | рублях          |      Сумма      |     в т.ч. НДС  |   Сумма   | в т.ч. НДС |    Сумма   | в т.ч. НДС |")
      << emptyLine(kOldTitleCells) << us(155);
    block(l, kReceive,
          {c.t(0, 12), c.money(0, 30), c.money(0, 23), c.money(0, 24), c.money(0, 25), c.money(0, 26), c.money(0, 27),
           c.money(0, 28)},
          kOldCells);
    l << emptyLine(kOldCells) << emptyLine(kOldCells) << us(155);
    block(l, kPay,
          {c.money(0, 31), c.money(0, 9), c.money(0, 13), c.money(0, 14), c.money(0, 15), c.money(0, 16),
           c.money(0, 17), c.money(0, 18)},
          kOldCells);
    l << us(155) << QString() << QString() << kSettle1 << kSettle2 << QString() << QString() << QString()
      << QStringLiteral("Дата : ") + c.t(0, 0) << kNkc + sig28(44) << c.t(0, 6).trimmed() << sig28(104) << QString()
      << QString() << QString() << lastLine(QStringLiteral("Дата : "));
    return c.done(l);
}

// Every figure here is raw text from cols, and no number is converted, so done always returns the
// lines for this report.
LinesResult AdditionalCertificateLines(const DataSource &d, const QString &dateCaption)
{
    Cols c(d);
    QStringList l;
    // the conjugated amounts of the session are column 30, as the printed form shows them
    l << sp(25) + QStringLiteral("Биржевое свидетельство c учетом проведения дополнительной сессии ")
      << sp(25) + QStringLiteral("дата завершения Торговой сессии : ") + dateCaption << QString() << QString()
      << QStringLiteral(" Участник клиринга :") + c.t(0, 4) + sp(2) + c.t(0, 5) + sp(2) + c.t(0, 6)
      << QStringLiteral(" Валюта лота :") + c.t(0, 7) + sp(2) + c.t(0, 8)
      << QStringLiteral(" Сопряженная валюта :") + c.t(0, 41) + sp(2) + c.t(0, 42) << QString()
      << QStringLiteral(" Взаимные обязательства Участника клиринга :") + c.t(0, 6)
      << QStringLiteral(" и ЗАО АКБ \"Национальный Клиринговый Центр\" по итогам клиринга:") << QString();
    // Raw, untrimmed texts of row 0 for the listed columns, in order.
    const auto cols = [&](std::initializer_list<int> ks) {
        QStringList v;
        for (int k : ks)
            v << c.t(0, k);
        return v;
    };
    l << us(172) << certTitles(true) << us(172);
    // The first section gives the clearing results: receive from columns 12, 30 and 23–28, pay
    // from 10, 9 and 13–18.
    block(l, kReceive, cols({12, 30, 23, 24, 25, 26, 27, 28}), kOldCells);
    l << emptyLine(kOldCells) << emptyLine(kOldCells) << us(172);
    block(l, kPay, cols({10, 9, 13, 14, 15, 16, 17, 18}), kOldCells);
    l << us(172);

    // Two blank cells for the additional-session table. Its value rows use {17,17}, so their
    // second cell is narrower than the blank lines.
    const QList<int> small = {17, 20};
    l << QString() << QString() << QStringLiteral(" Взаимные обязательства Участника клиринга :") + c.t(0, 6)
      << QStringLiteral(" и ЗАО АКБ \"Национальный Клиринговый Центр\" по результатам дополнительной сессии:")
      << QString() << us(71) << QStringLiteral("| Требования/обязательства     | Общая сумма к   | Общая сумма  к     |")
      << QStringLiteral("| Участника клиринга по        | платежу в валюте| платежу в          |")
      << QStringLiteral("| итогам клиринга              | лота            | сопряженной        |")
      << QStringLiteral("|                              |                 | валюте             |") << emptyLine(small)
      << emptyLine(small) << us(70) + QLatin1Char('|');
    // In the additional-session section, receiving shows columns 10 and 9 and paying shows 12 and
    // 30. These are the pairs swapped relative to the first section.
    l << kReceive + emptyTail(small) << values(cols({10, 9}), {17, 17}) << kCentre + emptyTail(small)
      << us(70) + QLatin1Char('|');
    l << kPay + emptyTail(small) << values(cols({12, 30}), {17, 17}) << kCentre + emptyTail(small)
      << us(70) + QLatin1Char('|');

    l << QString() << QString() << QStringLiteral(" Итоговые взаимные обязательства Участника клиринга :") + c.t(0, 6)
      << QStringLiteral(" и ЗАО АКБ \"Национальный Клиринговый Центр\":") << QString();
    l << us(172) << certTitles(false) << us(172);
    // The final section keeps the pay columns of the first section but takes the receive
    // commissions from columns 33–38.
    block(l, kReceive, cols({12, 30, 33, 34, 35, 36, 37, 38}), kOldCells);
    l << emptyLine(kOldCells) << emptyLine(kOldCells) << us(172);
    block(l, kPay, cols({10, 9, 13, 14, 15, 16, 17, 18}), kOldCells);
    l << us(172);

    l << QString() << QString() << kSettle1 << kSettle2 << QString() << QString() << QString()
      << QStringLiteral("Дата : ") + c.t(0, 0) << kNkc + sig28(44) << sig28(104) << QString() << QString() << QString()
      << lastLine(QStringLiteral("Дата : "));
    return c.done(l);
}

// Joins the sanitized text of row 0, column 0, an underscore, today as six digits (day, month,
// two-digit year), a fixed infix and partId.
QString AdditionalCertificateName(const DataSource &d, const QDate &today, int partId)
{
    return SafeNamePart(ColText(d, 0, 0)) + QLatin1Char('_') + today.toString(QStringLiteral("ddMMyy")) +
           QStringLiteral("SVID_NKCUKOFD") + QString::number(partId);
}

namespace {

const QString kBlockRule = QStringLiteral(
    "|_____________________|________________|_____________________|_________________|_____________________|");

// The notes differ only in punctuation, in the leading spaces of the n8 line and in whether the
// participant name is inserted into the two current-position sentences.
QStringList blockNotes(const QString &name, bool old)
{
    const QString n7 = QStringLiteral(" проведения клиринга в соответствии с Правилами осуществления клиринговой деятельности");
    const QString n8 = (old ? QStringLiteral("  ") : QStringLiteral(" ")) +
                       QStringLiteral("Акционерным Коммерческим Банком \"Национальный Клиринговый Центр\" (Закрытое ");
    const QString n9 =
        QStringLiteral(" акционерное общество) при проведении Единой торговой сессии межбанковских валютных бирж.");
    const QString n11 =
        QStringLiteral(" на момент окончания торгов по инструментц со сроком исполнения обязательств в первый");
    return {QStringLiteral(" Расчёт размера блокируемых денежных средств, подлежащих блокированию,  осуществляется в "
                           "соответствии "),
            QStringLiteral(" с Правилами осуществления клиринговой деятельности Акционерным Коммерческим Банком"),
            QStringLiteral(" \"Национальный Клиринговый Центр\" (Закрытое акционерное общество) при проведении"),
            old ? QStringLiteral(" Единой торговой сессии межбанковских валютных бирж")
                : QStringLiteral(" Единой торговой сессии межбанковских валютных бирж."),
            QStringLiteral(" Значение Итоговых позиций и суммы блокированных средств Участника клиринга приведены"),
            QStringLiteral(" на момент окончания клиринга по инструменту со сроком исполнения обязательств в день"),
            n7,
            n8,
            n9,
            old ? QStringLiteral(" Значения Текущих позиций и суммы блокированных средств Участника клиринга приведены")
                : QStringLiteral(" Значения Текущих позиций и суммы блокированных средств Участника клиринга ") + name +
                      QStringLiteral(" приведены"),
            n11,
            n7,
            n8,
            n9,
            old ? QStringLiteral(" Значения Текущих позиций и суммы блокированных средств приведены")
                : QStringLiteral(" Значения Текущих позиций и суммы блокированных средств ") + name +
                      QStringLiteral(" приведены"),
            n11,
            QStringLiteral(" рабочий день в стране местонахождения расчетного банка и в Российской Федерации,"),
            QStringLiteral(" следующий за днем проведения торгов, проводимых в соотествии с Правилами проведения "),
            QStringLiteral(" операций по покупке и продаже иностранной валюты на Единой торговой сессии "),
            QStringLiteral(" межбанковских валютных бирж.")};
}

// T gives trimmed text, and M gives a trimmed two-decimal format that records conversion errors.
// The header reads row 0 even when the source has no rows.
LinesResult blockedFunds(const DataSource &d, const QString &dateCaption, bool old)
{
    Cols c(d);
    QStringList l;
    const auto T = [&](int r, int k) { return c.t(r, k).trimmed(); };
    const auto M = [&](int r, int k) { return c.mask(r, k, QStringLiteral("#,##0.00")).trimmed(); };
    l << sp(40) + QStringLiteral("Отчет") << sp(23) + QStringLiteral("о размере денежных средств Участника клиринга")
      << sp(33) + QStringLiteral("подлежащих блокированию")
      << sp(23) + QStringLiteral("дата торгов : ") + dateCaption.trimmed() << QString() << QString();
    if (old) {
        l << QStringLiteral(" Участник клиринга :") + T(0, 5) + sp(2) + T(0, 4) + sp(3) + T(0, 14)
          << QStringLiteral(" Валюта торгов : ") + T(0, 6) + sp(2) + T(0, 7) << QString();
    } else {
        l << QStringLiteral(" Расчетный центр :    ") + T(0, 2)
          << QStringLiteral(" Участник клиринга :  ") + T(0, 14) + sp(2) + T(0, 4) + sp(3) + T(0, 5)
          << QStringLiteral(" Валюта лота :        ") + T(0, 6) + sp(4) + T(0, 7)
          << QStringLiteral(" Сопряженная валюта : ") + T(0, 16) + sp(4) + T(0, 17) << QString() << QString();
    }
    l << QStringLiteral(" _") + us(99)
      << QStringLiteral("|    Инструмент       | Значение Итоговых/Текущих            |     Сумма блокированных средств       |")
      << QStringLiteral("|                     |         позиций                      |                                       |")
      << QStringLiteral("|") + sp(21) + QLatin1Char('|') + us(78) + QLatin1Char('|')
      << (old ? QStringLiteral("|                     |в валюте торгов | в российских рублях | в валюте торгов | в российских рублях |")
              : QStringLiteral("|                     |в валюте лота   | в сопряженной валюте| в валюте лота   | в сопряженной валюте|"))
      << kBlockRule;
    for (int r = 0; r < d.RowCount(); ++r) {
        // The old form copies the instrument (column 9) and position (column 10) as text. The new
        // form pads the instrument to 20 and formats the position. Columns 11–13 are formatted in
        // both forms.
        l << QStringLiteral("| ") + (old ? T(r, 9) : PadLeft(T(r, 9), 20)) + QLatin1Char('|') +
                 PadLeft(old ? T(r, 10) : M(r, 10), 16) + QLatin1Char('|') + PadLeft(M(r, 11), 21) + QLatin1Char('|') +
                 PadLeft(M(r, 12), 17) + QLatin1Char('|') + PadLeft(M(r, 13), 21) + QStringLiteral("| ")
          << kBlockRule;
    }
    // The notes and signature take the participant name from the last row, and from row 0 when the
    // source is empty.
    const int last = std::max(d.RowCount() - 1, 0);
    l << QString() << QString() << QString() << blockNotes(T(last, 5), old) << QString() << QString() << QString()
      << QStringLiteral(" Ответственное лицо ЗАО АКБ \"НКЦ\"") + sp(32) + signature() << QString()
      << QStringLiteral(" ") + T(last, 5) << sp(65) + signature() << QString() << QString()
      << lastLine(QStringLiteral(" Дата печати: ")) << QString();
    return c.done(l);
}

} // namespace

LinesResult BlockedFundsLines(const DataSource &d, const QString &dateCaption)
{
    return blockedFunds(d, dateCaption, false);
}

LinesResult OldBlockedFundsLines(const DataSource &d, const QString &dateCaption)
{
    return blockedFunds(d, dateCaption, true);
}

// ---- DBF tables ---------------------------------------------------------------------------

QString EtsDbfInfix(EtsDbf layout)
{
    // Each layout maps to the infix placed inside its file name.
    switch (layout) {
    case EtsDbf::F1UKO: return QStringLiteral("_F1UKO_");
    case EtsDbf::F2UKO: return QStringLiteral("_F2UKO_");
    case EtsDbf::F1: return QStringLiteral("_F1_");
    case EtsDbf::F2: return QStringLiteral("_F2_");
    }
    // Reached only for a value outside the four layouts, and it gives an empty infix.
    return QString();
}

platform::Result<DbfLayout> EtsRegisterDbf(const DataSource &d, EtsDbf layout)
{
    // The UKO layouts are the current ones: a float price with a SECDECS field, plus confirmation
    // and counterparty codes. The F2 layouts add the four commission fields.
    const bool current = layout == EtsDbf::F1UKO || layout == EtsDbf::F2UKO;
    const bool commissions = layout == EtsDbf::F2UKO || layout == EtsDbf::F2;
    DbfLayout out;
    // Each field is written as "NAME;TYPE;LENGTH;DECIMALS". The values appended for each row must
    // follow exactly this order.
    out.Fields = {QStringLiteral("DATE_ORD;C;10;0"), QStringLiteral("ISIN;C;20;0"), QStringLiteral("NUM_TR;N;10;0"),
                  QStringLiteral("TIM;C;8;0"), QStringLiteral("TYP;C;1;0"), QStringLiteral("INSTRTYPE;C;1;0")};
    if (current)
        out.Fields << QStringLiteral("PRICE;F;18;6") << QStringLiteral("SECDECS;F;11;0");
    else
        out.Fields << QStringLiteral("PRICE;N;18;4");
    out.Fields << QStringLiteral("VOL;N;10;0") << QStringLiteral("SUMM;N;18;2") << QStringLiteral("NUM_ORD;N;10;0");
    if (current)
        out.Fields << QStringLiteral("COD_UKO;C;30;0") << QStringLiteral("COD_KON;C;30;0");
    out.Fields << QStringLiteral("COMMENT;C;20;0");
    if (commissions)
        out.Fields << QStringLiteral("EXCOM;N;18;4") << QStringLiteral("CLCOM;N;18;4") << QStringLiteral("ITSCOM;N;18;4")
                   << QStringLiteral("COM;N;18;4");
    Cols c(d);
    for (int r = 0; r < d.RowCount(); ++r) {
        QString isin = c.t(r, 12).trimmed();
        if (c.t(r, 36).trimmed() == kSwapMark)
            isin += QStringLiteral("_SWAP");
        const QString timeText = c.t(r, 17).trimmed();
        // The time must parse as h:mm:ss, and it is rewritten as hh:mm:ss. A bad time returns its
        // error at once, even when an earlier row has already recorded a number error.
        const QTime time = QTime::fromString(timeText, QStringLiteral("h:mm:ss"));
        if (!time.isValid())
            return platform::Error{-1, platform::invalidTimeText(timeText)};
        // Only F1 takes the date from column 0, and every other layout takes column 15.
        const QString date = c.t(r, layout == EtsDbf::F1 ? 0 : 15).trimmed();
        QVector<QVariant> v{date, isin, c.num(r, 16), time.toString(QStringLiteral("hh:mm:ss")), c.t(r, 18), c.t(r, 35)};
        if (current) {
            const int decs = int(c.num(r, 39));
            // Rounds the price to the decimals in column 39, using 6 when that count lies outside
            // 1–5. For example, 1.2345678 with 4 decimals gives round(12345.678) / 10^4 = 1.2346.
            const int places = decs >= 1 && decs <= 5 ? decs : 6;
            v << std::round(c.num(r, 19) * std::pow(10.0, places)) / std::pow(10.0, places) << c.num(r, 39);
        } else {
            v << c.num(r, 19);
        }
        v << c.num(r, 20) << c.num(r, 21) << c.num(r, 22);
        if (current)
            v << c.t(r, 38) << c.t(r, 23) << c.t(r, 34);
        else
            v << QString();
        if (commissions)
            v << c.num(r, 31) << c.num(r, 30) << c.num(r, 32) << c.num(r, 33);
        out.Rows << v;
    }
    // Number errors are checked only after every row is built, and the first of them replaces the
    // whole table.
    if (auto check = c.done({}); !check)
        return check.error();
    return out;
}

} // namespace reports
