#pragma once

// trader1 logged in to the simulated exchange as the workstation logs in: the
// trading stream with its orders, the SQL relay identified, the session and
// its reference data loaded, the tradable instruments marked. Message boxes
// are answered OK and recorded. Derived fixtures set up their windows after
// SetUp and free them before TearDown.
#include "platform/message_box.h"
#include "support/trader_session_fixture.h"

namespace orderstest {

// The order record gets the first client account of its instrument's sector
// and money account 1, as a trader picks them in the order dialog.
inline void fillOrderAccount()
{
    using namespace workstation;
    const int32_t sector = SectorOfIssue(OrderParams.IssueId);
    TDeponentRec d;
    GetDeponent(sector, 0, d);
    OrderParams.ClientId = d.Id;
    OrderParams.TradeAccount = d.Code;
    OrderParams.MoneyAccountId = 1;
}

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

    // Places a limit order of trader1 (the sector's first account); its
    // number, 0 when it was not sent or no reply came.
    int32_t place(int32_t issueId, char side, double price, int32_t volume)
    {
        using namespace workstation;
        ResetOrderRecord();
        OrderParams.IssueId = issueId;
        OrderParams.Kind = 'p';
        OrderParams.Side = side;
        OrderParams.Price = price;
        OrderParams.Volume = volume;
        fillOrderAccount();
        if (!SendOrder(SectorOfIssue(issueId))) {
            ADD_FAILURE() << "not sent: " << boxes.join('|').toStdString();
            return 0;
        }
        stream->RequestNow();
        if (!QTest::qWaitFor([&] { return !stream->TxResultPending(); }, 5000))
            return 0;
        return stream->LastResult();
    }

    QStringList boxes;
};

} // namespace orderstest
