// The cell-style record, the user settings store and the settings file path.
#include "support/temp_dir.h"
#include "workstation/shell/cell_style.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace workstation;

namespace {

CellStyle sampleStyle()
{
    // The style built here is the one kSampleRecordHex encodes; SectionStyle and OwnColors stay as
    // a fresh CellStyle has them, which is what a decode must give back.
    CellStyle s;
    s.CellBkColor = syscolor::clWindow;
    s.TextBkColor = 0x00FFFFFF;
    s.TextColor = 0x000000FF;
    s.FontSize = 8;
    s.FontStyles = fsBold | fsItalic;
    s.RowHeight = 15;
    s.FontName = QStringLiteral("Arial");
    return s;
}

// Upper-case hex of the 84-byte record: eight 4-byte groups, then the font name with its length
// byte at offset 32, then 46 zero bytes to reach the fixed size.
const QByteArray kSampleRecordHex = "050000FF"
                                    "FFFFFF00"
                                    "FF000000"
                                    "00000000"
                                    "00000000"
                                    "08000000"
                                    "03000000"
                                    "0F000000"
                                    "05417269616C" +
                                    QByteArray(46 * 2, '0');

} // namespace

TEST(CellStyleRecordTest, EncodesTheDocumentedLayoutAndReadsItBack)
{
    // The encoded bytes are compared as upper-case hex, so the expected string is upper-case too.
    EXPECT_EQ(EncodeCellStyle(sampleStyle()).toHex().toUpper(), kSampleRecordHex);

    CellStyle read;
    // read starts with SectionStyle 7 and own colours off, so the equality proves that the decode
    // resets both instead of leaving them.
    read.SectionStyle = 7;
    read.OwnColors = false;
    ASSERT_TRUE(DecodeCellStyle(QByteArray::fromHex(kSampleRecordHex), read));
    CellStyle expected = sampleStyle();
    EXPECT_EQ(read, expected); // section style back to 0, own colours on

    // the section style byte is written but not read back; a Cyrillic name is CP1251
    CellStyle cyr = sampleStyle();
    cyr.SectionStyle = 2;
    cyr.FontName = QStringLiteral("Тахома");
    const QByteArray bytes = EncodeCellStyle(cyr);
    // The section style sits at offset 17, and the name at offset 32 takes seven bytes: a count of
    // six, then one byte per character.
    EXPECT_EQ(quint8(bytes[17]), 2);
    EXPECT_EQ(bytes.mid(32, 7), QByteArray::fromHex("06D2E0F5EEECE0"));
    ASSERT_TRUE(DecodeCellStyle(bytes, read));
    EXPECT_EQ(read.SectionStyle, 0);
    EXPECT_EQ(read.FontName, QStringLiteral("Тахома"));
}

TEST(CellStyleRecordTest, AValueOfAnotherLengthLeavesTheStyleAsItWas)
{
    // Sizes near the 84 bytes of a record, and 0, are refused, and the failed decode must leave
    // every field of the target as it was, not half-filled.
    for (int size : {0, 80, 83, 85}) {
        SCOPED_TRACE(size);
        CellStyle s = sampleStyle();
        EXPECT_FALSE(DecodeCellStyle(QByteArray(size, '\x11'), s));
        EXPECT_EQ(s, sampleStyle());
    }
    // a long font name is cut to 50 characters
    CellStyle longName = sampleStyle();
    longName.FontName = QString(70, QLatin1Char('x'));
    const QByteArray bytes = EncodeCellStyle(longName);
    // Even with a 70-character name, the record stays at 84 bytes.
    EXPECT_EQ(bytes.size(), 84);
    EXPECT_EQ(quint8(bytes[32]), 50);
}

