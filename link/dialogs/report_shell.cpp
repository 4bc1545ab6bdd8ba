/*
 * Drives a report program's connections: configuration and the start-up PKI check (Prepare), the
 * log-in loop (LogOn and Login) on the report server RPT and optionally the trade server SQL, and
 * recovery when a link breaks (SocketError). Work run through Guarded or RunGuarded reports its
 * exceptions to SocketError, which asks whether to reconnect while MTimerExit counts down, then
 * logs in again or terminates. g_current points at the live shell so static callers reach it.
 * Terminate acts once and emits terminated, which ReportMainWindow forwards to OnTerminate.
 */
#include "link/dialogs/report_shell.h"

#include "link/dialogs/reconnect_question.h"
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/login_keys.h"
#include "link/dialogs/AboutBox.h"
#include "link/dialogs/Psw_check.h"
#include "link/dialogs/guarded_application.h"
#include "link/gate/CGKernel.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/ZAQDB.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <stdexcept>

namespace xlink {

const char *const kUserOnSql = "execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)";

namespace {

// Because this is a QPointer, Current() returns null once the shell is deleted; the most recently
// constructed shell is the one held.
QPointer<ReportShell> g_current;

const QString kNoReportServer = QStringLiteral("Не удалось установить соединение с отчетными сервером.");
const QString kNoTradeServer = QStringLiteral("Не удалось установить соединение с торговым сервером.");
const QString kReconnect = QStringLiteral("Разрыв соединения с сервером. Восстановить соединение ?");
const QString kExitTimedOut =
    QStringLiteral("Время для восстановление соединения истекло. Программа будет завершена.");

void letMessagesRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// kUserOnSql on a connection that is open.
void userOn(TZAQConnection *rpt, std::int32_t &userId, std::int32_t &partId)
{
    // Field 0 is read as the user id and field 1 as the participant id; Login treats a user id of
    // zero or below as a refusal code.
    TZAQQuery q;
    q.SetDODConnection(rpt);
    q.DontUseDefaultConnection = true;
    // the request carries the password code: it and its reply go encrypted and signed
    q.EncryptionOptions = coSignData | coEncryptData;
    q.SetSQL(QString::fromLatin1(kUserOnSql));
    q.ParamByName(QStringLiteral("lg")).SetAsString(LoginUserName);
    q.ParamByName(QStringLiteral("psw")).SetAsString(LoginDigest);
    q.ParamByName(QStringLiteral("ipd")).SetAsString(QString());
    q.ParamByName(QStringLiteral("_vrs")).SetAsInteger(kReportVersion);
    q.Open();
    userId = q.Field(0)->AsInteger();
    partId = q.Field(1)->AsInteger();
    q.Close();
}

} // namespace

bool IsLostSession(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EZAQException &e) {
        // Only the relay's EZAQException with one of these two codes counts; any other exception
        // type gives false.
        return e.ErrorCode == kSessionUnknownCode || e.ErrorCode == zaq_errors::NotReidentified;
    } catch (...) {
    }
    return false;
}

QString UserOnRefusalText(int code)
{
    // Each user id of zero or below from v1_user_on picks a message; -7 and -8 share one, and any
    // other code gets the generic log-in error.
    switch (code) {
    case 0: return QStringLiteral("Попытка несанкционированного входа в систему !");
    case -1: return QStringLiteral("Вы отстранены от торгов !");
    case -2: return QStringLiteral("Ваша доверенность заблокирована ! Обратитесь к маклеру");
    case -3: return QStringLiteral("Срок доверенности истек !");
    case -4: return QStringLiteral("Пользователь с таким именем уже работает. Обратитесь к администратору");
    case -5: return QStringLiteral("Ваша версия программы устарела ! Сделайте обновление");
    case -7:
    case -8: return QStringLiteral("Участник торгов заблокирован ! Обратитесь к администратору.");
    case -10: return QStringLiteral("Неверный пароль !");
    default: return QStringLiteral("Ошибка при входе в систему !");
    }
}

void UserOnReportServer(TZAQConnection *rpt, std::int32_t &userId, std::int32_t &partId)
{
    // The connection is opened only when closed, so a call on a live connection reuses its
    // session.
    if (!rpt->Active())
        rpt->SetActive(true);
    userOn(rpt, userId, partId);
}

