#pragma once

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace testsupport {

// The Python interpreter the tests' readers run on: the system's own, which
// the set-up installs, before whatever the PATH finds first. A version
// manager's shim there is a shell script that starts hundreds of processes a
// call, which a busy machine turns into seconds a reader. Empty when there is
// none.
inline QString python3()
{
    static const QString found = [] {
        const QString system = QStringLiteral("/usr/bin/python3");
        return QFileInfo(system).isExecutable() ? system : QStandardPaths::findExecutable(QStringLiteral("python3"));
    }();
    return found;
}

} // namespace testsupport
