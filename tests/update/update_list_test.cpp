// The updater's pure parts: command line, versions, list dates, the list and
// its errors, listed paths and their folders, and the status of a file.
#include "platform/codepage.h"
#include "platform/files/RepUtils.h"
#include "support/temp_dir.h"
#include "update/UpdateList.h"
#include "update/command_line.h"
#include "update/file_ops.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace freshen;

// ParseCommandLine strips one leading '/' or '-' and then matches case-insensitively. AUTO must
// match exactly. RUN= takes everything after the first '=' of the first such argument; later RUN=
// arguments, a bare RUN and RUNX= are ignored.
TEST(FreshenCommandLine, AutoAndRunFromATable)
{
    struct Case {
        QStringList args;
        bool autoMode;
        QString run;
    } cases[] = {
        {{"/auto"}, true, ""},
        {{"-Auto"}, true, ""},
        {{"AUTO"}, true, ""},
        {{"--AUTO"}, false, ""}, // only one "-" is removed
        {{"autox"}, false, ""},
        {{"", "/AUTO", ""}, true, ""}, // empty arguments are skipped
        {{"RUN=/opt/Prog/App -x"}, false, "/opt/Prog/App -x"},
        {{"-run=a=b", "RUN=second"}, false, "a=b"}, // the first RUN, text after the first "="
        {{"/Run=ls Docs", "auto"}, true, "ls Docs"},
        {{"RUNX=1", "RUN"}, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.AutoMode, c.autoMode);
        EXPECT_EQ(cl.RunOnExit, c.run);
    }
}

TEST(FreshenVersion, ParseAndText)
{
    struct Case {
        QString text;
        bool ok;
        TFileVersion v;
        QString back;
    } cases[] = {
        {"11.1.0.2", true, {11, 1, 0, 2}, "11.1.0.2"},
        {"65535.0.0.1", true, {65535, 0, 0, 1}, "65535.0.0.1"},
        {"1.2.3", true, {0, 0, 0, 0}, ""}, // three parts read as 0.0.0.0
        {"1.2.3.4.5", true, {0, 0, 0, 0}, ""},
        {"", true, {0, 0, 0, 0}, ""},
        {"0.0.0.0", true, {0, 0, 0, 0}, ""},
        {"1.x.3.4", false, {}, ""},
        {"1.2.3.65536", false, {}, ""},
        {"1..3.4", false, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto v = ParseVersion(c.text);
        // ASSERT ends the test on a mismatch, so value() is read only from a result whose success
        // matched the expectation.
        ASSERT_EQ(v.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(v.value(), c.v);
            EXPECT_EQ(VersionToStr(v.value()), c.back);
        }
    }
}

// ParseListDate takes year, month, day, hour, minute and second from their positions and requires
// the result to be a real date and time. Month 13, February 30 and hour 24 therefore fail. So do a
// string too short to hold the time and a number with non-digits.
TEST(FreshenListDate, ReadByPositions)
{
    auto d = ParseListDate("2026-12-14 09:05:07");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value(), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7), Qt::UTC));
    // the characters between the numbers are not looked at
    auto e = ParseListDate("2026/12/14T09-05-07");
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.value(), d.value());
    for (const char *bad : {"2026-13-14 09:05:07", "2026-02-30 00:00:00", "2026-12-14 24:00:00", "2026-12-14", "", "abcd-12-14 09:05:07"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseListDate(bad).ok());
    }
}