QString IdentifyOnTradeServer(TZAQConnection *sql)
{
    TZAQQuery q;
    q.SetDODConnection(sql);
    q.DontUseDefaultConnection = true;
    // the password code: the request and its reply go signed and encrypted
    q.EncryptionOptions = coSignData | coEncryptData;
    q.SetSQL(QStringLiteral("execute procedure ConnectUser_v1(:addr, :usr, :dig)"));
    q.ParamByName(QStringLiteral("addr")).SetAsString(QString::fromLatin1(zaq_wire::firstLocalIPv4()));
    q.ParamByName(QStringLiteral("usr")).SetAsString(LoginUserName.trimmed());
    q.ParamByName(QStringLiteral("dig")).SetAsString(LoginDigest);
    q.Open();
    // Acceptance needs a row whose first field is non-zero. An empty result, or a refusal whose
    // second field is blank, gets the generic text; an accepted user gets an empty string.
    const bool accepted = !q.IsEmpty() && q.Field(0)->AsInteger() != 0;
    const QString text = q.IsEmpty() ? QString() : q.Field(1)->AsString().trimmed();
    q.Close();
    if (accepted)
        return {};
    return text.isEmpty() ? QStringLiteral("Ошибка при входе в систему !") : text;
}

platform::Status RebuildReportGate(std::unique_ptr<TCGKernel> &gate, TZAQConnection *rpt, TZAQConnection *sql,
                                   const QStringList &configuredGates, TCryptoPro *crypto, const QString &keyText,
                                   QString &remote)
{
    // Both connections are closed and the old gate destroyed before the new one is created.
    rpt->SetActive(false);
    sql->SetActive(false);
    gate.reset();
    auto kernel = CreateReportGate(configuredGates, crypto, keyText, remote);
    for (TZAQConnection *c : {rpt, sql}) {
        // Both connections then point at the local end of the gate, with a time-out of 600000.
        c->TimeOut = 600000;
        c->Address = QStringLiteral("127.0.0.1");
    }
    // gate is assigned only after StartReportGate succeeds; on failure it stays empty and the new
    // kernel is destroyed on return.
    if (platform::Status st = StartReportGate(*kernel, ConfigIniName); !st)
        return st;
    gate = std::move(kernel);
    return {};
}

// ---- shell -----------------------------------------------------------------------------

ReportShell::ReportShell(QWidget *window, QLabel *reportPanel, QLabel *tradePanel, Session session,
                         Options options)
    : RPT(new TZAQConnection(window)), SQL(new TZAQConnection(window)), MTimerExit(new QTimer(this)),
      m_window(window), m_reportPanel(reportPanel), m_tradePanel(tradePanel), m_session(session),
      m_options(std::move(options))
{
    RPT->setObjectName(QStringLiteral("DODConnectionRPT"));
    RPT->Loaded(false); // loaded first: every query runs on it
    SQL->setObjectName(QStringLiteral("DODConnectionSQL"));
    SQL->Loaded(false);
    // Queries that do not name a connection run on RPT.
    setDefaultConnection(RPT);
    MTimerExit->setObjectName(QStringLiteral("MTimerExit"));
    MTimerExit->setSingleShot(false);
    connect(MTimerExit, &QTimer::timeout, this, &ReportShell::MTimerExitTimer);
    g_current = this;
}

ReportShell::~ReportShell()
{
    // m_login may already be null after LogOn deleted it; delete on a null pointer does nothing.
    delete m_login.data();
    // The default connection is cleared only if it still refers to RPT, leaving one set elsewhere
    // untouched.
    if (DefaultConnection() == RPT)
        setDefaultConnection(nullptr);
    // the connections end their users' sessions before the gate goes
    delete RPT;
    delete SQL;
    Kernel.reset();
}

ReportShell *ReportShell::Current()
{
    return g_current.data();
}

QWidget *ReportShell::CurrentWindow()
{
    return g_current ? g_current->m_window : nullptr;
}

void ReportShell::setPanels(const QString &report, const QString &trade)
{
    m_reportPanel->setText(report);
    m_tradePanel->setText(trade);
}

void ReportShell::Terminate()
{
    // Whichever path calls it first (a failed start-up, the exit timer, SocketError, LogOn),
    // TerminateApplication and terminated fire only once.
    if (m_terminated)
        return;
    m_terminated = true;
    TerminateApplication();
    emit terminated();
}

