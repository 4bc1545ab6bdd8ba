#pragma once

// The log-on and reconnect shell of the report programs (tarvo_rp, Report).
// It owns the two relay connections (the report server "RPT" and the trade
// server "DOD"), the crypto gate of the log-in attempt and the log-in dialog;
// it reads the shared configuration, runs the start-up certificate check,
// logs the user in on the report server (three attempts), opens the trade
// server, identifies the user again on a relay session the exchange opened
// anew, and asks to reconnect when the link or the session is lost.
// ReportMainWindow is the main window both programs build on: it holds the
// shell, the status panels, the About box and the close; the program's window
// adds its own menu, windows and session load.

#include "link/dialogs/load_and_check_cert.h"
#include "link/pki/pki_update.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QCloseEvent;
class QLabel;
class QTimer;
class QWidget;

namespace xlink {

class TAboutBoxDlg;
class TCGKernel;
class TCryptoPro;
class TPsw_Check;
class TZAQConnection;
class LoginKeyChecks;

// The statement that opens the report session; it carries the password code,
// so the request and its reply go signed and encrypted.
extern const char *const kUserOnSql;
constexpr int kReportVersion = 20016;

// The report server's error code for a statement of a session it does not
// know ("Пользователь не идентифицирован."), as after its restart.
constexpr int kSessionUnknownCode = -9002;
// True for that error, and for a relay session on which the user could not be
// identified again: the session is gone and must be opened again.
bool IsLostSession(std::exception_ptr error);

// The text of a refused log-in code of v1_user_on.
QString UserOnRefusalText(int code);

// Opens the report session: kUserOnSql over rpt (made active first when it is
// not) for the log-in user name and password digest, signed and encrypted;
// the reply's user and participant go to userId and partId. Raises what the
// relay raises.
void UserOnReportServer(TZAQConnection *rpt, std::int32_t &userId, std::int32_t &partId);

// Identifies the log-in user on the trade server's connection with the
// exchange's own log-in statement, signed and encrypted; the server takes the
// user from nothing else. Empty when it accepted the user, else its reason.
QString IdentifyOnTradeServer(TZAQConnection *sql);

// The crypto gate of a log-in attempt: closes rpt and sql and drops the gate
// of the previous attempt (its relays hold the local ports), builds the gate
// from the configured list (never from the loopback addresses the
// connections are pointed at), points both connections at its local relays
// and starts it. gate is empty, and the error names the local ports, when a
// relay cannot listen.
platform::Status RebuildReportGate(std::unique_ptr<TCGKernel> &gate, TZAQConnection *rpt, TZAQConnection *sql,
                                   const QStringList &configuredGates, TCryptoPro *crypto, const QString &keyText,
                                   QString &remote);

class ReportShell : public QObject {
    Q_OBJECT
public:
    // The program's session values the shell fills (the program's own names).
    struct Session {
        std::int32_t &UserId;
        std::int32_t &PartId;
        std::int32_t &LoginFailures;
        bool &TradeServerUp;
    };
    struct Options {
        QString LogName; // the program's name in the log lines
        // Whether the trade server's connection identifies the user once it
        // opens (the program runs statements of the user there).
        bool IdentifyOnTradeServer = false;
    };

    // The connections are made as children of window, named
    // "DODConnectionRPT" and "DODConnectionSQL"; the report one becomes the
    // default connection. reportPanel and tradePanel are the window's status
    // panels of the report and the trade server.
    ReportShell(QWidget *window, QLabel *reportPanel, QLabel *tradePanel, Session session, Options options);
    ~ReportShell() override;

    TZAQConnection *const RPT;
    TZAQConnection *const SQL;
    std::unique_ptr<TCGKernel> Kernel;
    std::unique_ptr<TCryptoPro> CryptoPro;

    // How long the reconnect question may stay open before the program ends
    // ("MTimerExit"); 0: it waits for its answer however long it takes.
    int ExitTimeoutMs = 0;
    QTimer *const MTimerExit;
    PkiUpdaterFactory MakePkiUpdater;
    // Called once a log-in attempt has built its gate.
    std::function<void()> OnGateBuilt;

    // The shell of the running report program (null when none runs): the
    // windows it hosts report their errors through it.
    static ReportShell *Current();
    // Its main window (null when none runs).
    static QWidget *CurrentWindow();
    // The program's main window.
    QWidget *Window() const { return m_window; }

    bool Terminated() const { return m_terminated; }
    // The remote addresses the gate of the last attempt was built with.
    const QString &GateRemoteList() const { return m_gateRemote; }

    // The configuration of workDir (tarvo_tw.ini), the start-up certificate
    // check under the splash titled title, and the log-in dialog. False when
    // the program is to end.
    bool Prepare(const QString &workDir, const QString &title);
    // The log-in dialog until the report server accepts the user; false (the
    // program ends) when it is cancelled, after the third refusal or an
    // answer that the program is out of date, or when the report server
    // cannot be reached.
    bool LogOn();
    // One log-in on the report server and the opening of the trade server.
    // True when the report server accepted the user; raises when it cannot
    // be reached.
    bool Login();

