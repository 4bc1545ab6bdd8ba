#pragma once

// What the log-on benchmarks set up once per process: the application
// (offscreen) and the simulated exchange with the demo PKI, its market maker
// still; and the wait that runs the event loop until a condition holds.
#include "sim/sim_core.h"
#include "support/demo_pki.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace benchsupport {

// appName: the program's name for the application; it must outlive the process.
inline QApplication &benchApp(char *appName)
{
    static int argc = 1;
    static char *argv[] = {appName, nullptr};
    static QApplication *a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Runs the event loop until done() or the time runs out.
inline bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct LogOnExchange {
    QTemporaryDir dir;
    std::unique_ptr<sim::SimCore> sim;
    bool ok = false;

    // dayDeals > 0: the day's tape is filled up to this many deals at the start
    LogOnExchange(char *appName, int dayDeals)
    {
        benchApp(appName);
        const testsupport::DemoPki &pki = testsupport::demoPki();
        if (pki.dir.isEmpty())
            return;
        sim::SimConfig cfg;
        cfg.host = QStringLiteral("127.0.0.2");
        cfg.dataDir = dir.filePath(QStringLiteral("sim-data"));
        cfg.pkiDir = pki.dir;
        cfg.marketMakerMs = 0;
        cfg.dayDeals = dayDeals;
        sim = std::make_unique<sim::SimCore>(cfg);
        ok = sim->start().ok();
    }
};

} // namespace benchsupport
