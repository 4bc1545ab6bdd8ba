#include "platform/report/report_engine.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUuid>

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
    Layouter(const ReportForm &form, const DataSource &data, const QVector<int> &groupEnds, int pageCount,
             bool countOnly)
        : m_form(form), m_data(data), m_groupEnds(groupEnds), m_countOnly(countOnly)
    {
        m_doc.Title = form.Title;
        m_doc.Layout = QPageLayout(QPageSize(QPageSize::A4), form.Orientation, form.Margins, QPageLayout::Millimeter);
        const QRectF paint = m_doc.Layout.paintRect(QPageLayout::Millimeter);
        m_height = paint.height();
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
                if (breakBefore)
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
            if (it.Kind == ItemKind::Text) {
                if (!it.Column.isEmpty())
                    p.Text = m_ctx.Row < 0 ? QString() : m_data.Text(m_ctx.Row, columns[n]);
                else
                    p.Text = it.Value ? it.Value(m_ctx) : it.Caption;
            }
            p.Align = it.Align;
            p.FontSize = it.FontSize;
            p.Bold = it.Bold;
            page.Items.push_back(std::move(p));
        }
        m_y += b.Height;
    }

    const ReportForm &m_form;
    const DataSource &m_data;
    const QVector<int> &m_groupEnds;
    const bool m_countOnly;
    Document m_doc;
    Context m_ctx;
    const Band *m_footer = nullptr;
    QVector<QVector<int>> m_columns;      // per band, per item: the field's column
    QVector<const Band *> m_bands[8]; // per band kind, in form order
    int m_pages = 0;
    double m_height = 0;
    double m_y = 0;
};

} // namespace

Document Prepare(const ReportForm &form, const DataSource &data)
{
    const QVector<int> ends = groupEnds(form, data);
    // the first pass counts the pages that "page n of m" texts need
    Layouter counter(form, data, ends, 1, true);
    counter.run();
    return Layouter(form, data, ends, counter.pageCount(), false).run();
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
    const QRectF paintMm = doc.Layout.paintRect(QPageLayout::Millimeter);
    const double dpmm = device.logicalDpiX() / 25.4;
    const double dpmmY = device.logicalDpiY() / 25.4;
    // the painter's origin is the paint rectangle's corner on printers and PDFs
    const QRectF full = doc.Layout.fullRect(QPageLayout::Millimeter);
    Q_UNUSED(full);
    Q_UNUSED(paintMm);
    painter.save();
    painter.scale(dpmm, dpmmY);
    // frame lines a fifth of a millimetre wide (the painter counts in millimetres)
    painter.setPen(QPen(Qt::black, 0.2));
    QFont font(FontFamily());
    for (const PlacedItem &i : doc.Pages.value(page).Items) {
        switch (i.Kind) {
        case ItemKind::Text: {
            font.setPointSizeF(i.FontSize);
            font.setBold(i.Bold);
            // the painter counts in millimetres: a font of P points is P * 25.4 / 72 of them
            QFont scaled = font;
            scaled.setPointSizeF(i.FontSize * 25.4 / device.logicalDpiY());
            painter.setFont(scaled);
            // a caption of several lines (column titles) keeps its line breaks
            const int lines = i.Text.contains(QLatin1Char('\n')) ? 0 : int(Qt::TextSingleLine);
            painter.drawText(i.Rect, int(i.Align) | lines, i.Text);
            break;
        }
        case ItemKind::Line: painter.drawLine(i.Rect.topLeft(), i.Rect.topRight()); break;
        case ItemKind::Frame: painter.drawRect(i.Rect); break;
        }
    }
    painter.restore();
}

platform::Status PaintAll(const Document &doc, QPagedPaintDevice &device)
{
    device.setPageLayout(doc.Layout);
    QPainter painter;
    if (!painter.begin(&device))
        return platform::Error{1, QStringLiteral("Не удалось начать печать")};
    for (int p = 0; p < doc.Pages.size(); ++p) {
        if (p > 0)
            device.newPage();
        PaintPage(doc, p, painter, device);
    }
    painter.end();
    return {};
}

platform::Status WritePdf(const Document &doc, const QString &path)
{
    QPdfWriter pdf(path);
    pdf.setTitle(doc.Title);
    pdf.setCreator(QStringLiteral("tarvo"));
    pdf.setResolution(300);
    auto st = PaintAll(doc, pdf);
    if (!st)
        return platform::Error{1, QStringLiteral("Не удалось записать %1").arg(path)};
    return st;
}

platform::Status Print(const Document &doc, QWidget *parent, QString *pdfPath)
{
    Q_UNUSED(parent);
    const QString dir = qEnvironmentVariable("TARVO_PRINT_PDF_DIR");
    if (!dir.isEmpty() || QPrinterInfo::defaultPrinter().isNull()) {
        const QString folder = dir.isEmpty() ? QDir::tempPath() : dir;
        const QString path = QDir(folder).filePath(QStringLiteral("report-%1.pdf")
                                                       .arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
        if (pdfPath)
            *pdfPath = path;
        return WritePdf(doc, path);
    }
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printer.setDocName(doc.Title);
    return PaintAll(doc, printer);
}

void Preview(const Document &doc, QWidget *parent)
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
    dlg.exec();
}

} // namespace reportengine
