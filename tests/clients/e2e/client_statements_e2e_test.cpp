// The exchange's side of the client registers: result codes from its own
// checks, and statements that name another participant, user, dealer code or
// a market without the right refused (an attacker with a session of its own).
#include "client_fixture.h"

#include "clients/client_query.h"
#include "clients/client_sql.h"

#include <gtest/gtest.h>

using namespace clients;

namespace {

// The parameters of an add that the first case below stores as they are, so the other cases change
// one field and fail on that field alone; dt_aggr_res is given day first.
ParamValues validAdd(const QString &code, const QString &docNum, const QString &market = QStringLiteral("F"))
{
    ParamValues p = {{"part_id", "1"}, {"user_id", "101"}, {"market", market}, {"firm_code", "MC0001"}, {"cl_code", code}, {"cl_type", "I"}, {"cl_doc", "P"}, {"cl_doc_num", docNum}, {"cl_cit", "R"}, {"cl_country", "643"}, {"trustee", "0"}, {"eltr_type", "0"}, {"tr_uk_pif", "0"}, {"tr_uk_pfr", "0"}, {"tr_shov", "0"}, {"cvalif", "0"}, {"invalid", "0"}, {"bank", "0"}, {"broker", "0"}, {"b_trustee", "0"}, {"b_eltr_type", "0"}, {"b_tr_uk_pif", "0"}, {"b_tr_uk_pfr", "0"}, {"b_tr_shov", "0"}, {"b_invalid", "0"}, {"resum_adddel", QStringLiteral("договор с клиентом")}, {"dt_aggr_res", "01.02.2015"}, {"aggr_res", "Д-1"}};
    return p;
}

// Returns the ErrorCode of an EZAQException thrown by fn, or 0 when fn returns normally; other
// exception types are not caught here and pass through.
int errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const xlink::EZAQException &e) {
        return e.ErrorCode;
    }
    return 0;
}

} // namespace

using clienttest::ClientE2E;

// The exchange's own checks come back as result codes returned by RunClientStatement, not as
// exceptions.
TEST_F(ClientE2E, AddAnswersWithTheExchangesResultCodes)
{
    logOn();
    struct Case {
        const char *what;
        ParamValues params;
        int code;
    };
    ParamValues legalWithPassport = validAdd("00201", "4600 000201");
    legalWithPassport["cl_type"] = "E";
    ParamValues residentAbroad = validAdd("00202", "4600 000202");
    residentAbroad["cl_country"] = "276";
    ParamValues badFlag = validAdd("00203", "4600 000203");
    badFlag["trustee"] = "2";
    // The cases share one database and run in order: the second and third collide with the code
    // 00200 and the document stored by the first, and the last stores that same code and document
    // again, this time on market C.
    const Case cases[] = {
        {"a new client", validAdd("00200", "4600 000200"), result::Ok},
        {"the same trade code", validAdd("00200", "4600 999999"), result::TradeCodeExists},
        {"the same document", validAdd("00299", "4600 000200"), result::IdentExists},
        {"trade code 00000", validAdd("00000", "4600 000210"), result::BadData},
        {"no document number", validAdd("00204", ""), result::BadData},
        {"a flag that is not 0 or 1", badFlag, result::BadData},
        {"a resident outside 643", residentAbroad, result::BadData},
        {"a legal entity with a passport", legalWithPassport, result::BadPerson},
        {"the currency market", validAdd("00200", "4600 000200", "C"), result::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunClientStatement(sql::Add2015(), c.params), c.code);
    }
    // 01.02.2015 is stored as 2015-02-01 00:00:00, and the registration code joins dealer code,
    // market and trade code: MC0001-F-00200.
    EXPECT_EQ(value("SELECT dt_aggr_res FROM part_clients2015 WHERE cl_code = '00200' AND market = 'F'"),
              "2015-02-01 00:00:00");
    EXPECT_EQ(value("SELECT reg_code FROM part_clients2015 WHERE cl_code = '00200' AND market = 'F'"), "MC0001-F-00200");
    // a change onto another client's document hits the identification index
    const QString id = value("SELECT cl_id FROM part_clients2015 WHERE cl_code = '00200' AND market = 'F'");
    // Upd2015 picks the record by num_cl_id; the other fields carry the new values.
    ParamValues change = validAdd("00200", "4500 123456");
    change["num_cl_id"] = id;
    EXPECT_EQ(RunClientStatement(sql::Upd2015(), change), result::DuplicateIndex);
    // With a document of its own, the same change succeeds and the new comment is stored.
    change["cl_doc_num"] = "4600 777777";
    change["comments"] = QStringLiteral("изменён");
    EXPECT_EQ(RunClientStatement(sql::Upd2015(), change), result::Ok);
    EXPECT_EQ(value("SELECT comments FROM part_clients2015 WHERE cl_id = " + id), QStringLiteral("изменён"));
    // The fault row makes the simulator's add procedure answer NotStored; it is not cleared, so it
    // holds for any add after it on this test's exchange.
    fault("part_client_add2015", result::NotStored);
    EXPECT_EQ(RunClientStatement(sql::Add2015(), validAdd("00205", "4600 000205")), result::NotStored);
}

