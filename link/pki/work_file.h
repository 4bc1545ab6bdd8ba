#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

namespace xlink {

// Writes a file of the PKI work folder whole: the bytes go to a temporary file
// beside it, which then replaces the file in one rename, so no reader ever sees
// half a file and a failed write leaves the old one (or none). Unlike a
// settings file it is not forced to the disk: what the work folder holds is
// downloaded again at every check and removed after it, so a crash can lose
// nothing that is not fetched again. failureText: %1 the path, %2 the reason.
platform::Status WriteWorkFile(const QString &path, const QByteArray &bytes, const QString &failureText);

} // namespace xlink
