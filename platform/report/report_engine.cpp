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

QVariant Context::Field(const QString &column) const
{
    if (!Data || Row < 0)
        return QVariant();
    return Data->Value(Row, Data->ColumnIndex(column));
}

QString Context::Text(const QString &column) const
{
    return Field(column).toString();
}

namespace {

double sumRows(const DataSource *data, const QString &column, int first, int last)
{
    if (!data)
        return 0;
    const int c = data->ColumnIndex(column);
    double s = 0;
    for (int r = std::max(first, 0); c >= 0 && r <= last && r < data->RowCount(); ++r)
        s += data->Value(r, c).toDouble();
    return s;
}

} // namespace

double Context::GroupSum(const QString &column) const
{
    return sumRows(Data, column, GroupFirst, GroupLast);
}

double Context::TotalSum(const QString &column) const
{
    return sumRows(Data, column, 0, Data ? Data->RowCount() - 1 : -1);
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

class Layouter {
public:
    Layouter(const ReportForm &form, const DataSource &data, int pageCount) : m_form(form), m_data(data)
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
    }

    Document run()
    {
        newPage(true);
        const int rows = m_data.RowCount();
        QVector<const Band *> headers = bands(BandKind::GroupHeader);
        QVector<const Band *> footers = bands(BandKind::GroupFooter);
        QString key;
        for (int r = 0; r < rows; ++r) {
            m_ctx.Row = r;
            const QString k = groupKey(headers, footers);
            if (r == 0 || k != key) {
                if (r > 0) {
                    m_ctx.Row = r - 1;
                    emitAll(footers);
                    m_ctx.Row = r;
                }
                m_ctx.GroupFirst = r;
                m_ctx.GroupLast = groupEnd(r, headers, footers);
                const bool breakBefore = r > 0 && !headers.isEmpty() && headers.first()->NewPageBefore;
                if (breakBefore)
                    breakPage();
                emitAll(headers);
                key = k;
            }
            emitAll(bands(BandKind::Detail));
        }
        if (rows > 0) {
            m_ctx.Row = rows - 1;
            emitAll(footers);
        }
        emitAll(bands(BandKind::Summary));
        finishPage();
        return m_doc;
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

    QString groupKey(const QVector<const Band *> &headers, const QVector<const Band *> &footers) const
    {
        for (const Band *b : headers + footers)
            if (b->GroupKey)
                return b->GroupKey(m_ctx);
        return QString();
    }

    int groupEnd(int from, const QVector<const Band *> &headers, const QVector<const Band *> &footers)
    {
        Context c = m_ctx;
        c.Row = from;
        const auto keyAt = [&](int r) {
            c.Row = r;
            for (const Band *b : headers + footers)
                if (b->GroupKey)
                    return b->GroupKey(c);
            return QString();
        };
        const QString k = keyAt(from);
        int last = from;
        while (last + 1 < m_data.RowCount() && keyAt(last + 1) == k)
            ++last;
        return last;
    }

    double footerHeight() const { return m_footer ? m_footer->Height : 0; }

    void newPage(bool first)
    {
        m_doc.Pages.push_back(Page{});
        m_ctx.Page = int(m_doc.Pages.size());
        m_y = 0;
        if (first)
            emitAll(bands(BandKind::Title), false);
        emitAll(bands(BandKind::PageHeader), false);
        emitAll(bands(BandKind::ColumnHeader), false);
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
        Page &page = m_doc.Pages.back();
        for (const Item &it : b.Items) {
            if (!it.Visible || (it.PrintIf && !it.PrintIf(m_ctx)))
                continue;
            PlacedItem p;
            p.Band = b.Kind;
            p.BandName = b.Name;
            p.Name = it.Name;
            p.Kind = it.Kind;
            p.Rect = it.Rect.translated(0, m_y);
            p.Text = it.Kind == ItemKind::Text ? (it.Value ? it.Value(m_ctx) : it.Caption) : QString();
            p.Align = it.Align;
            p.FontSize = it.FontSize;
            p.Bold = it.Bold;
            page.Items.push_back(std::move(p));
        }
        m_y += b.Height;
    }

    const ReportForm &m_form;
    const DataSource &m_data;
    Document m_doc;
    Context m_ctx;
    const Band *m_footer = nullptr;
    double m_height = 0;
    double m_y = 0;
};

} // namespace

Document Prepare(const ReportForm &form, const DataSource &data)
{
    // the first pass counts the pages that "page n of m" texts need
    const int pages = int(Layouter(form, data, 1).run().Pages.size());
    return Layouter(form, data, pages).run();
}

QByteArray BandDump(const Document &doc)
{
    QByteArray out;
    for (int p = 0; p < doc.Pages.size(); ++p) {
        for (const PlacedItem &i : doc.Pages[p].Items) {
            QString text = i.Text;
            text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            out += QString::number(p + 1).toUtf8() + '\t' + BandKindName(i.Band).toUtf8() + '\t' + i.Name.toUtf8() +
                   '\t' + text.toUtf8() + '\n';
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
            painter.drawText(i.Rect, int(i.Align) | Qt::TextSingleLine, i.Text);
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
