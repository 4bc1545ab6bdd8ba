/*
 * Connects the shell's settings store, window registry and session settings to the main window's
 * menu and to the session's trade stream. The constructor points the registry's and settings'
 * callbacks at the stream, and calls made while there is no stream do nothing. It also points the
 * sender's option flags at the saved options. LoadUserSettings ties the store to the user's file
 * and resets options and filters before RestoreAtLogOn reads them back. ConfirmExit hands the exit
 * dialog the steps it may run, and the destructor closes the windows while the store still exists.
 */
#include "workstation/shell/main_shell.h"

#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/kwCustomForm.h"

#include <QAction>
#include <QMdiArea>

namespace workstation {

// Members are built in declaration order (Store, Windows, Settings), so the registry and the
// settings get a store that already exists, and the settings get a registry that already exists.
MainShell::MainShell(QWidget *mainWindow, QMdiArea *area, std::function<QAction *(const QString &)> item,
                     std::function<TTradeStream *()> stream)
    : Windows(area, &Store), Settings(&Store, &Windows), m_main(mainWindow), m_item(std::move(item)),
      m_stream(std::move(stream))
{
    // withStream wraps f so that each call asks m_stream for the current stream and drops the call
    // when there is none. This lets the callbacks be set before any session exists.
    const auto withStream = [this](auto f) {
        return [this, f](auto... args) {
            if (TTradeStream *s = m_stream ? m_stream() : nullptr)
                f(s, args...);
        };
    };
    Windows.SetWant = withStream([](TTradeStream *s, std::uint32_t mask, bool on) { s->SetWant(mask, on); });
    Windows.RequestNow = withStream([](TTradeStream *s) { s->RequestNow(); });
    // The settings reuse the registry's two wrapped functions, so both reach the same stream in
    // the same way.
    Settings.SetWant = Windows.SetWant;
    Settings.RequestNow = Windows.RequestNow;
    Settings.SetPollInterval = withStream([](TTradeStream *s, int ms) { s->SetPollInterval(ms); });
    Settings.SubscribeTotals = withStream([](TTradeStream *s, bool on) { s->SubscribeTotals(on); });
    Settings.SubscribeAllQuotes = withStream([](TTradeStream *s, bool on) { s->SubscribeAllQuotes(on); });
    Settings.QuoteSubscriptionKinds = [this] {
        TTradeStream *s = m_stream ? m_stream() : nullptr;
        return s ? s->QuoteSubscriptionKinds(3) : 0;
    };
    Settings.ItemVisible = [this](const QString &name) {
        QAction *a = m_item ? m_item(name) : nullptr;
        return a && a->isVisible();
    };
    Settings.OptionsRestored = [this](bool deleteToPackage, bool orderFromTable) {
        if (QAction *a = m_item(QStringLiteral("N58")))
            a->setChecked(deleteToPackage);
        if (QAction *a = m_item(QStringLiteral("N13")))
            a->setChecked(orderFromTable);
    };
    // "&Удалять в пакет" is one flag: the saved setting the menu item toggles
    // is the one the sender reads; so is "Подтверждение действий", from the
    // session's load on.
    SetDeleteToPackageSetting(&Settings.Options.DeleteToPackage);
    SetConfirmActionsSetting(&Settings.Options.ConfirmActions);
}

// The sender's pointers are cleared only while they still point into this shell's options, so a
// pointer set by someone else stays.
MainShell::~MainShell()
{
    if (DeleteToPackageSetting() == &Settings.Options.DeleteToPackage)
        SetDeleteToPackageSetting(nullptr);
    if (ConfirmActionsSetting() == &Settings.Options.ConfirmActions)
        SetConfirmActionsSetting(nullptr);
    // the windows go before the store they write into
    Windows.CloseAll();
}

void MainShell::BindMenu()
{
    // Only kinds that name a menu item are bound; a key with no kind or an empty item is skipped.
    for (const QString &key : Windows.Keys())
        if (const WindowKind *k = Windows.Kind(key); k && !k->MenuItem.isEmpty())
            Windows.BindMenu(m_item(k->MenuItem), key);
    if (QAction *save = m_item(QStringLiteral("N55"))) {
        save->setEnabled(true);
        // Saving and restoring use the WorkDir and LoginName that LoadUserSettings recorded;
        // before it runs, both are empty.
        connect(save, &QAction::triggered, this, [this] { Settings.SaveToChosenFile(m_main, WorkDir, LoginName); });
    }
    if (QAction *restore = m_item(QStringLiteral("N56"))) {
        restore->setEnabled(true);
        connect(restore, &QAction::triggered, this,
                [this] { Settings.RestoreFromChosenFile(m_main, WorkDir, LoginName); });
    }
    if (QAction *del = m_item(QStringLiteral("N58"))) {
        del->setEnabled(true);
        // The option the sender reads is this same flag, so the toggle takes effect at once.
        connect(del, &QAction::triggered, this, [this](bool on) { Settings.Options.DeleteToPackage = on; });
    }
    if (QAction *fromTable = m_item(QStringLiteral("N13"))) {
        fromTable->setEnabled(true);
        connect(fromTable, &QAction::triggered, this, [this](bool on) { Settings.Options.OrderFromTable = on; });
    }
}

void MainShell::LoadUserSettings(const QString &workDir, const QString &loginName)
{
    WorkDir = workDir;
    LoginName = loginName;
    // When no file name can be made, the store's path is empty; ConfirmExit's WriteStore then
    // skips the write and returns a plain Status.
    const platform::Result<QString> path = UserIniPath(workDir, loginName);
    Store.SetPath(path.ok() ? path.value() : QString());
    if (path.ok())
        Store.Load();
    // Options and filters go back to their defaults here; RestoreAtLogOn reads the saved ones
    // later. The exit choice resets to ecSave.
    Settings.Options = UserOptions();
    Settings.Filters.SetDefaults();
    ExitChoice = ecSave;
}

void MainShell::OpenBunchOrders(bool bunchParty)
{
    if (!bunchParty)
        return;
    // RefreshData runs even when the window was already open, so its rows are refilled each time.
    TkwForm *w = Windows.ShowOrCreate(QStringLiteral("bunch_ord"));
    if (auto *table = qobject_cast<TkwCustomForm *>(w))
        table->RefreshData();
}

void MainShell::ReleaseTotals()
{
    // The totals stay wanted while either totals window is open or the export still uses them.
    if (Windows.IsOpen(QStringLiteral("frmRalTotal")) || Windows.IsOpen(QStringLiteral("frmGraphDoh")) ||
        WsSession.ExportSettings.Totals)
        return;
    if (Windows.SetWant)
        Windows.SetWant(wtTools, false);
    if (Windows.RequestNow)
        Windows.RequestNow();
}

void MainShell::ReleaseAllDeals()
{
    if (WsSession.ExportSettings.AllDeals || Windows.IsOpen(QStringLiteral("frmSh_dl")))
        return;
    // Any issue whose filter carries the charts bit keeps the all-deals tape wanted.
    if (const TIssueBuf *issues = IssueTable())
        for (int i = 0; i < issues->Count(); ++i)
            if (WsSession.IssFilter.GetBit((*issues)[i].IssueId, fbCharts))
                return;
    if (Windows.SetWant)
        Windows.SetWant(wtAllDeals, false);
    if (Windows.RequestNow)
        Windows.RequestNow();
}

bool MainShell::ShowAnnouncedMessages(QString &panelText)
{
    // The caller's panel text is cleared only when it announced a message and the messages window
    // was not already open.
    if (Windows.IsOpen(QStringLiteral("frmMess")) ||
        (panelText != QStringLiteral("ПРИШЛО СООБЩЕНИЕ") && panelText != QStringLiteral("ЕСТЬ СООБЩЕНИЯ")))
        return false;
    panelText.clear();
    Windows.ShowOrCreate(QStringLiteral("frmMess"));
    return true;
}

void MainShell::RestoreAtLogOn() { Settings.RestoreSettings(); }

bool MainShell::ConfirmExit(bool exitTimedOut, const std::function<void()> &freeStream)
{
    ExitSteps steps;
    steps.SaveSettings = [this] { Settings.SaveSettings(); };
    steps.WriteStore = [this] {
        // settings never tied to a file (no session) are not written
        return Store.Path().isEmpty() ? platform::Status() : Store.Save();
    };
    steps.SaveDealsCache = [this] {
        if (TTradeStream *s = m_stream ? m_stream() : nullptr)
            s->SaveDealsCache();
    };
    steps.ClearStore = [this] { Store.Clear(); };
    steps.FreeStream = freeStream;
    steps.ShowError = [this](const QString &text) { platform::showError(text, m_main); };
    // The call gives back the chosen exit item, and the exit goes ahead for any item below
    // ecCancelExit.
    return workstation::ConfirmExit(ExitChoice, exitTimedOut, steps, m_main) < ecCancelExit;
}

} // namespace workstation
