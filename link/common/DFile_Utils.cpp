#include "link/common/DFile_Utils.h"

#include "platform/format.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace xlink {

namespace {

QRegularExpression maskPattern(QString pattern)
{
    if (pattern == QStringLiteral("*.*"))
        pattern = QStringLiteral("*");
    QString rx;
    for (QChar c : pattern) {
        if (c == '*')
            rx += QStringLiteral(".*");
        else if (c == '?')
            rx += '.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx), QRegularExpression::CaseInsensitiveOption);
}

double stamp(const QDateTime &t)
{
    return t.isValid() ? platform::fromQDateTime(t.toLocalTime()) : 0.0;
}

} // namespace

bool FindFiles(std::vector<TSearchRec> *List, const QString &Mask)
{
    if (Mask.isEmpty())
        return false;
    const qsizetype slash = Mask.lastIndexOf('/');
    const QString folder = slash < 0 ? QDir::currentPath() : (slash == 0 ? QStringLiteral("/") : Mask.left(slash));
    const QString pattern = Mask.mid(slash + 1);
    if (pattern.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists())
        return false;
    const QRegularExpression rx = maskPattern(pattern);
    bool found = false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries) {
        if (!rx.match(fi.fileName()).hasMatch())
            continue;
        found = true;
        if (!List)
            continue;
        TSearchRec r;
        if (fi.isDir())
            r.Attr |= faDirectory;
        else
            r.Attr |= faArchive;
        if (!fi.isWritable())
            r.Attr |= faReadOnly;
        if (fi.fileName().startsWith('.'))
            r.Attr |= faHidden;
        r.CreationTime = stamp(fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime());
        r.LastAccessTime = stamp(fi.lastRead());
        r.LastWriteTime = stamp(fi.lastModified());
        r.Size = fi.isDir() ? 0 : fi.size();
        r.Name = fi.fileName();
        List->push_back(r);
    }
    return found;
}

QString AddBackslash(const QString &Dir)
{
    if (Dir.isEmpty() || Dir.endsWith('/'))
        return Dir;
    return Dir + '/';
}

bool DirExists(const QString &Dir)
{
    return !Dir.isEmpty() && QFileInfo(Dir).isDir();
}

bool ForceDirs(const QString &Dir)
{
    if (Dir.isEmpty())
        throw EInOutError("Unable to create directory");
    QString path = Dir;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path == QStringLiteral("/") || DirExists(path))
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !ForceDirs(path.left(slash)))
        return false;
    QDir().mkdir(path);
    return DirExists(path);
}

} // namespace xlink
