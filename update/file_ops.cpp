#include "update/file_ops.h"

#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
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

// Whether the owner of a file may be trusted with it: the running user or root.
bool trustedOwner(uid_t uid)
{
    return uid == ::geteuid() || uid == 0;
}

// The canonical form of the deepest part of path that exists, followed by
// the parts that do not exist yet.
QString resolvedAsFarAsExists(const QString &path)
{
    QString head = QDir::cleanPath(path);
    QStringList tail;
    int looks = 0;
    while (!head.isEmpty()) {
        const QFileInfo fi(head);
        if (fi.exists() || fi.isSymLink()) {
            const QString canonical = fi.canonicalFilePath();
            if (!canonical.isEmpty()) {
                tail.prepend(canonical);
                return tail.join(QLatin1Char('/'));
            }
            // A dangling link: where it leads is unknown. A part renamed
            // away while it was resolved is looked at again (it may be back
            // by now), or taken as one that does not exist.
            struct stat st {};
            const bool there = ::lstat(native(head).constData(), &st) == 0;
            const bool gone = !there && errno == ENOENT;
            if (there && S_ISLNK(st.st_mode))
                return QString();
            if (!gone) {
                if (++looks > 100)
                    return QString();
                continue;
            }
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        tail.prepend(head.mid(slash + 1));
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return QString();
}

// The extended attribute that holds a file's access ACL beyond its mode:
// present only when the file has named users or groups (and so a mask).
const char kAccessAcl[] = "system.posix_acl_access";

// Whether a failure to read an ACL means the file has none: none set, or a
// file system that keeps none.
bool noAcl(int err)
{
    return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP;
}

// The access ACL that get reads (as fgetxattr or lgetxattr would): empty
// when the file has none.
template <class Get>
platform::Result<QByteArray> readAcl(Get get)
{
    for (;;) {
        const ssize_t n = get(nullptr, 0);
        if (n < 0)
            return noAcl(errno) ? platform::Result<QByteArray>(QByteArray()) : platform::Error{errno, sysReason(errno)};
        QByteArray value(qsizetype(n), Qt::Uninitialized);
        const ssize_t got = get(value.data(), size_t(n));
        if (got < 0 && errno == ERANGE)
            continue; // it grew meanwhile
        if (got < 0)
            return noAcl(errno) ? platform::Result<QByteArray>(QByteArray()) : platform::Error{errno, sysReason(errno)};
        value.truncate(qsizetype(got));
        return value;
    }
}

// The access ACL of the open file.
platform::Result<QByteArray> aclOf(int fd)
{
    return readAcl([fd](char *buf, size_t size) { return ::fgetxattr(fd, kAccessAcl, buf, size); });
}

// The access ACL of the regular file name in the folder dirFd, which old
// describes: read through the file opened (a link put there since is not
// followed), or, when the user may not open it, at its name.
platform::Result<QByteArray> aclAt(int dirFd, const QString &name, const struct stat &old)
{
    const int fd = ::openat(dirFd, native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        const bool same = ::fstat(fd, &st) == 0 && st.st_dev == old.st_dev && st.st_ino == old.st_ino;
        auto acl = same ? aclOf(fd) : platform::Result<QByteArray>(platform::Error{EAGAIN, QStringLiteral("файл заменен другим")});
        ::close(fd);
        return acl;
    }
    const QByteArray at = "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + native(name);
    return readAcl([&at](char *buf, size_t size) { return ::lgetxattr(at.constData(), kAccessAcl, buf, size); });
}

// Gives the open file the access ACL acl, or takes any away when acl is empty.
platform::Status giveAcl(int fd, const QByteArray &acl)
{
    if (acl.isEmpty()) {
        (void)::fremovexattr(fd, kAccessAcl);
        return {};
    }
    if (::fsetxattr(fd, kAccessAcl, acl.constData(), size_t(acl.size()), 0) != 0)
        return platform::Error{errno, sysReason(errno)};
    return {};
}

// Gives the open file the owner, the group, the access ACL acl and the mode
// bits (setuid, setgid and sticky included) of old, as far as the running
// user may: a bit that stands for an owner or a group the file could not be
// given is not carried. The owner goes first, since a change of owner takes
// those bits away; the mode goes last, its group bits being the mask of the
// ACL. An ACL that cannot be given is an error, and the mode is then not
// given either.
platform::Status giveOwnerAndMode(int fd, const struct stat &old, const QByteArray &acl)
{
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return platform::Error{errno, sysReason(errno)};
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
        if (::fstat(fd, &now) != 0)
            now.st_uid = now.st_gid = ~0u;
    }
    if (auto st = giveAcl(fd, acl); !st)
        return st;
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    (void)::fchmod(fd, mode);
    return {};
}

FileIdentity identityOf(const struct stat &st)
{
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

// Whether the open file still stands as opened describes it: the same file,
// of the same size and times (a write, a truncation or an extension changes
// them).
bool standsAsOpened(int fd, const FileIdentity &opened)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && identityOf(st) == opened;
}

} // namespace

