#pragma once

// The report module's DBF tables on shapelib: field entries "NAME;T;W;D"
// (types C, N and F), version byte 0x03, language driver 0 (dBase III) or 38
// (dBase IV), the header date of the day of writing, field names in upper
// case cut to ten characters, character data in CP866. The table is written
// to a temporary file beside the target and renamed to the chosen name (kept
// exactly, whatever its extension) when it is complete.

#include "platform/result.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace reportfiles {

struct DbfField {
    QString name; // as stored: upper case, at most 10 characters
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

// "ISIN;C;12;0" -> the field; an error for a malformed entry or another type.
platform::Result<DbfField> ParseDbfField(const QString &entry);

enum class DbfVersion { DBase3,
                        DBase4 };

class DbfWriter {
public:
    DbfWriter();
    ~DbfWriter(); // an unfinished table is removed; the target stays untouched
    DbfWriter(const DbfWriter &) = delete;
    DbfWriter &operator=(const DbfWriter &) = delete;

    // Starts the table for path with the field entries; date is the header's date.
    platform::Status Create(const QString &path, const QStringList &fieldEntries, DbfVersion version,
                            const QDate &date = QDate::currentDate());
    const QList<DbfField> &Fields() const { return m_fields; }
    // Appends one record: values in field order; character fields take the
    // value's text, numeric fields its number (a null value leaves the field
    // blank).
    platform::Status Append(const QVector<QVariant> &values);
    // Closes the table and renames it to the chosen name.
    platform::Status Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    QList<DbfField> m_fields;
};

// A whole table in one call.
platform::Status WriteDbf(const QString &path, const QStringList &fieldEntries, const QList<QVector<QVariant>> &rows,
                          DbfVersion version, const QDate &date = QDate::currentDate());

} // namespace reportfiles
