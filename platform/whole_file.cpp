#include "platform/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

// umask() can only be read by setting it, which would race with other threads
// creating files: Linux reports the mask in /proc/self/status.
unsigned fileCreationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // read whole: the file's size reads as 0, so atEnd() is true at once
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
        }
    }
    return 022;
}

namespace {

// The mode the written file gets: an existing file keeps its own, a new one
// gets what any other file the user creates gets (0666 less the umask).
mode_t targetMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0666 & ~fileCreationMask();
}

// Whether the bytes are forced to the disk before the new file takes the name.
enum class Durability { Synced,
                        Unsynced };

// The permission bits a file written in the place of path gets: the given
// ones; else those of a regular file of the user's own with one link standing
// at the name itself (a link there is not followed: what it leads to, or the
// other names of a hard-linked file, may be anyone's, with any mode); else
// what any file the user creates gets (0666 less the umask).
mode_t replacingMode(const QString &path, std::optional<unsigned> permissions)
{
    if (permissions)
        return mode_t(*permissions & 07777);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && checkOwnFile(st, OwnFile).ok())
        return st.st_mode & 07777;
    return 0666 & ~fileCreationMask();
}

// Writes a temporary file beside the name and renames it over the name:
// rename(2) replaces the name in one step (QFile::rename would refuse an
// existing file), and whatever stands there - a link, a hard-linked file, a
// FIFO - is replaced, never opened or written through. The temporary file is
// made anew under a name of its own (O_EXCL, mode 0600), and gets its final
// mode before the rename: the name never shows the bytes with wider rights.
Status writeByRename(const QString &path, const QByteArray &bytes, const QString &failureText, Durability durability,
                     std::optional<unsigned> permissions)
{
    const auto fail = [&](const QString &reason) { return Error{int(QFileDevice::WriteError), failureText.arg(path, reason)}; };
    // the folder of the name itself, not of where a link there leads
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (::fchmod(temp.handle(), replacingMode(path, permissions)) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    if (durability == Durability::Synced && ::fsync(temp.handle()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    temp.setAutoRemove(false);
    return {};
}

} // namespace

OwnFileCheck checkOwnFile(const struct stat &st, unsigned rule)
{
    OwnFileCheck c;
    if (S_ISLNK(st.st_mode))
        c.refused = NotOwnFile::SymbolicLink;
    else if (S_ISFIFO(st.st_mode))
        c.refused = NotOwnFile::Fifo;
    else if (S_ISDIR(st.st_mode))
        c.refused = NotOwnFile::Folder;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        c.refused = NotOwnFile::Device;
    else if (S_ISSOCK(st.st_mode))
        c.refused = NotOwnFile::Socket;
    else if (!S_ISREG(st.st_mode))
        c.refused = NotOwnFile::OtherKind;
    else if ((rule & OneName) && st.st_nlink != 1)
        c.refused = NotOwnFile::SecondName;
    else if ((rule & UsersOwn) && st.st_uid != ::geteuid())
        c.refused = NotOwnFile::OtherOwner;
    c.links = st.st_nlink;
    c.owner = st.st_uid;
    return c;
}

QString notOwnFileText(const OwnFileCheck &check)
{
    switch (check.refused) {
    case NotOwnFile::None: return QString();
    case NotOwnFile::SymbolicLink: return QStringLiteral("на его месте стоит символическая ссылка");
    case NotOwnFile::Fifo: return QStringLiteral("на его месте стоит FIFO");
    case NotOwnFile::Folder: return QStringLiteral("на его месте стоит каталог");
    case NotOwnFile::Device: return QStringLiteral("на его месте стоит устройство");
    case NotOwnFile::Socket: return QStringLiteral("на его месте стоит сокет");
    case NotOwnFile::OtherKind: return QStringLiteral("это не обычный файл");
    case NotOwnFile::SecondName: return QStringLiteral("у него %1 имени (жесткие ссылки)").arg(check.links);
    case NotOwnFile::OtherOwner: return QStringLiteral("он принадлежит другому пользователю (uid %1)").arg(check.owner);
    }
    return QString();
}

QString ownFileOpenText(int err)
{
    return err == ELOOP ? notOwnFileText({NotOwnFile::SymbolicLink}) : QString::fromLocal8Bit(strerror(err));
}

bool giveTargetMode(QFileDevice &temp, const QString &target)
{
    return temp.handle() >= 0 && ::fchmod(temp.handle(), targetMode(target)) == 0;
}

Status writeFileWhole(const QString &path, const QByteArray &bytes)
{
    return writeFileWhole(path, bytes, QStringLiteral("cannot write %1: %2"));
}

Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText,
                      std::optional<unsigned> permissions)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    if (permissions ? ::fchmod(f.handle(), mode_t(*permissions & 07777)) != 0 : !giveTargetMode(f, path)) {
        f.cancelWriting();
        return Error{int(QFileDevice::PermissionsError), failureText.arg(path, QString::fromLocal8Bit(strerror(errno)))};
    }
    if (f.write(bytes) != bytes.size())
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    if (!f.commit())
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    return {};
}

Status writeFileReplacing(const QString &path, const QByteArray &bytes, const QString &failureText,
                          std::optional<unsigned> permissions)
{
    return writeByRename(path, bytes, failureText, Durability::Synced, permissions);
}

Status writeFileWholeUnforced(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    return writeByRename(path, bytes, failureText, Durability::Unsynced, std::nullopt);
}

} // namespace platform