QString ShownName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return out;
}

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

platform::Result<QString> PathInside(const QString &folder, const QString &relative)
{
    const QString base = QFileInfo(folder).absoluteFilePath();
    const QString joined = base + QLatin1Char('/') + relative;
    const QString root = resolvedAsFarAsExists(base);
    const QString resolved = resolvedAsFarAsExists(joined);
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
        return platform::Error{1, QStringLiteral("путь \"%1\" выходит за пределы каталога %2").arg(relative, ShownName(folder))};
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
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(path), sysReason(err))};
    }
    if (!platform::checkOwnFile(st, platform::RegularFile).ok())
        return platform::Error{1, QStringLiteral("%1: не обычный файл").arg(ShownName(path))};
    return identityOf(st);
}

platform::OwnFileCheck FileIdentity::OwnCheck() const
{
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_uid = owner;
    st.st_nlink = links;
    return platform::checkOwnFile(st, platform::OwnFile);
}

HeldDescriptor::HeldDescriptor(HeldDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

HeldDescriptor &HeldDescriptor::operator=(HeldDescriptor &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

HeldDescriptor::~HeldDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString OpenedFolder::pathOf(const QString &name) const
{
    return m_path == QLatin1String("/") ? m_path + name : m_path + QLatin1Char('/') + name;
}

platform::Result<OpenedFolder> OpenedFolder::Open(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const int fd = ::open(native(clean).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("каталог %1 не открывается: %2").arg(ShownName(clean), sysReason(err))};
    }
    OpenedFolder f;
    f.m_fd = fd;
    f.m_path = clean;
    return f;
}

platform::Result<OpenedFolder> OpenedFolder::OwnBelow(const QString &relative, bool make, FolderLinks links) const
{
    OpenedFolder at;
    at.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    at.m_path = m_path;
    if (at.m_fd < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("каталог %1 не открывается: %2").arg(ShownName(m_path), sysReason(err))};
    }
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString next = at.pathOf(part);
        auto refused = [&next](int err, const QString &why) {
            return platform::Error{err, QStringLiteral("каталог %1 не годится: %2").arg(ShownName(next), why)};
        };
        // a listed path is normalised: it never climbs out of the folder
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return refused(EINVAL, sysReason(EINVAL));
        const QByteArray name = native(part);
        // a link at the name is not followed, whatever it points at
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(at.m_fd, name.constData(), flags);
        if (fd < 0 && errno == ENOENT && make) {
            // mkdir takes the umask away from the mode, never adds to it
            if (::mkdirat(at.m_fd, name.constData(), mode_t(kFolderMode)) != 0 && errno != EEXIST)
                return refused(errno, sysReason(errno));
            fd = ::openat(at.m_fd, name.constData(), flags);
        }
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            if ((err == ENOTDIR || err == ELOOP) && ::fstatat(at.m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode) && links == FolderLinks::Followed) {
                    auto through = at.throughLink(part, st);
                    if (!through)
                        return through.error();
                    at = std::move(through).value();
                    continue;
                }
                return refused(err, S_ISLNK(st.st_mode) ? platform::notOwnFileText({platform::NotOwnFile::SymbolicLink})
                                                        : QStringLiteral("это не каталог"));
            }
            return refused(err, sysReason(err));
        }
        OpenedFolder below;
        below.m_fd = fd;
        below.m_path = next;
        if (const QString why = OwnFolderRefusal(fd); !why.isEmpty())
            return refused(EPERM, why);
        at = std::move(below);
    }
    return at;
}

