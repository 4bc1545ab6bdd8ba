/*
 * Handlers for the main menu's filter items and the services shared between them. Each handler
 * builds its dialog over the shell's filter records and user options. It runs the dialog through
 * run, which calls FormShow under a guard and then exec. On acceptance it raises rebuild flags and
 * refreshes the windows and the stream that the new choice concerns. InstallFilterItems connects
 * the five menu items to these handlers.
 */
#include "market/filters/filter_menu.h"

#include "market/filters/F_alldl.h"
#include "market/filters/F_owdl.h"
#include "market/filters/Fil_inst.h"
#include "market/filters/NFilterSwapOrder.h"
#include "market/filters/filt_ord.h"
#include "market/filters/kwCommonIssFilterDlg.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QCheckBox>

namespace market {

using namespace workstation;

namespace {

const QString kOwnOrders = QStringLiteral("frmZav");
const QString kSwapOrders = QStringLiteral("frmSwapOrder");

// The records and options the dialogs edit: the shell's, or a process-wide
// pair while the main window has no shell.
FilterRecords &filtersOf(TRal_mn *main)
{
    static FilterRecords none;
    // Without a main window or shell, every call hands out the same static record. Choices made
    // then still persist between dialogs.
    return main && main->Shell() ? main->Shell()->Settings.Filters : none;
}

UserOptions &optionsOf(TRal_mn *main)
{
    static UserOptions none;
    return main && main->Shell() ? main->Shell()->Settings.Options : none;
}

} // namespace

FilterServices::FilterServices(TRal_mn *main, TMarketWindows *windows) : m_main(main), m_windows(windows) {}

FilterServices::~FilterServices() { delete m_common.data(); }

template <class Dialog>
bool FilterServices::run(Dialog &dialog, const char *where)
{
    // When GuardedCall reports false for FormShow, the dialog is never shown and run returns
    // false.
    if (!xlink::GuardedCall(QString::fromLatin1(where), m_main, [&] { dialog.FormShow(); }))
        return false;
    return dialog.exec() == QDialog::Accepted;
}

void FilterServices::refreshWindow(const QString &key)
{
    if (!m_main || !m_main->Shell())
        return;
    if (auto *w = qobject_cast<TkwCustomForm *>(m_main->Shell()->Windows.Find(key)))
        xlink::GuardedCall(key, m_main, [w] { w->RefreshData(); });
}

bool FilterServices::ChooseIssues(int windowCode, const std::set<int> &leaveOutTypes)
{
    // A single instrument choice dialog is created on first use and kept. Each call only resets
    // its window code and left-out types.
    if (!m_common)
        m_common = new TCommonIssFilterDialog(m_main);
    m_common->SetWindowCode(windowCode);
    m_common->ExcludedTypes = leaveOutTypes;
    return run(*m_common, "instrument choice");
}

TOrderFilterChoice FilterServices::ExecOrderFilter(bool tradeOrders, bool auctionOrders)
{
    TOrderFilterChoice c;
    // With no main window the chief trader flag is false, so the show choice is disabled.
    Tfil_or d(optionsOf(m_main), filtersOf(m_main), m_main && m_main->ChiefTraderMode, m_main);
    d.TradeCB->setChecked(tradeOrders);
    d.AuctCB->setChecked(auctionOrders);
    c.Accepted = run(d, "order filter");
    // On Cancel, the caller's switches are returned unchanged.
    c.TradeOrders = c.Accepted ? d.TradeCB->isChecked() : tradeOrders;
    c.AuctionOrders = c.Accepted ? d.AuctCB->isChecked() : auctionOrders;
    // This is read after the run, so it holds the mode BitBtn1Click just stored, or the existing
    // stored mode after Cancel.
    c.ShowMode = filtersOf(m_main).OrdersShowMode();
    if (!c.Accepted)
        return c;
    // the books count as own the orders the orders window shows
    if (TTradeStream *s = m_main ? m_main->Stream() : nullptr)
        s->OwnOrdersShowMine = c.ShowMode == 1;
    // linked filters: the instrument table takes the same choice
    if (optionsOf(m_main).LinkIssAndOrdersFilters)
        afterInstrumentFilter();
    // every open book shows its own volumes anew
    if (m_windows) {
        m_windows->RefreshData(TMarketWindow::Wn_cn);
        m_windows->RefreshData(TMarketWindow::Wn_Offer);
    }
    return c;
}

bool FilterServices::ExecSwapFilter()
{
    TfrmFilterSwapOrder d(filtersOf(m_main), m_main);
    return run(d, "swap filter");
}

// The instrument table and, through the stream, its trading data follow a
// new instrument choice.
void FilterServices::afterInstrumentFilter()
{
    if (m_windows)
        m_windows->RefreshData(TMarketWindow::RalTotal);
    if (TTradeStream *s = m_main ? m_main->Stream() : nullptr) {
        xlink::LoggedCall(QStringLiteral("instrument filter"), [s] {
            s->SubscribeTotals(true);
            s->RequestNow();
        });
    }
}

void FilterServices::N28Click()
{
    UserOptions &options = optionsOf(m_main);
    Tfil_ins d(options, m_main);
    if (!run(d, "instrument filter"))
        return;
    // With the link on, Tfil_ins has also copied the choice into the own orders code, so an open
    // orders window is rebuilt as well.
    if (options.LinkIssAndOrdersFilters)
        refreshWindow(kOwnOrders);
    afterInstrumentFilter();
}

void FilterServices::N57Click()
{
    // An open orders window runs its own filter action, which keeps its
    // switches, saves them and rebuilds it; otherwise the record takes them.
    if (auto *orders = m_main && m_main->Shell()
                           ? qobject_cast<TkwCustomForm *>(m_main->Shell()->Windows.Find(kOwnOrders))
                           : nullptr) {
        orders->ActSetFilterExecute();
        return;
    }
    FilterRecords &records = filtersOf(m_main);
    // This is reached only when no orders window is open. The stored regime switches seed the
    // dialog and are written back only on acceptance.
    const TOrderFilterChoice c = ExecOrderFilter(records.OrdersTrading(), records.OrdersAuction());
    if (!c.Accepted)
        return;
    records.SetOrdersTrading(c.TradeOrders);
    records.SetOrdersAuction(c.AuctionOrders);
}

void FilterServices::N41Click()
{
    FilterRecords &records = filtersOf(m_main);
    Tfow_dl d(records, m_main);
    if (!run(d, "own deals filter"))
        return;
    // the three own deal windows share window code 2: each rebuilds
    records.SetRebuildOwnDeals(1);
    records.SetRebuildRepoTrans(1);
    records.SetRebuildRepoDeclined(1);
    if (m_windows) {
        m_windows->RefreshData(TMarketWindow::Own_dl);
        m_windows->RefreshData(TMarketWindow::RepoP_Trans);
        m_windows->RefreshData(TMarketWindow::RepoDec_Ord);
    }
}

void FilterServices::N31Click()
{
    TFall_dl d(m_main);
    if (!run(d, "all deals filter"))
        return;
    // The flag makes the all deals window read its whole table on the refresh that follows.
    filtersOf(m_main).SetRebuildAllDeals(1);
    if (m_windows)
        m_windows->RefreshData(TMarketWindow::Sh_dl);
}

void FilterServices::N17Click()
{
    // The swap orders window is refreshed only after FormClose accepted the prices and the dialog
    // closed with OK.
    if (ExecSwapFilter())
        refreshWindow(kSwapOrders);
}

void InstallFilterItems(TRal_mn &main, FilterServices &services)
{
    // Each entry pairs a menu item's object name with the handler it triggers.
    const struct {
        const char *item;
        void (FilterServices::*click)();
    } items[] = {{"N28", &FilterServices::N28Click},
                 {"N57", &FilterServices::N57Click},
                 {"N41", &FilterServices::N41Click},
                 {"N31", &FilterServices::N31Click},
                 {"N17", &FilterServices::N17Click}};
    // the rights keep showing or hiding N57 and N41
    for (const auto &i : items) {
        QAction *a = main.Item(QString::fromLatin1(i.item));
        // An item that the main window does not have is skipped.
        if (!a)
            continue;
        a->setEnabled(true);
        const auto click = i.click;
        // services is captured by reference, so it must outlive main's connections to these items.
        QObject::connect(a, &QAction::triggered, &main, [&services, click] { (services.*click)(); });
    }
}

} // namespace market
