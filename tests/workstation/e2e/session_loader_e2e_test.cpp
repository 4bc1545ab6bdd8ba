// Session loading and reference data against the simulated exchange's SQL relay.
#include "workstation/SessionLoader.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "sim/sim_db.h"
#include "sim/sql_registry.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

using namespace workstation;
using xlink::EZAQException;
using xlink::TZAQConnection;
using xlink::TZAQQuery;

namespace {

// The tests pass each user's login and digest to ConnectUser, and the two ids become the TraderId
// and PartId of the log-in handed to LoadSession, so the sim's demo rows must agree with all four
// values.
struct DemoUser {
    const char *login;
    const char *digest;
    int32_t traderId;
    int32_t partId;
};

// The first three users belong to participant 1; kTrader3 belongs to participant 2 and is how the
// tests check that one participant's rows never reach another participant's session.
const DemoUser kTrader1{"trader1", "FD3C6E892D67", 101, 1};
const DemoUser kTrader2{"trader2", "E49EEE604181", 102, 1};
const DemoUser kChief1{"chief1", "8F75AEAFA7ED", 103, 1};
const DemoUser kTrader3{"trader3", "64618568D6EF", 201, 2};

// Builds an instrument row from an id, a sector and an active flag; every other field is zeroed
// first, so commissions and own limits start at zero until the loader fills them.
TIssueRec issueRow(int32_t id, int32_t sector, bool active)
{
    TIssueRec r;
    std::memset(&r, 0, sizeof r);
    r.IssueId = id;
    r.SectorId = sector;
    r.Active = active ? 1 : 0;
    return r;
}

// Each test gets a new connection to the sim's SQL relay and a loader bound to it; the global
// session state is reset on both sides of the test, so nothing a test loads leaks into the next
// one.
class SessionLoaderE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        ClearGlobalData();
        // The format settings go back to defaults here, so the later check that the session sets
        // its own separators and date format can't pass on what an earlier test left.
        platform::formatSettings() = platform::FormatSettings();
        // With no default connection, every statement in these tests reaches the sim only through
        // conn, which the loader and errorOf bind explicitly.
        xlink::setDefaultConnection(nullptr);
        conn = std::make_unique<TZAQConnection>();
        conn->Address = "127.0.0.2";
        conn->Port = sim().port(sim::SimCore::Service::Sql);
        conn->UserName = "trader1";
        conn->DataBaseName = "ets";
        conn->TimeOut = 5000;
        // The loader keeps only the raw pointer, so conn must outlive it; TearDown therefore
        // resets the loader before the connection.
        loader = std::make_unique<TSessionLoader>(conn.get());
        // Warnings are collected instead of shown, so a test can count the boxes and compare their
        // text.
        loader->OnWarning = [this](const QString &t) { warnings << t; };
    }
    void TearDown() override
    {
        // The loader goes first because it still points at conn.
        loader.reset();
        conn.reset();
        ClearGlobalData();
        // TraderSessionHoldsDemoData points the global issue table at a buffer on its own stack;
        // clearing it here keeps that pointer from outliving the test.
        SetIssueTable(nullptr);
        platform::formatSettings() = platform::FormatSettings();
        SimFixture::TearDown();
    }
    // ConnectUser_v1 on the loader's connection: (column 0, column 1).
    std::pair<int, QString> connectUser(const QString &user, const QString &digest, TZAQConnection *c = nullptr)
    {
        // A test passes its own connection as c to check identification on a link other than the
        // loader's; otherwise the loader's connection is the one identified.
        const TConnectUserReply r = ConnectUser(c ? c : conn.get(), "192.168.1.5", user, digest);
        return {r.Code, r.Text};
    }
    TSessionLogin loginOf(const DemoUser &u)
    {
        TSessionLogin l;
        l.TraderId = u.traderId;
        l.PartId = u.partId;
        l.LoginUserName = u.login;
        l.CertSerial = "0123456789abcdef ";
        // The work folder carries a trailing slash because export paths are built by appending a
        // file name, e.g. dir/owntr.txt as checked in the trader test.
        l.WorkDir = dir().path() + "/";
        return l;
    }
    TSessionLoadResult logOnAndLoad(const DemoUser &u)
    {
        // Identification is checked with EXPECT rather than ASSERT, so the load is still attempted
        // and a failing test reports both the refusal and what LoadSession then returned.
        const auto r = connectUser(u.login, u.digest);
        EXPECT_EQ(r.first, 1) << r.second.toStdString();
        EXPECT_EQ(r.second, "Пользователь идентифицирован.");
        return loader->LoadSession(loginOf(u));
    }
    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        // The sim's database is reached only on its own thread; the lambda captures by reference,
        // so this relies on runOnSimThread having run it before returning.
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            // An ASSERT inside the lambda leaves only the lambda: the test is marked failed, but
            // sql() still returns normally.
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    int simInt(const QString &text, const QVector<QVariant> &params = {})
    {
        // Returns -1 when the query fails or yields no rows, so a real value of -1 can't be told
        // apart from a failure.
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : -1;
        });
        return n;
    }
    QString simText(const QString &text, const QVector<QVariant> &params = {})
    {
        // Stays empty when the query fails or yields no rows.
        QString s;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            if (rows.ok() && !rows.value().isEmpty())
                s = rows.value()[0][0].toString();
        });
        return s;
    }
    // Runs a statement and returns the relay's error code (0: none).
    int errorOf(const QString &text, const std::function<void(TZAQQuery &)> &bind = {})
    {
        // Only EZAQException is caught; any other exception escapes to the test, and a successful
        // Open gives 0.
        TZAQQuery q;
        q.SetDODConnection(conn.get());
        q.SetSQL(text);
        if (bind)
            bind(q);
        try {
            q.Open();
        } catch (const EZAQException &e) {
            return e.ErrorCode;
        }
        return 0;
    }

    std::unique_ptr<TZAQConnection> conn;
    std::unique_ptr<TSessionLoader> loader;
    QStringList warnings;
};

} // namespace

