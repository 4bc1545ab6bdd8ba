// The updater against another user who can change its folders or what
// stands at the names it replaces: refused at the start, or kept from
// lending that user's owner and mode to what it installs.
#include "update/e2e/freshen_program.h"
#include "update/move_script_run.h"

#include "platform/whole_file.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Does as the other user (nobody) what act does in his folder, named
// relative to it: a child process opens nothing by a path (the test's own
// folders are root's alone), becomes him and acts on the folder opened for
// it. act makes system calls only. True when it ran and succeeded.
bool asHim(const QString &folder, bool (*act)(int dirFd))
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(act(dirFd) ? 0 : 1);
    }
    ::close(dirFd);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of his own in his folder, made as he makes it.
bool plant(int dirFd, const char *name, const char *text)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL, 0755);
    const ssize_t len = ssize_t(std::strlen(text));
    const bool ok = fd >= 0 && ::write(fd, text, size_t(len)) == len;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

constexpr char kHisTool[] = "#!/bin/sh\necho his tool\n";

// Every file and folder below folder is the other user's: nothing of the
// updater's was made there.
void expectOnlyHis(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_EQ(ownedOf(path).uid, kNobody) << path.toStdString();
    }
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
    ASSERT_TRUE(own(base + "/mine", 0, 0755));
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/theirs").constData(), QFile::encodeName(base + "/hop").constData()), 0);
    // a link of another user into a folder of root's, and a link of root's that climbs out of it
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/mine").constData(), QFile::encodeName(base + "/theirhop").constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(base + "/theirhop").constData(), kNobody, kNogroup), 0);
    ASSERT_EQ(::symlink("../theirs", QFile::encodeName(base + "/mine/up").constData()), 0);
    struct Case {
        const char *name;
        QString settings;
        QString folder; // given to uid with mode for the run, root's again with restore after it
        uid_t uid;
        mode_t mode, restore;
        QString err;              // empty: the run goes on and installs
        bool updatesMade = false; // the update folder is there before the run
    };
    const QString installRefused = "freshen: Каталог установки " + install + " не годится: ";
    const QString updatesRefused = "freshen: Каталог загрузок " + base + "/%1/Updates (UpdateDir в файле freshen.ini) не годится: ";
    const QString backupRefused = "freshen: Каталог резервных копий " + base + "/%1/Backup (BackupDir в файле freshen.ini) не годится: ";
    const QString theirs = "каталог " + base + "/theirs на пути к нему принадлежит другому пользователю (uid 65534)\n";
    const Case cases[] = {
        {"an installation folder all may write to", {}, m_install, 0, 0777, 0755, installRefused + "в него могут писать другие пользователи (права 0777)\n"},
        {"an installation folder of another user", {}, m_install, kNobody, 0755, 0755, installRefused + "он принадлежит другому пользователю (uid 65534)\n"},
        {"the installation in a folder of another user", {}, base, kNobody, 0755, 0700, installRefused + "каталог " + base + " на пути к нему принадлежит другому пользователю (uid 65534)\n"},
        {"the update folder in a folder of another user", "UpdateDir=" + base + "/theirs/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("theirs") + theirs},
        {"the update folder through a link into a folder of another user", "UpdateDir=" + base + "/hop/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("hop") + theirs},
        {"the backup folder in a folder all may write to", "BackupDir=" + base + "/open/Backup\r\n", {}, 0, 0, 0, backupRefused.arg("open") + "в каталог " + base + "/open на пути к нему могут писать другие пользователи (права 0777)\n"},
        {"the update folder through a link of another user", "UpdateDir=" + base + "/theirhop/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("theirhop") + "ссылка " + base + "/theirhop на пути к нему принадлежит другому пользователю (uid 65534)\n"},
        {"the update folder through a link that climbs into a folder of another user", "UpdateDir=" + base + "/mine/up/Updates\r\n", {}, 0, 0, 0, updatesRefused.arg("mine/up") + theirs},
        {"the backup folder in a folder of another user, the update folder there", "BackupDir=" + base + "/theirs/Backup\r\n", {}, 0, 0, 0, backupRefused.arg("theirs") + theirs, true},
        {"the update folder in a shared folder with the sticky bit", "UpdateDir=" + base + "/sticky/Updates\r\n", {}, 0, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.settings);
        if (!c.folder.isEmpty()) {
            ASSERT_TRUE(own(c.folder, c.uid, c.mode));
        }
        if (c.updatesMade) {
            ASSERT_TRUE(own(m_install + "/Updates", 0, 0755));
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
        // nothing was made in another user's folder, nor through his link
        EXPECT_FALSE(QFileInfo::exists(base + "/theirs/Updates"));
        EXPECT_FALSE(QFileInfo::exists(base + "/theirs/Backup"));
        EXPECT_FALSE(QFileInfo::exists(base + "/open/Backup"));
        EXPECT_FALSE(QFileInfo::exists(base + "/mine/Updates"));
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

// Another user's folder below the update or the backup folder (left by an
// earlier version, or by a root who copied a tree) is none of the updater's:
// each folder it uses there is its own, made by it or refused with its name.
// His folder at Updates/bin is refused before anything is downloaded into
// it, his folder at Backup/bin before the old program is copied into it, and
// a link at Updates/bin is not followed; nothing he put there, or swapped in
// at the window between the checks and the move, is installed or restored,
// and the old setuid program stays as it was.
TEST_F(FreshenE2E, FoldersBelowTheUpdateAndBackupFoldersAreTheUpdatersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need a setuid-root program and folders of another user, which only root can make: skipped, not run";
    const QByteArray oldTool = "#!/bin/sh\necho the root tool\n";
    serve("1=1;Система\r\n", "1=1;bin\\suidroot;Программа;2.0.0.1\r\n2=1;doc\\z.txt;Описание;1.0.0.1\r\n",
          {{"bin/suidroot", "#!/bin/sh\necho the new root tool\n"}, {"doc/z.txt", "new z\n"}});
    enum Kind { his,
                link };
    struct Case {
        const char *name;
        Kind kind;
        const char *folder; // below the installation
        // what he does at the window, named in his folder
        bool (*swap)(int dirFd);
        const char *window; // the status of bin/suidroot that opens the window; null: the install's start
        QString refusal;
    };
    const QString install = m_install;
    const Case cases[] = {
        {"his folder at Updates/bin", his, "Updates/bin",
         [](int d) { return ::renameat(d, "his", d, "suidroot") == 0; }, nullptr,
         QStringLiteral("Файл bin/suidroot не загружен: каталог %1/Updates/bin не годится: он принадлежит другому пользователю (uid 65534). "
                        "Файлы группы \"Система\" не установлены.")
             .arg(install)},
        {"his folder at Backup/bin", his, "Backup/bin",
         [](int d) { return ::symlinkat("his", d, "link") == 0 && ::renameat(d, "link", d, "suidroot") == 0; }, "установлено",
         QStringLiteral("Файл bin/suidroot не установлен: резервная копия не сделана: каталог %1/Backup/bin не годится: он принадлежит "
                        "другому пользователю (uid 65534). Файлы группы \"Система\" не установлены.")
             .arg(install)},
        {"a link at Updates/bin to a folder of the user's own", link, "Updates/bin", nullptr, nullptr,
         QStringLiteral("Файл bin/suidroot не загружен: каталог %1/Updates/bin не годится: на его месте стоит символическая ссылка. "
                        "Файлы группы \"Система\" не установлены.")
             .arg(install)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_form.reset();
        QDir(m_install).removeRecursively();
        writeIni();
        const QString tool = m_install + "/bin/suidroot";
        writeFile(tool, oldTool);
        ASSERT_EQ(::chown(QFile::encodeName(tool).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 04755), 0);
        // the second file cannot go in: a folder stands at its name, and the group is taken back
        writeFile(m_install + "/doc/z.txt/keep", "x");
        const QString folder = m_install + "/" + c.folder;
        if (c.kind == his) {
            QDir().mkpath(folder);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNogroup), 0);
            // his tool waits in his folder, once as the download's name
            ASSERT_TRUE(asHim(folder, [](int d) { return plant(d, "his", kHisTool); }));
            if (QString(c.folder).startsWith("Updates")) {
                ASSERT_TRUE(asHim(folder, [](int d) { return plant(d, "suidroot", kHisTool); }));
            }
        } else {
            QDir().mkpath(m_install + "/Updates/elsewhere");
            ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(folder).constData()), 0);
        }
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        // he swaps his own in at the window between the checks and the move
        bool swapped = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (swapped || !c.swap)
                return;
            const bool open = c.window ? statusOf("bin/suidroot") == QString::fromUtf8(c.window)
                                       : panel().startsWith(QStringLiteral("Установка файлов группы"));
            if (open)
                swapped = asHim(folder, c.swap);
        });
        watch.start(1);
        click("StartBtn");
        watch.stop();
        ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join('\n').toStdString();
        EXPECT_TRUE(m_boxes[0].startsWith(c.refusal)) << m_boxes[0].toStdString();
        // the old program stays, as it was
        const Owned after = ownedOf(tool);
        EXPECT_FALSE(after.link);
        EXPECT_EQ(after.uid, 0u);
        EXPECT_EQ(after.mode, 04755u) << std::oct << after.mode;
        EXPECT_EQ(readFile(tool), oldTool);
        if (c.kind == his)
            expectOnlyHis(folder);
        else
            EXPECT_TRUE(QDir(m_install + "/Updates/elsewhere").isEmpty());
    }
}