platform::Result<OpenedFolder> OpenedFolder::throughLink(const QString &name, const struct stat &link) const
{
    const QString place = pathOf(name);
    auto refused = [&place](int err, const QString &why) {
        return platform::Error{err, QStringLiteral("каталог %1 не годится: %2").arg(ShownName(place), why)};
    };
    // where it leads, read once
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(m_fd, native(name).constData(), text.data(), size_t(text.size()));
    if (n < 0 || n >= text.size()) {
        const int err = n < 0 ? errno : ENAMETOOLONG;
        return refused(err, sysReason(err));
    }
    text.truncate(n);
    const QString leads = QFile::decodeName(text);
    const QString stands = QStringLiteral("на его месте стоит символическая ссылка на %1").arg(ShownName(leads));
    if (!trustedOwner(link.st_uid))
        return refused(EPERM, QStringLiteral("%1, она принадлежит другому пользователю (uid %2)").arg(stands).arg(link.st_uid));
    // The folder it leads to, by the path the link gives from the folder it
    // stands in: held to the start-up rule, no one but root and the user can
    // change what that path names, so the folder opened by it is the one
    // looked at.
    const QString way = leads.startsWith(QLatin1Char('/')) ? leads : pathOf(leads);
    const int fd = ::open(native(way).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refused(err, QStringLiteral("%1: %2").arg(stands, sysReason(err)));
    }
    OpenedFolder f;
    f.m_fd = fd;
    // The folder opened, by the path the system gives for it (no link and no
    // ".." on it): that folder and every folder on the way to it from / are
    // held to the rule, and so is the way the link's text takes to it, each
    // link and ".." on it followed as the system follows them.
    QByteArray real(4096, Qt::Uninitialized);
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t r = ::readlink(fdPath.constData(), real.data(), size_t(real.size()));
    if (r <= 0 || r >= real.size() || real.at(0) != '/') {
        const int err = r < 0 ? errno : ENAMETOOLONG;
        return refused(err, QStringLiteral("%1: путь открытого каталога не известен: %2").arg(stands, sysReason(err)));
    }
    real.truncate(r);
    f.m_path = QFile::decodeName(real);
    struct stat opened {};
    struct stat there {};
    if (::fstat(fd, &opened) != 0 || ::stat(real.constData(), &there) != 0 || opened.st_dev != there.st_dev || opened.st_ino != there.st_ino)
        return refused(EAGAIN, QStringLiteral("%1; каталог %2, куда она ведет, сменился, пока его открывали").arg(stands, ShownName(f.m_path)));
    QString why = OthersCanChangeFolder(f.m_path);
    if (why.isEmpty())
        why = OthersCanChangeFolder(way);
    if (!why.isEmpty())
        return refused(EPERM, QStringLiteral("%1; каталог %2, куда она ведет, не годится: %3").arg(stands, ShownName(f.m_path), why));
    return f;
}

platform::Result<OpenedFile> OpenedFile::take(int fd, const QString &path)
{
    if (fd < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("файл %1 не читается: %2").arg(ShownName(path), sysReason(err))};
    }
    OpenedFile f;
    f.m_fd = fd;
    f.m_path = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("файл %1 не читается: %2").arg(ShownName(path), sysReason(err))};
    }
    if (!platform::checkOwnFile(st, platform::RegularFile).ok())
        return platform::Error{1, QStringLiteral("%1: не обычный файл").arg(ShownName(path))};
    f.m_opened = identityOf(st);
    return f;
}

platform::Result<OpenedFile> OpenedFile::Open(const QString &path)
{
    // O_NONBLOCK: a FIFO in a file's place does not hold the run
    return take(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), path);
}

platform::Result<OpenedFile> OpenedFile::Open(const OpenedFolder &folder, const QString &name)
{
    return take(::openat(folder.fd(), native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), folder.pathOf(name));
}

platform::Result<FileIdentity> OpenedFile::Identity() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(m_path), sysReason(err))};
    }
    return identityOf(st);
}

BoundedRead::BoundedRead(int fd, const FileIdentity &opened, QString path) : m_fd(fd), m_opened(opened), m_path(std::move(path))
{
}

