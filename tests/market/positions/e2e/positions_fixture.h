#pragma once

// A demo user logged in to the simulated exchange as the workstation logs in
// (the trading stream, the SQL relay identified, the session and depositors
// loaded), with the main window's positions wiring: the registry of the
// position windows, the market windows' services and the dispatcher that the
// stream's replies reach. Message boxes are answered OK and recorded.
#include "market/market_windows.h"
#include "market/positions/position_windows.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "support/grid_rows.h"
#include "support/trader_session_fixture.h"
#include "sim/sim_db.h"
#include "workstation/StreamDispatch.h"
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

class PositionsE2E : public testsupport::TraderSessionBase {
protected:
    void SetUp() override
    {
        TraderSessionBase::SetUp();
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
        closeSession();
        platform::setMessageBoxHook(nullptr);
        stream.reset();
        workstation::ClearGlobalData();
        TraderSessionBase::TearDown();
    }

    void logIn(const User &u)
    {
        using namespace workstation;
        QDir().mkpath(dir().file(u.login));
        testsupport::SessionLogIn s(u.login, u.digest, dir().file(u.login));
        s.resetFormats = false; // the session's formats stay: "." as the decimal point
        logInSession(s);
        if (HasFatalFailure())
            return;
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

    QMdiArea area;
    workstation::UserSettings store;
    std::unique_ptr<workstation::WindowRegistry> registry;
    std::unique_ptr<market::MarketWindows> windows;
    std::unique_ptr<workstation::TStreamDispatcher> dispatch;
    bool role48 = false;
    QStringList boxes, captions;
};

using testsupport::rowTexts;

} // namespace positionstest