bool ReportShell::Prepare(const QString &workDir, const QString &title)
{
    m_workDir = workDir;
    // Stops any exit countdown left from an earlier run.
    MTimerExit->stop();
    if (!ReadConfigFileIn(workDir, QStringLiteral("tarvo_tw"), ConfigReader::Reports)) {
        StopQuietly();
        return false;
    }
    m_configuredGates = ConfigGateList;
    SQL->Port = ConfigSQLPort;
    RPT->Port = ConfigRPTPort;
    // Credentials and session counters are reset, so a repeated Prepare starts the log-in from
    // zero.
    LoginUserName.clear();
    LoginDigest.clear();
    m_session.UserId = 0;
    m_session.PartId = 0;
    m_session.LoginFailures = 0;
    {
        TCertPathStoreSPREDO lists;
        // A failed or aborted PKI check ends the program; ConfigFirstGate is the host the check
        // uses.
        if (!RunStartupPkiCheckUnderSplash(m_window, title, ConfigFirstGate, MakePkiUpdater, lists)) {
            Terminate();
            return false;
        }
        m_pkiLists = lists;
    }
    // Order matters: the keys object holds the TCryptoPro pointer and the login dialog holds the
    // keys pointer.
    CryptoPro = std::make_unique<TCryptoPro>();
    m_keys = std::make_unique<CryptoProLoginKeys>(CryptoPro.get());
    m_login = new TPsw_Check(m_keys.get(), TPsw_Check::Variant::Reports, m_window);
    m_login->PkiConfig = m_pkiLists;
    m_login->ShowCryptoGateChoice();
    return true;
}

bool ReportShell::LogOn()
{
    // Every way out of the loop except success deletes the login dialog, terminates and returns
    // false.
    const auto end = [this] {
        delete m_login.data();
        Terminate();
        return false;
    };
    for (;;) {
        // Each round shows the login dialog again; a missing or cancelled dialog, or an aborted
        // start-up, ends the program.
        if (!m_login || m_login->exec() != QDialog::Accepted || platform::startupAborted())
            return end();
        setPanels(QStringLiteral(" Отчетный сервер: Соединение с сервером"),
                  QStringLiteral(" Торговый сервер: Соединение с сервером"));
        letMessagesRun();
        const QString ini = QDir(m_workDir).filePath(QStringLiteral("tarvo_tw.ini"));
        // A failure to store the gate choice is only logged; the log-in carries on.
        if (const auto st = m_login->KeepCryptoGateChoice(ini); !st)
            qWarning("%s: %s: %s", qPrintable(m_options.LogName), qPrintable(ini), qPrintable(st.error().text));
        // With a crypto gate both connections go through the locally started gate; otherwise both
        // address the first configured gate, or an empty address when none is configured.
        if (CryptoGateType != 0) {
            if (!buildGate())
                return end();
        } else
            RPT->Address = SQL->Address = m_configuredGates.value(0).trimmed();
        bool accepted = false;
        try {
            accepted = Login();
        } catch (...) {
            return end(); // Login has said why
        }
        if (accepted) {
            delete m_login.data();
            return true;
        }
        // Refusals accumulate in LoginFailures: a refused log-in loops back to the dialog until
        // the third refusal ends the program.
        if (m_session.LoginFailures >= 3)
            return end();
    }
}

bool ReportShell::buildGate()
{
    if (const platform::Status st =
            RebuildReportGate(Kernel, RPT, SQL, m_configuredGates, CryptoPro.get(), CryptoGateKeyText, m_gateRemote);
        !st) {
        qWarning("%s: crypto gate: %s", qPrintable(m_options.LogName), qPrintable(st.error().text));
        platform::showError(st.error().text, m_window);
        return false;
    }
    // OnGateBuilt runs only after the gate has started.
    if (OnGateBuilt)
        OnGateBuilt();
    return true;
}

