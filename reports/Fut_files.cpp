/*
 * Lays out the futures reports in three ways: banded print forms for the deal register and the
 * participant extract, fixed-width text files, and DBF field lists with their rows. It also builds
 * the single-line records and file names of the central bank files. Every builder reads a
 * DataSource by column index, so the column order the procedures return is part of the contract.
 * Headers take their dates and names from row 0. Both text writers start a new block whenever the
 * contract code differs from the row before.
 */
#include "reports/Fut_files.h"

#include "platform/files/text_forms.h"

namespace reports {

using namespace reportengine;
using reportfiles::PadLeft;

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;

QString sp(int n)
{
    return QString(n, QLatin1Char(' '));
}

const QString kExchange = QStringLiteral("ЗАО \"Дорнская Валютная Биржа\"");

// ---- forms ----------------------------------------------------------------------------------

Item cell(const QString &name, double x, double y, double w, std::function<QString(const Context &)> f,
          Qt::Alignment a = kLeft, bool bold = false)
{
    Item i = ReportForm::Calc(name, {x, y, w, 5}, std::move(f));
    i.Align = a;
    i.Bold = bold;
    return i;
}

Item label(const QString &name, double x, double y, double w, const QString &text, Qt::Alignment a = kLeft,
           bool bold = false)
{
    Item i = ReportForm::Text(name, {x, y, w, 5}, text);
    i.Align = a;
    i.Bold = bold;
    return i;
}

// Returns the getter for column k. It gives an empty text when there are no rows, and uses row 0
// when the context row is negative. A pattern starting with '#' sends the value to Thousands with
// 0 decimals, and a null shows empty. Any other non-empty pattern is used as a date pattern, and
// an empty pattern gives the plain column text.
std::function<QString(const Context &)> col(int k, const QString &pattern = QString())
{
    return [k, pattern](const Context &c) {
        if (!c.Data || c.Data->RowCount() == 0)
            return QString();
        const int r = c.Row < 0 ? 0 : c.Row;
        if (pattern.isEmpty())
            return ColText(*c.Data, r, k);
        if (pattern.startsWith(QLatin1Char('#'))) {
            const QVariant v = c.Data->Value(r, k);
            return v.isNull() ? QString() : Thousands(v.toDouble(), 0);
        }
        return ColDate(*c.Data, r, k, pattern, true);
    };
}

// The small picture of the title: a double frame around the exchange's name.
void emblem(Band &t)
{
    // The frame item carries no text; its kind alone makes it draw a 20 by 16 box at the band's
    // corner, with the bold name placed inside it.
    Item outer = ReportForm::Text(QStringLiteral("QRImage1"), {0, 0, 20, 16}, QString());
    outer.Kind = ItemKind::Frame;
    t.Items << outer;
    Item name = label(QStringLiteral("QRImage1Name"), 1, 5, 18, QStringLiteral("ДВБ"), kCentre, true);
    t.Items << name;
}

void pageNumber(ReportForm &f)
{
    Band &b = f.AddBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader"), 5);
    b.Items << label(QStringLiteral("ListLabel"), 160, 0, 14, QStringLiteral("Лист  N"), kRight)
            << cell(
                   QStringLiteral("PageNo"), 174, 0, 10, [](const Context &c) { return QString::number(c.Page); },
                   kRight);
}

} // namespace

