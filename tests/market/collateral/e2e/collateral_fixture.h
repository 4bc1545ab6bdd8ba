#pragma once

// A demo user logged in to the simulated exchange as the workstation logs
// in (trading stream, SQL relay, session and reference data), with the
// collateral windows in a registry, the market windows' services and a
// dispatcher that shows transaction results and reacts to the status word.
// Boxes are recorded; a Yes/No box is answered Yes.

#include "link/sqlrelay/DODQuery.h"
#include "market/collateral/collateral_install.h"
#include "market/market_windows.h"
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

#include <functional>
#include <memory>

namespace collateraltest {

struct DemoUser {
    const char *login;
    const char *digest;
};

inline const DemoUser kChief1{"chief1", "8F75AEAFA7ED"};
inline const DemoUser kTrader1{"trader1", "FD3C6E892D67"};
inline const DemoUser kTrader3{"trader3", "64618568D6EF"};

class CollateralE2E : public testsupport::SimFixture {
protected:
    virtual DemoUser user() const { return kChief1; }
    // Database changes before the log-in.
    virtual void prepare() {}

    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        using namespace workstation;
        ClearGlobalData();
        platform::formatSettings() = platform::FormatSettings();
        m_old = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return r.buttons == platform::BoxButtons::YesNo ? platform::BoxButton::Yes : platform::BoxButton::Ok;
        });
        prepare();
        const DemoUser u = user();
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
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

        xlink::setDefaultConnection(nullptr);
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
        loader->LoadDeponents();
        platform::formatSettings() = platform::FormatSettings();
        TIssueBuf &issues = stream->IssuesForUpdate();
        for (int i = 0; i < issues.Count(); ++i)
            issues[i].Active = RoleInSector(issues[i].SectorId) > 0 ? 1 : 0;

        area.resize(1000, 600);
        area.show();
        registry = std::make_unique<WindowRegistry>(&area, &store);
        market::RegisterCollateralWindows(*registry);
        windows = std::make_unique<market::MarketWindows>(registry.get());
        dispatch = std::make_unique<TStreamDispatcher>(stream.get(), windows.get());
        dispatch->LoadDeponents = [this] { loader->LoadDeponents(); };
        stream->OnData = [this](uint8_t type, int32_t a, int32_t b) { dispatch->OnStreamData(type, a, b); };
        SetMarketWindows(windows.get());
    }
    void TearDown() override
    {
        using namespace workstation;
        if (registry)
            registry->CloseAll();
        SetMarketWindows(nullptr);
        SetOrderStream(nullptr);
        if (stream)
            stream->OnData = nullptr;
        dispatch.reset();
        windows.reset();
        registry.reset();
        loader.reset();
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        stream.reset();
        platform::setMessageBoxHook(m_old);
        ClearGlobalData();
        SimFixture::TearDown();
    }

    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    double simReal(const QString &text, const QVector<QVariant> &params = {})
    {
        double v = -1e300;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            if (rows.ok() && !rows.value().isEmpty())
                v = rows.value()[0][0].toDouble();
        });
        return v;
    }
    // The first row (data rows only) whose column holds the text.
    static workstation::GridRow *findRow(workstation::TreeGridModel &m, int column, const QString &text)
    {
        workstation::GridRow *found = nullptr;
        m.ForEachRow([&](workstation::GridRow *r) {
            if (!found && !r->Group && m.Text(r, column) == text)
                found = r;
        });
        return found;
    }
    // Runs f inside the next modal loop (a dialog's exec) once it is running.
    static void inModal(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

    std::unique_ptr<workstation::TTradeStream> stream;
    std::unique_ptr<xlink::TZAQConnection> conn;
    std::unique_ptr<workstation::TSessionLoader> loader;
    workstation::UserSettings store;
    QMdiArea area;
    std::unique_ptr<workstation::WindowRegistry> registry;
    std::unique_ptr<market::MarketWindows> windows;
    std::unique_ptr<workstation::TStreamDispatcher> dispatch;
    QStringList boxes;

private:
    platform::MessageBoxHook m_old;
};

} // namespace collateraltest
