// exchange_sim: the simulated exchange for the demo and for manual testing.
// Usage: exchange_sim [settings.ini]   (default: exchange_sim.ini in the current folder)
#include "sim/sim_core.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

namespace {
void onSignal(int)
{
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString ini = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("exchange_sim.ini");
    QTextStream err(stderr);
    auto cfg = sim::SimConfig::load(ini);
    if (!cfg) {
        err << "exchange_sim: " << cfg.error().text << Qt::endl;
        return 2;
    }
    sim::SimCore core(cfg.value());
    if (auto st = core.start(); !st) {
        err << "exchange_sim: " << st.error().text << Qt::endl;
        return 1;
    }
    err << "exchange_sim: listening on " << cfg.value().host << ", data in " << cfg.value().dataDir << Qt::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const int rc = app.exec();
    core.stop();
    return rc;
}