ReportForm TR_fut_tr::Form()
{
    ReportForm f;
    f.Title = QStringLiteral("Реестр сделок по фьючерсным контрактам");
    f.Margins = QMarginsF(5, 5, 5, 5);
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 18);
    emblem(t);
    t.Items << label(QStringLiteral("QRLabel1"), 25, 0, 150, kExchange, kCentre, true)
            << label(QStringLiteral("QRLabel2"), 25, 6, 150, QStringLiteral("Реестр сделок по СК"), kCentre, true)
            << cell(QStringLiteral("Col7"), 25, 12, 150, col(7, QStringLiteral("dd.mm.yyyy")), kCentre);
    pageNumber(f);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 12);
    g.GroupKey = [](const Context &c) { return ColText(*c.Data, c.Row, 10); }; // i_id
    g.Items << label(QStringLiteral("CodeLabel"), 0, 0, 30, QStringLiteral("Код контракта"), kLeft, true)
            << cell(QStringLiteral("Col5"), 30, 0, 40, col(5))
            << label(QStringLiteral("HNum"), 0, 6, 20, QStringLiteral("N п/п"), kCentre)
            << label(QStringLiteral("HTime"), 20, 6, 30, QStringLiteral("Время "), kCentre)
            << label(QStringLiteral("HVol"), 50, 6, 45, QStringLiteral("Количество лотов,  шт."), kCentre)
            << label(QStringLiteral("HPrice"), 95, 6, 40, QStringLiteral("Цена"), kCentre);
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    d.Items << cell(QStringLiteral("Col0"), 0, 0, 20, col(0))
            << cell(QStringLiteral("Col2"), 20, 0, 30, col(2, QStringLiteral("hh:mm:ss")), kCentre)
            << cell(QStringLiteral("Col3"), 50, 0, 45, col(3, QStringLiteral("#,##0")), kRight)
            << cell(QStringLiteral("Col4"), 95, 0, 40, col(4), kRight);
    Band &gf = f.AddBand(BandKind::GroupFooter, QStringLiteral("GroupFooter"), 6);
    // The total is column 9 of the data row, shown as a whole number; the form itself sums
    // nothing.
    gf.Items << label(QStringLiteral("TotalLabel"), 0, 0, 50, QStringLiteral("Итого :"), kLeft, true)
             << cell(QStringLiteral("Col9"), 50, 0, 45, col(9, QStringLiteral("#,##0")), kRight);
    f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 0);
    return f;
}

ReportForm TTrans_fut_dil::Form()
{
    ReportForm f;
    f.Title = QStringLiteral("Выписка из реестра сделок по фьючерсам");
    f.Margins = QMarginsF(5, 5, 5, 5);
    Band &t = f.AddBand(BandKind::Title, QStringLiteral("Title"), 24);
    emblem(t);
    t.Items << label(QStringLiteral("QRLabel1"), 25, 0, 150, QStringLiteral("Выписка из реестра сделок по СК"), kCentre,
                     true)
            << label(QStringLiteral("QRLabel2"), 25, 6, 150, kExchange, kCentre, true)
            << cell(QStringLiteral("Col1"), 25, 12, 20, col(1)) << cell(QStringLiteral("Col0"), 45, 12, 100, col(0))
            << cell(QStringLiteral("Col2"), 25, 18, 40, col(2, QStringLiteral("dd.mm.yyyy")));
    pageNumber(f);
    Band &g = f.AddBand(BandKind::GroupHeader, QStringLiteral("GroupHeader"), 16);
    g.GroupKey = [](const Context &c) { return ColText(*c.Data, c.Row, 17); }; // i_id
    g.Items << label(QStringLiteral("CodeLabel"), 0, 0, 30, QStringLiteral("Код контракта :"))
            << cell(QStringLiteral("Col3"), 30, 0, 40, col(3), kLeft, true);
    struct Column {
        const char *title;
        double w;
        int k;
        QString pattern;
        Qt::Alignment a;
    };
    // Each entry gives the head text, the width in form units, the data column and its pattern.
    // The widths add up to 188, and data column 15 is never shown.
    const Column cols[] = {{"N\nпп.", 10, 4, {}, kRight},
                           {"N\nсделки", 14, 5, {}, kRight},
                           {"Время ", 30, 6, QStringLiteral("dd.mm.yyyy hh:mm:ss"), kCentre},
                           {"Тип", 8, 7, {}, kCentre},
                           {"Кол-во\nлотов", 14, 8, {}, kRight},
                           {"Цена", 16, 9, {}, kRight},
                           {"Код тр-ра", 14, 10, {}, kRight},
                           {"№ заявки", 14, 11, {}, kRight},
                           {"Код клиента", 16, 12, {}, kCentre},
                           {"Комментарий ", 24, 13, {}, kLeft},
                           {"Дата хедж.", 18, 14, QStringLiteral("dd.mm.yyyy"), kLeft},
                           {"Вид", 10, 16, {}, kCentre}};
    Band &d = f.AddBand(BandKind::Detail, QStringLiteral("Detail"), 5);
    double x = 0;
    int i = 0;
    for (const Column &c : cols) {
        ++i;
        // the texts stand a little inside their columns: neighbours keep a gap
        Item h = label(QStringLiteral("Head%1").arg(i), x + 0.8, 6, c.w - 1.6, QString::fromUtf8(c.title), kCentre);
        h.Rect.setHeight(10);
        g.Items << h;
        // Each detail cell uses the same x and inset as its head, so every value lines up under
        // its title.
        d.Items << cell(QStringLiteral("Col%1").arg(c.k), x + 0.8, 0, c.w - 1.6, col(c.k, c.pattern), c.a);
        x += c.w;
    }
    f.AddBand(BandKind::Summary, QStringLiteral("Summary"), 0);
    return f;
}