bool ReportShell::Login()
{
    // TradeServerUp stays false unless the trade server part below succeeds.
    m_session.TradeServerUp = false;
    try {
        UserOnReportServer(RPT, m_session.UserId, m_session.PartId);
    } catch (...) {
        QString why;
        // IsLostConnection is called here only to fill why for the log.
        IsLostConnection(std::current_exception(), &why);
        qWarning("%s: report server: %s", qPrintable(m_options.LogName), qPrintable(why));
        platform::showError(kNoReportServer, m_window);
        // Rethrown after the box, so LogOn and SocketError drop this attempt without a second
        // message.
        throw;
    }
    if (m_session.UserId <= 0) {
        platform::messageBox(UserOnRefusalText(m_session.UserId), platform::captionWarning(),
                             platform::BoxButtons::Ok, platform::BoxIcon::Warning, platform::BoxButton::None,
                             m_window);
        // An outdated version ends the loop at once: failures become 4, then 5 after the
        // increment, which is past the limit of 3.
        if (m_session.UserId == -5)
            m_session.LoginFailures = 4;
        ++m_session.LoginFailures;
        return false;
    }
    m_reportPanel->setText(QStringLiteral(" Отчетный сервер: Соединение установлено"));
    // A successful report log-in resets the refusal count.
    m_session.LoginFailures = 0;
    // The session identity is installed as soon as the report log-in succeeds, before the trade
    // server is tried.
    identifyAgainOnNewSessions();
    // An SQL connection that is still open is reused, and Login returns without identifying on the
    // trade server again.
    if (SQL->Active())
        return true;
    try {
        SQL->SetActive(true);
        if (m_options.IdentifyOnTradeServer) {
            if (const QString refusal = IdentifyOnTradeServer(SQL); !refusal.isEmpty())
                throw std::runtime_error(("the trade server refused the user: " + refusal).toStdString());
            // Registered only after the first identification succeeded, so new sessions on SQL
            // repeat ConnectUser_v1.
            SQL->SetSessionIdentity([](TZAQConnection &c) { return IdentifyOnTradeServer(&c); });
        }
        m_tradePanel->setText(QStringLiteral(" Торговый сервер: Соединение установлено"));
        m_session.TradeServerUp = true;
    } catch (...) {
        QString why;
        IsLostConnection(std::current_exception(), &why);
        qWarning("%s: trade server: %s", qPrintable(m_options.LogName), qPrintable(why));
        SQL->SetActive(false);
        platform::showError(kNoTradeServer, m_window);
        m_tradePanel->setText(QStringLiteral(" Торговый сервер: Не доступен"));
    }
    // The report log-in alone decides the result; a failed trade server still returns true, and
    // TradeServerUp tells which case happened.
    return true;
}

// A report session the exchange ends (its idle limit, a restart) is opened
// again for the user, with the password code of the moment, before any other
// statement runs on the next; the code is read when it runs and kept nowhere
// else.
void ReportShell::identifyAgainOnNewSessions()
{
    // A mismatch with the user and participant of the first log-in is refused as strongly as a
    // refusal code; an empty string means the session was accepted.
    RPT->SetSessionIdentity([this](TZAQConnection &c) {
        std::int32_t user = 0, part = 0;
        userOn(&c, user, part);
        if (user <= 0)
            return UserOnRefusalText(user);
        if (user != m_session.UserId || part != m_session.PartId)
            return QStringLiteral("сервер назвал другого пользователя");
        return QString();
    });
}

// ---- broken connection ------------------------------------------------------------------

bool ReportShell::Guarded(const std::function<void()> &fn)
{
    // Any exception from fn goes to SocketError instead of propagating; false tells the caller fn
    // did not finish.
    try {
        fn();
        return true;
    } catch (...) {
        SocketError(std::current_exception());
    }
    return false;
}

bool ReportShell::RunGuarded(QWidget *parent, const std::function<void()> &fn, const QString &where,
                             const std::function<void(const QString &, QWidget *)> &show)
{
    // With a live shell, its reconnect handling applies; without one, GuardedCall logs the error
    // and shows it.
    if (ReportShell *shell = Current())
        return shell->Guarded(fn);
    return GuardedCall(where, parent, fn, {}, show);
}

bool ReportShell::askReconnect()
{
    // The exit countdown runs only for a positive ExitTimeoutMs; with zero or less, no timer ends
    // the question.
    if (ExitTimeoutMs > 0) {
        MTimerExit->setInterval(ExitTimeoutMs);
        MTimerExit->start();
    }
    // Pending events run first; a termination they trigger skips the question.
    letMessagesRun();
    if (m_terminated)
        return false;
    const bool yes = AskReconnect(QMessageBox::Critical, platform::captionError(), kReconnect, m_window, m_question);
    MTimerExit->stop();
    // A Yes that comes after the exit timer fired still counts as No, because the timer set
    // m_terminated through Terminate.
    return !m_terminated && yes;
}

