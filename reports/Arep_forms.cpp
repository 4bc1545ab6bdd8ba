/*
 * Builds the banded print forms of seven reports as plain data for the report engine. Each Form
 * function adds title, column header, group, detail, footer and summary bands and fills them
 * through the Row helper, which lays items left to right in millimetres from a running x cursor.
 * Fixed captions become text items, and data columns become calculated items whose handler formats
 * the current row through masked. A few items carry PrintIf predicates, such as the VAT marks that
 * test a row's date against kVatFreeFrom. Group bands get a GroupKey that reads one column of the
 * current row, and TFormParams values are copied into captions when the form is built.
 */
#include "reports/Arep_forms.h"

#include "platform/format.h"
#include "reports/Arep_files.h"
#include "reports/Arep_texts.h"

#include <QTime>

namespace reports {

using namespace reportengine;

// Default clock text as hours, minutes and seconds taken at each call; printTime falls back to an
// empty string if this function is emptied.
std::function<QString()> PrintTimeText = [] { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); };

// Builds the engine's name for result column k; this name is what Context::Text looks up, as in
// the TR_Ex_Inf4 footer.
QString ColumnName(int k)
{
    // Column 0 has no suffix, so k = 0 gives "(expression)" and k = 3 gives "(expression)_3".
    return k == 0 ? QStringLiteral("(expression)") : QStringLiteral("(expression)_%1").arg(k);
}

