#pragma once

// A banded report engine. A form is data: bands (title, page header, column
// header, group header, detail, group footer, summary, page footer) holding
// items (text, line, frame), plus small handlers for values and visibility.
// The engine lays the rows of a data source into pages of positioned items,
// each knowing its band and name; the band dump, the PDF, the printer and the
// preview only paint or write those pages. Positions are in millimetres.

#include "platform/result.h"

#include <QFont>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QPainter;
class QPagedPaintDevice;
class QWidget;

namespace reportengine {

// The rows a report prints.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int column) const = 0;
    virtual QVariant Value(int row, int column) const = 0;
    // Value(row, column) as text and as a number; a source may answer them
    // without making the QVariant.
    virtual QString Text(int row, int column) const { return Value(row, column).toString(); }
    virtual double Number(int row, int column) const { return Value(row, column).toDouble(); }
    // -1 when no column has the name (compared without regard to case).
    int ColumnIndex(const QString &name) const;
};

// Rows held in memory.
class TableSource : public DataSource {
public:
    TableSource() = default;
    explicit TableSource(QStringList columns) : Columns(std::move(columns)) {}
    QStringList Columns;
    QVector<QVector<QVariant>> Rows;
    int RowCount() const override { return int(Rows.size()); }
    int ColumnCount() const override { return int(Columns.size()); }
    QString ColumnName(int column) const override { return Columns.value(column); }
    QVariant Value(int row, int column) const override
    {
        if (row < 0 || row >= Rows.size())
            return QVariant();
        const QVector<QVariant> &r = Rows[row];
        return column >= 0 && column < r.size() ? r[column] : QVariant();
    }
    QString Text(int row, int column) const override
    {
        const QVariant *v = at(row, column);
        return v ? v->toString() : QString();
    }
    double Number(int row, int column) const override
    {
        const QVariant *v = at(row, column);
        return v ? v->toDouble() : 0.0;
    }

private:
    const QVariant *at(int row, int column) const
    {
        if (row < 0 || row >= Rows.size() || column < 0 || column >= Rows[row].size())
            return nullptr;
        return &Rows[row][column];
    }
};

enum class BandKind { Title,
                      PageHeader,
                      ColumnHeader,
                      GroupHeader,
                      Detail,
                      GroupFooter,
                      Summary,
                      PageFooter };
QString BandKindName(BandKind kind);

// What a value or visibility handler sees.
struct Context {
    const DataSource *Data = nullptr;
    int Row = -1;        // the current row (the last printed one in footers)
    int GroupFirst = -1; // rows of the current group
    int GroupLast = -1;
    int Page = 1;
    int PageCount = 1;
    QVariant Field(const QString &column) const;
    QString Text(const QString &column) const;
    // Sum of a column over the current group's rows, or over every row.
    double GroupSum(const QString &column) const;
    double TotalSum(const QString &column) const;
    // The data's column of that name; each name is looked up once per run.
    int Column(const QString &name) const;

private:
    struct KnownColumn {
        const DataSource *Data;
        QString Name;
        int Index;
    };
    mutable QVector<KnownColumn> m_known;
};

enum class ItemKind { Text,
                      Line,
                      Frame };

struct Item {
    QString Name;
    ItemKind Kind = ItemKind::Text;
    QRectF Rect;                                   // within the band, mm
    QString Caption;                               // fixed text
    std::function<QString(const Context &)> Value; // the text, when set
    QString Column;                                // a field item: the row's value of this column is its text (Value is not asked)
    std::function<bool(const Context &)> PrintIf;  // hidden when it answers false
    bool Visible = true;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    double FontSize = 8;
    bool Bold = false;
};

struct Band {
    BandKind Kind = BandKind::Detail;
    QString Name;
    double Height = 5; // mm
    QVector<Item> Items;
    // Group bands: the key whose change starts a new group.
    std::function<QString(const Context &)> GroupKey;
    // A page break before each new group (group headers).
    bool NewPageBefore = false;
};

struct ReportForm {
    QString Title;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF Margins{10, 10, 10, 10}; // mm
    QVector<Band> Bands;
    // Helpers for building forms.
    Band &AddBand(BandKind kind, const QString &name, double height);
    static Item Text(const QString &name, const QRectF &rect, const QString &caption);
    static Item Field(const QString &name, const QRectF &rect, const QString &column);
    static Item Calc(const QString &name, const QRectF &rect, std::function<QString(const Context &)> value);
};