bool BoundedRead::fail(int err, const QString &why)
{
    m_failed = true;
    m_error = platform::Error{err, QStringLiteral("файл %1 %2").arg(ShownName(m_path), why)};
    return false;
}

qint64 BoundedRead::read(char *buf, qint64 max)
{
    if (m_failed)
        return -1;
    const qint64 want = qMin(max, m_opened.size - m_at);
    if (want <= 0) {
        // the end: the file once more, an empty one included
        if (!standsAsOpened(m_fd, m_opened)) {
            fail(EAGAIN, QStringLiteral("изменился во время чтения"));
            return -1;
        }
        return 0;
    }
    for (;;) {
        // from the place reached, whoever read the descriptor before
        const ssize_t n = ::pread(m_fd, buf, size_t(want), off_t(m_at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno, QStringLiteral("не читается: %1").arg(sysReason(errno)));
            return -1;
        }
        // a block that ends early, or a file that is no longer as it was
        // opened: the bytes read are not those of one state of the file
        if (n == 0 || !standsAsOpened(m_fd, m_opened)) {
            fail(EAGAIN, QStringLiteral("изменился во время чтения"));
            return -1;
        }
        m_at += n;
        return n;
    }
}

platform::Result<QByteArray> BoundedRead::readAll(qint64 max)
{
    if (m_opened.size > max)
        return platform::Error{EFBIG, QStringLiteral("файл %1 больше %2 байт").arg(ShownName(m_path)).arg(max)};
    QByteArray bytes(qsizetype(m_opened.size - m_at), Qt::Uninitialized);
    for (qsizetype got = 0; got < bytes.size();) {
        const qint64 n = read(bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return m_failed ? m_error : platform::Error{EAGAIN, QStringLiteral("файл %1 изменился во время чтения").arg(ShownName(m_path))};
        got += qsizetype(n);
    }
    if (!standsAsOpened(m_fd, m_opened)) {
        fail(EAGAIN, QStringLiteral("изменился во время чтения"));
        return m_error;
    }
    return bytes;
}

namespace {

// What the reading gives from its start to its end, as FileContent.
platform::Result<FileContent> contentRead(BoundedRead &in)
{
    FileContent c;
    c.crc = kListCrcStart;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QByteArray buf(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0)
            return in.error();
        if (n == 0)
            break;
        c.size += n;
        c.crc = UpdateListCrc(c.crc, buf.constData(), n);
        sha.addData(QByteArrayView(buf.constData(), n));
    }
    c.sha256 = sha.result();
    return c;
}

} // namespace

platform::Result<FileContent> ContentOf(int fd, const QString &path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("файл %1 не читается: %2").arg(ShownName(path), sysReason(err))};
    }
    BoundedRead in(fd, identityOf(st), path);
    return contentRead(in);
}

platform::Result<FileContent> OpenedFile::Content() const
{
    BoundedRead in = Reader();
    return contentRead(in);
}

platform::Result<FileContent> ContentOf(const QString &path)
{
    auto file = OpenedFile::Open(path);
    if (!file)
        return file.error();
    return file.value().Content();
}

namespace {

// The last step of a copy made under a temporary name beside target in the
// folder: when every step before went well (err 0), the copy takes target's
// name; otherwise, or when that fails, the temporary file goes.
platform::Status renameOrDrop(const OpenedFolder &folder, const QString &temp, const QString &target, int err, const QString &why = QString())
{
    if (!err && ::renameat(folder.fd(), native(temp).constData(), folder.fd(), native(target).constData()) != 0)
        err = errno;
    if (err) {
        ::unlinkat(folder.fd(), native(temp).constData(), 0);
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(folder.pathOf(target)), why.isEmpty() ? sysReason(err) : why)};
    }
    return {};
}

