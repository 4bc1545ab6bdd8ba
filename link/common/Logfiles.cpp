#include "link/common/Logfiles.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/soft_assert.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xlink {

namespace {

constexpr char kTypeLetters[] = {'e', 'w', 'i', 's', 'f', 'o'};

// The logs' own date and time settings (the defaults, never changed): lines are
// formatted on the logger's thread while the programs change the process-wide
// settings after log-on, and every line of a log keeps one form.
const platform::FormatSettings &logFormats()
{
    static const platform::FormatSettings fs;
    return fs;
}

// A date read by a pattern of d, m and y letters; other pattern characters
// stand for one character each. Empty when the text makes no date.
std::optional<TDateTime> parseDate(const QString &text, const QString &pattern)
{
    int d = 0, m = 0, y = 0;
    int dn = 0, mn = 0, yn = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (i >= text.size())
            return std::nullopt;
        const QChar p = pattern[i].toLower();
        const QChar c = text[i];
        if (p == 'd' || p == 'm' || p == 'y') {
            if (!c.isDigit() || c.unicode() > 127)
                return std::nullopt;
            const int v = c.unicode() - '0';
            if (p == 'd') {
                d = d * 10 + v;
                ++dn;
            } else if (p == 'm') {
                m = m * 10 + v;
                ++mn;
            } else {
                y = y * 10 + v;
                ++yn;
            }
        }
    }
    if (!dn || !mn || !yn)
        return std::nullopt;
    if (yn <= 2)
        y += 1900;
    double out = 0;
    if (!platform::tryEncodeDate(y, m, d, &out))
        return std::nullopt;
    return out;
}

QString sysReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// What stands at a log's name when it is not a regular file.
QString kindOf(platform::NotOwnFile what)
{
    switch (what) {
    case platform::NotOwnFile::Fifo: return QStringLiteral("a FIFO");
    case platform::NotOwnFile::Folder: return QStringLiteral("a folder");
    case platform::NotOwnFile::Device: return QStringLiteral("a device");
    case platform::NotOwnFile::Socket: return QStringLiteral("a socket");
    case platform::NotOwnFile::SymbolicLink: return QStringLiteral("a symbolic link");
    default: return QStringLiteral("something other than a file");
    }
}

// 0, or the system's error number of the write that failed.
int writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += w;
    }
    return 0;
}

// Opening flags of a log taken as it stands: nothing at the name is followed,
// and nothing there (a FIFO without a reader) makes the open wait.
constexpr int kOwnLogFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

} // namespace

void TLogFile::SetDaysToStore(quint16 value)
{
    const bool lower = value < m_daysToStore || m_daysToStore == 0;
    m_daysToStore = value;
    if (lower && m_active && value > 0 && !m_fileName.isEmpty())
        platform::warnIfFailed(trim(platform::nowDateTime()), "trimming a log");
}

void TLogFile::SetFileName(const QString &name)
{
    m_lineOpen = false;
    if (name.isEmpty()) {
        m_fileName.clear();
        return;
    }
    m_fileName = QFileInfo(name).absoluteFilePath();
    const QByteArray native = QFile::encodeName(m_fileName);
    struct stat st {};
    // not following links, a dangling link is something at the name too: the
    // first line replaces it (the probe below would make the file it names)
    if (m_followLinks ? QFileInfo::exists(m_fileName) : ::lstat(native.constData(), &st) == 0) {
        m_lastTrim = -1;
        if (m_active && m_daysToStore > 0)
            platform::warnIfFailed(trim(platform::nowDateTime()), "trimming a log");
        return;
    }
    if (!m_followLinks) {
        const int fd = ::open(native.constData(), kOwnLogFlags | O_CREAT | O_EXCL, m_newFileMode);
        if (fd < 0) {
            m_active = false;
            return;
        }
        ::close(fd);
        ::unlink(native.constData());
        return;
    }
    QFile probe(m_fileName);
    if (!probe.open(QIODevice::WriteOnly)) {
        m_active = false;
        return;
    }
    probe.close();
    probe.remove();
}

QByteArray TLogFile::encode(const QString &text) const
{
    return m_ansi ? platform::toCp1251(text) : platform::toCp866(text);
}

QString TLogFile::FormatLine(TLogMessageType type, QChar who, const QString &text, TDateTime time) const
{
    if (type == lmtContinue)
        return text;
    const int t = int(type);
    const QChar letter = (t >= 0 && t < 6) ? QLatin1Char(kTypeLetters[t]) : QLatin1Char('?');
    QString line;
    line.reserve(text.size() + 24);
    line += letter;
    line += m_separator;
    line += who;
    line += m_separator;
    line += platform::formatDateTime(m_dateFormat, time, logFormats());
    line += m_separator;
    line += platform::formatDateTime(m_timeFormat, time, logFormats());
    line += m_separator;
    line += text;
    return line;
}

