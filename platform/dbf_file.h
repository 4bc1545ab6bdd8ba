#pragma once

#include "platform/result.h"

#include <shapefil.h>

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

// The steps every dBASE table of the program shares: a new table is written
// beside its target under a hidden name (language driver 0, text in CP866,
// header dated today) and put in place only when complete; a table is read
// record by record, text fields decoded from CP866.
namespace platform {

struct DbfColumn {
    const char *name;
    DBFFieldType type;
    int width;
    int decimals;
};

// Creates a new table at path (ldid: the language driver, "LDID/0") whose file
// goes through a write buffer of its own: shapelib seeks, writes and reads for
// every record, and the buffer keeps that in memory until a megabyte is full.
// Close it with CloseBufferedDbf, which says whether every write reached the
// file. Null when the file cannot be created.
DBFHandle CreateBufferedDbf(const QString &path, const char *ldid);

// Closes a table of CreateBufferedDbf; false when a write or the close failed
// (the file is then incomplete).
bool CloseBufferedDbf(DBFHandle h);

// Adds the fields in this order; false when one of them is refused.
bool AddDbfFields(DBFHandle h, std::initializer_list<DbfColumn> fields);

// Writes the table at path: fill adds the fields and the records and returns
// false when one of them cannot be written. The table is written under a
// temporary name in the target's folder and renamed over the old file only
// when every byte of it was written; on failure the old file stays as it was.
Status WriteDbfFile(const QString &path, const std::function<bool(DBFHandle)> &fill);

struct DbfCloser {
    void operator()(DBFInfo *h) const { DBFClose(h); }
};
using DbfTable = std::unique_ptr<DBFInfo, DbfCloser>;

// Opens the table at path for reading; closed when the handle goes.
Result<DbfTable> OpenDbfFile(const QString &path);

// The name of a field, upper case, without padding.
QString DbfFieldName(DBFHandle h, int field);

// A text field of a record, decoded from CP866 and trimmed.
QString DbfText(DBFHandle h, int record, int field);

// A number field of a record; a blank one reads as 0.
double DbfNumber(DBFHandle h, int record, int field);

} // namespace platform
