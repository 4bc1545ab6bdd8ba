// The main window's log-on: the trading stream, the PKI update, the log-in
// dialog, the crypto gate and the connection; the log-in reply, the session
// load and the end of the initial load; the broken link and the exit timer.
#include "workstation/Ral_main.h"

#include "link/dialogs/AboutBox.h"
#include "link/gate/CGKernel.h"
#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/dialogs/Psw_check.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/login_keys.h"
#include "link/dialogs/wait_msg.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"
#include "link/dialogs/guarded_application.h"
#include "link/dialogs/reconnect_question.h"
#include "workstation/ErrorBoundary.h"
#include "workstation/GlobalData.h"
#include "workstation/LocalAddr.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/exports/TextExports.h"
#include "workstation/exports/ToPelm.h"
#include "workstation/exports/Wrinfil.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace workstation {

namespace {

void letMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void attention(const QString &text, QWidget *parent)
{
    platform::messageBox(text, platform::captionWarning(), platform::BoxButtons::Ok, platform::BoxIcon::Warning,
                         platform::BoxButton::None, parent);
}

void errorCancel(const QString &text, QWidget *parent)
{
    platform::messageBox(text, platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                         platform::BoxButton::Cancel, parent);
}

QString loginRefusalText(int32_t code)
{
    using namespace tradeproto;
    switch (code) {
    case lrUnknownUser: return QStringLiteral("Попытка несанкционированного входа в систему !");
    case lrSuspended: return QStringLiteral("Вы отстранены от торгов !");
    case lrPowerBlocked: return QStringLiteral("Ваша доверенность заблокирована ! Обратитесь к маклеру");
    case lrPowerExpired: return QStringLiteral("Срок доверенности истек !");
    case lrAlreadyWorking: return QStringLiteral("Пользователь с таким именем уже работает. Обратитесь к администратору");
    case lrOldVersion: return QStringLiteral("Ваша версия программы устарела ! Сделайте обновление");
    case lrPartBlocked:
    case lrPartBlockedAdmin: return QStringLiteral("Участник торгов заблокирован ! Обратитесь к администратору.");
    case lrBadPassword: return QStringLiteral("Неверный пароль !");
    default: return QStringLiteral("Ошибка при входе в систему !");
    }
}

} // namespace

// ---- the session's parts ------------------------------------------------------------

TTradeStream *TRal_mn::Stream() const { return m_stream.data(); }
xlink::TPsw_Check *TRal_mn::LoginDialog() const { return m_login.data(); }

void TRal_mn::InitSession()
{
    DODConnection1 = new xlink::TZAQConnection(this);
    DODConnection1->setObjectName(QStringLiteral("DODConnection1"));
    DODConnection1->Loaded(false);
    // every query of the workstation runs on this connection
    xlink::setDefaultConnection(DODConnection1);
    m_session = std::make_unique<TSessionLoader>(DODConnection1);
    m_session->OnWarning = [this](const QString &text) { attention(text, this); };
    m_session->IsTraderMarked = [this](int32_t traderId) {
        return m_shell->Settings.IsTraderMarked(m_shell->Store, traderId);
    };

    connect(MTimerExit, &QTimer::timeout, this, &TRal_mn::MTimerExitTimer);
    m_dispatch = new TStreamDispatcher(nullptr, nullptr, this);
    m_dispatch->PanelTCP = PanelTCP;
    InstallTextExports(*m_dispatch, &m_shell->Settings);
    InstallExportDialogs(*this);
    InstallToPelm(*this);
    for (int i = 0; i < 3; ++i)
        m_dispatch->StatusPanel[i] = StatusPanel[i];
    m_dispatch->OnLoginReply = [this](int32_t a, int32_t b) { OnLoginReply(a, b); };
    m_dispatch->OnInitialLoadEnd = [this](int32_t a, int32_t) {
        if (a < 0 && m_stream && !m_stream->CacheSaveAllowed())
            FinishLoading();
    };
    // A failed reference list does not stop the rest of the status word's work.
    m_dispatch->LoadExtFirms = [this] {
        xlink::GuardedCall(QStringLiteral("outside firms"), this, [this] { m_session->LoadExtFirms(); });
    };
    m_dispatch->LoadDeponents = [this] {
        xlink::GuardedCall(QStringLiteral("deponents"), this, [this] { m_session->LoadDeponents(); });
    };
    SetPollInterval = [this](int ms) {
        if (m_stream)
            m_stream->SetPollInterval(ms);
    };
    StreamDigestChanged = [this](const QString &digest) {
        if (m_stream)
            m_stream->ReplaceLoginCode(xlink::LoginUserName, digest);
    };
    OnTerminate = [] { QCoreApplication::exit(0); };
    // An instrument the server names and the table does not know: the client
    // has lost step with the exchange. After the box, the stream goes and the
    // program ends; both happen outside the reply being handled.
    SetDesyncHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] {
                releaseStream();
                Terminate();
            },
            Qt::QueuedConnection);
    });
}

