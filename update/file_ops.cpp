#include "update/file_ops.h"

#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace freshen {

namespace {

QString sysReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The canonical form of the deepest part of path that exists, followed by
// the parts that do not exist yet.
QString resolvedAsFarAsExists(const QString &path)
{
    QString head = QDir::cleanPath(path);
    QStringList tail;
    while (!head.isEmpty()) {
        const QFileInfo fi(head);
        if (fi.exists() || fi.isSymLink()) {
            const QString canonical = fi.canonicalFilePath();
            if (canonical.isEmpty())
                return QString(); // a dangling link: where it leads is unknown
            tail.prepend(canonical);
            return tail.join(QLatin1Char('/'));
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        tail.prepend(head.mid(slash + 1));
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return QString();
}

// Gives the open file the owner, the group and the mode bits (setuid, setgid
// and sticky included) of old, as far as the running user may: a bit that
// stands for an owner or a group the file could not be given is not
// carried. The owner goes first, since a change of owner takes those bits
// away.
void giveOwnerAndMode(int fd, const struct stat &old)
{
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
        if (::fstat(fd, &now) != 0)
            now.st_uid = now.st_gid = ~0u;
    }
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    (void)::fchmod(fd, mode);
}

} // namespace

int WriteAll(int fd, const char *data, size_t len)
{
    if (fd < 0)
        return EBADF;
    for (size_t done = 0; done < len;) {
        const ssize_t w = ::write(fd, data + done, len - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(w);
    }
    return 0;
}

std::uint32_t UpdateListCrc(std::uint32_t reg, const void *data, qint64 len)
{
    return ~std::uint32_t(crc32_z(~reg, static_cast<const Bytef *>(data), size_t(len)));
}

platform::Result<std::uint32_t> FileListCrc(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return platform::Error{1, QStringLiteral("файл %1 не читается: %2").arg(fileName, f.errorString())};
    QByteArray buf(1024 * 1024, Qt::Uninitialized);
    std::uint32_t reg = kListCrcStart;
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        if (n < 0)
            return platform::Error{1, QStringLiteral("файл %1 не читается: %2").arg(fileName, f.errorString())};
        if (n == 0)
            return reg;
        reg = UpdateListCrc(reg, buf.constData(), n);
    }
}

platform::Result<QString> PathInside(const QString &folder, const QString &relative)
{
    const QString base = QFileInfo(folder).absoluteFilePath();
    const QString joined = base + QLatin1Char('/') + relative;
    const QString root = resolvedAsFarAsExists(base);
    const QString resolved = resolvedAsFarAsExists(joined);
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
        return platform::Error{1, QStringLiteral("путь \"%1\" выходит за пределы каталога %2").arg(relative, folder)};
    return joined;
}

namespace {

// The folder of path resolved, followed by its last part as it stands.
QString nameInResolvedFolder(const QString &path)
{
    const QFileInfo fi(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = resolvedAsFarAsExists(fi.absolutePath());
    if (folder.isEmpty())
        return QString();
    return folder == QLatin1String("/") ? folder + fi.fileName() : folder + QLatin1Char('/') + fi.fileName();
}

} // namespace

bool PathIsOrIsBelow(const QString &path, const QString &folder)
{
    const QString place = nameInResolvedFolder(path);
    const QString root = resolvedAsFarAsExists(QFileInfo(folder).absoluteFilePath());
    if (place.isEmpty() || root.isEmpty())
        return false;
    return place == root || place.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

bool SamePlace(const QString &a, const QString &b)
{
    const QString pa = nameInResolvedFolder(a);
    return !pa.isEmpty() && pa == nameInResolvedFolder(b);
}

platform::Result<FileIdentity> IdentityOf(const QString &path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(path, sysReason(err))};
    }
    if (!platform::checkOwnFile(st, platform::RegularFile).ok())
        return platform::Error{1, QStringLiteral("%1: не обычный файл").arg(path)};
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedSec = qint64(st.st_mtim.tv_sec);
    id.modifiedNsec = qint64(st.st_mtim.tv_nsec);
    id.changedSec = qint64(st.st_ctim.tv_sec);
    id.changedNsec = qint64(st.st_ctim.tv_nsec);
    id.owner = st.st_uid;
    id.links = st.st_nlink;
    return id;
}

platform::OwnFileCheck FileIdentity::OwnCheck() const
{
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_uid = owner;
    st.st_nlink = links;
    return platform::checkOwnFile(st, platform::OwnFile);
}

platform::Result<FileContent> ContentOf(const QString &path)
{
    auto fail = [&](int err) { return platform::Error{err, QStringLiteral("файл %1 не читается: %2").arg(path, sysReason(err))}; };
    // O_NONBLOCK: a FIFO in a file's place does not hold the run
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (!platform::checkOwnFile(st, platform::RegularFile).ok()) {
        ::close(fd);
        return platform::Error{1, QStringLiteral("%1: не обычный файл").arg(path)};
    }
    FileContent c;
    c.crc = kListCrcStart;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QByteArray buf(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), size_t(buf.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0)
            break;
        c.size += n;
        c.crc = UpdateListCrc(c.crc, buf.constData(), n);
        sha.addData(QByteArrayView(buf.constData(), n));
    }
    ::close(fd);
    c.sha256 = sha.result();
    return c;
}