// The parts of the open file in that hold data, below size, each handed to
// take(from, to) in order (a hole, which reads as zeros, is no part): on a
// file system that tells no holes, the whole file. False when take says so.
template <class Take>
bool forEachDataPart(int in, qint64 size, Take take)
{
    for (qint64 at = 0; at < size;) {
        off_t data = ::lseek(in, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return true; // a hole up to the end
        off_t hole = data < 0 ? off_t(size) : ::lseek(in, data, SEEK_HOLE);
        if (data < 0)
            data = off_t(at); // holes not told: all data
        if (hole < 0 || qint64(hole) > size)
            hole = off_t(size);
        if (qint64(data) >= size)
            return true;
        if (hole <= data)
            hole = off_t(size);
        if (!take(qint64(data), qint64(hole)))
            return false;
        at = qint64(hole);
    }
    return true;
}

// Copies what the open file in (named source in messages) held when old was
// taken of it over target in the folder, through a temporary file beside it
// made anew, and gives the copy the owner, the group and the mode of old and
// the access ACL of in. Nothing past old's size is read, a hole is kept as a
// hole, data that would not fit into the space free for users there is not
// written, and a change of the file while it is copied fails the copy.
platform::Status copyOpenedReplace(int in, const struct stat &old, const QString &source, const OpenedFolder &folder, const QString &target)
{
    const FileIdentity opened = identityOf(old);
    const qint64 size = opened.size;
    auto acl = aclOf(in);
    if (!acl)
        return platform::Error{acl.error().code, QStringLiteral("%1: список прав доступа (ACL) не читается: %2").arg(ShownName(folder.pathOf(target)), acl.error().text)};
    const QString changed = QStringLiteral("файл %1 изменился во время копирования").arg(ShownName(source));
    // the data it holds against the room there: a copy that would fill the
    // disk is not begun
    qint64 data = 0;
    forEachDataPart(in, size, [&data](qint64 from, qint64 to) {
        data += to - from;
        return true;
    });
    struct statvfs room {};
    if (::fstatvfs(folder.fd(), &room) == 0) {
        const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
        if (data > free)
            return platform::Error{ENOSPC, QStringLiteral("файл %1 не помещается в каталог %2: данных в нем %3 байт, свободно %4 байт")
                                               .arg(ShownName(source), ShownName(folder.path()))
                                               .arg(data)
                                               .arg(free)};
    }
    const QString temp = target + QStringLiteral(".part~");
    const QByteArray nTemp = native(temp);
    // whatever stands at the temporary name (a leftover, a planted link) goes;
    // the file is made new there, never opened through a link, and readable
    // by the user alone until it has the source's owner, group and mode
    ::unlinkat(folder.fd(), nTemp.constData(), 0);
    const int out = ::openat(folder.fd(), nTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(folder.pathOf(temp)), sysReason(err))};
    }
    QByteArray buf(1024 * 1024, Qt::Uninitialized);
    int err = 0;
    QString why;
    const auto copyPart = [&](qint64 from, qint64 to) {
        if (::lseek(out, off_t(from), SEEK_SET) < 0) {
            err = errno;
            return false;
        }
        for (qint64 at = from; at < to;) {
            const ssize_t n = ::pread(in, buf.data(), size_t(qMin<qint64>(buf.size(), to - at)), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                return false;
            }
            // a block that ends early or a file no longer as it was opened
            if (n == 0 || !standsAsOpened(in, opened)) {
                err = EAGAIN;
                why = changed;
                return false;
            }
            if ((err = WriteAll(out, buf.constData(), size_t(n))) != 0)
                return false;
            at += n;
        }
        return true;
    };
    forEachDataPart(in, size, copyPart);
    // the holes up to the end, and the size it had
    if (!err && ::ftruncate(out, off_t(size)) != 0)
        err = errno;
    if (!err && ::fsync(out) != 0)
        err = errno;
    if (!err && !standsAsOpened(in, opened)) {
        err = EAGAIN;
        why = changed;
    }
    if (!err) {
        if (auto given = giveOwnerAndMode(out, old, acl.value()); !given) {
            err = given.error().code;
            why = QStringLiteral("список прав доступа (ACL) не переносится на копию: %1").arg(given.error().text);
        }
    }
    if (::close(out) != 0 && !err)
        err = errno;
    if (why == changed) {
        // named as the file it is, not as the copy that was not made
        ::unlinkat(folder.fd(), nTemp.constData(), 0);
        return platform::Error{err, changed};
    }
    return renameOrDrop(folder, temp, target, err, why);
}