void TRal_mn::DoneSession()
{
    // The log-in dialog, the stream and the SQL connection are the window's
    // children: Qt deletes them after the window's members. Until then
    // nothing of theirs may reach the window or stay registered globally.
    unhookStream();
    SetDesyncHandler({});
    if (m_login)
        m_login->SetLogin = nullptr;
    CryptoKernel.reset();
    m_session.reset();
    if (xlink::DefaultConnection() == DODConnection1)
        xlink::setDefaultConnection(nullptr);
    m_keys.reset();
}

void TRal_mn::Terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    xlink::TerminateApplication();
    emit terminated();
    if (OnTerminate)
        OnTerminate();
}

void TRal_mn::freeLoginDialog()
{
    if (m_login)
        m_login->deleteLater();
    m_login.clear();
}

void TRal_mn::unhookStream()
{
    if (!m_stream)
        return;
    if (OrderStream() == m_stream.data())
        SetOrderStream(nullptr);
    m_stream->OnData = nullptr;
    m_stream->OnSent = nullptr;
    m_stream->OnStatusText = nullptr;
    m_stream->OnDisconnect = nullptr;
    m_stream->OnMessage = nullptr;
}

void TRal_mn::releaseStream()
{
    if (!m_stream)
        return;
    unhookStream();
    m_stream->FreeLater();
    m_stream.clear();
}

// ---- log-on -------------------------------------------------------------------------

bool TRal_mn::LogOn()
{
    if (!createStream() || !checkPki() || !askLogin())
        return abandonLogOn();
    StatusPanel[1]->setText(QStringLiteral("Соединение с сервером ..."));
    StatusPanel[0]->clear();
    StatusPanel[2]->clear();
    statusBar()->setVisible(true);
    letMessagesRun();
    if (!routeThroughGate() || !m_stream->Connect())
        return abandonLogOn();
    m_stream->RequestNow();
    return true;
}

bool TRal_mn::abandonLogOn()
{
    freeLoginDialog();
    releaseStream();
    Terminate();
    return false;
}

bool TRal_mn::createStream()
{
    m_stream = new TTradeStream(this, BaseName, WorkDir);
    m_stream->OnData = [this](uint8_t type, int32_t a, int32_t b) { OnStreamData(type, a, b); };
    m_stream->OnSent = [this](uint8_t type) { OnSent(type); };
    m_stream->OnStatusText = [this](const QString &text) { OnStatusText(text); };
    m_stream->OnDisconnect = [this](int32_t code, const QString &text, uint8_t &answer) {
        OnDisconnect(code, text, answer);
    };
    m_stream->OnMessage = [this](const QString &text) { attention(text, this); };
    if (const platform::Status st = m_stream->LoadConfig(); !st) {
        attention(st.error().text, this);
        return false;
    }
    SetOrderStream(m_stream.data());
    m_dispatch->SetStream(m_stream.data());
    return true;
}

bool TRal_mn::checkPki()
{
    QString title;
    xlink::GetProgramTitle(title);
    xlink::TCertPathStoreSPREDO lists;
    PkiListsLoaded = xlink::RunStartupPkiCheckUnderSplash(this, title, m_stream->Gate(1), MakePkiUpdater, lists);
    if (!PkiListsLoaded)
        return false;
    PkiLists = lists;
    return true;
}