TEST(CellStyleRecordTest, StoredColoursMapToQtColoursAndThePalette)
{
    // Stored colours keep red in the low byte and blue in the third, the reverse of RGB order:
    // 0x000000FF is red, and QColor(1, 2, 3) stores as 0x00030201.
    EXPECT_EQ(ColorFromStored(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromStored(0x00FF0000), QColor(0, 0, 255));
    EXPECT_EQ(ColorToStored(QColor(1, 2, 3)), 0x00030201);
    // Negative stored values name system colours and resolve through the application palette:
    // clWindow gives the Base role, clWindowText the Text role.
    EXPECT_EQ(ColorFromStored(syscolor::clWindow), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(ColorFromStored(syscolor::clWindowText), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(syscolor::clWindow, -16777211);
    EXPECT_EQ(syscolor::clWindowText, -16777208);
}

TEST(UserSettingsTest, KeepsKeyOrderAndValueKindsThroughTheFile)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("trader1.ini"));
    {
        // The inner scope ends the first store before the file is read raw and loaded by a fresh
        // store, so the file alone carries every value.
        UserSettings s(path);
        s.Load();
        // The Windows keys go in reverse alphabetical order, so the raw check proves that the file
        // keeps insertion order and does not sort.
        for (const char *key : {"frmZav", "frmSh_dl", "frmRalTotal"})
            s.WriteBool(QStringLiteral("Windows"), QString::fromLatin1(key), true);
        s.WriteInteger(QStringLiteral("frmZav"), QStringLiteral("Left"), -12);
        // The strings carry quotes, edge blanks, Cyrillic and an equals sign, which a plain
        // key=value line could lose; all must read back unchanged.
        s.WriteString(QStringLiteral("Files"), QStringLiteral("Quoted"), QStringLiteral("\"a b\""));
        s.WriteString(QStringLiteral("Files"), QStringLiteral("Blanks"), QStringLiteral("  x "));
        s.WriteString(QStringLiteral("Files"), QStringLiteral("Path"), QStringLiteral("/tmp/Сделки=1.txt"));
        s.WriteBinary(QStringLiteral("Filters"), QStringLiteral("frmZav_dl"), QByteArray("\x01\x00\x00\x00\x01\x01\x00\x00", 8));
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        f.setBold(true);
        // The font key is a prefix ending in a backslash, and the colour is written with it;
        // ReadFont takes the same prefix and fills both.
        s.WriteFont(QStringLiteral("frmZav\\Tree\\Font\\"), f, QColor(0, 0, 255));
        ASSERT_TRUE(s.Save());
    }
    const QByteArray raw = dir.read(QStringLiteral("trader1.ini"));
    // Lines end in CRLF and the first section written comes first in the file; binary values
    // appear as hex digits.
    EXPECT_TRUE(raw.startsWith("[Windows]\r\nfrmZav=1\r\nfrmSh_dl=1\r\nfrmRalTotal=1\r\n"));
    EXPECT_TRUE(raw.contains("frmZav_dl=0100000001010000\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("trader1.ini")});

    UserSettings s(path);
    s.Load();
    EXPECT_EQ(s.ValueNames(QStringLiteral("Windows")),
              (QStringList{QStringLiteral("frmZav"), QStringLiteral("frmSh_dl"), QStringLiteral("frmRalTotal")}));
    // Section and key names match regardless of case: windows and FRMSH_DL find what was written
    // as Windows and frmSh_dl.
    EXPECT_TRUE(s.ReadBool(QStringLiteral("windows"), QStringLiteral("FRMSH_DL"), false));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("frmZav"), QStringLiteral("Left"), 0), -12);
    EXPECT_EQ(s.ReadString(QStringLiteral("Files"), QStringLiteral("Quoted")), QStringLiteral("\"a b\""));
    EXPECT_EQ(s.ReadString(QStringLiteral("Files"), QStringLiteral("Blanks")), QStringLiteral("  x "));
    EXPECT_EQ(s.ReadString(QStringLiteral("Files"), QStringLiteral("Path")), QStringLiteral("/tmp/Сделки=1.txt"));
    QByteArray b;
    ASSERT_TRUE(s.ReadBinary(QStringLiteral("Filters"), QStringLiteral("frmZav_dl"), b));
    EXPECT_EQ(b, QByteArray("\x01\x00\x00\x00\x01\x01\x00\x00", 8));
    QFont f;
    QColor c;
    ASSERT_TRUE(s.ReadFont(QStringLiteral("frmZav\\Tree\\Font\\"), f, &c));
    EXPECT_EQ(f.family(), QStringLiteral("Arial"));
    EXPECT_EQ(f.pixelSize(), 11);
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(c, QColor(0, 0, 255));
    EXPECT_FALSE(s.ReadFont(QStringLiteral("nothing\\Font\\"), f, &c));
}

TEST(UserSettingsTest, ADamagedOrForeignFileLoadsWhatItCan)
{
    testsupport::TempDir dir;
    // Stray leading bytes, a line without an equals sign, an unclosed section header, control
    // bytes and a cut-off header must each be skipped while the readable lines around them still
    // load.
    const QByteArray damaged = "\xEF\xBB\xBFgarbage line\r\n[Params]\r\nPanel=False\r\nQuest=maybe\r\n"
                               "[Filters]\r\nfrmSh_dl=ZZ01\r\nfrmZav_dl=0100\r\nodd=123\r\n[Timer\r\nReadInterval=5\r\n"
                               "[main_color]\r\ntop_color=$FF\r\nbot_color=12x\r\n\x00\x01\x02[Trunc";
    const QString path = dir.write(QStringLiteral("u.ini"), damaged);
    UserSettings s(path);
    s.Load();
    EXPECT_FALSE(s.ReadBool(QStringLiteral("Params"), QStringLiteral("Panel"), true));
    EXPECT_TRUE(s.ReadBool(QStringLiteral("Params"), QStringLiteral("Quest"), true)); // unreadable: default
    QByteArray b;
    // ZZ is not hex, so the whole value is refused rather than partly read.
    EXPECT_FALSE(s.ReadBinary(QStringLiteral("Filters"), QStringLiteral("frmSh_dl"), b));
    EXPECT_FALSE(s.ReadBinary(QStringLiteral("Filters"), QStringLiteral("odd"), b)); // odd digit count
    EXPECT_TRUE(s.ReadBinary(QStringLiteral("Filters"), QStringLiteral("frmZav_dl"), b));
    EXPECT_EQ(b, QByteArray("\x01\x00", 2));
    // The last argument caps the byte count, and the two stored bytes exceed a cap of 1.
    EXPECT_FALSE(s.ReadBinary(QStringLiteral("Filters"), QStringLiteral("frmZav_dl"), b, 1)); // above the cap
    // $FF reads as hexadecimal 255, while 12x has trailing characters and gives back the default.
    EXPECT_EQ(s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("top_color"), 0), 255);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("bot_color"), 65535), 65535);
    // a missing file is an empty store
    UserSettings none(dir.file(QStringLiteral("none.ini")));
    none.Load();
    EXPECT_TRUE(none.Sections().isEmpty());
}

