// The market windows' services for the instrument table, the quote windows
// and the charts, and their place in the main window.

#include "market/market_windows.h"
#include "market/quotes/Gr_iss1.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWinOffer.h"
#include "market/quotes/NWin_con.h"
#include "market/quotes/quote_context.h"
#include "market/quotes/quote_windows.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QMdiArea>

namespace market {

using namespace workstation;

namespace {

// These keys are the names under which the registry creates and finds the totals window and the
// yield chart.
const QString kTotals = QStringLiteral("frmRalTotal");
const QString kYield = QStringLiteral("frmGraphDoh");
// A QPointer reads null once the registry object is destroyed, so totals() then returns null
// instead of touching a freed registry.
QPointer<WindowRegistry> g_registry;

// Returns null when no registry is set, when nothing is open under the key, or when the window
// found is not a TfrmRalTotal.
TfrmRalTotal *totals()
{
    return g_registry ? qobject_cast<TfrmRalTotal *>(g_registry->Find(kTotals)) : nullptr;
}

} // namespace

bool IsQuoteKind(TMarketWindow window)
{
    // Only these three kinds are handled here; RefreshQuoteKinds answers false for any other kind.
    return window == TMarketWindow::RalTotal || window == TMarketWindow::Wn_cn || window == TMarketWindow::Wn_Offer;
}

bool QuoteKindOpen(TMarketWindow window)
{
    switch (window) {
    case TMarketWindow::RalTotal: return totals() != nullptr;
    case TMarketWindow::Wn_cn:
    case TMarketWindow::Wn_Offer:
        // Indices run to the longer of the two lists. A window matches Wn_cn when it is a
        // TfrmWn_cn, and matches Wn_Offer when it is not. For example, with a lone TfrmWn_Offer at
        // index 2, asking for Wn_cn compares false with true and goes on, while asking for
        // Wn_Offer compares false with false and returns true.
        for (int i = 0; i < int(WsWindows.QuoteWindows.size()) || i < int(WsWindows.OffQuoteWindows.size()); ++i)
            if (TkwForm *w = QuoteWindowOf(i); w && (qobject_cast<TfrmWn_cn *>(w) != nullptr) == (window == TMarketWindow::Wn_cn))
                return true;
        return false;
    default: return false;
    }
}

// Returns true for every quote kind, even when no window of that kind was open.
bool RefreshQuoteKinds(TMarketWindow window)
{
    if (!IsQuoteKind(window))
        return false;
    if (window == TMarketWindow::RalTotal) {
        if (TfrmRalTotal *w = totals())
            w->RefreshData();
        return true;
    }
    // Every index up to the longer list's length is passed on, including indices that have no open
    // window.
    const size_t n = std::max(WsWindows.QuoteWindows.size(), WsWindows.OffQuoteWindows.size());
    for (size_t i = 0; i < n; ++i) {
        if (window == TMarketWindow::Wn_cn)
            RefreshQuoteWindow(int(i));
        else
            RefreshOffQuoteWindow(int(i));
    }
    return true;
}

void MarketWindows::ApplyTotalChanges()
{
    if (TfrmRalTotal *w = totals())
        w->ApplyChanges();
}

void MarketWindows::FillAllTotals()
{
    if (TfrmRalTotal *w = totals())
        w->FillAll();
}

void MarketWindows::PrepYieldGraph()
{
    if (TfrmGraphDoh *w = YieldChart())
        w->PrepGraph();
}

void MarketWindows::UpdateYieldGraph()
{
    if (TfrmGraphDoh *w = YieldChart())
        w->UpdateGraph();
}

void MarketWindows::PrepIssueGraphs() { market::PrepIssueGraphs(); }

// Every kind except PriceChart restores a quote window, and the off flag is set only for
// OffQuotes.
void MarketWindows::CreateForIssue(TIssueWindow kind, int issueIndex)
{
    if (kind == TIssueWindow::PriceChart)
        CreatePriceChart(issueIndex);
    else
        RestoreQuoteWindow(issueIndex, kind == TIssueWindow::OffQuotes);
}

// Saves only when the window exists and its class agrees with the kind: OffQuotes needs a
// TfrmWn_Offer, and Quotes needs any other window.
void MarketWindows::SaveQuoteTemplate(TIssueWindow kind, int issueIndex, const QString &key)
{
    TkwForm *w = QuoteWindowOf(issueIndex);
    if (!w || (kind == TIssueWindow::OffQuotes) != (qobject_cast<TfrmWn_Offer *>(w) != nullptr))
        return;
    w->SaveConfigFile(false, key);
}

// Points totals() at a registry without installing the factories that RegisterQuoteKinds adds.
void SetQuoteRegistry(WindowRegistry *registry) { g_registry = registry; }

void RegisterQuoteKinds(WindowRegistry &reg)
{
    // The registry is kept first so that totals() finds the windows these factories create.
    g_registry = &reg;
    // The second callback gets the created window: it refreshes the totals and, when a stream
    // exists, subscribes it to totals.
    reg.SetFactory(
        kTotals, [](UserSettings *s) { return CreateForm<TfrmRalTotal>(s); },
        [](TkwForm *w) {
            if (auto *t = qobject_cast<TfrmRalTotal *>(w))
                t->RefreshData();
            if (TTradeStream *s = QuoteStream())
                s->SubscribeTotals(true);
        });
    reg.SetFactory(
        kYield,
        [](UserSettings *s) {
            auto *w = CreateForm<TfrmGraphDoh>(s);
            // The chart is published before it is returned, so YieldChart() and the stream
            // predicate below see it right away.
            SetYieldChart(w);
            return w;
        },
        [](TkwForm *w) {
            if (auto *y = qobject_cast<TfrmGraphDoh *>(w))
                y->PrepGraph();
            if (TTradeStream *s = QuoteStream()) {
                // the chart draws every traded bond, not only those of the
                // instrument table's filter: their trading data come while it is open
                s->ChartTotals = [](const TIssueRec &is) { return YieldChart() && YieldChartInstrument(is); };
                s->SubscribeTotals(true);
            }
        });
}

void InstallQuotes(TRal_mn &main, MarketWindows &services)
{
    MainShell *shell = main.Shell();
    WindowRegistry &reg = shell->Windows;
    // Set here as well as in RegisterQuoteKinds, so totals() works even before the factories are
    // registered.
    g_registry = &reg;
    TRal_mn *m = &main;
    QuoteContext &c = Quotes();
    // The hooks keep raw pointers to the main window, its shell and its registry, so they must not
    // run after those objects are destroyed.
    c.Stream = [m] { return m->Stream(); };
    c.Store = &shell->Store;
    c.Area = main.MdiArea;
    c.RiseColor = [shell] { return shell->Settings.Options.TopColor; };
    c.FallColor = [shell] { return shell->Settings.Options.BottomColor; };
    c.OrderFromTable = [shell] { return shell->Settings.Options.OrderFromTable; };
    c.LinkFilters = [shell] { return shell->Settings.Options.LinkIssAndOrdersFilters; };
    c.LastAuctionOrderTime = [m](std::int32_t id) {
        // Gives an empty string when there is no session.
        return m->Session() ? m->Session()->LastAuctionOrderTime(id) : QString();
    };
    c.UpdateRepoLists = [m] { m->UpdateRepoLists(); };
    c.OpenBunchOrders = [m] { m->OpenBunchOrders(); };
    c.ReleaseTotals = [m] { m->ReleaseTotals(); };
    c.ReleaseAllDeals = [m] { m->ReleaseAllDeals(); };
    // SetActiveQuoteWindow calls this hook, so "N42" is enabled exactly while a quote window is
    // active.
    c.EnableTemplate = [m](bool on) {
        if (QAction *a = m->Item(QStringLiteral("N42")))
            a->setEnabled(on);
    };
    c.OrdersWindowOpen = [&reg] { return reg.IsOpen(QStringLiteral("frmZav")); };
    c.RefreshOrdersWindow = [&reg] {
        if (auto *w = qobject_cast<TkwCustomForm *>(reg.Find(QStringLiteral("frmZav"))))
            w->RefreshData();
    };
    c.OffersWindowOpen = [&reg] { return reg.IsOpen(QStringLiteral("frmOfferts")); };
    // the filter service runs the dialog and rebuilds the table itself
    FilterServices *filters = services.Filters.get();
    // The parent is ignored and the result is always false, so callers never rebuild the table
    // after this dialog.
    c.IssueFilterDialog = [filters](QWidget *) {
        if (filters)
            filters->N28Click();
        return false;
    };

    RegisterQuoteKinds(reg);
    MarketWindows *svc = &services;
    // The price charts are synced only when ChooseIssues reports true.
    if (QAction *prices = main.Item(QStringLiteral("N38"))) {
        prices->setEnabled(true);
        QObject::connect(prices, &QAction::triggered, &main, [svc] {
            if (svc->ChooseIssues(fbCharts, {}))
                SyncPriceCharts();
        });
    }
    if (QAction *model = main.Item(QStringLiteral("N42"))) {
        // The item starts disabled until a quote window becomes active. Its action saves that
        // window's layout under "ModelOffert" for a TfrmWn_Offer and under "Model" otherwise, and
        // does nothing when no window is found for the active index.
        model->setEnabled(false);
        QObject::connect(model, &QAction::triggered, &main, [svc] {
            const int index = Quotes().ActiveQuoteIndex;
            TkwForm *w = QuoteWindowOf(index);
            if (!w)
                return;
            const bool off = qobject_cast<TfrmWn_Offer *>(w) != nullptr;
            svc->SaveQuoteTemplate(off ? TIssueWindow::OffQuotes : TIssueWindow::Quotes, index,
                                   off ? QStringLiteral("ModelOffert") : QStringLiteral("Model"));
        });
    }
    // The stream dispatcher reaches the book windows only through these forwarders.
    if (TStreamDispatcher *d = main.Dispatcher()) {
        d->RefreshQuoteWindow = [](int index) { RefreshQuoteWindow(index); };
        d->RefreshOffQuoteWindow = [](int index) { RefreshOffQuoteWindow(index); };
        d->RefreshOwnVolumes = [] { market::RefreshOwnVolumes(); };
    }
    // The settings restore quote windows and charts through these hooks.
    shell->Settings.OpenQuoteWindow = [](int index, bool off) { return RestoreQuoteWindow(index, off); };
    // the books count as own the orders the saved order filter shows
    QObject::connect(&main, &TRal_mn::initialLoadFinished, &main, [m, shell] {
        // Own volumes in the books follow the saved orders filter: mode 1 makes OwnOrdersShowMine
        // true, and any other mode makes it false. Every book window is then refreshed so the
        // volumes shown match.
        if (TTradeStream *s = m->Stream())
            s->OwnOrdersShowMine = shell->Settings.Filters.OrdersShowMode() == 1;
        RefreshQuoteKinds(TMarketWindow::Wn_cn);
    });
    shell->Settings.OpenChart = [](int index) { return CreatePriceChart(index) != nullptr; };
}

} // namespace market
