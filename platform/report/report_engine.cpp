#include "platform/report/report_engine.h"

#include "platform/message_box.h"
#include "platform/sideways_bar.h"
#include "platform/whole_file.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QFontMetricsF>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace reportengine {

// ---- data -------------------------------------------------------------------------

int DataSource::ColumnIndex(const QString &name) const
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (ColumnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString BandKindName(BandKind kind)
{
    switch (kind) {
    case BandKind::Title: return QStringLiteral("Title");
    case BandKind::PageHeader: return QStringLiteral("PageHeader");
    case BandKind::ColumnHeader: return QStringLiteral("ColumnHeader");
    case BandKind::GroupHeader: return QStringLiteral("GroupHeader");
    case BandKind::Detail: return QStringLiteral("Detail");
    case BandKind::GroupFooter: return QStringLiteral("GroupFooter");
    case BandKind::Summary: return QStringLiteral("Summary");
    case BandKind::PageFooter: return QStringLiteral("PageFooter");
    }
    return QString();
}

int Context::Column(const QString &name) const
{
    for (const KnownColumn &k : m_known)
        if (k.Data == Data && k.Name == name)
            return k.Index;
    const int index = Data ? Data->ColumnIndex(name) : -1;
    m_known.push_back(KnownColumn{Data, name, index});
    return index;
}

QVariant Context::Field(const QString &column) const
{
    if (!Data || Row < 0)
        return QVariant();
    return Data->Value(Row, Column(column));
}

QString Context::Text(const QString &column) const
{
    if (!Data || Row < 0)
        return QString();
    return Data->Text(Row, Column(column));
}

namespace {

double sumRows(const DataSource *data, int c, int first, int last)
{
    if (!data)
        return 0;
    double s = 0;
    for (int r = std::max(first, 0); c >= 0 && r <= last && r < data->RowCount(); ++r)
        s += data->Number(r, c);
    return s;
}

} // namespace

double Context::GroupSum(const QString &column) const
{
    return sumRows(Data, Column(column), GroupFirst, GroupLast);
}

double Context::TotalSum(const QString &column) const
{
    return sumRows(Data, Column(column), 0, Data ? Data->RowCount() - 1 : -1);
}

// ---- form helpers -------------------------------------------------------------------

Band &ReportForm::AddBand(BandKind kind, const QString &name, double height)
{
    Band b;
    b.Kind = kind;
    b.Name = name;
    b.Height = height;
    Bands.push_back(std::move(b));
    return Bands.back();
}

Item ReportForm::Text(const QString &name, const QRectF &rect, const QString &caption)
{
    Item i;
    i.Name = name;
    i.Rect = rect;
    i.Caption = caption;
    return i;
}

Item ReportForm::Field(const QString &name, const QRectF &rect, const QString &column)
{
    Item i = Text(name, rect, QString());
    i.Column = column;
    i.Value = [column](const Context &c) { return c.Text(column); };
    return i;
}

Item ReportForm::Calc(const QString &name, const QRectF &rect, std::function<QString(const Context &)> value)
{
    Item i = Text(name, rect, QString());
    i.Value = std::move(value);
    return i;
}

// ---- text measure -----------------------------------------------------------------

namespace {

// Metrics at a large reference size without hinting: widths scale with the
// size, so one set of metrics measures every size.
constexpr double kRefPixels = 1000.0;

struct RefMetrics {
    QFontMetricsF metrics;
    double advance[0x500]; // the common characters' advances, at the reference size
};

QFont referenceFont(bool bold)
{
    QFont f(FontFamily());
    f.setPixelSize(int(kRefPixels));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

const RefMetrics &refMetrics(bool bold)
{
    static const auto make = [](bool b) {
        auto *m = new RefMetrics{QFontMetricsF(referenceFont(b)), {}};
        for (int c = 0; c < 0x500; ++c)
            m->advance[c] = m->metrics.horizontalAdvance(QChar(c));
        return m;
    };
    static const RefMetrics *plain = make(false);
    static const RefMetrics *boldOne = make(true);
    return bold ? *boldOne : *plain;
}

// The mm of one reference pixel at the point size.
double mmPerRefPixel(double pointSize)
{
    return pointSize * 25.4 / 72.0 / kRefPixels;
}

// Lines at blanks so that each fits the width (a word wider than the width
// stands alone on its line); none when the text has no blank to break at.
QStringList wrapped(const QString &text, double widthMm, double pointSize, bool bold)
{
    QStringList lines;
    for (const QString &para : text.split(QLatin1Char('\n'))) {
        // words with the blanks before them kept as they are (the painter keeps
        // them too); a break drops the blanks at it
        QString line;
        qsizetype i = 0;
        while (i < para.size()) {
            qsizetype w = i;
            while (w < para.size() && para[w] == QLatin1Char(' '))
                ++w;
            qsizetype e = w;
            while (e < para.size() && para[e] != QLatin1Char(' '))
                ++e;
            const QString blanks = para.mid(i, w - i), word = para.mid(w, e - w);
            const QString next = line + blanks + word;
            if (!line.trimmed().isEmpty() && !word.isEmpty() && TextWidthMm(next, pointSize, bold) > widthMm) {
                lines << line;
                line = word;
            } else {
                line = next;
            }
            i = e;
        }
        lines << line;
    }
    return lines;
}

} // namespace

double TextWidthMm(const QString &line, double pointSize, bool bold)
{
    const RefMetrics &m = refMetrics(bold);
    double w = 0;
    for (const QChar c : line)
        w += c.unicode() < 0x500 ? m.advance[c.unicode()] : m.metrics.horizontalAdvance(c);
    return w * mmPerRefPixel(pointSize);
}

double LineHeightMm(double pointSize, bool bold)
{
    return refMetrics(bold).metrics.height() * mmPerRefPixel(pointSize);
}

namespace {

// The smallest size a text is stepped down to; below it the cell is too small
// for any reader, and the text is left to the check to report.
constexpr double kSmallestPoint = 3.0;
// Room kept free inside a cell, in mm (the painter's rounding and the frame).
constexpr double kCellPad = 0.4;

bool fitsAt(const QStringList &lines, double widthMm, double heightMm, double pt, bool bold)
{
    if (lines.size() * LineHeightMm(pt, bold) > heightMm + 1e-6)
        return false;
    for (const QString &l : lines)
        if (TextWidthMm(l, pt, bold) > widthMm)
            return false;
    return true;
}

// Fits a placed text into its cell: wraps a text of words where the cell has
// room for more lines, and steps the font down until it fits.
void fitText(PlacedItem &p)
{
    if (p.Text.isEmpty())
        return;
    const double width = std::max(p.Rect.width() - kCellPad, 0.1);
    const double height = p.Rect.height();
    const bool multi = p.Text.contains(QLatin1Char('\n'));
    // the quick answer of most cells: one short line
    if (!multi && TextWidthMm(p.Text, p.FontSize, p.Bold) <= width &&
        LineHeightMm(p.FontSize, p.Bold) <= height + 1e-6)
        return;
    // the largest size at which the text fits, as it stands (its own lines) or
    // wrapped at its blanks; the larger of the two wins
    const auto largest = [&](bool wrap) -> double {
        for (double pt = p.FontSize; pt >= kSmallestPoint - 1e-6; pt -= 0.25) {
            const QStringList lines = wrap ? wrapped(p.Text, width, pt, p.Bold) : p.Text.split(QLatin1Char('\n'));
            // one line that is too low for its cell but fits its width stays
            const double room = lines.size() == 1 ? std::max(height, LineHeightMm(pt, p.Bold)) : height;
            if (fitsAt(lines, width, room, pt, p.Bold))
                return pt;
        }
        return 0;
    };
    const double asItIs = largest(false);
    const double asWrapped = p.Text.contains(QLatin1Char(' ')) ? largest(true) : 0;
    if (asWrapped > asItIs) {
        p.FontSize = asWrapped;
        p.WordWrap = wrapped(p.Text, width, asWrapped, p.Bold).size() > 1;
    } else {
        p.FontSize = asItIs > 0 ? asItIs : kSmallestPoint;
    }
}

// The widest right edge of the form's items, in mm.
double formWidth(const ReportForm &form)
{
    double w = 0;
    for (const Band &b : form.Bands)
        for (const Item &i : b.Items)
            if (i.Visible)
                w = std::max(w, i.Rect.right());
    return w;
}

} // namespace

// ---- layout -----------------------------------------------------------------------

namespace {

// For every row, the last row of its group (rows whose group key stays the
// same); the keys are asked once for both passes.
QVector<int> groupEnds(const ReportForm &form, const DataSource &data)
{
    const Band *keyed = nullptr;
    for (BandKind kind : {BandKind::GroupHeader, BandKind::GroupFooter}) {
        for (const Band &b : form.Bands)
            if (b.Kind == kind && b.GroupKey) {
                keyed = &b;
                break;
            }
        if (keyed)
            break;
    }
    const int rows = data.RowCount();
    QVector<int> ends(rows, rows - 1);
    if (!keyed || rows == 0)
        return ends;
    Context c;
    c.Data = &data;
    c.Row = 0;
    QString key = keyed->GroupKey(c);
    int first = 0;
    for (int r = 1; r <= rows; ++r) {
        QString next;
        if (r < rows) {
            c.Row = r;
            next = keyed->GroupKey(c);
            if (next == key)
                continue;
        }
        for (int g = first; g < r; ++g)
            ends[g] = r - 1;
        first = r;
        key = std::move(next);
    }
    return ends;
}

class Layouter {
public:
    // countOnly: only the pages are counted (band heights and breaks decide
    // them); nothing is placed.
    // scale: the form's millimetres to the page's (1 unless the form is
    // wider than its page)
    Layouter(const ReportForm &form, const DataSource &data, const QVector<int> &groupEnds, int pageCount,
             bool countOnly, QPageLayout::Orientation orientation, double scale)
        : m_form(form), m_data(data), m_groupEnds(groupEnds), m_countOnly(countOnly), m_scale(scale)
    {
        m_doc.Title = form.Title;
        m_doc.Layout = QPageLayout(QPageSize(QPageSize::A4), orientation, form.Margins, QPageLayout::Millimeter);
        const QRectF paint = m_doc.Layout.paintRect(QPageLayout::Millimeter);
        m_height = paint.height() / scale;
        m_ctx.Data = &data;
        m_ctx.PageCount = pageCount;
        for (const Band &b : form.Bands)
            if (b.Kind == BandKind::PageFooter)
                m_footer = &b;
        // each field item's column, looked up once
        m_columns.resize(form.Bands.size());
        for (int b = 0; b < form.Bands.size(); ++b)
            for (const Item &it : form.Bands[b].Items)
                m_columns[b] << (it.Column.isEmpty() ? -1 : m_ctx.Column(it.Column));
        for (BandKind kind : {BandKind::Title, BandKind::PageHeader, BandKind::ColumnHeader, BandKind::GroupHeader,
                              BandKind::Detail, BandKind::GroupFooter, BandKind::Summary})
            m_bands[int(kind)] = bands(kind);
    }

    int pageCount() const { return m_pages; }

    Document run()
    {
        newPage(true);
        const int rows = m_data.RowCount();
        const QVector<const Band *> &headers = m_bands[int(BandKind::GroupHeader)];
        const QVector<const Band *> &footers = m_bands[int(BandKind::GroupFooter)];
        const QVector<const Band *> &details = m_bands[int(BandKind::Detail)];
        for (int r = 0; r < rows; ++r) {
            m_ctx.Row = r;
            if (r == 0 || m_groupEnds[r - 1] < r) {
                if (r > 0) {
                    m_ctx.Row = r - 1;
                    emitAll(footers);
                    m_ctx.Row = r;
                }
                m_ctx.GroupFirst = r;
                m_ctx.GroupLast = m_groupEnds[r];
                const bool breakBefore = r > 0 && !headers.isEmpty() && headers.first()->NewPageBefore;
                if (breakBefore || !fitsOnThisPage(heightOf(headers) + heightOf(details)))
                    breakPage();
                emitAll(headers);
            }
            emitAll(details);
        }
        if (rows > 0) {
            m_ctx.Row = rows - 1;
            emitAll(footers);
        }
        emitAll(m_bands[int(BandKind::Summary)]);
        finishPage();
        return std::move(m_doc);
    }

private:
    QVector<const Band *> bands(BandKind kind) const
    {
        QVector<const Band *> out;
        for (const Band &b : m_form.Bands)
            if (b.Kind == kind)
                out << &b;
        return out;
    }

    double footerHeight() const { return m_footer ? m_footer->Height : 0; }

    static double heightOf(const QVector<const Band *> &list)
    {
        double h = 0;
        for (const Band *b : list)
            h += b->Height;
        return h;
    }

    // True when height fits under what the page holds, or when the page holds
    // nothing but its fixed bands (a new page would not give more room).
    bool fitsOnThisPage(double height) const
    {
        return m_y <= m_bodyTop || m_y + height <= m_height - footerHeight();
    }

    void newPage(bool first)
    {
        ++m_pages;
        if (!m_countOnly) {
            // a page holds about as many items as the one before it
            const qsizetype before = m_doc.Pages.isEmpty() ? 0 : m_doc.Pages.back().Items.size();
            m_doc.Pages.push_back(Page{});
            m_doc.Pages.back().Items.reserve(before + 16);
        }
        m_ctx.Page = m_pages;
        m_y = 0;
        if (first)
            emitAll(m_bands[int(BandKind::Title)], false);
        emitAll(m_bands[int(BandKind::PageHeader)], false);
        emitAll(m_bands[int(BandKind::ColumnHeader)], false);
        m_bodyTop = m_y;
    }

    void finishPage()
    {
        if (m_footer) {
            m_y = m_height - m_footer->Height;
            place(*m_footer);
        }
    }

    void breakPage()
    {
        finishPage();
        newPage(false);
    }

    void emitAll(const QVector<const Band *> &list, bool mayBreak = true)
    {
        for (const Band *b : list) {
            if (mayBreak && m_y + b->Height > m_height - footerHeight() && m_y > 0)
                breakPage();
            place(*b);
        }
    }

    void place(const Band &b)
    {
        if (m_countOnly) {
            m_y += b.Height;
            return;
        }
        Page &page = m_doc.Pages.back();
        const QVector<int> &columns = m_columns[int(&b - m_form.Bands.constData())];
        for (int n = 0; n < b.Items.size(); ++n) {
            const Item &it = b.Items[n];
            if (!it.Visible || (it.PrintIf && !it.PrintIf(m_ctx)))
                continue;
            PlacedItem p;
            p.Band = b.Kind;
            p.BandName = b.Name;
            p.Name = it.Name;
            p.Kind = it.Kind;
            p.Rect = it.Rect.translated(0, m_y);
            if (m_scale != 1.0)
                p.Rect = QRectF(p.Rect.x() * m_scale, p.Rect.y() * m_scale, p.Rect.width() * m_scale,
                                p.Rect.height() * m_scale);
            p.Align = it.Align;
            p.FontSize = it.FontSize * m_scale;
            p.Bold = it.Bold;
            if (it.Kind == ItemKind::Text) {
                if (!it.Column.isEmpty())
                    p.Text = m_ctx.Row < 0 ? QString() : m_data.Text(m_ctx.Row, columns[n]);
                else
                    p.Text = it.Value ? it.Value(m_ctx) : it.Caption;
                fitText(p);
            }
            page.Items.push_back(std::move(p));
        }
        m_y += b.Height;
    }

    const ReportForm &m_form;
    const DataSource &m_data;
    const QVector<int> &m_groupEnds;
    const bool m_countOnly;
    const double m_scale;
    Document m_doc;
    Context m_ctx;
    const Band *m_footer = nullptr;
    QVector<QVector<int>> m_columns;  // per band, per item: the field's column
    QVector<const Band *> m_bands[8]; // per band kind, in form order
    int m_pages = 0;
    double m_height = 0;
    double m_y = 0;
    double m_bodyTop = 0; // where the rows of the current page begin
};

} // namespace

Document Prepare(const ReportForm &form, const DataSource &data)
{
    const QVector<int> ends = groupEnds(form, data);
    // a form wider than its page: landscape, and scaled when wider than that
    QPageLayout::Orientation orientation = form.Orientation;
    double scale = 1.0;
    const double width = formWidth(form);
    const auto paintWidth = [&](QPageLayout::Orientation o) {
        return QPageLayout(QPageSize(QPageSize::A4), o, form.Margins, QPageLayout::Millimeter)
            .paintRect(QPageLayout::Millimeter)
            .width();
    };
    if (width > paintWidth(orientation) + 0.01) {
        orientation = QPageLayout::Landscape;
        if (width > paintWidth(orientation) + 0.01)
            scale = paintWidth(orientation) / width;
    }
    // the first pass counts the pages that "page n of m" texts need
    Layouter counter(form, data, ends, 1, true, orientation, scale);
    counter.run();
    return Layouter(form, data, ends, counter.pageCount(), false, orientation, scale).run();
}

namespace {

// Appends text as UTF-8 with no temporary (with blank, tabs and line feeds
// become blanks); a
// lone surrogate takes Qt's own conversion, so the bytes are always those of
// QString::toUtf8.
void appendUtf8(QByteArray &out, const QString &text, bool blank)
{
    const qsizetype at = out.size();
    out.resize(at + text.size() * 3);
    auto *d = reinterpret_cast<unsigned char *>(out.data() + at);
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            d[o++] = blank && (c == u'\t' || c == u'\n') ? ' ' : static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            d[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            d[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            d[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out.truncate(at);
            QString whole = text;
            if (blank)
                whole.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            out += whole.toUtf8();
            return;
        }
    }
    out.truncate(at + o);
}

} // namespace

QByteArray BandDump(const Document &doc)
{
    QByteArray kinds[8];
    for (int k = 0; k < 8; ++k)
        kinds[k] = BandKindName(BandKind(k)).toUtf8();
    qsizetype items = 0;
    for (const Page &page : doc.Pages)
        items += page.Items.size();
    QByteArray out;
    out.reserve(items * 48);
    for (int p = 0; p < doc.Pages.size(); ++p) {
        const QByteArray page = QByteArray::number(p + 1);
        for (const PlacedItem &i : doc.Pages[p].Items) {
            out += page;
            out += '\t';
            out += kinds[int(i.Band)];
            out += '\t';
            appendUtf8(out, i.Name, false);
            out += '\t';
            appendUtf8(out, i.Text, true);
            out += '\n';
        }
    }
    return out;
}

// ---- painting ---------------------------------------------------------------------

QString FontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

void PaintPage(const Document &doc, int page, QPainter &painter, QPagedPaintDevice &device)
{
    // the painter's origin is the paint rectangle's corner on printers and
    // PDFs; positions go to device pixels and fonts keep their point sizes, so
    // the text is laid out at the device's full resolution
    const double dpmm = device.logicalDpiX() / 25.4;
    const double dpmmY = device.logicalDpiY() / 25.4;
    const auto px = [&](const QRectF &r) {
        return QRectF(r.x() * dpmm, r.y() * dpmmY, r.width() * dpmm, r.height() * dpmmY);
    };
    painter.save();
    // frame lines a fifth of a millimetre wide
    painter.setPen(QPen(Qt::black, 0.2 * dpmm));
    QFont font(FontFamily());
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    for (const PlacedItem &i : doc.Pages.value(page).Items) {
        switch (i.Kind) {
        case ItemKind::Text: {
            font.setPointSizeF(i.FontSize);
            font.setBold(i.Bold);
            painter.setFont(font);
            // a caption of several lines (column titles) keeps its line breaks;
            // a fitted title wraps at its blanks
            const int lines = i.WordWrap                           ? int(Qt::TextWordWrap)
                              : i.Text.contains(QLatin1Char('\n')) ? 0
                                                                   : int(Qt::TextSingleLine);
            painter.drawText(px(i.Rect), int(i.Align) | lines, i.Text);
            break;
        }
        case ItemKind::Line: {
            const QRectF r = px(i.Rect);
            painter.drawLine(r.topLeft(), r.topRight());
            break;
        }
        case ItemKind::Frame: painter.drawRect(px(i.Rect)); break;
        }
    }
    painter.restore();
}

namespace {

// Texts of one line closer than this run together for the reader (one blank
// of the report's font is about 0.8 mm).
constexpr double kMinTextGapMm = 1.5;

// Where the glyphs of a text item stand across its cell, in mm on the page.
struct TextSpan {
    const PlacedItem *item;
    double left, right;
};

TextSpan textSpan(const PlacedItem &i)
{
    const QFontMetricsF fm(referenceFont(i.Bold));
    const double k = mmPerRefPixel(i.FontSize);
    const QRectF r = i.Rect.normalized();
    const int flags = int(i.Align) | (i.WordWrap ? int(Qt::TextWordWrap) : 0);
    // the blanks at its ends are painted too: they stand between the glyphs
    // and the cell's edge
    const QString t = i.Text;
    const QString inner = t.trimmed();
    const double whole = fm.boundingRect(QRectF(0, 0, r.width() / k, 1e6), flags, t).width() * k;
    const double glyphs = fm.boundingRect(QRectF(0, 0, r.width() / k, 1e6), flags, inner).width() * k;
    qsizetype lead = 0;
    while (lead < t.size() && t.at(lead).isSpace())
        ++lead;
    const double before = t.contains(QLatin1Char('\n')) ? 0 : fm.horizontalAdvance(t.left(lead)) * k;
    double start = r.left();
    if (i.Align & Qt::AlignRight)
        start = r.right() - whole;
    else if (i.Align & Qt::AlignHCenter)
        start = r.center().x() - whole / 2;
    return {&i, start + before, start + before + glyphs};
}

// Neighbouring texts of one line must keep a gap between them.
QStringList gapProblems(const Page &page, int p)
{
    std::vector<TextSpan> spans;
    for (const PlacedItem &i : page.Items)
        if (i.Kind == ItemKind::Text && !i.Text.trimmed().isEmpty())
            spans.push_back(textSpan(i));
    std::sort(spans.begin(), spans.end(),
              [](const TextSpan &a, const TextSpan &b) { return a.item->Rect.top() < b.item->Rect.top(); });
    QStringList out;
    for (std::size_t a = 0; a < spans.size(); ++a) {
        const QRectF ra = spans[a].item->Rect.normalized();
        for (std::size_t b = a + 1; b < spans.size(); ++b) {
            const QRectF rb = spans[b].item->Rect.normalized();
            if (rb.top() >= ra.bottom())
                break;
            // one line: the cells share at least half the lower one's height
            const double shared = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
            if (shared < std::min(ra.height(), rb.height()) / 2)
                continue;
            const bool aFirst = spans[a].left + spans[a].right <= spans[b].left + spans[b].right;
            const TextSpan &l = aFirst ? spans[a] : spans[b];
            const TextSpan &r = aFirst ? spans[b] : spans[a];
            const double gap = r.left - l.right;
            if (gap < kMinTextGapMm)
                out << QStringLiteral("page %1: %2/%3 '%4' and %5/%6 '%7' run together (%8 mm apart)")
                           .arg(p + 1)
                           .arg(l.item->BandName, l.item->Name, l.item->Text, r.item->BandName, r.item->Name,
                                r.item->Text)
                           .arg(gap, 0, 'f', 1);
        }
    }
    return out;
}

} // namespace

QStringList LayoutProblems(const Document &doc)
{
    QStringList out;
    const QRectF paint = doc.Layout.paintRect(QPageLayout::Millimeter);
    const QRectF page(0, 0, paint.width(), paint.height());
    const auto where = [](int p, const PlacedItem &i) {
        return QStringLiteral("page %1: %2/%3 '%4'").arg(p + 1).arg(i.BandName, i.Name, i.Text);
    };
    for (int p = 0; p < doc.Pages.size(); ++p) {
        for (const PlacedItem &i : doc.Pages[p].Items) {
            const QRectF r = i.Rect.normalized();
            if (r.left() < page.left() - 0.01 || r.top() < page.top() - 0.01 || r.right() > page.right() + 0.01 ||
                r.bottom() > page.bottom() + 0.01)
                out << where(p, i) +
                           QStringLiteral(" lies off the page (%1,%2 %3x%4 mm)")
                               .arg(i.Rect.x(), 0, 'f', 1)
                               .arg(i.Rect.y(), 0, 'f', 1)
                               .arg(i.Rect.width(), 0, 'f', 1)
                               .arg(i.Rect.height(), 0, 'f', 1);
            if (i.Kind != ItemKind::Text || i.Text.trimmed().isEmpty())
                continue;
            // the font's own layout, at the reference size, without the engine's shortcuts
            QFont f = referenceFont(i.Bold);
            const QFontMetricsF fm(f);
            const double k = mmPerRefPixel(i.FontSize);
            const int flags = int(i.Align) | (i.WordWrap ? int(Qt::TextWordWrap) : 0);
            const QRectF need =
                fm.boundingRect(QRectF(0, 0, i.Rect.width() / k, 1e6), flags, i.Text.trimmed());
            const int lines = i.WordWrap ? int(std::lround(need.height() / fm.height()))
                                         : int(i.Text.trimmed().count(QLatin1Char('\n'))) + 1;
            const double w = need.width() * k;
            const double h = lines * fm.height() * k;
            if (w > i.Rect.width() + 0.05)
                out << where(p, i) + QStringLiteral(" %1 mm wide in %2 mm").arg(w, 0, 'f', 1).arg(i.Rect.width(), 0, 'f', 1);
            // one line may stand a little taller than a low cell; more lines may not
            if (lines > 1 && h > i.Rect.height() + 0.05)
                out << where(p, i) + QStringLiteral(" %1 lines (%2 mm) in %3 mm")
                                         .arg(lines)
                                         .arg(h, 0, 'f', 1)
                                         .arg(i.Rect.height(), 0, 'f', 1);
            if (lines == 1 && fm.ascent() * k > i.Rect.height() + 0.05)
                out << where(p, i) + QStringLiteral(" %1 mm high in %2 mm").arg(fm.ascent() * k, 0, 'f', 1).arg(i.Rect.height(), 0, 'f', 1);
        }
        out << gapProblems(doc.Pages[p], p);
    }
    return out;
}

const QString kStopped = QStringLiteral("Печать прервана");

platform::Status PaintAll(const Document &doc, QPagedPaintDevice &device, const PageProgress &progress)
{
    device.setPageLayout(doc.Layout);
    QPainter painter;
    if (!painter.begin(&device))
        return platform::Error{1, QStringLiteral("Не удалось начать печать")};
    for (int p = 0; p < doc.Pages.size(); ++p) {
        if (progress && !progress(p + 1, int(doc.Pages.size()))) {
            painter.end();
            return platform::Error{2, kStopped};
        }
        if (p > 0)
            device.newPage();
        PaintPage(doc, p, painter, device);
    }
    if (!painter.end())
        return platform::Error{1, QStringLiteral("Не удалось завершить печать")};
    return {};
}

platform::Status WritePdf(const Document &doc, const QString &path, const PageProgress &progress)
{
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&bytes);
        pdf.setTitle(doc.Title);
        pdf.setCreator(QStringLiteral("tarvo"));
        pdf.setResolution(300);
        if (auto st = PaintAll(doc, pdf, progress); !st)
            return st.error().code == 2 ? st : platform::Error{1, QStringLiteral("Не удалось записать %1").arg(path)};
    }
    return platform::writeFileWhole(path, bytes.data(), QStringLiteral("Не удалось записать %1: %2"));
}

bool HasPrinter()
{
    return !QPrinterInfo::defaultPrinter().isNull();
}

QString NoPrinterQuestion()
{
    return QStringLiteral("Принтер не установлен. Сохранить отчет в файл PDF?");
}

QString PdfNameOf(const QString &title)
{
    QString name = title.simplified();
    for (QChar &c : name)
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("report"));
    return name + QStringLiteral(".pdf");
}

