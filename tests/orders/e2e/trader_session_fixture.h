#pragma once

// trader1 logged in to the simulated exchange as the workstation logs in: the
// trading stream with its orders, the SQL relay identified, the session and
// its reference data loaded, the tradable instruments marked. Message boxes
// are answered OK and recorded. Derived fixtures set up their windows after
// SetUp and free them before TearDown.
#include "platform/message_box.h"
#include "support/trader_session_fixture.h"

namespace orderstest {

class TraderSessionFixture : public testsupport::TraderSessionBase {
protected:
    void SetUp() override
    {
        TraderSessionBase::SetUp();
        if (HasFatalFailure())
            return;
        workstation::ClearGlobalData();
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
        prepare();
        testsupport::SessionLogIn u{"trader1", "FD3C6E892D67", dir().path()};
        u.wantOrders = true;
        u.defaultConnection = false;
        logInSession(u);
    }
    void TearDown() override
    {
        closeSession();
        platform::setMessageBoxHook(nullptr);
        stream.reset();
        workstation::ClearGlobalData();
        TraderSessionBase::TearDown();
    }
    // Database changes before the log-in.
    virtual void prepare() {}

    QStringList boxes;
};

} // namespace orderstest