// Puts a link with the text of the link name in from over target in to
// (through a temporary name beside it), of the same owner as far as the
// running user may give it: a link is kept as the name it is, never as what
// it points at.
platform::Status copyLinkReplace(const OpenedFolder &from, const QString &name, const struct stat &old, const OpenedFolder &to, const QString &target)
{
    QByteArray text(qMax<qsizetype>(qsizetype(old.st_size), 255) + 1, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(from.fd(), native(name).constData(), text.data(), size_t(text.size()));
    if (n < 0 || n >= text.size()) {
        const int err = n < 0 ? errno : ENAMETOOLONG;
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(from.pathOf(name)), sysReason(err))};
    }
    text.truncate(n);
    const QString temp = target + QStringLiteral(".part~");
    const QByteArray nTemp = native(temp);
    ::unlinkat(to.fd(), nTemp.constData(), 0);
    int err = 0;
    if (::symlinkat(text.constData(), to.fd(), nTemp.constData()) != 0)
        err = errno;
    if (!err)
        (void)::fchownat(to.fd(), nTemp.constData(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW);
    return renameOrDrop(to, temp, target, err);
}

// The mode of a new file: 0644 less the umask, executable for those who may
// read it when the open file starts like a program.
mode_t newFileMode(int fd)
{
    mode_t mode = mode_t(kNewFileMode & ~platform::fileCreationMask());
    char head[4] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    const QByteArray start(head, n > 0 ? qsizetype(n) : 0);
    if (start.startsWith("\x7f"
                         "ELF") ||
        start.startsWith("#!")) {
        if (mode & S_IRUSR)
            mode |= S_IXUSR;
        if (mode & S_IRGRP)
            mode |= S_IXGRP;
        if (mode & S_IROTH)
            mode |= S_IXOTH;
    }
    return mode;
}

// The folder of path, held open, and the name of path in it.
struct FolderAndName {
    platform::Result<OpenedFolder> folder;
    QString name;
};

FolderAndName folderAndName(const QString &path)
{
    const QFileInfo fi(path);
    return {OpenedFolder::Open(fi.absolutePath()), fi.fileName()};
}

} // namespace

platform::Status CopyFileReplace(const OpenedFolder &from, const QString &name, const OpenedFolder &to, const QString &toName)
{
    const QByteArray nName = native(name);
    struct stat st {};
    if (::fstatat(from.fd(), nName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(from.pathOf(name)), sysReason(err))};
    }
    if (S_ISLNK(st.st_mode))
        return copyLinkReplace(from, name, st, to, toName);
    // a link put there since is not followed, a FIFO not waited for
    const int in = ::openat(from.fd(), nName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(from.pathOf(name)), sysReason(err))};
    }
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(from.pathOf(name)), sysReason(err))};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return platform::Error{1, QStringLiteral("%1: не обычный файл").arg(ShownName(from.pathOf(name)))};
    }
    auto st2 = copyOpenedReplace(in, st, from.pathOf(name), to, toName);
    ::close(in);
    return st2;
}

platform::Status CopyFileReplace(const QString &source, const QString &target)
{
    auto from = folderAndName(source);
    if (!from.folder)
        return from.folder.error();
    auto to = folderAndName(target);
    if (!to.folder)
        return to.folder.error();
    return CopyFileReplace(from.folder.value(), from.name, to.folder.value(), to.name);
}

platform::Status MoveFileReplace(const OpenedFolder &from, const QString &name, const OpenedFolder &to, const QString &toName, int sourceFd)
{
    if (::renameat(from.fd(), native(name).constData(), to.fd(), native(toName).constData()) == 0)
        return {};
    const int err = errno;
    if (err != EXDEV)
        return platform::Error{err, QStringLiteral("%1: %2").arg(ShownName(to.pathOf(toName)), sysReason(err))};
    // another file system: a copy, read from the file that was checked when
    // it is given, and then the source goes
    struct stat st {};
    if (sourceFd >= 0 && ::fstat(sourceFd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto copied = copyOpenedReplace(sourceFd, st, from.pathOf(name), to, toName); !copied)
            return copied;
    } else if (auto copied = CopyFileReplace(from, name, to, toName); !copied) {
        return copied;
    }
    ::unlinkat(from.fd(), native(name).constData(), 0);
    return {};
}

