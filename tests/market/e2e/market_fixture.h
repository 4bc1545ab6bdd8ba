/*
 * A gtest fixture on top of SimFixture that logs a demo user into the simulated exchange through a
 * relay query connection and makes it the process-wide default connection, with the user's
 * participant, trader and today's date written into WsSession. SetUp resets global data and format
 * settings, swaps in a message-box hook that records each text in boxes and answers Ok, then logs
 * in kTrader1. TearDown undoes this in reverse order. sql and simInt bypass the connection and run
 * directly on the simulator's database on its own thread.
 */
#pragma once

// The market windows against the simulated exchange: a query connection
// identified as a demo trader serves as the workstation's connection.

#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/grid_rows.h"
#include "support/sim_fixture.h"
#include "support/trader_session_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/SessionLoader.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace markettest {

// login and digest go to ConnectUser; traderId and partId are copied into WsSession after a
// successful connect.
struct DemoUser {
    const char *login;
    const char *digest;
    int32_t traderId;
    int32_t partId;
};

// kTrader1 and kTrader2 share participant 1, while kTrader3 belongs to participant 2.
inline const DemoUser kTrader1{"trader1", "FD3C6E892D67", 101, 1};
inline const DemoUser kTrader2{"trader2", "E49EEE604181", 102, 1};
inline const DemoUser kTrader3{"trader3", "64618568D6EF", 201, 2};

class MarketE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        workstation::ClearGlobalData();
        platform::formatSettings() = platform::FormatSettings();
        // Answering Ok keeps any message box from blocking the test; the previous hook is kept so
        // TearDown can restore it.
        m_oldHook = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
        logIn(kTrader1);
    }
    void TearDown() override
    {
        // The default is cleared before conn is freed, so no global pointer to a destroyed
        // connection remains.
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        platform::setMessageBoxHook(m_oldHook);
        workstation::ClearGlobalData();
        SimFixture::TearDown();
    }
    // A fresh connection identified as the user becomes the default one.
    void logIn(const DemoUser &u)
    {
        // Assigning conn destroys the previous connection, which would otherwise still be the
        // default.
        xlink::setDefaultConnection(nullptr);
        conn = testsupport::relayConnection(sim(), u.login);
        const workstation::TConnectUserReply r = workstation::ConnectUser(conn.get(), "127.0.0.1", u.login, u.digest);
        // A failure returns only from logIn; code 1 is treated as a successful login.
        ASSERT_EQ(r.Code, 1) << r.Text.toStdString();
        xlink::setDefaultConnection(conn.get());
        workstation::WsSession.PartId = u.partId;
        workstation::WsSession.TraderId = u.traderId;
        workstation::WsSession.SessionDate = platform::dateOf(platform::nowDateTime());
    }
    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        // A failed ASSERT here leaves only the lambda, but the failure is still recorded.
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    int simInt(const QString &text, const QVector<QVariant> &params = {})
    {
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            // Returns -1 when the query fails or yields no rows.
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : -1;
        });
        return n;
    }

    std::unique_ptr<xlink::TZAQConnection> conn;
    workstation::UserSettings store;
    QStringList boxes;

private:
    platform::MessageBoxHook m_oldHook;
};

using testsupport::rowTexts;

} // namespace markettest
