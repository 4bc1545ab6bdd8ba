#pragma once

#include "platform/result.h"

#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

namespace sim {

// The exchange's database: SQLite, set up on the first open that finds no
// schema from the schema and the demo data compiled into the simulator
// (sim/schema/*.sql, then sim/data/*.sql, each in name order), in one
// transaction that also writes the schema's version mark (sim_meta). Used from
// the simulator's own thread only.
class SimDb {
public:
    SimDb() = default;
    ~SimDb();
    SimDb(const SimDb &) = delete;
    SimDb &operator=(const SimDb &) = delete;

    platform::Status open(const QString &path);
    void close();
    sqlite3 *handle() const { return m_db; }

    platform::Status exec(const QString &sql);
    // Runs a statement whose failure the caller cannot act on (a setting, a
    // roll-back): a failure is logged.
    void execLogged(const QString &sql);

    using Row = QVector<QVariant>;
    // Runs one statement with positional parameters bound (never spliced in).
    platform::Result<QVector<Row>> query(const QString &sql, const QVector<QVariant> &params = {},
                                         QStringList *columnNames = nullptr);

private:
    platform::Status setUp();
    platform::Result<QString> schemaVersion();

    sqlite3 *m_db = nullptr;
};

} // namespace sim
