#pragma once

// The report programs' failed new log-in: after "Да" to the reconnect
// question, a new log-in that cannot reach the report server, or that the
// server refuses, ends the program after its reason (the program never goes
// on without a session). One table of cases for both programs' tests.

#include "sim/sim_core.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testsupport {

struct FailedRelogin {
    const char *name;
    bool stopExchange; // else the trader is suspended and the link drops
    const char *reason;
};
inline void PrintTo(const FailedRelogin &c, std::ostream *os)
{
    *os << c.name;
}

inline const FailedRelogin kFailedRelogins[] = {
    {"Unreachable", true, "Не удалось установить соединение с отчетными сервером."},
    {"Refused", false, "Вы отстранены от торгов !"},
};

// The test name of a case.
inline std::string FailedReloginName(const ::testing::TestParamInfo<FailedRelogin> &info)
{
    return info.param.name;
}

// Breaks the link of the case: the exchange stops, or trader1 is suspended
// and the report server drops the next request.
inline void BreakForRelogin(const FailedRelogin &c, sim::SimCore &sim)
{
    if (c.stopExchange) {
        sim.stop();
        return;
    }
    sim.runOnSimThread([&] {
        auto st = sim.db().query(QStringLiteral("UPDATE traders SET blocked = 1 WHERE login = 'trader1'"), {});
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        static_cast<sim::SqlServer *>(sim.service(sim::SimCore::Service::Report))->dropOnNextRequest();
    });
}

// The boxes the user sees: the reconnect question, then the reason.
inline QStringList FailedReloginBoxes(const FailedRelogin &c)
{
    return {QStringLiteral("Разрыв соединения с сервером. Восстановить соединение ?"), QString::fromUtf8(c.reason)};
}

} // namespace testsupport
