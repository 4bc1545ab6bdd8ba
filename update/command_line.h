#pragma once

#include <QString>
#include <QStringList>

namespace freshen {

// The updater's command line: AUTO (unattended) and RUN=<command> (started at
// exit), each optionally prefixed by one "-" or "/". Names are matched
// without regard to case; the command keeps its own case. Empty arguments are
// skipped, anything else is ignored.
struct TCommandLine {
    QStringList Args; // with the one leading "-" or "/" removed
    bool AutoMode = false;
    QString RunOnExit;
};

// args: the arguments without the program's own name.
TCommandLine ParseCommandLine(const QStringList &args);

} // namespace freshen
