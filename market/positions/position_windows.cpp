/*
 * Connects the securities collateral window and the two futures position windows to the main
 * window. For each window the registry gets a factory and a start step. A start step either marks
 * the dispatcher so the next positions reply fills the window, or, with no dispatcher, reads the
 * window directly. The dispatcher operations look up the open window in MarketForms and forward
 * RefreshData or RefreshIssue to it. The main window's filter item runs the collateral filter
 * dialog and, on acceptance, marks and refreshes the collateral window.
 */
#include "market/positions/position_windows.h"

#include "market/positions/F_Obesp.h"
#include "market/positions/NFut_Cl.h"
#include "market/positions/NFut_Own.h"
#include "market/positions/Nobesp.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/window_registry.h"

#include <QAction>
#include <QPointer>

namespace market {

using namespace workstation;

namespace {

const QString kObes = QStringLiteral("frmObes");
const QString kOwn = QStringLiteral("frmFut_Pos_Own");
const QString kClient = QStringLiteral("frmFut_Pos_Cl");

// A window counts as open only while its pointer is set and it is not already closing, so a
// closing window is treated as absent.
bool open(const QObject *w) { return w && !static_cast<const TkwForm *>(w)->IsClosing(); }

} // namespace

bool FuturesPositionWindowOpen() { return open(MarketForms.frmFut_Pos_Own) || open(MarketForms.frmFut_Pos_Cl); }

// Only the three position windows are known here; any other window reports false.
bool PositionWindowIsOpen(TMarketWindow window)
{
    switch (window) {
    case TMarketWindow::Obes: return open(MarketForms.frmObes);
    case TMarketWindow::Fut_Pos_Own: return open(MarketForms.frmFut_Pos_Own);
    case TMarketWindow::Fut_Pos_Cl: return open(MarketForms.frmFut_Pos_Cl);
    default: return false;
    }
}

// Returns true for each of the three windows whether or not it was open, so the caller learns the
// window belongs here. It returns false only for other windows.
bool PositionWindowRefreshData(TMarketWindow window)
{
    switch (window) {
    case TMarketWindow::Obes:
        if (open(MarketForms.frmObes))
            MarketForms.frmObes->RefreshData();
        return true;
    case TMarketWindow::Fut_Pos_Own:
        if (open(MarketForms.frmFut_Pos_Own))
            MarketForms.frmFut_Pos_Own->RefreshData();
        return true;
    case TMarketWindow::Fut_Pos_Cl:
        if (open(MarketForms.frmFut_Pos_Cl))
            MarketForms.frmFut_Pos_Cl->RefreshData();
        return true;
    default: return false;
    }
}

bool PositionWindowRefreshIssue(TMarketWindow window, std::int32_t issueId)
{
    switch (window) {
    case TMarketWindow::Obes:
        if (open(MarketForms.frmObes))
            MarketForms.frmObes->RefreshIssue(issueId);
        return true;
    case TMarketWindow::Fut_Pos_Own:
        if (open(MarketForms.frmFut_Pos_Own))
            MarketForms.frmFut_Pos_Own->RefreshIssue(issueId);
        return true;
    case TMarketWindow::Fut_Pos_Cl:
        if (open(MarketForms.frmFut_Pos_Cl))
            MarketForms.frmFut_Pos_Cl->RefreshIssue(issueId);
        return true;
    default: return false;
    }
}

void InstallPositionWindows(WindowRegistry &registry, TStreamDispatcher *dispatch, const bool *role48)
{
    QPointer<TStreamDispatcher> d(dispatch);
    // Set before any collateral window is made, so that window can ask whether a futures position
    // window still needs the positions data.
    TfrmObes::OthersWantPositions = [] { return FuturesPositionWindowOpen(); };
    // the securities window is read at once through the positions refresh
    registry.SetFactory(
        kObes, [role48](UserSettings *s) -> TkwForm * { return CreateForm<TfrmObes>(s, role48 && *role48); },
        [d](TkwForm *w) {
            // With a dispatcher, the start step marks the collateral refresh and asks for
            // positions at once. Otherwise the window reads its own data. Both paths run under
            // GuardedCall with the window as context.
            xlink::GuardedCall(QStringLiteral("securities collateral"), w, [d, w] {
                // d is a guarded pointer, so if the dispatcher has been destroyed since install,
                // the window falls back to reading itself.
                if (d) {
                    d->CollateralRefreshPending = 1;
                    d->RefreshPositions();
                } else if (auto *o = qobject_cast<TfrmObes *>(w)) {
                    o->RefreshData();
                }
            });
        });
    // the futures windows are read whole at the next positions reply
    registry.SetFactory(
        kOwn, [](UserSettings *s) -> TkwForm * { return CreateForm<TfrmFut_Pos_Own>(s); },
        [d](TkwForm *w) {
            // Only the mark is set here; the window is filled when the next positions reply
            // arrives.
            if (d)
                d->ClearingPositionsRefreshPending = 1;
            else if (auto *o = qobject_cast<TfrmFut_Pos_Own *>(w))
                o->RefreshData();
        });
    registry.SetFactory(
        kClient, [](UserSettings *s) -> TkwForm * { return CreateForm<TfrmFut_Pos_Cl>(s); },
        [d](TkwForm *w) {
            if (d)
                d->ClientPositionsRefreshPending = 1;
            else if (auto *o = qobject_cast<TfrmFut_Pos_Cl *>(w))
                o->RefreshData();
        });
}

void InstallPositionWindows(TRal_mn &main)
{
    // The main window's flag is passed by address, so later changes to it reach windows made
    // afterwards.
    InstallPositionWindows(main.Shell()->Windows, main.Dispatcher(), &main.RoleFlag48);
    // "&Сервис" / "&Фильтры" / "&Обеспечение по бумагам"
    if (QAction *item = main.Item(QStringLiteral("N16"))) {
        item->setEnabled(true);
        // The connection uses main as its context, so the captured reference is never used after
        // main is destroyed.
        QObject::connect(item, &QAction::triggered, &main, [&main] {
            TFil_obesp dialog(&main);
            if (dialog.exec() != QDialog::Accepted)
                return;
            // Both steps run: the mark for the next positions reply, and an immediate read when
            // the window is open. Without a dispatcher only the read happens.
            if (TStreamDispatcher *d = main.Dispatcher())
                d->CollateralRefreshPending = 1;
            if (open(MarketForms.frmObes))
                xlink::GuardedCall(QStringLiteral("securities collateral"), &main, [] { MarketForms.frmObes->RefreshData(); });
        });
    }
}

} // namespace market
