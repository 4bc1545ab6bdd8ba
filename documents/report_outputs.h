#pragma once

// The file outputs of Report: the names they propose, the DBF table laid out
// by the report server (dBase IV, language driver 38, CP866 text) and the
// TAB-separated text of the prepared pages (Windows-1251).

#include "platform/report/report_engine.h"
#include "platform/result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

namespace documents {

// Makes an output folder with every missing level; the error "Cannot create
// <folder>" when it cannot be made (or a file stands in its place).
platform::Status MakeReportFolder(const QString &folder);

// "<folder><template without .fr3>_ddmmyyyy_hhmmss.pdf"; without a moment
// (a report that declares no trading date) "<folder><template without .fr3>.pdf".
QString PdfExportName(const QString &reportsPath, const QString &templateFile, const QDateTime &now);
// "<template without .fr3>_<ddmmyy of the trading date>-<ddmmyyyy>-<hhnn>.csv".
QString CsvFileName(const QString &templateFile, std::optional<QDate> tradeDate, const QDateTime &now);
// "<prefix><ddmmyy of the trading date>.dbf".
QString DbfFileName(const QString &prefix, std::optional<QDate> tradeDate);

// One row of r_get_dbf_header.
struct DbfLayoutField {
    QString Name;
    QChar Type; // first letter of the type text
    int Size = 0;
    int Decimals = 0;
    int Column = 0; // the dataset column that fills it (0 = the first)
};

// Writes the rows of data into a dBase IV table at path (written whole, then
// renamed). Date fields are dBase D fields ("yyyymmdd", blank for no date),
// logical ones L fields ("T", "F", "?" for no value). A layout column the
// dataset lacks is an error.
platform::Status WriteReportDbf(const QString &path, const QVector<DbfLayoutField> &layout,
                                const reportengine::DataSource &data, const QDate &headerDate = QDate::currentDate());

// The prepared pages as TAB-separated lines: one line per printed band row.
QByteArray CsvBytes(const reportengine::Document &doc);

} // namespace documents
