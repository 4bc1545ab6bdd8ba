/*
 * Registers factories for the trading and auction draft package windows with the main shell's
 * window registry. Each new window gets the main window's connection and the shared order dialog
 * as its draft editor. The auction window can also find or open the quota window, and the stream
 * dispatcher gets a callback that refreshes an open trading package window. Nothing is installed
 * without a shell. The factories capture the main window and the registry by reference, so both
 * must outlive every window these factories create.
 */
#include "orders/packages/package_install.h"

#include "orders/Inp_or.h"
#include "orders/OrderDialogs.h"
#include "orders/packages/NOrder_a.h"
#include "orders/packages/Order_t.h"
#include "orders/radio_group.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/window_registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace orders {

using namespace workstation;

namespace {

// The order dialog as the auction package shows it: the auction list instead
// of the plain one, the side fixed, competitive or not instead of the kind.
int showAuctionDialog(TOrderDialogs *dialogs, bool newDraft)
{
    TOrd_in *d = dialogs ? dialogs->OrderDialog() : nullptr;
    // Without a dialogs object nothing is touched and the draft edit counts as cancelled.
    if (!d)
        return mrCancel;
    // The dialog is shared with plain order entry, so every widget changed before showing it is
    // put back once ShowOrderDialog returns.
    d->CBIs->hide();
    d->CBIsAuk->show();
    d->RGTyp->setEnabled(false);
    // Index 0 is selected anew each time, so an earlier choice does not carry over.
    d->RGtypAuk->SetItemIndex(0);
    if (newDraft) {
        d->RGVid->hide();
        d->RGtypAuk->show();
    }
    const int r = dialogs->ShowOrderDialog(false);
    d->RGTyp->setEnabled(true);
    d->CBIs->show();
    d->CBIsAuk->hide();
    // Vol and Pr are enabled again whatever state the dialog left them in.
    d->Vol->setEnabled(true);
    d->Pr->setEnabled(true);
    if (newDraft) {
        d->RGtypAuk->hide();
        d->RGVid->show();
    }
    return r;
}

} // namespace

void InstallPackages(TRal_mn &w, TOrderDialogs *dialogs)
{
    MainShell *shell = w.Shell();
    if (!shell)
        return;
    WindowRegistry &reg = shell->Windows;
    // Held as a QPointer so that, once the dialogs object is destroyed, the editors below see null
    // and return mrCancel instead of using a dangling pointer.
    QPointer<TOrderDialogs> dlg(dialogs);
    TStreamDispatcher *dispatcher = w.Dispatcher();
    // The first callable creates the window; the second calls RefreshData on a form only when the
    // cast to this window's type succeeds.
    reg.SetFactory(
        QStringLiteral("frmOrde_T"),
        [&w, dlg, dispatcher](UserSettings *s) {
            auto *t = new TfrmOrde_T(s);
            t->Connection = w.DODConnection1;
            // Without a dispatcher, PackageSending is left as the window created it.
            if (dispatcher)
                t->PackageSending = &dispatcher->PackageSending;
            // The trading package ignores the new-draft flag and always shows the plain dialog.
            t->ShowDialog = [dlg](bool) { return dlg ? dlg->ShowOrderDialog(false) : int(mrCancel); };
            t->FormCreate();
            return t;
        },
        [](TkwForm *f) {
            if (auto *t = qobject_cast<TfrmOrde_T *>(f))
                t->RefreshData();
        });
    reg.SetFactory(
        QStringLiteral("frmOrde_A"),
        [&w, &reg, dlg](UserSettings *s) {
            auto *a = new TfrmOrde_A(s);
            a->Connection = w.DODConnection1;
            a->ShowDialog = [dlg](bool newDraft) { return showAuctionDialog(dlg.data(), newDraft); };
            // An open window registered as "Qvot" is reused. Otherwise a new one is created, given
            // the connection, set up, and handed to the registry through Adopt.
            a->OpenQuota = [&w, &reg]() -> TQvot * {
                if (auto *open = qobject_cast<TQvot *>(reg.Find(QStringLiteral("Qvot"))))
                    return open;
                auto *q = new TQvot(reg.Store());
                q->Connection = w.DODConnection1;
                q->FormCreate();
                reg.Adopt(q);
                return q;
            };
            a->FormCreate();
            return a;
        },
        [](TkwForm *f) {
            if (auto *a = qobject_cast<TfrmOrde_A *>(f))
                a->RefreshData();
        });
    if (dispatcher)
        dispatcher->RefreshPackage = [&reg] {
            if (auto *t = qobject_cast<TfrmOrde_T *>(reg.Find(QStringLiteral("frmOrde_T"))))
                if (!t->BusyPosting)
                    t->RefreshData();
        };
    // Called only after both factories are set.
    reg.UpdateMenu();
}

} // namespace orders
