// A second copy of the workstation started from the same folder: the local
// ports of the crypto gate's relays are held by another socket (the first
// copy's relays). The log-on stops at once with a box that names the ports
// and the settings that set them, and the gate's log has the same; nothing
// reaches the other socket's owner.
#include "platform/ini_file.h"
#include "support/main_window_fixture.h"
#include "workstation/main/tarvo_tw_modules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

using namespace workstation;

namespace {

class RelayPortsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }
    quint16 iniPort(const char *key) const
    {
        return quint16(platform::IniFile(clientIni).readInteger(QStringLiteral("Services"), QString::fromLatin1(key), 0));
    }
};

} // namespace

TEST_F(RelayPortsE2E, LocalRelayPortsHeldElsewhereStopTheLogOnWithTheSettingsThatSetThem)
{
    // the first copy's relays
    QTcpServer trade, sql;
    ASSERT_TRUE(trade.listen(QHostAddress(QStringLiteral("127.0.0.1")), iniPort("TCPPort")));
    ASSERT_TRUE(sql.listen(QHostAddress(QStringLiteral("127.0.0.1")), iniPort("SQLPort")));

    EXPECT_FALSE(startAs(QStringLiteral("trader1"), QStringLiteral("secret")));
    // the box came within the start-up, not after the stream's connection attempts
    EXPECT_TRUE(w->Terminated());
    EXPECT_FALSE(trade.hasPendingConnections());
    EXPECT_FALSE(sql.hasPendingConnections());
    const QString box = script->boxes.filter(QStringLiteral("порт")).value(0);
    ASSERT_FALSE(box.isEmpty()) << script->boxes.join(" | ").toStdString();
    for (const QString &part : {QStringLiteral("127.0.0.1:%1").arg(trade.serverPort()),
                                QStringLiteral("127.0.0.1:%1").arg(sql.serverPort()), QStringLiteral("[Services]"),
                                QStringLiteral("TCPPort"), QStringLiteral("SQLPort"), QStringLiteral("заняты"),
                                QDir::toNativeSeparators(clientIni)})
        EXPECT_TRUE(box.contains(part)) << part.toStdString() << " not in: " << box.toStdString();

    QFile log(work.file("logs") + QStringLiteral("/c_gate.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.exists(); }, 5000));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(log.readAll()).contains(QStringLiteral("[Services]")));
}