namespace {

// All three alignments centre vertically, so texts in a band row share one baseline whatever their
// horizontal alignment.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;

// The row a band reads: the current one, or the first before any row printed.
int rowOf(const Context &c)
{
    return c.Row < 0 ? 0 : c.Row;
}

// The column in a mask: a number mask ("#,##0.00"), a date or time pattern, or
// the column's plain text when the mask is empty.
QString masked(const Context &c, int col, const QString &mask)
{
    // With no data source or no rows there is nothing to read, so every column prints blank
    // instead of indexing row 0.
    if (!c.Data || c.Data->RowCount() == 0)
        return QString();
    const int r = rowOf(c);
    const QVariant v = c.Data->Value(r, col);
    // Nulls and missing values bypass the mask, so an empty cell never turns into a formatted zero
    // or an invalid date.
    if (mask.isEmpty() || !v.isValid() || v.isNull())
        return ColText(*c.Data, r, col);
    // A mask starting with '#' or '0' is taken as a number mask; anything else reaching this point
    // is handed to ColDate as a date or time pattern.
    if (mask.startsWith(QLatin1Char('#')) || mask.startsWith(QLatin1Char('0'))) {
        // Built once on first use and shared by every call: '.' as decimal separator and a space
        // for thousands, so 1234567.5 under "#,##0.00" comes out as "1 234 567.50".
        static const platform::FormatSettings fs = [] {
            platform::FormatSettings s;
            s.decimalSeparator = QLatin1Char('.');
            s.thousandSeparator = QLatin1Char(' ');
            return s;
        }();
        return platform::formatFloat(mask, v.toDouble(), fs);
    }
    return ColDate(*c.Data, r, col, mask);
}

// True when the current row's date in column col is valid and not before kVatFreeFrom; false with
// no data or a date that fails to parse.
bool vatFreeAt(const Context &c, int col)
{
    if (!c.Data || c.Data->RowCount() == 0)
        return false;
    const QDate d = ColQDate(*c.Data, rowOf(c), col);
    return d.isValid() && d >= kVatFreeFrom;
}

// Items laid left to right.
class Row {
public:
    // The cursor starts at x = 0 on each new Row, so every Row object lays out one line of one
    // band from the left margin; h defaults to 5 mm.
    Row(Band &b, double y, double h = 5) : m_band(b), m_y(y), m_h(h) {}
    // Places a fixed caption at the cursor with width w and moves the cursor on by w.
    Row &text(const QString &name, double w, const QString &caption, Qt::Alignment a = kLeft)
    {
        Item i = ReportForm::Text(name, {m_x, m_y, w, m_h}, caption);
        i.Align = a;
        return add(std::move(i), w);
    }
    // A data column item named "Col<k>"; its handler formats column k of the current row with the
    // given mask when the band prints.
    Row &col(int k, double w, Qt::Alignment a = kLeft, const QString &mask = QString())
    {
        return calc(
            QStringLiteral("Col%1").arg(k), w, [k, mask](const Context &c) { return masked(c, k, mask); }, a);
    }
    // A calculated item whose text comes from f at print time; f receives the band's Context, so
    // it can read any row or column, not only one.
    Row &calc(const QString &name, double w, std::function<QString(const Context &)> f, Qt::Alignment a = kLeft)
    {
        Item i = ReportForm::Calc(name, {m_x, m_y, w, m_h}, std::move(f));
        i.Align = a;
        return add(std::move(i), w);
    }
    // An empty bordered box of width w, built as a text item and then retyped as a frame, so it
    // takes no text padding.
    Row &frame(const QString &name, double w)
    {
        Item i = ReportForm::Text(name, {m_x, m_y, w, m_h}, QString());
        i.Kind = ItemKind::Frame;
        return add(std::move(i), w);
    }
    // Advances the cursor without adding an item, leaving a blank gap of w mm.
    Row &skip(double w)
    {
        m_x += w;
        return *this;
    }
    // Texts added from now on stand p mm inside their cells on either side,
    // so that the texts of neighbouring cells keep a gap.
    Row &pad(double p)
    {
        m_pad = p;
        return *this;
    }
    // The item added last to the band, so a caller can set bold, size or a print condition right
    // after a text or col call; only valid once the band holds an item.
    Item &last() { return m_band.Items.back(); }

private:
    // Padding shrinks only text items, and only when the cell is wider than four paddings: with
    // pad 1 a 22 mm cell becomes 20 mm starting 1 mm in, while a 3 mm cell keeps its full width.
    // The cursor always moves by the unpadded width, so columns stay aligned with their header
    // cells.
    Row &add(Item i, double w)
    {
        if (m_pad > 0 && i.Kind == ItemKind::Text && w > 4 * m_pad)
            i.Rect.adjust(m_pad, 0, -m_pad, 0);
        m_band.Items.push_back(std::move(i));
        m_x += w;
        return *this;
    }
    // Borrowed band; the Row must not outlive it, and items are appended to its item list in call
    // order.
    Band &m_band;
    double m_x = 0, m_y, m_h;
    double m_pad = 0;
};

// A frame line across the band at y.
void rule(Band &b, double y, double width)
{
    // Named after the band's current item count, so each line in a band gets a distinct name;
    // height 0 makes it a horizontal line spanning width mm.
    Item i = ReportForm::Text(QStringLiteral("Line%1").arg(b.Items.size()), {0, y, width, 0}, QString());
    i.Kind = ItemKind::Line;
    b.Items.push_back(std::move(i));
}

// The exchange's emblem in the title: a double frame around its name.
void exchangeEmblem(Band &t)
{
    // The outer box is 20 mm wide and 16 mm high at the band's top left; titles using the emblem
    // skip 20 mm so their captions start beside it.
    Row(t, 0, 16).frame(QStringLiteral("QRImage1"), 20);
    // Inner frame inset 1 mm on every side of the outer 20 x 16 box, which gives the double
    // border.
    Item inner = ReportForm::Text(QStringLiteral("QRImage1Inner"), {1, 1, 18, 14}, QString());
    inner.Kind = ItemKind::Frame;
    t.Items.push_back(inner);
    // The name sits centred in the inner box, from y = 4 to y = 12.
    Item name = ReportForm::Text(QStringLiteral("QRImage1Name"), {1, 4, 18, 8}, QStringLiteral("ДОРН"));
    name.Align = kCentre;
    name.Bold = true;
    name.FontSize = 11;
    t.Items.push_back(name);
}

// Adds a column header band holding only the page number: a 150 mm gap, a 14 mm right-aligned
// caption and a 10 mm number, which ends at x = 174.
void pageNumber(ReportForm &f, double h = 5)
{
    Band &b = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), h);
    // The page number comes from Context::Page when the item prints, not when the form is built.
    Row(b, 0).skip(150).text(QStringLiteral("ListLabel"), 14, QStringLiteral("Лист  N"), kRight).calc(
        QStringLiteral("PageNo"), 10, [](const Context &c) { return QString::number(c.Page); }, kRight);
}

// Adapter from the PrintTimeText hook to the calc handler signature; the Context is ignored.
QString printTime(const Context &)
{
    return PrintTimeText ? PrintTimeText() : QString();
}

} // namespace