// Run as root, a setuid program that cannot be replaced while the updater
// runs is replaced by the script once it has ended, with its owner and its
// setuid or setgid bit: what the updater notes for the script is the mode it
// gave the file, its special bits included.
TEST_F(FreshenE2E, APostponedSetuidProgramKeepsItsSpecialBitsThroughTheScript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a file that cannot be replaced: skipped, not run";
    const QString prog = m_install + "/prog.bin";
    const struct {
        const char *name;
        gid_t gid;
        mode_t mode;
    } cases[] = {{"setuid root", 0, 04755}, {"setgid staff", 50, 02750}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_form.reset();
        for (const char *f : {"prog.bin", "prog.bin.sig", "movefile.sh", "freshen.log"})
            QFile::remove(m_install + "/" + f);
        QDir(m_install + "/Updates").removeRecursively();
        m_started.clear();
        writeFile(prog, "the old program\n");
        ASSERT_EQ(::chown(QFile::encodeName(prog).constData(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(prog).constData(), c.mode), 0);
        if (!setImmutable(prog, true))
            GTEST_SKIP() << "the file system or the user cannot make a file immutable here";
        auto release = qScopeGuard([&] { setImmutable(prog, false); });
        openForm();
        m_form->SetOwnProgramName("PROG.BIN");
        click("CheckBtn");
        click("StartBtn");
        ASSERT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена")) << m_boxes.join('\n').toStdString();
        m_form->FormDestroy();
        m_form.reset();
        ASSERT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
        setImmutable(prog, false);
        release.dismiss();
        EXPECT_EQ(updatetest::runMoveScript(m_install), 0) << readFile(m_install + "/freshen.log").toStdString();
        EXPECT_EQ(readFile(prog), programBytes());
        const Owned after = ownedOf(prog);
        EXPECT_EQ(after.uid, 0u);
        EXPECT_EQ(after.gid, c.gid);
        EXPECT_EQ(after.mode, c.mode) << std::oct << after.mode;
    }
}

// A folder its group may write to is the running user's own when he is the
// group's only member (his private group, as a umask of 002 makes his
// folders, or a group that lists him alone): the run goes on. A group with
// another member, listed in it or by his primary group (also a group that
// lists the running user), or with no member at all, refuses the folder with
// the group named: at the start for the installation or the update folder,
// at the download for a folder below the update folder. The users and
// groups are the test's own, seen by the run alone (its own mount
// namespace), the run being root's. A folder whose ACL names another user
// who may write is refused whatever its group.
TEST_F(FreshenProgram, AGroupMayWriteOnlyWhenItIsTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders of other groups and users and groups of the test's own, which only root can make: skipped, not run";
    {
        QProcess probe;
        testsupport::startChild(probe, "unshare", {"--mount", "--propagation", "private", "/bin/true"});
        if (!testsupport::finishChild(probe, "unshare") || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no mount namespace of the test's own can be made here (unshare): skipped, not run";
    }
    const QString passwd = dir().write("passwd", "root:x:0:0:root:/root:/bin/sh\nbob:x:4243:4244:bob:/nonexistent:/usr/sbin/nologin\n"
                                                 "carol:x:4250:4249:carol:/nonexistent:/usr/sbin/nologin\n");
    // mine lists the running user alone; ours lists him and bob; carols lists him and is carol's primary group
    const QString group = dir().write("group", "root:x:0:\nteam:x:4244:\nshared:x:4245:bob\nempty:x:4246:\nmine:x:4247:root\n"
                                               "ours:x:4248:root,bob\ncarols:x:4249:root\n");
    m_launcher = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && shift 2 && exec \"$@\"", "sh", passwd, group};
    struct Case {
        const char *name;
        QString folder;
        gid_t gid;
        QString err;      // in the standard error; empty: the run goes on and installs
        bool acl = false; // the folder's ACL names another user, who may write
    };
    const QString install = QDir(m_install).canonicalPath();
    const Case cases[] = {
        {"the update folder of the user's private group", m_install + "/Updates", 0, QString()},
        {"a folder below it of the user's private group", m_install + "/Updates/lib", 0, QString()},
        {"the update folder of a group that lists the user alone", m_install + "/Updates", 4247, QString()},
        {"the update folder of a group that lists the user and another member", m_install + "/Updates", 4248,
         "freshen: Каталог загрузок " + install + "/Updates (UpdateDir в файле freshen.ini) не годится: в него могут писать пользователи группы ours (права 0775)\n"},
        {"the update folder of a group that lists the user and is another user's primary group", m_install + "/Updates", 4249,
         "freshen: Каталог загрузок " + install + "/Updates (UpdateDir в файле freshen.ini) не годится: в него могут писать пользователи группы carols (права 0775)\n"},
        {"the update folder of a group with a listed member", m_install + "/Updates", 4245,
         "freshen: Каталог загрузок " + install + "/Updates (UpdateDir в файле freshen.ini) не годится: в него могут писать пользователи группы shared (права 0775)\n"},
        {"the installation folder of another user's primary group", m_install, 4244,
         "freshen: Каталог установки " + install + " не годится: в него могут писать пользователи группы team (права 0775)\n"},
        {"a folder below the update folder of a group of no member", m_install + "/Updates/lib", 4246,
         "freshen: Файл lib/data.txt не загружен: каталог " + install + "/Updates/lib не годится: в него могут писать пользователи группы empty (права 0775). "},
        {"the update folder of the user's private group, its ACL naming another user", m_install + "/Updates", 0,
         "freshen: Каталог загрузок " + install + "/Updates (UpdateDir в файле freshen.ini) не годится: в него могут писать пользователи и группы из его "
                                                  "списка прав доступа (ACL) (права 0775)\n",
         true},
    };
    constexpr quint32 kAny = 0xffffffffu;
    // user::rwx, user:bob:rwx, group::rwx, mask::rwx, other::r-x
    const QByteArray bobWrites = aclValue({{0x01, 7, kAny}, {0x02, 7, 4243}, {0x04, 7, kAny}, {0x10, 7, kAny}, {0x20, 5, kAny}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        for (const char *f : {"prog.bin", "prog.bin.sig", "lib/data.txt", "lib/data.txt.sig"})
            QFile::remove(m_install + "/" + f);
        QDir().mkpath(c.folder);
        ASSERT_EQ(::chown(QFile::encodeName(c.folder).constData(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), 0775), 0);
        if (c.acl && ::setxattr(QFile::encodeName(c.folder).constData(), "system.posix_acl_access", bobWrites.constData(), size_t(bobWrites.size()), 0) != 0)
            GTEST_SKIP() << "the file system here keeps no ACLs: " << std::strerror(errno);
        const ProgramRun r = runFreshen({"AUTO"});
        ::removexattr(QFile::encodeName(c.folder).constData(), "system.posix_acl_access");
        ASSERT_EQ(::chown(QFile::encodeName(c.folder).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), 0755), 0);
        if (c.err.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(c.folder + "/data.txt"));
    }
}

// Each folder a file goes into in the installation is held to the rule of
// the folders below the update folder, level by level: the running user's,
// that no one else may write to, or made by the updater in this run (0755).
// Another user's folder at any level, one all may write to or one of a group
// with another member are refused with the folder named before anything is
// written into them: the group's files already moved go back to Updates/ and
// wait there for the next run, another group goes in, and the run ends with
// 1. A link of root's in the place of a folder, to a folder of root's in the
// installation (a versioned folder), is taken.
TEST_F(FreshenProgram, FoldersOfTheInstallationAreHeldToTheRuleOfTheUpdatersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders of another user and group, which only root can make: skipped, not run";
    serve("1=1;Данные\r\n2=1;Документы\r\n",
          "1=1;prog.bin;Программа;11.1.0.2\r\n2=1;data\\sub\\x.txt;Данные;1.0.0.1\r\n3=2;doc\\a.txt;Описание;1.0.0.1\r\n",
          {{"data/sub/x.txt", "new x\n"}});
    const QString install = QDir(m_install).canonicalPath();
    const struct group *gr = ::getgrgid(kNogroup);
    const QString nogroup = gr && gr->gr_name ? QString::fromLocal8Bit(gr->gr_name) : QString::number(kNogroup);
    const mode_t madeMode = 0755 & ~mode_t(platform::fileCreationMask());
    enum Kind { folder,
                link,
                missing };
    struct Case {
        const char *name;
        Kind kind;
        const char *at; // the folder given to uid and gid with mode, below the installation
        uid_t uid;
        gid_t gid;
        mode_t mode;
        QString why; // after "каталог <install>/<at> не годится: "; empty: the file goes in
    };
    const Case cases[] = {
        {"another user's folder", folder, "data", kNobody, kNogroup, 0755, "он принадлежит другому пользователю (uid 65534)"},
        {"another user's folder a level below", folder, "data/sub", kNobody, kNogroup, 0755, "он принадлежит другому пользователю (uid 65534)"},
        {"a folder all may write to", folder, "data", 0, 0, 0777, "в него могут писать другие пользователи (права 0777)"},
        {"a folder another user's group may write to", folder, "data", 0, kNogroup, 0775,
         "в него могут писать пользователи группы " + nogroup + " (права 0775)"},
        {"root's link in the place of a folder, to one in the installation", link, "data", 0, 0, 0755, QString()},
        {"a folder missing on the way", missing, "data/sub", 0, 0, 0755, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_install + "/data"); // the link of the case before
        for (const char *d : {"Updates", "Backup", "data", "real", "doc"})
            QDir(m_install + "/" + d).removeRecursively();
        for (const char *f : {"prog.bin", "prog.bin.sig", "freshen.log"})
            QFile::remove(m_install + "/" + f);
        writeFile(m_install + "/doc/a.txt", "old description\r\n");
        const QString at = m_install + "/" + c.at;
        QString held = at; // where the folder stands, the link followed
        if (c.kind == link) {
            held = m_install + "/real";
            QDir().mkpath(held + "/sub");
            ASSERT_EQ(::symlink("real", QFile::encodeName(at).constData()), 0);
        } else if (c.kind == missing) {
            QDir().mkpath(m_install + "/data");
        } else {
            QDir().mkpath(m_install + "/data/sub");
            ASSERT_EQ(::chown(QFile::encodeName(at).constData(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), c.mode), 0);
        }
        const ProgramRun r = runFreshen({"AUTO"});
        // another group goes in whatever becomes of this one
        EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
        if (c.why.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(installed("data/sub/x.txt"), "new x\n");
            EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
            const Owned made = ownedOf(m_install + "/data/sub");
            EXPECT_EQ(made.uid, 0u);
            EXPECT_EQ(made.mode, madeMode) << std::oct << made.mode;
            // into the folder the link leads to, the link left as it was
            if (c.kind == link) {
                EXPECT_EQ(linkText(at), "real");
                EXPECT_EQ(readFile(held + "/sub/x.txt"), "new x\n");
            }
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        const QString refusal = QStringLiteral("freshen: Файл data/sub/x.txt не установлен: каталог %1/%2 не годится: %3. Файлы группы \"Данные\" не установлены.\n")
                                    .arg(install, QString::fromLatin1(c.at), c.why);
        EXPECT_TRUE(r.err.contains(refusal)) << r.err.toStdString();
        // nothing of the group is in, nothing was written into the folder refused or through the link
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin.sig"));
        EXPECT_EQ(filesBelow(held), QStringList{}) << filesBelow(held).join(' ').toStdString();
        // the group's downloads wait for the next run
        EXPECT_EQ(readFile(m_install + "/Updates/data/sub/x.txt"), "new x\n");
        EXPECT_EQ(readFile(m_install + "/Updates/prog.bin"), programBytes());
        if (c.kind == folder) {
            ASSERT_EQ(::chown(QFile::encodeName(at).constData(), 0, 0), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0755), 0);
        }
    }
}

namespace {

// What another process does in a folder of the installation held open as
// dirFd: its sub exchanged for a link to the folder "outside" beside the
// installation, and put back.
bool exchangeSub(int dirFd)
{
    return ::renameat(dirFd, "sub", dirFd, "sub.real") == 0 && ::symlinkat("../../outside", dirFd, "sub") == 0;
}

bool putSubBack(int dirFd)
{
    return ::unlinkat(dirFd, "sub", 0) == 0 && ::renameat(dirFd, "sub.real", dirFd, "sub") == 0;
}

} // namespace

// A folder of the installation exchanged for a link to a root folder outside
// it right after the folder a file goes into was checked, and put back once
// the file is in, as another user who owns a folder on the way could do in a
// loop: his folder is refused before that moment comes; a folder of the
// user's own is held open from its check, and the file, its backup and a
// folder missing below it (made by the updater, level by level) go there,
// whatever stands at its name meanwhile. Nothing outside the installation is
// written or made, and a run that did not install reads as one.
TEST_F(FreshenE2E, AFolderExchangedForALinkDuringTheRunTakesNothingOutside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders of another user, which only root can make: skipped, not run";
    serve("1=1;Данные\r\n", "1=1;data\\sub\\victim;Файл;1.0.0.1\r\n2=1;data\\sub\\new\\deeper\\x.txt;Файл;1.0.0.1\r\n",
          {{"data/sub/victim", "new victim\n"}, {"data/sub/new/deeper/x.txt", "new x\n"}});
    const QString outside = dir().file("outside");
    const QByteArray rootsOwn = "root's own, outside the installation\n";
    const mode_t madeMode = 0755 & ~mode_t(platform::fileCreationMask());
    const struct {
        const char *name;
        bool his; // data/ and data/sub are another user's, who exchanges them
    } cases[] = {{"another user's folder on the way", true}, {"folders of the user's own", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_form.reset();
        QDir(m_install).removeRecursively();
        QDir(outside).removeRecursively();
        writeIni();
        writeFile(outside + "/victim", rootsOwn);
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(outside + "/victim").constData(), &before), 0);
        const QString data = m_install + "/data";
        QDir().mkpath(data + "/sub");
        if (c.his) {
            ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kNobody, kNogroup), 0);
            ASSERT_EQ(::chown(QFile::encodeName(data + "/sub").constData(), kNobody, kNogroup), 0);
            ASSERT_TRUE(asHim(data + "/sub", [](int d) { return plant(d, "victim", "old victim\n"); }));
        } else {
            writeFile(data + "/sub/victim", "old victim\n");
        }
        auto act = [&](bool (*step)(int)) {
            if (c.his)
                return asHim(data, step);
            const int fd = ::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool ok = fd >= 0 && step(fd);
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        int exchanged = 0;
        m_form->Engine().SetTargetCheckedHook([&](const QString &path) {
            if (!path.startsWith("data/") || !act(exchangeSub))
                return;
            ++exchanged;
            // put back at the first look at the window, once the file is in
            QMetaObject::invokeMethod(
                m_form.get(), [&] { EXPECT_TRUE(act(putSubBack)); }, Qt::QueuedConnection);
        });
        click("StartBtn");
        QCoreApplication::processEvents();
        m_form->Engine().SetTargetCheckedHook(nullptr);
        EXPECT_FALSE(QFileInfo(data + "/sub").isSymLink());
        // nothing outside was written, replaced or made
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(outside + "/victim").constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readFile(outside + "/victim"), rootsOwn);
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"victim"});
        if (c.his) {
            EXPECT_EQ(exchanged, 0);
            EXPECT_EQ(m_boxes.size(), 1) << m_boxes.join('\n').toStdString();
            EXPECT_TRUE(m_boxes.value(0).startsWith(QStringLiteral("Файл data/sub/victim не установлен: каталог %1 не годится: он принадлежит другому "
                                                                   "пользователю (uid 65534). Файлы группы \"Данные\" не установлены.")
                                                        .arg(data)))
                << m_boxes.value(0).toStdString();
            EXPECT_NE(panel(), freshen::AllInstalledText());
            expectOnlyHis(data);
            EXPECT_FALSE(QFileInfo::exists(m_install + "/Backup/data"));
            continue;
        }
        EXPECT_GT(exchanged, 0);
        EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
        EXPECT_EQ(panel(), freshen::AllInstalledText());
        EXPECT_EQ(installed("data/sub/victim"), "new victim\n");
        EXPECT_EQ(installed("data/sub/new/deeper/x.txt"), "new x\n");
        EXPECT_EQ(readFile(m_install + "/Backup/data/sub/victim"), "old victim\n");
        for (const char *made : {"data/sub/new", "data/sub/new/deeper"}) {
            const Owned f = ownedOf(m_install + "/" + made);
            EXPECT_FALSE(f.link) << made;
            EXPECT_EQ(f.mode, madeMode) << made << " " << std::oct << f.mode;
        }
    }
}

