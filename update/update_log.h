#pragma once

// freshen.log: the updater's log, in the form of the system's logs ("i F
// dd-mm-yyyy hh:nn:ss text", Windows-1251, CR LF), keeping the lines of a
// number of days. The file is the updater's own: it is opened without
// following a link, and a link standing at its name is replaced by the log.

#include "link/common/Logfiles.h"
#include "platform/result.h"

#include <QString>

namespace freshen {

class UpdateLog {
public:
    // The log at path; lines older than daysToStore days are dropped at the
    // first line written.
    void Open(const QString &path, int daysToStore);
    bool IsOpen() const { return !m_path.isEmpty(); }

    // Appends one line (its control characters escaped); the error names the
    // file and the system's reason (also of a trim that failed).
    platform::Status Write(xlink::TLogMessageType type, const QString &text);

private:
    platform::Status append(const QByteArray &bytes);
    platform::Status trim();

    QString m_path;
    int m_daysToStore = 0;
    bool m_trimmed = false;
    xlink::TLogFile m_form; // the line's form only: it writes nothing
};

} // namespace freshen
