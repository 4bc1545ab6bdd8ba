/*
 * Builds the printable report forms of the unified session: the four deal-register layouts, the
 * exchange certificates and the blocked-funds reports. Each form is a list of bands holding
 * positioned items: fixed texts, frames, lines, and calculated items whose closures read the
 * current Context's data and row at print time, so a form holds functions rather than values. The
 * four register layouts share one builder. Before printing, it walks the rows once to fix each
 * group's header, footer and caption state, keyed by the group's first row, and the printing
 * closures look that state up through the Context's group-first row. The certificates and the
 * older blocked-funds form print only the first data row. A small Row helper lays items left to
 * right in a band by advancing an x cursor.
 */
#include "reports/Ets_forms.h"

#include "platform/format.h"
#include "reports/Arep_files.h"
#include "reports/Ets_files.h"
#include "platform/files/RepUtils.h"

#include <QHash>

#include <memory>

namespace reports {

using namespace reportengine;

// ---- group rules --------------------------------------------------------------------------

bool IsSwapGroup(const QString &kind, int id)
{
    // Both tests must hold: kind "W" alone or id 77 alone does not make a swap group.
    return kind == QLatin1String("W") && id == 77;
}

// Decides whether a group prints its buy/sell totals. Kind "W" always does. Kind "C" does only for
// an id other than 0 and 77. Any other kind does for such an id and otherwise inherits the
// previous group's decision. Example: groups ("C",5) then ("X",0) give true, true; groups ("C",0)
// then ("X",77) give false, false.
bool RegisterFooterOn(const QString &kind, int id, bool previous)
{
    const bool plainId = id != 0 && id != 77;
    if (kind == QLatin1String("W"))
        return true;
    if (kind == QLatin1String("C"))
        return plainId;
    return plainId ? true : previous;
}

// Any group that is not the swap group shows its instrument header. The swap group shows it only
// when it is the first group and the caller asks for the caption-after-header behaviour;
// groupStates asks for it only in the F2 layout.
bool RegisterHeaderShown(const QString &kind, int id, bool firstGroup, bool captionAfterHeader)
{
    if (!IsSwapGroup(kind, id))
        return true;
    return captionAfterHeader && firstGroup;
}

// Only kind "W" groups get a caption line, taken from column 36 as it comes; every other kind gets
// an empty caption.
QString RegisterCaption(const QString &kind, const QString &column36)
{
    return kind == QLatin1String("W") ? column36 : QString();
}

// Fills the mask's placeholders '0', '9' and '#' in order with the digits of `digits`, dropping
// any non-digit first. Other mask characters are copied as they are. The blank character is the
// first character of the third ';'-separated field, or a space. Digits beyond the placeholders are
// dropped. Example: mask "000-000;1;_" with digits "12a3" gives ds "123" and the result "123-___".
QString EditMaskText(const QString &mask, const QString &digits)
{
    const QStringList parts = mask.split(QLatin1Char(';'));
    const QString m = parts.value(0);
    const QChar blank = parts.size() > 2 && !parts[2].isEmpty() ? parts[2][0] : QLatin1Char(' ');
    QString ds;
    for (QChar ch : digits)
        if (ch.isDigit())
            ds += ch;
    QString out;
    qsizetype next = 0;
    for (QChar ch : m) {
        if (ch == QLatin1Char('0') || ch == QLatin1Char('9') || ch == QLatin1Char('#'))
            out += next < ds.size() ? ds[next++] : blank;
        else
            out += ch;
    }
    return out;
}

namespace {

// Every item is centred vertically in its cell; these differ only in horizontal placement.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;

// One shared settings object, built once on first use, with '.' as the decimal separator and a
// space as the thousands separator. Every figure below is parsed and formatted through it, so the
// forms do not use separators taken from elsewhere.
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

// A negative Context row is read as row 0. For example, row -1 reads the first row.
int rowOf(const Context &c)
{
    return c.Row < 0 ? 0 : c.Row;
}

// Empty text when the context has no data source or the source has no rows; otherwise column k of
// the clamped row.
QString cellText(const Context &c, int k)
{
    return c.Data && c.Data->RowCount() > 0 ? ColText(*c.Data, rowOf(c), k) : QString();
}

// Numeric variants (double, int, long long) convert directly. Any other value is parsed from its
// trimmed text with the dot settings, so "12.5" gives 12.5. An invalid, null or unparsable value
// returns 0 with *ok false, so in sums such a cell counts as zero.
double number(const DataSource &d, int r, int k, bool *ok = nullptr)
{
    const QVariant v = d.Value(r, k);
    double x = 0;
    bool good = false;
    if (v.isValid() && !v.isNull()) {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            x = v.toDouble();
            good = true;
        } else {
            good = platform::tryStrToFloat(v.toString().trimmed(), &x, dotFormats());
        }
    }
    if (ok)
        *ok = good;
    return good ? x : 0;
}

QString fmt(const QString &mask, double v)
{
    return platform::formatFloat(mask, v, dotFormats());
}

// Unlike firstMoney below, a null cell prints as empty text here rather than as a formatted zero.
// A non-null cell that does not parse prints as a formatted zero.
QString masked(const Context &c, int k, const QString &mask)
{
    if (!c.Data || c.Data->RowCount() == 0)
        return QString();
    const QVariant v = c.Data->Value(rowOf(c), k);
    if (!v.isValid() || v.isNull())
        return QString();
    return fmt(mask, number(*c.Data, rowOf(c), k));
}

// Items laid left to right.
class Row {
public:
    // Lays items left to right at height y with row height h (5 mm by default). The cursor starts
    // at x = 0 and moves right by each width, including a skip.
    Row(Band &b, double y, double h = 5) : m_band(b), m_y(y), m_h(h) {}
    // A fixed caption at the cursor, w wide; the cursor then moves right by w.
    Row &text(const QString &name, double w, const QString &caption, Qt::Alignment a = kLeft, bool bold = false)
    {
        Item i = ReportForm::Text(name, {m_x, m_y, w, m_h}, caption);
        i.Align = a;
        i.Bold = bold;
        return add(std::move(i), w);
    }
    // An item whose text f computes for each printed context; it advances the cursor like text
    // does.
    Row &calc(const QString &name, double w, std::function<QString(const Context &)> f, Qt::Alignment a = kLeft,
              bool bold = false)
    {
        Item i = ReportForm::Calc(name, {m_x, m_y, w, m_h}, std::move(f));
        i.Align = a;
        i.Bold = bold;
        return add(std::move(i), w);
    }
    // Prints column k of the current row through cellText. The item is named "Col<k>", so two
    // col(k) calls in one band give two items of the same name.
    Row &col(int k, double w, Qt::Alignment a = kLeft, bool bold = false)
    {
        return calc(
            QStringLiteral("Col%1").arg(k), w, [k](const Context &c) { return cellText(c, k); }, a, bold);
    }
    // An empty text item whose kind is switched to Frame after creation, so it draws a box of
    // width w at the cursor.
    Row &frame(const QString &name, double w)
    {
        Item i = ReportForm::Text(name, {m_x, m_y, w, m_h}, QString());
        i.Kind = ItemKind::Frame;
        return add(std::move(i), w);
    }
    Row &skip(double w)
    {
        m_x += w;
        return *this;
    }
    // Texts added from now on stand p mm inside their cells on either side,
    // so that the texts of neighbouring cells keep a gap.
    Row &pad(double p)
    {
        // Padding only affects items added after this call; earlier items keep their full
        // rectangles.
        m_pad = p;
        return *this;
    }
    // Every item added so far on this row prints only when f answers true.
    Row &printIf(const std::function<bool(const Context &)> &f)
    {
        // Covers every item pushed to the band since this Row was constructed, counted from
        // m_first. Items another Row pushed in between are included too, so callers chain printIf
        // right after the row's own items.
        for (qsizetype i = m_first; i < m_band.Items.size(); ++i)
            m_band.Items[i].PrintIf = f;
        return *this;
    }

private:
    Row &add(Item i, double w)
    {
        // Only Text-kind items wider than 4×pad are narrowed; pad 0.8 needs a width above 3.2 mm.
        // The rectangle shrinks by pad on both sides, but the cursor still moves by the full w, so
        // neighbouring cells stay aligned.
        if (m_pad > 0 && i.Kind == ItemKind::Text && w > 4 * m_pad)
            i.Rect.adjust(m_pad, 0, -m_pad, 0);
        m_band.Items.push_back(std::move(i));
        m_x += w;
        return *this;
    }
    Band &m_band;
    // Initialised after m_band because members initialise in declaration order, so this reads the
    // band's item count at construction.
    qsizetype m_first = m_band.Items.size();
    double m_x = 0, m_y, m_h;
    double m_pad = 0;
};

void rule(Band &b, double y, double width)
{
    // A horizontal line of zero height across `width` at y. Its name carries the band's current
    // item count, so each line in a band gets a distinct name.
    Item i = ReportForm::Text(QStringLiteral("Line%1").arg(b.Items.size()), {0, y, width, 0}, QString());
    i.Kind = ItemKind::Line;
    b.Items.push_back(std::move(i));
}

// "Дата печати:", "Время:", "Страница:" (or the register's "Дата :" ...).
void printLine(Band &b, double y, bool register_)
{
    // register_ switches to the register's spelling of the three labels. Date and time come from
    // EtsNow when the item prints, not when the form is built, and the page number comes from the
    // Context.
    Row(b, y)
        .text(QStringLiteral("PrintDateLabel"), 22, register_ ? QStringLiteral("Дата :") : QStringLiteral("Дата печати:"))
        .calc(QStringLiteral("PrintDate"), 25, [](const Context &) { return EtsNow().toString(QStringLiteral("dd.MM.yyyy")); })
        .text(QStringLiteral("PrintTimeLabel"), 15, register_ ? QStringLiteral("Время :") : QStringLiteral("Время:"))
        .calc(QStringLiteral("PrintTime"), 20, [](const Context &) { return EtsNow().toString(QStringLiteral("hh:mm:ss")); })
        .text(QStringLiteral("PageLabel"), 20, register_ ? QStringLiteral("Страница :") : QStringLiteral("Страница:"))
        .calc(QStringLiteral("PageNo"), 10, [](const Context &c) { return QString::number(c.Page); });
}

// ---- deal register forms -----------------------------------------------------------------

enum class Reg { F1UKO,
                 F2UKO,
                 F1,
                 F2 };

// The defaults (header shown, footer off, empty caption) are also what a lookup gets for a row
// that is not a group's first row, because QHash::value returns a default-constructed value.
struct GroupState {
    bool HeaderShown = true;
    bool FooterOn = false;
    QString Caption;
};

// Align defaults to right-aligned, which fits the numeric columns; text columns pass their own
// alignment.
struct TableColumn {
    QStringList Title; // its lines, top to bottom (a line may hold a "/")
    double Width;
    std::function<QString(const Context &)> Value;
    Qt::Alignment Align = kRight;
};

// F1-type layouts group on column 12 and F2-type on column 37, each followed by column 35. The
// current (UKO) layouts put the session date, column 15, in front. Example: F1UKO with columns 15
// "A", 12 "B" and 35 "W" gives the key "ABW".
QString groupKey(const DataSource &d, int r, Reg v)
{
    const int b = v == Reg::F1UKO || v == Reg::F1 ? 12 : 37;
    const QString key = ColText(d, r, b) + ColText(d, r, 35);
    return v == Reg::F1UKO || v == Reg::F2UKO ? ColText(d, r, 15) + key : key;
}

// The rules walked over the groups in server order, by each group's first row.
std::shared_ptr<QHash<int, GroupState>> groupStates(const DataSource &d, Reg v)
{
    // One pass over the rows in server order. A new group starts wherever a row's key differs from
    // the previous row's. The footer flag is threaded from group to group through
    // RegisterFooterOn. The hash sits behind a shared pointer so that every closure copying it
    // shares one table, and the table outlives this call.
    auto states = std::make_shared<QHash<int, GroupState>>();
    bool footer = false;
    QString key;
    for (int r = 0; r < d.RowCount(); ++r) {
        const QString k = groupKey(d, r, v);
        // The r > 0 test makes row 0 start a group whatever its key compares equal to.
        if (r > 0 && k == key)
            continue;
        key = k;
        const QString kind = ColText(d, r, 35);
        // Column 29 is read as an integer; a value that does not convert gives 0, which counts as
        // a non-plain id.
        const int id = d.Value(r, 29).toInt();
        footer = RegisterFooterOn(kind, id, footer);
        states->insert(r, {RegisterHeaderShown(kind, id, r == 0, v == Reg::F2), footer,
                           RegisterCaption(kind, ColText(d, r, 36))});
    }
    return states;
}

// A column of the register masked as a money or volume figure.
std::function<QString(const Context &)> money(int k, const QString &mask)
{
    return [k, mask](const Context &c) { return masked(c, k, mask); };
}

// The register's columns: a deal's number, time, side, price, volumes, order,
// confirmation and counterparty, and for the second form the commissions.
QList<TableColumn> registerColumns(Reg v)
{
    // The F2-type layouts format deal and order numbers with the F2 number mask and the F1-type
    // layouts with the F1 mask. Number columns run through EditMaskText after trimming. The price
    // uses four decimals in the older layouts; in the current ones it uses as many decimals as
    // column 39 gives, and a null or unparsable column 39 counts as 0.
    const bool current = v == Reg::F1UKO || v == Reg::F2UKO;
    const QString numMask = v == Reg::F2UKO || v == Reg::F2 ? kF2NumberMask : kF1NumberMask;
    const auto numberCol = [numMask](int k) {
        return [numMask, k](const Context &c) { return EditMaskText(numMask, cellText(c, k).trimmed()); };
    };
    const auto price = [current](const Context &c) {
        if (!current)
            return masked(c, 19, QStringLiteral("#,##0.0000"));
        return masked(c, 19, reportfiles::DecimalsMask(int(number(*c.Data, rowOf(c), 39))));
    };
    const auto plain = [](int k) { return [k](const Context &c) { return cellText(c, k); }; };
    const auto nothing = [](const Context &) { return QString(); };
    QList<TableColumn> cols;
    // Widths of the current columns: 20+17+9+20+22+28+20+20+20+19 = 195 mm, exactly the portrait
    // width. The F2UKO commission columns add 84, giving 279 within 280. The note column stays
    // empty in F2UKO and shows column 34 in F1UKO.
    if (current) {
        cols = {{{QStringLiteral("Номер "), QStringLiteral("сделки")}, 20, numberCol(16)},
                {v == Reg::F2UKO ? QStringList{QStringLiteral("Время "), QStringLiteral("заключ."), QStringLiteral("сделки")}
                                 : QStringList{QStringLiteral("Время "), QStringLiteral("заключения")},
                 17,
                 plain(17)},
                {{QStringLiteral("Напр.")}, 9, plain(18), kCentre},
                {{QStringLiteral("Курс"), QStringLiteral("сделки")}, 20, price},
                {{QStringLiteral("Объём сделки"), QStringLiteral("в валюте лота,лот")}, 22, money(20, QStringLiteral("#,##0"))},
                {v == Reg::F2UKO ? QStringList{QStringLiteral("Объем сделки в сопр."), QStringLiteral("валюте")}
                                 : QStringList{QStringLiteral("Объем сделки в "), QStringLiteral("сопряженной валюте")},
                 28, money(21, QStringLiteral("#,##0.00"))},
                {{QStringLiteral("Номер"), QStringLiteral("заявки")}, 20, numberCol(22)},
                {v == Reg::F2UKO ? QStringList{QStringLiteral("Номер"), QStringLiteral("подтвер."), QStringLiteral("УКО")}
                                 : QStringList{QStringLiteral("Номер"), QStringLiteral("подтвержд.УКО")},
                 20,
                 plain(38)},
                {v == Reg::F2UKO ? QStringList{QStringLiteral("Код"), QStringLiteral("конечного"), QStringLiteral("контрагента")}
                                 : QStringList{QStringLiteral("Код конечного"), QStringLiteral("контрагента")},
                 20, plain(23)},
                {{QStringLiteral("Примечание")}, 19, v == Reg::F2UKO ? std::function<QString(const Context &)>(nothing) : std::function<QString(const Context &)>(plain(34))}};
        // The commission columns read 31, 32, 30 and 33 in that order, not in column order.
        if (v == Reg::F2UKO)
            cols << TableColumn{{QStringLiteral("Комиссионное"), QStringLiteral("вознаграждение"), QStringLiteral("за организацию"), QStringLiteral("торгов,руб.")}, 22, money(31, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Вознаграждение за"), QStringLiteral("ИТС, руб.")}, 20, money(32, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Комиссионное"), QStringLiteral("вознаграждение,"), QStringLiteral("клиринговое"), QStringLiteral("обслуживание,руб.")}, 22, money(30, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Комиссия,"), QStringLiteral("ИТОГО, руб.")}, 20, money(33, QStringLiteral("#,##0.00"))};
    } else {
        // Widths of the older columns: 180 mm, and 264 with the F2 commissions. Together with the
        // current totals, every layout fits its width, so the scale computed in registerForm stays
        // 1 for all four.
        cols = {{{QStringLiteral("Номер "), QStringLiteral("сделки")}, 20, numberCol(16)},
                {v == Reg::F2 ? QStringList{QStringLiteral("Время "), QStringLiteral("заключ.")}
                              : QStringList{QStringLiteral("Время "), QStringLiteral("заключения")},
                 17, plain(17)},
                {{QStringLiteral("К/П")}, 9, plain(18), kCentre},
                {{QStringLiteral("Курс"), QStringLiteral("сделки")}, 22, price},
                {{QStringLiteral("Объём сделки"), QStringLiteral("в валюте")}, 22, money(20, QStringLiteral("#,##0"))},
                {{QStringLiteral("Объем сделки в руб.")}, 28, money(21, QStringLiteral("#,##0.00"))},
                {{QStringLiteral("Номер"), QStringLiteral("заявки")}, 20, numberCol(22)},
                {{QStringLiteral("Конечный "), QStringLiteral("контрагент")}, 22, plain(23)},
                {{QStringLiteral("Примечание")}, 20, nothing}};
        if (v == Reg::F2)
            cols << TableColumn{{QStringLiteral("Комиссия,провед."), QStringLiteral("торгов,руб.")}, 22, money(31, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Комиссия,ИТС,"), QStringLiteral("руб.")}, 20, money(32, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Комиссия,клиринг."), QStringLiteral("обслуж.,руб.")}, 22, money(30, QStringLiteral("#,##0.00"))}
                 << TableColumn{{QStringLiteral("Комиссия"), QStringLiteral("ИТОГО., руб.")}, 20, money(33, QStringLiteral("#,##0.00"))};
    }
    return cols;
}

// Builds the register in bands: title, group header, one detail row per deal, group footer,
// summary and page footer. The group state is computed from the data before any band prints.
ReportForm registerForm(const DataSource &d, const TEtsFormParams &p, Reg v)
{
    const bool current = v == Reg::F1UKO || v == Reg::F2UKO;
    const bool f2 = v == Reg::F2UKO || v == Reg::F2;
    const auto states = groupStates(d, v);
    // The lambda looks up the state of the group the context is in, through its first row; a miss
    // yields GroupState's defaults.
    const auto state = [states](const Context &c) { return states->value(c.GroupFirst); };

    ReportForm f;
    // F2-type layouts print landscape, 280 mm wide; F1-type print portrait, 195 mm wide.
    f.Orientation = f2 ? QPageLayout::Landscape : QPageLayout::Portrait;
    f.Margins = QMarginsF(8, 3, 3, 8);
    const double width = f2 ? 280 : 195;
    // The array is indexed by the Reg value, so its order must follow the enum: F1UKO, F2UKO, F1,
    // F2.
    static const char *const titles[] = {"Выписка из реестра сделок за основную сессию",
                                         "Выписка из реестра  сделок за торговую сессию", "Выписка из реестра сделок",
                                         "Выписка из реестра рассчитанных сделок за сессию"};
    f.Title = QString::fromUtf8(titles[int(v)]);

    // Five title rows at 6 mm steps, from 0 to 24, fill the 30 mm band.
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 30);
    Row(t, 0).text(QStringLiteral("TitleLabel"), width, f.Title, kCentre, true);
    Row(t, 6)
        .text(QStringLiteral("DateCaption"), 45,
              v == Reg::F2UKO ? QStringLiteral("дата завершения сессии:") : QStringLiteral("дата торгов:"), kLeft, true)
        .text(QStringLiteral("QRDate"), 100, p.DateCaption, kLeft, true);
    Row(t, 12).text(QStringLiteral("ExchLabel"), 40, QStringLiteral("Биржа :")).col(2, width - 40, kLeft, true);
    Row(t, 18)
        .text(QStringLiteral("PartLabel"), 40, QStringLiteral("Участник торгов :"))
        .col(24, 35, kLeft, true)
        .col(6, 30, kLeft, true)
        .col(7, width - 105, kLeft, true);
    Row(t, 24).text(QStringLiteral("RulesLabel"), 40, QStringLiteral("Правила торгов :")).col(4, 80, kLeft, true);

