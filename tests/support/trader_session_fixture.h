#pragma once

// A demo user logged in to the simulated exchange as the workstation logs in:
// the trading stream, the SQL relay identified, the session and its reference
// data loaded, the tradable instruments marked. Header-only: include it only
// from test programs that link the workstation library.
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "sim/sim_db.h"
#include "support/qtry_gtest.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/TradeStream.h"

#include <QTest>

#include <memory>
#include <utility>

namespace testsupport {

// A query connection to the exchange's SQL relay under the login, not yet
// identified.
inline std::unique_ptr<xlink::TZAQConnection> relayConnection(sim::SimCore &sim, const char *login)
{
    auto conn = std::make_unique<xlink::TZAQConnection>();
    conn->Address = "127.0.0.2";
    conn->Port = sim.port(sim::SimCore::Service::Sql);
    conn->UserName = login;
    conn->DataBaseName = "ets";
    conn->TimeOut = 5000;
    return conn;
}

// How a session logs in.
struct SessionLogIn {
    SessionLogIn(const char *login_, const char *digest_, QString streamDir_)
        : login(login_), digest(digest_), streamDir(std::move(streamDir_))
    {
    }
    const char *login;
    const char *digest;
    QString streamDir;             // the trading stream's folder
    bool wantOrders = false;       // the stream wants the orders from the start
    bool defaultConnection = true; // the SQL relay becomes the default connection
    bool resetFormats = true;      // the formats go back to the defaults after the load
};

class TraderSessionBase : public SimFixture {
protected:
    // Logs in and loads the session; a failure is fatal (check HasFatalFailure()).
    void logInSession(const SessionLogIn &u)
    {
        using namespace workstation;
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", u.streamDir);
        ASSERT_TRUE(stream->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        stream->SetPollInterval(50);
        stream->SetLogin(u.login, u.digest);
        if (u.wantOrders)
            stream->SetWant(wtOrders, true);
        ASSERT_TRUE(stream->Connect());
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(stream->LoggedIn() && !stream->InitialLoadPending(), 10000);
        SetOrderStream(stream.get());
        WsSession.TraderId = stream->TraderId();
        WsSession.PartId = stream->PartId();
        SetConfirmActionsSetting(nullptr);

        // The session's reference data over the SQL relay, as the main window loads it.
        xlink::setDefaultConnection(nullptr);
        conn = relayConnection(sim(), u.login);
        ASSERT_EQ(ConnectUser(conn.get(), "192.168.1.5", u.login, u.digest).Code, 1);
        if (u.defaultConnection)
            xlink::setDefaultConnection(conn.get());
        loader = std::make_unique<TSessionLoader>(conn.get());
        TSessionLogin l;
        l.TraderId = WsSession.TraderId;
        l.PartId = WsSession.PartId;
        l.LoginUserName = u.login;
        l.CertSerial = "0123456789abcdef ";
        l.WorkDir = dir().path() + "/";
        ASSERT_EQ(loader->LoadSession(l), TSessionLoadResult::Loaded);
        loader->LoadReferenceData(&stream->IssuesForUpdate());
        loader->LoadDeponents();
        if (u.resetFormats)
            platform::formatSettings() = platform::FormatSettings();
        // The rights came after the instruments: mark the tradable ones as the stream would.
        TIssueBuf &issues = stream->IssuesForUpdate();
        for (int i = 0; i < issues.Count(); ++i)
            issues[i].Active = RoleInSector(issues[i].SectorId) > 0 ? 1 : 0;
    }
    // The loader and the SQL relay go, the stream leaves the order sending.
    // The stream itself stays for the caller to reset.
    void closeSession()
    {
        loader.reset();
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        workstation::SetOrderStream(nullptr);
    }
    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }

    std::unique_ptr<workstation::TTradeStream> stream;
    std::unique_ptr<xlink::TZAQConnection> conn;
    std::unique_ptr<workstation::TSessionLoader> loader;
};

} // namespace testsupport
