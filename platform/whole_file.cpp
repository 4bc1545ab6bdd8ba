#include "platform/whole_file.h"

#include <QSaveFile>

namespace platform {

Status writeFileWhole(const QString &path, const QByteArray &bytes)
{
    return writeFileWhole(path, bytes, QStringLiteral("cannot write %1: %2"));
}

Status writeFileWhole(const QString &path, const QByteArray &bytes, const QString &failureText)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return Error{int(f.error()), failureText.arg(path, f.errorString())};
    return {};
}

} // namespace platform