bool TRal_mn::askLogin()
{
    CryptoPro = std::make_unique<xlink::TCryptoPro>();
    m_keys = std::make_unique<xlink::CryptoProLoginKeys>(CryptoPro.get());
    m_login = new xlink::TPsw_Check(m_keys.get(), xlink::TPsw_Check::Variant::Workstation, this);
    m_login->PkiConfig = PkiLists;
    m_login->SetLogin = [this](const QString &user, const QString &digest) {
        if (m_stream)
            m_stream->SetLogin(user, digest);
    };
    m_login->Edit1->setText(xlink::LoginUserName);
    m_login->ShowCryptoGateChoice();
    const int answer = m_login->exec();
    if (answer == QDialog::Accepted)
        MarkContainerPinSet();
    return answer == QDialog::Accepted && !platform::startupAborted();
}

bool TRal_mn::routeThroughGate()
{
    // The crypto gate the user chose is kept for the next start.
    if (const platform::Status st = m_login->KeepCryptoGateChoice(m_stream->IniFileName()); !st)
        logError(QStringLiteral("crypto gate settings"), st.error().text);
    DODConnection1->Address = m_stream->Gate(1);
    DODConnection1->Port = xlink::ConfigSQLPort;
    if (xlink::CryptoGateType == 0)
        return true;
    // With the crypto gate, the stream and the SQL relay go through its local
    // relays only.
    QStringList remote;
    for (int i = 1; i <= m_stream->GateCount(); ++i)
        remote << m_stream->Gate(i);
    CryptoKernel = xlink::CreateWorkstationGate(remote.join(QLatin1Char(',')));
    CryptoKernel->CryptoObject = CryptoPro.get();
    if (const platform::Status st =
            m_stream->SetGates(QStringList(remote.size(), QStringLiteral("127.0.0.1")), m_stream->TCPPort());
        !st)
        logError(QStringLiteral("crypto gate relays"), st.error().text);
    DODConnection1->Address = m_stream->Gate(1);
    DODConnection1->TimeOut = 600000;
    CryptoKernel->SetLogLevel(quint8(qBound(0, int(xlink::CryptoGateLogLevel), 2)));
    if (const platform::Status st = xlink::StartWorkstationGate(*CryptoKernel, m_stream->IniFileName()); !st) {
        logError(QStringLiteral("crypto gate"), st.error().text);
        attention(st.error().text, this);
        return false;
    }
    return true;
}

// ---- the stream's events ------------------------------------------------------------

// The edge between the stream and the windows: a failure of what a reply
// started (the workstation's identification, the session load, the reference
// data) ends that work with an error box and never reaches the stream.
void TRal_mn::OnStreamData(uint8_t type, int32_t a, int32_t b)
{
    xlink::GuardedCall(QStringLiteral("reply %1").arg(int(type)), this, [&] { m_dispatch->OnStreamData(type, a, b); });
}

void TRal_mn::OnSent(uint8_t type) { m_dispatch->OnSent(type); }

void TRal_mn::OnStatusText(const QString &text) { m_dispatch->OnStatusText(text); }

void TRal_mn::OnLoginReply(int32_t a, int32_t b)
{
    if (!m_stream)
        return;
    if (a <= 0) {
        loginRefused(a);
        return;
    }
    WsSession.TraderId = a;
    WsSession.PartId = b;
    LoginFailCount = 0;
    const TConnectUserReply reply = identifyWorkstation();
    if (!m_stream)
        return;
    if (reply.Code == 0) {
        errorCancel(reply.Text, this);
        abandonLogOn();
        return;
    }
    if (reply.Text.trimmed() != QStringLiteral("Пользователь идентифицирован."))
        attention(reply.Text, this);
    if (!m_stream->LoggedIn())
        freeLoginDialog();
    if (m_stream->CacheSaveAllowed()) {
        // a log-in after a reconnect: it must be the same server session
        if (m_stream->SessionId() > 0 && m_stream->SessionId() != m_stream->ReplySessionId()) {
            attention(QStringLiteral("Необходимо перезапустить программу !"), this);
            LoginFailCount = 4;
        }
        return;
    }
    LoadSession();
}

