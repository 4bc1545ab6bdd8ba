/*
 * Writes DBF tables through shapelib in three steps. Create parses the field entries and opens a
 * buffered table under a temporary name beside the target. Append writes one record at a time.
 * Finish closes the table and renames it to the target. Impl holds the handle, both names and the
 * record counter. Its drop discards an unfinished table and runs from the destructor, from a new
 * Create and on failures. WriteDbf runs all three steps over a list of rows.
 */
#include "platform/files/dbf_writer.h"

#include "platform/codepage.h"
#include "platform/dbf_file.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <shapefil.h>

#include <cstdio>

namespace reportfiles {

platform::Result<DbfField> ParseDbfField(const QString &entry)
{
    // "SUM;N;10;2" splits into exactly four parts, and the type part must be one character.
    const QStringList p = entry.split(QLatin1Char(';'));
    const auto bad = [&] { return platform::Error{1, QStringLiteral("Неверное описание поля: %1").arg(entry)}; };
    if (p.size() != 4 || p[0].trimmed().isEmpty() || p[1].trimmed().size() != 1)
        return bad();
    DbfField f;
    f.name = p[0].trimmed().toUpper().left(10);
    f.type = p[1].trimmed().toUpper().at(0).toLatin1();
    bool okW = false, okD = false;
    f.width = p[2].trimmed().toInt(&okW);
    f.decimals = p[3].trimmed().toInt(&okD);
    // The width must be from 1 to 254. For N and F the decimals must be below the width, so
    // "SUM;N;5;5" is rejected. A C field's decimals are checked only for being non-negative and
    // are then set to 0.
    if (!okW || !okD || f.width <= 0 || f.width > 254 || f.decimals < 0 ||
        (f.type != 'C' && f.type != 'N' && f.type != 'F') || (f.type != 'C' && f.decimals >= f.width))
        return bad();
    if (f.type == 'C')
        f.decimals = 0;
    return f;
}

struct DbfWriter::Impl {
    // A null handle means no table is open, and both Append and Finish refuse to work in that
    // state.
    DBFHandle h = nullptr;
    QString temp;   // the table being written (ends in ".dbf")
    QString target; // the chosen name
    // This is the index of the record the next Append writes.
    int records = 0;

    void drop()
    {
        if (h)
            platform::CloseBufferedDbf(h);
        h = nullptr;
        if (!temp.isEmpty()) {
            QFile::remove(temp);
            // The companion file with the same base name and ".cpg" is removed too; the name is
            // built by replacing the four-character ".dbf".
            QFile::remove(temp.left(temp.size() - 4) + QStringLiteral(".cpg"));
        }
        temp.clear();
    }
};

DbfWriter::DbfWriter() : m(std::make_unique<Impl>()) {}

DbfWriter::~DbfWriter()
{
    m->drop();
}

platform::Status DbfWriter::Create(const QString &path, const QStringList &fieldEntries, DbfVersion version,
                                   const QDate &date)
{
    // A table left by an earlier Create is discarded first, together with its temporary file.
    m->drop();
    m_fields.clear();
    for (const QString &e : fieldEntries) {
        auto f = ParseDbfField(e);
        if (!f)
            return f.error();
        m_fields << f.value();
    }
    const QFileInfo info(path);
    m->target = info.absoluteFilePath();
    // The name starts with a dot and holds a fresh UUID. It sits in the target's folder, so the
    // final rename stays inside one folder.
    m->temp = info.absolutePath() + QStringLiteral("/.dbf-") + QUuid::createUuid().toString(QUuid::Id128) +
              QStringLiteral(".dbf");
    // the language driver travels in byte 29: 38 (CP866) in dBase IV tables only
    const char *ldid = version == DbfVersion::DBase4 ? "LDID/38" : "LDID/0";
    m->h = platform::CreateBufferedDbf(m->temp, ldid);
    // Clearing temp stops a later drop from removing a file of that name that this call never
    // made.
    if (!m->h) {
        m->temp.clear();
        return platform::Error{1, QStringLiteral("Не удалось создать таблицу %1").arg(path)};
    }
    for (const DbfField &f : m_fields) {
        if (DBFAddNativeFieldType(m->h, f.name.toLatin1().constData(), f.type, f.width, f.decimals) < 0) {
            m->drop();
            return platform::Error{1, QStringLiteral("Не удалось создать поле %1").arg(f.name)};
        }
    }
    // shapelib takes the year counted from 1900: 2009 becomes 109.
    DBFSetLastModifiedDate(m->h, date.year() - 1900, date.month(), date.day());
    m->records = 0;
    return {};
}

platform::Status DbfWriter::Append(const QVector<QVariant> &values)
{
    if (!m->h)
        return platform::Error{1, QStringLiteral("Таблица не открыта")};
    const int rec = m->records;
    for (int i = 0; i < m_fields.size(); ++i) {
        const DbfField &f = m_fields[i];
        // value() returns a null QVariant past the end of values. A short row therefore leaves C
        // fields empty and numeric fields blank.
        const QVariant v = values.value(i);
        int ok = 0;
        if (f.type == 'C') {
            // The text is encoded to CP866 and then cut to the field's width in bytes. Longer text
            // is shortened, not refused.
            const QByteArray text = platform::toCp866(v.toString()).left(f.width);
            ok = DBFWriteStringAttribute(m->h, rec, i, text.constData());
        } else if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) {
            static char blank[] = "";
            ok = DBFWriteAttributeDirectly(m->h, rec, i, blank);
        } else {
            ok = DBFWriteDoubleAttribute(m->h, rec, i, v.toDouble());
        }
        // The counter is not advanced on a failure, so the next Append writes to the same record
        // index again.
        if (!ok)
            return platform::Error{1, QStringLiteral("Значение поля %1 не помещается: %2").arg(f.name, v.toString())};
    }
    ++m->records;
    return {};
}

platform::Status DbfWriter::Finish()
{
    if (!m->h)
        return platform::Error{1, QStringLiteral("Таблица не открыта")};
    // Closing flushes the buffered table, and its result tells whether the data reached the file.
    const bool written = platform::CloseBufferedDbf(m->h);
    m->h = nullptr;
    QFile::remove(m->temp.left(m->temp.size() - 4) + QStringLiteral(".cpg"));
    // When closing or the rename fails, drop removes the temporary table and the target is not
    // renamed over.
    if (!written || std::rename(QFile::encodeName(m->temp).constData(), QFile::encodeName(m->target).constData()) != 0) {
        m->drop();
        return platform::Error{1, QStringLiteral("Ошибка записи файла %1").arg(m->target)};
    }
    // The temporary name no longer exists after the rename. Clearing it stops the destructor's
    // drop from removing anything.
    m->temp.clear();
    return {};
}

platform::Status WriteDbf(const QString &path, const QStringList &fieldEntries, const QList<QVector<QVariant>> &rows,
                          DbfVersion version, const QDate &date)
{
    DbfWriter w;
    // An early return leaves the unfinished table to w's destructor, which discards it.
    if (auto st = w.Create(path, fieldEntries, version, date); !st)
        return st;
    for (const auto &r : rows)
        if (auto st = w.Append(r); !st)
            return st;
    return w.Finish();
}

} // namespace reportfiles
