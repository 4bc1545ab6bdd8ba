#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;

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

// Gives a temporary file the mode of the file it is to replace: that file's
// own mode, or for a new file what any file the user makes gets (0666 less
// the umask) - temporary files are made 0600. False when it cannot be set.
bool giveTargetMode(QFileDevice &temp, const QString &target);

} // namespace platform