// Each statement names a participant, user, dealer code or market other than the session's; the
// exchange refuses it by throwing, so errorOf sees a non-zero code.
TEST_F(ClientE2E, StatementsForOthersAreRefused)
{
    logOn();
    // The foreign client is read from the demo data; the counts checked after the cases expect
    // participant 2 to have exactly one client in each register.
    const QString foreign = value("SELECT cl_id FROM part_clients2015 WHERE part_id = 2");
    ParamValues otherPart = validAdd("00300", "4600 000300");
    otherPart["part_id"] = "2";
    ParamValues otherUser = validAdd("00301", "4600 000301");
    otherUser["user_id"] = "201";
    ParamValues otherFirm = validAdd("00302", "4600 000302");
    otherFirm["firm_code"] = "MC0002";
    ParamValues badMarket = validAdd("00303", "4600 000303", "X");
    ParamValues changeForeign = validAdd("00030", "4000 111222");
    changeForeign["num_cl_id"] = foreign;
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"add for another participant", [&] { RunClientStatement(sql::Add2015(), otherPart); }},
        {"add as another user", [&] { RunClientStatement(sql::Add2015(), otherUser); }},
        {"add under another dealer code", [&] { RunClientStatement(sql::Add2015(), otherFirm); }},
        {"add on an unknown market", [&] { RunClientStatement(sql::Add2015(), badMarket); }},
        {"change another participant's client", [&] { RunClientStatement(sql::Upd2015(), changeForeign); }},
        {"delete another participant's client",
         [&] { RunClientStatement(sql::Del2015, {{"part_id", "1"}, {"cl_id", foreign}, {"market", "F"}}); }},
        {"store a basis on another participant's client",
         [&] {
             RunClientStatement(sql::UpdResum2015,
                                {{"part_id", "1"}, {"cl_id", foreign}, {"market", "F"}, {"resum", "иное"}});
         }},
        {"list another participant's clients",
         [&] { RunClientStatement(sql::List2015, {{"part_id", "2"}, {"market", "F"}}); }},
        {"delete all of another participant", [&] { RunClientStatement(sql::DelAll2015, {{"part_id", "2"}, {"market", "F"}}); }},
        {"old register of another participant", [&] { RunClientStatement(sql::ListOld, {{"part_id", "2"}}); }},
        {"delete in another participant's old register",
         [&] { RunClientStatement(sql::DelOld, {{"part_id", "2"}, {"code", "B0001"}}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the fact of a refusal is checked, not which code came back.
        EXPECT_NE(errorOf(c.run), 0);
    }
    // Afterwards participant 2 still has its one client in both registers and no 003 code was
    // stored, so none of the refused statements changed anything.
    EXPECT_EQ(count("part_id = 2"), 1);
    EXPECT_EQ(value("SELECT count(*) FROM part_clients WHERE part_id = 2"), "1");
    EXPECT_EQ(count("cl_code LIKE '003%'"), 0);
}

// trader2 logs in on the default connection in place of trader1, and each statement on market C
// must throw.
TEST_F(ClientE2E, MarketNeedsAGrantedRight)
{
    // trader2's only report right is on the stock market: the currency
    // register does not open
    logOn(QStringLiteral("trader2"), clienttest::kTrader2);
    // A list of markets with one entry, so further markets can be added to the same checks.
    for (const char *m : {"C"}) {
        SCOPED_TRACE(m);
        EXPECT_NE(errorOf([&] { RunClientStatement(sql::List2015, {{"part_id", "1"}, {"market", m}}); }), 0);
        EXPECT_NE(errorOf([&] {
                      ParamValues p = validAdd("00400", "4600 000400", m);
                      p["user_id"] = "102";
                      RunClientStatement(sql::Add2015(), p);
                  }),
                  0);
    }
    // Neither attempt stored the client.
    EXPECT_EQ(count("cl_code = '00400'"), 0);
}

// The old register answers with the same result codes as the 2015 one.
TEST_F(ClientE2E, OldRegisterCodes)
{
    logOn();
    const auto add = [](const char *code, const char *type, const char *ident, const char *mem) {
        return RunClientStatement(sql::AddOld, {{"part_id", "1"},
                                                {"code", code},
                                                {"doc_type", type},
                                                {"doc_ident", ident},
                                                {"country_code_i3", "643"},
                                                {"doc_mem", mem}});
    };
    // A0009 is stored first; after that the same code gives TradeCodeExists, its identifier under
    // another code and type gives IdentExists, doc_type Z gives BadData and doc_mem 7 gives
    // BadPerson.
    EXPECT_EQ(add("A0009", "A", "7701000009", "1"), result::Ok);
    EXPECT_EQ(add("A0009", "A", "7701000010", "1"), result::TradeCodeExists);
    EXPECT_EQ(add("A0010", "I", "7701000009", "0"), result::IdentExists);
    EXPECT_EQ(add("A0011", "Z", "7701000011", "0"), result::BadData);
    EXPECT_EQ(add("A0012", "A", "7701000012", "7"), result::BadPerson);
    // The old registration code has no market part: MC0001-A0009.
    EXPECT_EQ(value("SELECT reg_code FROM part_clients WHERE code = 'A0009'"), "MC0001-A0009");
}
