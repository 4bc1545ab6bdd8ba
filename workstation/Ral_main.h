#pragma once

// TRal_mn: the workstation's MDI main window. This unit holds the window with
// its menu, status bar and timers, the start-up up to the log-on, the rules by
// which the user's rights show menu items, the shell dialogs behind the menu,
// and the reset of the key container's password when the window goes.

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "link/pki/pki_update.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace xlink {
class TAboutBoxDlg;
class TWaitMsg;
class TCGKernel;
class TCryptoPro;
class TPsw_Check;
class TZAQConnection;
class LoginKeyChecks;
class PkiPartUpdater;
class TfrmSplash;
} // namespace xlink

namespace workstation {

struct TConnectUserReply;

// One row of the user's rights (v1_priv_user) as far as the menu needs it.
struct RightsRow {
    std::int32_t SectorId = 0;
    std::int32_t Role = 0;
    std::int32_t Category = 0;      // column 12
    bool TradeRight = false;        // column 14
    bool MoneyVisible = false;      // column 17
    bool SecuritiesVisible = false; // column 18
};

struct RightsVisibility {
    QSet<QString> Shown; // names of the menu items the rights show
    bool ChiefTraderMode = false;
    bool RoleFlag48 = false;
    bool OtcSector = false;
};

// The visibility rules of the rights, applied row by row (an item once shown
// stays shown); marketOf gives a sector's market.
RightsVisibility ComputeRightsVisibility(const std::vector<RightsRow> &rows, std::int32_t partId,
                                         const std::function<std::int32_t(std::int32_t)> &marketOf);

class MainShell;
class TTradeStream;
class TStreamDispatcher;
class TSessionLoader;

class TRal_mn : public QMainWindow {
    Q_OBJECT
public:
    explicit TRal_mn(QWidget *parent = nullptr);
    ~TRal_mn() override;

    // The menu item (or submenu's action) of that name; null when unknown.
    QAction *Item(const QString &name) const;
    // The items that exist but are never shown, whatever the rights.
    static QStringList NeverShownItems();
    // The items that only the rights show.
    static QStringList RightsItems();

    QMdiArea *MdiArea = nullptr;
    QLabel *StatusPanel[3] = {};
    QLabel *PanelTCP = nullptr;
    // The bottom strip that holds the status panels: the status bar.
    QWidget *Panel = nullptr;
    QTimer *MTimerExit = nullptr;

    // Session state of the start-up.
    std::int32_t LoginFailCount = 0;
    bool ChiefTraderMode = false;
    bool RoleFlag48 = false;
    bool OtcSector = false;
    bool BunchParty = false;
    // The working folder (tarvo_tw.ini, <login>.ini ...): the current folder.
    QString WorkDir;
    QString BaseName = QStringLiteral("tarvo_tw");

    // Hooks the log-on fills in: the password digest, the stream's poll
    // interval, the stream's log-in data after a password change, the
    // signed and encrypted statement run of the main window's query, and the
    // reset of the container password (ClearContainerPin).
    std::function<QString(const QString &password, const QString &userName)> MakeDigest;
    std::function<void(int ms)> SetPollInterval;
    std::function<void(const QString &digest)> StreamDigestChanged;
    std::function<void(const QString &statement)> ExecuteProtected;
    std::function<bool(const QString &containerText, const QString &serial, QString &msg)> ClearContainerPin;

    // The start-up run on the first show: single-instance guard, title, gate
    // choice and swap, configuration, menus off; then LogOn. False when the
    // program is to end (the start-up abort flag is set).
    bool StartUp(const QStringList &arguments);
    // The log-on steps after the configuration: the stream, splash, PKI
    // update, log-in dialog, crypto gate and connection. The log-in reply and
    // the session load follow from the stream's events. False when the program
    // is to end.
    virtual bool LogOn();

    // ---- the session ----------------------------------------------------------
    TTradeStream *Stream() const;
    xlink::TZAQConnection *DODConnection1 = nullptr;
    std::unique_ptr<xlink::TCGKernel> CryptoKernel;
    std::unique_ptr<xlink::TCryptoPro> CryptoPro;
    bool PkiListsLoaded = false;
    xlink::TCertPathStoreSPREDO PkiLists;
    TSessionLoader *Session() const { return m_session.get(); }
    // What the stream's data events reach: the windows and the results.
    TStreamDispatcher *Dispatcher() const { return m_dispatch; }
    xlink::TPsw_Check *LoginDialog() const;
    // 1 once the exit timer fired; 0 again at the session load.
    std::int32_t ExitTimedOut = 0;
    // The time the reconnect question may stay open (tests shorten it).
    int ExitTimeoutMs = 300000;
    bool Terminated() const { return m_terminated; }

    // Seams: the PKI update of the start-up (by default from the exchange's web
    // endpoint with tarvo_edo.ini beside the program), and what ends the
    // program once its event loop runs (by default the application quits).
    std::function<std::unique_ptr<xlink::PkiPartUpdater>(xlink::TCryptoPro *)> MakePkiUpdater;
    std::function<void()> OnTerminate;