// The program's own file that cannot be replaced while the program runs is
// handed to the replacement script only once the folder it goes into has
// held to the rule: the script names it by its path after the program has
// ended, when another user who owned a folder on the way could have put a
// link there. In his folder it is refused as any file is, and no script is
// written or started.
TEST_F(FreshenE2E, AProgramFileInAnotherUsersFolderIsNotHandedToTheScript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case needs a folder of another user, which only root can make: skipped, not run";
    serve("1=1;Программа\r\n", "1=1;bin\\prog.bin;Программа;11.1.0.2\r\n", {{"bin/prog.bin", programBytes()}});
    const QString bin = m_install + "/bin";
    // a folder in its place: the move fails, as it does for a running program
    QDir().mkpath(bin + "/prog.bin/busy");
    ASSERT_EQ(::chown(QFile::encodeName(bin).constData(), kNobody, kNogroup), 0);
    openForm();
    m_form->SetOwnProgramName("PROG.BIN");
    click("CheckBtn");
    click("StartBtn");
    EXPECT_NE(statusOf("bin/prog.bin"), QStringLiteral("установка отложена"));
    ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(m_boxes[0].startsWith(
        QStringLiteral("Файл bin/prog.bin не установлен: каталог %1 не годится: он принадлежит другому пользователю (uid 65534).").arg(bin)))
        << m_boxes[0].toStdString();
    m_form->FormDestroy();
    EXPECT_TRUE(m_started.isEmpty()) << m_started.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
    // the download waits for the next run
    EXPECT_EQ(readFile(m_install + "/Updates/bin/prog.bin"), programBytes());
}