// Deal register grouped by column 32: each group header shows columns 16 and 25 beside their
// captions and a six-cell header row, then one detail line per deal, a group total and a grand
// total. The header cells and the detail cells both sum to 180 mm (20+25+30+35+50+20 and
// 20+25+30+35+50+2+18), matching the 180 mm rules.
ReportForm TR_retr_tr::Form(const TFormParams &)
{
    ReportForm f;
    f.Title = QStringLiteral("Реестр сделок");
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 20);
    Row(t, 0).text(QStringLiteral("QRLabel1"), 190, QStringLiteral("АО ДОРН"), kCentre).last().Bold = true;
    Row(t, 6).text(QStringLiteral("QRLabel2"), 190, QStringLiteral("Реестр сделок"), kCentre).last().FontSize = 12;
    // The report date from column 24 of the current row, centred in a 50 mm cell that starts at x
    // = 70.
    Row(t, 13).skip(70).col(24, 50, kCentre, QStringLiteral("dd.mm.yyyy"));
    pageNumber(f);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 17);
    // A new group starts whenever the text of column 32 changes from one row to the next, so the
    // data must already come ordered by that column.
    g.GroupKey = [](const Context &c) { return c.Data->Value(c.Row, 32).toString(); };
    Row(g, 0).text(QStringLiteral("PaperLabel"), 20, QStringLiteral("Бумага")).col(16, 50);
    Row(g, 5).text(QStringLiteral("EmitLabel"), 20, QStringLiteral("Эмитент")).col(25, 120);
    Row(g, 11)
        .text(QStringLiteral("HNum"), 20, QStringLiteral("N"), kCentre)
        .text(QStringLiteral("HTime"), 25, QStringLiteral("Время "), kCentre)
        .text(QStringLiteral("HVol"), 30, QStringLiteral("Кол-во"), kCentre)
        .text(QStringLiteral("HPrice"), 35, QStringLiteral("Цена"), kCentre)
        .text(QStringLiteral("HSum"), 50, QStringLiteral("Сумма сделки, руб"), kCentre)
        .text(QStringLiteral("HVid"), 20, QStringLiteral("Вид"), kCentre);
    // Lines at the header row's top (11) and just above the band's bottom (16.5) frame the column
    // captions.
    rule(g, 11, 180);
    rule(g, 16.5, 180);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    // The deal time is column 2 in hours, minutes and seconds; only the amount in column 5 takes a
    // thousands mask, while columns 3 and 4 print as their plain text.
    Row(d, 0)
        .col(0, 20)
        .col(2, 25, kLeft, QStringLiteral("hh:mm:ss"))
        .col(3, 30, kRight)
        .col(4, 35, kRight)
        .col(5, 50, kRight, QStringLiteral("#,##0.00"))
        .skip(2)
        .col(27, 18);
    Band &gf = f.AddBand(BandKind::GroupFooter, QStringLiteral("GroupFooter"), 6);
    rule(gf, 0, 180);
    // Group totals take columns 29 (whole number) and 31 (two decimals); the 35 mm skip keeps them
    // under the volume and amount headers. The summary repeats this layout with columns 28 and 30.
    Row(gf, 0).text(QStringLiteral("TotalLabel"), 45, QStringLiteral("Итого :")).col(29, 30, kRight, "#,##0").skip(35).col(31, 50, kRight, "#,##0.00");
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 6);
    Row(s, 0).text(QStringLiteral("GrandLabel"), 45, QStringLiteral("Всего :")).col(28, 30, kRight, "#,##0").skip(35).col(30, 50, kRight, "#,##0.00");
    return f;
}

