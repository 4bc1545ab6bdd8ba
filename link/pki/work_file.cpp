/*
 * Writes bytes to a path by way of a hidden temporary file in the same folder, which is filled,
 * flushed, given the target's mode and then renamed over the path. Any failure returns a
 * WriteError whose text fills failureText with the path and the reason.
 */
#include "link/pki/work_file.h"

#include "platform/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xlink {

platform::Status WriteWorkFile(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    const auto fail = [&](const QString &reason) {
        return platform::Error{int(QFileDevice::WriteError), failureText.arg(path, reason)};
    };
    // The temporary name is the target's name behind a dot with a unique suffix, in the target's
    // own folder, so the final rename stays within one file system.
    QTemporaryFile temp(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    if (!platform::giveTargetMode(temp, path))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // rename(2) replaces the file in one step (QFile::rename would refuse an
    // existing one)
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Only reached after a successful rename. On every earlier return the QTemporaryFile
    // destructor still removes the temporary file.
    temp.setAutoRemove(false);
    return {};
}

} // namespace xlink