// Section names and key names match regardless of case, blanks around a group name are trimmed,
// and backslashes in paths become slashes. Comment lines, blank lines and unknown sections are
// skipped. File fields after the id are group, path, name, version, date, size and CRC. The CRC is
// a signed 32-bit number kept as its unsigned bit pattern, so -5 is stored as 0xFFFFFFFB and
// CrcText prints it back as -5.
TEST(FreshenList, ParsesGroupsAndFieldsByPosition)
{
    testsupport::TempDir dir;
    // The list is parsed as CP1251 bytes, so the test encodes its text the same way.
    const QByteArray body = platform::toCp1251(QStringLiteral(
        "; comment\r\n\r\n[groups]\r\n 1 = Программа \r\n2=Документы\r\n"
        "[FILES]\r\n"
        "10=1;bin\\freshen;Программа обновления;11.1.0.2;2026-12-14 09:05:07;1234;-5\r\n"
        "11=2;doc\\a.txt;Описание;1.2.3;2026-01-02 03:04:05;0;2147483647\r\n"
        "[Other]\r\nx=y\r\n"));
    auto list = ParseUpdateList(body, dir.path());
    ASSERT_TRUE(list.ok()) << list.error().text.toStdString();
    const TGroupList &l = list.value();
    ASSERT_EQ(l.Groups.size(), 2u);
    EXPECT_EQ(l.Groups[0]->Name, QStringLiteral("Программа"));
    ASSERT_EQ(l.Groups[0]->Files.size(), 1u);
    const TFileInfo &f = *l.Groups[0]->Files[0];
    EXPECT_EQ(f.Id, 10);
    EXPECT_EQ(f.Path, "bin/freshen");
    EXPECT_EQ(f.Name, QStringLiteral("Программа обновления"));
    EXPECT_EQ(VersionToStr(f.Version), "11.1.0.2");
    EXPECT_EQ(f.Size, 1234);
    EXPECT_EQ(f.CRC, 0xFFFFFFFBu);
    EXPECT_EQ(f.CrcText(), "-5");
    EXPECT_EQ(f.Status, fsRequired); // nothing installed
    EXPECT_EQ(l.Groups[1]->Files[0]->CRC, 0x7FFFFFFFu);
    // FindById looks up groups by group id: 2 is Документы, and an id no group has gives null.
    EXPECT_EQ(l.FindById(2), l.Groups[1].get());
    EXPECT_EQ(l.FindById(3), nullptr);
    EXPECT_TRUE(l.AnyNeedsUpdate());
}

// Files may come before the [Groups] section that defines their group, and a second [Files]
// section adds to the first. Groups keep the order of [Groups], not the order in which their files
// appear, so prog.bin, listed last, lands in Groups[0].
TEST(FreshenList, SectionsInAnyOrder)
{
    testsupport::TempDir dir;
    // the files come first, their groups after them, a second [Files] at the end
    const QByteArray body = platform::toCp1251(QStringLiteral(
        "[Files]\r\n"
        "10=2;doc\\a.txt;Описание;1.0.0.1;2026-01-02 03:04:05;5;1\r\n"
        "[Groups]\r\n1=Программа\r\n2=Документы\r\n"
        "[Files]\r\n"
        "11=1;prog.bin;Программа;11.1.0.2;2026-01-02 03:04:05;7;2\r\n"));
    auto list = ParseUpdateList(body, dir.path());
    ASSERT_TRUE(list.ok()) << list.error().text.toStdString();
    const TGroupList &l = list.value();
    ASSERT_EQ(l.Groups.size(), 2u);
    ASSERT_EQ(l.Groups[0]->Files.size(), 1u);
    EXPECT_EQ(l.Groups[0]->Files[0]->Path, "prog.bin");
    ASSERT_EQ(l.Groups[1]->Files.size(), 1u);
    EXPECT_EQ(l.Groups[1]->Files[0]->Path, "doc/a.txt");
    // a file of a group that no section names is still an error
    auto bad = ParseUpdateList(platform::toCp1251(QStringLiteral("[Files]\r\n1=3;a;A;1.0.0.0;2026-01-01 00:00:00;1;1\r\n[Groups]\r\n1=G\r\n")), dir.path());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, QStringLiteral("Ошибка в списке обновлений: группы 3 нет в разделе [Groups]: 1=3;a;A;1.0.0.0;2026-01-01 00:00:00;1;1"));
}