TEST_F(SessionLoaderE2E, UnidentifiedSessionIsRefused)
{
    // nothing loads before ConnectUser_v1
    EXPECT_THROW(loader->LoadSession(loginOf(kTrader1)), EZAQException);
    // The refused load leaves no rights behind, and a statement sent directly still fails with the
    // code for an unidentified connection.
    EXPECT_TRUE(WsSession.PrivTable.empty());
    EXPECT_EQ(errorOf("execute procedure v1_priv_user(:tr, :dl)",
                      [](TZAQQuery &q) {
                          q.ParamByName("tr").SetAsInteger(101);
                          q.ParamByName("dl").SetAsInteger(1);
                      }),
              -9002);

    // a wrong code, an unknown user and a user name carrying SQL are all refused
    const std::pair<QString, QString> bad[] = {{"trader1", "000000000000"},
                                               {"nobody", "FD3C6E892D67"},
                                               {"trader1\" or \"1\"=\"1", "FD3C6E892D67"},
                                               {"trader1') --", "FD3C6E892D67"}};
    // The cases are a wrong digest, an unknown name and two names carrying SQL quoting. Each must
    // give code 0 with the refusal text and leave the connection unidentified, which the -9002 of
    // the following statement shows.
    for (const auto &[user, digest] : bad) {
        SCOPED_TRACE(user.toStdString());
        const auto r = connectUser(user, digest);
        EXPECT_EQ(r.first, 0);
        EXPECT_EQ(r.second, "Пользователь не идентифицирован.");
        EXPECT_EQ(errorOf("select count(*) from mess_usr where gter=:p or gter=0",
                          [](TZAQQuery &q) { q.ParamByName("p").SetAsInteger(1); }),
                  -9002);
    }
    // the name is compared without regard to case
    EXPECT_EQ(connectUser("TRADER1", "FD3C6E892D67").first, 1);
}

