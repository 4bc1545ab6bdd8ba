#include "sim/sim_db.h"
#include "support/sim_fixture.h"

using testsupport::SimFixture;

class SimCoreTest : public SimFixture {};

TEST_F(SimCoreTest, CreatesTheDatabaseFromSchemaAndDemoData)
{
    QString version;
    sim().runOnSimThread([&] {
        auto rows = sim().db().query("SELECT value FROM sim_meta WHERE key = ?", {QStringLiteral("schema_version")});
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows.value().size(), 1);
        version = rows.value()[0][0].toString();
    });
    EXPECT_EQ(version, "1");
}

TEST_F(SimCoreTest, QueryErrorsAreValues)
{
    sim().runOnSimThread([&] {
        auto rows = sim().db().query("SELECT nonsense FROM nowhere");
        EXPECT_FALSE(rows.ok());
        EXPECT_FALSE(rows.error().text.isEmpty());
    });
}