// Every level below the update and the backup folders is held to the rule,
// not only the folder that holds the file: a folder in the middle that
// another user owns, or that all may write to (who could rename the user's
// own folder below it), refuses the file with that folder named, though the
// folder below it is the user's own; nothing is downloaded into it or
// backed up through it, and the old file stays.
TEST_F(FreshenProgram, EveryFolderOnTheWayBelowTheUpdateAndBackupFoldersIsHeldToTheRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need a folder of another user, which only root can make: skipped, not run";
    serve("1=1;Данные\r\n", "1=1;a\\b\\f.txt;Файл;1.0.0.2\r\n", {{"a/b/f.txt", "new f\n"}});
    const QString install = QDir(m_install).canonicalPath();
    const QString notLoaded = "freshen: Файл a/b/f.txt не загружен: каталог " + install + "/Updates/a не годится: ";
    const QString notBackedUp = "freshen: Файл a/b/f.txt не установлен: резервная копия не сделана: каталог " + install + "/Backup/a не годится: ";
    const struct {
        const char *name;
        const char *middle; // below the installation, with b below it the user's own
        uid_t uid;
        mode_t mode;
        QString err;
    } cases[] = {
        {"Updates/a of another user", "Updates/a", kNobody, 0755, notLoaded + "он принадлежит другому пользователю (uid 65534)"},
        {"Updates/a all may write to", "Updates/a", 0, 0777, notLoaded + "в него могут писать другие пользователи (права 0777)"},
        {"Backup/a of another user", "Backup/a", kNobody, 0755, notBackedUp + "он принадлежит другому пользователю (uid 65534)"},
        {"Backup/a all may write to", "Backup/a", 0, 0777, notBackedUp + "в него могут писать другие пользователи (права 0777)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        writeFile(m_install + "/a/b/f.txt", "old f\n");
        const QString middle = m_install + "/" + c.middle;
        ASSERT_TRUE(QDir().mkpath(middle + "/b"));
        ASSERT_EQ(::chmod(QFile::encodeName(middle + "/b").constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(middle).constData(), c.uid, c.uid == 0 ? 0 : kNogroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(middle).constData(), c.mode), 0);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(readFile(m_install + "/a/b/f.txt"), "old f\n");
        EXPECT_EQ(filesBelow(middle), QStringList());
    }
}

// A symbolic link in the place of a folder of the installation, as an
// administrator makes one for data on another disk, is taken when root (or
// the running user) owns it and the folder it leads to holds to the rule the
// installation folder holds to: of root's or the user's own, no one else may
// write to it, and every folder and link on the way to it from / as well.
// The file goes in there, and the folders below it are held to the rule of
// the installation's own. A link of another user, or one that leads to a
// folder that fails the rule or to nothing, is refused with the link named,
// where it leads and why; nothing is written where it leads, and the group's
// downloads wait in Updates/.
TEST_F(FreshenProgram, ALinkInThePlaceOfAFolderIsFollowedOnlyToAFolderHeldToTheRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need folders and links of another user, which only root can make: skipped, not run";
    serve("1=1;Данные\r\n", "1=1;data\\sub\\x.txt;Данные;1.0.0.1\r\n", {{"data/sub/x.txt", "new x\n"}});
    const QString base = QDir(dir().path()).canonicalPath();
    const QString install = QDir(m_install).canonicalPath();
    auto folder = [](const QString &path, uid_t uid) {
        return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), uid, uid == 0 ? 0 : kNogroup) == 0 &&
               ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
    };
    // root's data folder on another disk, another user's folder, root's folder holding another user's
    ASSERT_TRUE(folder(base + "/srv", 0));
    ASSERT_TRUE(folder(base + "/srv/sub", 0));
    ASSERT_TRUE(folder(base + "/his", kNobody));
    ASSERT_TRUE(folder(base + "/his/sub", kNobody));
    ASSERT_TRUE(folder(base + "/mixed", 0));
    ASSERT_TRUE(folder(base + "/mixed/sub", kNobody));
    // another user's link on the way to root's folder
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/srv").constData(), QFile::encodeName(base + "/hislink").constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(base + "/hislink").constData(), kNobody, kNogroup), 0);
    const QString stands = QStringLiteral("на его месте стоит символическая ссылка на %1");
    const struct {
        const char *name;
        QString leads; // the link's text
        uid_t owner;   // of the link
        QString why;   // after "каталог <install>/data не годится: "; empty: the file goes in
    } cases[] = {
        {"root's link to root's folder outside", base + "/srv", 0, QString()},
        {"root's link to another user's folder", base + "/his", 0,
         stands.arg(base + "/his") + "; каталог " + base + "/his, куда она ведет, не годится: он принадлежит другому пользователю (uid 65534)"},
        {"another user's link to root's folder", base + "/srv", kNobody, stands.arg(base + "/srv") + ", она принадлежит другому пользователю (uid 65534)"},
        {"root's link through another user's link", base + "/hislink", 0,
         stands.arg(base + "/hislink") + "; каталог " + base + "/srv, куда она ведет, не годится: ссылка " + base +
             "/hislink на пути к нему принадлежит другому пользователю (uid 65534)"},
        {"root's link to nothing", base + "/none", 0, stands.arg(base + "/none") + ": " + QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_install + "/data");
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        for (const char *f : {"x.txt", "x.txt.sig"})
            QFile::remove(base + "/srv/sub/" + f);
        ASSERT_EQ(::symlink(QFile::encodeName(c.leads).constData(), QFile::encodeName(m_install + "/data").constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(m_install + "/data").constData(), c.owner, c.owner == 0 ? 0 : kNogroup), 0);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(linkText(m_install + "/data"), QFile::encodeName(c.leads));
        if (c.why.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(readFile(base + "/srv/sub/x.txt"), "new x\n");
            EXPECT_EQ(filesBelow(base + "/srv"), QStringList({"sub/x.txt", "sub/x.txt.sig"}));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        const QString refusal = QStringLiteral("freshen: Файл data/sub/x.txt не установлен: каталог %1/data не годится: %2. Файлы группы \"Данные\" не установлены.\n")
                                    .arg(install, c.why);
        EXPECT_TRUE(r.err.contains(refusal)) << r.err.toStdString();
        for (const char *where : {"srv", "his", "mixed"}) {
            EXPECT_EQ(filesBelow(base + "/" + where), QStringList{}) << where;
        }
        EXPECT_EQ(readFile(m_install + "/Updates/data/sub/x.txt"), "new x\n");
    }
    // the walk goes on below the folder the link leads to: another user's folder there is refused by its own name
    QFile::remove(m_install + "/data");
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/mixed").constData(), QFile::encodeName(m_install + "/data").constData()), 0);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("freshen: Файл data/sub/x.txt не установлен: каталог %1/mixed/sub не годится: он принадлежит другому пользователю (uid 65534).")
                                   .arg(base)))
        << r.err.toStdString();
    EXPECT_EQ(filesBelow(base + "/mixed"), QStringList{});
}

