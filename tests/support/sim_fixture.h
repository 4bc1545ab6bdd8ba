#pragma once

#include "sim/sim_core.h"
#include "sim/sim_db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Starts a simulated exchange on free ports with a fresh database in a
// temporary folder; stops it and removes the folder at the end of the test.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimConfig cfg;
        cfg.host = QStringLiteral("127.0.0.2");
        cfg.dataDir = m_dir.file("sim-data");
        cfg.pkiDir = qEnvironmentVariable("TARVO_DEMO_PKI");
        adjust(cfg);
        m_sim = std::make_unique<sim::SimCore>(cfg);
        auto st = m_sim->start();
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
    }
    void TearDown() override { m_sim.reset(); }
    // Lets a test change the settings before the start.
    virtual void adjust(sim::SimConfig &) {}

    sim::SimCore &sim() { return *m_sim; }
    // The rows a statement gives on the exchange's own database (a test
    // failure when it fails).
    QVector<sim::SimDb::Row> db(const QString &sql, const QVector<QVariant> &bind = {})
    {
        QVector<sim::SimDb::Row> out;
        m_sim->runOnSimThread([&] {
            auto r = m_sim->db().query(sql, bind);
            if (r)
                out = r.value();
            else
                ADD_FAILURE() << r.error().text.toStdString();
        });
        return out;
    }
    TempDir &dir() { return m_dir; }

private:
    TempDir m_dir;
    std::unique_ptr<sim::SimCore> m_sim;
};

} // namespace testsupport