    // group header: instrument header, caption line, column titles
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 28);
    // Uses the same groupKey as groupStates. The engine's groups then start at exactly the rows
    // the hash is keyed by; a different key would make the lookups miss and fall back to the
    // defaults.
    g.GroupKey = [v](const Context &c) { return groupKey(*c.Data, c.Row, v); };
    const auto shown = [state](const Context &c) { return state(c).HeaderShown; };
    // The two rows of the instrument header fit the form's 195 mm, within
    // the 199 mm a portrait page leaves between the margins (8 and 3 mm of
    // 210): the second label of each row starts at 60 mm, and in
    // the current forms the lot size and the quotation labels stand one
    // under the other at 135 mm.
    Row r1(g, 0), r2(g, 5);
    switch (v) {
    case Reg::F1UKO:
    case Reg::F2UKO:
        // Current layouts: the first row ends at 135+24+20+8 = 187 mm and the second at 194 mm.
        // printIf(shown) hides both rows for a group whose header is not shown.
        r1.text(QStringLiteral("InstrLabel"), 25, QStringLiteral("Инструмент :"))
            .calc(
                QStringLiteral("InstrName"), 35, [](const Context &c) { return cellText(c, 12); }, kLeft, true)
            .text(QStringLiteral("LotCurLabel"), 36,
                  v == Reg::F1UKO ? QStringLiteral("Валюта  лота:") : QStringLiteral("Валюта лота :"))
            .col(8, 9)
            .col(9, 30)
            .text(QStringLiteral("LotLabel"), 24, QStringLiteral("Размер лота :"))
            .col(14, 20)
            .text(QStringLiteral("LotUnit"), 8, QStringLiteral("ед."))
            .printIf(shown);
        r2.text(QStringLiteral("SessionLabel"), 41,
                v == Reg::F1UKO ? QStringLiteral("Дата завершения сессии:") : QStringLiteral("Дата торгов:"))
            .col(15, 19)
            .text(QStringLiteral("ConjLabel"), 36,
                  v == Reg::F1UKO ? QStringLiteral("Сопряженная валюта :") : QStringLiteral("Сопряженная валюта:"))
            .col(10, 9)
            .col(11, 30)
            .text(QStringLiteral("QuoteLabel"), 24, QStringLiteral("Котировка за :"))
            .col(13, 9)
            .text(QStringLiteral("QuoteUnit"), 26, QStringLiteral("ед.валюты лота"))
            .printIf(shown);
        break;
    case Reg::F1:
    case Reg::F2:
        // Older layouts have no separate lot currency: the first row ends at 108 mm, and the
        // second carries the trading currency and ends at 190 mm.
        r1.text(QStringLiteral("InstrLabel"), 25, QStringLiteral("Инструмент :"))
            .calc(
                QStringLiteral("InstrName"), 35, [](const Context &c) { return cellText(c, 12); }, kLeft, true)
            .text(QStringLiteral("LotLabel"), 28, QStringLiteral("Размер лота :"))
            .col(14, 20)
            .printIf(shown);
        r2.text(QStringLiteral("SessionLabel"), 41,
                v == Reg::F1 ? QStringLiteral("Дата завершения сессии:") : QStringLiteral("Дата торгов:"))
            .col(15, 19)
            .text(QStringLiteral("CurLabel"), 28, QStringLiteral("Валюта  торгов:"))
            .col(8, 9)
            .col(9, 30)
            .text(QStringLiteral("QuoteLabel"), 24, QStringLiteral("Котировка за :"))
            .col(13, 9)
            .text(QStringLiteral("QuoteUnit"), 30, QStringLiteral("ед.валюты торгов"))
            .printIf(shown);
        break;
    }
    // The caption line sits between the instrument header and the column titles; it prints empty
    // text for groups that are not kind "W".
    Row(g, 10).calc(
        QStringLiteral("GroupCaption"), width, [state](const Context &c) { return state(c).Caption; },
        kLeft, true);

    const QList<TableColumn> cols = registerColumns(v);
    double total = 0;
    for (const auto &c : cols)
        total += c.Width;
    // Columns shrink proportionally only if their total exceeds the form width; as shown above,
    // none of the four layouts does.
    const double scale = std::min(1.0, width / total);
    {
        // The column titles occupy a 12 mm row from 16 to 28 mm, framed by the two rules, so the
        // band's 28 mm ends on the lower rule.
        Row head(g, 16, 12);
        head.pad(0.8);
        int i = 0;
        for (const auto &c : cols) {
            head.text(QStringLiteral("Head%1").arg(++i), c.Width * scale, c.Title.join(QLatin1Char('\n')),
                      kCentre);
            // back() is the title just pushed by Row::add, so each title item gets the 6 pt font.
            g.Items.back().FontSize = 6;
        }
        rule(g, 16, width);
        rule(g, 28, width);
    }
    // One 5 mm detail row per deal, printed in bold, with the same scaled widths as the titles so
    // values sit under their headings, and a rule under each row.
    Band &det = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    {
        Row row(det, 0);
        row.pad(0.8);
        int i = 0;
        for (const auto &c : cols)
            row.calc(QStringLiteral("Value%1").arg(++i), c.Width * scale, c.Value, c.Align, true);
        rule(det, 5, width);
    }
    Band &gf = f.AddBand(BandKind::GroupFooter, QStringLiteral("GroupFooter"), 11);
    const auto footerOn = [state](const Context &c) { return state(c).FooterOn; };
    // The labels span the first four columns so that the totals fall under the lot-volume and
    // conjugated-volume columns. For example, the current layouts give 20+17+9+20 = 66 mm and the
    // older ones 68 mm.
    const double before = (cols[0].Width + cols[1].Width + cols[2].Width + cols[3].Width) * scale;
    // Buy totals come from columns 25 and 26 and sell totals from 27 and 28. Both rows print only
    // for groups whose FooterOn holds.
    Row(gf, 0)
        .text(QStringLiteral("BuyLabel"), before, QStringLiteral("Итого покупка:"), kRight, true)
        .calc(QStringLiteral("BuyVol"), cols[4].Width * scale, money(25, QStringLiteral("#,##0")), kRight, true)
        .calc(QStringLiteral("BuySum"), cols[5].Width * scale, money(26, QStringLiteral("#,##0.00")), kRight, true)
        .printIf(footerOn);
    Row(gf, 5)
        .text(QStringLiteral("SellLabel"), before, QStringLiteral("Итого продажа:"), kRight, true)
        .calc(QStringLiteral("SellVol"), cols[4].Width * scale, money(27, QStringLiteral("#,##0")), kRight, true)
        .calc(QStringLiteral("SellSum"), cols[5].Width * scale, money(28, QStringLiteral("#,##0.00")), kRight, true)
        .printIf(footerOn);

    // In the current layouts, left spaces are trimmed from the participant's name and right spaces
    // from the signature line; the older layouts print both as they are.
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 14);
    const QString signature = QStringLiteral("_______________________________ / ФИО /");
    Row(s, 2)
        .text(QStringLiteral("RespLabel"), width - 80,
              v == Reg::F2UKO ? QStringLiteral("Ответственное лицо ЗАО  ЛУРА") : QStringLiteral("Ответственное лицо ЗАО ЛУРА"))
        .text(QStringLiteral("Sign1"), 80, signature, kRight);
    Row(s, 8)
        .calc(QStringLiteral("PartName"), width - 80,
              [current](const Context &c) { return current ? reportfiles::TrimLeftSpaces(cellText(c, 7)) : cellText(c, 7); })
        .text(QStringLiteral("Sign2"), 80, current ? reportfiles::TrimRightSpaces(signature) : signature, kRight);
    // The page footer uses the register's spelling of the date, time and page labels.
    Band &pf = f.AddBand(BandKind::PageFooter, QStringLiteral("PageFooter"), 6);
    printLine(pf, 0, true);
    return f;
}

} // namespace