// Dealer obligations form: title with columns 0 and 1 and the client label, a header that carries
// the page number and captions, one group per value of column 12, and detail lines whose money
// columns switch format by the currency in column 4.
ReportForm TMrep_ondil::Form(const TFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral(" Выписки по дилерам");
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 26);
    Row(t, 0).text(QStringLiteral("QRLabel1"), 190, QStringLiteral("АО ДОРН     "), kCentre).last().Bold = true;
    // Columns 0 and 1 of the current row, in 100 mm and 40 mm cells.
    Row(t, 6).col(0, 100).col(1, 40);
    // A null label falls back to the bare client code caption; any other value, even an empty one,
    // is printed as given.
    Row(t, 11).text(QStringLiteral("ClientCodeQRL"), 190,
                    p.ClientCodeQRL.isNull() ? QStringLiteral("Код клиента : ") : p.ClientCodeQRL);
    Row(t, 16).text(QStringLiteral("QRLabel2"), 190, QStringLiteral("Обязательства  дилера по итогам торгов"), kCentre);
    Row(t, 21).skip(70).col(2, 50, kCentre, QStringLiteral("dd.mm.yyyy"));
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 11);
    Row(h, 0).skip(150).text(QStringLiteral("ListLabel"), 14, QStringLiteral("Лист  N"), kRight).calc(
        QStringLiteral("PageNo"), 10, [](const Context &c) { return QString::number(c.Page); }, kRight);
    Row(h, 6)
        .text(QStringLiteral("HNum"), 12, QStringLiteral("N  пп"), kCentre)
        .text(QStringLiteral("HMeans"), 40, QStringLiteral("Код средств"), kCentre)
        .text(QStringLiteral("HAcc"), 16, QStringLiteral("Тип сч."), kCentre)
        .text(QStringLiteral("HSum"), 28, QStringLiteral("Сумма"), kCentre)
        .text(QStringLiteral("HDeb"), 28, QStringLiteral("Оборот (дебет)"), kCentre)
        .text(QStringLiteral("HCred"), 28, QStringLiteral("Оборот (кредит)"), kCentre)
        .text(QStringLiteral("HCom"), 22, QStringLiteral("Комиссия"), kCentre)
        .text(QStringLiteral("VatMark"), 6, QStringLiteral("*)"));
    // The "*)" mark appears only when the date in column 2 of the current row is at or after
    // kVatFreeFrom.
    h.Items.back().PrintIf = [](const Context &c) { return vatFreeAt(c, 2); };
    rule(h, 6, 190);
    rule(h, 11, 190);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 5);
    // Each new value of column 12 opens a group whose header shows columns 3 and 4.
    g.GroupKey = [](const Context &c) { return c.Data->Value(c.Row, 12).toString(); };
    Row(g, 0).col(3, 12, kCentre).col(4, 60);
    // money of "RUR" with two decimals, securities as whole numbers; column 10
    // keeps the format the last "RUR" row gave it
    const auto money = [](int k) {
        // The handler built for column k formats it for the current row. A "RUR" row prints two
        // decimals, any other row prints whole numbers. Column 10 in a non-"RUR" row instead scans
        // rows 0..r and uses two decimals if any of them is "RUR", else plain text. For example,
        // with rows RUR then SEC, row 1 shows column 10 as "1 234.50"; with SEC then SEC it shows
        // the raw text.
        return [k](const Context &c) {
            const int r = rowOf(c);
            const bool rur = ColText(*c.Data, r, 4).trimmed() == QLatin1String("RUR");
            if (k == 10 && !rur) {
                bool seen = false;
                // The scan stops at the first "RUR" row found, but in the worst case it reads
                // every row up to r, so the cost grows with the row index.
                for (int i = 0; i <= r && !seen; ++i)
                    seen = ColText(*c.Data, i, 4).trimmed() == QLatin1String("RUR");
                return masked(c, k, seen ? QStringLiteral("#,##0.00") : QString());
            }
            return masked(c, k, rur ? QStringLiteral("#,##0.00") : QStringLiteral("#,##0"));
        };
    };
    // Detail row: a 12 mm gap under the number caption, then columns 5, 11 and 6, then the four
    // money columns through the money handler.
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    // the client's name stands apart from the account section after it
    Row(d, 0)
        .skip(12)
        .col(5, 38, kRight)
        .skip(2)
        .col(11, 10)
        .col(6, 6)
        .calc(QStringLiteral("Col7"), 28, money(7), kRight)
        .calc(QStringLiteral("Col8"), 28, money(8), kRight)
        .calc(QStringLiteral("Col9"), 28, money(9), kRight)
        .calc(QStringLiteral("Col10"), 22, money(10), kRight);
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 6);
    Row(s, 0).text(QStringLiteral("VatNote"), 100, QStringLiteral("*) НДС не облагается "));
    // Unlike the header mark, the note is judged on the first row only, whatever row the summary
    // is printed after.
    s.Items.back().PrintIf = [](const Context &c) {
        Context first = c;
        first.Row = 0;
        return vatFreeAt(first, 2);
    };
    return f;
}

