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

namespace {

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which would race with other threads creating
// files). Linux reports it in /proc/self/status.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // read whole: the file's size reads as 0, so atEnd() is true at once
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// The mode the written file gets: an existing file keeps its own, a new one
// gets what any other file the user creates gets (0666 less the umask).
mode_t targetMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0666 & ~currentUmask();
}

enum class NameInPlace { Followed,
                         Replaced };

// Writes a temporary file beside the name and renames it over the name:
// rename(2) replaces the name in one step (QFile::rename would refuse an
// existing file), and a link there is replaced, not followed. Followed takes
// the mode of the file a link leads to and does not force the bytes to disk;
// Replaced takes the mode of a regular file at the name itself (a new file in
// the place of anything else) and syncs before the rename.
Status writeByRename(const QString &path, const QByteArray &bytes, const QString &failureText, NameInPlace mode)
{
    const auto fail = [&](const QString &reason) { return Error{int(QFileDevice::WriteError), failureText.arg(path, reason)}; };
    // the folder of the name itself, not of where a link there leads
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    if (mode == NameInPlace::Followed) {
        if (::fchmod(temp.handle(), targetMode(path)) != 0)
            return fail(QString::fromLocal8Bit(strerror(errno)));
    } else {
        struct stat st {};
        const bool regular = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (::fchmod(temp.handle(), regular ? st.st_mode & 07777 : 0666 & ~currentUmask()) != 0 || ::fsync(temp.handle()) != 0)
            return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    temp.setAutoRemove(false);
    return {};
}

} // namespace

bool giveTargetMode(QFileDevice &temp, const QString &target)
{
    return temp.handle() >= 0 && ::fchmod(temp.handle(), targetMode(target)) == 0;
}

Status writeFileWhole(const QString &path, const QByteArray &bytes)
{
    return writeFileWhole(path, bytes, QStringLiteral("cannot write %1: %2"));
}

Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    if (!giveTargetMode(f, path)) {
        f.cancelWriting();
        return Error{int(QFileDevice::PermissionsError), failureText.arg(path, QString::fromLocal8Bit(strerror(errno)))};
    }
    if (!f.commit())
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    return {};
}

Status writeFileWholeNotFollowing(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    return writeByRename(path, bytes, failureText, NameInPlace::Replaced);
}

Status writeFileWholeUnforced(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    return writeByRename(path, bytes, failureText, NameInPlace::Followed);
}

} // namespace platform