ReportForm TLura_Nkc_rstr_F1UKO::Form(const DataSource &d, const TEtsFormParams &p)
{
    // Each of the four register classes only chooses its layout value; all the building happens in
    // registerForm.
    return registerForm(d, p, Reg::F1UKO);
}

ReportForm TLura_Nkc_rstr_F2UKO::Form(const DataSource &d, const TEtsFormParams &p)
{
    return registerForm(d, p, Reg::F2UKO);
}

ReportForm TLura_Nkc_rstr_F1::Form(const DataSource &d, const TEtsFormParams &p)
{
    return registerForm(d, p, Reg::F1);
}

ReportForm TLura_Nkc_rstr_F2::Form(const DataSource &d, const TEtsFormParams &p)
{
    return registerForm(d, p, Reg::F2);
}

// ---- certificates ----------------------------------------------------------------------------

QString CertificateNumberError(const DataSource &d, bool additional)
{
    // the additional-session form prints column 9 as it comes and sums 33 to 37
    QList<int> cols = {13, 15, 17, 23, 25, 27};
    if (additional)
        cols << 33 << 35 << 37;
    else
        cols.prepend(9);
    // Checks the first row only, in list order: standard certificates check 9, 13, 15, 17, 23, 25,
    // 27; the additional one checks 13 to 27 and then 33, 35, 37. The first column that is null or
    // does not parse decides the error text; empty text means every column read as a number.
    for (int k : cols) {
        bool ok = false;
        number(d, 0, k, &ok);
        if (!ok)
            return platform::invalidFloatText(d.Value(0, k).toString().trimmed());
    }
    return QString();
}

