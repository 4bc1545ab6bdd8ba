/*
 * Tests how the link reads its configuration ini into the ConfigDef globals (ports, gate list,
 * crypto-gate settings), the box and start-up abort it raises on a fault, how it writes the
 * crypto-gate section back, and the single-instance check. Each fixture test clears the globals
 * and the abort flag before and after it runs. It writes tarvo_tw.ini into a temporary folder,
 * reads it with ReadConfigFileIn and checks the globals. A BoxRecorder records the boxes the code
 * shows, so their text, caption and buttons can be compared. The single-instance tests point the
 * guard's folder at the same temporary folder, so copies meet through the lock file there.
 */
#include "link/common/ConfigDef.h"

#include "platform/ini_file.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"

#include "support/modal_answer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QSignalSpy>

using namespace xlink;

namespace {

class ConfigDefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The read results live in globals that outlast a test, so resetting them in both SetUp
        // and TearDown keeps one test's values and abort flag from leaking into the next.
        ResetConfig();
        platform::clearStartupAbort();
    }
    void TearDown() override
    {
        ResetConfig();
        platform::clearStartupAbort();
    }
    QString writeIni(const QByteArray &text) { return dir.write("tarvo_tw.ini", text); }

    testsupport::TempDir dir;
};

// The smallest file the workstation reader accepts: both service ports and Gate00, with CRLF line
// ends.
const QByteArray kMinimal = "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=10.0.0.1\r\n";

} // namespace

