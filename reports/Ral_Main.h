#pragma once

// TRal_mn: the report module's MDI main window. It starts the program (guard,
// report folders), has the report programs' shell log the user in through the
// crypto gate's relays "DOD" and "RPT", reads the rights and shows the menu
// items they allow. It owns the report folders and the exit; a broken
// connection goes to the shell.

#include "link/dialogs/report_shell.h"
#include "reports/RepFrame.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QTimer;

namespace xlink {
class TAboutBoxDlg;
} // namespace xlink

namespace reports {

// One right row as far as the menu needs it.
struct RightsRow {
    bool Granted = false; // column 14 begins with "Y"
    std::int32_t MarketType = 0;
};
// The names of the menu items the rights show.
QStringList ItemsForRights(const std::vector<RightsRow> &rows, bool tradeServerUp);

class TRal_mn : public QMainWindow {
    Q_OBJECT
public:
    explicit TRal_mn(QWidget *parent = nullptr);
    ~TRal_mn() override;

    QAction *Item(const QString &name) const { return m_items.value(name); }
    QMdiArea *MdiArea = nullptr;
    QLabel *StatusPanel[3] = {};

    // The log-on shell: the connections, the gate, the reconnect question.
    xlink::ReportShell *Shell() const { return m_shell.get(); }
    xlink::TZAQConnection *DODConnectionRPT = nullptr; // the default connection of every query
    xlink::TZAQConnection *DODConnectionSQL = nullptr;

    bool TradeServerUp = false;
    QString PartType;
    QString FirmName;
    QString UserShortName;
    TReportFolders Folders;

    // The working folder (tarvo_tw.ini, tarvo_rp.ini): the current folder.
    QString WorkDir;
    // How long the reconnect question may stay open (tests shorten it).
    int ExitTimeoutMs = 300000;
    // Seams: the PKI update of the start-up, and what ends the program once
    // its event loop runs (by default the application quits).
    std::function<std::unique_ptr<xlink::PkiPartUpdater>(xlink::TCryptoPro *)> MakePkiUpdater;
    std::function<void()> OnTerminate;
    // What each report item opens (set by the report windows' units).
    QHash<QString, std::function<void()>> Openers;

    bool Terminated() const { return m_shell->Terminated(); }
    bool LoggedIn() const { return m_loaded; }
    // The remote addresses the gate of the last attempt was built with.
    const QString &GateRemoteList() const { return m_shell->GateRemoteList(); }

    // The start-up of the first show; false when the program is to end.
    bool StartUp(const QStringList &arguments);
    // One log-in (the shell's): true when the report server accepted the
    // user; raises when the report server cannot be reached.
    bool Login() { return m_shell->Login(); }
    // Loads the session; false (the program ends) when the rights cannot be read.
    bool AfterLogin();
    bool LoadRights();
    // The application's exception handler: a lost connection asks to
    // reconnect, anything else is shown in an error box.
    void SocketError(std::exception_ptr error);
    // Runs fn and hands what it raises to SocketError (the guarded edge of
    // every menu and report handler).
    void Guarded(const std::function<void()> &fn);
    void ReadPaths();
    void WritePaths();
    void Terminate();

    // Menu handlers
    void N7Click();
    void N8Click();

signals:
    void terminated();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu();
    QAction *AddItem(const QString &name, const QString &caption, bool visible);
    void FormClose();

    std::unique_ptr<xlink::ReportShell> m_shell;
    QHash<QString, QAction *> m_items;
    xlink::TAboutBoxDlg *m_about = nullptr;
    bool m_loaded = false;
    bool m_closed = false;
    bool m_pathsRead = false;
};

// The main window of the running program (null before it is made).
TRal_mn *MainWindow();

// Runs fn under the main window's Guarded; without a main window (a report
// window made on its own) what fn raises goes to the report windows' error
// box over parent. True when fn ran to its end.
bool RunGuarded(const std::function<void()> &fn, QWidget *parent);

} // namespace reports