// Currency market results in landscape: the emblem and centred captions in the title, a two-line
// column header of 14 cells, and one detail line per row with no grouping. The summary band is
// empty and only adds 4 mm at the end.
ReportForm TVal_Exch_inf::Form(const TFormParams &)
{
    ReportForm f;
    f.Title = QStringLiteral("Информация по итогам торгов в Секции валютного рынка");
    f.Orientation = QPageLayout::Landscape;
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 26);
    exchangeEmblem(t);
    Row(t, 0).skip(20).text(QStringLiteral("QRLabel1"), 237, QStringLiteral("АО ДОРН"), kCentre).last().Bold = true;
    Row(t, 7).skip(20).text(QStringLiteral("QRLabel2"), 237, f.Title, kCentre).last().FontSize = 12;
    // Column 13 as the date, centred in a 77 mm cell starting at x = 100; the print time sits in
    // the same cell one line lower.
    Row(t, 14).skip(100).col(13, 77, kCentre, QStringLiteral("dd.mm.yyyy"));
    Row(t, 20).skip(100).calc(QStringLiteral("PrintTime"), 77, printTime, kCentre);
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 10);
    // The widths add up to 271 mm, the length of the header rules, and are shared by header and
    // detail so the cells line up.
    const double w[] = {22, 24, 26, 18, 18, 17, 17, 20, 20, 18, 18, 18, 18, 17};
    const char *top[] = {"Код валюты", "Объём в ин.валюте", "Объём в рублях", "Сделка", "Сделка", "Сделка", "Сделка",
                         "Заявка", "Заявка", "Закрытие", "Закрытие", "Открытие", "Открытие", "Кол-во"};
    const char *bottom[] = {"", "", "", "последняя", "с.взвешен.", "миним.", "макс", "мин.продать", "макс.купить",
                            "продажа", "покупка", "продажа", "покупка", "сделок"};
    Row r1(h, 0), r2(h, 5);
    r1.pad(1);
    r2.pad(1);
    for (int i = 0; i < 14; ++i) {
        r1.text(QStringLiteral("HTop%1").arg(i), w[i], QString::fromUtf8(top[i]), kCentre);
        // An empty bottom caption still advances the second line by the cell's width, so later
        // bottom captions stay under their top captions.
        if (*bottom[i])
            r2.text(QStringLiteral("HBottom%1").arg(i), w[i], QString::fromUtf8(bottom[i]), kCentre);
        else
            r2.skip(w[i]);
    }
    rule(h, 0, 271);
    rule(h, 10, 271);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    Row dr(d, 0);
    dr.pad(1);
    // Result columns in the order the header cells read, left to right; the pairs 9/10 and 11/12
    // are taken in swapped order.
    const int cols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 12, 11, 16};
    for (int i = 0; i < 14; ++i)
        dr.col(cols[i], w[i], kRight, cols[i] == 1 ? QStringLiteral("#,##0") : cols[i] == 2 ? QStringLiteral("#,##0.00")
                                                                                            : QString());
    f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 4);
    return f;
}

// Securities trading results in landscape, grouped by column 24. Each group header names the group
// from column 23 and carries two spanning captions over a 19-cell title row. Detail lines follow
// the same widths, the group footer shows totals for unaddressed and addressed orders, and the
// summary prints the market price notes in small type.
ReportForm TR_Ex_Inf4::Form(const TFormParams &)
{
    ReportForm f;
    f.Title = QStringLiteral("Информация по итогам торгов ценными бумагами");
    f.Orientation = QPageLayout::Landscape;
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 18);
    Row(t, 0).text(QStringLiteral("QRLabel1"), 277, QStringLiteral("АО ДОРН"), kCentre).last().Bold = true;
    Row(t, 6).text(QStringLiteral("QRLabel2"), 277, f.Title, kCentre).last().FontSize = 12;
    Row(t, 12).skip(100).col(31, 77, kCentre, QStringLiteral("dd.mm.yyyy"));
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 5);
    // The print time sits in the column header band rather than the title.
    Row(h, 0).skip(100).calc(QStringLiteral("PrintTime"), 77, printTime, kCentre);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 17);
    g.GroupKey = [](const Context &c) { return c.Data->Value(c.Row, 24).toString(); };
    Row(g, 0).col(23, 200);
    const double w[] = {16, 12, 22, 20, 20, 11, 11, 16, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
    // The spanning captions start after the first eight cells, 16+12+22+20+20+11+11+16 = 128 mm.
    // "Цены сделок" covers the next seven 12 mm cells (84 mm) and "Цены заявок" the two after them
    // (24 mm).
    Row(g, 6).skip(w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7]).text(QStringLiteral("HDeals"), 84, QStringLiteral("Цены сделок"), kCentre).text(QStringLiteral("HOrders"), 24, QStringLiteral("Цены заявок"), kCentre);
    const char *titles[] = {"Биржевой код", "Вид, кат., серия", "Номер Гос. регистрации", "ISIN",
                            "Краткое наимен. эмитента", "Кол-во сделок", "Кол-во ЦБ", "Объём сделок  руб.", "Откр.",
                            "Макс.", "Мин.", "Закр.", "Ср.взв.", "Рыночн.   *", "Рыночн. **", "Мин. прод.",
                            "Макс. куп.", "Доходн.", "Дата погаш."};
    Row hr(g, 11);
    // 0.8 mm padding keeps the narrow 11 and 12 mm captions from touching; a cell must be wider
    // than 3.2 mm to be padded.
    hr.pad(0.8);
    for (int i = 0; i < 19; ++i)
        hr.text(QStringLiteral("H%1").arg(i), w[i], QString::fromUtf8(titles[i]), kCentre);
    rule(g, 6, 277);
    rule(g, 16.5, 277);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    Row dr(d, 0);
    dr.pad(0.8);
    // The first five cells are columns 0 to 4, with the kind and the issuer name centred.
    dr.col(0, w[0]).col(1, w[1], kCentre).col(2, w[2]).col(3, w[3]).col(4, w[4], kCentre);
    // Result columns for the thirteen right-aligned cells w[5]..w[17], read in header order;
    // columns 44 to 46 are placed among the lower ones to match their captions.
    const int right[] = {5, 6, 9, 45, 11, 12, 46, 14, 15, 44, 16, 17, 18};
    for (int i = 0; i < 13; ++i)
        dr.col(right[i], w[5 + i], kRight);
    // Column 22 fills the last cell, w[18], under the maturity date caption.
    dr.col(22, w[18], kCentre);
    Band &gf = f.AddBand(BandKind::GroupFooter, QStringLiteral("GroupFooter"), 10);
    Row(gf, 0).text(QStringLiteral("TotalOrders"), 90, QStringLiteral("Итого, на основании безадресных заявок")).col(25, 11, kRight).col(26, 11, kRight).col(27, 16, kRight);
    Row(gf, 5).text(QStringLiteral("TotalAddressed"), 90, QStringLiteral("на основании адресных заявок")).col(28, 11, kRight).col(29, 11, kRight).col(30, 16, kRight);
    // Every footer item, captions included, is hidden when the value the engine names
    // ColumnName(24) reads "-1" after trimming; the whole footer is then empty.
    for (Item &i : gf.Items)
        i.PrintIf = [](const Context &c) { return c.Text(ColumnName(24)).trimmed() != QLatin1String("-1"); };
    // Each note gets a 4 mm line starting at y = 2, and the band is sized to fit: with three notes
    // it is 14 mm high and the lines start at 2, 6 and 10.
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 4.0 * texts::kMarketPriceNotes.size() + 2);
    for (int i = 0; i < texts::kMarketPriceNotes.size(); ++i) {
        Row(s, 2 + 4.0 * i, 4).text(QStringLiteral("Notes%1").arg(i), 277, texts::kMarketPriceNotes[i]).last().FontSize = 6;
    }
    return f;
}

