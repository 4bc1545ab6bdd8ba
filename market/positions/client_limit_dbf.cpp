#include "market/positions/client_limit_dbf.h"

#include "platform/codepage.h"

#include <shapefil.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace market {

namespace {

constexpr int kContractWidth = 12;
constexpr int kClientWidth = 5;
constexpr int kLimitWidth = 10;

platform::Error dbfError(const QString &text) { return platform::Error{1, text}; }

QString fieldName(DBFHandle h, int i)
{
    char name[12] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(h, i, name, &width, &decimals);
    return QString::fromLatin1(name).trimmed().toUpper();
}

} // namespace

platform::Status WriteClientPosLimitDbf(const QString &path, const std::vector<ClientLimitRecord> &records,
                                        QStringList *cut)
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
    bool ok = DBFAddField(h, "KOD_KONTR", FTString, kContractWidth, 0) == 0 &&
              DBFAddField(h, "KOD_KLIENT", FTString, kClientWidth, 0) == 1 &&
              DBFAddField(h, "LOP", FTInteger, kLimitWidth, 0) == 2;
    int record = 0;
    for (const ClientLimitRecord &r : records) {
        if (!ok)
            break;
        const QByteArray contract = platform::toCp866(r.Contract.left(kContractWidth));
        const QString client = r.Client.trimmed();
        if (client.size() > kClientWidth && cut && !cut->contains(client))
            *cut << client;
        const QByteArray code = platform::toCp866(client.left(kClientWidth));
        ok = DBFWriteStringAttribute(h, record, 0, contract.constData()) &&
             DBFWriteStringAttribute(h, record, 1, code.constData()) &&
             DBFWriteIntegerAttribute(h, record, 2, r.Limit);
        ++record;
    }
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

platform::Result<std::vector<ClientLimitRecord>> ReadClientPosLimitDbf(const QString &path)
{
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return dbfError(QStringLiteral("Не удалось открыть файл %1").arg(path));
    int contract = -1, client = -1, limit = -1;
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
        const QString n = fieldName(h, i);
        if (n == QLatin1String("KOD_KONTR"))
            contract = i;
        else if (n == QLatin1String("KOD_KLIENT"))
            client = i;
        else if (n == QLatin1String("LOP"))
            limit = i;
    }
    if (contract < 0 || client < 0 || limit < 0) {
        DBFClose(h);
        return dbfError(QStringLiteral("Неверный формат dbf файла!"));
    }
    std::vector<ClientLimitRecord> out;
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        if (DBFIsRecordDeleted(h, r))
            continue;
        ClientLimitRecord rec;
        rec.Contract = platform::fromCp866(QByteArray(DBFReadStringAttribute(h, r, contract))).trimmed();
        rec.Client = platform::fromCp866(QByteArray(DBFReadStringAttribute(h, r, client))).trimmed();
        const double v = DBFIsAttributeNULL(h, r, limit) ? 0 : DBFReadDoubleAttribute(h, r, limit);
        rec.Limit = std::isfinite(v) && std::fabs(v) < 2147483648.0 ? std::int32_t(std::llround(v)) : 0;
        out.push_back(rec);
    }
    DBFClose(h);
    return out;
}

} // namespace market