// ---- futures text files ----------------------------------------------------------------------

namespace {

// These are the inner widths of the four register columns. They match the header cells below,
// which are 6, 8, 19 and 10 characters wide.
const int kFrame[] = {6, 8, 19, 10};

// Draws a rule indented by ten spaces: the left corner, then four runs of the box line with the
// middle joint between them and the right corner after the last. For example, ┌, ┬, ┐ give the top
// border.
QString frameLine(QChar left, QChar mid, QChar right)
{
    QString s = sp(10) + left;
    for (int i = 0; i < 4; ++i)
        s += QString(kFrame[i], QChar(0x2500)) + (i < 3 ? mid : right);
    return s;
}

} // namespace

QStringList FutRegistryLines(const DataSource &d)
{
    const QChar bar(0x2502);
    QStringList l;
    l << QString() << QString() << sp(11) + QStringLiteral("ЗАО  \"Дорнская Валютная Биржа\" ")
      << sp(11) + QStringLiteral("Реестр сделок по стандартным контрактам. ")
      << sp(11) + ColDate(d, 0, 7, QStringLiteral("dd.mm.yyyy")) << QString()
      << frameLine(QChar(0x250C), QChar(0x252C), QChar(0x2510))
      << sp(10) + bar + QStringLiteral(" N пп.") + bar + QStringLiteral("Время   ") + bar +
             QStringLiteral(" Кол-во лотов, шт. ") + bar + QStringLiteral("Цена      ") + bar;
    // The closing rule joins the columns with ┴, so the next line can be a contract row spanning
    // the full width. It is written after the header and before every later group.
    const QString closing = frameLine(QChar(0x251C), QChar(0x2534), QChar(0x2524));
    l << closing;
    QString group;
    for (int r = 0; r < d.RowCount(); ++r) {
        const QString code = ColText(d, r, 5);
        // A group starts at row 0 and whenever column 5 differs from the code of the current
        // group.
        if (r == 0 || code != group) {
            if (r > 0)
                l << closing;
            group = code;
            // The code is cut or padded to 12 characters and followed by 32 spaces. That gives 2 +
            // 12 + 32 = 46, exactly the inner width 6+1+8+1+19+1+10.
            l << sp(10) + bar + sp(2) + code.left(12).leftJustified(12) + sp(32) + bar
              << frameLine(QChar(0x251C), QChar(0x252C), QChar(0x2524));
        }
        // Every deal row is followed by a full cross rule, so the last row also gets one before
        // the bottom border.
        l << sp(10) + bar + PadLeft(ColText(d, r, 0), 6) + bar + ColDate(d, r, 2, QStringLiteral("hh:mm:ss")) + bar +
                 PadLeft(ColText(d, r, 3), 19) + bar + PadLeft(ColText(d, r, 4), 10) + bar
          << frameLine(QChar(0x251C), QChar(0x253C), QChar(0x2524));
    }
    // 35 is the first three columns plus their two bars (6+1+8+1+19), so the single ┴ falls on the
    // bar before the price column.
    l << sp(10) + QChar(0x2514) + QString(35, QChar(0x2500)) + QChar(0x2534) + QString(10, QChar(0x2500)) +
             QChar(0x2518)
      << QString();
    return l;
}