namespace {

// The engine's progress window: "page n of m" with a button that stops.
class PrintProgress {
public:
    PrintProgress(QWidget *parent, const QString &title, int pages)
        : m_box(QStringLiteral("Печать отчета"), QStringLiteral("Прервать"), 0, std::max(pages, 1), parent)
    {
        m_box.setObjectName(QStringLiteral("PrintProgress"));
        m_box.setWindowTitle(title);
        m_box.setWindowModality(Qt::WindowModal);
        m_box.setMinimumDuration(300);
        m_box.setAutoClose(false);
        m_box.setAutoReset(false);
    }
    PageProgress step()
    {
        return [this](int page, int count) {
            m_box.setLabelText(QStringLiteral("Печать отчета: страница %1 из %2").arg(page).arg(count));
            m_box.setValue(page - 1);
            QCoreApplication::processEvents();
            return !m_box.wasCanceled();
        };
    }

private:
    QProgressDialog m_box;
};

} // namespace

platform::Status Print(const Document &doc, QWidget *parent, QString *pdfPath, const QString &pdfProposal,
                       const PdfNameDialog &askName)
{
    if (pdfPath)
        pdfPath->clear();
    const QString dir = qEnvironmentVariable("TARVO_PRINT_PDF_DIR");
    if (!dir.isEmpty()) {
        const QString path = QDir(dir).filePath(QStringLiteral("report-%1.pdf")
                                                    .arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
        auto st = WritePdf(doc, path);
        if (st && pdfPath)
            *pdfPath = path;
        return st;
    }
    if (!HasPrinter()) {
        if (platform::messageBox(NoPrinterQuestion(), platform::captionConfirm(), platform::BoxButtons::YesNo,
                                 platform::BoxIcon::Question, platform::BoxButton::Yes, parent) != platform::BoxButton::Yes)
            return {};
        const QString proposal = pdfProposal.isEmpty() ? PdfNameOf(doc.Title) : pdfProposal;
        QString path;
        if (askName) {
            path = askName(proposal);
        } else {
            QFileDialog dlg(parent, QStringLiteral("Сохранить отчет в PDF"), proposal,
                            QStringLiteral("PDF (*.pdf)"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setDefaultSuffix(QStringLiteral("pdf"));
            dlg.selectFile(proposal);
            if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                path = dlg.selectedFiles().first();
        }
        if (path.isEmpty())
            return {};
        PrintProgress progress(parent, doc.Title, int(doc.Pages.size()));
        auto st = WritePdf(doc, path, progress.step());
        if (st && pdfPath)
            *pdfPath = path;
        return st;
    }
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printer.setDocName(doc.Title);
    PrintProgress progress(parent, doc.Title, int(doc.Pages.size()));
    auto st = PaintAll(doc, printer, progress.step());
    if (!st && st.error().code == 2)
        printer.abort();
    return st;
}

namespace {

// The preview dialog's own action of that text (the dialog's texts, translated
// as the dialog translates them).
QAction *previewAction(QToolBar *bar, const char *text)
{
    const QString caption = QCoreApplication::translate("QPrintPreviewDialog", text);
    for (QAction *a : bar->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// The control of a bar entry that takes the focus (an entry may be a box
// around its field).
QWidget *tabStop(QWidget *entry)
{
    if (!entry || entry->isHidden())
        return nullptr;
    if (entry->focusPolicy() & Qt::TabFocus)
        return entry;
    for (QWidget *child : entry->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    return nullptr;
}

// A page button that its own step turns off (the first or the last page
// reached) hands the keyboard to the pages, not on to the next button of the
// bar, where a second key would press that one.
class FocusBackToPages : public QObject {
public:
    FocusBackToPages(QWidget *pages, QObject *parent) : QObject(parent), m_pages(pages) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut && !static_cast<QWidget *>(watched)->isEnabled() && m_pages)
            QTimer::singleShot(0, m_pages, [pages = m_pages] {
                if (pages && pages->isVisible())
                    pages->setFocus(Qt::OtherFocusReason);
            });
        return false;
    }

private:
    QPointer<QWidget> m_pages;
};

// The preview worked by keys: every button of the bar takes the focus, and
// Tab walks the bar in its order before the pages; Ctrl+P prints the report
// as the print of a report window does, Ctrl++ and Ctrl+- zoom; Esc closes
// the preview (the dialog's own key), PgUp, PgDn and the arrows scroll the
// pages that have the focus.
void keyboardPreview(QPrintPreviewDialog &dlg, const Document &doc, const PreviewPrint &how)
{
    auto *bar = dlg.findChild<QToolBar *>();
    auto *pages = dlg.findChild<QPrintPreviewWidget *>();
    if (!bar || !pages)
        return;
    QList<QWidget *> stops;
    for (QAction *a : bar->actions()) {
        QWidget *entry = bar->widgetForAction(a);
        if (auto *button = qobject_cast<QToolButton *>(entry))
            button->setFocusPolicy(Qt::TabFocus);
        if (QWidget *stop = tabStop(entry))
            stops << stop;
    }
    // the keyboard on the pages (PgUp, PgDn and the arrows scroll them)
    if (auto *view = pages->findChild<QGraphicsView *>()) {
        stops << view;
        pages->setFocusProxy(view);
        view->setFocus(Qt::OtherFocusReason);
    }
    for (int i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    // the bar folds nothing away behind its arrow, where Tab would not reach:
    // in a narrowed preview it scrolls sideways, above the pages
    if (auto *holder = qobject_cast<QMainWindow *>(bar->parentWidget()); holder && dlg.layout()) {
        holder->removeToolBar(bar);
        if (auto *box = qobject_cast<QBoxLayout *>(dlg.layout()))
            box->insertWidget(0, platform::scrollBarSideways(bar, &dlg));
    }
    // at first wide enough for the whole bar, and tall enough to read a
    // page, not a strip
    const QScreen *screen = dlg.screen() ? dlg.screen() : QGuiApplication::primaryScreen();
    const int tall = screen ? screen->availableGeometry().height() * 3 / 4 : 600;
    dlg.resize(std::max(dlg.sizeHint().width(), bar->sizeHint().width() + 2 * bar->style()->pixelMetric(QStyle::PM_ToolBarFrameWidth) + 16),
               std::max(dlg.sizeHint().height(), tall));

    const std::pair<const char *, const char *> names[] = {
        {"Print", "PreviewPrint"},
        {"Page setup", "PreviewPageSetup"},
        {"Zoom in", "PreviewZoomIn"},
        {"Zoom out", "PreviewZoomOut"},
        {"First page", "PreviewFirst"},
        {"Previous page", "PreviewPrior"},
        {"Next page", "PreviewNext"},
        {"Last page", "PreviewLast"},
        {"Portrait", "PreviewPortrait"},
        {"Landscape", "PreviewLandscape"},
    };
    for (const auto &[text, name] : names)
        if (QAction *a = previewAction(bar, text))
            a->setObjectName(QString::fromLatin1(name));
    if (auto *view = pages->findChild<QGraphicsView *>()) {
        auto *keeper = new FocusBackToPages(view, &dlg);
        for (const char *text : {"First page", "Previous page", "Next page", "Last page"})
            if (QAction *a = previewAction(bar, text))
                if (QWidget *button = bar->widgetForAction(a))
                    button->installEventFilter(keeper);
    }

    // print: the engine's print (the default printer, else a PDF), and the
    // preview stays for more
    if (QAction *print = previewAction(bar, "Print")) {
        QObject::disconnect(print, nullptr, &dlg, nullptr);
        print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        QObject::connect(print, &QAction::triggered, &dlg, [&dlg, &doc, &how] {
            if (auto st = how ? how(&dlg) : Print(doc, &dlg); !st)
                platform::showError(st.error().text, &dlg);
        });
    }
    // the zoom buttons zoom on their click, not on their action
    const auto zoomKeys = [&dlg, bar](const char *text, const QList<QKeySequence> &keys) {
        QAction *a = previewAction(bar, text);
        auto *button = a ? qobject_cast<QToolButton *>(bar->widgetForAction(a)) : nullptr;
        if (!button)
            return;
        for (const QKeySequence &key : keys)
            QObject::connect(new QShortcut(key, &dlg), &QShortcut::activated, button, &QToolButton::click);
    };
    zoomKeys("Zoom in", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomKeys("Zoom out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
}

} // namespace

void Preview(const Document &doc, QWidget *parent, const PreviewPrint &print)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(doc.Layout);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("ReportPreview"));
    dlg.setWindowTitle(doc.Title);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&doc](QPrinter *p) {
        p->setPageLayout(doc.Layout);
        QPainter painter(p);
        for (int i = 0; i < doc.Pages.size(); ++i) {
            if (i > 0)
                p->newPage();
            PaintPage(doc, i, painter, *p);
        }
    });
    keyboardPreview(dlg, doc, print);
    dlg.exec();
}

} // namespace reportengine