namespace {

const QString kNkcLong = QStringLiteral("Ответственное лицо ЗАО АКБ \"Национальный Клиринговый Центр\":");
const QString kSign28 = QStringLiteral(" ____________________________ /ФИО/");

// The first row's column k (the certificates print the first row only).
std::function<QString(const Context &)> first(int k)
{
    // Always reads row 0, whatever row the context is on, because the certificates print one
    // record.
    return [k](const Context &c) { return c.Data && c.Data->RowCount() > 0 ? ColText(*c.Data, 0, k) : QString(); };
}

// Unlike masked, a null or unparsable cell formats as zero here instead of printing empty.
std::function<QString(const Context &)> firstMoney(int k)
{
    return [k](const Context &c) {
        return c.Data && c.Data->RowCount() > 0 ? fmt(QStringLiteral("#,##0.00;"), number(*c.Data, 0, k)) : QString();
    };
}

// Adds the first row's three columns, each null counting as 0, and formats the sum. Example: 1.5,
// 2 and null add to 3.5.
std::function<QString(const Context &)> firstSum(int a, int b, int k)
{
    return [a, b, k](const Context &c) {
        if (!c.Data || c.Data->RowCount() == 0)
            return QString();
        const DataSource &d = *c.Data;
        return fmt(QStringLiteral("#,##0.00;"), number(d, 0, a) + number(d, 0, b) + number(d, 0, k));
    };
}

using Value = std::function<QString(const Context &)>;

// One certificate table: titles, then the receiving and paying rows.
double certTable(Band &t, double y, const QString &name, const QStringList &titles, const QList<double> &widths,
                 const QList<Value> &receive, const QList<Value> &pay)
{
    // The table width is the sum of all widths, so the rules span every column, the caption column
    // included.
    double width = 0;
    for (double w : widths)
        width += w;
    Row head(t, y, 16);
    for (int i = 0; i < titles.size(); ++i) {
        // A '/' in a title becomes a line break, so each title stacks in its 16 mm header cell. A
        // title beyond the widths list gets width 0 from QList::value.
        head.text(QStringLiteral("%1Head%2").arg(name).arg(i + 1), widths.value(i),
                  QString(titles[i]).replace(QLatin1Char('/'), QLatin1Char('\n')), kCentre);
        t.Items.back().FontSize = 6;
    }
    rule(t, y, width);
    rule(t, y + 16, width);
    // Each body row is 12 mm: the caption in the first width, then value i in width i+1, all
    // right-aligned, with a rule under it.
    const auto line = [&](double at, const QString &caption, const QList<Value> &values, const QString &rowName) {
        Row r(t, at, 12);
        r.text(QStringLiteral("%1%2Caption").arg(name, rowName), widths.value(0), caption);
        for (int i = 0; i < values.size(); ++i)
            r.calc(QStringLiteral("%1%2%3").arg(name, rowName).arg(i + 1), widths.value(i + 1), values[i], kRight);
        rule(t, at + 12, width);
    };
    line(y + 16, QStringLiteral("Получить от ЗАО АКБ\n\"Национальный \nКлиринговый Центр\""), receive, QStringLiteral("Receive"));
    line(y + 28, QStringLiteral("Заплатить ЗАО АКБ\n\"Национальный \nКлиринговый Центр\""), pay, QStringLiteral("Pay"));
    // The receive row spans y+16 to y+28 and the pay row y+28 to y+40, so the returned y is the
    // bottom of the table.
    return y + 40;
}

QStringList commissionTitles(bool additional, bool totalColumn)
{
    // The additional certificate uses its own string for the commission word; the other titles
    // change only in the spacing of the total column's title.
    const QString comm = additional ? QStringLiteral("Комиcсия") : QStringLiteral("Комиссия");
    QStringList t = {QStringLiteral("Требования/обязательства/Участника клиринга по/итогам клиринга"),
                     QStringLiteral("Общая/сумма к/платежу/в валюте/лота"),
                     QStringLiteral("Общая сумма к/платежу/в сопряженной/валюте")};
    // With the total column there are 3+1+6 = 10 titles, matching the ten entries of kCertWidths;
    // without it there are nine, matching kOldCertWidths.
    if (totalColumn)
        t << (additional ? QStringLiteral("Общая сумма/комиссии в/российских/рублях")
                         : QStringLiteral("Общая сумма /комиссии в /российских рублях"));
    t << comm + QStringLiteral(" ЗАО АКБ/\"Национальный /Клиринговый Центр\"/за клиринговое /обслуживание, руб./Сумма")
      << QStringLiteral("в т.ч. НДС") << comm + QStringLiteral(" ЗАО ЛУРА за/организацию/торгов, руб./Сумма")
      << QStringLiteral("в т.ч. НДС") << comm + QStringLiteral(" ЗАО ЛУРА за/оказание услуг/ИТС, руб./Сумма")
      << QStringLiteral("в т.ч. НДС");
    return t;
}

// The widths add up to 273 and 270 mm, both within the 277 mm landscape width. The first entry is
// the 45 mm caption column.
const QList<double> kCertWidths = {45, 27, 27, 27, 27, 22, 27, 22, 27, 22};
const QList<double> kOldCertWidths = {45, 30, 30, 30, 25, 30, 25, 30, 25};

void settlementLines(Band &t, double y, double width)
{
    Row(t, y).text(QStringLiteral("SettleLine1"), width,
                   QStringLiteral("Расчеты осуществляются в сроки, установленные в Правилах осуществления клиринговой "
                                  "деятельности Акционерным Коммерческим Банком "));
    Row(t, y + 5).text(QStringLiteral("SettleLine2"), width,
                       QStringLiteral("\"Национальный Клиринговый Центр\" (Закрытое акционерное общество) при "
                                      "проведении Единой торговой сессии  межбанковских валютных бирж."));
}

// old drops the settlement-centre row and the conjugated-currency row. The table then starts at y
// = 33 instead of 43 and ends at 73 instead of 83. The lines below hang off the table's end:
// settlement at +4, date at +16, signatures at +24 and +30. All of it stays within the 180 mm
// title band.
ReportForm certificateForm(const TEtsFormParams &p, bool old)
{
    ReportForm f;
    f.Title = QStringLiteral("Биржевое свидетельство");
    f.Orientation = QPageLayout::Landscape;
    f.Margins = QMarginsF(10, 10, 10, 10);
    const double width = 277;
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 180);
    Row(t, 0).text(QStringLiteral("Heading"), width, QStringLiteral("Биржевое свидетельство"), kCentre, true);
    Row(t, 6)
        .text(QStringLiteral("DateCaption"), 65, QStringLiteral("дата завершения Торговой сессии ЕТС:"))
        .text(QStringLiteral("QRDate"), 100, p.DateCaption, kLeft, true);
    double y = 14;
    if (!old) {
        Row(t, y).text(QStringLiteral("CentreLabel"), 45, QStringLiteral("Расчетный центр :")).calc(QStringLiteral("Col2"), 200, first(2));
        y += 5;
    }
    Row(t, y)
        .text(QStringLiteral("PartLabel"), 45, QStringLiteral("Участник клиринга :"))
        .calc(QStringLiteral("Col4"), 40, first(4))
        .calc(QStringLiteral("Col5"), 25, first(5))
        .calc(QStringLiteral("Col6"), 150, first(6));
    y += 5;
    Row(t, y)
        .text(QStringLiteral("CurLabel"), old ? 50 : 45, old ? QStringLiteral("Наименование валюты торгов :") : QStringLiteral("Валюта лота :"))
        .calc(QStringLiteral("Col7"), 15, first(7))
        .calc(QStringLiteral("Col8"), old ? 55 : 60, first(8));
    y += 5;
    if (!old) {
        Row(t, y)
            .text(QStringLiteral("ConjLabel"), 45, QStringLiteral("Сопряженная валюта :"))
            .calc(QStringLiteral("Col41"), 15, first(41))
            .calc(QStringLiteral("Col42"), 60, first(42));
        y += 5;
    }
    Row(t, y + 2).calc(QStringLiteral("CaptionLine"), width, [](const Context &c) {
        return QStringLiteral("Взаимные обязательства Участника клиринга ") + first(6)(c) +
               QStringLiteral("  и ЗАО АКБ \"Национальный Клиринговый Центр\" по итогам клиринга:");
    });
    y += 9;
    if (old) {
        // The old table has no total column: nine titles, so eight values per row. Its
        // lot-currency and conjugated titles are replaced with the trading-currency and rouble
        // wording.
        QStringList titles = commissionTitles(false, false);
        titles[1] = QStringLiteral("Общая/сумма к/платежу/в валюте/торгов");
        titles[2] = QStringLiteral("Общая сумма к/платежу/в российских/рублях");
        y = certTable(t, y, QStringLiteral("T1"), titles, kOldCertWidths,
                      {firstMoney(12), firstMoney(30), firstMoney(23), firstMoney(24), firstMoney(25), firstMoney(26),
                       firstMoney(27), firstMoney(28)},
                      {firstMoney(31), first(9), firstMoney(13), firstMoney(14), firstMoney(15), firstMoney(16),
                       firstMoney(17), firstMoney(18)});
    } else {
        // The third column totals the three "Сумма" commission columns (23, 25, 27 received; 13,
        // 15, 17 paid). The VAT columns next to them are left out of the total.
        y = certTable(t, y, QStringLiteral("T1"), commissionTitles(false, true), kCertWidths,
                      {firstMoney(12), firstMoney(30), firstSum(23, 25, 27), firstMoney(23), firstMoney(24),
                       firstMoney(25), firstMoney(26), firstMoney(27), firstMoney(28)},
                      {firstMoney(31), firstMoney(9), firstSum(13, 15, 17), firstMoney(13), firstMoney(14),
                       firstMoney(15), firstMoney(16), firstMoney(17), firstMoney(18)});
    }
    settlementLines(t, y + 4, width);
    Row(t, y + 16).text(QStringLiteral("DateLabel"), 15, QStringLiteral("Дата :")).calc(QStringLiteral("Col0"), 30, first(0));
    if (old) {
        // The old layout puts the label and the signature in one text item, padded with twenty
        // spaces; the current one uses two items with a right-aligned signature.
        Row(t, y + 24).text(QStringLiteral("RespLabel"), width, kNkcLong + QString(20, QLatin1Char(' ')) + QStringLiteral("____________________________ /ФИО/"));
        Row(t, y + 30).calc(QStringLiteral("PartName"), 150, first(6)).text(QStringLiteral("Sign2"), 80, kSign28, kRight);
    } else {
        Row(t, y + 24).text(QStringLiteral("RespLabel"), 150, kNkcLong).text(QStringLiteral("Sign1"), 80, kSign28, kRight);
        Row(t, y + 30)
            .calc(QStringLiteral("PartName"), 150, [](const Context &c) { return reportfiles::TrimLeftSpaces(first(6)(c)); })
            .text(QStringLiteral("Sign2"), 80, reportfiles::TrimRightSpaces(kSign28), kRight);
    }
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 6);
    printLine(s, 0, false);
    return f;
}

} // namespace