// Exchange certificate: a title with the trade date, firm name, participant code from column 5 and
// the two memo lines, a five-cell header, one detail line per row and a summary with two
// commission lines and the signature line.
ReportForm Trep_nod_bir_form::Form(const TFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Биржевое свидетельство");
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 42);
    Row(t, 0).text(QStringLiteral("QRLabel1"), 190, QStringLiteral("ЗАО \"Дорнская Валютная Биржа\""), kCentre).last().Bold =
        true;
    Row(t, 7).text(QStringLiteral("QRLabel2"), 190, f.Title, kCentre).last().FontSize = 12;
    // Trade date text on the left half and the firm name right-aligned on the right half, both
    // taken from the parameters when the form is built.
    Row(t, 14).text(QStringLiteral("QRToday"), 95, p.QRToday).text(QStringLiteral("QRPart"), 95, p.QRPart, kRight);
    Row(t, 20).text(QStringLiteral("RegLabel"), 40, QStringLiteral("Рег. код участника")).col(5, 50);
    Row(t, 27).text(QStringLiteral("Memo1"), 190,
                    QStringLiteral("По результатам торгов на Дорнской Валютной Бирже нетто-результат "));
    Row(t, 32).text(QStringLiteral("Memo2"), 190, QStringLiteral("операций Участника торгов составляет:"));
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 10);
    Row(h, 0, 10)
        .text(QStringLiteral("HInstr"), 45, QStringLiteral("Финансовый инструмент"), kCentre)
        .text(QStringLiteral("HVal"), 20, QStringLiteral("Код валюты"), kCentre)
        .text(QStringLiteral("HPos"), 35, QStringLiteral("Позиции"), kCentre)
        .text(QStringLiteral("HBlk"), 40, QStringLiteral("Гарантийное обеспечение"), kCentre)
        .text(QStringLiteral("HRaz"), 50, QStringLiteral("Обязательства по поставке за вычетом гарантийного обеспечения"),
              kCentre);
    rule(h, 0, 190);
    rule(h, 10, 190);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    // The three amount columns print with two decimals; columns 0 and 1 print their plain text.
    Row(d, 0).col(0, 45).col(1, 20, kCentre).col(2, 35, kRight, "#,##0.00").col(3, 40, kRight, "#,##0.00").col(4, 50, kRight, "#,##0.00");
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 20);
    // Taken from the report date in the parameters, not from the data, so both commission lines
    // agree for the whole form.
    const bool vatFree = p.DTP.isValid() && p.DTP >= kVatFreeFrom;
    // Adds one commission line at y: the label, the sum column, its currency unit and the VAT
    // caption. The VAT column and its unit follow only when VAT applies; when it does, the cells
    // run 70+30+2+10+35+30+2+10 = 189 mm.
    const auto line = [&](double y, const QString &label, int sum, int vat, const QString &suffix) {
        Row r(s, y);
        r.text(QStringLiteral("ComLabel") + suffix, 70, label).col(sum, 30, kRight, "#,##0.00").skip(2).text(QStringLiteral("Rub") + suffix, 10, QStringLiteral("руб."));
        r.text(QStringLiteral("VatLabel") + suffix, 35, vatFree ? QStringLiteral("НДС не облагается") : QStringLiteral("в том числе НДС:"));
        if (!vatFree)
            r.col(vat, 30, kRight, "#,##0.00").skip(2).text(QStringLiteral("VatRub") + suffix, 10, QStringLiteral("руб."));
    };
    // The first line reads commission from column 7 and its VAT from column 8; the second uses
    // columns 9 and 10 and sits 5 mm lower.
    line(0, QStringLiteral("Комиссия ДОРН по USD_TOD и EUR_TOD:"), 7, 8, QStringLiteral("Tod"));
    line(5, QStringLiteral("Комиссия ДОРН по USD_TOM и EUR_TOM:"), 9, 10, QStringLiteral("Tom"));
    Row(s, 13).text(QStringLiteral("Sign"), 190, QStringLiteral("Подпись маклера ДОРН ____________________"));
    return f;
}

