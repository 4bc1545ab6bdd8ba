#pragma once

// The text files and DBF tables of the common reports: pure functions from a
// report's rows to lines or records, and the writers that put them on disk.
// Column numbers are those of the report procedure's result (column 0 first).

#include "platform/result.h"
#include "platform/report/report_engine.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace reports {

using reportengine::DataSource;

// The first trading date whose commissions are free of VAT.
inline const QDate kVatFreeFrom(2013, 1, 1);

// The text of a column as the text files write it: numbers in the shortest
// general form with ".", dates "dd.mm.yyyy", a null column empty.
QString ColText(const DataSource &d, int row, int col);
// A date or time column in a pattern ("dd.mm.yyyy", "hh:mm:ss"...); a null
// column is day 0 (30.12.1899), or empty when nullEmpty.
QString ColDate(const DataSource &d, int row, int col, const QString &pattern, bool nullEmpty = false);
// The date of a date or date-time column (invalid when null).
QDate ColQDate(const DataSource &d, int row, int col);
// "1 234 567.89": the number with thousands separators and the decimals.
QString Thousands(double v, int decimals);

// ---- text files (lines without line ends) -----------------------------------------

// Securities deals report (paired files).
QStringList TransOnDilLines(const DataSource &d, const QString &clientCodeLabel, const QDate &dtp);
// Dealer obligations (paired files); today stands for a null first date.
QStringList RepOnDilLines(const DataSource &d, const QString &clientCodeLabel, const QDate &today);
// Deal register (framed DOS text).
QStringList RetrTrLines(const DataSource &d);
// Trading results of the currency section (paired files).
QStringList ValExchInfLines(const DataSource &d);
// Trading results of the other sectors (the ".txt" of the paired files only).
QStringList ExInf4Lines(const DataSource &d);
// Exchange certificate and deal register extract of sector 27 (paired files).
QStringList BirSvidLines(const DataSource &d, const QDate &dtp);
QStringList ReestrLines(const DataSource &d, const QDate &dtp);

// ---- the fixed names of sector 27 --------------------------------------------------

// A server text reduced to one file-name component: no "/", "\", ":", "..",
// control characters; at most 64 characters; "_" when nothing is left.
QString SafeNamePart(const QString &text);
// folder + prefix + the part + "_" + ddmmyy, or an error when the result would
// lie outside folder. The folder is created when missing.
platform::Result<QString> FixedReportName(const QString &folder, const QString &prefix, const QString &serverText,
                                          const QDate &dtp);

// ---- DBF tables ---------------------------------------------------------------------

struct DbfLayout {
    QStringList Fields;            // "NAME;T;W;D"
    QList<QVector<QVariant>> Rows; // values in field order
};
DbfLayout ValRepDbf(const DataSource &d);
DbfLayout ExInf4Dbf(const DataSource &d);
DbfLayout RetrTrDbf(const DataSource &d);
DbfLayout RepOnDilDbf(const DataSource &d);
DbfLayout TransOnDilDbf(const DataSource &d);
DbfLayout BirSvidDbf(const DataSource &d);
DbfLayout ReestrDbf(const DataSource &d);

// Writes the layout as a dBase IV table (language driver 38).
platform::Status WriteDbfLayout(const QString &path, const DbfLayout &layout, const QDate &date = QDate::currentDate());

} // namespace reports