// A FIFO at a listed name, with the list giving the file size 0, never
// holds the run. In a folder of the user's own (root's when root runs it), a
// FIFO at the name, or at the signature of a file that is current, is taken
// for its status without waiting for a writer as a file that differs, and
// is replaced as a name by the file checked. Run as root, also another
// user's FIFO in a folder of his that no file has gone into yet (allowed so
// far): the run refuses the file by name (his folder takes no file) and
// ends; the FIFO stays. The lock is free for the next run each time.
TEST_F(FreshenProgram, AFifoAtAListedNameHoldsNoRun)
{
    const bool root = ::geteuid() == 0;
    const QString install = QDir(m_install).canonicalPath();
    const QString data = m_install + "/data";
    const struct {
        const char *name;
        const char *fifo; // the listed name the FIFO stands at
        bool his;         // the folder and the FIFO are another user's
        QString err;      // what the run says of the file
    } cases[] = {
        {"his FIFO in his folder", "readme.txt", true,
         QStringLiteral("freshen: Файл data/readme.txt не установлен: каталог %1/data не годится: он принадлежит другому пользователю (uid 65534).").arg(install)},
        {"the user's FIFO in his folder", "readme.txt", false, QString()},
        {"the user's FIFO at the signature of a current file", "readme.txt.sig", false, QString()},
    };
    for (const auto &c : cases) {
        if (c.his && !root)
            continue; // only root makes a folder and a FIFO of another user
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        serve("1=1;Данные\r\n", "1=1;data\\readme.txt;Файл;1.0.0.1\r\n", {{"data/readme.txt", QByteArray()}});
        ASSERT_TRUE(QDir().mkpath(data));
        if (c.his) {
            ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kNobody, kNogroup), 0);
            ASSERT_TRUE(asHim(data, [](int d) { return ::mkfifoat(d, "readme.txt", 0644) == 0; }));
        } else {
            if (QByteArray(c.fifo) != "readme.txt") {
                // the file itself is current: its time, size and CRC are the list's
                writeFile(data + "/readme.txt", QByteArray());
                freshen::SetFileTimes(data + "/readme.txt", false, QDateTime::currentDateTimeUtc().addYears(1));
            }
            ASSERT_EQ(::mkfifo(QFile::encodeName(data + "/" + c.fifo).constData(), 0644), 0);
        }
        // a FIFO waited for would hold the run for good: the wait is bounded, and a run still there is killed
        const ProgramRun r = runFreshen({"AUTO"}, testsupport::kChildBoundMs / 2);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(data + "/" + c.fifo).constData(), &st), 0);
        if (c.err.isEmpty()) {
            // a file that differs: the FIFO is replaced as a name by the file checked
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            // read only as regular files: a FIFO left there would hold this test
            for (const char *name : {"readme.txt", "readme.txt.sig"}) {
                struct stat file {};
                ASSERT_EQ(::lstat(QFile::encodeName(data + "/" + name).constData(), &file), 0) << name;
                ASSERT_TRUE(S_ISREG(file.st_mode)) << name;
            }
            EXPECT_EQ(readFile(data + "/readme.txt"), QByteArray());
            EXPECT_FALSE(readFile(data + "/readme.txt.sig").isEmpty());
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        // the next run is not turned away by a lock still held
        const ProgramRun again = runFreshen({"AUTO"}, testsupport::kChildBoundMs / 2);
        EXPECT_FALSE(again.err.contains(QStringLiteral("уже работает"))) << again.err.toStdString();
    }
}

