/*
 * Writes rows of a data source as an .xlsx workbook with libxlsxwriter. The sheet has a bold title
 * row and a second row, each merged over columns A to S, an empty third row, a row of column
 * titles, then one row per record. A column's type letter picks the cell kind: C and D columns
 * take text, others take a number when the value reads as one. The workbook is made in a
 * TargetScratch folder beside the target and written over the target with writeFileWhole.
 * XlsSheetName and XlsFileName build the names.
 */
#include "documents/xls_workbook.h"

#include "documents/DStr_Utils.h"
#include "documents/target_scratch.h"
#include "platform/format.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace documents {

namespace {

constexpr int ErrWorkbook = -7401;

// The template's file name without its folder, with ReplaceStr taking ".fr3" out.
QString baseName(const QString &templateFile)
{
    return ReplaceStr(QFileInfo(templateFile).fileName(), QStringLiteral(".fr3"), QString());
}

// The text a field gives when pasted into a text column.
QString fieldText(const QVariant &v)
{
    // An invalid value gives an empty string, doubles go through floatToStr, and dates and times
    // are written day first.
    switch (v.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::Double: return platform::floatToStr(v.toDouble());
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default: return v.toString();
    }
}

// Integer and floating types are numbers. A string is one only when tryStrToFloat accepts its
// trimmed text. Anything else, a date for instance, is written as text.
bool fieldNumber(const QVariant &v, double *out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: *out = v.toDouble(); return true;
    case QMetaType::QString: return platform::tryStrToFloat(v.toString().trimmed(), out);
    default: return false;
    }
}

lxw_format *titleFormat(lxw_workbook *wb, double size, bool bold)
{
    // Each call adds a new format to the workbook.
    lxw_format *f = workbook_add_format(wb);
    format_set_font_name(f, "Times New Roman");
    format_set_font_size(f, size);
    format_set_font_color(f, LXW_COLOR_BLACK);
    if (bold)
        format_set_bold(f);
    return f;
}

platform::Error lxwError(lxw_error e)
{
    return platform::Error{ErrWorkbook, QString::fromUtf8(lxw_strerror(e))};
}

} // namespace

QString XlsSheetName(const QString &marketName, const QDate &date1, const QDate &date2)
{
    // Characters that sheet names forbid become underscores, so a market "A/B" gives "A_B_…". The
    // name is cut to the 31-character limit of sheet names.
    QString name = SqueezeSpaces(marketName) + QLatin1Char('_') + date1.toString(QStringLiteral("dd.MM.yyyy")) +
                   QLatin1Char('_') + date2.toString(QStringLiteral("dd.MM.yyyy"));
    for (QChar &c : name)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    return name.left(31);
}

QString XlsFileName(const QString &folder, const QString &templateFile, const QDateTime &now,
                    const std::function<bool(const QString &)> &taken)
{
    // The folder is joined as given, so it needs its trailing separator. "out/" with "sales.fr3"
    // gives "out/sales_<ddMMyyyy_HHmmss>.xlsx". While taken accepts a name, "_2", "_3" and so on
    // are added; without taken, the first name is returned.
    const QString stem = folder + baseName(templateFile) + QLatin1Char('_') +
                         now.toString(QStringLiteral("ddMMyyyy_HHmmss"));
    QString name = stem + QStringLiteral(".xlsx");
    for (int n = 2; taken && taken(name); ++n)
        name = stem + QStringLiteral("_%1.xlsx").arg(n);
    return name;
}