// A refused log-in: the dialog asks again, up to three times; a refusal
// that another try cannot change, or one after the session was accepted,
// ends the tries (LoginFailCount 4).
void TRal_mn::loginRefused(int32_t code)
{
    attention(loginRefusalText(code), this);
    if (code == tradeproto::lrPowerExpired || code == tradeproto::lrOldVersion)
        LoginFailCount = 4;
    if (m_stream && m_stream->LoggedIn()) {
        LoginFailCount = 4;
    } else if (LoginFailCount < 3) {
        ++LoginFailCount;
        if (!m_login || m_login->exec() != QDialog::Accepted)
            LoginFailCount = 4;
    } else if (LoginFailCount == 3) {
        LoginFailCount = 4;
    }
    if (LoginFailCount == 4 && !(m_stream && m_stream->LoggedIn()))
        freeLoginDialog();
}

// Identifies the workstation on the SQL relay of the gate the stream uses.
// The code is the one the log-in handed to the stream (it follows a password
// change); the password itself is not kept.
TConnectUserReply TRal_mn::identifyWorkstation()
{
    DODConnection1->SetActive(false);
    DODConnection1->Address = m_stream->Gate(m_stream->CurrentGate());
    DODConnection1->Port = xlink::ConfigSQLPort;
    QString address;
    FirstLocalAddress(address);
    DODConnection1->SetActive(true);
    letMessagesRun();
    const TConnectUserReply reply =
        ConnectUser(DODConnection1, address, xlink::LoginUserName.trimmed(), xlink::LoginDigest);
    // a session the exchange ends (its idle limit, a restart) is identified
    // again with the code of the moment before any statement runs on the next
    if (reply.Code == 1)
        DODConnection1->SetSessionIdentity([](xlink::TZAQConnection &c) {
            QString at;
            FirstLocalAddress(at);
            const TConnectUserReply again = ConnectUser(&c, at, xlink::LoginUserName.trimmed(), xlink::LoginDigest);
            if (again.Code == 1)
                return QString();
            return again.Text.isEmpty() ? QStringLiteral("код %1").arg(again.Code) : again.Text;
        });
    letMessagesRun();
    return reply;
}

bool TRal_mn::LoadSession()
{
    StatusPanel[1]->setText(QStringLiteral("Соединение установлено"));
    LoginFailCount = 0;
    if (!m_wait)
        m_wait = new xlink::TWaitMsg(this, QStringLiteral("Дорнская \nВалютная Биржа"), 110, QString(), true);
    m_wait->Label->setText(QStringLiteral("Подождите, идет загрузка"));
    m_wait->show();
    letMessagesRun();

    TSessionLogin login;
    login.TraderId = WsSession.TraderId;
    login.PartId = WsSession.PartId;
    login.LoginUserName = xlink::LoginUserName;
    login.CertSerial = xlink::LoginCertSerial;
    login.WorkDir = m_stream->WorkDir();
    DODConnection1->SetActive(true);
    // the user's settings file: its trader marks are read with the trader list
    m_shell->LoadUserSettings(WorkDir, xlink::LoginUserName.trimmed());
    const TSessionLoadResult result = m_session->LoadSession(login);
    if (result != TSessionLoadResult::Loaded) {
        const QString text = SessionLoadMessage(result);
        if (!text.isEmpty())
            attention(text, this);
        if (m_wait)
            m_wait->deleteLater();
        return abandonLogOn();
    }
    m_stream->LoadDealsCache();
    if (m_session->PacketLog)
        if (const platform::Status st = m_stream->OpenPacketLog(); !st)
            logError(QStringLiteral("packet log"), st.error().text);
    for (const QString &name : m_session->Menu.Shown)
        if (QAction *a = Item(name))
            a->setVisible(true);
    ChiefTraderMode = m_session->ChiefTraderMode;
    RoleFlag48 = m_session->RoleFlag48;
    OtcSector = m_session->OtcSector;
    BunchParty = m_session->BunchParty;
    ExitTimedOut = 0;
    setWindowTitle(m_session->MainCaption());
    return true;
}

