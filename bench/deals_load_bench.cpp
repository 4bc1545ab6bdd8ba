// The first log-on of a big trading day: the simulated exchange (in-process,
// loopback) holds a tape of 300,000 deals. The baseline is the bare trading
// stream logging in straight to the trading port and decoding the whole tape
// into its tables. The case is the workstation as its program builds it
// (market, order and negotiated modules), started with the user's settings
// reopening "Все сделки" and "Свои сделки": from the start to the whole tape
// read into the open deal windows and shown in the tape's grid. The counter clock_lag_s is how far the
// status bar's exchange time lags the exchange's own clock at that moment.
// The demo PKI is made (once) by scripts/make_demo_pki.sh.
#include "logon_exchange.h"

#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/pki/pki_trust.h"
#include "market/deals/NOwn_deal.h"
#include "market/deals/NSh_dl.h"
#include "platform/crypto_provider.h"
#include "platform/format.h"
#include "platform/startup_abort.h"
#include "sim/sim_core.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/logon_script.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/main_shell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

constexpr int kDayDeals = 300000;

char appName[] = "deals_load_bench";

bool spin(const std::function<bool()> &done) { return benchsupport::spin(done, 600000); }

using Exchange = benchsupport::LogOnExchange;

Exchange &exchange()
{
    static Exchange e(appName, kDayDeals);
    return e;
}

void BM_Baseline_StreamDecodesTheTape(benchmark::State &state)
{
    Exchange &ex = exchange();
    if (!ex.ok) {
        state.SkipWithError("the simulated exchange did not start");
        return;
    }
    QTemporaryDir work;
    int deals = 0;
    for (auto _ : state) {
        workstation::TTradeStream stream(nullptr, QStringLiteral("tarvo_tw"), work.path());
        if (const platform::Status st =
                stream.SetGates({QStringLiteral("127.0.0.2")}, ex.sim->port(sim::SimCore::Service::Trade));
            !st) {
            state.SkipWithError(st.error().text.toStdString().c_str());
            return;
        }
        stream.SetPollInterval(50);
        stream.SetLogin(QStringLiteral("trader1"), QStringLiteral("FD3C6E892D67"));
        stream.SetWant(workstation::wtAllDeals | workstation::wtOwnDeals, true);
        if (!stream.Connect()) {
            state.SkipWithError("connect failed");
            return;
        }
        stream.RequestNow();
        if (!spin([&] { return stream.DealCount() >= kDayDeals; })) {
            state.SkipWithError("the tape did not arrive");
            return;
        }
        deals = stream.DealCount();
    }
    state.counters["deals"] = deals;
}
BENCHMARK(BM_Baseline_StreamDecodesTheTape)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FirstLogOnLoadsTheTape(benchmark::State &state)
{
    Exchange &ex = exchange();
    if (!ex.ok) {
        state.SkipWithError("the simulated exchange did not start");
        return;
    }
    double lag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // the deal windows of the last session come back
        auto run = std::make_unique<benchsupport::StartUpRun>(ex, QByteArray("[Windows]\r\nfrmSh_dl=1\r\nfrmOwn_dl=1\r\n"),
                                                              [](workstation::TRal_mn &m) { workstation::InstallModules(m); });
        if (!run->error.isEmpty()) {
            state.SkipWithError(run->error.toStdString().c_str());
            return;
        }
        workstation::TRal_mn *w = run->w.get();
        const bool &loaded = run->loaded;
        state.ResumeTiming();

        const bool started = w->StartUp({});
        auto *all = w->findChild<market::TfrmSh_dl *>();
        const bool reached = started && spin([&] {
                                 if (w->Terminated())
                                     return true;
                                 if (!loaded)
                                     return false;
                                 if (!all)
                                     all = w->findChild<market::TfrmSh_dl *>();
                                 // read by the window, and every row it shows in its grid
                                 return all && w->Stream() && w->Stream()->DealCount() >= kDayDeals &&
                                        all->ReadCount() >= kDayDeals && all->VirtualRows()->rowCount() == all->RowCount();
                             });

        state.PauseTiming();
        if (reached && w->Stream())
            lag = (platform::nowDateTime() - w->Stream()->ServerTime()) * 86400.0;
        const bool ok = reached && loaded && all;
        run->finish();
        run.reset();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the start-up did not read the whole tape into the deals window");
            return;
        }
    }
    state.counters["clock_lag_s"] = std::round(lag * 10) / 10;
}
BENCHMARK(BM_FirstLogOnLoadsTheTape)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
