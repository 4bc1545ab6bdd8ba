#pragma once

// A demo user logged in to the simulated exchange as the workstation logs
// in (trading stream, SQL relay, session and reference data), with the
// collateral windows in a registry, the market windows' services and a
// dispatcher that shows transaction results and reacts to the status word.
// Boxes are recorded; a Yes/No box is answered Yes.

#include "market/collateral/collateral_install.h"
#include "market/market_windows.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "support/trader_session_fixture.h"
#include "workstation/StreamDispatch.h"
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

class CollateralE2E : public testsupport::TraderSessionBase {
protected:
    virtual DemoUser user() const { return kChief1; }
    // Database changes before the log-in.
    virtual void prepare() {}

    void SetUp() override
    {
        TraderSessionBase::SetUp();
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
        logInSession(testsupport::SessionLogIn(u.login, u.digest, dir().path()));
        if (HasFatalFailure())
            return;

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
        closeSession();
        stream.reset();
        platform::setMessageBoxHook(m_old);
        ClearGlobalData();
        TraderSessionBase::TearDown();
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