// A refused list says why, then quotes the line it refused.
TEST(FreshenList, ErrorsSayWhyAndNameTheLine)
{
    // Each error is the fixed prefix, the reason, and then the refused line as it stood. The ok
    // prefix supplies valid sections so that a single [Files] line reaches the field checks.
    const QString ok = "[Groups]\r\n1=G\r\n[Files]\r\n";
    // A missing seventh field is reported as an empty CRC. 4294967295 is refused because the CRC
    // must fit a signed 32-bit value even though it is stored unsigned. The path reasons cover
    // climbing out, absolute paths, drive letters, empty paths and paths that reduce to no file.
    struct Case {
        QString body;
        QString error; // after "Ошибка в списке обновлений: "
    } cases[] = {
        {"", "ответ сервера пуст"},
        {"<html>garbage</html>", "в ответе нет разделов [Groups] и [Files]: <html>garbage</html>"},
        {"[Groups]\r\nx=G\r\n", "номер группы \"x\" не является 32-разрядным целым числом: x=G"},
        {"[Groups]\r\n1 G\r\n", "нет знака \"=\": 1 G"},
        {ok + "x=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1", "номер файла \"x\" не является 32-разрядным целым числом: x=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;abc;1", "размер \"abc\" не является 32-разрядным целым числом: 1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;abc;1"},
        {ok + "1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10", "контрольная сумма \"\" не является 32-разрядным целым числом: 1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10"},
        {ok + "1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;4294967295",
         "контрольная сумма \"4294967295\" не является 32-разрядным целым числом: 1=1;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;4294967295"},
        {ok + "1=1;a.txt;A;1.0.x.0;2026-01-01 00:00:00;10;1", "'1.0.x.0' не является номером версии: 1=1;a.txt;A;1.0.x.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;a.txt;A;1.0.0.0;2026-31-01 00:00:00;10;1",
         "'2026-31-01 00:00:00' не является датой и временем: 1=1;a.txt;A;1.0.0.0;2026-31-01 00:00:00;10;1"},
        {ok + "1=7;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1", "группы 7 нет в разделе [Groups]: 1=7;a.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=2;..\\..\\evil.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1",
         "путь \"..\\..\\evil.txt\" выходит за пределы каталога установки: 1=2;..\\..\\evil.txt;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;/etc/passwd;A;1.0.0.0;2026-01-01 00:00:00;10;1", "путь \"/etc/passwd\" абсолютный: 1=1;/etc/passwd;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;C:\\x.exe;A;1.0.0.0;2026-01-01 00:00:00;10;1", "путь \"C:\\x.exe\" начинается с имени диска: 1=1;C:\\x.exe;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;;A;1.0.0.0;2026-01-01 00:00:00;10;1", "путь пуст: 1=1;;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
        {ok + "1=1;.\\.;A;1.0.0.0;2026-01-01 00:00:00;10;1", "путь \".\\.\" не называет файла: 1=1;.\\.;A;1.0.0.0;2026-01-01 00:00:00;10;1"},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        auto list = ParseUpdateList(platform::toCp1251(c.body), dir.path());
        ASSERT_FALSE(list.ok());
        EXPECT_EQ(list.error().text, QStringLiteral("Ошибка в списке обновлений: ") + c.error);
    }
}

// [Groups] and [Files] with nothing under them is a list of no groups, not an error.
TEST(FreshenList, SectionsWithNothingUnderThemAreAListOfNoGroups)
{
    // At least one section header with no entries under it, even with comments and blank lines,
    // parses to an empty list that needs no update.
    testsupport::TempDir dir;
    for (const QString body : {"[Groups]\r\n[Files]\r\n", "[groups]\r\n; nothing today\r\n\r\n[FILES]\r\n", "[Files]\r\n"}) {
        SCOPED_TRACE(body.toStdString());
        auto list = ParseUpdateList(platform::toCp1251(body), dir.path());
        ASSERT_TRUE(list.ok()) << list.error().text.toStdString();
        EXPECT_TRUE(list.value().IsEmpty());
        EXPECT_FALSE(list.value().AnyNeedsUpdate());
    }
}

// Control characters of a list reach no message raw: each is written "\xHH".
TEST(FreshenList, ControlCharactersAreEscaped)
{
    // Control characters below 0x20, DEL and U+0085 become \x followed by two uppercase hex
    // digits. Printable text, Cyrillic included, is kept as it is, and so is a backslash already
    // in the text.
    EXPECT_EQ(EscapeControls(QStringLiteral("a\x01"
                                            "b\rc\x1b[2Jd\te\x7f\u0085 Жж\\x")),
              QStringLiteral("a\\x01b\\x0Dc\\x1B[2Jd\\x09e\\x7F\\x85 Жж\\x"));
}

// A list that names a path, a file id or a group id twice is refused as a
// whole: two entries of one path would share one place in the update folder
// and one installed file. Paths count as one when their normalised forms are
// one; the file system tells case apart, and so does the list.
TEST(FreshenList, NamesGivenTwiceRefuseTheWholeList)
{
    // Two groups exist so duplicates can also be tried across groups. The line helper fills every
    // field except id, group and path with valid values.
    const QString head = "[Groups]\r\n1=G\r\n2=H\r\n[Files]\r\n";
    auto line = [](int id, int group, const QString &path) {
        return QStringLiteral("%1=%2;%3;N;1.0.0.1;2026-01-01 00:00:00;10;1\r\n").arg(id).arg(group).arg(path);
    };
    // Duplicate paths are compared after normalisation, so doc/./readme.txt equals doc\readme.txt,
    // but case still counts, including in a .CFG suffix. A duplicate error names the normal path
    // and both ids, the earlier one first. A path and the same path plus .cfg clash in either
    // order and across groups, and the message names the shorter path first in both orders.
    struct Case {
        const char *name;
        QString body;
        QString error; // empty: the list is read
    } cases[] = {
        {"a signature listed again", head + line(1, 1, "doc\\readme.txt") + line(2, 1, "doc\\readme.txt.sig") + line(3, 1, "doc\\readme.txt.sig"),
         QStringLiteral("файл doc/readme.txt.sig указан дважды (номера 2 и 3)")},
        {"a data file listed again", head + line(1, 1, "doc\\readme.txt") + line(2, 1, "doc\\readme.txt.sig") + line(3, 1, "doc\\readme.txt"),
         QStringLiteral("файл doc/readme.txt указан дважды (номера 1 и 3)")},
        {"one path in two groups", head + line(1, 1, "prog.bin") + line(2, 2, "prog.bin"),
         QStringLiteral("файл prog.bin указан дважды (номера 1 и 2)")},
        {"one path written two ways", head + line(1, 1, "doc\\readme.txt") + line(2, 1, "doc/./readme.txt"),
         QStringLiteral("файл doc/readme.txt указан дважды (номера 1 и 2)")},
        {"one file id twice", head + line(7, 1, "a.txt") + line(7, 2, "b.txt"), QStringLiteral("номер файла 7 указан дважды")},
        {"one group id twice", "[Groups]\r\n1=G\r\n1=H\r\n[Files]\r\n" + line(1, 1, "a.txt"), QStringLiteral("номер группы 1 указан дважды")},
        {"names that differ in case", head + line(1, 1, "Readme.txt") + line(2, 1, "readme.txt"), QString()},
        // the download of P keeps its sidecar as "P.cfg" in the update folder
        {"a file and its sidecar's name, the file first", head + line(1, 1, "doc\\readme.txt") + line(2, 1, "doc\\readme.txt.cfg"),
         QStringLiteral("файлы doc/readme.txt (номер 1) и doc/readme.txt.cfg (номер 2) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
        {"the sidecar's name first, in another group", head + line(5, 2, "doc\\readme.txt.cfg") + line(6, 1, "doc/./readme.txt"),
         QStringLiteral("файлы doc/readme.txt (номер 6) и doc/readme.txt.cfg (номер 5) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
        {"a signature and its sidecar's name", head + line(1, 1, "a.txt") + line(2, 1, "a.txt.sig") + line(3, 1, "a.txt.sig.cfg"),
         QStringLiteral("файлы a.txt.sig (номер 2) и a.txt.sig.cfg (номер 3) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
        {"a sidecar's name in another case", head + line(1, 1, "a.txt") + line(2, 1, "a.txt.CFG"), QString()},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ParseUpdateList(platform::toCp1251(c.body), dir.path());
        // An empty expected error means the list must be accepted; if it is not, the error text is
        // printed.
        if (c.error.isEmpty()) {
            EXPECT_TRUE(list.ok()) << list.error().text.toStdString();
            continue;
        }
        ASSERT_FALSE(list.ok());
        EXPECT_EQ(list.error().text, QStringLiteral("Ошибка в списке обновлений: ") + c.error);
    }
}

// NormaliseListedPath turns backslashes into slashes and drops "." components. It refuses a path
// that climbs above the folder, starts with a slash or backslash (UNC names included), carries a
// drive prefix even without a slash, or is empty.
TEST(FreshenPaths, ListedPathsAndContainment)
{
    struct Case {
        QString listed;
        QString normal; // empty: refused
    } cases[] = {
        {"a.txt", "a.txt"},
        {"doc\\sub\\a.txt", "doc/sub/a.txt"},
        {".\\a.txt", "a.txt"},
        {"..\\a.txt", ""},
        {"doc\\..\\..\\a.txt", ""},
        {"\\\\server\\share\\a", ""},
        {"/etc/passwd", ""},
        {"c:a.txt", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listed.toStdString());
        auto p = NormaliseListedPath(c.listed);
        EXPECT_EQ(p.ok(), !c.normal.isEmpty());
        if (p.ok()) {
            EXPECT_EQ(p.value(), c.normal);
        }
    }
    // a link inside the folder that leads out of it is refused
    testsupport::TempDir dir;
    QDir().mkpath(dir.file("inst/sub"));
    QDir().mkpath(dir.file("outside"));
    // escape links out of inst, while inner links to a folder inside it. Only paths through escape
    // are refused, the link itself included, so PathInside judges a link by where it leads.
    ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file("inst/escape")));
    ASSERT_TRUE(QFile::link(dir.file("inst/sub"), dir.file("inst/inner")));
    EXPECT_TRUE(PathInside(dir.file("inst"), "sub/new/a.txt").ok());
    EXPECT_TRUE(PathInside(dir.file("inst"), "inner/a.txt").ok());
    EXPECT_FALSE(PathInside(dir.file("inst"), "escape/a.txt").ok());
    EXPECT_FALSE(PathInside(dir.file("inst"), "escape").ok());
    // a folder renamed away and back meanwhile, no link anywhere, is no way out
    std::atomic<bool> stop{false};
    const QByteArray sub = QFile::encodeName(dir.file("inst/sub")), away = QFile::encodeName(dir.file("inst/sub.away"));
    // The renamer moves inst/sub away and back until told to stop or until a rename fails. None of
    // the 2000 checks on a path under sub may be refused during the moments the folder is missing.
    std::thread renamer([&] {
        while (!stop && ::rename(sub.constData(), away.constData()) == 0 && ::rename(away.constData(), sub.constData()) == 0) {
        }
    });
    int refused = 0;
    for (int i = 0; i < 2000; ++i)
        refused += PathInside(dir.file("inst"), "sub/deeper/a.txt").ok() ? 0 : 1;
    // stop is set before join; otherwise the renamer loop would never end.
    stop = true;
    renamer.join();
    EXPECT_EQ(refused, 0);
}

namespace {

// Replaces reading versions from files. It looks up only the last name component, and a name
// missing from the map reports no version.
class FakeVersions : public FileVersionReader {
public:
    std::map<QString, TFileVersion> versions;
    std::optional<TFileVersion> Read(const QString &fileName) const override
    {
        const auto it = versions.find(QFileInfo(fileName).fileName());
        if (it == versions.end())
            return std::nullopt;
        return it->second;
    }
};

} // namespace

// ComputeStatus compares the installed file under the given folder with its entry. When a version
// is known for the installed file (v.exe), the version decides: equal is current whatever the
// time, size or CRC; a difference only in the last two parts is recommended; a difference in the
// first two is required. Otherwise the file is current when it is not older than the listed time
// and its size and CRC match. An older file or a size mismatch is recommended, and a missing file
// is required.
TEST(FreshenStatus, RulesOnFilesWithSetTimes)
{
    testsupport::TempDir dir;
    const QByteArray bytes = "installed content";
    const std::uint32_t crc = 0xFFFFFFFFu;
    const QDateTime listed(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);
    auto fake = std::make_shared<FakeVersions>();
    fake->versions["v.exe"] = {11, 1, 0, 2};
    // The fake answers every version lookup until it is reset with nullptr at the end of the test.
    SetFileVersionReader(fake);
    struct Case {
        const char *name;
        QString file;     // installed file name (empty: none)
        qint64 offsetSec; // its write time against the listed date
        QByteArray content;
        TFileVersion listedVersion;
        bool rightSizeAndCrc;
        int status;
    } cases[] = {
        {"missing", "", 0, bytes, {1, 0, 0, 0}, true, fsRequired},
        {"newer, same size and CRC", "a.txt", 10, bytes, {}, true, fsCurrent},
        {"same second, same size and CRC", "a.txt", 0, bytes, {}, true, fsCurrent},
        {"one second older", "a.txt", -1, bytes, {}, true, fsRecommended},
        {"size differs", "a.txt", 10, bytes, {}, false, fsRecommended},
        {"version equal though all else differs", "v.exe", -100, "x", {11, 1, 0, 2}, false, fsCurrent},
        {"build differs", "v.exe", 0, bytes, {11, 1, 0, 3}, true, fsRecommended},
        {"release differs", "v.exe", 0, bytes, {11, 1, 1, 2}, true, fsRecommended},
        {"minor differs", "v.exe", 0, bytes, {11, 2, 0, 2}, true, fsRequired},
        {"three-part listed version reads 0.0.0.0", "v.exe", 0, bytes, {0, 0, 0, 0}, true, fsRequired},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each case so that no earlier case's file is found. A case with
        // no file checks none.txt, which is never written.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        TFileInfo f;
        f.Path = c.file.isEmpty() ? QStringLiteral("none.txt") : c.file;
        f.Date = listed;
        f.Version = c.listedVersion;
        if (!c.file.isEmpty()) {
            dir.write(c.file, c.content);
            // For a negative offset 900 ms are added back, so "one second older" is only 0.1 s
            // before 12:00:00. It must still count as older, which the comparison gives by working
            // in whole seconds: 11:59:59.9 counts as 11:59:59.
            SetFileTimes(dir.file(c.file), false, listed.addSecs(c.offsetSec).addMSecs(c.offsetSec < 0 ? 900 : 0));
        }
        // the CRC register of the content, as the server lists it
        std::uint32_t reg = crc;
        // Bitwise CRC over the content, starting from all ones with no final inversion. 0u - (reg
        // & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed
        // in only after a 1 bit shifts out.
        for (unsigned char ch : c.content) {
            reg ^= ch;
            for (int k = 0; k < 8; ++k)
                reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
        }
        // A wrong size is made by listing one byte more than the content has, while the CRC stays
        // correct.
        f.Size = std::int32_t(c.content.size()) + (c.rightSizeAndCrc ? 0 : 1);
        f.CRC = reg;
        f.ComputeStatus(dir.path());
        EXPECT_EQ(f.Status, c.status);
        // NeedsUpdate must agree with the status: anything other than current needs an update.
        EXPECT_EQ(f.NeedsUpdate(), c.status != fsCurrent);
    }
    SetFileVersionReader(nullptr);
}

// The CRC ContentOf computes in blocks over a file of 3 MiB plus 17 bytes must equal GetFileCRC32
// over the whole file. UpdateListCrc must give the same register whether the data comes at once or
// as the first 1000 bytes and then the rest.
TEST(FreshenFiles, ListCrcInBlocksMatchesTheWholeFileCrc)
{
    testsupport::TempDir dir;
    const QString path = dir.path() + "/f.bin";
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The bytes follow an arithmetic pattern, so the content is not uniform across blocks.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(ContentOf(path).ok());
    EXPECT_EQ(ContentOf(path).value().crc, reportfiles::GetFileCRC32(path));
    EXPECT_EQ(UpdateListCrc(kListCrcStart, "abc", 3), 0xCADBBE3Du);
    // carried over pieces it is the same register
    EXPECT_EQ(UpdateListCrc(UpdateListCrc(kListCrcStart, bytes.constData(), 1000), bytes.constData() + 1000, bytes.size() - 1000),
              reportfiles::GetFileCRC32(path));
    // A missing file gives an error.
    EXPECT_FALSE(ContentOf(dir.path() + "/missing").ok());
}

// CarryFileMode gives the new file the mode of the file it replaces. A new file whose content
// starts with #! or the ELF header also gets execute bits, which gives 0755 under the forced umask
// of 022. The umask is restored by a scope guard even when an assertion ends the test.
TEST(FreshenFiles, ModesCarriedAndMovesAcrossFileSystems)
{
    testsupport::TempDir dir;
    struct Case {
        const char *name;
        QByteArray content;
        int replacedMode; // -1: nothing replaced
        QFile::Permissions expected;
    } cases[] = {
        {"replaced program keeps its mode", "data", 0750, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup},
        // a file that replaces none: 0644 less the umask, whatever mode the download had
        {"new script becomes executable", "#!/bin/sh\n", -1,
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther},
        {"new ELF program becomes executable", "\x7f"
                                               "ELF\x02",
         -1, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther},
        {"new text is read by all, written by the user", "text", -1, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther},
    };
    const mode_t savedMask = ::umask(022);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fresh = dir.write("new", c.content);
        // The download starts as owner read-write only, so any other bit seen afterwards was set
        // by CarryFileMode.
        QFile::setPermissions(fresh, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(dir.file("old"));
        if (c.replacedMode >= 0) {
            dir.write("old", "old");
            QFile::setPermissions(dir.file("old"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        }
        auto opened = OpenedFile::Open(fresh);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(CarryFileMode(opened.value().fd(), dir.file("old")).ok());
        // In Qt the User flags describe the current user's access and duplicate Owner here, so
        // they are masked out and only Owner, Group and Other bits are compared.
        EXPECT_EQ(QFile::permissions(fresh) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), c.expected);
    }
    // a move onto another file system copies, replaces and removes the source
    QTemporaryDir other(QStringLiteral("/dev/shm/tarvo-test-XXXXXX"));
    // Without a writable /dev/shm folder the cross-file-system move cannot be tried, and the rest
    // of the test is skipped.
    if (!other.isValid())
        GTEST_SKIP() << "no second file system";
    const QString source = other.filePath("source");
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("moved across");
    s.close();
    dir.write("target", "old target");
    ASSERT_TRUE(MoveFileReplace(source, dir.file("target")).ok());
    EXPECT_EQ(dir.read("target"), "moved across");
    EXPECT_FALSE(QFileInfo::exists(source));
    // No leftover target.part~ may remain beside the target.
    EXPECT_FALSE(QFileInfo::exists(dir.file("target.part~")));
    // a move that cannot be made says why and leaves both files
    dir.write("src2", "x");
    QDir().mkpath(dir.file("busy/inner"));
    // The target is a folder that is not empty, so the replacement cannot be made and the source
    // must stay in place.
    EXPECT_FALSE(MoveFileReplace(dir.file("src2"), dir.file("busy")).ok());
    EXPECT_TRUE(QFileInfo::exists(dir.file("src2")));
}

// A listed time beyond what a count of nanoseconds in 64 bits reaches is set
// as the latest time that count holds, and the times of a file dated later
// still (set by another program) are read without overflow.
TEST(FreshenFiles, FileTimesAfter2262AreBounded)
{
    testsupport::TempDir dir;
    const QString path = dir.write("late.bin", "late");
    SetFileTimes(path, false, QDateTime(QDate(2300, 1, 1), QTime(0, 0), Qt::UTC));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 2262-04-11 23:47:16 UTC
    constexpr qint64 latest = 9223372036;
    // 2^63 ns is 9223372036.854775808 s, so the clamped time is the whole second 9223372036.
    EXPECT_EQ(qint64(st.st_mtim.tv_sec), latest);
    EXPECT_EQ(GetFileWriteTime(path), QDateTime::fromSecsSinceEpoch(latest, Qt::UTC));
    // a time before 1970 keeps its milliseconds the right side of the second
    SetFileTimes(path, false, QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 250), Qt::UTC));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 23:59:59.250 on the last day of 1969 is stored as second -1 plus 250000000 ns, not as second
    // 0 with a negative remainder.
    EXPECT_EQ(qint64(st.st_mtim.tv_sec), -1);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000L);
    // 2300 and 2300 plus a nanosecond are two states of a file
    const timespec later[2] = {{10413792000, 0}, {10413792000, 0}};
    const timespec nsLater[2] = {{10413792000, 1}, {10413792000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
    const auto a = IdentityOf(path);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nsLater, 0), 0);
    const auto b = IdentityOf(path);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(a.value() == b.value());
}
