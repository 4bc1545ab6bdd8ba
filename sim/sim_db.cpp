/*
 * Wraps one sqlite3 connection. open creates the folder and the file, sets a busy timeout, turns
 * on WAL and foreign keys, and has setUp run the schema and data scripts from the Qt resources
 * under :/sim/ unless a version mark is already there. exec runs raw SQL text, which may hold
 * several statements. query prepares a single statement, binds QVariants by position and turns
 * each column back into a QVariant. Failures come back as platform::Error carrying SQLite's code,
 * and a failed open always leaves m_db null.
 */
#include "sim/sim_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sqlite3.h>

namespace sim {
namespace {

platform::Error sqlError(sqlite3 *db, const QString &what)
{
    // With no handle the code is -1 and the text says there is no database.
    return platform::Error{db ? sqlite3_errcode(db) : -1,
                           QStringLiteral("%1: %2").arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : "no database")};
}

QStringList scripts(const QString &folder)
{
    // Only *.sql files are taken, sorted by name, so "01_a.sql" runs before "02_b.sql".
    QDir d(QStringLiteral(":/sim/") + folder);
    QStringList r;
    for (const QString &f : d.entryList({"*.sql"}, QDir::Files, QDir::Name))
        r << d.filePath(f);
    return r;
}

} // namespace

SimDb::~SimDb()
{
    close();
}

void SimDb::close()
{
    // Can be called again safely: m_db is null after the first call.
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

platform::Status SimDb::open(const QString &path)
{
    close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // SQLite usually hands back a handle even when the open fails, so the message is read from it
    // before close() frees it.
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK) {
        auto e = sqlError(m_db, QStringLiteral("open %1").arg(path));
        close();
        return e;
    }
    // Waits up to 2000 ms for a lock held by another connection, such as another start inside
    // setUp's BEGIN IMMEDIATE, before a call fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    execLogged("PRAGMA journal_mode=WAL");
    execLogged("PRAGMA foreign_keys=ON");
    if (auto st = setUp(); !st) {
        close();
        return platform::Error{st.error().code, QStringLiteral("%1: %2").arg(path, st.error().text)};
    }
    return {};
}

// Whether the database is set up is told by the schema's own version mark,
// not by the file: the mark is written by the transaction that creates the
// schema, so a start that died half-way (or an empty file) leaves no mark and
// the next start sets the database up from the beginning. The write lock is
// taken before the mark is read, so two starts never both set it up.
platform::Status SimDb::setUp()
{
    // IMMEDIATE takes the write lock now, not at the first write, so the version check and the
    // set-up that follows cannot interleave with another start.
    if (auto st = exec("BEGIN IMMEDIATE"); !st)
        return st;
    auto version = schemaVersion();
    if (!version) {
        execLogged("ROLLBACK");
        return version.error();
    }
    // With a mark already present, the empty transaction is committed only to release the lock;
    // the mark's value is not compared with anything.
    if (!version.value().isEmpty())
        return exec("COMMIT");
    // Schema scripts run before data scripts, so the tables exist before any row goes into them.
    for (const QString &folder : {QStringLiteral("schema"), QStringLiteral("data")}) {
        for (const QString &file : scripts(folder)) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                execLogged("ROLLBACK");
                return platform::Error{-1, QStringLiteral("cannot read %1").arg(file)};
            }
            // The whole file is one exec call, and sqlite3_exec runs each statement in it in turn.
            if (auto st = exec(QString::fromUtf8(f.readAll())); !st) {
                execLogged("ROLLBACK");
                return platform::Error{st.error().code, QStringLiteral("%1: %2").arg(file, st.error().text)};
            }
        }
    }
    if (auto st = exec("COMMIT"); !st) {
        execLogged("ROLLBACK");
        return st;
    }
    return {};
}

// The schema's version mark, empty when the database holds no schema yet.
platform::Result<QString> SimDb::schemaVersion()
{
    // A database without sim_meta counts as fresh. One that has the table but no schema_version
    // row is an error, so scripts never run over existing tables.
    auto meta = query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sim_meta'"));
    if (!meta)
        return meta.error();
    if (meta.value().value(0).value(0).toInt() == 0)
        return QString();
    auto mark = query(QStringLiteral("SELECT value FROM sim_meta WHERE key = 'schema_version'"));
    if (!mark)
        return mark.error();
    if (mark.value().isEmpty())
        return platform::Error{-1, QStringLiteral("the database has no schema version")};
    return mark.value().first().value(0).toString();
}

platform::Status SimDb::exec(const QString &sql)
{
    char *err = nullptr;
    // Stops at the first failing statement. Earlier statements in the same text stay done, so
    // setUp rolls back around it.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        QString text = err ? QString::fromUtf8(err) : QStringLiteral("error");
        // The message was allocated by SQLite and must be freed with sqlite3_free.
        sqlite3_free(err);
        return platform::Error{sqlite3_errcode(m_db), text};
    }
    return {};
}

void SimDb::execLogged(const QString &sql)
{
    if (const platform::Status st = exec(sql); !st)
        qWarning("%s", qPrintable(QStringLiteral("database: %1: %2").arg(sql, st.error().text)));
}

platform::Result<QVector<SimDb::Row>> SimDb::query(const QString &sql, const QVector<QVariant> &params,
                                                   QStringList *columnNames)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    // Only the first statement is compiled; any text after it is ignored, because no tail pointer
    // is asked for.
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        return sqlError(m_db, "prepare");
    // SQLite parameters are numbered from 1, hence i + 1.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        int rc = SQLITE_OK;
        // An invalid QVariant binds NULL, integer kinds and bool bind int64 (true is 1), bytes
        // bind a blob, and every other type binds its toString() text.
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(st, i + 1);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because b dies at the end of this
            // block.
            rc = sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, i + 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return sqlError(m_db, "bind");
        }
    }
    // The column names are known before any step, so a query with no rows still reports them.
    const int cols = sqlite3_column_count(st);
    if (columnNames) {
        columnNames->clear();
        for (int c = 0; c < cols; ++c)
            *columnNames << QString::fromUtf8(sqlite3_column_name(st, c));
    }
    QVector<Row> rows;
    int rc;
    // The loop ends on DONE, or on an error that is reported after finalize; rows already read are
    // then dropped.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        r.reserve(cols);
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                r << QVariant(qlonglong(sqlite3_column_int64(st, c)));
                break;
            case SQLITE_FLOAT:
                r << QVariant(sqlite3_column_double(st, c));
                break;
            case SQLITE_BLOB:
                // A zero-length blob gives a null pointer with size 0, which becomes an empty
                // QByteArray.
                r << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_NULL:
                r << QVariant();
                break;
            default:
                // Reached for SQLITE_TEXT.
                r << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c))));
            }
        }
        rows << r;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return sqlError(m_db, "step");
    return rows;
}

} // namespace sim
