#pragma once

// What the main window holds of the shell: the user's settings store, the
// table windows behind its menu, its own settings, and the end of the
// session. The main window makes one, binds its menu to it, loads the user's
// file at the session load, restores the windows at the end of the initial
// load, and asks it at its close.

#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <QObject>

#include <functional>

class QAction;
class QMdiArea;
class QWidget;

namespace workstation {

class TTradeStream;

class MainShell : public QObject {
    Q_OBJECT
public:
    // item: the main menu's item of a name; stream: the session's stream (or null).
    MainShell(QWidget *mainWindow, QMdiArea *area, std::function<QAction *(const QString &)> item,
              std::function<TTradeStream *()> stream);
    ~MainShell() override;

    UserSettings Store;
    WindowRegistry Windows;
    SessionSettings Settings;
    // The item of the exit dialog chosen last.
    int ExitChoice = ecSave;

    // The table windows' items open their windows (enabled once built); the
    // settings items and the two option toggles work.
    void BindMenu();
    // The session load: the user's file <login>.ini of the working folder and
    // the options' defaults. A login name that cannot be a file name keeps
    // the settings in memory only.
    void LoadUserSettings(const QString &workDir, const QString &loginName);
    // The end of the initial load: options, filters and windows come back.
    void RestoreAtLogOn();
    // The close of the main window: the exit dialog (unless the reconnect
    // time ran out) and what it says; false when the exit is cancelled.
    // freeStream closes the trading connection.
    bool ConfirmExit(bool exitTimedOut, const std::function<void()> &freeStream);

    // Services the windows call. The bunch orders window (only for a bunch
    // participant); the totals and the all-deals tape are no longer asked for
    // once nothing shows or exports them.
    void OpenBunchOrders(bool bunchParty);
    void ReleaseTotals();
    void ReleaseAllDeals();
    // The status bar's double click: a message announced in panel 0 opens the
    // messages window; true when it did.
    bool ShowAnnouncedMessages(QString &panelText);

    QString WorkDir;
    QString LoginName;

private:
    QWidget *m_main;
    std::function<QAction *(const QString &)> m_item;
    std::function<TTradeStream *()> m_stream;
};

} // namespace workstation