platform::Status CopyFileReplace(const QString &source, const QString &target)
{
    const QString temp = target + QStringLiteral(".part~");
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return platform::Error{errno, QStringLiteral("%1: %2").arg(source, sysReason(errno))};
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return platform::Error{err, QStringLiteral("%1: %2").arg(source, sysReason(err))};
    }
    // whatever stands at the temporary name (a leftover, a planted link) goes;
    // the file is made new there, never opened through a link, and readable
    // by the user alone until it has the source's owner, group and mode
    ::unlink(native(temp).constData());
    const int out = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return platform::Error{err, QStringLiteral("%1: %2").arg(temp, sysReason(err))};
    }
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if ((err = WriteAll(out, buf, size_t(n))) != 0)
            break;
    }
    if (!err && ::fsync(out) != 0)
        err = errno;
    if (!err)
        giveOwnerAndMode(out, st);
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err && ::rename(native(temp).constData(), native(target).constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(native(temp).constData());
        return platform::Error{err, QStringLiteral("%1: %2").arg(target, sysReason(err))};
    }
    return {};
}

platform::Status MoveFileReplace(const QString &source, const QString &target)
{
    if (::rename(native(source).constData(), native(target).constData()) == 0)
        return {};
    const int err = errno;
    if (err != EXDEV)
        return platform::Error{err, QStringLiteral("%1: %2").arg(target, sysReason(err))};
    if (auto st = CopyFileReplace(source, target); !st)
        return st;
    ::unlink(native(source).constData());
    return {};
}

QDateTime GetFileWriteTime(const QString &fileName, bool local)
{
    struct stat st {};
    if (::stat(native(fileName).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return QDateTime();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return local ? utc.toLocalTime() : utc;
}

void SetFileTimes(const QString &fileName, bool local, const QDateTime &dt)
{
    QDateTime t = dt;
    if (local)
        t = QDateTime(dt.date(), dt.time(), Qt::LocalTime);
    else
        t = QDateTime(dt.date(), dt.time(), Qt::UTC);
    const qint64 ms = t.toMSecsSinceEpoch();
    struct timespec times[2];
    if (ms / 1000 >= kLatestFileTime) {
        times[0].tv_sec = time_t(kLatestFileTime);
        times[0].tv_nsec = 0;
    } else {
        // before 1970 the remainder is negative: the second below and a positive part
        const qint64 sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
        times[0].tv_sec = time_t(sec);
        times[0].tv_nsec = long(ms - sec * 1000) * 1000000;
    }
    times[1] = times[0];
    ::utimensat(AT_FDCWD, native(fileName).constData(), times, 0);
}

QDateTime BoundedFileTime(const QDateTime &utc)
{
    const QDateTime latest = QDateTime::fromSecsSinceEpoch(kLatestFileTime, Qt::UTC);
    return utc > latest ? latest : utc;
}

QDateTime UtcToLocal(const QDateTime &utc)
{
    return QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
}

QString OwnProgramName()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

void CarryFileMode(const QString &newFile, const QString &replaced)
{
    struct stat old {};
    if (::stat(native(replaced).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        const int fd = ::open(native(newFile).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            giveOwnerAndMode(fd, old);
            ::close(fd);
        }
        return;
    }
    mode_t mode = mode_t(kNewFileMode & ~platform::fileCreationMask());
    QFile f(newFile);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.read(4);
        if (head.startsWith("\x7f"
                            "ELF") ||
            head.startsWith("#!")) {
            if (mode & S_IRUSR)
                mode |= S_IXUSR;
            if (mode & S_IRGRP)
                mode |= S_IXGRP;
            if (mode & S_IROTH)
                mode |= S_IXOTH;
        }
    }
    ::chmod(native(newFile).constData(), mode);
}

void ReclaimDownload(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // only a regular file: what else stands there is nobody's download
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchown(fd, ::geteuid(), ::getegid());
        (void)::fchmod(fd, mode_t(kDownloadMode));
    }
    ::close(fd);
}

bool MakeFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += QLatin1Char('/') + part;
        struct stat st {};
        if (::stat(native(at).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // mkdir takes the umask away from the mode, never adds to it
        if (::mkdir(native(at).constData(), mode_t(kFolderMode)) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

} // namespace freshen