// The certificate forms ignore the data source they are given. Their items read it later through
// the Context when they print.
ReportForm TETC_NKC_Svid_UKO::Form(const DataSource &, const TEtsFormParams &p)
{
    return certificateForm(p, false);
}

ReportForm TETC_B_NKC_Svid::Form(const DataSource &, const TEtsFormParams &p)
{
    return certificateForm(p, true);
}

ReportForm TFDop_NKCUKO_Svid::Form(const DataSource &, const TEtsFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Биржевое свидетельство с учетом проведения дополнительной сессии");
    f.Orientation = QPageLayout::Landscape;
    f.Margins = QMarginsF(10, 10, 10, 10);
    const double width = 277;
    // the three tables are bands of their own, so the certificate flows over
    // as many pages as it needs, its items in order
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 95);
    Row(t, 0).text(QStringLiteral("Heading"), width, f.Title, kCentre, true);
    Row(t, 6)
        .text(QStringLiteral("DateCaption"), 60, QStringLiteral("дата завершения Торговой сессии:"))
        .text(QStringLiteral("QRDate"), 100, p.DateCaption, kLeft, true);
    Row(t, 14)
        .text(QStringLiteral("PartLabel"), 45, QStringLiteral("Участник клиринга :"))
        .calc(QStringLiteral("Col4"), 40, first(4))
        .calc(QStringLiteral("Col5"), 25, first(5))
        .calc(QStringLiteral("Col6"), 150, first(6));
    Row(t, 19).text(QStringLiteral("CurLabel"), 45, QStringLiteral("Валюта лота :")).calc(QStringLiteral("Col7"), 15, first(7)).calc(QStringLiteral("Col8"), 60, first(8));
    Row(t, 24).text(QStringLiteral("ConjLabel"), 45, QStringLiteral("Сопряженная валюта :")).calc(QStringLiteral("Col41"), 15, first(41)).calc(QStringLiteral("Col42"), 60, first(42));
    Row(t, 31)
        .text(QStringLiteral("T1Caption"), 80, QStringLiteral("Взаимные обязательства Участника клиринга"))
        .calc(QStringLiteral("T1Part"), 100, first(6))
        .text(QStringLiteral("T1Caption2"), 97, QStringLiteral("и ЗАО АКБ \"Национальный Клиринговый Центр\" по итогам клиринга:"));
    // the conjugated amounts of the session are column 30 (column 20 is unused)
    certTable(t, 38, QStringLiteral("T1"), commissionTitles(true, true), kCertWidths,
              {firstMoney(12), firstMoney(30), firstSum(23, 25, 27), firstMoney(23), firstMoney(24), firstMoney(25),
               firstMoney(26), firstMoney(27), firstMoney(28)},
              {first(10), first(9), firstSum(13, 15, 17), firstMoney(13), firstMoney(14), firstMoney(15),
               firstMoney(16), firstMoney(17), firstMoney(18)});

    // The second table has only the caption column and two amounts. Column 10 and column 9 are
    // received as they come; columns 12 and 30 are paid, formatted as money. It spans 8 to 48 mm
    // of its 50 mm band.
    Band &t2 = f.AddBand(BandKind::Summary, QStringLiteral("AddSession"), 50);
    Row(t2, 2)
        .text(QStringLiteral("T2Caption"), 80, QStringLiteral("Взаимные обязательства Участника клиринга"))
        .calc(QStringLiteral("T2Part"), 100, first(6))
        .text(QStringLiteral("T2Caption2"), 97,
              QStringLiteral("и ЗАО АКБ \"Национальный Клиринговый Центр\" по результатам дополнительной сессии :"));
    certTable(t2, 8, QStringLiteral("T2"),
              {QStringLiteral("Требования/обязательства/Участника клиринга по/итогам клиринга"),
               QStringLiteral("Общая сумма к /платежу в/валюте лота"),
               QStringLiteral("Общая сумма к /платежу в /сопряженной валюте")},
              {45, 40, 40}, {first(10), first(9)}, {firstMoney(12), firstMoney(30)});

    Band &t3 = f.AddBand(BandKind::Summary, QStringLiteral("Totals"), 50);
    Row(t3, 2)
        .text(QStringLiteral("T3Caption"), 90, QStringLiteral("Итоговые взаимные обязательства Участника клиринга"))
        .calc(QStringLiteral("T3Part"), 100, first(6))
        .text(QStringLiteral("T3Caption2"), 87, QStringLiteral("и ЗАО АКБ \"Национальный Клиринговый Центр\"  :"));
    // The totals table's total column sums columns 33, 35 and 37, while the commission cells show
    // columns 33 to 38 unformatted.
    certTable(t3, 8, QStringLiteral("T3"), commissionTitles(true, true), kCertWidths,
              {firstMoney(12), firstMoney(30), firstSum(33, 35, 37), first(33), first(34), first(35), first(36),
               first(37), first(38)},
              {first(10), first(9), firstSum(13, 15, 17), firstMoney(13), firstMoney(14), firstMoney(15),
               firstMoney(16), firstMoney(17), firstMoney(18)});

    // The settlement lines, date, responsible-person line and participant name follow the three
    // tables in a band of their own.
    Band &foot = f.AddBand(BandKind::Summary, QStringLiteral("Foot"), 40);
    settlementLines(foot, 2, width);
    Row(foot, 14).text(QStringLiteral("DateLabel"), 15, QStringLiteral("Дата :")).calc(QStringLiteral("Col0"), 30, first(0));
    Row(foot, 22).text(QStringLiteral("RespLabel"), width, kNkcLong + QString(20, QLatin1Char(' ')) + QStringLiteral("____________________________ /ФИО/"));
    Row(foot, 28).calc(QStringLiteral("PartName"), 150, [](const Context &c) { return reportfiles::TrimLeftSpaces(first(6)(c)); });
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("PageLine"), 6);
    printLine(s, 0, false);
    return f;
}

