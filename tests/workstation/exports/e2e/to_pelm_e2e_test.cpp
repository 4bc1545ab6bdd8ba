// The timed export against the simulated exchange: a session of its
// participant gets the procedure's rows and the four participants' money;
// any other session is refused and the window says so.
#include "workstation/exports/ToPelm.h"

#include "link/common/CommProcMD5.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "sim/sim_db.h"
#include "support/sim_fixture.h"
#include "workstation/SessionLoader.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace workstation;

namespace {

// The fixture adds a trader of participant 23 to the simulated exchange. Each test then logs on
// through ConnectUser on the simulator's SQL port and drives a TToPelmForm whose queries come from
// ConnectPelmQueries.
class ToPelmE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The test that logs on as pelm1 builds the same digest from the same two strings, so the
        // stored row and the logon match only while both calls agree.
        const QString digest = xlink::MakePasswordDigest(QStringLiteral("pelm"), QStringLiteral("pelm1"));
        // The simulator's database is reached only through runOnSimThread; the insert waits for it
        // before the tests start.
        sim().runOnSimThread([&] {
            ASSERT_TRUE(sim().db().exec(QStringLiteral("INSERT INTO traders(trader_id, part_id, login, digest, name, is_chief) "
                                                       "VALUES (2301, 23, 'pelm1', '%1', 'Пелмов П.П.', 0)")
                                            .arg(digest))
                            .ok());
        });
    }
    void TearDown() override
    {
        // The default connection is cleared before conn is freed, so nothing is left pointing at a
        // deleted connection between tests.
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        SimFixture::TearDown();
    }
    void connectAs(const QString &login, const QString &digest)
    {
        conn = std::make_unique<xlink::TZAQConnection>();
        conn->Address = "127.0.0.2";
        conn->Port = sim().port(sim::SimCore::Service::Sql);
        conn->UserName = login;
        conn->DataBaseName = "ets";
        conn->TimeOut = 5000;
        // A Code other than 1 ends the test here with a fatal failure, before the connection
        // becomes the default.
        ASSERT_EQ(ConnectUser(conn.get(), "192.168.1.5", login, digest).Code, 1);
        // Queries built without a connection, such as the TZAQQuery in
        // AnotherParticipantIsRefused, run over this one.
        xlink::setDefaultConnection(conn.get());
    }
    // The form's queries must be connected before FormCreate. FolderEditChange is called directly
    // after setText so the form takes up the test's folder as the place for its files.
    std::unique_ptr<TToPelmForm> form()
    {
        auto f = std::make_unique<TToPelmForm>(nullptr);
        ConnectPelmQueries(*f);
        f->FormCreate();
        f->FolderEdit->setText(dir().path());
        f->FolderEditChange();
        return f;
    }
    std::unique_ptr<xlink::TZAQConnection> conn;
};

TEST_F(ToPelmE2E, ParticipantSessionWritesTheFile)
{
    connectAs(QStringLiteral("pelm1"), xlink::MakePasswordDigest(QStringLiteral("pelm"), QStringLiteral("pelm1")));
    auto f = form();
    // WriteTimerTimer reports whether a file was written; on failure the label's text is printed
    // to show why.
    ASSERT_TRUE(f->WriteTimerTimer()) << f->TimeLabel->text().toStdString();
    EXPECT_EQ(f->TimeLabel->text(), QStringLiteral("Последний файл: 14:30:05"));
    // The file is named after the time in its T line, 14:30:05 giving 143005.vb. One T line, four
    // M money lines and two D lines follow, each ending in CR LF, with instrument names in code
    // page 866.
    const QByteArray expected = "T|14.12.26|TARVo Trading Info|14:30:05|\r\n"
                                "M|1111000|1500|-20|300|\r\n"
                                "M|2111000|0|0|800|\r\n"
                                "M|3111000|200|200|1500|\r\n"
                                "M|4111000|0|0|0|\r\n"
                                "D|" +
                                platform::toCp866(QStringLiteral("ОФЗ 26207")) +
                                "|101.50||-1.50|2.00|3.25||10:15:00||||||1.00|\r\n"
                                "D|" +
                                platform::toCp866(QStringLiteral("Газпром ао")) +
                                "|162.49|162.51|0.01|14.00||||||||||\r\n";
    EXPECT_EQ(dir().read("143005.vb"), expected);
}

TEST_F(ToPelmE2E, AnotherParticipantIsRefused)
{
    // trader1 logs on but belongs to another participant, so the export is refused.
    connectAs(QStringLiteral("trader1"), QStringLiteral("FD3C6E892D67"));
    auto f = form();
    EXPECT_FALSE(f->WriteTimerTimer());
    // The label shows "Ошибка" where a time would be, and no .vb file is left in the folder.
    EXPECT_EQ(f->TimeLabel->text(), QStringLiteral("Последний файл: Ошибка"));
    EXPECT_TRUE(QDir(dir().path()).entryList({"*.vb"}).isEmpty());
    // The money select itself is refused for this session, whatever participant it names.
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("select cur - beg, cur - pl, pl + ovdr\nfrom accounts\nwhere market_id = 1 and "
                            "part_id = :part_id"));
    q.ParamByName(QStringLiteral("part_id")).SetAsInteger(1);
    // The query names participant 1 directly, yet the server still refuses it for this session.
    EXPECT_THROW(q.Open(), xlink::EZAQException);
}

} // namespace
