#pragma once

// What the log-on benchmarks set up once per process: the application
// (offscreen) and the simulated exchange with the demo PKI, its market maker
// still; and the wait that runs the event loop until a condition holds.
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "platform/startup_abort.h"
#include "sim/sim_core.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/logon_script.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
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

// One start-up of the workstation in a work folder of its own against the
// exchange: the containers, the gate's client settings and the PKI settings
// that trust the demo root, with a main window that notes the end of the
// initial load. Made while the timing is paused; error() says why it could not
// be made. userIni: the user's settings file (trader1.ini) as it stands before
// the start, or empty for none.
struct StartUpRun {
    QTemporaryDir work;
    xlink::PkiSettings settings;
    std::unique_ptr<workstation::TRal_mn> w;
    std::unique_ptr<testsupport::LogOnScript> script;
    bool loaded = false;
    // when the main window said its initial load had ended
    std::chrono::steady_clock::time_point loadedAt;
    QString error;

    StartUpRun(LogOnExchange &ex, const QByteArray &userIni,
               const std::function<void(workstation::TRal_mn &)> &install = {})
    {
        namespace pc = platform::crypto;
        const testsupport::DemoPki &pki = testsupport::demoPki();
        pc::setRoots({testsupport::copyContainers(pki, work.path()), work.filePath(QStringLiteral("stores"))});
        xlink::TCryptoPro::ReleaseSharedHandles();
        workstation::ClearGlobalData();
        xlink::ResetConfig();
        platform::clearStartupAbort();
        QDir().mkpath(work.filePath(QStringLiteral("lock")));
        xlink::SetSingleInstanceFolder(work.filePath(QStringLiteral("lock")));
        testsupport::writeGateClientIni(work.path(), *ex.sim, work.filePath(QStringLiteral("logs")), 0);
        if (!userIni.isEmpty()) {
            QFile ini(work.filePath(QStringLiteral("trader1.ini")));
            if (!ini.open(QIODevice::WriteOnly) || ini.write(userIni) != userIni.size()) {
                error = QStringLiteral("the user settings cannot be written");
                return;
            }
        }
        QFile root(pki.rootCer());
        if (!root.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the demo root certificate cannot be read");
            return;
        }
        settings.WebPort = ex.sim->port(sim::SimCore::Service::Web);
        settings.RootPins = {xlink::Sha256Fingerprint(root.readAll())};
        settings.WorkFolder = work.filePath(QStringLiteral("docs"));
        w = std::make_unique<workstation::TRal_mn>();
        if (install)
            install(*w);
        w->WorkDir = work.path();
        w->OnTerminate = [] {};
        w->MakePkiUpdater = [this](xlink::TCryptoPro *cp) -> std::unique_ptr<xlink::PkiPartUpdater> {
            return std::make_unique<xlink::WebPkiPartUpdater>(cp, QStringLiteral("/opt/tarvo/tarvo_tw"), settings);
        };
        QObject::connect(w.get(), &workstation::TRal_mn::initialLoadFinished, [this] {
            loaded = true;
            loadedAt = std::chrono::steady_clock::now();
        });
        script = std::make_unique<testsupport::LogOnScript>();
    }

    // Closes the program before the work folder goes.
    void finish()
    {
        w.reset();
        script.reset();
        xlink::ResetConfig(); // lets the single-instance lock go with its folder
        // (the exchange runs in this process: its key must stay unlocked)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace benchsupport
