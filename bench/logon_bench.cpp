// The workstation's start-up up to the end of the initial load against the
// simulated exchange (in-process, loopback): the gate choice, the PKI check
// against the web endpoint, the log-in dialog with the container's PIN, the
// crypto gate, the log-in, the session load and the initial data. The baseline
// is the bare trading stream logging in straight to the trading port and
// reaching the end of its initial load, without gate, PKI or session load.
// Both are timed to the moment the end of the initial load is signalled (what
// the window does after it, such as a first start's notice about the missing
// window layout, is not the load). The demo PKI is made (once) by
// scripts/make_demo_pki.sh.
#include "logon_exchange.h"

#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "platform/startup_abort.h"
#include "sim/sim_core.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/logon_script.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

char appName[] = "logon_bench";

bool spin(const std::function<bool()> &done) { return benchsupport::spin(done, 30000); }

using Exchange = benchsupport::LogOnExchange;

Exchange &exchange()
{
    static Exchange e(appName, 0);
    return e;
}

void BM_Baseline_StreamLogInToInitialLoad(benchmark::State &state)
{
    Exchange &ex = exchange();
    if (!ex.ok) {
        state.SkipWithError("the simulated exchange did not start");
        return;
    }
    QTemporaryDir work;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        workstation::TTradeStream stream(nullptr, QStringLiteral("tarvo_tw"), work.path());
        if (const platform::Status st =
                stream.SetGates({QStringLiteral("127.0.0.2")}, ex.sim->port(sim::SimCore::Service::Trade));
            !st) {
            state.SkipWithError(st.error().text.toStdString().c_str());
            return;
        }
        stream.SetPollInterval(50);
        stream.SetLogin(QStringLiteral("trader1"), QStringLiteral("FD3C6E892D67"));
        bool loaded = false;
        std::chrono::steady_clock::time_point loadedAt;
        stream.OnData = [&](uint8_t type, int32_t a, int32_t) {
            if (type == tradeproto::rcIssues && a < 0 && !loaded) {
                loaded = true;
                loadedAt = std::chrono::steady_clock::now();
            }
        };
        if (!stream.Connect()) {
            state.SkipWithError("connect failed");
            return;
        }
        stream.RequestNow();
        if (!spin([&] { return loaded; })) {
            state.SkipWithError("no end of the initial load");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(loadedAt - start).count());
    }
}
BENCHMARK(BM_Baseline_StreamLogInToInitialLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StartUpToInitialLoad(benchmark::State &state)
{
    Exchange &ex = exchange();
    if (!ex.ok) {
        state.SkipWithError("the simulated exchange did not start");
        return;
    }
    for (auto _ : state) {
        auto run = std::make_unique<benchsupport::StartUpRun>(ex, QByteArray());
        if (!run->error.isEmpty()) {
            state.SkipWithError(run->error.toStdString().c_str());
            return;
        }
        workstation::TRal_mn *w = run->w.get();
        const auto start = std::chrono::steady_clock::now();
        const bool started = w->StartUp({});
        const bool reached = started && spin([&] { return run->loaded || w->Terminated(); });
        const bool loaded = run->loaded;
        const auto loadedAt = run->loadedAt;
        run->finish();
        run.reset();
        if (!reached || !loaded) {
            state.SkipWithError("the start-up did not reach the end of the initial load");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(loadedAt - start).count());
    }
}
BENCHMARK(BM_StartUpToInitialLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
