#pragma once

// TRal_mn: the report module's MDI main window. It starts the program (guard,
// configuration, certificates, log-in dialog), builds the crypto gate with
// the relays "DOD" and "RPT", logs the user in on the report server, reads the
// rights and shows the menu items they allow. It owns the report folders, the
// reaction to a broken connection and the exit.

#include "link/pki/pki_update.h"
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
class TCGKernel;
class TCryptoPro;
class TPsw_Check;
class TZAQConnection;
class LoginKeyChecks;
class PkiPartUpdater;
} // namespace xlink

namespace reports {

// The statement that opens the report session; the reply asks to be encrypted
// and signed, since its request carries the password code.
extern const char *const kUserOnSql;
constexpr int kReportVersion = 20016;

// The report server's error code for a statement of a session it does not
// know ("Пользователь не идентифицирован."), as after its restart.
constexpr int kSessionUnknownCode = -9002;
// True for that error: the session is gone and must be opened again.
bool IsLostSession(std::exception_ptr error);

// The text of a refused log-in code of v1_user_on.
QString UserOnRefusalText(int code);

// Opens the report session: kUserOnSql over rpt (made active first when it is
// not) for the log-in user name and password digest, signed and encrypted;
// the reply's user and participant go to userId and partId. Raises what the
// relay raises.
void UserOnReportServer(xlink::TZAQConnection *rpt, std::int32_t &userId, std::int32_t &partId);

// The crypto gate of a log-in attempt: closes rpt and sql and drops the gate
// of the previous attempt (its relays hold the local ports), builds the gate
// from the configured list as CreateReportGate does (never from the loopback
// addresses the connections are pointed at), points both connections at its
// local relays and starts it. gate is empty when building or starting fails.
void RebuildReportGate(std::unique_ptr<xlink::TCGKernel> &gate, xlink::TZAQConnection *rpt,
                       xlink::TZAQConnection *sql, const QStringList &configuredGates, xlink::TCryptoPro *crypto,
                       const QString &keyText, QString &remote);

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
    QTimer *MTimerExit = nullptr;

    xlink::TZAQConnection *DODConnectionRPT = nullptr; // the default connection of every query
    xlink::TZAQConnection *DODConnectionSQL = nullptr;
    std::unique_ptr<xlink::TCGKernel> CryptoKernel;
    std::unique_ptr<xlink::TCryptoPro> CryptoPro;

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

    bool Terminated() const { return m_terminated; }
    bool LoggedIn() const { return m_loaded; }
    // The remote addresses the gate of the last attempt was built with.
    const QString &GateRemoteList() const { return m_gateRemote; }

    // The start-up of the first show; false when the program is to end.
    bool StartUp(const QStringList &arguments);
    // True when the report server accepted the user; raises when the report
    // server cannot be reached.
    bool Login();
    // Loads the session; false (the program ends) when the rights cannot be read.
    bool AfterLogin();
    bool LoadRights();
    // The application's exception handler: a lost connection asks to
    // reconnect, anything else is shown in an error box.
    void SocketError(std::exception_ptr error);
    // Runs fn and hands what it raises to SocketError (the guarded edge of
    // every menu and report handler).
    void Guarded(const std::function<void()> &fn);
    void MTimerExitTimer();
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
    bool LoginLoop();
    void BuildGate();
    bool AskReconnect();
    void FormClose();

    std::unique_ptr<xlink::LoginKeyChecks> m_keys;
    QPointer<xlink::TPsw_Check> m_login;
    xlink::TCertPathStoreSPREDO m_pkiLists;
    QStringList m_configuredGates; // the gate list as configured, never rewritten
    QString m_gateRemote;
    QHash<QString, QAction *> m_items;
    QPointer<QWidget> m_question;
    xlink::TAboutBoxDlg *m_about = nullptr;
    bool m_terminated = false;
    bool m_loaded = false;
    bool m_closed = false;
    bool m_inSocketError = false;
    bool m_pathsRead = false;
};

// The main window of the running program (null before it is made).
TRal_mn *MainWindow();

// Runs fn under the main window's Guarded; without a main window (a report
// window made on its own) what fn raises goes to the report windows' error
// box over parent. True when fn ran to its end.
bool RunGuarded(const std::function<void()> &fn, QWidget *parent);

} // namespace reports
