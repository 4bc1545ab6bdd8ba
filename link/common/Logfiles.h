#pragma once

// Dated text logs (TLogFile) and the thread that writes queued log events
// (TLogger), so that the threads producing events never wait for the disk.
//
// A line: type letter, separator, who, separator, date, separator, time,
// separator, text, CR LF. Type 3 leaves its line open, type 4 is bare text
// continuing (and ending) it. Lines older than DaysToStore days are cut once a
// calendar day.

#include "platform/result.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace xlink {

using TDateTime = double; // days since 30.12.1899, the fraction the time of day

// 0 error, 1 warning, 2 information, 3 start of an open line, 4 continuation, 5 other.
enum TLogMessageType : int { lmtError = 0,
                             lmtWarning = 1,
                             lmtInfo = 2,
                             lmtStart = 3,
                             lmtContinue = 4,
                             lmtOther = 5 };

class TLogFile {
public:
    using TOnLog = std::function<void(QChar who, TLogMessageType type, const QString &what)>;

    TLogFile() = default;

    bool Active() const { return m_active; }
    void SetActive(bool value) { m_active = value; }
    bool ANSI() const { return m_ansi; }
    void SetANSI(bool value) { m_ansi = value; }
    quint16 DaysToStore() const { return m_daysToStore; }
    // Lowering the value trims at once.
    void SetDaysToStore(quint16 value);
    QChar FieldSeparator() const { return m_separator; }
    void SetFieldSeparator(QChar c) { m_separator = c; }
    QString FileName() const { return m_fileName; }
    // Takes the full path. An existing file is trimmed at once; for a missing
    // one the folder must allow creating it, else Active becomes false.
    void SetFileName(const QString &name);
    QString LogDateFormat() const { return m_dateFormat; }
    void SetLogDateFormat(const QString &f) { m_dateFormat = f; }
    QString LogTimeFormat() const { return m_timeFormat; }
    void SetLogTimeFormat(const QString &f) { m_timeFormat = f; }
    bool FollowLinks() const { return m_followLinks; }
    // Off (set it before the file name): the log is a file of the program's
    // own, taken as it stands at its name. A symbolic link there, or a file
    // with another hard link, is replaced by a new log (the file it led to is
    // left as it was), never written through; anything else that is not a
    // regular file (a FIFO, a folder, a device) is never opened in a way that
    // waits, and a line for it is refused with an error saying what stands
    // there. The daily trim then rewrites only a regular file of one link. On
    // by default.
    void SetFollowLinks(bool on) { m_followLinks = on; }
    // Links not followed: the warning lines a log starts with when it has
    // taken the place of a symbolic link or of a hard-linked file at its name
    // (%1 the file name); empty texts write no such line.
    void SetReplacedTexts(const QString &symbolicLink, const QString &hardLink)
    {
        m_symlinkReplacedText = symbolicLink;
        m_hardLinkReplacedText = hardLink;
    }
    // Links not followed: the permission bits a new log file is made with
    // (the umask may take more away, never add). 0666 by default.
    void SetNewFileMode(unsigned mode) { m_newFileMode = mode & 0777; }
    TOnLog OnLog;

    platform::Status Log(TLogMessageType type, QChar who, const QString &text);
    platform::Status LogAt(TLogMessageType type, QChar who, const QString &text, TDateTime time);
    // The line without its CR LF (type 4: the text alone).
    QString FormatLine(TLogMessageType type, QChar who, const QString &text, TDateTime time) const;

    // Trims now when the day's trim has not run yet (tests and the setters).
    platform::Status TrimIfDue(TDateTime now);

private:
    platform::Status trim(TDateTime now);
    platform::Status append(const QByteArray &bytes);
    platform::Status appendNotFollowing(const QByteArray &bytes, QChar who, TDateTime time);
    QByteArray encode(const QString &text) const;

    bool m_active = false;
    bool m_ansi = true;
    quint16 m_daysToStore = 0;
    QChar m_separator = QLatin1Char(' ');
    QString m_fileName;
    QString m_dateFormat = QStringLiteral("dd-mm-yyyy");
    QString m_timeFormat = QStringLiteral("hh:nn:ss");
    TDateTime m_lastTrim = -1; // the date of the last trim
    bool m_lineOpen = false;   // the last line written was left open (type 3)
    bool m_followLinks = true;
    unsigned m_newFileMode = 0666;
    QString m_symlinkReplacedText = QStringLiteral("%1 was a symbolic link: the log took its place, the file it led to was left as it was");
    QString m_hardLinkReplacedText = QStringLiteral("%1 had another hard link: the log took its place, the other name's file was left as it was");
};

class TLogEvent {
public:
    TLogEvent() = default;
    TLogEvent(QString fileName, TDateTime time, TLogMessageType type, QChar who, QString what, bool flagged)
        : FileName(std::move(fileName)), Time(time), EvType(type), Who(who), What(std::move(what)), Flagged(flagged)
    {
    }
    virtual ~TLogEvent() = default;

    QString FileName;
    TDateTime Time = 0;
    TLogMessageType EvType = lmtInfo;
    QChar Who = QLatin1Char(' ');
    QString What;
    bool Flagged = false;
};

// Drains a FIFO of events on its own thread. Inactive: events are dropped as
// they come, queued ones stay untouched. An exception from the handler or a
// failed write is caught per event; the thread goes on.
class TLogger {
public:
    using THandler = std::function<void(TLogEvent &)>;

    TLogger();
    ~TLogger();
    TLogger(const TLogger &) = delete;
    TLogger &operator=(const TLogger &) = delete;

    bool Active() const;
    void SetActive(bool value);
    // Set before the logger is made active.
    void SetHandler(THandler handler);

    void Log(const QString &fileName, TLogMessageType type, bool flagged, const QString &text, QChar who);
    // The logger owns the event from now on.
    void Enqueue(std::unique_ptr<TLogEvent> event);
    // Waits until the queue is empty and the current event is handled (tests).
    void Flush();
    // Events freed unhandled because the logger was inactive or terminating.
    quint64 Dropped() const;

private:
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<TLogEvent>> m_queue;
    THandler m_handler;
    bool m_active = false;
    bool m_terminating = false;
    bool m_busy = false;
    quint64 m_dropped = 0;
    std::thread m_thread;
};

} // namespace xlink