// The signature of a file that stands, current, in a folder behind an
// administrator's link (the user's own data -> a folder of his outside the
// installation; root's when root runs it) is checked with that installed
// file, read through the link: only the new signature is downloaded, and it
// goes in beside the file.
TEST_F(FreshenProgram, ASignatureIsCheckedWithTheInstalledFileBehindAnAdministratorsLink)
{
    serve("1=1;Данные\r\n", "1=1;data\\x.txt;Данные;1.0.0.1\r\n", {{"data/x.txt", "the data\n"}});
    const QString srv = QDir(dir().path()).canonicalPath() + "/srv";
    ASSERT_TRUE(QDir().mkpath(srv));
    ASSERT_EQ(::symlink(QFile::encodeName(srv).constData(), QFile::encodeName(m_install + "/data").constData()), 0);
    // the file itself is current: its size and CRC are the list's, its time later than the list's
    writeFile(srv + "/x.txt", "the data\n");
    freshen::SetFileTimes(srv + "/x.txt", false, QDateTime::currentDateTimeUtc().addYears(1));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(srv + "/x.txt").constData(), &before), 0);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(readFile(srv + "/x.txt.sig").isEmpty());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(srv + "/x.txt").constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the file was not installed again
}

// The replacement script run again later moves nothing into a folder that
// has come since to stand at a path it names: root's link bin -> a folder of
// root's below a sticky folder (allowed by the rule), the program pair
// postponed to the script; that folder then goes (a cleaner, a reboot) and
// another user makes his own in its place. The script, run again as its
// give-up line advises, holds the folders its paths pass through to the rule
// the updater held them to, refuses the pair with the folder named, and
// leaves it in Updates/: nothing goes into his folder. With root's folder
// back, the same script moves the pair.
TEST_F(FreshenProgram, TheScriptRunAgainMovesNothingIntoAFolderThatCameSince)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case needs a folder of another user, which only root can make: skipped, not run";
    const QByteArray program = "#!/bin/sh\necho 'freshen 11.1.0.3'\n";
    serve(QStringLiteral("1=1;Программа\r\n"), QStringLiteral("1=1;bin\\freshen;Программа обновления;11.1.0.3\r\n"), {{"bin/freshen", program}});
    const QString shared = QDir(dir().path()).canonicalPath() + "/shared";
    const QString real = shared + "/real";
    ASSERT_TRUE(QDir().mkpath(real + "/freshen/busy")); // in the program's way: the script that the run starts cannot move it
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(m_install + "/bin").constData()), 0);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    ASSERT_TRUE(logShows(QStringLiteral("movefile.sh: файлы bin/freshen, bin/freshen.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")))
        << readFile(m_install + "/freshen.log").toStdString();
    ASSERT_TRUE(QFileInfo::exists(m_install + "/movefile.sh"));
    // the folder goes, and another user makes his own at its path
    ASSERT_TRUE(QDir(real).removeRecursively());
    ASSERT_TRUE(asHim(shared, [](int d) { return ::mkdirat(d, "real", 0755) == 0; }));
    QFile::remove(m_install + "/freshen.log");
    EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
    const QByteArray log = readFile(m_install + "/freshen.log");
    for (const QString &line :
         {QStringLiteral("movefile.sh: файл bin/freshen не заменен: каталог %1 не годится: он принадлежит другому пользователю (uid 65534)\r\n").arg(real),
          QStringLiteral("movefile.sh: файлы bin/freshen, bin/freshen.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")}) {
        EXPECT_TRUE(log.contains(platform::toCp1251(line))) << line.toStdString() << "\n"
                                                            << log.toStdString();
    }
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList{});
    EXPECT_EQ(readFile(m_install + "/Updates/bin/freshen"), program);
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/bin/freshen.sig"));
    // root's folder back in its place: the pair goes in
    ASSERT_TRUE(QDir(real).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(real));
    EXPECT_EQ(updatetest::runMoveScript(m_install), 0) << readFile(m_install + "/freshen.log").toStdString();
    EXPECT_EQ(readFile(real + "/freshen"), program);
    EXPECT_TRUE(QFileInfo(real + "/freshen.sig").isFile());
}

