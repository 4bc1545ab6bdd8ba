#include "platform/whole_file.h"

#include <QSaveFile>

namespace platform {

Status writeFileWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return Error{-1, QStringLiteral("cannot write %1: %2").arg(path, f.errorString())};
    return {};
}

} // namespace platform
