#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Writes a file whole: the bytes go to a temporary file beside it, which then
// replaces the old file in one rename, so a crash or a full disk never leaves
// half a file behind. The error text names the file and the system's reason.
Status writeFileWhole(const QString &path, const QByteArray &bytes);

// The same with the caller's own error text: %1 the path, %2 the system's
// reason. The error code is the QFileDevice error.
Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText);

} // namespace platform