TEST(UserSettingsTest, ClearThenSaveLeavesAnEmptyFileAndCopyLeavesTheSourceAlone)
{
    testsupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("u.ini"), "[Params]\r\nPanel=0\r\n[frmZav]\r\nLeft=3\r\n");
    UserSettings s(path);
    s.Load();
    UserSettings copy(dir.file(QStringLiteral("other.ini")));
    // CopyFrom copies the content: raising Left to 9 in the copy leaves the source at 3, and the
    // copy saves to its own path with its sections in the same order.
    copy.CopyFrom(s);
    copy.WriteInteger(QStringLiteral("frmZav"), QStringLiteral("Left"), 9);
    ASSERT_TRUE(copy.Save());
    EXPECT_EQ(s.ReadInteger(QStringLiteral("frmZav"), QStringLiteral("Left"), 0), 3);
    EXPECT_EQ(dir.read(QStringLiteral("other.ini")), QByteArray("[Params]\r\nPanel=0\r\n[frmZav]\r\nLeft=9\r\n"));

    s.Clear();
    // After Clear, Save writes a file with no bytes.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(dir.read(QStringLiteral("u.ini")), QByteArray());
}

TEST(UserSettingsTest, AnyRowTextIsAKey)
{
    for (const char *text : {"Валюта ЕТС", "a=b", "[x]", ";c", " lead", "trail ", "100%", "a\\b"}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        // The texts include the file format's own marks, edge blanks, a percent sign and a
        // backslash; each must survive EscapeKey and UnescapeKey and work as a value name in a
        // section whose name holds backslashes.
        const QString key = UserSettings::EscapeKey(t);
        EXPECT_EQ(UserSettings::UnescapeKey(key), t);
        UserSettings s;
        s.WriteBool(QStringLiteral("K\\Tree\\Items"), key, true);
        EXPECT_TRUE(s.ReadBool(QStringLiteral("K\\Tree\\Items"), key, false));
        // ValueNames returns the escaped form, so callers unescape it themselves.
        EXPECT_EQ(s.ValueNames(QStringLiteral("K\\Tree\\Items")), QStringList{key});
    }
}

TEST(UserSettingsTest, UserIniPathTakesOnlyAPlainFileName)
{
    struct Case {
        const char *login;
        bool ok;
    } cases[] = {{"trader1", true}, {"Иванов", true}, {"chief.trader", true}, {"win", true}, {"../etc/x", false}, {"a/b", false}, {"a\\b", false}, {".hidden", false}, {"", false}, {" x", false}, {"a:b", false}, {"x\ny", false}};
    // Separators, a parent reference, a leading dot or blank, an empty name, a colon and a line
    // break are refused; Cyrillic, an inner dot and a short name are accepted.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        const auto path = UserIniPath(QStringLiteral("/work/dir"), QString::fromUtf8(c.login));
        EXPECT_EQ(path.ok(), c.ok);
        if (c.ok) {
            // An accepted login becomes the folder, a slash, the login and the .ini suffix.
            EXPECT_EQ(path.value(), QStringLiteral("/work/dir/") + QString::fromUtf8(c.login) + QStringLiteral(".ini"));
        }
    }
    // A 65-character name is refused for its length alone.
    EXPECT_FALSE(UserIniPath(QStringLiteral("/w"), QString(65, QLatin1Char('a'))).ok());
}
