// The updater against installed files that no reading to their end would
// finish: one that another process keeps extending from the moment it is
// first opened, and a sparse one larger than the room its backup has. Every
// read of an installed file stops at the size the file had when it was
// opened, a file that changes meanwhile differs, and a backup keeps holes as
// holes: the run ends, holds no lock after it, and fills no disk.
#include "update/e2e/freshen_program.h"

#include "support/mount_namespace.h"
#include "update/file_ops.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace freshentest;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr qint64 kMiB = 1024 * 1024;

// What the process of a Grower does to the file, each millisecond.
enum class FileChange { Extend,         // 64 MiB more, sparse (by ftruncate, nothing written)
                        Rewrite,        // a byte written anew in place, at the next 4 MiB step each time, the size kept
                        RewriteTimeBack // the same, its modification time put back after each byte
};

// A process of its own that changes the file name in a folder as `how`
// says, each millisecond, from the time another process opens the file after
// passing openings have gone by, for as long as it runs. It runs as the user
// given (root makes it another user's), opens the file itself and watches it
// by inotify; started() returns once it watches.
class Grower {
public:
    Grower(const QString &folder, const char *name, uid_t uid, gid_t gid, int passing = 0, FileChange how = FileChange::Extend)
    {
        int ready[2];
        const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            run(dirFd, name, uid, gid, passing, how, ready[1]);
        }
        ::close(dirFd);
        ::close(ready[1]);
        char c = 0;
        m_watching = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~Grower()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_watching; }

private:
    // In the child: system calls only.
    [[noreturn]] static void run(int dirFd, const char *name, uid_t uid, gid_t gid, int passing, FileChange how, int ready)
    {
        if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(2);
        // its own /proc/self/fd stays its own; it ends with the test
        ::prctl(PR_SET_DUMPABLE, 1);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (fd < 0 || watch < 0)
            ::_exit(3);
        char path[32] = "/proc/self/fd/";
        char digits[12];
        int n = 0;
        for (int v = fd; v > 0 || n == 0; v /= 10)
            digits[n++] = char('0' + v % 10);
        size_t at = std::strlen(path);
        while (n > 0)
            path[at++] = digits[--n];
        path[at] = 0;
        // each closing is watched too, so that two openings in a row are two events
        if (::inotify_add_watch(watch, path, IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) < 0 || ::write(ready, "w", 1) != 1)
            ::_exit(4);
        for (int opened = 0; opened <= passing;) {
            alignas(struct inotify_event) char events[4096];
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0)
                ::_exit(5);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(events + at);
                opened += (e->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(struct inotify_event) + e->len);
            }
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            ::_exit(6);
        const struct timespec ms = {0, 1000 * 1000};
        if (how != FileChange::Extend) {
            // the modification time as it was opened, the access time left alone
            const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            // one byte a round, each round at the next of the file's 4 MiB
            // steps (and its modification time put back right after it)
            const off_t steps = qMax<off_t>(1, st.st_size / off_t(4 * kMiB));
            for (unsigned round = 1;; ++round) {
                const auto byte = static_cast<unsigned char>(round);
                (void)::pwrite(fd, &byte, 1, off_t(round % steps) * off_t(4 * kMiB));
                if (how == FileChange::RewriteTimeBack)
                    (void)::futimens(fd, times);
                ::nanosleep(&ms, nullptr);
            }
        }
        for (off_t size = st.st_size;;) {
            size += 64 * kMiB;
            if (::ftruncate(fd, size) != 0) {
                size = st.st_size; // as long as the file system takes: from the start again
                (void)::ftruncate(fd, size);
            }
            ::nanosleep(&ms, nullptr);
        }
    }

    pid_t m_pid = -1;
    bool m_watching = false;
};

// The bytes that the files below folder take on their disk.
qint64 takenBelow(const QString &folder)
{
    qint64 taken = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            taken += qint64(st.st_blocks) * 512;
    }
    return taken;
}

