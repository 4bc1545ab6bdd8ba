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

} // namespace

TEST(MoveScript, MovesAFileAndItsSignatureOnlyAsChecked)
{
    const QByteArray program(4096, 'a');
    const QByteArray signature = "the signature of the program";
    const QString changedText = QStringLiteral("его размер или содержимое не те, что были проверены");
    struct Case {
        const char *name;
        // after the script is written, before it runs; the folder given
        std::function<void(const QString &)> meanwhile;
        bool fakeMv;    // the first move fails, and the file changes while the script waits to try again
        bool moved;     // both files are in place, the script gone
        QString logged; // a line of the log
    };
    const Case cases[] = {
        {"nothing changed", {}, false, true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the program file changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin", QByteArray(program).replace(100, 1, "b")); }, false, false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin.sig", QByteArray(signature).replace(0, 3, "THE")); }, false, false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: ") + changedText + "\r\n"},
        {"the program file changed between the first check and the move tried again", {}, true, false, QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature missing", [](const QString &d) { QFile::remove(d + "/Updates/prog.bin.sig"); }, false, false,
         QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")},
        {"a FIFO in the program file's place",
         [](const QString &d) {
             QFile::remove(d + "/Updates/prog.bin");
             ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/Updates/prog.bin").constData(), 0600), 0);
         },
         false, false, QStringLiteral("movefile.sh: файл prog.bin не заменен: не обычный файл\r\n")},
        {"a FIFO at the log's name", [](const QString &d) { ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/freshen.log").constData(), 0600), 0); },
         false, true, QStringLiteral("movefile.sh: файл prog.bin заменен новым\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const QString d = dir.path();
        ASSERT_TRUE(QDir().mkpath(d + "/Updates"));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin", program));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin.sig", signature));
        ASSERT_TRUE(writeFile(d + "/prog.bin", "the old program"));
        std::vector<freshen::ScriptMove> moves = {
            {"prog.bin", d + "/Updates/prog.bin", d + "/prog.bin", false, freshen::ContentOf(d + "/Updates/prog.bin").value()},
            {"prog.bin.sig", d + "/Updates/prog.bin.sig", d + "/prog.bin.sig", true, freshen::ContentOf(d + "/Updates/prog.bin.sig").value()},
        };
        // the program runs on (this test): a move that fails is tried again a second later
        ASSERT_TRUE(writeFile(d + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 30)));
        if (c.meanwhile)
            c.meanwhile(d);
        QString pathPrefix;
        if (c.fakeMv) {
            // a mv of its own: the first move fails, and a byte of the file it was to move changes meanwhile
            QDir().mkpath(d + "/bin");
            pathPrefix = d + "/bin";
            ASSERT_TRUE(writeFile(d + "/bin/mv",
                                  "#!/bin/sh\n"
                                  "if [ ! -e '" +
                                      QFile::encodeName(d) + "/mv.tried' ]; then\n"
                                                             "  : > '" +
                                      QFile::encodeName(d) + "/mv.tried'\n"
                                                             "  printf b | dd of=\"$4\" bs=1 seek=100 conv=notrunc 2>/dev/null\n"
                                                             "  echo 'mv: cannot move: Device or resource busy' >&2\n"
                                                             "  exit 1\n"
                                                             "fi\n"
                                                             "exec /bin/mv \"$@\"\n",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const int rc = updatetest::runMoveScript(d, pathPrefix);
        const QByteArray log = readFile(d + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(c.logged))) << log.toStdString();
        if (c.fakeMv) {
            EXPECT_TRUE(QFileInfo::exists(d + "/mv.tried"));
        }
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
            EXPECT_EQ(readFile(d + "/prog.bin"), "the old program");
            EXPECT_FALSE(QFileInfo::exists(d + "/prog.bin.sig"));
            EXPECT_TRUE(QFileInfo::exists(d + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("заменен новым")))) << log.toStdString();
        }
    }
}
