/*
 * Writes the client ini for the running simulator and reads it back: each port key must equal the
 * port the simulator serves, a gate host is either the loopback address or a dash, and the file
 * has a fixed name.
 */
#include "support/client_ini.h"
#include "support/sim_fixture.h"

class ClientIniTest : public testsupport::SimFixture {};

TEST_F(ClientIniTest, NamesTheSimulatorsAddressAndPorts)
{
    using S = sim::SimCore::Service;
    const QString path = testsupport::writeClientIni(dir().path(), sim());
    platform::IniFile ini(path);
    EXPECT_EQ(ini.readInteger("Services", "TCPPort", -1), sim().port(S::Trade));
    EXPECT_EQ(ini.readInteger("Services", "SQLPort", -1), sim().port(S::Sql));
    EXPECT_EQ(ini.readInteger("Services", "RPTPort", -1), sim().port(S::Report));
    EXPECT_EQ(ini.readString("Hosts", "Gate00"), "127.0.0.2");
    EXPECT_EQ(ini.readString("Hosts", "Gate03"), "-");
    EXPECT_EQ(ini.readInteger("CryptoGate", "SQLPort", -1), sim().port(S::GateSql));
    EXPECT_TRUE(path.endsWith("/tarvo_tw.ini"));
}
