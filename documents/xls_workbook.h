#pragma once

// The workbook export of Report: one sheet with two title rows, an empty
// row, the column titles of the report server's layout and one row per
// record of the report's dataset, written as an .xlsx file. Cells are typed
// by the layout's letter: C and D text (format "@", leading zeros kept), N
// whole numbers (format "0"), F and G numbers in the general format.

#include "platform/report/report_engine.h"
#include "platform/result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>

namespace documents {

// One row of r_get_xls_header.
struct XlsColumn {
    QString Title;
    QChar Type; // first letter of the type text
    int Width = 0;
};

struct XlsSheet {
    QString Name;
    QString FirstRow;  // FRow_Lab
    QString SecondRow; // " Дата построения отчета : " + SRow_Lab
    QVector<XlsColumn> Columns;
};

// "<market, repeated blanks removed>_dd.mm.yyyy_dd.mm.yyyy", with the
// characters a sheet name cannot hold as "_", cut to 31 characters.
QString XlsSheetName(const QString &marketName, const QDate &date1, const QDate &date2);

// "<folder><template without .fr3>_ddmmyyyy_hhmmss.xlsx", or with "_2",
// "_3"… before the extension while taken says the name is in use.
QString XlsFileName(const QString &folder, const QString &templateFile, const QDateTime &now,
                    const std::function<bool(const QString &)> &taken);

// Writes the workbook whole (a temporary file in the target folder, renamed).
// Each record gives its first Columns.size() fields.
platform::Status WriteXlsWorkbook(const QString &path, const XlsSheet &sheet, const reportengine::DataSource &data);

} // namespace documents
