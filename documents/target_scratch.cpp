/*
 * Gives a writer a private scratch folder beside its target, named "." + the target's file name +
 * "." + six random characters, and holds an exclusive flock on it through an open descriptor.
 * Make() first removes the folders of the same target whose lock can be taken, then creates and
 * locks a new folder, trying again if another writer's clean-up removed it before it was locked.
 * The destructor removes the folder and then closes the descriptor, which releases the lock.
 * FilePath joins a name onto the folder.
 */
#include "documents/target_scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace documents {

namespace {

constexpr int ErrScratch = -7320;

// Must be called before any later call can change errno, which is why Make saves it before
// cleaning up.
QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int openFolder(const QString &path)
{
    // O_NOFOLLOW refuses a symlink at path, and O_DIRECTORY refuses anything that is not a folder.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The descriptor still names what stands at path (nobody removed it meanwhile).
bool stillThere(int fd, const QString &path)
{
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

int RemoveStaleScratch(const QString &target)
{
    const QFileInfo info(target);
    // Matches the names Make creates: target "a.dbf" gives folders like ".a.dbf.k3Fz9Q".
    const QRegularExpression ours(QStringLiteral("^\\.") + QRegularExpression::escape(info.fileName()) +
                                  QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QDir folder(info.absolutePath());
    int removed = 0;
    const QStringList names = folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        const int fd = openFolder(path);
        if (fd < 0)
            continue;
        // a running writer holds its lock: only a dead writer's folder is free
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillThere(fd, path)) {
            if (QDir(path).removeRecursively())
                ++removed;
            else
                qWarning("Report: cannot remove the stale temporary folder %s", qPrintable(path));
        }
        ::close(fd);
    }
    return removed;
}

TargetScratch::TargetScratch(const QString &target) : m_target(QFileInfo(target).absoluteFilePath()) {}

TargetScratch::~TargetScratch()
{
    if (!m_dir.isEmpty() && !QDir(m_dir).removeRecursively())
        qWarning("Report: cannot remove the temporary folder %s", qPrintable(m_dir));
    // The descriptor is closed only after removal, so the lock is held throughout and no sweep can
    // take the folder meanwhile.
    if (m_fd >= 0)
        ::close(m_fd);
}

platform::Status TargetScratch::Make()
{
    RemoveStaleScratch(m_target);
    const QFileInfo info(m_target);
    const QString pattern = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX");
    for (int attempt = 0; attempt < 8; ++attempt) {
        QTemporaryDir dir(pattern);
        if (!dir.isValid())
            return platform::Error{ErrScratch, dir.errorString()};
        // From here on, removal is the object's job, through m_dir and the destructor.
        dir.setAutoRemove(false);
        const int fd = openFolder(dir.path());
        if (fd < 0) {
            const QString why = reason();
            QDir(dir.path()).removeRecursively();
            return platform::Error{ErrScratch, why};
        }
        if (::flock(fd, LOCK_EX) != 0) {
            const QString why = reason();
            ::close(fd);
            QDir(dir.path()).removeRecursively();
            return platform::Error{ErrScratch, why};
        }
        // another writer's clean-up may have taken the folder before it was
        // locked: then make another
        if (stillThere(fd, dir.path())) {
            m_fd = fd;
            m_dir = dir.path();
            return {};
        }
        ::close(fd);
    }
    return platform::Error{ErrScratch, QStringLiteral("the temporary folder was taken away")};
}

QString TargetScratch::FilePath(const QString &name) const
{
    return m_dir + QLatin1Char('/') + name;
}

} // namespace documents
