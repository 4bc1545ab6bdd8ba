#pragma once

// trader1 logged in to the simulated exchange as the workstation logs in: the
// trading stream with its orders, the SQL relay identified, the session and
// its reference data loaded, the tradable instruments marked. Message boxes
// are answered OK and recorded. Derived fixtures set up their windows after
// SetUp and free them before TearDown.
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/TradeStream.h"

namespace orderstest {

class TraderSessionFixture : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        using namespace workstation;
        ClearGlobalData();
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
        prepare();
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
        ASSERT_TRUE(stream->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        stream->SetPollInterval(50);
        stream->SetLogin("trader1", "FD3C6E892D67");
        stream->SetWant(wtOrders, true);
        ASSERT_TRUE(stream->Connect());
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(stream->LoggedIn() && !stream->InitialLoadPending(), 10000);
        SetOrderStream(stream.get());
        TraderId = stream->TraderId();
        PartId = stream->PartId();
        ConfirmActions = false;

        // The session's reference data over the SQL relay, as the main window loads it.
        xlink::setDefaultConnection(nullptr);
        conn = std::make_unique<xlink::TZAQConnection>();
        conn->Address = "127.0.0.2";
        conn->Port = sim().port(sim::SimCore::Service::Sql);
        conn->UserName = "trader1";
        conn->DataBaseName = "ets";
        conn->TimeOut = 5000;
        ASSERT_EQ(ConnectUser(conn.get(), "192.168.1.5", "trader1", "FD3C6E892D67").Code, 1);
        loader = std::make_unique<TSessionLoader>(conn.get());
        TSessionLogin l;
        l.TraderId = TraderId;
        l.PartId = PartId;
        l.LoginUserName = "trader1";
        l.CertSerial = "0123456789abcdef ";
        l.WorkDir = dir().path() + "/";
        ASSERT_EQ(loader->LoadSession(l), TSessionLoadResult::Loaded);
        loader->LoadReferenceData(&stream->IssuesForUpdate());
        loader->LoadDeponents();
        platform::formatSettings() = platform::FormatSettings();
        // The rights came after the instruments: mark the tradable ones as the stream would.
        TIssueBuf &issues = stream->IssuesForUpdate();
        for (int i = 0; i < issues.Count(); ++i)
            issues[i].Active = RoleInSector(issues[i].SectorId) > 0 ? 1 : 0;
    }
    void TearDown() override
    {
        loader.reset();
        conn.reset();
        workstation::SetOrderStream(nullptr);
        platform::setMessageBoxHook(nullptr);
        stream.reset();
        workstation::ClearGlobalData();
        SimFixture::TearDown();
    }
    // Database changes before the log-in.
    virtual void prepare() {}

    std::unique_ptr<workstation::TTradeStream> stream;
    std::unique_ptr<xlink::TZAQConnection> conn;
    std::unique_ptr<workstation::TSessionLoader> loader;
    QStringList boxes;
};

} // namespace orderstest