    // The stream's events.
    void OnStreamData(std::uint8_t type, std::int32_t a, std::int32_t b);
    void OnSent(std::uint8_t type);
    void OnStatusText(const QString &text);
    void OnDisconnect(std::int32_t code, const QString &text, std::uint8_t &answer);
    // The log-in reply: a trader number, or a refusal code; b the participant.
    // A failure of the SQL relay is thrown to OnStreamData, which shows it.
    void OnLoginReply(std::int32_t a, std::int32_t b);
    void MTimerExitTimer();
    // After the user was accepted on the SQL relay: trading day, certificate
    // check, rights, traders, off-system tables; false when the program ends.
    // A failure of the SQL relay is thrown to OnStreamData, which shows it.
    bool LoadSession();
    // The end of the initial load: reference data, messages, menus on. A
    // failure of the SQL relay is thrown to OnStreamData, which shows it.
    void FinishLoading();
    // Ends the program: the start-up's abort flag, then OnTerminate.
    void Terminate();

protected:
    // The close of the window (menu "&Выход" or the close button).
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void initialLoadFinished();
    // The REPO lists were read again during the session (UpdateRepoLists).
    void repoListsReloaded();
    void terminated();

public:
    // Shows the items the rights allow and sets the flags that come with them.
    void ApplyRights(const std::vector<RightsRow> &rows, std::int32_t partId,
                     const std::function<std::int32_t(std::int32_t)> &marketOf);
    void SetTopMenusEnabled(bool on);
    // Shows "Внесистемные заявки/оферты" when an active instrument of the
    // off-system sector is in the table and the user may trade in it.
    void ShowOffSystemItem();
    // Records that the log-in put a PIN into the container: from now on the
    // window's destruction resets it.
    void MarkContainerPinSet() { m_pinSet = true; }

    // The shell: the user's settings store, the table windows behind the
    // menu, the main window's own settings and the exit.
    MainShell *Shell() const { return m_shell.get(); }
    // The user's settings: everything into the store; everything back with
    // the saved windows; every table window freed.
    void SaveSettings();
    void RestoreSettings();
    void CloseAllWindows();
    // The exit questions and saving; false when the exit was cancelled.
    bool ConfirmExit();
    // Services of the main window for the table windows.
    void OpenBunchOrders();
    void ReleaseTotals();
    void ReleaseAllDeals();
    // The status bar's double click: an announced message opens the messages window.
    void StatusBarDblClick();
    // The REPO tables read again from the exchange (the instrument table asks
    // when a REPO contract's regime changes); then repoListsReloaded.
    void UpdateRepoLists();

    // Menu handlers
    void N8Click();  // password change
    void N30Click(); // refresh dialog
    void N52Click(); // status bar on/off
    void N27Click(); // exit
    // "&Окна": the open windows after the three items, the active one checked;
    // choosing one brings it to the front (a minimised one comes back first).
    void UpdateWindowList();
    // "&Мозаика": the windows that are not minimised share the MDI area in a
    // grid, none smaller than its minimum; the main window keeps its size.
    void Tile1Click();
    // "&Каскад": the windows that are not minimised overlap from the top left,
    // each with a usable size (the one it had before a tiling squeezed it).
    void Cascade1Click();
    // "&Упорядочить": the minimised windows lined up along the bottom.
    void ArrangeAll1Click();
    void About1Click();
    xlink::TAboutBoxDlg *AboutBox() const { return m_about; }

    // Destruction: reset the container's password when the log-in set one.
    void FormDestroy();
    // ClearContainerPin through a fresh CryptoPro object; msg tells the outcome.
    bool ResetContainerPassword(const QString &containerText, const QString &serial, QString &msg);

private:
    void BuildMenu();
    QAction *AddItem(QMenu *menu, const QString &name, const QString &caption);
    QMenu *AddMenu(QMenu *parentMenu, const QString &name, const QString &caption);
    void AddSeparator(QMenu *menu, const QString &name);
    void BuildStatusBar();
    void BringToFront();

    // The session's parts: made with the window, freed before it goes.
    void InitSession();
    void DoneSession();
    void freeLoginDialog();
    // The parts of LogOn: the stream and its events, the PKI check (with the
    // splash), the log-in dialog, the route through the crypto gate.
    bool createStream();
    bool checkPki();
    bool askLogin();
    bool routeThroughGate(); // false when the crypto gate cannot start
    // The one way a log-on that cannot go on ends: the log-in dialog and the
    // stream go, the program ends. Always false.
    bool abandonLogOn();
    void loginRefused(std::int32_t code);
    TConnectUserReply identifyWorkstation();
    bool askReconnect(const QString &question);
    // The stream no longer reaches the window nor takes orders.
    void unhookStream();
    void releaseStream();
    QString connectionText() const;

    QPointer<TTradeStream> m_stream;
    TStreamDispatcher *m_dispatch = nullptr;
    std::unique_ptr<xlink::LoginKeyChecks> m_keys;
    QPointer<xlink::TPsw_Check> m_login;
    std::unique_ptr<TSessionLoader> m_session;
    QPointer<xlink::TWaitMsg> m_wait;
    QPointer<QWidget> m_reconnectQuestion;
    bool m_terminated = false;
    bool m_finishing = false;

    QHash<QString, QAction *> m_items;
    std::unique_ptr<MainShell> m_shell;
    QList<QAction *> m_topLevel;
    QList<QAction *> m_windowItems; // the window list of "&Окна"
    xlink::TAboutBoxDlg *m_about = nullptr;
    bool m_pinSet = false;
    bool m_destroyed = false;
};

} // namespace workstation
