// The owner, the group and the mode a new file and a backup take from the
// file they replace, for a user who may not give every owner and group.
#include "support/mount_namespace.h"
#include "support/temp_dir.h"
#include "platform/whole_file.h"
#include "update/file_ops.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A folder for a test whose child becomes another user: the temporary
// folder when that user can reach it, else /tmp (TMPDIR may lie below a
// folder only root may enter, /root/tmp say). Empty when neither.
QString reachableBase()
{
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        bool reachable = QFileInfo(base).isDir();
        for (QString at = QDir(base).canonicalPath(); reachable && !at.isEmpty();) {
            struct stat st {};
            reachable = ::stat(QFile::encodeName(at).constData(), &st) == 0 && (st.st_mode & S_IXOTH);
            if (at == QLatin1String("/"))
                break;
            at = QFileInfo(at).absolutePath();
        }
        if (reachable)
            return base;
    }
    return QString();
}

struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Owned ownedOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {uid_t(-1), gid_t(-1), 0};
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
}

} // namespace

// Run as a user who is not root (nobody, in the group nogroup and, besides,
// in a group of its own choosing): a setuid bit of another owner and a
// setgid bit of a group the user is not in are not carried to the user's own
// new file nor to the copy; a group the user is in is given, with its setgid
// bit, also one that is not the group the user's new files get anyway.
TEST(FileOps, AUserCarriesOnlyTheOwnerAndGroupItMayGive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases play another user, which only root can become: skipped, not run";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    constexpr gid_t kAlsoIn = 4321; // a supplementary group of the user
    const struct {
        const char *name;
        gid_t oldGroup;
        Owned want; // of the new file and of the copy
    } cases[] = {
        {"setuid and setgid root", 0, {kNobody, kNogroup, 0755}},
        {"setuid root, setgid of the user's group", kNogroup, {kNobody, kNogroup, 02755}},
        {"setuid root, setgid of a group the user is also in", kAlsoIn, {kNobody, kAlsoIn, 02755}},
    };
    const QString base = reachableBase();
    if (base.isEmpty())
        GTEST_SKIP() << "no folder here that another user can reach: skipped, not run";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // a folder the child, another user, can enter and write to
        QTemporaryDir dir(base + "/tarvo-test-XXXXXX");
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString old = dir.filePath("old");
        {
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the old program\n");
        }
        ASSERT_EQ(::chown(QFile::encodeName(old).constData(), 0, c.oldGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 06755), 0);
        const QString made = dir.filePath("new");
        const QString copy = dir.filePath("backup");
        const QByteArray nMade = QFile::encodeName(made);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // the child becomes nobody and does what the updater does
            const gid_t also[] = {kAlsoIn};
            if (::setgroups(1, also) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(2);
            const int fd = ::open(nMade.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ::write(fd, "new\n", 4) != 4)
                ::_exit(3);
            if (!freshen::CarryFileMode(fd, old).ok())
                ::_exit(3);
            if (::close(fd) != 0)
                ::_exit(3);
            ::_exit(freshen::CopyFileReplace(old, copy).ok() ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        for (const QString &path : {made, copy}) {
            SCOPED_TRACE(path.toStdString());
            const Owned got = ownedOf(path);
            EXPECT_EQ(got.uid, c.want.uid);
            EXPECT_EQ(got.gid, c.want.gid);
            EXPECT_EQ(got.mode, c.want.mode) << std::oct << got.mode;
        }
    }
}

// The owner and the mode go to the file that was opened and checked, never
// to another file renamed into its name since: neither the mode of the file
// it replaces, nor a new file's mode, nor the download's own when it is
// handed back.
TEST(FileOps, OwnerAndModeGoToTheOpenedFileNotToOneRenamedIntoItsName)
{
    testsupport::TempDir dir;
    const QString old = dir.write("old", "the old program\n");
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 04750), 0);
    const struct {
        const char *name;
        QString replaced;
        bool handBack;
        mode_t want;
    } cases[] = {
        {"a file that replaces another", old, false, 04750},
        {"a file that replaces none", dir.file("none"), false, 0755 & ~mode_t(platform::fileCreationMask())},
        {"a download handed back", old, true, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString download = dir.write("download", "#!/bin/sh\necho checked\n");
        ASSERT_EQ(::chmod(QFile::encodeName(download).constData(), 0640), 0);
        auto opened = freshen::OpenedFile::Open(download);
        ASSERT_TRUE(opened.ok());
        // another file takes the download's name after it was opened
        const QString other = dir.write("other", "#!/bin/sh\necho unchecked\n");
        ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0604), 0);
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(download).constData()), 0);
        ASSERT_TRUE(freshen::CarryFileMode(opened.value().fd(), c.replaced).ok());
        if (c.handBack)
            freshen::ReclaimDownload(opened.value().fd());
        struct stat st {};
        ASSERT_EQ(::fstat(opened.value().fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(ownedOf(download).mode, 0604u) << std::oct << ownedOf(download).mode;
    }
}