// Whether another run could hold freshen.lock in the folder now.
bool lockIsFree(const QString &install)
{
    const int fd = ::open(QFile::encodeName(install + "/freshen.lock").constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// n bytes that differ from byte to byte in a long cycle.
QByteArray patterned(qint64 n)
{
    const QByteArray cycle = programBytes();
    QByteArray out;
    out.reserve(qsizetype(n));
    while (out.size() < n)
        out += cycle.left(qsizetype(qMin<qint64>(cycle.size(), n - out.size())));
    return out;
}

} // namespace

class FreshenInstalledReads : public FreshenProgram {
protected:
    // freshen AUTO, its backup folder looked at while it runs: a run whose
    // files there come to take more than room bytes (a copy that grows), or
    // that has not ended within the bound, fails the test and is killed.
    ProgramRun runWatchingTheBackup(const QString &backup, qint64 room)
    {
        QProcess p;
        startFreshen(p, {"AUTO"});
        QElapsedTimer running;
        running.start();
        ProgramRun r;
        while (p.state() != QProcess::NotRunning && !p.waitForFinished(20)) {
            const qint64 taken = takenBelow(backup);
            const bool over = running.elapsed() > testsupport::kChildBoundMs;
            if (taken > room || over) {
                ADD_FAILURE() << (over ? "freshen did not end" : "the backup folder grows") << ": its files take " << taken << " bytes";
                p.kill();
                p.waitForFinished();
                r.err = QString::fromUtf8(p.readAllStandardError());
                return r;
            }
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

// A listed file that another process extends from the moment the run first
// opens it (sparse, 64 MiB a millisecond, without end), the process started
// before the run: read for its status (it stands at the listed size, one
// byte changed, newer than the list), or older than the list, so that its
// status needs no reading and its backup reads it. The status read stops at
// the size the file had when opened and takes it as a file that differs; the
// backup, which sees it change while it copies, is refused with the file
// named, and the group is left as it was: the old file at its name, the new
// one waiting in Updates/, nothing in the backup folder. The listed file
// itself, extended from its second opening (the check of its new signature,
// after its status read found it current), refuses the signature, with the
// file named. A file rewritten in place from its first opening instead, a
// byte each millisecond, its size kept (and its modification time put back,
// or not), is a file that changes all the same: read for its status or
// copied for its backup, its backup is refused. The run ends, and the lock is
// free after it. The running user's own file in his folder; run as root,
// also another user's file in root's folder, and his file in his own folder,
// which the run refuses before reading anything in it.
TEST_F(FreshenInstalledReads, AListedFileExtendedFromItsFirstOpeningHoldsNoRun)
{
    const bool root = ::geteuid() == 0;
    const qint64 size = 64 * kMiB; // read and copied in many blocks, each followed by a look at the file
    const QByteArray served = patterned(size);
    QByteArray old = served;
    old[0] = char(old.at(0) ^ 0x55);
    const QString install = QDir(m_install).canonicalPath();
    const QString data = m_install + "/data";
    const QString changed = QStringLiteral("freshen: Файл data/readme.txt не установлен: резервная копия не сделана: файл %1/data/readme.txt изменился во время "
                                           "копирования. Файлы группы \"Данные\" не установлены.\n")
                                .arg(install);
    enum Installed { Changed,   // one byte changed, newer than the list: its status is read
                     Older,     // older than the list: its status needs no reading, its backup reads it
                     Current }; // the listed one: its new signature is checked with it
    const struct {
        const char *name;
        bool his;       // the file is another user's
        bool hisFolder; // and so is its folder
        Installed installed;
        QString said;
        FileChange how = FileChange::Extend;
    } cases[] = {
        {"the user's own file, read for its status", false, false, Changed, changed},
        {"the user's own file, older than the list: its backup copies it", false, false, Older, changed},
        {"the user's own file rewritten in place, its size kept, read for its status", false, false, Changed, changed, FileChange::Rewrite},
        {"the user's own file rewritten in place, its size and time kept, read for its status", false, false, Changed, changed,
         FileChange::RewriteTimeBack},
        {"the user's own file rewritten in place, its size kept, older than the list: its backup copies it", false, false, Older, changed,
         FileChange::Rewrite},
        {"the user's own file rewritten in place, its size and time kept, older than the list: its backup copies it", false, false, Older,
         changed, FileChange::RewriteTimeBack},
        {"the user's own file, read for the check of its new signature", false, false, Current,
         QStringLiteral("freshen: Файл data/readme.txt.sig отклонен: файл %1/data/readme.txt изменился").arg(install)},
        {"another user's file in the user's folder, read for its status", true, false, Changed, changed},
        {"another user's file in his folder", true, true, Changed,
         QStringLiteral("freshen: Файл data/readme.txt не установлен: каталог %1/data не годится: он принадлежит другому пользователю (uid 65534). "
                        "Файлы группы \"Данные\" не установлены.\n")
             .arg(install)},
    };
    serve("1=1;Данные\r\n", "1=1;data\\readme.txt;Файл;1.0.0.1\r\n", {{"data/readme.txt", served}});
    for (const auto &c : cases) {
        if (c.his && !root)
            continue; // only root makes a file of another user
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        writeFile(data + "/readme.txt", c.installed == Current ? served : old);
        freshen::SetFileTimes(data + "/readme.txt", false,
                              c.installed == Older ? QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC) : QDateTime::currentDateTimeUtc().addYears(1));
        if (c.his) {
            ASSERT_EQ(::chown(QFile::encodeName(data + "/readme.txt").constData(), kNobody, kNogroup), 0);
            if (c.hisFolder) {
                ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kNobody, kNogroup), 0);
            }
        }
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(data + "/readme.txt").constData(), &before), 0);
        // a current file is read for its status first, and for its signature then
        const Grower grower(data, "readme.txt", c.his ? kNobody : ::geteuid(), c.his ? kNogroup : ::getegid(), c.installed == Current ? 1 : 0,
                            c.how);
        ASSERT_TRUE(grower.started());
        // a backup that copied the growing file would come to take more than the file's data
        const ProgramRun r = runWatchingTheBackup(m_install + "/Backup", 2 * size);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        EXPECT_TRUE(lockIsFree(m_install));
        EXPECT_EQ(filesBelow(m_install + "/Backup"), QStringList{});
        // the group as it was: the old file at its name, the new one waiting
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(data + "/readme.txt").constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.installed != Current) {
            EXPECT_EQ(QFileInfo(m_install + "/Updates/data/readme.txt").size(), size);
        } else {
            EXPECT_FALSE(QFileInfo::exists(data + "/readme.txt.sig"));
        }
        // a folder refused is refused before anything in it is opened
        if (c.hisFolder) {
            EXPECT_EQ(after.st_size, size);
        }
    }
}

