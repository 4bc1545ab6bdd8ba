/*
 * Keeps the updater's log file. Open only records the path and how many days to keep, the first
 * Write trims old lines once, and every Write appends one formatted Windows-1251 line. append
 * opens the file anew for each line without following links. A symbolic link, FIFO, non-regular
 * file or hard-linked file at the name is unlinked and replaced by a new log whose first line says
 * what stood there. trim reads the whole file and rewrites it from the first line dated within the
 * kept days.
 */
#include "update/update_log.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "update/UpdateList.h"
#include "update/file_ops.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace freshen {

namespace {

QString sysReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Opens the log for appending, never through a link (O_NONBLOCK: a FIFO at
// its name does not hold the run).
int openForAppend(const QByteArray &name)
{
    return ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

} // namespace

// Resets m_trimmed, so a reopened log is trimmed again at its next line.
void UpdateLog::Open(const QString &path, int daysToStore)
{
    m_path = path;
    m_daysToStore = daysToStore;
    m_trimmed = false;
}

platform::Status UpdateLog::Write(xlink::TLogMessageType type, const QString &text)
{
    if (!IsOpen())
        return {};
    platform::Status trimmed;
    if (!m_trimmed) {
        // The flag is set before trimming, so a failed trim is not retried on later lines. Its
        // error is returned only when the line itself was written.
        m_trimmed = true;
        trimmed = trim();
    }
    const QString line = m_form.FormatLine(type, QLatin1Char('F'), EscapeControls(text), platform::nowDateTime()) + QStringLiteral("\r\n");
    if (auto st = append(platform::toCp1251(line)); !st)
        return st;
    return trimmed;
}

platform::Status UpdateLog::append(const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(m_path);
    int fd = openForAppend(name);
    QByteArray what = bytes;
    QString stood;
    // ELOOP comes from O_NOFOLLOW meeting a symbolic link; ENXIO comes from a non-blocking
    // write-only open of a FIFO that has no reader.
    if (fd < 0 && errno == ELOOP)
        stood = QStringLiteral("символическая ссылка");
    else if (fd < 0 && errno == ENXIO)
        stood = QStringLiteral("FIFO");
    struct stat st {};
    // A regular file with more than one link is not written, since appending through it would
    // change the other name's content too.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
        stood = S_ISREG(st.st_mode) ? QStringLiteral("жесткая ссылка на другой файл") : QStringLiteral("не обычный файл");
        ::close(fd);
        fd = -1;
    }
    if (!stood.isEmpty()) {
        // the log takes the place of what stood there, which stays as it is
        if (::unlink(name.constData()) == 0)
            fd = openForAppend(name);
        if (fd >= 0)
            what = platform::toCp1251(m_form.FormatLine(xlink::lmtWarning, QLatin1Char('F'),
                                                        QStringLiteral("На месте файла %1 стояла %2, она заменена журналом")
                                                            .arg(QFileInfo(m_path).fileName(), stood),
                                                        platform::nowDateTime()) +
                                      QStringLiteral("\r\n")) +
                   bytes;
    }
    if (fd < 0) {
        const int err = errno;
        return platform::Error{err, QStringLiteral("%1: %2").arg(m_path, sysReason(err))};
    }
    // A non-zero result from WriteAll is reported with the system's reason for it.
    const int err = WriteAll(fd, what.constData(), size_t(what.size()));
    ::close(fd);
    if (err)
        return platform::Error{err, QStringLiteral("%1: %2").arg(m_path, sysReason(err))};
    return {};
}

platform::Status UpdateLog::trim()
{
    // Zero or a negative number of days keeps every line.
    if (m_daysToStore <= 0)
        return {};
    // nothing to trim: no log yet, or a link that the line written replaces
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file, or a symbolic link refused by O_NOFOLLOW, leaves nothing to trim. A FIFO
    // opens here without blocking but fails the regular-file test below.
    if (fd < 0)
        return {};
    QFile f;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QByteArray all = f.readAll();
    f.close();
    // lines dated before the cut go; the last line always stays
    const QDate cut = QDate::currentDate().addDays(-m_daysToStore);
    qsizetype keepFrom = 0;
    for (qsizetype pos = 0; pos < all.size();) {
        const qsizetype end = all.indexOf("\r\n", pos);
        // The line whose CR LF ends the file is never examined, so the last line always survives.
        // A trailing fragment without CR LF also stops the scan.
        if (end < 0 || end + 2 >= all.size())
            break;
        // The date starts four bytes into the line, after the type letter, a blank, F and a blank.
        // An undated line stops trimming, so nothing after it is lost. Example: with daysToStore
        // 3, lines dated five and four days ago go, and the scan stops at the first line dated
        // three days ago or later.
        const QDate date = QDate::fromString(QString::fromLatin1(all.mid(pos + 4, 10)), QStringLiteral("dd-MM-yyyy"));
        if (!date.isValid() || date >= cut)
            break;
        pos = end + 2;
        keepFrom = pos;
    }
    if (keepFrom == 0)
        return {};
    // The file is rewritten only when at least one line is dropped.
    return WriteFileReplacing(m_path, all.mid(keepFrom));
}

} // namespace freshen