// A file opened to be checked and moved in is a regular file: a FIFO (not
// waited for), a folder or a link at its name is refused with its path,
// opened at a path or in a folder held open alike.
TEST(FileOps, OnlyARegularFileIsOpenedToBeChecked)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.file("folder")));
    dir.write("file", "the bytes\n");
    ASSERT_EQ(::symlink("file", QFile::encodeName(dir.file("link")).constData()), 0);
    auto folder = freshen::OpenedFolder::Open(dir.path());
    ASSERT_TRUE(folder.ok());
    for (const char *name : {"fifo", "folder", "link"}) {
        SCOPED_TRACE(name);
        const auto atPath = freshen::OpenedFile::Open(dir.file(name));
        const auto inFolder = freshen::OpenedFile::Open(folder.value(), name);
        ASSERT_FALSE(atPath.ok());
        ASSERT_FALSE(inFolder.ok());
        EXPECT_TRUE(atPath.error().text.contains(dir.file(name))) << atPath.error().text.toStdString();
        EXPECT_TRUE(inFolder.error().text.contains(dir.file(name))) << inFolder.error().text.toStdString();
    }
    auto file = freshen::OpenedFile::Open(folder.value(), "file");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().Content().value().size, 10);
}

// Across file systems a move is a copy: it is read from the file that was
// opened and checked, with the mode given to it through its descriptor,
// never from another file that took its name since; the name goes after.
TEST(FileOps, AMoveToAnotherFileSystemCopiesTheCheckedFile)
{
    testsupport::TempDir dir;
    // another file system: one mounted for the test, or else /dev/shm
    QString other = dir.file("other");
    ASSERT_TRUE(QDir().mkpath(other));
    std::unique_ptr<QTemporaryDir> shm;
    // mounted in a namespace of the test's own: nothing of it outlives the test
    const bool mounted = testsupport::enterOwnMountNamespace().isEmpty() &&
                         ::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=1m,mode=0700") == 0;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(other).constData(), MNT_DETACH);
    });
    if (!mounted) {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tarvo-test-XXXXXX"));
        struct stat a {
        }, b{};
        if (!shm->isValid() || ::stat(QFile::encodeName(shm->path()).constData(), &a) != 0 ||
            ::stat(QFile::encodeName(dir.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            GTEST_SKIP() << "no second file system: none can be mounted here (" << std::strerror(errno) << ") and /dev/shm is none";
        other = shm->path();
    }
    const QString download = dir.write("download", "the checked bytes\n");
    auto opened = freshen::OpenedFile::Open(download);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(::fchmod(opened.value().fd(), 0640), 0);
    // another file takes the download's name after it was checked
    const QString swapped = dir.write("swapped", "bytes nobody checked\n");
    ASSERT_EQ(::chmod(QFile::encodeName(swapped).constData(), 0666), 0);
    ASSERT_EQ(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(download).constData()), 0);
    auto from = freshen::OpenedFolder::Open(dir.path());
    auto to = freshen::OpenedFolder::Open(other);
    ASSERT_TRUE(from.ok() && to.ok());
    const auto st = freshen::MoveFileReplace(from.value(), "download", to.value(), "target", opened.value().fd());
    ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
    QFile target(other + "/target");
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "the checked bytes\n");
    struct stat got {};
    ASSERT_EQ(::stat(QFile::encodeName(other + "/target").constData(), &got), 0);
    EXPECT_EQ(got.st_mode & 07777, 0640u) << std::oct << (got.st_mode & 07777);
    EXPECT_FALSE(QFileInfo::exists(download));
}
