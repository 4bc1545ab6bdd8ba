#pragma once

// A demo user logged in to the simulated exchange as the workstation logs in
// (the trading stream, the SQL relay identified, the session and depositors
// loaded), with the main window's positions wiring: the registry of the
// position windows, the market windows' services and the dispatcher that the
// stream's replies reach. Message boxes are answered OK and recorded.
#include "link/sqlrelay/DODQuery.h"
#include "market/market_windows.h"
#include "market/positions/position_windows.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <QMdiArea>
#include <QTest>

#include <memory>

namespace positionstest {

struct User {
    const char *login;
    const char *digest;
};
inline const User kTrader1{"trader1", "FD3C6E892D67"}; // no clearing role in sector 3
inline const User kTrader2{"trader2", "E49EEE604181"}; // role 48
inline const User kChief1{"chief1", "8F75AEAFA7ED"};   // clearing role in sector 3

class PositionsE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        workstation::ClearGlobalData();
        platform::formatSettings() = platform::FormatSettings();
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            captions << r.caption;
            return platform::BoxButton::Ok;
        });
    }
    void TearDown() override
    {
        if (registry)
            registry->CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (stream)
            stream->OnData = nullptr;
        dispatch.reset();
        windows.reset();
        registry.reset();
        loader.reset();
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        workstation::SetOrderStream(nullptr);
        platform::setMessageBoxHook(nullptr);
        stream.reset();
        workstation::ClearGlobalData();
        SimFixture::TearDown();
    }

    void logIn(const User &u)
    {
        using namespace workstation;
        QDir().mkpath(dir().file(u.login));
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().file(u.login));
        ASSERT_TRUE(stream->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        stream->SetPollInterval(50);
        stream->SetLogin(u.login, u.digest);
        ASSERT_TRUE(stream->Connect());
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(stream->LoggedIn() && !stream->InitialLoadPending(), 10000);
        SetOrderStream(stream.get());
        TraderId = stream->TraderId();
        PartId = stream->PartId();
        ConfirmActions = false;

        conn = std::make_unique<xlink::TZAQConnection>();
        conn->Address = "127.0.0.2";
        conn->Port = sim().port(sim::SimCore::Service::Sql);
        conn->UserName = u.login;
        conn->DataBaseName = "ets";
        conn->TimeOut = 5000;
        ASSERT_EQ(ConnectUser(conn.get(), "192.168.1.5", u.login, u.digest).Code, 1);
        xlink::setDefaultConnection(conn.get());
        loader = std::make_unique<TSessionLoader>(conn.get());
        TSessionLogin l;
        l.TraderId = TraderId;
        l.PartId = PartId;
        l.LoginUserName = u.login;
        l.CertSerial = "0123456789abcdef ";
        l.WorkDir = dir().path() + "/";
        ASSERT_EQ(loader->LoadSession(l), TSessionLoadResult::Loaded);
        loader->LoadReferenceData(&stream->IssuesForUpdate());
        loader->LoadDeponents(); // the session's formats stay: "." as the decimal point
        TIssueBuf &issues = stream->IssuesForUpdate();
        for (int i = 0; i < issues.Count(); ++i)
            issues[i].Active = RoleInSector(issues[i].SectorId) > 0 ? 1 : 0;
        role48 = loader->RoleFlag48;

        area.resize(1100, 600);
        area.show();
        registry = std::make_unique<WindowRegistry>(&area, &store);
        registry->SetWant = [this](std::uint32_t mask, bool on) { stream->SetWant(mask, on); };
        registry->RequestNow = [this] { stream->RequestNow(); };
        windows = std::make_unique<market::MarketWindows>(registry.get());
        dispatch = std::make_unique<TStreamDispatcher>(stream.get(), windows.get());
        dispatch->BindStreamEvents();
        market::InstallPositionWindows(*registry, dispatch.get(), &role48);
    }

    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    QVariant simValue(const QString &text, const QVector<QVariant> &params = {})
    {
        QVariant v;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            if (rows.ok() && !rows.value().isEmpty())
                v = rows.value()[0][0];
        });
        return v;
    }

    std::unique_ptr<workstation::TTradeStream> stream;
    std::unique_ptr<xlink::TZAQConnection> conn;
    std::unique_ptr<workstation::TSessionLoader> loader;
    QMdiArea area;
    workstation::UserSettings store;
    std::unique_ptr<workstation::WindowRegistry> registry;
    std::unique_ptr<market::MarketWindows> windows;
    std::unique_ptr<workstation::TStreamDispatcher> dispatch;
    bool role48 = false;
    QStringList boxes, captions;
};

// The texts of a grid row.
inline QStringList rowTexts(const workstation::TreeGridModel &m, const workstation::GridRow *r)
{
    QStringList t;
    for (int c = 0; c < m.columnCount(); ++c)
        t << m.Text(r, c);
    return t;
}

} // namespace positionstest