// Register extract in landscape: a title with the trade date, column 13, the participant code from
// column 12 and a memo, an eleven-cell header 10 mm high, and one detail line per deal with the
// signature in the summary.
ReportForm Trep_nod_ree_form::Form(const TFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Выписка из реестра сделок");
    f.Orientation = QPageLayout::Landscape;
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 34);
    Row(t, 0).text(QStringLiteral("QRLabel1"), 277, QStringLiteral("ЗАО \"Дорнская Валютная Биржа\""), kCentre).last().Bold =
        true;
    Row(t, 7).text(QStringLiteral("QRLabel2"), 277, f.Title, kCentre).last().FontSize = 12;
    Row(t, 14).text(QStringLiteral("QRToday"), 100, p.QRToday).col(13, 177, kRight);
    Row(t, 20).text(QStringLiteral("RegLabel"), 40, QStringLiteral("Рег. код участника")).col(12, 50);
    Row(t, 27).text(QStringLiteral("Memo1"), 277,
                    QStringLiteral("в ходе торгов на Дорнской Валютной Бирже совершил следующие сделки"));
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 10);
    // The widths add up to 277 mm, the full length of the header rules.
    const double w[] = {20, 20, 30, 20, 28, 24, 32, 25, 22, 26, 30};
    const char *titles[] = {"№ сделки", "Время", "Код фин. инструмента", "Тип сделки", "Сумма валюты", "Курс",
                            "Сумма сделки", "Вид гарантийного обеспечения", "Комиссия", "Код Участника", "Комментарий"};
    Row hr(h, 0, 10);
    for (int i = 0; i < 11; ++i)
        hr.text(QStringLiteral("H%1").arg(i), w[i], QString::fromUtf8(titles[i]), kCentre);
    rule(h, 0, 277);
    rule(h, 10, 277);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    // Detail cells follow the header widths, but the result columns are not in order: column 8
    // goes under the deal type and column 3 under the currency amount. The rate prints with four
    // decimals and the money amounts with two.
    Row(d, 0)
        .col(0, w[0], kRight)
        .col(1, w[1], kRight, QStringLiteral("hh:mm:ss"))
        .col(2, w[2], kCentre)
        .col(8, w[3], kCentre)
        .col(3, w[4], kRight)
        .col(4, w[5], kRight, "#,##0.0000")
        .col(5, w[6], kRight, "#,##0.00")
        .col(6, w[7], kCentre)
        .col(7, w[8], kRight, "#,##0.00")
        .col(14, w[9], kRight)
        .col(9, w[10]);
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 10);
    Row(s, 4).text(QStringLiteral("Sign"), 277, QStringLiteral("Подпись маклера ДОРН ___________________"));
    return f;
}

