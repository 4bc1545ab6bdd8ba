#include "platform/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

TEST(IniFile, ReadsWithoutRegardToCaseAndKeepsFileOrder)
{
    testsupport::TempDir dir;
    const QString path = dir.write("a.ini", "; comment\r\n[Services]\r\nTCPPort = 1539\r\n\r\n[Hosts]\r\nGate00=127.0.0.1\r\n"
                                            "Name=\"quoted \"\r\nRus=\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("services", "tcpport"), "1539");
    EXPECT_EQ(ini.readInteger("SERVICES", "TcpPort", 0), 1539);
    EXPECT_EQ(ini.readString("Hosts", "Name"), "quoted ");
    EXPECT_EQ(ini.readString("Hosts", "Rus"), QString::fromUtf16(u"Привет"));
    EXPECT_EQ(ini.readString("Hosts", "Missing", "def"), "def");
    EXPECT_EQ(ini.readSections(), QStringList({"Services", "Hosts"}));
    EXPECT_EQ(ini.readSection("hosts"), QStringList({"Gate00", "Name", "Rus"}));

    // a changed value stays where it stands; a new key ends its section, before the blank line
    ASSERT_TRUE(ini.writeString("SERVICES", "tcpport", "2000").ok());
    ASSERT_TRUE(ini.writeString("Services", "SQLPort", "2001").ok());
    ASSERT_TRUE(ini.writeString("CryptoGate", "Type", QString::fromUtf16(u"Тип")).ok());
    EXPECT_EQ(dir.read("a.ini"),
              QByteArray("; comment\r\n[Services]\r\nTCPPort=2000\r\nSQLPort=2001\r\n\r\n[Hosts]\r\nGate00=127.0.0.1\r\n"
                         "Name=\"quoted \"\r\nRus=\xcf\xf0\xe8\xe2\xe5\xf2\r\n[CryptoGate]\r\nType=\xd2\xe8\xef\r\n"));
}

TEST(IniFile, IntegersFallBackToDefault)
{
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"12", 12},
        {"-7", -7},
        {"+3", 3},
        {"$1F", 31},
        {"0x10", 16},
        {"", 99},
        {"12abc", 99},
        {"abc", 99},
        {"99999999999", 99},
        {" 5 ", 5},
        {"1.5", 99},
    };
    testsupport::TempDir dir;
    IniFile ini(dir.file("b.ini"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(ini.writeString("S", "K", c.text).ok());
        EXPECT_EQ(ini.readInteger("S", "K", 99), c.expected);
    }
}

TEST(IniFile, DeferredWritesAndErase)
{
    testsupport::TempDir dir;
    IniFile ini(dir.file("c.ini"));
    ini.setAutoFlush(false);
    ASSERT_TRUE(ini.writeInteger("A", "x", 1).ok());
    ASSERT_TRUE(ini.writeBool("B", "y", true).ok());
    EXPECT_FALSE(ini.exists());
    ASSERT_TRUE(ini.updateFile().ok());
    IniFile again(dir.file("c.ini"));
    EXPECT_TRUE(again.readBool("b", "Y", false));
    ASSERT_TRUE(again.eraseSection("a").ok());
    ASSERT_TRUE(again.deleteKey("B", "y").ok());
    EXPECT_EQ(dir.read("c.ini"), QByteArray("[B]\r\n"));
}

TEST(IniFile, UnwritableFolderIsAnError)
{
    IniFile ini("/nonexistent-folder/x.ini");
    const auto st = ini.writeString("A", "B", "C");
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(st.error().text.isEmpty());
}

// A settings file of the program's own that holds a password, written back
// with links not followed and 0600 asked: a hard link planted at its name is
// replaced by a new file made 0600, and the other name's file keeps its bytes
// and its mode (it was narrowed through the link before).
TEST(IniFile, WrittenInItsOwnPlaceAHardLinkAtItsNameKeepsItsBytesAndMode)
{
    testsupport::TempDir dir;
    const QByteArray other = QFile::encodeName(dir.write("other.ini", "[Other]\r\nKey=1\r\n"));
    ASSERT_EQ(::chmod(other.constData(), 0644), 0);
    const QString path = dir.file("freshen.ini");
    ASSERT_EQ(::link(other.constData(), QFile::encodeName(path).constData()), 0);
    IniFile ini(path);
    ini.setFollowLinks(false);
    ini.setPermissions(0600u);
    ASSERT_TRUE(ini.writeString("Options", "Password", "secret").ok());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(dir.read("freshen.ini"), "[Other]\r\nKey=1\r\n[Options]\r\nPassword=secret\r\n");
    EXPECT_EQ(dir.read("other.ini"), "[Other]\r\nKey=1\r\n");
    ASSERT_EQ(::lstat(other.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
}

// A FIFO at a settings file's name holds no reader: it is read as no file.
TEST(IniFile, AFifoAtItsNameIsReadAsNoFileWithoutWaiting)
{
    testsupport::TempDir dir;
    const QString path = dir.file("freshen.ini");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    std::atomic<bool> done{false};
    QStringList sections{"not read"};
    std::thread reader([&] {
        IniFile ini(path);
        sections = ini.readSections();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = done;
    if (!ended) // a writer at the other end, gone at once, ends the wait
        ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    reader.join();
    EXPECT_TRUE(ended) << "waited on the FIFO";
    EXPECT_TRUE(sections.isEmpty());
}
