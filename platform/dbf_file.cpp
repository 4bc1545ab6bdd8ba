#include "platform/dbf_file.h"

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

Result<DbfTable> OpenDbfFile(const QString &path)
{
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