platform::Status TLogFile::Log(TLogMessageType type, QChar who, const QString &text)
{
    return LogAt(type, who, text, platform::nowDateTime());
}

platform::Status TLogFile::LogAt(TLogMessageType type, QChar who, const QString &text, TDateTime time)
{
    if (!m_active)
        return {};
    if (OnLog)
        OnLog(who, type, text);
    if (m_fileName.isEmpty())
        return {};
    platform::Status trimmed = TrimIfDue(platform::nowDateTime());
    QString line;
    if (m_lineOpen && type != lmtContinue)
        line += QStringLiteral("\r\n");
    line += FormatLine(type, who, text, time);
    if (type != lmtStart)
        line += QStringLiteral("\r\n");
    if (auto st = m_followLinks ? append(encode(line)) : appendNotFollowing(encode(line), who, time); !st)
        return st;
    m_lineOpen = type == lmtStart;
    return trimmed;
}

platform::Status TLogFile::append(const QByteArray &bytes)
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return platform::Error{5, QStringLiteral("cannot open %1: %2").arg(m_fileName, f.errorString())};
    if (f.write(bytes) != bytes.size())
        return platform::Error{5, QStringLiteral("cannot write %1: %2").arg(m_fileName, f.errorString())};
    return {};
}

platform::Status TLogFile::appendNotFollowing(const QByteArray &bytes, QChar who, TDateTime time)
{
    const QByteArray native = QFile::encodeName(m_fileName);
    const auto cannotOpen = [&](const QString &why) { return platform::Error{5, QStringLiteral("cannot open %1: %2").arg(m_fileName, why)}; };
    const auto notAFile = [&](platform::NotOwnFile what) {
        return cannotOpen(QStringLiteral("%1 stands at its name, and a log is written only to a regular file").arg(kindOf(what)));
    };
    int fd = ::open(native.constData(), kOwnLogFlags | O_CREAT, m_newFileMode);
    const QString *replaced = nullptr; // the warning line for a link the log takes the place of
    struct stat st {};
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            replaced = &m_symlinkReplacedText;
        else {
            if (::lstat(native.constData(), &st) == 0)
                if (const auto own = platform::checkOwnFile(st, platform::RegularFile); !own.ok())
                    return notAFile(own.refused); // a FIFO without a reader, a folder
            return cannotOpen(sysReason(err));
        }
    } else if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return cannotOpen(sysReason(err));
    } else if (const auto own = platform::checkOwnFile(st, platform::OneName); !own.ok()) {
        ::close(fd);
        fd = -1;
        if (own.refused != platform::NotOwnFile::SecondName)
            return notAFile(own.refused); // a FIFO with a reader, a device
        replaced = &m_hardLinkReplacedText;
    }
    QByteArray what = bytes;
    if (replaced) {
        // the name is the log's: what stands there goes, a new file takes
        // its place (O_EXCL: nothing planted there since is opened)
        if (::unlink(native.constData()) != 0)
            return cannotOpen(sysReason(errno));
        fd = ::open(native.constData(), kOwnLogFlags | O_CREAT | O_EXCL, m_newFileMode);
        if (fd < 0)
            return cannotOpen(sysReason(errno));
        if (!replaced->isEmpty())
            what.prepend(encode(FormatLine(lmtWarning, who, replaced->arg(QFileInfo(m_fileName).fileName()), time) + QStringLiteral("\r\n")));
    }
    const int err = writeAll(fd, what);
    ::close(fd);
    if (err)
        return platform::Error{5, QStringLiteral("cannot write %1: %2").arg(m_fileName, sysReason(err))};
    return {};
}

platform::Status TLogFile::TrimIfDue(TDateTime now)
{
    if (!m_active || m_daysToStore == 0 || m_fileName.isEmpty())
        return {};
    if (m_lastTrim == std::floor(now))
        return {};
    return trim(now);
}