void TRal_mn::FinishLoading()
{
    if (m_finishing || !m_stream)
        return;
    m_finishing = true;
    // A failed load may be tried again by the next end of the initial load.
    auto retry = qScopeGuard([this] { m_finishing = false; });
    const int messages = m_session->LoadReferenceData(&m_stream->IssuesForUpdate());
    retry.dismiss();
    show();
    StatusPanel[0]->setText(messages >= 1 ? QStringLiteral("ЕСТЬ СООБЩЕНИЯ") : QString());
    if (!m_stream)
        return;
    m_stream->SetCacheSaveAllowed(true);
    // An active off-system instrument the user may trade shows the
    // off-system orders window's item (before the windows come back: the
    // window is restored only while its item is shown).
    ShowOffSystemItem();
    // the windows of the last session come back
    RestoreSettings();
    if (m_wait) {
        m_wait->hide();
        m_wait->deleteLater();
    }
    m_wait.clear();
    SetTopMenusEnabled(true);
    statusBar()->update();
    emit initialLoadFinished();
    if (MdiArea->subWindowList().isEmpty())
        attention(QStringLiteral("Нет открытых окон, предлагаем Вам свой, примерный вариант настройки. В пункте меню "
                                 "\"Сервис\" - \"Восстановить настройку\" выберите файл настроек sample.ini. После "
                                 "завершения работы все ваши настройки будут сохранены. "),
                  this);
}

// ---- broken link ------------------------------------------------------------------------

void TRal_mn::OnDisconnect(int32_t code, const QString &text, uint8_t &answer)
{
    StatusPanel[1]->setText(QStringLiteral("Соединение разорвано."));
    // the order dialog's prices no longer hold: it closes as cancelled
    if (TOrderEntryDialogs *dialogs = OrderEntryDialogs())
        dialogs->CancelOrderDialog();
    letMessagesRun();
    const bool ending = m_stream && m_stream->SessionEnding();
    const bool loginPending = m_stream && m_stream->LoginPending();
    bool giveUp = false;
    bool ask = false;
    bool saidNo = false;
    QString question;
    if (ending) {
        answer = 2;
        attention(QStringLiteral("Завершение работы по команде сервера !"), this);
    } else if (answer == 2) {
        attention(QStringLiteral("Обратитесь к маклеру ! (%1)").arg(text), this);
    } else if (loginPending && code == tradeproto::ErrAppClose) {
        answer = LoginFailCount < 4 ? 0 : 2;
    } else {
        if (!loginPending)
            DODConnection1->SetActive(false);
        MTimerExit->setInterval(ExitTimeoutMs);
        MTimerExit->start();
        letMessagesRun();
        if (ExitTimedOut == 1) {
            giveUp = true;
        } else {
            ask = true;
            question = (loginPending ? QStringLiteral("Ошибка при соединении с сервером ! (%1). Восстановить соединение?")
                                     : QStringLiteral("Соединение разорвано (%1). Восстановить соединение?"))
                           .arg(text);
        }
    }
    if (ask) {
        const bool saidYes = askReconnect(question);
        MTimerExit->stop();
        MTimerExit->setInterval(ExitTimeoutMs);
        if (saidYes && ExitTimedOut != 1)
            answer = 0;
        else
            giveUp = true;
        saidNo = !saidYes && ExitTimedOut != 1;
    }
    if (giveUp) {
        MTimerExit->stop();
        MTimerExit->setInterval(ExitTimeoutMs);
        answer = 2;
        // The trader who chose to leave a broken session hears when its deals
        // could not be kept; otherwise a failed save goes to the log only.
        if (m_stream && !m_stream->SaveDealsCache() && saidNo && !loginPending && m_stream->CacheSaveAllowed())
            platform::showError(QStringLiteral("Ошибка при сохранении сделок: %1").arg(m_stream->DealsCacheError()),
                                this);
    }
    if (answer == 2)
        Terminate();
}

// The question whether to restore the link; the exit timer may close it.
bool TRal_mn::askReconnect(const QString &question)
{
    return xlink::AskReconnect(QMessageBox::Question, platform::captionWarning(), question, this,
                               m_reconnectQuestion);
}

void TRal_mn::MTimerExitTimer()
{
    MTimerExit->stop();
    MTimerExit->setInterval(ExitTimeoutMs);
    letMessagesRun();
    ExitTimedOut = 1;
    platform::showMessage(QStringLiteral("Время для восстановление соединения истекло. Программа будет завершена."),
                          this);
    letMessagesRun();
    letMessagesRun();
    // The question still open can only lead to the end now: close it, so the
    // program ends without an answer too.
    if (m_reconnectQuestion)
        m_reconnectQuestion->close();
}

} // namespace workstation