void ReportShell::SocketError(std::exception_ptr error)
{
    QString text;
    // a report server that no longer knows the session (it was restarted
    // behind a link that came back by itself), or a new relay session on
    // which the user was refused, is a lost link as well
    if (!IsLostConnection(error, &text) && !IsLostSession(error)) {
        platform::showError(text, m_window);
        return;
    }
    // m_inSocketError blocks re-entry from the question's own event loop: a second lost link while
    // asking is dropped.
    if (m_inSocketError || m_terminated)
        return;
    m_inSocketError = true;
    qWarning("%s: connection lost: %s", qPrintable(m_options.LogName), qPrintable(text));
    setPanels(QStringLiteral(" Отчетный сервер: Не доступен"), QStringLiteral(" Торговый сервер: Не доступен"));
    if (!askReconnect()) {
        Terminate();
    } else {
        // Both connections are closed, so Login opens RPT again and, past its SQL->Active() check,
        // SQL too.
        RPT->SetActive(false);
        SQL->SetActive(false);
        // The program never goes on without a session: a new log-in that the
        // server refuses (its reason shown) or that cannot reach it (said by
        // Login) ends the program.
        bool again = false;
        try {
            again = Login();
        } catch (...) {
        }
        if (!again) {
            qWarning("%s: the new log-in failed; the program ends", qPrintable(m_options.LogName));
            Terminate();
        }
    }
    m_inSocketError = false;
}

void ReportShell::MTimerExitTimer()
{
    // The timer repeats, so it is stopped before the message box's loop could let it fire again.
    MTimerExit->stop();
    platform::showMessage(kExitTimedOut, m_window);
    Terminate();
    // Closing the open question makes AskReconnect return false, and askReconnect also sees
    // m_terminated.
    if (m_question)
        m_question->close();
}

// ---- main window ----------------------------------------------------------------------

ReportMainWindow::ReportMainWindow(QWidget *parent) : QMainWindow(parent), WorkDir(QDir::currentPath())
{
    // Only panels 0 and 1 are handed to the shell, as the report and trade server panels.
    const int widths[3] = {300, 300, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(this);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(StatusPanel[i]);
    }
    statusBar()->hide();
    // By default a termination ends the application's event loop with code 0.
    OnTerminate = [] { QCoreApplication::exit(0); };
}

ReportMainWindow::~ReportMainWindow()
{
    // FormClose is guarded by m_closed, so running it here after closeEvent does nothing more.
    FormClose();
    m_shell.reset();
}

void ReportMainWindow::BuildShell(ReportShell::Session session, ReportShell::Options options)
{
    // BuildShell must run before LogOn, FormClose or the destructor, which all dereference
    // m_shell.
    m_shell = std::make_unique<ReportShell>(this, StatusPanel[0], StatusPanel[1], session, std::move(options));
    // The globals point at the shell's connections, which the shell owns.
    DODConnectionRPT = m_shell->RPT;
    DODConnectionSQL = m_shell->SQL;
    connect(m_shell.get(), &ReportShell::terminated, this, [this] {
        emit terminated();
        if (OnTerminate)
            OnTerminate();
    });
}

bool ReportMainWindow::LogOn(const QString &title)
{
    // These are copied when LogOn runs, so later changes on the window do not reach the shell.
    m_shell->ExitTimeoutMs = ExitTimeoutMs;
    m_shell->MakePkiUpdater = MakePkiUpdater;
    // The log-in loop runs only if Prepare succeeded.
    return m_shell->Prepare(WorkDir, title) && m_shell->LogOn();
}

void ReportMainWindow::N7Click()
{
    // The about box is created once and reused on later clicks.
    if (!m_about)
        m_about = new TAboutBoxDlg(ProgramKind::Reports, {}, this);
    m_about->exec();
}

void ReportMainWindow::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    CloseSession();
    // The gate is destroyed on close only when a crypto gate was in use.
    if (CryptoGateType != 0)
        m_shell->Kernel.reset();
}

void ReportMainWindow::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    Terminate();
}

} // namespace xlink
