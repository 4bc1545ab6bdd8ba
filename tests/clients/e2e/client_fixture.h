#pragma once

// An exchange of its own for each test, a report connection logged in as a
// demo user and made the default connection, and the session values the
// registers read.
#include "clients/client_boxes.h"
#include "link/sqlrelay/DODQuery.h"
#include "reports/RptSession.h"
#include "sim/sim_db.h"
#include "support/sim_fixture.h"

#include <QFile>
#include <QStringList>

#include <memory>

namespace clienttest {

inline const QString kTrader1 = QStringLiteral("FD3C6E892D67");
inline const QString kTrader2 = QStringLiteral("E49EEE604181");
inline const QString kTrader3 = QStringLiteral("64618568D6EF");

// Moves the last record of the table at path to record number at (from 0):
// the records between it and the others become all zero bytes, which read as
// empty fields. A table as long as a test needs that takes no room on disk
// (the gap is a hole in the file).
inline void StretchDbf(const QString &path, qint64 at)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const qint64 headerLength = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    const qint64 recordLength = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
    const qint64 count = qint64((bytes.size() - headerLength) / recordLength);
    ASSERT_GE(count, 2);
    ASSERT_GE(at, count);
    const QByteArray last = bytes.mid(headerLength + (count - 1) * recordLength, recordLength);
    const quint32 records = quint32(at + 1);
    QByteArray head = bytes.left(headerLength + (count - 1) * recordLength);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = char(records >> (8 * i));
    ASSERT_TRUE(f.resize(0));
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(head), head.size());
    ASSERT_TRUE(f.resize(headerLength + at * recordLength));
    ASSERT_TRUE(f.seek(headerLength + at * recordLength));
    ASSERT_EQ(f.write(last + "\x1a"), last.size() + 1);
}

class ClientE2E : public testsupport::SimFixture {
protected:
    void TearDown() override
    {
        clients::SetClientBoxHook({});
        xlink::setDefaultConnection(nullptr);
        m_conn.reset();
        reports::ClearSession();
        SimFixture::TearDown();
    }

    std::unique_ptr<xlink::TZAQConnection> connect()
    {
        auto c = std::make_unique<xlink::TZAQConnection>();
        c->Address = "127.0.0.2";
        c->Port = sim().port(sim::SimCore::Service::Report);
        c->TimeOut = 5000;
        c->SetActive(true);
        return c;
    }
    // Logs in on a connection of its own; (user, participant).
    std::pair<int, int> userOn(xlink::TZAQConnection &c, const QString &login, const QString &digest)
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(&c);
        q.DontUseDefaultConnection = true;
        q.SetSQL("execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)");
        q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData; // the password code
        q.ParamByName("lg").SetAsString(login);
        q.ParamByName("psw").SetAsString(digest);
        q.ParamByName("ipd").SetAsString("");
        q.ParamByName("_vrs").SetAsInteger(20016);
        q.Open();
        return {q.Field(0)->AsInteger(), q.Field(1)->AsInteger()};
    }
    // The default connection, logged in, and the session values.
    void logOn(const QString &login = QStringLiteral("trader1"), const QString &digest = kTrader1,
               const QString &firm = QStringLiteral("MC0001"))
    {
        m_conn = connect();
        const auto [user, part] = userOn(*m_conn, login, digest);
        ASSERT_GT(user, 0);
        xlink::setDefaultConnection(m_conn.get());
        reports::RptSession.UserId = user;
        reports::RptSession.PartId = part;
        reports::RptSession.FirmCode = firm;
    }
    // Boxes go to the list, answered from the queue (OK, or Yes for a question, when it is empty).
    void hookBoxes()
    {
        clients::SetClientBoxHook([this](const clients::ClientBoxRequest &r) {
            boxes << r.caption + QStringLiteral(": ") + r.text;
            if (!answers.isEmpty())
                return answers.takeFirst();
            return r.buttons == clients::ClientButtons::YesNo ? platform::BoxButton::Yes : platform::BoxButton::Ok;
        });
    }
    void fault(const QString &proc, int code)
    {
        ASSERT_TRUE(sim().db().exec(QStringLiteral("INSERT OR REPLACE INTO client_sim_faults(proc, code) VALUES ('%1', %2)")
                                        .arg(proc)
                                        .arg(code))
                        .ok());
    }
    void clearFaults() { ASSERT_TRUE(sim().db().exec(QStringLiteral("DELETE FROM client_sim_faults")).ok()); }
    // The exchange keeps only the demo bases of registration and removal with
    // these ids ("0" for none).
    void keepBases(const QString &ids)
    {
        ASSERT_TRUE(sim().db().exec(QStringLiteral("CREATE TABLE IF NOT EXISTS demo_bases AS SELECT * FROM part_client_bases")).ok());
        ASSERT_TRUE(sim().db().exec(QStringLiteral("DELETE FROM part_client_bases")).ok());
        ASSERT_TRUE(
            sim().db().exec(QStringLiteral("INSERT INTO part_client_bases SELECT * FROM demo_bases WHERE id IN (%1)").arg(ids)).ok());
    }
    int count(const QString &where)
    {
        auto rows = sim().db().query(QStringLiteral("SELECT count(*) FROM part_clients2015 WHERE ") + where, {});
        return rows ? rows.value()[0][0].toInt() : -1;
    }
    QString value(const QString &sql)
    {
        auto rows = sim().db().query(sql, {});
        return rows && !rows.value().isEmpty() ? rows.value()[0][0].toString() : QStringLiteral("<none>");
    }

    QStringList boxes;
    QList<platform::BoxButton> answers;
    std::unique_ptr<xlink::TZAQConnection> m_conn;
};

} // namespace clienttest
