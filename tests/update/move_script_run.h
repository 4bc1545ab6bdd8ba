#pragma once
// Runs the replacement script the updater left in folder, as the system does
// once the program has ended.

#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

namespace updatetest {

// The bytes of the file at path; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of its own at path holding bytes, with perms when given.
inline bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms = {})
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    return perms == QFileDevice::Permissions() || f.setPermissions(perms);
}

// The script run by /bin/sh in folder, with pathPrefix (when given) first on
// its PATH, or wholePath (when given) its whole PATH; its exit code, -1 when
// it did not end normally (or not within the bound of a child's job, which
// fails the test: see finishChild).
inline int runMoveScript(const QString &folder, const QString &pathPrefix = {}, const QString &wholePath = {})
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    if (!pathPrefix.isEmpty() || !wholePath.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", !wholePath.isEmpty() ? wholePath : pathPrefix + ":" + env.value("PATH"));
        sh.setProcessEnvironment(env);
    }
    testsupport::startChild(sh, "/bin/sh", {"./movefile.sh"});
    if (!testsupport::finishChild(sh, "movefile.sh"))
        return -1;
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

// How a run of the script is broken before one of its steps.
enum class Fault { Kill,     // the script's shell gets SIGKILL
                   ReadOnly, // the folder it runs in turns read-only (the immutable flag for root, whom no mode stops)
};

struct FaultedRun {
    int exitCode = -1; // -1: it did not end normally
    int calls = 0;     // the script's calls of mv, ln and rm, the one the fault came before included
    QString error;     // its standard error
};

// The script run in folder as runMoveScript runs it, with the fault coming
// right before its call of mv, ln or rm numbered at (counted from 1); work is
// a folder of the test's own outside folder, for the commands that count the
// calls. A move whose destination is failMove (when given) fails as a move
// refused by the system would.
inline FaultedRun runMoveScriptFaulted(const QString &folder, const QString &work, Fault fault, int at, const QString &failMove = {})
{
    FaultedRun r;
    const QByteArray command = "#!/bin/sh\n"
                               "read -r n 2>/dev/null < \"$T/calls\" || n=0\n"
                               "n=$((n + 1))\n"
                               "echo \"$n\" > \"$T/calls\"\n"
                               "if [ \"$n\" = \"$AT\" ]; then\n"
                               "  if [ \"$FAULT\" = kill ]; then\n"
                               "    kill -KILL \"$SCRIPT_PID\"\n"
                               "    exit 1\n"
                               "  fi\n"
                               "  if [ \"$(id -u)\" = 0 ]; then chattr +i \"$D\"; else chmod a-w \"$D\"; fi\n"
                               "fi\n"
                               "name=${0##*/}\n"
                               "if [ -n \"$FAILMOVE\" ] && [ \"$name\" = mv ] && [ \"$5\" = \"$FAILMOVE\" ]; then\n"
                               "  echo 'mv: cannot move: Permission denied' >&2\n"
                               "  exit 1\n"
                               "fi\n"
                               "exec \"/bin/$name\" \"$@\"\n";
    QDir().mkpath(work + "/bin");
    QFile::remove(work + "/calls");
    for (const char *name : {"mv", "ln", "rm"}) {
        QFile f(work + "/bin/" + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(command) != command.size() ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return r;
    }
    QProcess sh;
    sh.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", work + "/bin:" + env.value("PATH"));
    env.insert("T", work);
    env.insert("D", folder);
    env.insert("AT", QString::number(at));
    env.insert("FAULT", fault == Fault::Kill ? "kill" : "readonly");
    env.insert("FAILMOVE", failMove);
    sh.setProcessEnvironment(env);
    // the shell the script runs in is the one that is killed
    testsupport::startChild(sh, "/bin/sh", {"-c", "SCRIPT_PID=$$; export SCRIPT_PID; exec /bin/sh ./movefile.sh"});
    const bool ended = testsupport::finishChild(sh, "movefile.sh");
    r.exitCode = ended && sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
    r.error = QString::fromLocal8Bit(sh.readAllStandardError());
    QFile calls(work + "/calls");
    if (calls.open(QIODevice::ReadOnly))
        r.calls = calls.readAll().trimmed().toInt();
    return r;
}

// Whether folder can turn read-only for the running user between two steps
// of the script: by its mode for a user, by chattr +i for root.
inline bool folderCanTurnReadOnly(const QString &folder)
{
    if (::geteuid() != 0)
        return true;
    for (const char *flag : {"+i", "-i"}) {
        QProcess chattr;
        testsupport::startChild(chattr, "chattr", {flag, folder});
        if (!testsupport::finishChild(chattr, "chattr") || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0)
            return false;
    }
    return true;
}

} // namespace updatetest
