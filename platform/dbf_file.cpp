#include "platform/dbf_file.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

Error dbfError(const QString &text) { return Error{1, text}; }

} // namespace

bool AddDbfFields(DBFHandle h, std::initializer_list<DbfColumn> fields)
{
    int index = 0;
    for (const DbfColumn &f : fields) {
        if (DBFAddField(h, f.name, f.type, f.width, f.decimals) != index)
            return false;
        ++index;
    }
    return true;
}

Status WriteDbfFile(const QString &path, const std::function<bool(DBFHandle)> &fill)
{
    const QFileInfo target(path);
    const QString temp =
        target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() + QStringLiteral(".part.dbf");
    QFile::remove(temp);
    DBFHandle h = DBFCreateEx(QFile::encodeName(temp).constData(), "LDID/0");
    if (!h)
        return dbfError(QStringLiteral("Не удалось создать файл %1").arg(path));
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
    const bool ok = fill(h);
    DBFClose(h);
    if (!ok) {
        QFile::remove(temp);
        return dbfError(QStringLiteral("Ошибка записи файла %1").arg(path));
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return dbfError(QStringLiteral("Не удалось создать файл %1").arg(path));
    }
    return {};
}

namespace {

// The header's record count against what the file holds: a count larger than
// the file (a cut-off copy, or a forged header) would have every reader loop
// over records that are not there and read them as blanks.
Status checkDbfRecords(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return dbfError(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, f.errorString()));
    const QByteArray head = f.read(12);
    const qint64 size = f.size();
    const auto *p = reinterpret_cast<const uint8_t *>(head.constData());
    if (head.size() < 12 || getLE16(p + 10) == 0 || getLE16(p + 8) < 32 || getLE16(p + 8) > size)
        return dbfError(QStringLiteral("Файл %1 не является таблицей dBase").arg(path));
    const qint64 records = getLE32(p + 4);
    const qint64 headerLength = getLE16(p + 8), recordLength = getLE16(p + 10);
    const qint64 whole = (size - headerLength) / recordLength;
    if (records <= whole)
        return {};
    // Records are counted from 1, as the user sees them. The byte after the
    // last record may be the end-of-file mark.
    qint64 tail = (size - headerLength) % recordLength;
    char last = 0;
    if (tail == 1 && f.seek(size - 1) && f.getChar(&last) && last == '\x1a')
        tail = 0;
    if (tail != 0)
        return dbfError(QStringLiteral("Файл %1 повреждён: запись %2 из %3 обрезана").arg(path).arg(whole + 1).arg(records));
    return dbfError(QStringLiteral("Файл %1 повреждён: записи с %2 по %3 отсутствуют").arg(path).arg(whole + 1).arg(records));
}

} // namespace

Result<DbfTable> OpenDbfFile(const QString &path)
{
    if (auto st = checkDbfRecords(path); !st)
        return st.error();
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return dbfError(QStringLiteral("Не удалось открыть файл %1").arg(path));
    return DbfTable(h);
}

QString DbfFieldName(DBFHandle h, int field)
{
    char name[12] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(h, field, name, &width, &decimals);
    return QString::fromLatin1(name).trimmed().toUpper();
}

QString DbfText(DBFHandle h, int record, int field)
{
    return fromCp866(QByteArray(DBFReadStringAttribute(h, record, field))).trimmed();
}

double DbfNumber(DBFHandle h, int record, int field)
{
    return DBFIsAttributeNULL(h, record, field) ? 0.0 : DBFReadDoubleAttribute(h, record, field);
}

} // namespace platform
