// The updater against another user who can change its folders or what
// stands at the names it replaces: refused at the start, or kept from
// lending that user's owner and mode to what it installs.
#include "update/e2e/freshen_program.h"

#include "platform/whole_file.h"

#include <QScopeGuard>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace freshentest;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Owned {
    bool found = false;
    bool link = false;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    mode_t mode = 0;
};

Owned ownedOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, S_ISLNK(st.st_mode), st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
}

// The text of the symbolic link at path; empty for anything else.
QByteArray linkText(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Sets or clears the immutable flag of a file: a file so marked cannot be
// replaced, not even by root. False when the file system or the user cannot.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

// An installation folder, or a folder on the way to it, to UpdateDir or to
// BackupDir, that another user owns or can write into (and so rename what it
// holds) stops the run at the start, with the folder named, before anything
// is downloaded: that user could put a folder of his own in the place of one
// between the check of a download and its owner and mode, or have the
// replacement script written where he can change it. A shared folder with
// the sticky bit on the way, as /tmp is, lets the run go on.
TEST_F(FreshenProgram, FoldersAnotherUserCanChangeAreRefusedAtTheStartByName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders of another user, which only root can make: skipped, not run";
    const QString base = QDir(dir().path()).canonicalPath();
    const QString install = QDir(m_install).canonicalPath();
    auto own = [](const QString &path, uid_t uid, mode_t mode) {
        QDir().mkpath(path);
        return ::chown(QFile::encodeName(path).constData(), uid, uid == 0 ? 0 : kNogroup) == 0 &&
               ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    ASSERT_TRUE(own(base + "/theirs", kNobody, 0755));
    ASSERT_TRUE(own(base + "/open", 0, 0777));
    ASSERT_TRUE(own(base + "/sticky", 0, 01777));
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/theirs").constData(), QFile::encodeName(base + "/hop").constData()), 0);
    struct Case {
        const char *name;
        QString settings;
        QString folder; // given to uid with mode for the run, root's again with restore after it
        uid_t uid;
        mode_t mode, restore;
        QString err; // empty: the run goes on and installs
    };
    const QString installRefused = "freshen: Каталог установки " + install + " не годится: ";
    const QString updatesRefused = "freshen: Каталог загрузок " + base + "/%1/Updates (UpdateDir в файле freshen.ini) не годится: ";
    const QString backupRefused = "freshen: Каталог резервных копий " + base + "/open/Backup (BackupDir в файле freshen.ini) не годится: ";
    const QString theirs = "каталог " + base + "/theirs на пути к нему принадлежит другому пользователю (uid 65534)\n";
    const Case cases[] = {
        {"an installation folder all may write to", {}, m_install, 0, 0777, 0755, installRefused + "в него могут писать другие пользователи (права 0777)\n"},
        {"an installation folder of another user", {}, m_install, kNobody, 0755, 0755, installRefused + "он принадлежит другому пользователю (uid 65534)\n"},
        {"the installation in a folder of another user", {}, base, kNobody, 0755, 0700, installRefused + "каталог " + base + " на пути к нему принадлежит другому пользователю (uid 65534)\n"},
        {"the update folder in a folder of another user", "UpdateDir=" + base + "/theirs/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("theirs") + theirs},
        {"the update folder through a link into a folder of another user", "UpdateDir=" + base + "/hop/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("hop") + theirs},
        {"the backup folder in a folder all may write to", "BackupDir=" + base + "/open/Backup\r\n", {}, 0, 0, 0, backupRefused + "в каталог " + base + "/open на пути к нему могут писать другие пользователи (права 0777)\n"},
        {"the update folder in a shared folder with the sticky bit", "UpdateDir=" + base + "/sticky/Updates\r\n", {}, 0, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.settings);
        if (!c.folder.isEmpty()) {
            ASSERT_TRUE(own(c.folder, c.uid, c.mode));
        }
        const ProgramRun r = runFreshen({"AUTO"});
        if (!c.folder.isEmpty()) {
            ASSERT_TRUE(own(c.folder, 0, c.restore));
        }
        if (c.err.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        // nothing was made in another user's folder
        EXPECT_FALSE(QFileInfo::exists(base + "/theirs/Updates"));
        EXPECT_FALSE(QFileInfo::exists(base + "/open/Backup"));
        for (const auto &req : requests())
            EXPECT_FALSE(req.target.contains("?id=")) << req.target.toStdString();
    }
}

// A symbolic link at a name the list replaces, pointing at a setuid-root
// program of the installation, is replaced as the name it is: the new file
// is the link's owner's with a new file's mode, the backup is the link, not
// a setuid-root copy, the program it points at is left as it was, and a
// group taken back puts the link back.
TEST_F(FreshenE2E, ALinkAtATargetLendsNothingOfWhatItPointsAt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need a setuid-root program and a link of another user, which only root can make: skipped, not run";
    const mode_t textMode = 0644 & ~mode_t(platform::fileCreationMask());
    const QString tool = m_install + "/tool";
    const QString link = m_install + "/doc/a.txt";
    const struct {
        const char *name;
        bool groupTakenBack; // the signature cannot go in: a folder stands at its name
    } cases[] = {{"the group goes in", false}, {"the group is taken back", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install).removeRecursively();
        writeIni();
        writeFile(tool, "#!/bin/sh\necho the root tool\n");
        ASSERT_EQ(::chown(QFile::encodeName(tool).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 04755), 0);
        QDir().mkpath(m_install + "/doc");
        ASSERT_EQ(::symlink("../tool", QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kNobody, kNogroup), 0);
        if (c.groupTakenBack)
            writeFile(m_install + "/doc/a.txt.sig/keep", "x");
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        click("StartBtn");
        const Owned installed = ownedOf(link);
        const Owned backup = ownedOf(m_install + "/Backup/doc/a.txt");
        if (c.groupTakenBack) {
            ASSERT_EQ(m_boxes.size(), 1);
            EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл doc/a.txt.sig не установлен: "))) << m_boxes[0].toStdString();
            EXPECT_EQ(linkText(link), "../tool");
            EXPECT_EQ(installed.uid, kNobody);
            const Owned download = ownedOf(m_install + "/Updates/doc/a.txt");
            EXPECT_EQ(download.uid, 0u);
            EXPECT_EQ(download.mode, 0600u) << std::oct << download.mode;
        } else {
            EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
            EXPECT_FALSE(installed.link);
            EXPECT_EQ(readFile(link), "new description\r\n");
            EXPECT_EQ(installed.uid, kNobody);
            EXPECT_EQ(installed.gid, kNogroup);
            EXPECT_EQ(installed.mode, textMode) << std::oct << installed.mode;
        }
        // the backup is the link itself, with its owner
        EXPECT_TRUE(backup.link);
        EXPECT_EQ(backup.uid, kNobody);
        EXPECT_EQ(linkText(m_install + "/Backup/doc/a.txt"), "../tool");
        const Owned after = ownedOf(tool);
        EXPECT_EQ(after.uid, 0u);
        EXPECT_EQ(after.mode, 04755u) << std::oct << after.mode;
        EXPECT_EQ(readFile(tool), "#!/bin/sh\necho the root tool\n");
        m_form.reset();
    }
}

// Run as root, a download whose move into place fails after it was given the
// old file's owner and mode goes back to the update folder as the user's
// own download (0600), both the one that failed and one of its group taken
// back; the next run takes it as its own.
TEST_F(FreshenE2E, ADownloadThatCouldNotGoInIsHandedBackAsTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file another owner and makes a file that cannot be replaced: skipped, not run";
    const struct {
        const char *name;
        const char *fixed; // the installed file that cannot be replaced
        QStringList handedBack;
    } cases[] = {
        {"the move that fails", "doc/a.txt", {"doc/a.txt"}},
        {"a file of the group taken back", "doc/a.txt.sig", {"doc/a.txt", "doc/a.txt.sig"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install).removeRecursively();
        writeIni();
        for (const char *path : {"doc/a.txt", "doc/a.txt.sig"}) {
            const QString old = m_install + "/" + path;
            writeFile(old, "the old file\n");
            ASSERT_EQ(::chown(QFile::encodeName(old).constData(), kNobody, kNogroup), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0755), 0);
        }
        const QString fixed = m_install + "/" + c.fixed;
        if (!setImmutable(fixed, true))
            GTEST_SKIP() << "the file system or the user cannot make a file immutable here";
        const auto release = qScopeGuard([&] { setImmutable(fixed, false); });
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        click("StartBtn");
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл %1 не установлен: ").arg(c.fixed))) << m_boxes[0].toStdString();
        EXPECT_EQ(installed("doc/a.txt"), "the old file\n");
        for (const QString &path : c.handedBack) {
            SCOPED_TRACE(path.toStdString());
            const Owned got = ownedOf(m_install + "/Updates/" + path);
            ASSERT_TRUE(got.found);
            EXPECT_EQ(got.uid, 0u);
            EXPECT_EQ(got.gid, 0u);
            EXPECT_EQ(got.mode, 0600u) << std::oct << got.mode;
        }
        m_form.reset();
    }
}

// The window, opened in an installation folder all may write to (where the
// replacement script would be written and run), says so with the folder
// named and ends before it makes a folder there or asks the server anything.
TEST_F(FreshenE2E, TheWindowRefusesAnInstallationFolderAllMayWriteTo)
{
    ASSERT_EQ(::chmod(QFile::encodeName(m_install).constData(), 0777), 0);
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(m_install).constData(), 0755); });
    m_form = std::make_unique<freshen::TFreshenMainForm>(freshen::TCommandLine{}, m_install);
    EXPECT_FALSE(m_form->FormCreate());
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Каталог установки %1 не годится: в него могут писать другие пользователи (права 0777)").arg(m_install)});
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Backup"));
    EXPECT_TRUE(requests().empty());
}