// One item as laid out on a page.
struct PlacedItem {
    BandKind Band = BandKind::Detail;
    QString BandName;
    QString Name;
    ItemKind Kind = ItemKind::Text;
    QRectF Rect; // on the page, mm
    QString Text;
    Qt::Alignment Align;
    double FontSize = 8; // after fitting: may be smaller than the form's
    bool Bold = false;
    bool WordWrap = false; // the text wraps to the lines of its cell
};

struct Page {
    QVector<PlacedItem> Items;
};

struct Document {
    QString Title;
    QPageLayout Layout;
    QVector<Page> Pages;
};

// Lays the rows into pages. A group's headers print on the page of the
// group's first row: when they fit at the foot of a page but the first row
// does not, they begin the next page. A form wider than its page turns landscape, and
// when it is wider than that too, it is scaled to the page's width. Every text
// is fitted into its cell: a text too wide for one line wraps when the cell
// has room for more lines and the text has blanks between words; otherwise
// (numbers, codes) and when the wrapped lines are still too many, its font
// steps down until it fits. Nothing is cut.
Document Prepare(const ReportForm &form, const DataSource &data);

// The engine's text measure: the width in mm of one line, and the height of a
// line, of a text in the engine's font.
double TextWidthMm(const QString &line, double pointSize, bool bold);
double LineHeightMm(double pointSize, bool bold);

// What does not fit, measured with the font's own metrics: each text wider
// or taller than its cell (after wrapping when it wraps), each item that
// lies off the page's printable area, and each two texts of one line whose
// glyphs stand closer than a gap of a few blanks, one line each ("page 2:
// Detail/Qty '1250' 14.2 mm in 12.0 mm"). Empty when the document fits.
QStringList LayoutProblems(const Document &doc);

// The band dump: one UTF-8 line per printed item in print order,
// "page<TAB>band<TAB>item<TAB>text", no coordinates.
QByteArray BandDump(const Document &doc);

// Paints one page on a painter whose device has the document's layout.
void PaintPage(const Document &doc, int page, QPainter &painter, QPagedPaintDevice &device);
// Paints every page, starting a new one between them. progress (when set) is
// told each page before it is painted (page from 1, count) and answers false
// to stop: the painting then ends with an error.
using PageProgress = std::function<bool(int page, int count)>;
platform::Status PaintAll(const Document &doc, QPagedPaintDevice &device, const PageProgress &progress = {});
// A PDF of the document, written whole or not at all: the pages are made in
// memory and the file replaced in one rename, so an old file stays as it was
// when anything fails or the program is killed.
platform::Status WritePdf(const Document &doc, const QString &path, const PageProgress &progress = {});
// True when the system has a default printer.
bool HasPrinter();
// Asks for the name of the PDF to save (empty: cancelled); given the proposal.
using PdfNameDialog = std::function<QString(const QString &proposal)>;
// Prints on the default printer with a progress window (page n of m, with a
// button to stop). Without a printer the user is told so and asked whether to
// save the report as a PDF; on "Да" askName (by default a save dialog) is
// given pdfProposal (by default the report's title) and the PDF is written
// with the same progress window. pdfPath gets the PDF written (empty when
// none was). Declining or cancelling is not an error: nothing is printed and
// pdfPath stays empty. With TARVO_PRINT_PDF_DIR set (demo and tests) a PDF is
// written into that folder without asking.
platform::Status Print(const Document &doc, QWidget *parent = nullptr, QString *pdfPath = nullptr,
                       const QString &pdfProposal = {}, const PdfNameDialog &askName = {});
// The question asked when there is no printer.
QString NoPrinterQuestion();
// A file name made of a report title: characters a file name cannot hold
// become "_", and ".pdf" is added.
QString PdfNameOf(const QString &title);
// How the preview prints: given the preview, as the parent of what the print
// asks (the PDF's name without a printer).
using PreviewPrint = std::function<platform::Status(QWidget *preview)>;
// The modal preview (the user can print from it, by print when it is given,
// else by Print of the document); returns when it is closed.
void Preview(const Document &doc, QWidget *parent = nullptr, const PreviewPrint &print = {});

// The engine's font family (DejaVu Sans).
QString FontFamily();

} // namespace reportengine