    // The programs' error path: a lost link or a lost session asks to
    // reconnect (a refused or failed new log-in ends the program), anything
    // else is shown in the error box.
    void SocketError(std::exception_ptr error);
    // Runs fn and hands what it raises to SocketError. True when fn ran to
    // its end.
    bool Guarded(const std::function<void()> &fn);
    // The error edge of a window the report programs host: fn under the
    // running shell's Guarded; without a shell (a window made on its own)
    // under GuardedCall, where naming the log line and show the box (the
    // error box when empty). True when fn ran to its end.
    static bool RunGuarded(QWidget *parent, const std::function<void()> &fn, const QString &where,
                           const std::function<void(const QString &, QWidget *)> &show = {});
    void MTimerExitTimer();
    // Ends the program once: the application's abort flag, then terminated().
    void Terminate();
    // Marks the program as ended without telling anyone (a start that stops
    // before anything ran).
    void StopQuietly() { m_terminated = true; }

signals:
    void terminated();

private:
    bool askReconnect();
    // Builds and starts the crypto gate; false, with the reason shown, when it
    // cannot listen on its local ports.
    bool buildGate();
    void identifyAgainOnNewSessions();
    void setPanels(const QString &report, const QString &trade);

    QWidget *m_window;
    QLabel *m_reportPanel;
    QLabel *m_tradePanel;
    Session m_session;
    Options m_options;
    QString m_workDir;
    std::unique_ptr<LoginKeyChecks> m_keys;
    QPointer<TPsw_Check> m_login;
    TCertPathStoreSPREDO m_pkiLists;
    QStringList m_configuredGates; // the gate list as configured, never rewritten
    QString m_gateRemote;
    QPointer<QWidget> m_question;
    bool m_terminated = false;
    bool m_inSocketError = false;
};

// The main window of a report program: the status panels of the report and
// the trade server, the shell and its connections, the About box and the
// close. The program's window adds its menu, its windows and the load of its
// session, and keeps what it must on close in CloseSession.
class ReportMainWindow : public QMainWindow {
    Q_OBJECT
public:
    ~ReportMainWindow() override;

    QLabel *StatusPanel[3] = {};
    // The log-on shell: the connections, the gate, the reconnect question.
    ReportShell *Shell() const { return m_shell.get(); }
    TZAQConnection *DODConnectionRPT = nullptr; // the default connection of every query
    TZAQConnection *DODConnectionSQL = nullptr;

    // The working folder (tarvo_tw.ini): the current folder.
    QString WorkDir;
    // How long the reconnect question may stay open before the program ends;
    // 0: it waits for its answer however long it takes.
    int ExitTimeoutMs = 0;
    // Seams: the PKI update of the start-up, and what ends the program once
    // its event loop runs (by default the application quits).
    PkiUpdaterFactory MakePkiUpdater;
    std::function<void()> OnTerminate;

    bool Terminated() const { return m_shell->Terminated(); }
    bool LoggedIn() const { return m_loaded; }
    // The remote addresses the gate of the last attempt was built with.
    const QString &GateRemoteList() const { return m_shell->GateRemoteList(); }

    // One log-in (the shell's): true when the report server accepted the
    // user; raises when the report server cannot be reached.
    bool Login() { return m_shell->Login(); }
    // The window's one error path (the application's error handler): a lost
    // link or a lost session asks to reconnect, every other error is shown
    // in the error box.
    void SocketError(std::exception_ptr error) { m_shell->SocketError(error); }
    // Runs fn and hands what it raises to SocketError (the guarded edge of
    // every menu and report handler). True when fn ran to its end.
    bool Guarded(const std::function<void()> &fn) { return m_shell->Guarded(fn); }
    void Terminate() { m_shell->Terminate(); }
    // The About box.
    void N7Click();
    // Once: CloseSession, then the gate goes.
    void FormClose();

signals:
    void terminated();

protected:
    explicit ReportMainWindow(QWidget *parent);
    // The shell over the status panels, with the program's session values.
    void BuildShell(ReportShell::Session session, ReportShell::Options options);
    // The configuration, the start-up certificate check under the splash
    // titled title and the log-in dialog until the report server accepts the
    // user. False when the program is to end.
    bool LogOn(const QString &title);
    // What the program keeps or releases on close (before the gate goes).
    virtual void CloseSession() {}
    void closeEvent(QCloseEvent *event) override;

    bool m_loaded = false;

private:
    std::unique_ptr<ReportShell> m_shell;
    TAboutBoxDlg *m_about = nullptr;
    bool m_closed = false;
};

} // namespace xlink
