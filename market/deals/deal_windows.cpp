#include "market/deals/deal_windows.h"

#include "market/deals/NOwn_deal.h"
#include "market/deals/NSh_dl.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace market {

using namespace workstation;

QString DealWindowKey(TMarketWindow window)
{
    switch (window) {
    case TMarketWindow::Own_dl:
        return TfrmOwn_dl::OwnKey;
    case TMarketWindow::RepoP_Trans:
        return TfrmOwn_dl::RepoContractsKey;
    case TMarketWindow::RepoDec_Ord:
        return TfrmOwn_dl::RepoRejectedKey;
    case TMarketWindow::Sh_dl:
        return TfrmSh_dl::Key;
    default:
        return {};
    }
}

bool RefreshDealWindow(WindowRegistry &reg, TMarketWindow window)
{
    const QString key = DealWindowKey(window);
    if (key.isEmpty())
        return false;
    if (auto *w = qobject_cast<TkwCustomForm *>(reg.Find(key)))
        w->RefreshData();
    return true;
}

namespace {

// A filter dialog of the main menu (its item under "Фильтры"). On OK the
// item's handler sets the rebuild flags and rebuilds every deal window the
// filter concerns; on Cancel nothing changes. Either way the window itself
// has nothing left to rebuild.
std::function<bool()> menuFilter(QAction *item)
{
    QPointer<QAction> a = item;
    return [a] {
        if (a && a->isEnabled())
            a->trigger();
        return false;
    };
}

} // namespace

void InstallDealWindows(TRal_mn &main)
{
    MainShell *shell = main.Shell();
    if (!shell)
        return;
    WindowRegistry &reg = shell->Windows;
    FilterRecords *filters = &shell->Settings.Filters;
    // one reader of the stream's tables for every deal window of the run
    static const TStreamDealTables tables([] { return OrderStream(); });
    QPointer<TRal_mn> owner = &main;

    const auto ownFactory = [&reg, filters, &main](auto make) {
        return [&reg, filters, &main, make](UserSettings *s) -> TkwForm * {
            TfrmOwn_dl *w = make(s);
            w->Tables = &tables;
            w->Filters = filters;
            w->SetWant = [&reg](std::uint32_t mask, bool on) {
                if (reg.SetWant)
                    reg.SetWant(mask, on);
            };
            w->RequestNow = [&reg] {
                if (reg.RequestNow)
                    reg.RequestNow();
            };
            w->WindowOpen = [&reg](const QString &key) { return reg.IsOpen(key); };
            w->OwnTransExportOn = [] { return WsSession.ExportSettings.OwnDeals; };
            w->ExecFilter = menuFilter(main.Item(QStringLiteral("N41")));
            w->FormCreate();
            return w;
        };
    };
    reg.SetFactory(TfrmOwn_dl::OwnKey, ownFactory([](UserSettings *s) -> TfrmOwn_dl * { return new TfrmOwn_dl(s); }));
    reg.SetFactory(TfrmOwn_dl::RepoContractsKey,
                   ownFactory([](UserSettings *s) -> TfrmOwn_dl * { return new TfrmRepoP_Trans(s); }));
    reg.SetFactory(TfrmOwn_dl::RepoRejectedKey,
                   ownFactory([](UserSettings *s) -> TfrmOwn_dl * { return new TfrmRepoDec_Ord(s); }));

    reg.SetFactory(
        TfrmSh_dl::Key,
        [filters, &main, owner](UserSettings *s) -> TkwForm * {
            auto *w = new TfrmSh_dl(s);
            w->Tables = &tables;
            w->Filters = filters;
            w->ExecFilter = menuFilter(main.Item(QStringLiteral("N31")));
            // the want bit goes once the window is gone from the registry
            w->OnDestroy = [owner] {
                if (owner)
                    QMetaObject::invokeMethod(
                        owner.data(), [owner] {
                            if (owner)
                                owner->ReleaseAllDeals();
                        },
                        Qt::QueuedConnection);
            };
            w->FormCreate();
            return w;
        },
        [filters](TkwForm *f) {
            // a new tape reads the whole table
            filters->SetRebuildAllDeals(1);
            if (auto *w = qobject_cast<TfrmSh_dl *>(f))
                w->RefreshData();
        });
}

} // namespace market