platform::Status MoveFileReplace(const QString &source, const QString &target, int sourceFd)
{
    auto from = folderAndName(source);
    if (!from.folder)
        return from.folder.error();
    auto to = folderAndName(target);
    if (!to.folder)
        return to.folder.error();
    return MoveFileReplace(from.folder.value(), from.name, to.folder.value(), to.name, sourceFd);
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

platform::Status CarryFileMode(int fd, const OpenedFolder &folder, const QString &name)
{
    // what stands at the name itself: a link there is not followed
    struct stat old {};
    const bool found = ::fstatat(folder.fd(), native(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISREG(old.st_mode)) {
        auto acl = aclAt(folder.fd(), name, old);
        if (!acl)
            return platform::Error{acl.error().code, QStringLiteral("список прав доступа (ACL) файла %1 не читается: %2").arg(ShownName(folder.pathOf(name)), acl.error().text)};
        if (auto given = giveOwnerAndMode(fd, old, acl.value()); !given)
            return platform::Error{given.error().code, QStringLiteral("список прав доступа (ACL) файла %1 не переносится на новый файл: %2")
                                                           .arg(ShownName(folder.pathOf(name)), given.error().text)};
        return {};
    }
    const mode_t mode = newFileMode(fd);
    if (found && S_ISLNK(old.st_mode)) {
        // a link is replaced as the name it is: the new file is the link's
        // owner's, with the mode of a new file, never that of what it points at
        struct stat asNew = old;
        asNew.st_mode = S_IFREG | mode;
        return giveOwnerAndMode(fd, asNew, QByteArray());
    }
    (void)giveAcl(fd, QByteArray());
    (void)::fchmod(fd, mode);
    return {};
}

platform::Status CarryFileMode(int fd, const QString &replaced)
{
    auto at = folderAndName(replaced);
    if (!at.folder)
        return at.folder.error();
    return CarryFileMode(fd, at.folder.value(), at.name);
}

void ReclaimDownload(int fd)
{
    struct stat st {};
    // only a regular file: what else stands there is nobody's download
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchown(fd, ::geteuid(), ::getegid());
        (void)giveAcl(fd, QByteArray());
        (void)::fchmod(fd, mode_t(kDownloadMode));
    }
}

void ReclaimDownload(const OpenedFolder &folder, const QString &name)
{
    const int fd = ::openat(folder.fd(), native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ReclaimDownload(fd);
    ::close(fd);
}

void ReclaimDownload(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ReclaimDownload(fd);
    ::close(fd);
}

namespace {

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(unsigned(mode & 07777), 4, 8, QLatin1Char('0'));
}

QString groupName(gid_t gid)
{
    const struct group *gr = ::getgrgid(gid);
    return gr && gr->gr_name && *gr->gr_name ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Whether the running user is the one member of the group: the group lists
// no one else, no other user has it as his primary group, and he is in it.
// A group of no member at all is no user's own: a set-group-ID program of
// it writes as it.
bool onlyMemberIsUs(gid_t gid)
{
    const uid_t self = ::geteuid();
    QList<QByteArray> listed;
    {
        const struct group *gr = ::getgrgid(gid);
        if (!gr)
            return false;
        for (char **m = gr->gr_mem; m && *m; ++m)
            listed << QByteArray(*m);
    }
    bool member = false;
    for (const QByteArray &name : listed) {
        const struct passwd *pw = ::getpwnam(name.constData());
        if (!pw || pw->pw_uid != self)
            return false;
        member = true;
    }
    ::setpwent();
    bool others = false;
    while (const struct passwd *pw = ::getpwent()) {
        if (pw->pw_gid != gid)
            continue;
        if (pw->pw_uid != self) {
            others = true;
            break;
        }
        member = true;
    }
    ::endpwent();
    return member && !others;
}

// Whether the file has an access ACL beyond its mode (named users or
// groups, under a mask that its group bits show), as get reads it (as
// fgetxattr or lgetxattr would): one that cannot be read counts as one.
template <class Get>
bool extendedAcl(Get get)
{
    const ssize_t n = get(nullptr, 0);
    return n > 0 || (n < 0 && !noAcl(errno));
}

// Who besides the running user may write into the folder st describes:
// "другие пользователи", "пользователи группы <name>", the users and groups
// of its ACL (whose mask the group bits are), or empty for no one.
template <class Get>
QString otherWriters(const struct stat &st, Get getAcl)
{
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("другие пользователи");
    if (!(st.st_mode & S_IWGRP))
        return QString();
    if (extendedAcl(getAcl))
        return QStringLiteral("пользователи и группы из его списка прав доступа (ACL)");
    if (!onlyMemberIsUs(st.st_gid))
        return QStringLiteral("пользователи группы %1").arg(groupName(st.st_gid));
    return QString();
}

} // namespace

QString OwnFolderRefusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return sysReason(errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("это не каталог");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("он принадлежит другому пользователю (uid %1)").arg(st.st_uid);
    const auto acl = [fd](char *buf, size_t size) { return ::fgetxattr(fd, kAccessAcl, buf, size); };
    if (const QString who = otherWriters(st, acl); !who.isEmpty())
        return QStringLiteral("в него могут писать %1 (права %2)").arg(who, modeText(st.st_mode));
    return QString();
}

QString OthersCanChangeFolder(const QString &path, bool above)
{
    // Each folder the system passes through to reach path, each link on the
    // way followed as the system follows it, and where it ends.
    struct Step {
        QString path;
        struct stat st;
    };
    std::vector<Step> steps;
    // The path as the system reads it: "x/.." is x's parent only once x is
    // reached (a link at x leads elsewhere), so nothing is cleaned away first.
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList todo = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = QStringLiteral("/");
    auto join = [](const QString &folder, const QString &name) { return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name; };
    struct stat st {};
    if (::stat("/", &st) != 0)
        return sysReason(errno);
    steps.push_back({at, st});
    int links = 0;
    while (!todo.isEmpty()) {
        const QString name = todo.takeFirst();
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // at is a folder reached already: its parent is the one above it
            at = QFileInfo(at).absolutePath();
            continue;
        }
        const QString next = join(at, name);
        if (::lstat(native(next).constData(), &st) != 0)
            return QStringLiteral("%1: %2").arg(ShownName(next), sysReason(errno));
        if (S_ISLNK(st.st_mode)) {
            steps.push_back({next, st});
            if (++links > 40)
                return QStringLiteral("%1: %2").arg(ShownName(next), sysReason(ELOOP));
            QByteArray text(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(native(next).constData(), text.data(), size_t(text.size()));
            if (n < 0 || n >= text.size())
                return QStringLiteral("%1: %2").arg(ShownName(next), sysReason(n < 0 ? errno : ENAMETOOLONG));
            const QString target = QFile::decodeName(text.left(n));
            if (target.startsWith(QLatin1Char('/')))
                at = QStringLiteral("/");
            todo = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 не каталог").arg(ShownName(next));
        steps.push_back({next, st});
        at = next;
    }
    for (const Step &s : steps) {
        if (S_ISLNK(s.st.st_mode)) {
            // a link in a folder others may write (with the sticky bit) is its owner's to replace
            if (!trustedOwner(s.st.st_uid))
                return QStringLiteral("ссылка %1 на пути к нему принадлежит другому пользователю (uid %2)").arg(ShownName(s.path)).arg(s.st.st_uid);
            continue;
        }
        const bool itself = !above && s.path == at;
        if (!trustedOwner(s.st.st_uid))
            return itself ? QStringLiteral("он принадлежит другому пользователю (uid %1)").arg(s.st.st_uid)
                          : QStringLiteral("каталог %1 на пути к нему принадлежит другому пользователю (uid %2)").arg(ShownName(s.path)).arg(s.st.st_uid);
        // others may put their own files in the folder itself; in a folder
        // above it, without the sticky bit, they may rename what is in it
        const QByteArray at = native(s.path);
        const QString who = otherWriters(s.st, [&at](char *buf, size_t size) { return ::lgetxattr(at.constData(), kAccessAcl, buf, size); });
        if (itself && !who.isEmpty())
            return QStringLiteral("в него могут писать %1 (права %2)").arg(who, modeText(s.st.st_mode));
        if (!itself && !who.isEmpty() && !(s.st.st_mode & S_ISVTX))
            return QStringLiteral("в каталог %1 на пути к нему могут писать %2 (права %3)").arg(ShownName(s.path), who, modeText(s.st.st_mode));
    }
    return QString();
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
