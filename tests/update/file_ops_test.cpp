// The owner, the group and the mode a new file and a backup take from the
// file they replace, for a user who may not give every owner and group.
#include "support/temp_dir.h"
#include "platform/whole_file.h"
#include "update/file_ops.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString old = dir.write("old", "the old program\n");
        ASSERT_EQ(::chown(QFile::encodeName(old).constData(), 0, c.oldGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 06755), 0);
        const QString made = dir.file("new");
        const QString copy = dir.file("backup");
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
            freshen::CarryFileMode(fd, old);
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
        freshen::CarryFileMode(opened.value().fd(), c.replaced);
        if (c.handBack)
            freshen::ReclaimDownload(opened.value().fd());
        struct stat st {};
        ASSERT_EQ(::fstat(opened.value().fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(ownedOf(download).mode, 0604u) << std::oct << ownedOf(download).mode;
    }
}
