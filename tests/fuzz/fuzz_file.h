#pragma once

// The file a target hands to a reader that takes a path: made once per
// process, in memory where the system offers a folder for it, and rewritten
// for every input.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzfile {

inline const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tarvo-fuzz-XXXXXX")
                                                                             : QDir::tempPath() + "/tarvo-fuzz-XXXXXX");
    return dir;
}

// The input written to name in the folder (or to name, a full path); its path.
inline QString write(const QString &name, const uint8_t *data, std::size_t size)
{
    const QString path = QDir::isAbsolutePath(name) ? name : folder().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

} // namespace fuzzfile