TEST_F(ConfigDefTest, ReadsTheMinimalFileWithDefaults)
{
    writeIni(kMinimal);
    testsupport::BoxRecorder boxes;
    ASSERT_TRUE(ReadConfigFileIn(dir.path(), "tarvo_tw"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(platform::startupAborted());
    EXPECT_EQ(ConfigIniName, dir.file("tarvo_tw.ini"));
    EXPECT_EQ(ConfigTCPPort, 1539);
    EXPECT_EQ(ConfigSQLPort, 1541);
    // With no RPTPort key, the workstation reader leaves the report port at 0.
    EXPECT_EQ(ConfigRPTPort, 0);
    // The list always holds Gate00 to Gate03, and a gate missing from [Hosts] reads as "-".
    EXPECT_EQ(ConfigGateList, QStringList({"10.0.0.1", "-", "-", "-"}));
    EXPECT_EQ(ConfigFirstGate, "10.0.0.1");
    EXPECT_EQ(CryptoGateType, 0);
    // With no [CryptoGate] section, its ports take the [Services] values.
    EXPECT_EQ(CryptoGateTCPPort, 1539);
    EXPECT_EQ(CryptoGateSQLPort, 1541);
    EXPECT_EQ(CryptoGateKey, "");
    EXPECT_EQ(CryptoGateVerbaKey, "725364819273");
    EXPECT_EQ(CryptoGateLogLevel, 0);
    EXPECT_EQ(CryptoGateLogDir, "");
    EXPECT_EQ(CryptoGateMTU, 0);

    // a second read starts the gate list afresh
    ASSERT_TRUE(ReadConfigFileIn(dir.path(), "tarvo_tw"));
    // If the list were appended to instead of rebuilt, this second read would give 8 entries.
    EXPECT_EQ(ConfigGateList.size(), 4);
}

TEST_F(ConfigDefTest, ReadsEveryKey)
{
    writeIni("[Services]\r\nTCPPort=70000\r\nSQLPort=1541\r\n"
             "[Hosts]\r\nGate00= 10.0.0.1 \r\nGate01=-\r\nGate02=10.0.0.3\r\nGate03=10.0.0.4\r\n"
             "[CryptoGate]\r\nType=3\r\nTCPPort=0\r\nSQLPort=0\r\nKey=trader1\r\nTarvoVerbaKey=111\r\n"
             "LogLevel=2\r\nLogFilesDir=/var/log/gate\r\nMTU=1400\r\n");
    testsupport::BoxRecorder boxes;
    ASSERT_TRUE(ReadConfigFileIn(dir.path(), "tarvo_tw"));
    EXPECT_EQ(ConfigTCPPort, 70000 & 0xFFFF); // low 16 bits
    EXPECT_EQ(ConfigGateList[1], "-");
    EXPECT_EQ(ConfigGateList[2], "10.0.0.3");
    EXPECT_EQ(ConfigGateList[3], "10.0.0.4");
    // Gate00 is written with blanks around it, yet it reads trimmed as the first gate.
    EXPECT_EQ(ConfigFirstGate, "10.0.0.1");
    EXPECT_EQ(CryptoGateType, 3);
    EXPECT_EQ(CryptoGateTCPPort, 70000 & 0xFFFF); // 0 falls back to [Services]
    EXPECT_EQ(CryptoGateSQLPort, 0);              // an explicit 0 stays 0
    EXPECT_EQ(CryptoGateKey, "trader1");
    EXPECT_EQ(CryptoGateVerbaKey, "111");
    EXPECT_EQ(CryptoGateLogLevel, 2);
    EXPECT_EQ(CryptoGateLogDir, "/var/log/gate");
    EXPECT_EQ(CryptoGateMTU, 1400);
}

TEST_F(ConfigDefTest, StopsWithTheMessageOfTheFirstFault)
{
    const QString gates = "Gate01=10.0.0.2\r\nGate02=10.0.0.3\r\nGate03=10.0.0.4\r\n";
    struct Case {
        const char *name;
        QByteArray ini; // empty: no file
        ConfigReader reader;
        QString fault; // after "Ошибка в файле конфигурации <name>: "
    };
    const Case cases[] = {
        {"no file", {}, ConfigReader::Workstation, {}},
        {"no TCPPort", "[Services]\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=10.0.0.1\r\n", ConfigReader::Workstation,
         "Секция Services/TCPPort"},
        {"TCPPort not a number", "[Services]\r\nTCPPort=15x\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=10.0.0.1\r\n",
         ConfigReader::Workstation, "Секция Services/TCPPort"},
        {"TCPPort 65536", "[Services]\r\nTCPPort=65536\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=10.0.0.1\r\n",
         ConfigReader::Workstation, "Секция Services/TCPPort"},
        {"no Gate00", "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n[Hosts]\r\n" + gates.toUtf8(),
         ConfigReader::Workstation, "Секция Hosts/Gate00"},
        {"empty Gate00", "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=\r\n" + gates.toUtf8(),
         ConfigReader::Workstation, "Секция Hosts/Gate00"},
        {"Gate00 -", "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=-\r\n" + gates.toUtf8(),
         ConfigReader::Workstation, "Секция Hosts/Gate00"},
        {"Gate00 -x", "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n[Hosts]\r\nGate00=-10.0.0.1\r\n",
         ConfigReader::Workstation, "Секция Hosts/Gate00"},
        {"no SQLPort", "[Services]\r\nTCPPort=1539\r\n[Hosts]\r\nGate00=10.0.0.1\r\n", ConfigReader::Workstation,
         "Секция Services/SQLPort"},
    };
    // Each case starts from clear globals, no abort and no file, so only that case's ini decides
    // the outcome.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfig();
        platform::clearStartupAbort();
        QFile::remove(dir.file("tarvo_tw.ini"));
        if (!c.ini.isEmpty())
            writeIni(c.ini);
        testsupport::BoxRecorder boxes;
        // Every case must fail, abort start-up and show exactly one box. With no file the box
        // holds the not-found text, else the fault text naming the first bad key; "Gate00 -x"
        // shows that any value starting with "-" is refused, not just "-" alone.
        EXPECT_FALSE(ReadConfigFileIn(dir.path(), "tarvo_tw", c.reader));
        EXPECT_TRUE(platform::startupAborted());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const QString name = dir.file("tarvo_tw.ini");
        const QString expected = c.ini.isEmpty()
                                     ? "Не найден файл конфигурации " + name
                                     : "Ошибка в файле конфигурации " + name + ": " + c.fault;
        EXPECT_EQ(boxes.boxes[0].text, expected);
        EXPECT_EQ(boxes.boxes[0].caption, "Внимание");
        EXPECT_EQ(boxes.boxes[0].buttons, platform::BoxButtons::Ok);
        // A full read fills VerbaKey with a non-empty default (see the first test), so an empty
        // one proves the read stopped before [CryptoGate].
        EXPECT_TRUE(CryptoGateVerbaKey.isEmpty()); // nothing read after the fault
    }
}

TEST_F(ConfigDefTest, ReportProgramsCheckAndDefaultTheReportPort)
{
    struct Case {
        const char *sql;
        const char *rpt; // nullptr: no key
        bool ok;
        int port; // also what the file holds afterwards
    };
    // For the report reader, RPTPort must be above SQLPort, and a missing key becomes 1540. With
    // SQLPort 1535, 1540 and 1600 pass while 1535 and 1500 fail; with SQLPort 1541 the default
    // 1540 is too low.
    const Case cases[] = {
        {"1535", nullptr, true, 1540},
        {"1535", "1600", true, 1600},
        {"1535", "1535", false, 1535},
        {"1535", "1500", false, 1500},
        {"1541", nullptr, false, 1540}, // the default is written, then found too low
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sql) + "/" + (c.rpt ? c.rpt : "none"));
        ResetConfig();
        platform::clearStartupAbort();
        QByteArray ini = QByteArray("[Services]\r\nTCPPort=1530\r\nSQLPort=") + c.sql + "\r\n";
        if (c.rpt)
            ini += QByteArray("RPTPort=") + c.rpt + "\r\n";
        ini += "[Hosts]\r\nGate00=10.0.0.1\r\n";
        const QString path = writeIni(ini);
        testsupport::BoxRecorder boxes;
        EXPECT_EQ(ReadConfigFileIn(dir.path(), "tarvo_tw", ConfigReader::Reports), c.ok);
        if (c.ok) {
            EXPECT_EQ(ConfigRPTPort, c.port);
            EXPECT_EQ(CryptoGateRPTPort, c.port);
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "Ошибка в файле конфигурации " + path + ": Секция Services/RPTPort. Проверьте значения SQLPORT/RPTPPORT");
        }
        // The file holds the expected port in every case, failures too, because a missing key is
        // written into the file before it is checked.
        EXPECT_EQ(platform::IniFile(path).readInteger("Services", "RPTPort", 0), c.port);
    }
    // the workstation's reader leaves the report port alone
    ResetConfig();
    const QString path = writeIni(kMinimal);
    ASSERT_TRUE(ReadConfigFileIn(dir.path(), "tarvo_tw"));
    // The workstation reader never adds an RPTPort key to the file.
    EXPECT_FALSE(platform::IniFile(path).valueExists("Services", "RPTPort"));
}