// ---- blocked funds -----------------------------------------------------------------------------

namespace {

QStringList explanation(bool old)
{
    // Fifteen lines; the two variants differ only in the fourth line's closing period.
    return {QStringLiteral("Расчёт размера блокируемых денежных средств, подлежащих блокированию,  осуществляется в "
                           "соответствии "),
            QStringLiteral("с Правилами осуществления клиринговой деятельности Акционерным Коммерческим Банком"),
            QStringLiteral("\"Национальный Клиринговый Центр\" (Закрытое акционерное общество) при проведении"),
            old ? QStringLiteral("Единой торговой сессии межбанковских валютных бирж")
                : QStringLiteral("Единой торговой сессии межбанковских валютных бирж."),
            QStringLiteral("Значение Итоговых позиций и суммы блокированных средств Участника клиринга"),
            QStringLiteral("приведены на момент окончания клиринга по инструменту со сроком исполнения обязательств в "
                           "день"),
            QStringLiteral("проведения клиринга в соответствии с Правилами осуществления клиринговой деятельности"),
            QStringLiteral(" Акционерным Коммерческим Банком \"Национальный Клиринговый Центр\" (Закрытое "),
            QStringLiteral("акционерное общество) при проведении Единой торговой сессии межбанковских валютных бирж."),
            QStringLiteral("Значения Текущих позиций и суммы блокированных средств Участника клиринга"),
            QStringLiteral("приведены на момент окончания торгов по инструментам со сроком исполнения обязательств в "
                           "первый"),
            QStringLiteral("рабочий день в стране местонахождения расчетного банка и в Российской Федерации,"),
            QStringLiteral("следующий за днем проведения торгов, проводимых в соотествии с Правилами проведения "),
            QStringLiteral("операций по покупке и продаже иностранной валюты на Единой торговой сессии "),
            QStringLiteral("межбанковских валютных бирж.")};
}

void explanationLines(Band &b, double y, bool old, bool firstRow)
{
    // the two lines that end in the participant's name leave it the rest of
    // a portrait page's 190 mm
    const QStringList lines = explanation(old);
    for (int i = 0; i < lines.size(); ++i) {
        Row r(b, y + 5 * i);
        const bool named = !old && (i == 4 || i == 9);
        r.text(QStringLiteral("Note%1").arg(i + 1), named ? 127 : 170, lines[i]);
        if (named)
            r.calc(QStringLiteral("Note%1Name").arg(i + 1), 63,
                   [firstRow](const Context &c) { return firstRow ? first(5)(c) : cellText(c, 5); });
    }
}

void blockTableHead(Band &b, double y, bool old)
{
    const QString pair1 = old ? QStringLiteral("в валюте торгов") : QStringLiteral("в валюте лота");
    const QString pair2 = old ? QStringLiteral("в российских рублях") : QStringLiteral("в сопряж. валюте");
    // The top header row, 10 mm tall, spans 40+70+70 = 180 mm. The second row skips the instrument
    // column and splits each 70 mm heading into two 35 mm cells, which the detail rows use. The
    // rules at y and y+15 frame the header.
    Row(b, y, 10)
        .text(QStringLiteral("HInstr"), 40, QStringLiteral("Инструмент"), kCentre)
        .text(QStringLiteral("HPos"), 70, QStringLiteral("Значение Итоговых/Текущих\nпозиций"), kCentre)
        .text(QStringLiteral("HBlock"), 70, QStringLiteral("Сумма блокированных средств"), kCentre);
    Row(b, y + 10)
        .skip(40)
        .text(QStringLiteral("HPos1"), 35, pair1, kCentre)
        .text(QStringLiteral("HPos2"), 35, pair2, kCentre)
        .text(QStringLiteral("HBlock1"), 35, pair1, kCentre)
        .text(QStringLiteral("HBlock2"), 35, pair2, kCentre);
    rule(b, y, 180);
    rule(b, y + 15, 180);
}

} // namespace