// A sparse file at a listed name larger than the room its backup folder's
// disk has free (2 TiB, or more than that room: a few bytes of data at its
// start, middle and end, holes between): its backup keeps the holes, takes
// about the room of its data and holds its bytes where they stood, and the
// new file goes in; one whose last data is at its middle has a backup as
// long as it, the hole at its end kept. Run as root, the same with the backup
// folder on a file system of 64 MiB, and a file with more data than that one
// holds: its backup is refused with the file named before anything is
// written, and the group is left as it was.
TEST_F(FreshenInstalledReads, ASparseFileLargerThanItsBackupsRoomIsCopiedWithItsHoles)
{
    const bool root = ::geteuid() == 0;
    const QByteArray fresh = "the new data\n";
    serve("1=1;Данные\r\n", "1=1;data\\big.bin;Файл;1.0.0.1\r\n", {{"data/big.bin", fresh}});
    const QString install = QDir(m_install).canonicalPath();
    const QString data = m_install + "/data";
    const QString small = QDir(dir().path()).canonicalPath() + "/small";
    ASSERT_TRUE(QDir().mkpath(small));
    QString noMount;
    if (root) {
        // mounted in a namespace of the test's own: nothing of it outlives the test
        noMount = testsupport::enterOwnMountNamespace();
        if (noMount.isEmpty() && ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64m,mode=0755") != 0)
            noMount = QString::fromLocal8Bit(std::strerror(errno));
    }
    const auto unmount = qScopeGuard([&] {
        if (root && noMount.isEmpty())
            ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
    });
    const struct {
        const char *name;
        bool smallDisk;          // the backup folder is the 64 MiB file system
        qint64 denseMiB;         // data at the file's start (0: a few bytes only)
        bool endsInHole = false; // no data at its end
    } cases[] = {
        {"the backup folder on the installation's disk", false, 0},
        {"a file whose data ends at its middle, a hole up to its end", false, 0, true},
        {"the backup folder on a file system of 64 MiB", true, 0},
        {"more data than the 64 MiB file system holds", true, 96},
    };
    for (const auto &c : cases) {
        if (c.smallDisk && (!root || !noMount.isEmpty()))
            continue; // only root mounts a file system of its own
        SCOPED_TRACE(c.name);
        const QString backup = c.smallDisk ? small : m_install + "/Backup";
        QDir(data).removeRecursively();
        QDir(m_install + "/Updates").removeRecursively();
        QDir(backup + "/data").removeRecursively();
        writeIni(c.smallDisk ? "BackupDir=" + small + "\r\n" : QString());
        ASSERT_TRUE(QDir().mkpath(backup));
        ASSERT_TRUE(QDir().mkpath(data));
        struct statvfs room {};
        ASSERT_EQ(::statvfs(QFile::encodeName(backup).constData(), &room), 0);
        const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
        const qint64 size = qMax<qint64>(qint64(2) << 40, free + 1024 * kMiB);
        const QString big = data + "/big.bin";
        const QByteArray head = c.denseMiB > 0 ? patterned(c.denseMiB * kMiB) : QByteArray("head of the file\n");
        const QByteArray middle = "the middle\n", tail = "its end\n";
        {
            const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const auto closing = qScopeGuard([fd] { ::close(fd); });
            if (::ftruncate(fd, off_t(size)) != 0)
                GTEST_SKIP() << "the file system here holds no file of " << size << " bytes: " << std::strerror(errno);
            ASSERT_EQ(::pwrite(fd, head.constData(), size_t(head.size()), 0), head.size());
            ASSERT_EQ(::pwrite(fd, middle.constData(), size_t(middle.size()), off_t(size / 2)), middle.size());
            if (!c.endsInHole) {
                ASSERT_EQ(::pwrite(fd, tail.constData(), size_t(tail.size()), off_t(size - tail.size())), tail.size());
            }
        }
        struct stat installed {};
        ASSERT_EQ(::stat(QFile::encodeName(big).constData(), &installed), 0);
        // a backup that wrote the holes out would come to take more than the file's data
        const ProgramRun r = runWatchingTheBackup(backup, qint64(installed.st_blocks) * 512 + 64 * kMiB);
        if (c.denseMiB > 0) {
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            const QString refused = QStringLiteral("freshen: Файл data/big.bin не установлен: резервная копия не сделана: файл %1/data/big.bin не помещается "
                                                   "в каталог %2/data: данных в нем ")
                                        .arg(install, small);
            EXPECT_TRUE(r.err.contains(refused)) << r.err.toStdString();
            EXPECT_EQ(filesBelow(backup), QStringList{});
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(big).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, installed.st_ino);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(QFileInfo(big).size(), fresh.size());
        EXPECT_EQ(readFile(big), fresh);
        const QString copy = backup + "/data/big.bin";
        struct stat kept {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &kept), 0);
        EXPECT_EQ(qint64(kept.st_size), size);
        EXPECT_LE(qint64(kept.st_blocks) * 512, qint64(installed.st_blocks) * 512 + kMiB);
        const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto closing = qScopeGuard([fd] { ::close(fd); });
        const QByteArray end = c.endsInHole ? QByteArray(tail.size(), '\0') : tail;
        for (const auto &[at, bytes] : {std::pair{qint64(0), head}, std::pair{size / 2, middle}, std::pair{size - end.size(), end}}) {
            QByteArray got(bytes.size(), Qt::Uninitialized);
            ASSERT_EQ(::pread(fd, got.data(), size_t(got.size()), off_t(at)), got.size());
            EXPECT_EQ(got, bytes) << "at " << at;
        }
        QFile::remove(copy);
    }
}