// Securities deals report in landscape, grouped by column 22: the emblem and client details in the
// title, the page number in the column header, a group header with the code and issuer and a
// two-line column caption, then one detail line per deal. A VAT note closes the report if any row
// qualifies.
ReportForm TTrans_on_dil::Form(const TFormParams &p)
{
    ReportForm f;
    f.Title = QStringLiteral("Выписка из реестра сделок");
    f.Orientation = QPageLayout::Landscape;
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 26);
    exchangeEmblem(t);
    Row(t, 0).skip(20).text(QStringLiteral("QRLabel1"), 237, QStringLiteral("АО ДОРН"), kCentre).last().Bold = true;
    // Columns 1 and 0 beside the emblem, starting 24 mm in.
    Row(t, 6).skip(24).col(1, 146).col(0, 40);
    Row(t, 11).skip(24).text(QStringLiteral("ClientCodeQRL"), 233,
                             p.ClientCodeQRL.isNull() ? QStringLiteral("Код клиента : ") : p.ClientCodeQRL);
    Row(t, 16).text(QStringLiteral("QRLabel2"), 277, QStringLiteral("Отчёт по сделкам с ценными бумагами"), kCentre).last().FontSize =
        12;
    Row(t, 21).skip(100).col(15, 77, kCentre, QStringLiteral("dd.mm.yyyy"));
    Band &h = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 5);
    Row(h, 0).skip(240).text(QStringLiteral("ListLabel"), 20, QStringLiteral("Лист  N"), kRight).calc(
        QStringLiteral("PageNo"), 10, [](const Context &c) { return QString::number(c.Page); }, kRight);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 21);
    // Each new value of column 22 opens a group; the header shows columns 13 and 16 beside their
    // captions.
    g.GroupKey = [](const Context &c) { return c.Data->Value(c.Row, 22).toString(); };
    Row(g, 0).text(QStringLiteral("CodeLabel"), 30, QStringLiteral("Торговый код ЦБ :")).col(13, 60);
    Row(g, 5).text(QStringLiteral("EmitLabel"), 30, QStringLiteral("Эмитент :")).col(16, 120);
    const double w[] = {9, 14, 16, 8, 15, 16, 14, 14, 12, 14, 10, 24, 20, 14, 16, 12, 45};
    const char *top[] = {"N", "N", "Время ", "Тип", "Кол-во", "Цена", "Тр.", "Заявка", "Деп.", "Кл-т.", "Ком.",
                         "Сумма сделки", "Комиссия", "НКД", "Задаток", "Вид", "Счёт"};
    Row r1(g, 11), r2(g, 16);
    for (int i = 0; i < 17; ++i) {
        r1.text(QStringLiteral("H%1").arg(i), w[i], QString::fromUtf8(top[i]), kCentre);
        // Only the first two cells have a second caption line; the other cells just advance the
        // second line's cursor.
        if (i < 2)
            r2.text(QStringLiteral("HB%1").arg(i), w[i], i == 0 ? QStringLiteral("пп.") : QStringLiteral("сделки"),
                    kCentre);
        else
            r2.skip(w[i]);
    }
    // the mark beside "Комиссия"
    Item mark = ReportForm::Text(QStringLiteral("VatMark"), {9 + 14 + 16 + 8 + 15 + 16 + 14 + 14 + 12 + 14 + 10 + 24 + 19, 10, 5, 5},
                                 QStringLiteral("*)"));
    // Shown for a group only when column 15 of the current row is a date at or after kVatFreeFrom.
    mark.PrintIf = [](const Context &c) { return vatFreeAt(c, 15); };
    g.Items.push_back(mark);
    rule(g, 11, 277);
    rule(g, 21, 277);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    Row dr(d, 0);
    dr.col(2, w[0], kRight).col(3, w[1], kRight);
    dr.calc(
        QStringLiteral("Col4"), w[2],
        [](const Context &c) {
            // Rows whose column 21 reads "R2" show column 4 as a short date; every other row shows
            // it as a time of day.
            const bool r2 = ColText(*c.Data, rowOf(c), 21).trimmed() == QLatin1String("R2");
            return masked(c, 4, r2 ? QStringLiteral("dd.mm.yy") : QStringLiteral("hh:mm:ss"));
        },
        kCentre);
    // The remaining cells follow the header widths w[3]..w[16]; result columns are picked out of
    // order to fit the captions, and money columns take two decimals.
    dr.col(5, w[3])
        .col(6, w[4], kRight, "#,##0")
        .col(7, w[5], kRight)
        .col(10, w[6], kRight)
        .col(9, w[7], kRight)
        .col(11, w[8], kCentre)
        .col(19, w[9], kCentre)
        .col(14, w[10])
        .col(8, w[11], kRight, "#,##0.00")
        .col(12, w[12], kRight, "#,##0.00")
        .col(18, w[13], kRight, "#,##0.00")
        .col(20, w[14], kRight, "#,##0.00")
        .col(21, w[15], kCentre)
        .col(23, w[16], kRight);
    Band &s = f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 6);
    Row(s, 0).text(QStringLiteral("VatNote"), 100, QStringLiteral("*) НДС не облагается "));
    // Scans every row and shows the note if any row's column 15 reaches kVatFreeFrom; no data
    // source or no rows hides it.
    s.Items.back().PrintIf = [](const Context &c) {
        for (int r = 0; c.Data && r < c.Data->RowCount(); ++r) {
            Context at = c;
            at.Row = r;
            if (vatFreeAt(at, 15))
                return true;
        }
        return false;
    };
    return f;
}

} // namespace reports
