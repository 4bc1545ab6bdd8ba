/*
 * Wires the collateral windows into the main window. RegisterCollateralWindows puts factories for
 * the money and currency-positions tables into the shell's window registry. InstallCollateral
 * enables three menu items and connects each one to a modal window that is built when the item is
 * triggered. The Fill/Refresh helpers look the money or currency-positions window up in the
 * registry by name and act on it only when it is open, so callers may run them at any time.
 */
#include "market/collateral/collateral_install.h"

#include "market/collateral/Acc_lim.h"
#include "market/collateral/NClient.h"
#include "market/collateral/NMoney.h"
#include "market/collateral/NPosVal.h"
#include "market/collateral/Ndiv_acc.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QMdiArea>
#include <QPointer>

#include <memory>

namespace market {

using namespace workstation;

namespace {

// True when any privilege row of the session carries role 5, 6 or 47; without one, the traders'
// limits item does nothing.
bool managesTraders()
{
    for (const TPrivRec &p : WsSession.PrivTable)
        if (p.Role == 5 || p.Role == 6 || p.Role == 47)
            return true;
    return false;
}

void bind(TRal_mn &main, const char *name, const std::function<void()> &open)
{
    // A menu item the main window does not have is left alone: nothing is enabled or connected.
    if (QAction *a = main.Item(QString::fromLatin1(name))) {
        a->setEnabled(true);
        // The main window is the context object, so the connection ends when the main window is
        // destroyed, together with the lambdas holding references to it.
        QObject::connect(a, &QAction::triggered, &main, open);
    }
}

} // namespace

void RegisterCollateralWindows(WindowRegistry &registry)
{
    WindowRegistry *reg = &registry;
    registry.SetFactory(kMoneyWindow, [](UserSettings *s) -> TkwForm * { return CreateForm<TfrmMone>(s); });
    // The currency-positions window gets a FillMoneyCurrency callback that reaches the money
    // window through the registry pointer, so the registry has to outlive every window this
    // factory creates.
    registry.SetFactory(kCurrencyPositionsWindow, [reg](UserSettings *s) -> TkwForm * {
        auto *w = CreateForm<TfrmPosVal>(s);
        w->FillMoneyCurrency = [reg] { FillCurrency(*reg); };
        return w;
    });
}

void InstallCollateral(TRal_mn &main)
{
    WindowRegistry &reg = main.Shell()->Windows;
    RegisterCollateralWindows(reg);
    UserSettings *store = &main.Shell()->Store;
    bind(main, "N44", [&main, &reg, store] {
        // ExecModalWindow returns only once the window has closed; the window is destroyed first,
        // and only then is the open money window, if any, refreshed.
        auto w = std::unique_ptr<TfrmDvacc>(CreateForm<TfrmDvacc>(store));
        ExecModalWindow(w.get(), &main);
        w.reset();
        RefreshMoney(reg);
    });
    bind(main, "N6", [&main] {
        if (!managesTraders())
            return;
        {
            // The limits dialog lives in its own block, so it is destroyed before the order stream
            // is asked to request at once.
            TPr_Lim w(&main);
            w.exec();
        }
        if (TTradeStream *s = OrderStream())
            s->RequestNow();
    });
    bind(main, "N5", [&main, store] {
        auto w = std::unique_ptr<TfrmClient>(CreateForm<TfrmClient>(store));
        // The QPointer lets the depositors window's LoadDeponents callback check that the main
        // window still exists, and that it has a dispatcher with the handler set, before calling
        // it.
        QPointer<TRal_mn> m = &main;
        w->LoadDeponents = [m] {
            if (m && m->Dispatcher() && m->Dispatcher()->LoadDeponents)
                m->Dispatcher()->LoadDeponents();
        };
        ExecModalWindow(w.get(), &main);
    });
}

void FillMoney(WindowRegistry &registry)
{
    if (auto *w = qobject_cast<TfrmMone *>(registry.Find(kMoneyWindow)))
        w->FillMoney();
}

void FillCurrency(WindowRegistry &registry)
{
    if (auto *w = qobject_cast<TfrmMone *>(registry.Find(kMoneyWindow)))
        w->FillCurrency();
}

void RefreshMoney(WindowRegistry &registry)
{
    if (auto *w = qobject_cast<TfrmMone *>(registry.Find(kMoneyWindow)))
        w->RefreshData();
}

void RefreshCurrencyPositions(WindowRegistry &registry)
{
    if (auto *w = qobject_cast<TfrmPosVal *>(registry.Find(kCurrencyPositionsWindow)))
        w->RefreshData();
}

} // namespace market
