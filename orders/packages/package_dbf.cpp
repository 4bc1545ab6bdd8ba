#include "orders/packages/package_dbf.h"

#include "platform/codepage.h"

#include <shapefil.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace orders {

namespace {

platform::Error dbfError(const QString &text) { return platform::Error{1, text}; }

QByteArray oem(const QString &s, int width) { return platform::toCp866(s).left(width); }

} // namespace

platform::Status WriteDraftDbf(const QString &path, const DraftDbfLayout &l, const std::vector<DraftDbfRecord> &records)
{
    const QFileInfo target(path);
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                         QStringLiteral(".part.dbf");
    QFile::remove(temp);
    DBFHandle h = DBFCreateEx(QFile::encodeName(temp).constData(), "LDID/0");
    if (!h)
        return dbfError(QStringLiteral("Не удалось создать файл %1").arg(path));
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
    bool ok = DBFAddField(h, "ISIN", FTString, 12, 0) == 0 && DBFAddField(h, "BS", FTString, 1, 0) == 1 &&
              DBFAddField(h, "PRICE", FTDouble, l.PriceWidth, l.PriceDecimals) == 2 &&
              DBFAddField(h, "VOL", FTDouble, 10, 0) == 3 && DBFAddField(h, "SUM", FTDouble, 18, 2) == 4 &&
              DBFAddField(h, "DEPONENT", FTString, 12, 0) == 5 &&
              DBFAddField(h, "CLIENT", FTString, l.ClientWidth, 0) == 6 &&
              DBFAddField(h, "COMMENT", FTString, 20, 0) == 7 && DBFAddField(h, "VID", FTString, l.VidWidth, 0) == 8 &&
              DBFAddField(h, "ACCOUNT", FTString, 20, 0) == 9 && DBFAddField(h, "MD", FTString, 1, 0) == 10;
    int n = 0;
    for (const DraftDbfRecord &r : records) {
        if (!ok)
            break;
        const char md[2] = {l.Md, 0};
        ok = DBFWriteStringAttribute(h, n, 0, oem(r.Isin, 12).constData()) &&
             DBFWriteStringAttribute(h, n, 1, oem(r.Bs, 1).constData()) &&
             DBFWriteDoubleAttribute(h, n, 2, r.Price) && DBFWriteDoubleAttribute(h, n, 3, r.Vol) &&
             DBFWriteDoubleAttribute(h, n, 4, r.Sum) &&
             DBFWriteStringAttribute(h, n, 5, oem(r.Deponent, 12).constData()) &&
             DBFWriteStringAttribute(h, n, 6, oem(r.Client, l.ClientWidth).constData()) &&
             DBFWriteStringAttribute(h, n, 7, oem(r.Comment, 20).constData()) &&
             DBFWriteStringAttribute(h, n, 8, oem(r.Vid, l.VidWidth).constData()) &&
             DBFWriteStringAttribute(h, n, 9, oem(r.Account, 20).constData()) && DBFWriteStringAttribute(h, n, 10, md);
        ++n;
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

platform::Result<std::vector<DraftDbfRecord>> ReadDraftDbf(const QString &path)
{
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return dbfError(QStringLiteral("Не удалось открыть файл %1").arg(path));
    const char *names[] = {"ISIN", "BS", "PRICE", "VOL", "SUM", "DEPONENT", "CLIENT", "COMMENT", "VID", "ACCOUNT", "MD"};
    int at[11];
    for (int i = 0; i < 11; ++i) {
        at[i] = DBFGetFieldIndex(h, names[i]);
        if (at[i] < 0) {
            DBFClose(h);
            return dbfError(QStringLiteral("Нет поля %1").arg(QString::fromLatin1(names[i])));
        }
    }
    std::vector<DraftDbfRecord> out;
    const auto text = [&](int r, int f) {
        return platform::fromCp866(QByteArray(DBFReadStringAttribute(h, r, at[f]))).trimmed();
    };
    const auto number = [&](int r, int f) { return DBFIsAttributeNULL(h, r, at[f]) ? 0.0 : DBFReadDoubleAttribute(h, r, at[f]); };
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        if (DBFIsRecordDeleted(h, r))
            continue;
        DraftDbfRecord d;
        d.Isin = text(r, 0);
        d.Bs = text(r, 1);
        d.Price = number(r, 2);
        d.Vol = number(r, 3);
        d.Sum = number(r, 4);
        d.Deponent = text(r, 5);
        d.Client = text(r, 6);
        d.Comment = text(r, 7);
        d.Vid = text(r, 8);
        d.Account = text(r, 9);
        d.Md = text(r, 10);
        out.push_back(std::move(d));
    }
    DBFClose(h);
    return out;
}

} // namespace orders
