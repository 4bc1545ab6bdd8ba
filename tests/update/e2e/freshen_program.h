#pragma once

// The freshen program run unattended, as a subprocess, against the
// in-process exchange (or an update server of the test's own).

#include "support/child_process.h"
#include "update/e2e/freshen_fixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QThread>

namespace freshentest {

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

class FreshenProgram : public FreshenE2E {
protected:
    // No display of any kind: the unattended run needs none.
    void startFreshen(QProcess &p, const QStringList &args)
    {
        p.setWorkingDirectory(m_install);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("TARVO_STORES_DIR", m_stores.isEmpty() ? testsupport::demoPki().stores() : m_stores);
        p.setProcessEnvironment(env);
        const QString program = qEnvironmentVariable("TARVO_BINARY_DIR") + "/update/freshen";
        if (m_launcher.isEmpty())
            testsupport::startChild(p, program, args);
        else
            testsupport::startChild(p, m_launcher.first(), m_launcher.mid(1) + QStringList{program} + args);
    }
    // Waits as long as the test may run: a loaded machine slows a run, and
    // CTest's own timeout ends one that hangs.
    ProgramRun runFreshen(const QStringList &args, int timeoutMs = -1)
    {
        QProcess p;
        startFreshen(p, args);
        ProgramRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "freshen did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The RUN command runs detached: wait for its mark.
    bool ranMark()
    {
        for (int i = 0; i < 250 && !QFileInfo::exists(m_install + "/ran.txt"); ++i)
            QThread::msleep(20);
        return QFileInfo::exists(m_install + "/ran.txt");
    }
    // The files below the folder, relative to it.
    static QStringList filesBelow(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // Waits for the text to appear in freshen.log.
    bool logShows(const QString &text)
    {
        const QByteArray bytes = platform::toCp1251(text);
        for (int i = 0; i < 500 && !readFile(m_install + "/freshen.log").contains(bytes); ++i)
            QThread::msleep(20);
        return readFile(m_install + "/freshen.log").contains(bytes);
    }

    QString m_stores; // the certificate stores of the run; empty: the demo's
    // the program and its arguments that start the run, before its own; empty: none
    QStringList m_launcher;
};

} // namespace freshentest