// Prints one detail row per data row, whereas the older form prints the first row only. The title
// band's table header ends at 55 of its 58 mm.
ReportForm TSpec_NKC_UKO_LuraBl::Form(const DataSource &, const TEtsFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Отчет о размере денежных средств Участника клиринга");
    f.Margins = QMarginsF(10, 10, 10, 10);
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 58);
    Row(t, 0).text(QStringLiteral("TitleLine1"), 190, f.Title, kCentre, true);
    Row(t, 5).text(QStringLiteral("TitleLine2"), 190, QStringLiteral("подлежащих блокированию"), kCentre, true);
    Row(t, 11)
        .text(QStringLiteral("DateCaption"), 30, QStringLiteral("дата  торгов :"), kLeft, true)
        .text(QStringLiteral("QRDate"), 100, p.DateCaption);
    Row(t, 17).text(QStringLiteral("CentreLabel"), 45, QStringLiteral("Расчетный центр :"), kLeft, true).col(2, 145);
    Row(t, 22)
        .text(QStringLiteral("PartLabel"), 45, QStringLiteral("Участник клиринга :"), kLeft, true)
        .col(14, 35)
        .col(4, 25)
        .col(5, 85);
    Row(t, 27).text(QStringLiteral("CurLabel"), 45, QStringLiteral("Валюта лота :"), kLeft, true).col(6, 15).col(7, 60);
    Row(t, 32)
        .text(QStringLiteral("ConjLabel"), 45, QStringLiteral("Сопряженная валюта :"), kLeft, true)
        .col(16, 15)
        .col(17, 60);
    blockTableHead(t, 40, false);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    // Detail figures use masked, so a null amount prints empty rather than as zero.
    const auto m = [](int k) { return [k](const Context &c) { return masked(c, k, QStringLiteral("#,##0.00")); }; };
    Row(d, 0)
        .col(9, 40)
        .calc(QStringLiteral("Col10"), 35, m(10), kRight)
        .calc(QStringLiteral("Col11"), 35, m(11), kRight)
        .calc(QStringLiteral("Col12"), 35, m(12), kRight)
        .calc(QStringLiteral("Col13"), 35, m(13), kRight);
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 95);
    // The explanation runs from 2 to 77 mm in the summary; the signature rows follow at 82 and 88.
    explanationLines(s, 2, false, false);
    const QString sign = QStringLiteral("  ___________________________________ /ФИО/");
    Row(s, 82).text(QStringLiteral("RespLabel"), 100, QStringLiteral("Ответственное лицо ЗАО АКБ \"НКЦ\":"), kLeft, true).text(QStringLiteral("Sign1"), 80, sign, kRight);
    Row(s, 88)
        .calc(QStringLiteral("PartName"), 100, [](const Context &c) { return reportfiles::TrimLeftSpaces(cellText(c, 5)); })
        .text(QStringLiteral("Sign2"), 80, reportfiles::TrimRightSpaces(sign), kRight);
    Band &pf = f.AddBand(BandKind::PageFooter, QStringLiteral("PageFooter"), 6);
    printLine(pf, 0, false);
    return f;
}

