/*
 * Installs the negotiated-market order dialogs and windows into the main window.
 * TNegotiatedDialogs wraps the previously installed order-entry dialogs: it forwards the ordinary
 * order calls to that inner object, and keeps the offer, swap and bunch dialogs for the session,
 * showing them modally. InstallNegotiated puts the wrapper in place and registers factories for
 * the offers, swap-order and bunch windows. It also hooks the offers filter menu item and routes
 * the dispatcher's change notifications to whichever of those windows is open. On destruction the
 * wrapper hands the inner dialogs back if it is still installed.
 */
#include "orders/negotiated/NegotiatedWindows.h"

#include "orders/negotiated/NInputSwapOrder.h"
#include "orders/negotiated/NSwapOrder.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/bnch_ord.h"
#include "platform/dialog_focus.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/window_registry.h"

#include <QAction>

#include <memory>

namespace orders::negotiated {

using namespace workstation;

// The three dialogs are created once with the given parent widget, which owns them.
TNegotiatedDialogs::TNegotiatedDialogs(TOrderEntryDialogs *inner, QWidget *parent)
    : QObject(parent), Off_in(new TOff_in(parent)), InputSwapOrder(new TfrmInputSwapOrder(parent)),
      bunch_in(new Tbunch_in(parent)), m_inner(inner)
{
    // kept for the session and shown for every order: each showing opens on
    // the field its filling names (the offer dialog's volume or comment),
    // else on its first input as the filling left the fields
    for (QWidget *d : std::initializer_list<QWidget *>{Off_in, InputSwapOrder, bunch_in})
        platform::OpensOnFirstField(d, [d] { return d->focusWidget(); });
}

TNegotiatedDialogs::~TNegotiatedDialogs()
{
    // The inner dialogs are restored only while this object is still the installed one, so a later
    // replacement is not overwritten.
    if (OrderEntryDialogs() == this)
        SetOrderEntryDialogs(m_inner);
}

int TNegotiatedDialogs::ShowOrderDialog(bool futuresTab)
{
    // With no inner dialogs, an order dialog counts as cancelled.
    return m_inner ? m_inner->ShowOrderDialog(futuresTab) : mrCancel;
}

void TNegotiatedDialogs::PrepareChange(int32_t sector, bool amountEnabled)
{
    if (m_inner)
        m_inner->PrepareChange(sector, amountEnabled);
}

void TNegotiatedDialogs::RestoreAfterChange()
{
    if (m_inner)
        m_inner->RestoreAfterChange();
}

bool TNegotiatedDialogs::CancelOrderDialog() { return m_inner && m_inner->CancelOrderDialog(); }

namespace {

// Fills a kept dialog for this showing, then shows it modally. The keyboard
// its last use left is dropped first: the showing opens where this filling
// says, and on the fields as this filling left them (an acceptance's locked
// instruments are open again for the new order that follows it).
template <class D, class Fill>
int runModal(D *d, Fill fill)
{
    if (QWidget *was = d->focusWidget())
        was->clearFocus();
    d->setModal(true);
    // The filling runs after setModal and before exec, so the fields are set before the dialog
    // appears.
    fill();
    return d->exec();
}

} // namespace

int TNegotiatedDialogs::ShowOfferDialog()
{
    // Without a ConfirmActions callback confirmation stays on, and without PauseOnEntry pausing
    // stays off.
    Off_in->ConfirmActions = !ConfirmActions || ConfirmActions();
    Off_in->PauseOnEntry = PauseOnEntry && PauseOnEntry();
    // SpecialConditions is replaced only when a provider is set; otherwise the dialog keeps its
    // previous value.
    if (SpecialConditions)
        Off_in->SpecialConditions = SpecialConditions();
    return runModal(Off_in, [this] { Off_in->FormShow(); });
}

int TNegotiatedDialogs::ShowSwapDialog()
{
    InputSwapOrder->ConfirmActions = !ConfirmActions || ConfirmActions();
    return runModal(InputSwapOrder, [this] { InputSwapOrder->FormShow(); });
}

int TNegotiatedDialogs::ShowBunchDialog()
{
    return runModal(bunch_in, [this] { bunch_in->FormShow(); });
}

TNegotiatedDialogs *InstallNegotiated(TRal_mn &w)
{
    // The current dialogs become the inner object, so the calls this wrapper only forwards still
    // reach them.
    auto *dialogs = new TNegotiatedDialogs(OrderEntryDialogs(), &w);
    MainShell *shell = w.Shell();
    // With no shell, ConfirmActions yields true and PauseOnEntry yields false.
    dialogs->ConfirmActions = [shell] { return !shell || shell->Settings.Options.ConfirmActions; };
    dialogs->PauseOnEntry = [shell] { return shell && shell->Settings.Options.PauseOnEntry; };
    dialogs->SpecialConditions = [&w]() -> const std::vector<TSpecialConditionRec> * {
        TSessionLoader *session = w.Session();
        return session ? &session->SpecialConditions : nullptr;
    };
    SetOrderEntryDialogs(dialogs);
    // Without a shell, only the dialogs are installed: no windows, menu item or dispatcher hooks.
    if (!shell)
        return dialogs;
    WindowRegistry &reg = shell->Windows;
    // One offers filter is shared by the offers window factory and the filter menu item; the
    // lambdas holding it keep it alive.
    auto otcFilter = std::make_shared<TOtcFilter>();
    reg.SetFactory(
        QStringLiteral("frmOfferts"),
        [dialogs, otcFilter](UserSettings *s) {
            auto *f = new TfrmOfferts(s);
            f->Off_in = dialogs->Off_in;
            f->Filter = otcFilter.get();
            f->FormCreate();
            return f;
        },
        [](TkwForm *f) {
            if (auto *o = qobject_cast<TfrmOfferts *>(f))
                o->FillAll();
        });
    reg.SetFactory(
        QStringLiteral("frmSwapOrder"),
        [&w, shell, &reg](UserSettings *s) {
            auto *f = new TfrmSwapOrder(s);
            f->Filters = &shell->Settings.Filters;
            f->MarketWindows = [&w]() -> TMarketWindows * {
                TStreamDispatcher *d = w.Dispatcher();
                return d ? d->MarketWindows() : nullptr;
            };
            f->AdoptWindow = [&reg](TkwForm *q) { reg.Adopt(q); };
            // The quote windows this swap-order window opens receive the main window's N42 item
            // through TemplateItem.
            f->TemplateItem = w.Item(QStringLiteral("N42"));
            f->FormCreate();
            return f;
        },
        [](TkwForm *f) {
            if (auto *o = qobject_cast<TfrmSwapOrder *>(f))
                o->RefreshData();
        });
    reg.SetFactory(
        QStringLiteral("bunch_ord"),
        [&w](UserSettings *s) {
            auto *f = new Tbunch_ord(s);
            f->BunchParty = w.BunchParty;
            f->FormCreate();
            return f;
        },
        [](TkwForm *f) {
            if (auto *o = qobject_cast<Tbunch_ord *>(f))
                o->RefreshData();
        });
    reg.UpdateMenu();
    // "Фильтры" - "Заявки внебиржевые": the offers window's filter; on OK the
    // stream publishes its offers again and the window is filled anew.
    if (QAction *item = w.Item(QStringLiteral("N65"))) {
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, &w, [&w, &reg, otcFilter] {
            TFil_off f(*otcFilter, &w);
            f.FormShow();
            if (f.exec() != QDialog::Accepted)
                return;
            if (TTradeStream *s = w.Stream())
                s->PublishOffers();
            if (auto *o = qobject_cast<TfrmOfferts *>(reg.Find(QStringLiteral("frmOfferts"))))
                o->FillAll();
        });
    }
    // Each apply callback finds its window by name and passes the changes on; when that window is
    // not open, nothing happens.
    if (TStreamDispatcher *d = w.Dispatcher()) {
        d->ApplyOffers = [&reg] {
            if (auto *o = qobject_cast<TfrmOfferts *>(reg.Find(QStringLiteral("frmOfferts"))))
                o->ApplyChanges();
        };
        d->ApplySwapOrders = [&reg] {
            if (auto *o = qobject_cast<TfrmSwapOrder *>(reg.Find(QStringLiteral("frmSwapOrder"))))
                o->ApplyChanges();
        };
        d->ApplyBunchOrders = [&reg] {
            if (auto *o = qobject_cast<Tbunch_ord *>(reg.Find(QStringLiteral("bunch_ord"))))
                o->ApplyChanges();
        };
    }
    return dialogs;
}

} // namespace orders::negotiated
