/*
 * Implements the market windows' services and the step that wires this library's windows into the
 * main window. MarketWindows keeps the main window's registry and answers refresh and open queries
 * by trying the quote kinds, the deal windows and the position windows, and finally the message
 * window by its registry key. The filter calls go through Filters, which Install creates right
 * after the services object. Install registers factories and menu actions, then hands the services
 * to the dispatcher, when there is one, and to SetMarketWindows.
 */
#include "market/market_windows.h"

#include "market/DepozPartLimits.h"
#include "market/NDepo.h"
#include "market/NFIndex.h"
#include "market/NIssGrid.h"
#include "market/NMess.h"
#include "market/deals/deal_windows.h"
#include "market/positions/position_windows.h"
#include "market/collateral/NMoney.h"
#include "market/collateral/collateral_install.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>

namespace market {

using namespace workstation;

namespace {

const QString kMess = QStringLiteral("frmMess");

} // namespace

MarketWindows::MarketWindows(WindowRegistry *registry, QObject *parent) : QObject(parent), m_registry(registry) {}

void MarketWindows::RefreshData(TMarketWindow window)
{
    // PosVal and Mone are refreshed here and then still run through the chain below. The chain
    // stops at the first helper that reports it handled the kind, so a kind claimed by the quote
    // helpers never reaches the deal or position helpers.
    if (window == TMarketWindow::PosVal)
        RefreshCurrencyPositions(*m_registry);
    if (window == TMarketWindow::Mone)
        RefreshMoney(*m_registry);
    if (RefreshQuoteKinds(window) || RefreshDealWindow(*m_registry, window) || PositionWindowRefreshData(window))
        return;
    if (window != TMarketWindow::Mess)
        return;
    // Find's result is cast, so a missing window, or one of another class, is simply skipped.
    if (auto *w = qobject_cast<TfrmMess *>(m_registry->Find(kMess)))
        w->RefreshData();
}

bool MarketWindows::IsOpen(TMarketWindow window) const
{
    // The checks run in a fixed order: quote kinds, deal windows, money, currency positions, then
    // the message or position windows. An empty deal key means the kind is not a deal window.
    if (IsQuoteKind(window))
        return QuoteKindOpen(window);
    if (const QString deals = DealWindowKey(window); !deals.isEmpty())
        return m_registry->IsOpen(deals);
    if (window == TMarketWindow::Mone)
        return m_registry->IsOpen(kMoneyWindow);
    if (window == TMarketWindow::PosVal)
        return m_registry->IsOpen(kCurrencyPositionsWindow);
    return (window == TMarketWindow::Mess && m_registry->IsOpen(kMess)) || PositionWindowIsOpen(window);
}

void MarketWindows::RefreshIssue(TMarketWindow window, int32_t issueId) { PositionWindowRefreshIssue(window, issueId); }
void MarketWindows::FillMoney() { market::FillMoney(*m_registry); }
void MarketWindows::FillCurrency() { market::FillCurrency(*m_registry); }
int MarketWindows::ExecTransferOrder(TOrderParams &params) { return market::ExecTransferOrder(params); }

bool MarketWindows::ChooseIssues(int windowCode, const std::set<int> &leaveOutTypes)
{
    // Without Filters this returns false and shows no dialog.
    return Filters && Filters->ChooseIssues(windowCode, leaveOutTypes);
}

TOrderFilterChoice MarketWindows::ExecOrderFilter(bool tradeOrders, bool auctionOrders)
{
    // Without Filters a default-constructed choice is returned.
    return Filters ? Filters->ExecOrderFilter(tradeOrders, auctionOrders) : TOrderFilterChoice{};
}

bool MarketWindows::ExecSwapFilter() { return Filters && Filters->ExecSwapFilter(); }

void MarketWindows::ShowWindow(const QString &className)
{
    // Only the message window's class name is handled; any other name is ignored.
    if (className == QLatin1String("TfrmMess"))
        m_registry->ShowOrCreate(kMess);
}

void Install(TRal_mn &main)
{
    WindowRegistry &reg = main.Shell()->Windows;
    // The label is held through a QPointer, so the cleanup callback does nothing once the label
    // has been destroyed. It is captured by value in the factory, so every message window it
    // creates gets its own callback.
    QPointer<QLabel> notice = main.StatusPanel[0];
    reg.SetFactory(kMess, [notice](UserSettings *s) {
        auto *w = CreateForm<TfrmMess>(s);
        w->ClearStatusNotice = [notice] {
            if (notice)
                notice->clear();
        };
        return w;
    });
    reg.SetFactory(QStringLiteral("frmIssue"), [](UserSettings *s) { return CreateForm<TfrmIssue>(s); });
    reg.SetFactory(QStringLiteral("frmFIndex"), [](UserSettings *s) { return CreateForm<TfrmFIndex>(s); });

    // the deposit limits: the table window is a kind of the registry, the grid
    // window a plain window of its own; both items stay hidden
    WindowKind limits;
    limits.Key = QStringLiteral("DepozPartLimitsFrm");
    limits.MenuItem = QStringLiteral("N210");
    limits.Create = [](UserSettings *s) { return CreateForm<TDepozPartLimitsFrm>(s); };
    reg.Register(limits);
    reg.BindMenu(main.Item(QStringLiteral("N210")), limits.Key);
    // The grid item is optional: it is enabled and connected only when the main window has it.
    if (QAction *grid = main.Item(QStringLiteral("N43"))) {
        grid->setEnabled(true);
        // Passing main as the connection context ends the connection together with main, which the
        // lambda captures by reference.
        QObject::connect(grid, &QAction::triggered, &main, [&main] { ShowDepozPartLimitsForm(main.MdiArea); });
    }

    if (QAction *depo = main.Item(QStringLiteral("N72"))) {
        depo->setEnabled(true);
        QObject::connect(depo, &QAction::triggered, &main, [&main] {
            // The deposit dialog is modal and lives on the stack only while exec runs.
            TfrmDepo dialog(main.Shell()->Store, &main);
            dialog.exec();
        });
    }

    InstallDealWindows(main);
    InstallCollateral(main);

    // main owns the services as their Qt parent. Filters must be set before InstallFilterItems and
    // InstallQuotes, which dereference it.
    auto *services = new MarketWindows(&reg, &main);
    services->Filters = std::make_unique<FilterServices>(&main, services);
    InstallFilterItems(main, *services->Filters);
    InstallQuotes(main, *services);
    // The dispatcher is optional, so it gets the services only when it exists.
    if (main.Dispatcher())
        main.Dispatcher()->SetMarketWindows(services);
    InstallPositionWindows(main);
    SetMarketWindows(services);
}

} // namespace market
