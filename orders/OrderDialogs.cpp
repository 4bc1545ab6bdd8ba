#include "orders/OrderDialogs.h"

#include "link/dialogs/Psw_check.h"
#include "link/sqlrelay/DODQuery.h"
#include "orders/Cntr_or.h"
#include "orders/Inp_or.h"
#include "orders/Mkr_lim.h"
#include "orders/NZav_w.h"
#include "orders/packages/package_install.h"
#include "platform/dialog_focus.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTabWidget>

namespace orders {

namespace {

// Until no modal message box of the program is open (a box the user has to
// answer before any dialog can be worked anyway).
void waitForOpenBoxes()
{
    const auto boxOpen = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(top) && top->isVisible() && top->isModal())
                return true;
        return false;
    };
    while (boxOpen())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

TOrderDialogs::TOrderDialogs(QWidget *parent) : QObject(parent), m_dialog(std::make_unique<TOrd_in>(parent)) {}

TOrderDialogs::~TOrderDialogs() { workstation::SetOrderEntryDialogs(nullptr); }

int TOrderDialogs::ShowOrderDialog(bool futuresTab)
{
    TOrd_in &d = *m_dialog;
    d.LimitControl = LimitControl && LimitControl();
    d.PauseOnEntry = PauseOnEntry && PauseOnEntry();
    if (futuresTab && workstation::OrderParams.IssueId <= 0)
        workstation::OrderParams.IssueId = workstation::FirstActiveIssueOfMode('g');
    // A box that tells why the last order was refused is read first: the
    // dialog opens again only once it is closed, whichever came first.
    waitForOpenBoxes();
    // A contract added to a bunch is entered on the futures tab alone, as a
    // change is on its own tab: an order of another tab would go to the book
    // in its place.
    const bool contract = futuresTab || workstation::OrderParams.OrderType == 'X';
    QList<bool> tabs;
    if (contract)
        for (int i = 0; i < d.TN1->count(); ++i) {
            tabs << d.TN1->isTabVisible(i);
            d.ShowTab(i, i == TOrd_in::pgFutures);
        }
    // The fields are filled before the window shows, so that it appears at
    // the size its filled tabs need and nothing moves under the mouse after.
    // It opens on the field the filling names, else on the tab's first one:
    // never where the last order left the keyboard.
    d.setModal(true);
    if (QWidget *was = d.focusWidget())
        was->clearFocus();
    d.FormShow();
    platform::FocusFirstField(&d, d.focusWidget());
    const int r = d.exec();
    for (int i = 0; i < tabs.size(); ++i)
        d.ShowTab(i, tabs[i]);
    return r == QDialog::Accepted ? workstation::mrOk : workstation::mrCancel;
}

void TOrderDialogs::PrepareChange(int32_t sector, bool amountEnabled)
{
    TOrd_in &d = *m_dialog;
    m_tabs.clear();
    for (int i = 0; i < d.TN1->count(); ++i)
        m_tabs << d.TN1->isTabVisible(i);
    const int page = sector == 3                                                      ? TOrd_in::pgFutures
                     : sector == 11                                                   ? TOrd_in::pgMkr
                     : (sector == 16 || sector == 32)                                 ? TOrd_in::pgRepo
                     : (sector == 18 || sector == 26 || sector == 27 || sector == 30) ? TOrd_in::pgCurrency
                     : sector == 19                                                   ? TOrd_in::pgOffSystem
                                                                                      : TOrd_in::pgSecurities;
    for (int i = 0; i < d.TN1->count(); ++i)
        d.ShowTab(i, i == page);
    for (QComboBox *cb : {d.CBIs, d.CBIsAuk, d.CBVal, d.CBVneb, d.CBFut, d.CBKFIs, d.CBrep})
        cb->setEnabled(false);
    d._KFSumma->setEnabled(amountEnabled);
}

void TOrderDialogs::RestoreAfterChange()
{
    TOrd_in &d = *m_dialog;
    for (int i = 0; i < d.TN1->count() && i < m_tabs.size(); ++i)
        d.ShowTab(i, m_tabs[i]);
    for (QComboBox *cb : {d.CBIs, d.CBIsAuk, d.CBVal, d.CBVneb, d.CBFut, d.CBKFIs, d.CBrep})
        cb->setEnabled(true);
    d._KFSumma->setEnabled(true);
}

bool TOrderDialogs::CancelOrderDialog()
{
    TOrd_in &d = *m_dialog;
    // only the dialog the trader is typing into: one with a question open
    // above it finishes that question first
    if (!d.isVisible() || QApplication::activeModalWidget() != &d)
        return false;
    d.reject();
    return true;
}

void OpenPriceControl(workstation::TRal_mn &w, workstation::MainShell *shell)
{
    workstation::TTradeStream *stream = w.Stream();
    if (!shell || !stream || !xlink::IsSafeLoginName(shell->LoginName))
        return;
    PriceLimitFile file(shell->WorkDir, shell->LoginName);
    TContr_ord window(file, stream->IssuesForUpdate(), &w);
    window.SetSwitches(shell->Settings.Options.ConfirmActions, shell->Settings.Options.LimitControl);
    if (window.exec() == QDialog::Accepted) {
        shell->Settings.Options.ConfirmActions = window.ConfirmActions;
        shell->Settings.Options.LimitControl = window.LimitControl;
    }
    file.Reload(stream->IssuesForUpdate());
}

TOrderDialogs *InstallOrderEntry(workstation::TRal_mn &w)
{
    auto *dialogs = new TOrderDialogs(&w);
    workstation::MainShell *shell = w.Shell();
    dialogs->LimitControl = [shell] { return shell && shell->Settings.Options.LimitControl; };
    dialogs->PauseOnEntry = [shell] { return shell && shell->Settings.Options.PauseOnEntry; };
    TOrd_in *d = dialogs->OrderDialog();
    d->DepoEmitSym = [&w](const QString &sym, int &n, QString &code, QString &list) {
        if (!w.DODConnection1)
            return false;
        // The code is the server's text: it reaches the statement as a value only.
        xlink::TZAQQuery q;
        q.SetDODConnection(w.DODConnection1);
        q.SetSQL(QStringLiteral("execute procedure get_depo_emit_sym(:sym)"));
        q.ParamByName(QStringLiteral("sym")).SetAsString(sym);
        q.Open();
        n = q.Field(0)->IsNull() ? 0 : q.Field(0)->AsInteger();
        code = q.Field(1)->AsString().trimmed();
        list = q.Field(2)->AsString().trimmed();
        return true;
    };
    d->ClientCodes = [&w] {
        QStringList codes;
        if (!w.DODConnection1)
            return codes;
        xlink::TZAQQuery q;
        q.SetDODConnection(w.DODConnection1);
        q.SetSQL(QStringLiteral("execute procedure GetClient2Ord(%1, \"V\")").arg(workstation::WsSession.PartId));
        q.Open();
        for (; !q.Eof(); q.Next())
            codes << q.Field(1)->AsString().trimmed();
        return codes;
    };
    d->ShowDepoLim = [&w, d](int32_t account) {
        if (w.DODConnection1)
            ShowDepoLimits(w.DODConnection1, account, d);
    };
    d->QuantRepoIss = [&w](int64_t amount, int32_t contract,
                           int32_t collateral) -> std::optional<TOrd_in::TQuantRepo> {
        if (!w.DODConnection1)
            return std::nullopt;
        // Numbers only: the amount was read as an integer, the ids are the lists'.
        xlink::TZAQQuery q;
        q.SetDODConnection(w.DODConnection1);
        q.SetSQL(QStringLiteral("execute procedure get_quant_repo_iss(%1, %2, %3 )").arg(amount).arg(contract).arg(collateral));
        q.Open();
        if (q.Eof())
            return std::nullopt;
        TOrd_in::TQuantRepo a;
        a.Flag = q.Field(0)->AsString();
        a.Code = q.Field(1)->AsString();
        a.Quantity = q.Field(2)->AsInteger();
        a.Discount = q.Field(4)->AsFloat();
        return a;
    };
    // The REPO lists reach the dialog when the session loads them, and again
    // each time the main window reloads them.
    auto repoLists = [&w, d] {
        if (workstation::TSessionLoader *s = w.Session())
            d->SetRepoLists(s->RepoContracts, s->RepoContractCount, s->RepoPairs, s->RepoPairCount);
    };
    QObject::connect(&w, &workstation::TRal_mn::initialLoadFinished, d, repoLists);
    QObject::connect(&w, &workstation::TRal_mn::repoListsReloaded, d, repoLists);
    if (workstation::TStreamDispatcher *disp = w.Dispatcher())
        disp->RefreshIssueLists = [d](int index) { d->RefreshIssueLists(index); };
    QObject::connect(&w, &workstation::TRal_mn::initialLoadFinished, d, [d] { d->RefreshAllIssueLists(); });
    workstation::SetOrderEntryDialogs(dialogs);
    // "&Контроль заявки": the switches and the own limits of the logged-in user.
    if (QAction *item = w.Item(QStringLiteral("N23"))) {
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, &w, [&w, shell] { OpenPriceControl(w, shell); });
    }
    InstallOwnOrders(w);
    InstallPackages(w, dialogs);
    return dialogs;
}

} // namespace orders