// An administrator's link whose text climbs out of another link with ".."
// (the user's data -> .../h/cur/../common, with his cur -> .../hx/v2; root's
// when root runs it) leads where the system goes: to .../hx/common, not to
// the .../h/common its text reads as when "cur/.." is dropped as a string.
// That folder, the one the run opens, is the one held to the rule: one all
// may write to, or (run as root) another user's there, refuses the link by
// name with the folder it really leads to, and nothing is written there or
// at the place the text reads as; the same with a relative text
// (current/../shared). The user's own folder at the real place takes the
// file there.
TEST_F(FreshenProgram, ALinkThatClimbsOutOfAnotherLinkIsHeldToTheRuleWhereTheSystemGoes)
{
    const uid_t me = ::geteuid();
    serve("1=1;Данные\r\n", "1=1;data\\sub\\x.txt;Данные;1.0.0.1\r\n", {{"data/sub/x.txt", "new x\n"}});
    const QString base = QDir(dir().path()).canonicalPath();
    const QString install = QDir(m_install).canonicalPath();
    auto folder = [me](const QString &path, uid_t uid, mode_t mode) {
        return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), uid, uid == me ? ::getegid() : kNogroup) == 0 &&
               ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    auto link = [](const QString &text, const QString &at) {
        QFile::remove(at);
        return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
    };
    // the user's folders where the texts read, with "cur/.." dropped
    ASSERT_TRUE(folder(base + "/h/common", me, 0755));
    ASSERT_TRUE(folder(install + "/shared", me, 0755));
    ASSERT_TRUE(folder(base + "/hx/v2", me, 0755));
    ASSERT_TRUE(link(base + "/hx/v2", base + "/h/cur"));
    ASSERT_TRUE(link(base + "/hx/v2", install + "/current"));
    const QString stands = QStringLiteral("на его месте стоит символическая ссылка на %1");
    const struct {
        const char *name;
        QString text; // of the user's link at data
        QString real; // the folder the system reaches by it
        uid_t uid;    // of the folder there
        mode_t mode;
        QString why; // empty: the file goes in there
    } cases[] = {
        {"absolute text, another user's folder", base + "/h/cur/../common", base + "/hx/common", kNobody, 0755,
         "он принадлежит другому пользователю (uid 65534)"},
        {"absolute text, the user's folder all may write to", base + "/h/cur/../common", base + "/hx/common", me, 0777,
         "в него могут писать другие пользователи (права 0777)"},
        {"relative text, another user's folder", "current/../shared", base + "/hx/shared", kNobody, 0755,
         "он принадлежит другому пользователю (uid 65534)"},
        {"absolute text, the user's folder", base + "/h/cur/../common", base + "/hx/common", me, 0755, QString()},
        {"relative text, the user's folder", "current/../shared", base + "/hx/shared", me, 0755, QString()},
    };
    for (const auto &c : cases) {
        if (c.uid == kNobody && me != 0)
            continue; // only root makes a folder of another user
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        QDir(base + "/hx/common").removeRecursively();
        QDir(base + "/hx/shared").removeRecursively();
        ASSERT_TRUE(folder(c.real, c.uid, c.mode));
        ASSERT_TRUE(link(c.text, install + "/data"));
        const ProgramRun r = runFreshen({"AUTO"});
        // nothing where the texts read as strings
        EXPECT_EQ(filesBelow(base + "/h/common"), QStringList{});
        EXPECT_EQ(filesBelow(install + "/shared"), QStringList{});
        if (c.why.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(readFile(c.real + "/sub/x.txt"), "new x\n");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        const QString refusal = QStringLiteral("freshen: Файл data/sub/x.txt не установлен: каталог %1/data не годится: %2; каталог %3, куда она ведет, не годится: %4.")
                                    .arg(install, stands.arg(c.text), c.real, c.why);
        EXPECT_TRUE(r.err.contains(refusal)) << r.err.toStdString();
        EXPECT_EQ(filesBelow(c.real), QStringList{});
        EXPECT_EQ(readFile(m_install + "/Updates/data/sub/x.txt"), "new x\n");
    }
}