namespace {

const QString kExtractRule = QString(119, QLatin1Char('_'));
const QStringList kExtractHead = {
    QStringLiteral("|  №   |  N   | Время  | Тип  |  Кол-во  |   Цена    |  Код   |   N    |   Код   |    Комментарий     |Дата хедж.| Вид |"),
    QStringLiteral("| п.п. |сделки|        |      |  лотов   |           |трейдера| заявки | клиента |                    |          |     |"),
    QStringLiteral("|______|______|________|______|__________|___________|________|________|_________|____________________|__________|_____|")};

} // namespace

QStringList FutExtractLines(const DataSource &d)
{
    QStringList l;
    // The header lines take columns 1 and 0, the column 2 date and the first contract code in
    // column 3, all from row 0.
    l << sp(18) + QStringLiteral("ЗАО \"Дорнская Валютная Биржа\" ") << sp(3) + ColText(d, 0, 1) + sp(8) + ColText(d, 0, 0)
      << sp(22) + QStringLiteral("Выписка из реестра сделок по СК ") << sp(3) + ColDate(d, 0, 2, QStringLiteral("dd.mm.yyyy"))
      << QStringLiteral("   Код контракта : : ") + ColText(d, 0, 3) << kExtractRule << kExtractHead;
    const struct {
        int k, w;
    } cols[] = {{4, 6}, {5, 6}, {6, 8}, {7, 6}, {8, 10}, {9, 11}, {10, 8}, {11, 8}, {12, 9}, {13, 20}, {14, 10}, {16, 5}};
    for (int r = 0; r < d.RowCount(); ++r) {
        // When column 3 changes, the block is closed and a new contract heading with the table
        // head follows. Rows must arrive sorted by contract to get one block per contract.
        if (r > 0 && ColText(d, r, 3) != ColText(d, r - 1, 3))
            l << kExtractRule << QString() << QStringLiteral("   Код контракта :  ") + ColText(d, r, 3) << kExtractRule
              << kExtractHead;
        QString s = QStringLiteral("|");
        for (const auto &c : cols)
            s += PadLeft(c.k == 6 ? ColDate(d, r, 6, QStringLiteral("hh:mm:ss")) : ColText(d, r, c.k), c.w) +
                 QLatin1Char('|');
        l << s;
    }
    l << QString(120, QLatin1Char('_')) << QString() << QString();
    return l;
}

QString FutRegistryTextName(const DataSource &d)
{
    return QStringLiteral("fo") + ColDate(d, 0, 7, QStringLiteral("ddmmyy")) + QStringLiteral("t");
}

QString FutExtractTextName(const DataSource &d)
{
    return ColDate(d, 0, 2, QStringLiteral("ddmmyy")) + QStringLiteral("f_tr");
}

QString FutExtractDbfName(const DataSource &d)
{
    return QStringLiteral("r") + ColDate(d, 0, 2, QStringLiteral("ddmmyyyy")) + QStringLiteral(".dbf");
}

DbfLayout FutRegistryDbf(const DataSource &d)
{
    DbfLayout out;
    // Each field reads name;type;length;decimals, and the values of each row follow this order.
    // VID is cut to 3 characters so it fits its length.
    out.Fields = {QStringLiteral("ISIN;C;12;0"), QStringLiteral("NUM;C;4;0"), QStringLiteral("TIM;C;8;0"),
                  QStringLiteral("VOL;N;10;0"), QStringLiteral("PRICE;N;18;4"), QStringLiteral("VID;C;3;0")};
    for (int r = 0; r < d.RowCount(); ++r)
        out.Rows << QVector<QVariant>{ColText(d, r, 5), ColText(d, r, 0),
                                      ColDate(d, r, 2, QStringLiteral("hh:mm:ss")), d.Value(r, 3),
                                      d.Value(r, 4), ColText(d, r, 6).left(3)};
    return out;
}

