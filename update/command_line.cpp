/*
 * Reads the program's arguments into a TCommandLine: each non-empty one, less one leading "-" or
 * "/", goes to Args; "AUTO" in any case sets AutoMode.
 */
#include "update/command_line.h"

namespace freshen {

TCommandLine ParseCommandLine(const QStringList &args)
{
    TCommandLine cl;
    bool runSeen = false;
    for (QString a : args) {
        if (a.isEmpty())
            continue;
        if (a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('/')))
            a.remove(0, 1);
        cl.Args << a;
        if (a.compare(QLatin1String("AUTO"), Qt::CaseInsensitive) == 0)
            cl.AutoMode = true;
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // Only the first RUN=... sets RunOnExit, with the key in any case; for example
        // "/run=a.exe" gives "a.exe". Later ones stay only in Args.
        if (!runSeen && eq >= 0 && a.left(eq).compare(QLatin1String("RUN"), Qt::CaseInsensitive) == 0) {
            cl.RunOnExit = a.mid(eq + 1);
            runSeen = true;
        }
    }
    return cl;
}

} // namespace freshen
