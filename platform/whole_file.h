#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;
struct stat;

namespace platform {

// Writes a file whole: the bytes go to a temporary file beside it, which then
// replaces the old file in one rename, so a crash or a full disk never leaves
// half a file behind. The error text names the file and the system's reason.
Status writeFileWhole(const QString &path, const QByteArray &bytes);

// The same with the caller's own error text: %1 the path, %2 the system's
// reason. The error code is the QFileDevice error. Given permission bits are
// the file's from before its bytes are written; else it keeps its own mode.
Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText,
                      std::optional<unsigned> permissions = std::nullopt);

// The bytes in the place of whatever stands at path: they go to a new file
// beside it (made anew, never opened through anything standing there), which
// then takes the name in one rename. A symbolic link, a file with a second
// hard link, a FIFO or a device at path is replaced, never opened or written
// through, and what it led to is left as it was. The bytes are on the disk
// before the rename. The new file has the given permission bits from its
// start (a file holding a secret is never readable by others, not even for a
// moment); without them it takes those of the file it replaces when that is
// a regular file of the user's own with one link, else 0666 less the umask.
Status writeFileReplacing(const QString &path, const QByteArray &bytes, const QString &failureText,
                          std::optional<unsigned> permissions = std::nullopt);

// The same, but not forced to the disk: for files that are fetched again
// whenever they are needed (a crash can lose nothing that is not fetched
// again), where the forced write would cost more than the file is worth. A
// reader still never sees half a file, and a failed write leaves the old one.
Status writeFileWholeUnforced(const QString &path, const QByteArray &bytes, const QString &failureText);

// A file of the program's own: what it writes, locks or resumes at one of
// its own names (a log, its settings, its lock, a download) it takes only as
// a regular file of the user's own with one name, so that nothing another
// user planted there (a FIFO that would hold it, a link or a second name
// through which it would write another file, a file of another owner) is
// taken for its own.
enum class NotOwnFile { None,
                        SymbolicLink,
                        Fifo,
                        Folder,
                        Device,
                        Socket,
                        OtherKind,
                        SecondName,
                        OtherOwner };
// The parts of the rule a caller holds a file to, beyond a regular file.
enum OwnFileRule : unsigned { RegularFile = 0,
                              OneName = 1,
                              UsersOwn = 2,
                              OwnFile = OneName | UsersOwn };
struct OwnFileCheck {
    NotOwnFile refused = NotOwnFile::None;
    unsigned long long links = 1; // of a file refused for a second name
    unsigned owner = 0;           // of a file refused for its owner
    bool ok() const { return refused == NotOwnFile::None; }
};
// The file as stat(2), lstat(2) or fstat(2) gave it, held to the rule.
OwnFileCheck checkOwnFile(const struct stat &st, unsigned rule = OwnFile);
// What was refused, as the user is told: "на его месте стоит FIFO",
// "у него 2 имени (жесткие ссылки)", "он принадлежит другому пользователю
// (uid 1001)"; empty for a file that passed.
QString notOwnFileText(const OwnFileCheck &check);
// The reason of an open(2) with O_NOFOLLOW that failed with err: a
// symbolic link at the name (ELOOP) is named as such, else the system's text.
QString ownFileOpenText(int err);

// The process's file-creation mask (umask), read without changing it.
unsigned fileCreationMask();

// Gives a temporary file the mode of the file it is to replace: that file's
// own mode, or for a new file what any file the user makes gets (0666 less
// the umask) - temporary files are made 0600. False when it cannot be set.
bool giveTargetMode(QFileDevice &temp, const QString &target);

} // namespace platform