platform::Status WriteXlsWorkbook(const QString &path, const XlsSheet &sheet, const reportengine::DataSource &data)
{
    // the book is made in a scratch folder beside the target
    TargetScratch scratch(path);
    if (auto st = scratch.Make(); !st)
        return platform::Error{ErrWorkbook, QStringLiteral("Cannot create %1: %2").arg(path, st.error().text)};
    const QString temp = scratch.FilePath(QStringLiteral("book.xlsx"));
    const QByteArray tempName = QFile::encodeName(temp);
    lxw_workbook *wb = workbook_new(tempName.constData());
    if (!wb) {
        return platform::Error{ErrWorkbook, QStringLiteral("Cannot create %1").arg(path)};
    }
    const QByteArray sheetName = sheet.Name.toUtf8();
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName.constData());
    if (!ws) {
        // The workbook is closed on this path too, so libxlsxwriter releases it.
        workbook_close(wb);
        return platform::Error{ErrWorkbook, QStringLiteral("Неверное имя листа %1").arg(sheet.Name)};
    }
    // rows 1 and 2: merged over A:S, centred vertically, left; row 3 empty
    lxw_format *row1 = titleFormat(wb, 16, true), *row2 = titleFormat(wb, 10, false), *row3 = titleFormat(wb, 12, false);
    for (lxw_format *f : {row1, row2}) {
        format_set_align(f, LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    }
    // Heights scale the default row height by font size over 11: row 1 at 16/11 and row 3 at
    // 12/11.
    worksheet_set_row(ws, 0, LXW_DEF_ROW_HEIGHT * 16 / 11, row1);
    worksheet_set_row(ws, 1, LXW_DEF_ROW_HEIGHT, row2);
    worksheet_set_row(ws, 2, LXW_DEF_ROW_HEIGHT * 12 / 11, row3);
    const QByteArray first = sheet.FirstRow.toUtf8(), second = sheet.SecondRow.toUtf8();
    // Columns 0 to 18 are A to S.
    worksheet_merge_range(ws, 0, 0, 0, 18, first.constData(), row1);
    worksheet_merge_range(ws, 1, 0, 1, 18, second.constData(), row2);

    // the columns: right-aligned, their width and number format
    QVector<lxw_format *> formats;
    for (int k = 0; k < sheet.Columns.size(); ++k) {
        const XlsColumn &c = sheet.Columns[k];
        lxw_format *f = workbook_add_format(wb);
        format_set_align(f, LXW_ALIGN_RIGHT);
        // C and D columns get the text format "@", N columns the whole-number format "0", and any
        // other type none.
        const QChar t = c.Type.toUpper();
        if (t == QLatin1Char('C') || t == QLatin1Char('D'))
            format_set_num_format(f, "@");
        else if (t == QLatin1Char('N'))
            format_set_num_format(f, "0");
        formats << f;
        worksheet_set_column(ws, lxw_col_t(k), lxw_col_t(k), c.Width, f);
        const QByteArray title = c.Title.toUtf8();
        // Column titles go on the fourth row (index 3) in the column's own format.
        worksheet_write_string(ws, 3, lxw_col_t(k), title.constData(), f);
    }
    for (int r = 0; r < data.RowCount(); ++r) {
        // Records start right under the titles. Data column k fills sheet column k, so the
        // source's columns must follow sheet.Columns.
        const lxw_row_t row = lxw_row_t(4 + r);
        for (int k = 0; k < sheet.Columns.size(); ++k) {
            const QVariant v = data.Value(r, k);
            // A null value leaves its cell empty.
            if (v.isNull())
                continue;
            const QChar t = sheet.Columns[k].Type.toUpper();
            double number = 0;
            if (t != QLatin1Char('C') && t != QLatin1Char('D') && fieldNumber(v, &number)) {
                worksheet_write_number(ws, row, lxw_col_t(k), number, formats[k]);
            } else {
                const QByteArray text = fieldText(v).toUtf8();
                worksheet_write_string(ws, row, lxw_col_t(k), text.constData(), formats[k]);
            }
        }
    }
    // The book is written to the scratch file only when it is closed, so its errors show up here.
    if (lxw_error e = workbook_close(wb); e != LXW_NO_ERROR) {
        return lxwError(e);
    }
    // the finished book replaces the old file in one step: the old one stays
    // whole until then, and the new one gets the user's usual mode
    QFile made(temp);
    if (!made.open(QIODevice::ReadOnly)) {
        return platform::Error{ErrWorkbook, QStringLiteral("Cannot create %1: %2").arg(path, made.errorString())};
    }
    // The whole book is read into memory and then handed to writeFileWhole.
    const QByteArray book = made.readAll();
    made.close();
    if (auto st = platform::writeFileWhole(path, book); !st)
        return platform::Error{ErrWorkbook, st.error().text};
    return {};
}

} // namespace documents
