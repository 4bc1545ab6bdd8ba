#include "platform/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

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