TEST_F(ConfigDefTest, ReadsFromTheCurrentFolder)
{
    writeIni(kMinimal);
    const QString saved = QDir::currentPath();
    // ReadConfigFile looks in the current folder. The old folder is restored before any
    // expectation, so a failure does not leave the process elsewhere.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool ok = ReadConfigFile("tarvo_tw");
    QDir::setCurrent(saved);
    EXPECT_TRUE(ok);
    // Paths are compared in canonical form, so two spellings of the same folder count as equal.
    EXPECT_EQ(QFileInfo(ConfigIniName).canonicalFilePath(), QFileInfo(dir.file("tarvo_tw.ini")).canonicalFilePath());
}

TEST_F(ConfigDefTest, WritesTypeAndContainerName)
{
    struct Case {
        const char *key;
        const char *stored;
    };
    // The stored key is the part before "(SN=" with blanks trimmed. A key without that part is
    // stored as it stands, and an empty key stays empty.
    const Case cases[] = {
        {"myKey (SN=`0a1b`)", "myKey"},
        {"trader1(SN=00ff)", "trader1"},
        {"  spaced  (SN=1)", "spaced"},
        {"plain name", "plain name"},
        {"", ""},
    };
    // The file already has a [CryptoGate] section with MTU. The write replaces Type and Key, keeps
    // MTU, and leaves the text before the section byte for byte as it was.
    const QString path = writeIni(kMinimal + "[CryptoGate]\r\nType=0\r\nKey=old\r\nMTU=5\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        CryptoGateType = 3;
        CryptoGateKey = QString::fromUtf8(c.key);
        ASSERT_TRUE(WriteCryptoGateConfig(path).ok());
        platform::IniFile ini(path);
        EXPECT_EQ(ini.readString("CryptoGate", "Type"), "3");
        EXPECT_EQ(ini.readString("CryptoGate", "Key", "missing"), QString::fromUtf8(c.stored));
        EXPECT_EQ(ini.readInteger("CryptoGate", "MTU", 0), 5);
    }
    EXPECT_TRUE(dir.read("tarvo_tw.ini").startsWith(kMinimal));
}