TEST_F(SessionLoaderE2E, TraderSessionHoldsDemoData)
{
    ASSERT_EQ(logOnAndLoad(kTrader1), TSessionLoadResult::Loaded);

    // The session date comes from the sim's trading day, so only its date part is compared with
    // today.
    EXPECT_EQ(platform::dateOf(loader->SessionDate), platform::dateOf(platform::nowDateTime()));
    EXPECT_EQ(WsSession.SessionDate, loader->SessionDate);
    EXPECT_EQ(loader->SessionStart, "10:00:00");
    EXPECT_EQ(MarketOfSector(26), 8);
    EXPECT_EQ(MarketOfSector(18), 2);
    EXPECT_EQ(MarketOfSector(3), 3);
    QString mode;
    // ModeName fills its second argument rather than returning the name.
    ModeName("t", mode);
    EXPECT_EQ(mode, "ТОРГ");

    ASSERT_EQ(WsSession.PrivTable.size(), 8u); // the demo trader's sectors
    EXPECT_EQ(WsSession.PrivTable[0].SectorId, 1);
    EXPECT_EQ(RoleInSector(19), 46);
    EXPECT_TRUE(SectorTradeAllowed(3));
    EXPECT_FALSE(SectorTradeAllowed(26));
    // PrivIndex turns a sector id into that sector's position in PrivTable; the casts are needed
    // because the table is indexed by size_t.
    const TPrivRec &stock = WsSession.PrivTable[size_t(PrivIndex(5))];
    EXPECT_EQ(stock.SectorName, "Фондовый рынок");
    EXPECT_EQ(stock.ShortName, "ФР");
    EXPECT_TRUE(stock.MoneyVisible && stock.SecuritiesVisible);
    EXPECT_EQ(WsSession.PrivTable[size_t(PrivIndex(3))].Category, 3);
    EXPECT_EQ(loader->UserFullName, "Иванов И.И.");
    EXPECT_EQ(loader->FirmName, "ДЕМО-БРОКЕР");
    // The caption joins the product string, the firm name and the user's full name in the form "…
    // : firm ( name )".
    EXPECT_EQ(loader->MainCaption(), "LURA v.11.1 : ДЕМО-БРОКЕР ( Иванов И.И. )");
    EXPECT_FALSE(loader->PacketLog);

    // Participant 2's trader is left out. Every entry is marked '-' and the mode is 0 for a trader
    // who is not a chief; compare the chief's '+' marks and mode 1 below.
    ASSERT_EQ(WsSession.TraderList.size(), 3u); // participant 1's traders only
    EXPECT_EQ(WsSession.TraderList[0].Id, 101);
    EXPECT_EQ(WsSession.TraderList[2].Name, "Сидоров");
    EXPECT_EQ(WsSession.TraderList[1].Legend, "ТР2");
    for (const TTraderRec &t : WsSession.TraderList)
        EXPECT_EQ(t.Mark, QLatin1Char('-'));
    EXPECT_EQ(WsSession.TraderListMode, 0);

    // off-system sector: active conditions and its participants
    EXPECT_TRUE(loader->OtcSector);
    // Index 4 is the first of the settlement-key conditions, which the checks below identify by
    // its code and collateral letter.
    ASSERT_EQ(WsSession.CalcConditions.size(), 6u); // three of sector 19, three of the settlement keys 1 and 5
    EXPECT_EQ(WsSession.CalcConditions[4].Code, "T1");
    EXPECT_EQ(WsSession.CalcConditions[4].Collateral, QChar(u'Б'));
    ASSERT_EQ(loader->SpecialConditions.size(), 3u);
    EXPECT_EQ(loader->SpecialConditions[1].Code, "DVP");
    EXPECT_EQ(loader->SpecialConditions[1].CalcConditionId, 1);
    ASSERT_EQ(WsSession.OtcParts.size(), 3u);
    QString name;
    // Like ModeName, OtcPartName fills an out parameter, here looked up by participant id.
    OtcPartName(23, name);
    EXPECT_EQ(name, "ПЕЛМ-ИНВЕСТ");
    // bunch participants: the user trades in sector 3 and participant 1 is listed
    EXPECT_EQ(WsSession.BunchParts.size(), 3u);
    EXPECT_TRUE(loader->BunchParty);

    EXPECT_FALSE(WsSession.ExportSettings.AllDeals || WsSession.ExportSettings.OwnDeals || WsSession.ExportSettings.Orders);
    EXPECT_EQ(WsSession.ExportSettings.OwnDealsFile, dir().path() + "/owntr.txt");
    EXPECT_EQ(WsSession.ExportSettings.PriceFolder, dir().path() + "/");

    // formats of the session, whatever the regional settings
    EXPECT_EQ(platform::formatSettings().decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(platform::formatSettings().shortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(platform::formatDateTime("dd.mm.yyyy", platform::encodeDate(2026, 3, 9)), "09.03.2026");

    // ---- reference data of the end of the initial load
    TIssueBuf issues;
    // SetIssueTable makes this stack buffer the global issue table until TearDown clears it; the
    // three rows cover an active, an inactive and a guarantee-list instrument.
    issues.Append(issueRow(1001, 2, true));  // index 0
    issues.Append(issueRow(1002, 2, false)); // index 1
    issues.Append(issueRow(2701, 27, true)); // index 2: a guarantee-list instrument
    SetIssueTable(&issues);
    {
        // The limits file is named after the login and holds one section per issue id; only 1001
        // gets a section, so the other rows show what "no limit" looks like.
        QFile f(dir().file("trader1.lim"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[1001]\r\nmin=100.5\r\nmax=200\r\nvol=50\r\n");
    }
    // The inactive issue 1002 gets its commission too, so commissions are not limited to active
    // instruments.
    ASSERT_TRUE(loader->LoadCommissions(&issues));
    EXPECT_DOUBLE_EQ(issues[0].Commission1, 0.01);
    EXPECT_DOUBLE_EQ(issues[0].Commission2, 0.015);
    EXPECT_DOUBLE_EQ(issues[0].Commission3, 0.02);
    EXPECT_DOUBLE_EQ(issues[1].Commission2, 0.015);
    loader->LoadOwnLimits(&issues);
    EXPECT_DOUBLE_EQ(issues[0].OwnMinPrice, 100.5);
    EXPECT_DOUBLE_EQ(issues[0].OwnMaxPrice, 200);
    EXPECT_EQ(+issues[0].OwnMaxVolume, 50); // +: a packed field compared as a value
    // -1 marks an instrument with no section in the limits file; a zero there would be read as an
    // actual limit.
    EXPECT_EQ(+issues[2].OwnMaxVolume, -1);
    EXPECT_DOUBLE_EQ(issues[2].OwnMinPrice, -1);

    loader->LoadAccounts();
    // trader1 has no account of its own in market 1, so the whole market's list is loaded; trader2
    // below has its own account and gets only that one.
    EXPECT_EQ(WsSession.MoneyAccounts[1].size(), 3u); // none of the trader's own: all of market 1
    ASSERT_EQ(WsSession.MoneyAccounts[2].size(), 1u);
    EXPECT_EQ(WsSession.MoneyAccounts[2][0].Code, "V01");
    EXPECT_EQ(WsSession.MoneyAccounts[2][0].Status, "J");
    ASSERT_EQ(WsSession.MoneyAccounts[8].size(), 1u); // val_account: the last row of market 8
    EXPECT_EQ(WsSession.MoneyAccounts[8][0].Number, "40702840000000000888");
    EXPECT_EQ(WsSession.MoneyAccounts[8][0].Id, 0);
    EXPECT_TRUE(warnings.isEmpty());

    ASSERT_TRUE(loader->LoadErrorTexts());
    EXPECT_GE(WsSession.ErrorList.Count(), 30);
    QString text;
    // Each "add" code from -1 to -8 must have its own text rather than the generic fallback
    // starting with "Обратитесь".
    for (int code = -1; code >= -8; --code) {
        text.clear();
        WsSession.ErrorList.GetText("add", code, text);
        EXPECT_FALSE(text.startsWith("Обратитесь")) << code;
    }
    WsSession.ErrorList.GetText("add", -3, text);
    EXPECT_EQ(text, "Цена вне допустимых пределов");
    WsSession.ErrorList.GetText("del", -6, text);
    EXPECT_EQ(text, "Заявка уже исполнена или снята");
    // The text of -1001 comes from the "mcx" module and that of -501 from the "dem" module, as the
    // comments on these lines say.
    WsSession.ErrorList.GetText("add", -1001, text); // the "mcx" module
    EXPECT_EQ(text, "Заявка отвергнута внешней торговой системой");
    WsSession.ErrorList.GetText("add", -501, text); // the "dem" module
    EXPECT_EQ(text, "Клиент заблокирован");

    // The loader reads guarantee lists against the issue table; issue 2701 in sector 27 was added
    // above so that GoListText can resolve it.
    loader->LoadGoLists(&issues);
    ASSERT_EQ(WsSession.GoLists.size(), 3u);
    GoListText(2701, 2, text);
    EXPECT_EQ(text, "ОФЗ 26212");

    loader->LoadRepoLists();
    // RepoContracts and their Sub arrays are indexed from 1: with a count of 2 the checks read
    // indices 1 and 2, and LastSub 2 is also the index of the last sub-row.
    EXPECT_EQ(loader->RepoContractCount, 2);
    EXPECT_EQ(loader->RepoContracts[1].ListText, "RP26207_1D");
    EXPECT_EQ(loader->RepoContracts[1].LastSub, 2);
    EXPECT_EQ(loader->RepoContracts[1].Sub[2].Text14, "SU26212RMFS");
    EXPECT_DOUBLE_EQ(loader->RepoContracts[2].Sub[1].Float22[0], 162.0);
    EXPECT_EQ(loader->RepoContracts[2].Letter3, QLatin1Char('S'));
    EXPECT_GT(loader->RepoContracts[1].Date8[0], 0);
    EXPECT_EQ(loader->RepoPairCount, 2);
    EXPECT_EQ(loader->RepoPairs[2].Code, "MC0001-R02");
    EXPECT_EQ(loader->RepoPairs[1].SectorKey, 16);

    // Deponents are grouped by sector id; trader1 owns none in sector 5, so every row of that
    // sector is listed.
    loader->LoadDeponents();
    ASSERT_EQ(WsSession.Deponents[5].size(), 3u); // no row of the trader's own: every row
    EXPECT_EQ(WsSession.Deponents[5][0].DisplayKey, "D001_ФР");
    EXPECT_EQ(WsSession.Deponents[5][1].TypeLetter, "J");
    EXPECT_EQ(WsSession.Deponents[18].size(), 1u);
    ASSERT_EQ(WsSession.Deponents[3].size(), 2u); // futures clients, active only
    EXPECT_EQ(WsSession.Deponents[3][0].DisplayKey, "FC01F_СР");
    EXPECT_EQ(WsSession.Deponents[3][1].Name, "ООО Фьючерс");
    // the futures clients are asked for once per rights row of that sector
    const auto futures = std::find_if(WsSession.PrivTable.begin(), WsSession.PrivTable.end(), [](const TPrivRec &r) { return r.SectorId == 3; });
    ASSERT_NE(futures, WsSession.PrivTable.end());
    // The duplicated rights row should make the loader ask for sector 3's clients twice. The lists
    // are cleared first so the count shows only this call: 2 becomes 4, with the first client
    // repeated at index 2.
    WsSession.PrivTable.push_back(*futures);
    for (auto &list : WsSession.Deponents)
        list.clear();
    loader->LoadDeponents();
    ASSERT_EQ(WsSession.Deponents[3].size(), 4u);
    EXPECT_EQ(WsSession.Deponents[3][2].DisplayKey, "FC01F_СР");

    ASSERT_TRUE(loader->LoadExtFirms());
    ASSERT_EQ(WsSession.ExtFirms.size(), 3u);
    EXPECT_EQ(WsSession.ExtFirms[0].Code, "MC0100500000");
    // LastAuctionOrderTime answers an unknown issue with an empty string rather than failing.
    EXPECT_EQ(loader->MessageCount(), 2);
    EXPECT_EQ(loader->LastAuctionOrderTime(1001), "10:29:58");
    EXPECT_EQ(loader->LastAuctionOrderTime(9999), "");
}

TEST_F(SessionLoaderE2E, OwnAccountsAndDeponentsOfTheTrader)
{
    // trader2 has one account of its own in market 1, so only that account is loaded, unlike
    // trader1's full market list.
    ASSERT_EQ(logOnAndLoad(kTrader2), TSessionLoadResult::Loaded);
    EXPECT_EQ(loader->LoadReferenceData(nullptr), 2); // the whole data part, without instruments
    EXPECT_GE(WsSession.ErrorList.Count(), 30);
    EXPECT_EQ(loader->RepoContractCount, 2);
    ASSERT_EQ(WsSession.MoneyAccounts[1].size(), 1u); // only the account given to trader2
    EXPECT_EQ(WsSession.MoneyAccounts[1][0].Code, "R03");
    EXPECT_EQ(WsSession.MoneyAccounts[2].size(), 1u);
    loader->LoadDeponents();
    ASSERT_EQ(WsSession.Deponents[5].size(), 1u);
    EXPECT_EQ(WsSession.Deponents[5][0].Code, "D003");
    EXPECT_TRUE(WsSession.Deponents[3].empty()); // no rights in sector 3
}

TEST_F(SessionLoaderE2E, MenuItemsByDemoRole)
{
    // For each demo user the case lists menu items that must be shown and items that must be
    // hidden, together with the role flags the loader is expected to set.
    struct Case {
        DemoUser user;
        QStringList shown, hidden;
        bool chief, role48, otc, bunch;
    };
    const Case cases[] = {
        {kTrader1,
         {"N33", "N9", "N70", "N19", "N59", "N16", "N15", "N5", "N26", "N66", "N67", "N65", "N74"},
         {"N6", "N44", "N45", "N49", "mnToPelm"},
         false,
         false,
         true,
         true},
        {kTrader2,
         {"N33", "N70", "N19", "N15", "N14", "N5"},
         {"N59", "N16", "N6", "N49", "N65", "N74", "N26"},
         false,
         true,
         false,
         false},
        {kChief1,
         {"N49", "N45", "N6", "N44", "N5", "N26", "N67", "N70", "N15", "N59"},
         {"N66", "N65", "mnToPelm"},
         true,
         false,
         false,
         true},
        {kTrader3, {"N33", "N70", "N5", "N19", "N59"}, {"N6", "N49", "N15", "N65", "N74"}, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.login);
        ClearGlobalData();
        // The session is cleared and the connection dropped before each user, so every log-on
        // starts unidentified with empty tables and nothing of the previous user's rights carries
        // over.
        conn->SetActive(false); // a fresh, unidentified connection
        ASSERT_EQ(logOnAndLoad(c.user), TSessionLoadResult::Loaded);
        for (const QString &item : c.shown)
            EXPECT_TRUE(loader->Menu.Shown.contains(item)) << item.toStdString();
        for (const QString &item : c.hidden)
            EXPECT_FALSE(loader->Menu.Shown.contains(item)) << item.toStdString();
        EXPECT_EQ(loader->ChiefTraderMode, c.chief);
        EXPECT_EQ(loader->RoleFlag48, c.role48);
        EXPECT_EQ(loader->OtcSector, c.otc);
        EXPECT_EQ(loader->BunchParty, c.bunch);
    }
    // role 50 marks every trader of the list
    for (const TTraderRec &t : WsSession.TraderList)
        EXPECT_NE(t.Mark, QLatin1Char('+'));
    ClearGlobalData();
    conn->SetActive(false);
    ASSERT_EQ(logOnAndLoad(kChief1), TSessionLoadResult::Loaded);
    ASSERT_EQ(WsSession.TraderList.size(), 3u);
    for (const TTraderRec &t : WsSession.TraderList)
        EXPECT_EQ(t.Mark, QLatin1Char('+'));
    // The chief gets mode 1 and every trader marked '+', against the '-' marks and mode 0 seen for
    // trader1.
    EXPECT_EQ(WsSession.TraderListMode, 1);
    EXPECT_EQ(loader->UserFullName, "Сидоров С.С.");

    // participant 23 sees the file item; an empty patronymic takes no letter
    TPrivRec r;
    // A bare rights row for sector 2 is enough: RightsMenuItems is given participant 23 directly,
    // showing that the mnToPelm item depends on the participant id passed in, not on who logged
    // on.
    r.SectorId = 2;
    EXPECT_TRUE(RightsMenuItems({r}, 23, false, MarketOfSector).Shown.contains("mnToPelm"));
    ClearGlobalData();
    conn->SetActive(false);
    ASSERT_EQ(logOnAndLoad(kTrader3), TSessionLoadResult::Loaded);
    // The full name ends after the first initial, because this user's patronymic is empty.
    EXPECT_EQ(loader->UserFullName, "Кузнецов К.");
    EXPECT_EQ(loader->FirmName, "ДРУГОЙ УЧАСТНИК");
}

TEST_F(SessionLoaderE2E, OneFullMarketNeverStopsTheOthers)
{
    // market 1 of participant 1 already has 3 accounts
    const auto addAccounts = [this](int from, int to) {
        // Participant 1 already has 3 accounts in market 1, so adding 1..36 gives exactly 39 and
        // adding 37..45 gives 48. The ?n placeholders are bound in the order the parameters are
        // listed.
        for (int i = from; i <= to; ++i)
            sql("INSERT INTO accounts(acc_id, part_id, market_id, kod, nam, account) VALUES (?1, 1, 1, ?2, ?3, ?4)",
                {100 + i, QString("X%1").arg(i), QString("Счёт %1").arg(i), QString("4080%1").arg(i)});
    };
    addAccounts(1, 36); // exactly 39: all kept, no box
    ASSERT_EQ(logOnAndLoad(kTrader1), TSessionLoadResult::Loaded);
    loader->LoadAccounts();
    EXPECT_EQ(WsSession.MoneyAccounts[1].size(), 39u);
    EXPECT_TRUE(warnings.isEmpty());

    // With 48 accounts only the first 39 are kept and one warning is raised; markets 2, 3 and 8
    // are still read, so hitting the limit never stops the loop over markets.
    addAccounts(37, 45); // 48: the first 39 kept, one box, later markets still read
    loader->LoadAccounts();
    EXPECT_EQ(WsSession.MoneyAccounts[1].size(), 39u);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Слишком много счетов ! Обратитесь к Администратору Торговой Системы !");
    EXPECT_EQ(WsSession.MoneyAccounts[2].size(), 1u);
    EXPECT_EQ(WsSession.MoneyAccounts[3].size(), 1u);
    EXPECT_EQ(WsSession.MoneyAccounts[8].size(), 1u);
}

TEST_F(SessionLoaderE2E, RefusalsBeforeTheRights)
{
    // the certificate on file must match the log-in's serial
    sql("UPDATE traders SET cert_serial = '0123456789ABCDEF' WHERE trader_id = 101");
    // The stored serial is upper case while loginOf sends it in lower case with a trailing space,
    // and the load still succeeds.
    ASSERT_EQ(logOnAndLoad(kTrader1), TSessionLoadResult::Loaded);
    // Globals are cleared so the failed load that follows can be shown to leave PrivTable empty.
    ClearGlobalData();
    sql("UPDATE traders SET cert_serial = 'ffff' WHERE trader_id = 101");
    EXPECT_EQ(loader->LoadSession(loginOf(kTrader1)), TSessionLoadResult::AuthFailed);
    EXPECT_EQ(SessionLoadMessage(TSessionLoadResult::AuthFailed), "Аутентификация пользователя завершилась неудачно.");
    EXPECT_TRUE(WsSession.PrivTable.empty());
    // another trader's id in the check fails as well
    sql("UPDATE traders SET cert_serial = NULL WHERE trader_id = 101");
    // With no certificate on file, the only mismatch left is the trader id 103 against the
    // identified trader1.
    TSessionLogin other = loginOf(kTrader1);
    other.TraderId = 103;
    EXPECT_EQ(loader->LoadSession(other), TSessionLoadResult::AuthFailed);

    // not in the trading state: ends before any right is read
    sql("UPDATE sys_state SET today = NULL WHERE id = 2");
    // A NULL trading day on the state row gives NotTrading before any rights or sectors are read.
    EXPECT_EQ(loader->LoadSession(loginOf(kTrader1)), TSessionLoadResult::NotTrading);
    EXPECT_EQ(SessionLoadMessage(TSessionLoadResult::NotTrading), "Торговая система не переведена в состояние торги.");
    EXPECT_TRUE(WsSession.PrivTable.empty());
    EXPECT_TRUE(WsSession.Sectors.empty());

    // no rights at all
    sql("UPDATE sys_state SET today = date('now') || ' 00:00:00' WHERE id = 2");
    // The trading day is restored first so that removing the rights, and not the state, causes
    // NoRights.
    sql("DELETE FROM priv_user WHERE trader_id = 101");
    EXPECT_EQ(loader->LoadSession(loginOf(kTrader1)), TSessionLoadResult::NoRights);
    EXPECT_TRUE(WsSession.PrivTable.empty());
}

TEST_F(SessionLoaderE2E, StatementsServeOnlyTheSessionsOwnTraderAndParticipant)
{
    ASSERT_EQ(connectUser(kTrader1.login, kTrader1.digest).first, 1);
    // -9010 is the code the tests expect when a statement names a trader or participant other than
    // the session's own: trader 103, participant 2, or trader 102 under participant 1.
    const int notYours = -9010;
    EXPECT_EQ(errorOf("execute procedure v1_priv_user(:tr, :dl)",
                      [](TZAQQuery &q) {
                          q.ParamByName("tr").SetAsInteger(103);
                          q.ParamByName("dl").SetAsInteger(1);
                      }),
              notYours);
    EXPECT_EQ(errorOf("execute procedure get_repo_iss(:p)", [](TZAQQuery &q) { q.ParamByName("p").SetAsInteger(2); }),
              notYours);
    EXPECT_EQ(errorOf("execute procedure v8_get_deponents(:p_id)",
                      [](TZAQQuery &q) { q.ParamByName("p_id").SetAsInteger(2); }),
              notYours);
    EXPECT_EQ(errorOf("execute procedure v9_get_commission (:p, :t)",
                      [](TZAQQuery &q) {
                          q.ParamByName("p").SetAsInteger(1);
                          q.ParamByName("t").SetAsInteger(102);
                      }),
              notYours);

    // the password change acts on the session's own trader only
    const auto change = [this](int trader, const QString &digest, bool protect = true) {
        // Runs the password change for the given trader and digest, returning the relay's error
        // code or 0. protect asks for signing and encryption, and is on unless the third argument
        // turns it off.
        TZAQQuery q;
        q.SetDODConnection(conn.get());
        if (protect)
            q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
        q.SetSQL("execute procedure insert_for_trader(2,:t,0,:d)");
        q.ParamByName("t").SetAsInteger(trader);
        q.ParamByName("d").SetAsString(digest);
        try {
            q.ExecSQL();
        } catch (const EZAQException &e) {
            return e.ErrorCode;
        }
        return 0;
    };
    EXPECT_EQ(change(103, "00150983CD24"), notYours);
    // The refused change left chief1's digest untouched.
    EXPECT_EQ(simText("SELECT digest FROM traders WHERE trader_id = 103"), "8F75AEAFA7ED");
    // A digest carrying quote characters fails; only a nonzero code is required, not which one.
    EXPECT_NE(change(101, "00150983CD24\" or 1=1"), 0);
    // one that does not ask for protection never ran through the gate protected: refused
    EXPECT_EQ(change(101, "00150983cd24", false), sim::sql_errors::Unprotected);
    EXPECT_EQ(simText("SELECT digest FROM traders WHERE trader_id = 101"), kTrader1.digest);
    // Sent in lower case, the new digest is stored in upper case.
    EXPECT_EQ(change(101, "00150983cd24"), 0);
    EXPECT_EQ(simText("SELECT digest FROM traders WHERE trader_id = 101"), "00150983CD24");

    // the new code logs on; the old one no longer does
    TZAQConnection second;
    // A separate connection has to identify itself anew: the old digest is now refused and the new
    // one accepted.
    second.Address = conn->Address;
    second.Port = conn->Port;
    second.TimeOut = 5000;
    EXPECT_EQ(connectUser(kTrader1.login, kTrader1.digest, &second).first, 0);
    EXPECT_EQ(connectUser(kTrader1.login, "00150983CD24", &second).first, 1);
}
