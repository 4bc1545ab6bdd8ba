#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace platform {

// Writes a file whole: the bytes go to a temporary file beside it, which then
// replaces the old file in one rename, so a crash or a full disk never leaves
// half a file behind. The error text names the file and the system's reason.
Status writeFileWhole(const QString &path, const QByteArray &bytes);

// The same with the caller's own error text: %1 the path, %2 the system's
// reason. The error code is the QFileDevice error.
Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText);

// The same in the place of whatever stands at path: a symbolic link there is
// replaced by the file, never written through (the two above write to the
// file a link points at). A regular file replaced keeps its mode.
Status writeFileWholeNotFollowing(const QString &path, const QByteArray &bytes, const QString &failureText);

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