// A SingleInstance holding the name stands for the running copy. The check reports it (true),
// aborts start-up without a box, and asks that copy to come forward through bringToFrontRequested.
TEST_F(ConfigDefTest, SingleInstanceBringsTheRunningCopyForward)
{
    SetSingleInstanceFolder(dir.path());
    platform::SingleInstance running(QString::fromUtf8(kSingleInstanceName), dir.path());
    ASSERT_FALSE(running.anotherRunning());
    QSignalSpy spy(&running, &platform::SingleInstance::bringToFrontRequested);

    testsupport::BoxRecorder boxes;
    EXPECT_TRUE(CheckSingleInstance(true));
    EXPECT_TRUE(platform::startupAborted());
    EXPECT_TRUE(boxes.boxes.empty());
    // The request may arrive later, so if the spy has not counted it yet it waits up to 3 seconds.
    EXPECT_TRUE(spy.count() == 1 || spy.wait(3000));
}

TEST_F(ConfigDefTest, SingleInstanceWithoutAReachableCopyShowsTheMessage)
{
    SetSingleInstanceFolder(dir.path());
    // a lock held by a copy whose socket is gone
    QLockFile lock(dir.file(platform::SingleInstance::hashedName(QString::fromUtf8(kSingleInstanceName)) + ".lock"));
    // tryLock(0) returns at once. Holding the lock with nothing listening makes the name look
    // taken, but there is no copy to reach.
    ASSERT_TRUE(lock.tryLock(0));

    testsupport::BoxRecorder boxes;
    EXPECT_TRUE(CheckSingleInstance(true));
    EXPECT_TRUE(platform::startupAborted());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Программа уже запущена !");
    EXPECT_EQ(boxes.boxes[0].caption, "Внимание");

    // allowed to run alongside: reported, nothing shown, start-up goes on
    platform::clearStartupAbort();
    // When several copies are allowed, the other copy is still reported (true), but no box appears
    // and start-up is not aborted.
    EXPECT_TRUE(CheckSingleInstance(false));
    EXPECT_FALSE(platform::startupAborted());
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ConfigDefTest, FirstCopyHoldsTheGuard)
{
    SetSingleInstanceFolder(dir.path());
    // With no copy running, the check returns false and this process keeps a guard holding the
    // lock, so a later SingleInstance of the same name sees another running.
    EXPECT_FALSE(CheckSingleInstance(true));
    EXPECT_FALSE(platform::startupAborted());
    ASSERT_NE(SingleInstanceGuard(), nullptr);
    EXPECT_TRUE(SingleInstanceGuard()->holdsLock());
    platform::SingleInstance second(QString::fromUtf8(kSingleInstanceName), dir.path());
    EXPECT_TRUE(second.anotherRunning());
}

TEST(ConfigDef, AllowMultiplyStartOnlyAsTheFirstArgument)
{
    // Only the exact upper-case word, and only as the first argument, stops the running check.
    EXPECT_FALSE(StopIfRunningFor({"ALLOW_MULTIPLY_START"}));
    EXPECT_TRUE(StopIfRunningFor({}));
    EXPECT_TRUE(StopIfRunningFor({"allow_multiply_start"}));
    EXPECT_TRUE(StopIfRunningFor({"-x", "ALLOW_MULTIPLY_START"}));
}
