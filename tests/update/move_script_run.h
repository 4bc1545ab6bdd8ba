#pragma once
// Runs the replacement script the updater left in folder, as the system does
// once the program has ended.

#include "support/child_process.h"

#include <QProcess>
#include <QString>

namespace updatetest {

// The script run by /bin/sh in folder, with pathPrefix (when given) first on
// its PATH; its exit code, -1 when it did not end normally. The wait is
// bounded by the test's own time: a loaded machine slows the script, it does
// not fail the test.
inline int runMoveScript(const QString &folder, const QString &pathPrefix = {})
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    if (!pathPrefix.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", pathPrefix + ":" + env.value("PATH"));
        sh.setProcessEnvironment(env);
    }
    testsupport::startChild(sh, "/bin/sh", {"./movefile.sh"});
    sh.waitForFinished(-1);
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

} // namespace updatetest
