// The simulated report server on its own port: v1_user_on's codes, one report
// session per user, and statements that name another user or participant
// refused (an attacker with a session of its own).
#include "link/sqlrelay/DODQuery.h"
#include "sim/reports/report_statements.h"
#include "sim/sim_db.h"
#include "sim/sql_registry.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace xlink;

namespace {

class ReportServerE2E : public testsupport::SimFixture {
protected:
    std::unique_ptr<TZAQConnection> connect()
    {
        auto c = std::make_unique<TZAQConnection>();
        c->Address = "127.0.0.2";
        c->Port = sim().port(sim::SimCore::Service::Report);
        c->TimeOut = 5000;
        c->SetActive(true);
        return c;
    }
    // (code or user, participant) of v1_user_on on the connection.
    std::pair<int, int> userOn(TZAQConnection &c, const QString &login, const QString &digest, int version = 20016)
    {
        TZAQQuery q;
        q.SetDODConnection(&c);
        q.DontUseDefaultConnection = true;
        q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData; // the password code
        q.SetSQL("execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)");
        q.ParamByName("lg").SetAsString(login);
        q.ParamByName("psw").SetAsString(digest);
        q.ParamByName("ipd").SetAsString("");
        q.ParamByName("_vrs").SetAsInteger(version);
        q.Open();
        return {q.Field(0)->AsInteger(), q.Field(1)->AsInteger()};
    }
    int errorOf(TZAQConnection &c, const QString &sql)
    {
        TZAQQuery q;
        q.SetDODConnection(&c);
        q.DontUseDefaultConnection = true;
        q.SetSQL(sql);
        try {
            q.Open();
        } catch (const EZAQException &e) {
            return e.ErrorCode;
        }
        return 0;
    }
};

const QString kTrader1Code = "FD3C6E892D67";

} // namespace

TEST_F(ReportServerE2E, UserOnCodes)
{
    auto c = connect();
    EXPECT_EQ(userOn(*c, "trader1", "000000000000"), std::make_pair(sim::user_on::WrongPassword, 0));
    EXPECT_EQ(userOn(*c, "nobody", kTrader1Code), std::make_pair(sim::user_on::Unknown, 0));
    EXPECT_EQ(userOn(*c, "trader1", kTrader1Code, 20015), std::make_pair(sim::user_on::OldVersion, 0));
    EXPECT_EQ(userOn(*c, "trader1", kTrader1Code), std::make_pair(101, 1));
    // a refused attempt ends the connection's session
    EXPECT_EQ(userOn(*c, "trader1", "000000000000").first, sim::user_on::WrongPassword);
    EXPECT_NE(errorOf(*c, "select country_name, i3 \nfrom country_codes\norder by country_name"), 0);
    // the password code asking for no protection is refused and opens nothing
    EXPECT_EQ(errorOf(*c, "execute procedure v1_user_on(\"trader1\", \"" + kTrader1Code + "\", \"\", 20016)"),
              sim::sql_errors::Unprotected);
    EXPECT_NE(errorOf(*c, "select country_name, i3 \nfrom country_codes\norder by country_name"), 0);
}

TEST_F(ReportServerE2E, OneReportSessionPerUser)
{
    auto first = connect();
    ASSERT_EQ(userOn(*first, "trader1", kTrader1Code).first, 101);
    auto second = connect();
    EXPECT_EQ(userOn(*second, "trader1", kTrader1Code).first, sim::user_on::AlreadyWorking);
    // the same connection may log in again
    EXPECT_EQ(userOn(*first, "trader1", kTrader1Code).first, 101);
    // when the first connection goes, the user may start again
    first.reset();
    int code = 0;
    for (int i = 0; i < 200 && code != 101; ++i) {
        QTest::qWait(10);
        auto third = connect();
        code = userOn(*third, "trader1", kTrader1Code).first;
    }
    EXPECT_EQ(code, 101);
}

TEST_F(ReportServerE2E, AnotherUsersOrParticipantsDataIsRefused)
{
    auto c = connect();
    ASSERT_EQ(userOn(*c, "trader1", kTrader1Code), std::make_pair(101, 1));
    EXPECT_EQ(errorOf(*c, "select partyp_id, ral_deal from participants where part_id=\n1"), 0);
    EXPECT_NE(errorOf(*c, "select partyp_id, ral_deal from participants where part_id=\n2"), 0);
    EXPECT_EQ(errorOf(*c, "execute procedure v1_priv_user(101, 1)"), 0);
    EXPECT_NE(errorOf(*c, "execute procedure v1_priv_user(201, 2)"), 0);
    EXPECT_NE(errorOf(*c, "execute procedure v1_priv_user(101, 2)"), 0);
    // nothing before a log-in
    auto fresh = connect();
    EXPECT_NE(errorOf(*fresh, "select partyp_id, ral_deal from participants where part_id=\n1"), 0);
}
