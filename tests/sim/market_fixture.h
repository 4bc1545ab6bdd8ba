#pragma once

#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

// The exchange's database with the demo market, opened on the test's own
// thread, and instrument GAZP (id 1001, index 0) with an empty book.
class MarketFixture : public ::testing::Test {
protected:
    static constexpr int Gazp = 1001;

    void SetUp() override
    {
        auto st = m_db.open(m_dir.file("exchange.db"));
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        ASSERT_TRUE(m_db.query("DELETE FROM orders WHERE issue_id = ?", {Gazp}).ok());
        m_engine.setClock([] { return QStringLiteral("11:22:33"); });
    }

    sim::NewOrder order(int part, int trader, char side, double price, int qty, int issue = Gazp)
    {
        sim::NewOrder o;
        o.issueId = issue;
        o.partId = part;
        o.traderId = trader;
        o.side = side;
        o.price = price;
        o.qty = qty;
        return o;
    }
    // The state and rest of an order.
    std::pair<QString, int> orderState(int orderNo)
    {
        auto r = m_db.query("SELECT state, rest FROM orders WHERE order_no = ?", {orderNo});
        if (!r.ok() || r.value().isEmpty())
            return {QString(), -1};
        return {r.value()[0][0].toString(), r.value()[0][1].toInt()};
    }
    QVariant scalar(const QString &sql, const QVector<QVariant> &params = {})
    {
        auto r = m_db.query(sql, params);
        return r.ok() && !r.value().isEmpty() ? r.value()[0][0] : QVariant();
    }

    testsupport::TempDir m_dir;
    sim::SimDb m_db;
    sim::MatchingEngine m_engine{m_db};
};