platform::Status TLogFile::trim(TDateTime now)
{
    // The day counts as trimmed even when the file cannot be read: a broken
    // file must not make every line try again.
    m_lastTrim = std::floor(now);
    QFile f(m_fileName);
    if (m_followLinks) {
        if (!f.exists())
            return {};
        if (!f.open(QIODevice::ReadOnly))
            return platform::Error{5, QStringLiteral("cannot read %1: %2").arg(m_fileName, f.errorString())};
    } else {
        // only a regular file of one link is the log's own to cut; a link or
        // a FIFO at the name is left to the next line, which replaces or
        // refuses it
        const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT || err == ELOOP)
                return {};
            return platform::Error{5, QStringLiteral("cannot read %1: %2").arg(m_fileName, sysReason(err))};
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !platform::checkOwnFile(st, platform::OneName).ok() ||
            !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
    }
    const QByteArray all = f.readAll();
    f.close();
    const TDateTime cutoff = std::floor(now) - m_daysToStore;
    qsizetype keepFrom = 0; // byte offset of the first line that stays
    qsizetype pos = 0;
    while (pos < all.size()) {
        const qsizetype end = all.indexOf("\r\n", pos);
        const qsizetype next = end < 0 ? all.size() : end + 2;
        if (next >= all.size())
            break; // the last line is never cut
        const QByteArray raw = all.mid(pos, (end < 0 ? all.size() : end) - pos);
        const QString line = m_ansi ? platform::fromCp1251(raw) : platform::fromCp866(raw);
        const auto date = parseDate(line.mid(4, m_dateFormat.size()), m_dateFormat);
        if (!date || *date >= cutoff)
            break;
        pos = next;
        keepFrom = next;
    }
    if (keepFrom == 0)
        return {};
    const QByteArray kept = all.mid(keepFrom);
    if (!m_followLinks)
        return platform::writeFileReplacing(m_fileName, kept, QStringLiteral("cannot replace %1: %2"));
    // The kept lines go to a copy named as the log with "~$1" for its extension
    // (c_gate~$1), which then replaces the log in one step: the log's name
    // never points at nothing.
    const QFileInfo info(m_fileName);
    const QString copy = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("~$1");
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return platform::Error{5, QStringLiteral("cannot write %1: %2").arg(copy, out.errorString())};
    const bool written = out.write(kept) == kept.size() && out.flush();
    out.close();
    if (!written || ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        const QString why = written ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
        QFile::remove(copy);
        return platform::Error{5, QStringLiteral("cannot replace %1: %2").arg(m_fileName, why)};
    }
    return {};
}

// ---- TLogger -------------------------------------------------------------------

TLogger::TLogger() : m_thread([this] { run(); }) {}

TLogger::~TLogger()
{
    {
        std::lock_guard lock(m_lock);
        m_terminating = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard lock(m_lock);
    m_dropped += m_queue.size();
    m_queue.clear();
}

bool TLogger::Active() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

void TLogger::SetActive(bool value)
{
    {
        std::lock_guard lock(m_lock);
        m_active = value;
    }
    m_wake.notify_all();
    m_idle.notify_all();
}

void TLogger::SetHandler(THandler handler)
{
    std::lock_guard lock(m_lock);
    m_handler = std::move(handler);
}

void TLogger::Log(const QString &fileName, TLogMessageType type, bool flagged, const QString &text, QChar who)
{
    if (!Active())
        return;
    Enqueue(std::make_unique<TLogEvent>(fileName, platform::nowDateTime(), type, who, text, flagged));
}

void TLogger::Enqueue(std::unique_ptr<TLogEvent> event)
{
    {
        std::lock_guard lock(m_lock);
        if (m_terminating || !m_active) {
            ++m_dropped;
            return; // freed here, unhandled
        }
        m_queue.push_back(std::move(event));
    }
    m_wake.notify_one();
}

void TLogger::Flush()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return (m_queue.empty() || !m_active || m_terminating) && !m_busy; });
}

quint64 TLogger::Dropped() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void TLogger::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_terminating || (m_active && !m_queue.empty()); });
        if (m_terminating)
            break;
        std::unique_ptr<TLogEvent> event = std::move(m_queue.front());
        m_queue.pop_front();
        THandler handler = m_handler;
        m_busy = true;
        lock.unlock();
        try {
            if (handler) {
                handler(*event);
            } else if (event->Flagged && !event->FileName.isEmpty()) {
                TLogFile file;
                file.SetActive(true);
                file.SetFollowLinks(false);
                file.SetFileName(event->FileName);
                platform::warnIfFailed(file.Log(event->EvType, event->Who, event->What), "writing a log");
            }
        } catch (...) {
            // One bad event must not stop all further logging.
            qWarning("logger: an event could not be handled: %s", qPrintable(platform::currentExceptionText()));
        }
        event.reset();
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

} // namespace xlink