DbfLayout FutExtractDbf(const DataSource &d)
{
    DbfLayout out;
    out.Fields = {QStringLiteral("isin;C;12;0"), QStringLiteral("num;N;10;0"), QStringLiteral("num_tr;C;10;0"),
                  QStringLiteral("time_tr;C;10;0"), QStringLiteral("type;C;1;0"), QStringLiteral("vol;N;10;0"),
                  QStringLiteral("price;N;13;4"), QStringLiteral("kod_trad;C;10;0"), QStringLiteral("num_ord;C;10;0"),
                  QStringLiteral("client;C;6;0"), QStringLiteral("comment;C;20;0"), QStringLiteral("dt_hed;C;10;0"),
                  QStringLiteral("vid;C;10;0")};
    for (int r = 0; r < d.RowCount(); ++r) {
        // a hedging date of day 0 (or none) is written empty
        const QDate hedge = ColQDate(d, r, 14);
        const QString hedgeText =
            hedge.isValid() && hedge != QDate(1899, 12, 30) ? hedge.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        // There are thirteen values for the thirteen fields. num, vol and price pass the raw
        // values; the others go as text, with the time formatted as hh:mm:ss.
        out.Rows << QVector<QVariant>{ColText(d, r, 3), d.Value(r, 4), ColText(d, r, 5),
                                      ColDate(d, r, 6, QStringLiteral("hh:mm:ss")),
                                      ColText(d, r, 7), d.Value(r, 8), d.Value(r, 9),
                                      ColText(d, r, 10), ColText(d, r, 11), ColText(d, r, 12),
                                      ColText(d, r, 13), hedgeText, ColText(d, r, 16)};
    }
    return out;
}

// ---- central bank -------------------------------------------------------------------------

QString CbFuturesLine(const DataSource &d, int r, const QDate &date)
{
    // Records whose column 0 is "6" put column 4 into the 8-character slot and move the column 5
    // date to the end of the line. When every value fits its width, a type 6 line is
    // 1+3+8+3+14+8+20+20+20+8 = 124 characters long and other lines are 116.
    const bool six = ColText(d, r, 0) == QLatin1String("6");
    const QString day = date.toString(QStringLiteral("ddMMyyyy"));
    const QString col5 = ColDate(d, r, 5, QStringLiteral("ddmmyyyy"));
    QString s = PadLeft(ColText(d, r, 0), 1) + PadLeft(ColText(d, r, 1), 3) + PadLeft(day, 8) +
                PadLeft(ColText(d, r, 2), 3) + PadLeft(ColText(d, r, 3), 14) +
                PadLeft(six ? ColText(d, r, 4) : col5, 8) + PadLeft(ColText(d, r, 6), 20) +
                PadLeft(ColText(d, r, 7), 20) + PadLeft(ColText(d, r, 8), 20);
    if (six)
        s += PadLeft(col5, 8);
    return s;
}

QString CbDaySessionLine(const DataSource &d, int r, const QDate &date)
{
    // The day-session record has ten fixed fields with widths 1, 3, 8, 20, 15, 3, 14, 9, 9 and 1.
    // The date is always the given day, not a data column.
    return PadLeft(ColText(d, r, 0), 1) + PadLeft(ColText(d, r, 1), 3) +
           PadLeft(date.toString(QStringLiteral("ddMMyyyy")), 8) + PadLeft(ColText(d, r, 2), 20) +
           PadLeft(ColText(d, r, 3), 15) + PadLeft(ColText(d, r, 4), 3) + PadLeft(ColText(d, r, 5), 14) +
           PadLeft(ColText(d, r, 6), 9) + PadLeft(ColText(d, r, 7), 9) + PadLeft(ColText(d, r, 8), 1);
}

QByteArray CbFileBytes(const QStringList &lines)
{
    // An empty list gives an empty byte array without calling FormBBytes.
    return lines.isEmpty() ? QByteArray() : reportfiles::FormBBytes(lines);
}

QString CbFileName(bool futures, const QDate &date)
{
    // For example, 5 March gives 017f0503.afr for futures and 017_0503.afr otherwise; the year is
    // not part of the name.
    return (futures ? QStringLiteral("017f") : QStringLiteral("017_")) + date.toString(QStringLiteral("ddMM")) +
           QStringLiteral(".afr");
}

} // namespace reports