namespace {

// Exchanges the names data and swap in the folder held open as dirFd, as
// another process does: whatever stands at one stands at the other then.
bool exchangeDataAndSwap(int dirFd)
{
    return ::renameat2(dirFd, "data", dirFd, "swap", RENAME_EXCHANGE) == 0;
}

} // namespace

// Another user's link to a folder outside the installation (one that holds
// to the rule), exchanged with a folder of the installation again and again
// during the run, each time a file's folder has been checked: the file whose
// folder was checked goes into that folder, held open, whatever its name
// holds meanwhile; the link at the name when the next file comes is refused
// as another user's, and nothing is written outside.
TEST_F(FreshenProgram, AnotherUsersLinkExchangedForAFolderDuringTheRunWritesNothingOutside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case needs a link of another user, which only root can make: skipped, not run";
    serve("1=1;Данные\r\n", "1=1;data\\sub\\a.txt;Файл;1.0.0.1\r\n2=1;data\\sub\\b.txt;Файл;1.0.0.1\r\n3=1;data\\sub\\c.txt;Файл;1.0.0.1\r\n",
          {{"data/sub/a.txt", "new a\n"}, {"data/sub/b.txt", "new b\n"}, {"data/sub/c.txt", "new c\n"}});
    const QString outside = QDir(dir().path()).canonicalPath() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/sub"));
    ASSERT_TRUE(QDir().mkpath(m_install + "/data/sub"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(m_install + "/swap").constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(m_install + "/swap").constData(), kNobody, kNogroup), 0);
    const int installFd = ::open(QFile::encodeName(m_install).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(installFd, 0);
    int exchanges = 0;
    const auto putBack = qScopeGuard([&] {
        if (exchanges % 2 != 0)
            exchangeDataAndSwap(installFd);
        ::close(installFd);
    });
    openForm();
    click("CheckBtn");
    m_form->Engine().SetTargetCheckedHook([&](const QString &) {
        if (exchangeDataAndSwap(installFd))
            ++exchanges;
    });
    click("StartBtn");
    m_form->Engine().SetTargetCheckedHook(nullptr);
    EXPECT_GT(exchanges, 0);
    EXPECT_EQ(filesBelow(outside), QStringList{});
    ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(m_boxes[0].contains(QStringLiteral("каталог %1/data не годится: на его месте стоит символическая ссылка на %2, она принадлежит другому пользователю (uid 65534)")
                                        .arg(m_install, outside)))
        << m_boxes[0].toStdString();
    // the group went back whole: the file that went in came back to Updates/
    EXPECT_EQ(readFile(m_install + "/Updates/data/sub/a.txt"), "new a\n");
    EXPECT_NE(panel(), freshen::AllInstalledText());
}

// A folder of the installation renamed away and back again and again during
// the run, no link anywhere: the run never takes it for a way out of the
// installation; a run the renaming stops names the folder it found changed.
TEST_F(FreshenProgram, AFolderRenamedAwayAndBackIsNeverTakenForAWayOut)
{
    serve("1=1;Данные\r\n", "1=1;data\\sub\\x.txt;Данные;1.0.0.1\r\n", {{"data/sub/x.txt", "new x\n"}});
    const QString install = QDir(m_install).canonicalPath();
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/data").removeRecursively();
        QDir(m_install + "/data.away").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_install + "/data/sub"));
        std::atomic<bool> stop{false};
        const QByteArray data = QFile::encodeName(m_install + "/data"), away = QFile::encodeName(m_install + "/data.away");
        // away and back; once the run has made a folder of its own in the place, the renaming ends
        std::thread renamer([&] {
            while (!stop && ::rename(data.constData(), away.constData()) == 0 && ::renameat2(AT_FDCWD, away.constData(), AT_FDCWD, data.constData(), RENAME_NOREPLACE) == 0) {
            }
        });
        const ProgramRun r = runFreshen({"AUTO"});
        stop = true;
        renamer.join();
        EXPECT_FALSE(r.err.contains(QStringLiteral("выходит за пределы"))) << r.err.toStdString();
        if (r.exitCode != 0) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("каталог %1/data").arg(install))) << r.err.toStdString();
        }
    }
}