// Everything sits in the 170 mm title band and reads the first row only: a single table row at 51
// mm, the explanation from 60 to 135, and signatures at 140 and 146. The participant fields run 5,
// 4, 14, in the reverse order of the current form.
ReportForm TSpec_NKC_LuraBl::Form(const DataSource &, const TEtsFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Отчет о размере денежных средств Участника клиринга");
    f.Margins = QMarginsF(10, 10, 10, 10);
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 170);
    Row(t, 0).text(QStringLiteral("TitleLine1"), 190, QStringLiteral("Отчет"), kCentre, true);
    Row(t, 5).text(QStringLiteral("TitleLine2"), 190, QStringLiteral("о размере денежных средств Участника клиринга"), kCentre, true);
    Row(t, 10).text(QStringLiteral("TitleLine3"), 190, QStringLiteral("подлежащих блокированию"), kCentre, true);
    Row(t, 16).text(QStringLiteral("DateCaption"), 30, QStringLiteral("дата торгов :"), kLeft, true).text(QStringLiteral("QRDate"), 100, p.DateCaption);
    Row(t, 22)
        .text(QStringLiteral("PartLabel"), 45, QStringLiteral("Участник клиринга :"), kLeft, true)
        .calc(QStringLiteral("Col5"), 85, first(5))
        .calc(QStringLiteral("Col4"), 25, first(4))
        .calc(QStringLiteral("Col14"), 35, first(14));
    Row(t, 27).text(QStringLiteral("CurLabel"), 45, QStringLiteral("Валюта торгов :"), kLeft, true).calc(QStringLiteral("Col6"), 15, first(6)).calc(QStringLiteral("Col7"), 60, first(7));
    blockTableHead(t, 35, true);
    Row(t, 51)
        .calc(QStringLiteral("Col9"), 40, first(9))
        .calc(QStringLiteral("Col10"), 35, firstMoney(10), kRight)
        .calc(QStringLiteral("Col11"), 35, firstMoney(11), kRight)
        .calc(QStringLiteral("Col12"), 35, firstMoney(12), kRight)
        .calc(QStringLiteral("Col13"), 35, firstMoney(13), kRight);
    explanationLines(t, 60, true, true);
    const QString sign = QStringLiteral("  _______________________________ / ФИО /");
    Row(t, 140).text(QStringLiteral("RespLabel"), 100, QStringLiteral("Ответственное лицо ЗАО АКБ \"НКЦ\" "), kLeft, true).text(QStringLiteral("Sign1"), 80, sign, kRight);
    // Both signature lines print the same padded string here, and the participant's name prints
    // without trimming.
    Row(t, 146).calc(QStringLiteral("PartName"), 100, first(5)).text(QStringLiteral("Sign2"), 80, sign, kRight);
    Band &pf = f.AddBand(BandKind::PageFooter, QStringLiteral("PageFooter"), 6);
    printLine(pf, 0, false);
    return f;
}

} // namespace reports
