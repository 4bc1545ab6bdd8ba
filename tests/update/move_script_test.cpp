// The replacement script, run by the shell the program runs it with: a file
// and its signature move only while both hold what was checked, also when a
// move is tried again, and nothing at their names or at the log's name holds
// the script or is written through.
#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "update/file_ops.h"
#include "update/move_script.h"
#include "update/move_script_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms = {})
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    return perms == QFileDevice::Permissions() || f.setPermissions(perms);
}

// A mv of the script's PATH that runs hook (shell code; $D is the folder,
// "$@" mv's arguments, $5 the place a file goes to) before the real mv, on
// its calls until the hook touches "$D/mv.tried".
bool writeMvHook(const QString &d, const QByteArray &hook)
{
    if (!QDir().mkpath(d + "/bin"))
        return false;
    return writeFile(d + "/bin/mv",
                     "#!/bin/sh\n"
                     "D='" +
                         QFile::encodeName(d) + "'\n"
                                                "if [ ! -e \"$D/mv.tried\" ]; then\n" +
                         hook + "\nfi\n"
                                "exec /bin/mv \"$@\"\n",
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// The script moves the program file and its signature as a pair or not at
// all, and only the bytes that were checked: a writer of the update folder
// who changes either file before or during the moves (between a check and
// the move that follows it, or while the program file's move is tried
// again), or a folder where the signature goes, leaves the installed pair as
// it was.
TEST(MoveScript, MovesAFileAndItsSignatureOnlyAsChecked)
{
    const QByteArray program(4096, 'a');
    const QByteArray signature = "the signature of the program";
    const QByteArray oldSignature = "the signature of the old program";
    const QString changedText = QStringLiteral("его размер или содержимое не те, что были проверены");
    // the first move of the program file fails: its place is busy while the program runs
    auto busyThen = [](const QByteArray &meanwhile) {
        return "if [ \"$5\" = \"$D/prog.bin\" ]; then\n"
               "  : > \"$D/mv.tried\"\n" +
               meanwhile +
               "\n  echo 'mv: cannot move: Device or resource busy' >&2\n"
               "  exit 1\n"
               "fi";
    };
    struct Case {
        const char *name;
        // after the script is written, before it runs; the folder given
        std::function<void(const QString &)> meanwhile;
        QByteArray mvHook; // run by mv before it moves (writeMvHook)
        bool moved;        // both files are in place, the script gone
        QString logged;    // a line of the log
    };
    const Case cases[] = {
        {"nothing changed", {}, {}, true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the program file changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin", QByteArray(program).replace(100, 1, "b")); },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin.sig", QByteArray(signature).replace(0, 3, "THE")); },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: ") + changedText + "\r\n"},
        {"the program file changed between the first check and the move tried again", {}, "if [ \"$4\" = \"$D/Updates/prog.bin\" ]; then\n"
                                                                                          "  : > \"$D/mv.tried\"\n"
                                                                                          "  printf b | dd of=\"$4\" bs=1 seek=100 conv=notrunc 2>/dev/null\n"
                                                                                          "  echo 'mv: cannot move: Device or resource busy' >&2\n"
                                                                                          "  exit 1\n"
                                                                                          "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the program file swapped for an unsigned one between its check and its move", {}, "if [ \"$4\" = \"$D/Updates/prog.bin\" ]; then\n"
                                                                                            "  : > \"$D/mv.tried\"\n"
                                                                                            "  printf '#!/bin/sh\\necho taken over\\n' > \"$D/Updates/prog.bin.new\"\n"
                                                                                            "  /bin/mv -f \"$D/Updates/prog.bin.new\" \"$D/Updates/prog.bin\"\n"
                                                                                            "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature changed while the program file's move waits to be tried again", {}, busyThen("  printf 'THE signature of the program' > \"$D/Updates/prog.bin.sig\""), true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the signature removed while the program file's move waits to be tried again", {}, busyThen("  rm -f \"$D/Updates/prog.bin.sig\""), true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the signature's move fails after the program file's", {}, "if [ \"$5\" = \"$D/prog.bin.sig\" ]; then\n"
                                                                    "  : > \"$D/mv.tried\"\n"
                                                                    "  echo 'mv: cannot move: Permission denied' >&2\n"
                                                                    "  exit 1\n"
                                                                    "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: mv: cannot move: Permission denied\r\n")},
        {"a folder where the signature goes",
         [](const QString &d) {
             QFile::remove(d + "/prog.bin.sig");
             ASSERT_TRUE(QDir().mkpath(d + "/prog.bin.sig"));
         },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: на его месте каталог\r\n")},
        {"the signature missing", [](const QString &d) { QFile::remove(d + "/Updates/prog.bin.sig"); }, {}, false, QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")},
        {"a FIFO in the program file's place",
         [](const QString &d) {
             QFile::remove(d + "/Updates/prog.bin");
             ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/Updates/prog.bin").constData(), 0600), 0);
         },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: не обычный файл\r\n")},
        {"a FIFO at the log's name", [](const QString &d) { ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/freshen.log").constData(), 0600), 0); }, {}, true, QStringLiteral("movefile.sh: файл prog.bin заменен новым\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const QString d = dir.path();
        ASSERT_TRUE(QDir().mkpath(d + "/Updates"));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin", program));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin.sig", signature));
        ASSERT_TRUE(writeFile(d + "/prog.bin", "the old program"));
        ASSERT_TRUE(writeFile(d + "/prog.bin.sig", oldSignature));
        std::vector<freshen::ScriptMove> moves = {
            {"prog.bin", d + "/Updates/prog.bin", d + "/prog.bin", false, freshen::ContentOf(d + "/Updates/prog.bin").value()},
            {"prog.bin.sig", d + "/Updates/prog.bin.sig", d + "/prog.bin.sig", true, freshen::ContentOf(d + "/Updates/prog.bin.sig").value()},
        };
        // the program runs on (this test): a move that fails is tried again a second later
        ASSERT_TRUE(writeFile(d + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 30)));
        if (c.meanwhile)
            c.meanwhile(d);
        QString pathPrefix;
        if (!c.mvHook.isEmpty()) {
            ASSERT_TRUE(writeMvHook(d, c.mvHook));
            pathPrefix = d + "/bin";
        }
        const int rc = updatetest::runMoveScript(d, pathPrefix);
        const QByteArray log = readFile(d + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(c.logged))) << log.toStdString();
        if (!c.mvHook.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(d + "/mv.tried"));
        }
        // the script's own names are gone, whatever came of the moves
        EXPECT_EQ(QDir(d).entryList({".*movefile*"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
        if (c.moved) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(readFile(d + "/prog.bin"), program);
            EXPECT_EQ(readFile(d + "/prog.bin.sig"), signature);
            EXPECT_FALSE(QFileInfo::exists(d + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("не заменен")))) << log.toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(d + "/freshen.log").constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        } else {
            EXPECT_EQ(rc, 1);
            // neither file replaced: the installed pair is the old one
            EXPECT_EQ(readFile(d + "/prog.bin"), "the old program");
            if (!QFileInfo(d + "/prog.bin.sig").isDir()) {
                EXPECT_EQ(readFile(d + "/prog.bin.sig"), oldSignature);
            }
            EXPECT_TRUE(QFileInfo::exists(d + "/Updates/prog.bin"));
            EXPECT_TRUE(QFileInfo::exists(d + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("заменен новым")))) << log.toStdString();
        }
    }
}
