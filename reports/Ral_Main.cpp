#include "reports/Ral_Main.h"

#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/login_keys.h"
#include "link/dialogs/AboutBox.h"
#include "link/dialogs/Psw_check.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/dialogs/wait_msg.h"
#include "link/gate/CGKernel.h"
#include "link/gate/TransPackets.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "reports/Arep_mn.h"
#include "reports/CBRep_mn.h"
#include "reports/Ets_main.h"
#include "reports/Fut_Rep_Mn.h"
#include "reports/RptSession.h"
#include "reports/TARVOFil_main.h"
#include "reports/files/UdpDisp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace reports {

const char *const kUserOnSql = "execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)";

namespace {

QPointer<TRal_mn> g_main;

const QString kCaption = QStringLiteral("LURA v.11.1");
const QString kTitle = QStringLiteral("LURA v.11.1 : Отчетный модуль");
const QString kNoReportServer = QStringLiteral("Не удалось установить соединение с отчетными сервером.");
const QString kNoTradeServer = QStringLiteral("Не удалось установить соединение с торговым сервером.");
const QString kReconnect = QStringLiteral("Разрыв соединения с сервером. Восстановить соединение ?");

void letMessagesRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void attention(const QString &text, QWidget *parent)
{
    platform::messageBox(text, platform::captionWarning(), platform::BoxButtons::Ok, platform::BoxIcon::Warning,
                         platform::BoxButton::None, parent);
}

// The first character of a text, or nothing.
QString initial(const QString &s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QString() : t.left(1);
}

} // namespace

QString UserOnRefusalText(int code)
{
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

void UserOnReportServer(xlink::TZAQConnection *rpt, std::int32_t &userId, std::int32_t &partId)
{
    if (!rpt->Active())
        rpt->SetActive(true);
    xlink::TZAQQuery q;
    q.SetDODConnection(rpt);
    // the request carries the password code: its reply comes encrypted and signed
    q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
    q.SetSQL(QString::fromLatin1(kUserOnSql));
    q.ParamByName(QStringLiteral("lg")).SetAsString(xlink::LoginUserName);
    q.ParamByName(QStringLiteral("psw")).SetAsString(xlink::LoginDigest);
    q.ParamByName(QStringLiteral("ipd")).SetAsString(QString());
    q.ParamByName(QStringLiteral("_vrs")).SetAsInteger(kReportVersion);
    q.Open();
    userId = q.Field(0)->AsInteger();
    partId = q.Field(1)->AsInteger();
    q.Close();
}

void RebuildReportGate(std::unique_ptr<xlink::TCGKernel> &gate, xlink::TZAQConnection *rpt,
                       xlink::TZAQConnection *sql, const QStringList &configuredGates, xlink::TCryptoPro *crypto,
                       const QString &keyText, QString &remote)
{
    rpt->SetActive(false);
    sql->SetActive(false);
    gate.reset();
    auto kernel = xlink::CreateReportGate(configuredGates, crypto, keyText, remote);
    for (xlink::TZAQConnection *c : {rpt, sql}) {
        c->TimeOut = 600000;
        c->Address = QStringLiteral("127.0.0.1");
    }
    kernel->SetActive(true);
    gate = std::move(kernel);
}

QStringList ItemsForRights(const std::vector<RightsRow> &rows, bool tradeServerUp)
{
    QStringList shown;
    const auto show = [&](const char *name) {
        if (!shown.contains(QLatin1String(name)))
            shown << QString::fromLatin1(name);
    };
    for (const RightsRow &r : rows) {
        if (!r.Granted)
            continue;
        switch (r.MarketType) {
        case 1:
            show("N5");
            if (tradeServerUp)
                show("N_F");
            break;
        case 2:
            show("N5");
            if (tradeServerUp)
                show("N_V");
            break;
        case 3: show("N3"); break;
        case 8: show("N2"); break;
        default: break;
        }
    }
    return shown;
}

TRal_mn *MainWindow()
{
    return g_main.data();
}

bool RunGuarded(const std::function<void()> &fn, QWidget *parent)
{
    if (TRal_mn *mn = MainWindow()) {
        bool done = false;
        mn->Guarded([&] {
            fn();
            done = true;
        });
        return done;
    }
    try {
        fn();
        return true;
    } catch (...) {
        QString text;
        xlink::IsLostConnection(std::current_exception(), &text);
        ShowReportError(text, parent);
    }
    return false;
}

TRal_mn::TRal_mn(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Ral_mn"));
    setWindowTitle(QStringLiteral("Отчетный модуль"));
    g_main = this;
    // the gate's framework creates dispatchers by class name
    xlink::TUDPBroadcastDispatcher::Register();
    WorkDir = QDir::currentPath();
    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(MdiArea);
    const int widths[3] = {300, 300, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(this);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(StatusPanel[i]);
    }
    statusBar()->hide();
    MTimerExit = new QTimer(this);
    MTimerExit->setObjectName(QStringLiteral("MTimerExit"));
    MTimerExit->setInterval(300000);
    MTimerExit->setSingleShot(false);
    connect(MTimerExit, &QTimer::timeout, this, &TRal_mn::MTimerExitTimer);

    DODConnectionRPT = new xlink::TZAQConnection(this);
    DODConnectionRPT->setObjectName(QStringLiteral("DODConnectionRPT"));
    DODConnectionRPT->Loaded(false); // loaded first: every query runs on it
    DODConnectionSQL = new xlink::TZAQConnection(this);
    DODConnectionSQL->setObjectName(QStringLiteral("DODConnectionSQL"));
    DODConnectionSQL->Loaded(false);
    xlink::setDefaultConnection(DODConnectionRPT);
    OnTerminate = [] { QCoreApplication::exit(0); };
    BuildMenu();
    Openers.insert(QStringLiteral("N5"), [this] { OpenARep_main(MdiArea, &Folders, FirmName); });
    Openers.insert(QStringLiteral("XML1"), [this] { OpenTARVOFil_mn(MdiArea); });
    Openers.insert(QStringLiteral("N2"), [this] { OpenTETC_MAin(MdiArea, &Folders); });
    Openers.insert(QStringLiteral("N3"), [this] { OpenTFut_Rep_Mn(MdiArea, &Folders); });
    Openers.insert(QStringLiteral("N6"), [this] { OpenTCBRep_mn(MdiArea, &Folders.CommonReps); });
}

TRal_mn::~TRal_mn()
{
    FormClose();
    delete m_login.data();
    if (xlink::DefaultConnection() == DODConnectionRPT)
        xlink::setDefaultConnection(nullptr);
    delete DODConnectionRPT;
    delete DODConnectionSQL;
    CryptoKernel.reset();
}

QAction *TRal_mn::AddItem(const QString &name, const QString &caption, bool visible)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(name);
    a->setVisible(visible);
    menuBar()->addAction(a);
    m_items.insert(name, a);
    connect(a, &QAction::triggered, this, [this, name] {
        Guarded([this, name] {
            if (const auto open = Openers.value(name))
                open();
        });
    });
    return a;
}

void TRal_mn::BuildMenu()
{
    AddItem(QStringLiteral("N5"), QStringLiteral("Общие отчеты"), false);
    AddItem(QStringLiteral("N2"), QStringLiteral("Отчёты ЕТС"), false);
    AddItem(QStringLiteral("N3"), QStringLiteral("Отчёты СК"), false);
    AddItem(QStringLiteral("N_F"), QStringLiteral("Клиенты на фондовом рынке"), false);
    AddItem(QStringLiteral("N_V"), QStringLiteral("Клиенты на валютном рынке"), false);
    AddItem(QStringLiteral("N1"), QStringLiteral("Клиенты на ОРЦБ"), false)->setEnabled(false);
    AddItem(QStringLiteral("XML1"), QStringLiteral("XML для ДОРН"), false);
    AddItem(QStringLiteral("N6"), QStringLiteral("Отчеты для ЦБ"), false);
    auto *help = new QMenu(QStringLiteral("Справка"), this);
    help->menuAction()->setObjectName(QStringLiteral("N4"));
    m_items.insert(QStringLiteral("N4"), help->menuAction());
    auto *about = help->addAction(QStringLiteral("О программе..."));
    about->setObjectName(QStringLiteral("N7"));
    m_items.insert(QStringLiteral("N7"), about);
    connect(about, &QAction::triggered, this, &TRal_mn::N7Click);
    menuBar()->addMenu(help);
    auto *quit = new QAction(QStringLiteral("Выход"), this);
    quit->setObjectName(QStringLiteral("N8"));
    m_items.insert(QStringLiteral("N8"), quit);
    connect(quit, &QAction::triggered, this, &TRal_mn::N8Click);
    menuBar()->addAction(quit);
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

void TRal_mn::ReadPaths()
{
    Folders = ReadReportFolders(ReportIniName(WorkDir));
    m_pathsRead = true;
}

void TRal_mn::WritePaths()
{
    // a start that ended before the folders were read (a refused second copy)
    // has nothing of its own to write
    if (!m_pathsRead)
        return;
    if (const auto st = WriteReportFolders(ReportIniName(WorkDir), Folders); !st)
        qWarning("tarvo_rp: %s", qPrintable(st.error().text));
}

// ---- start-up -------------------------------------------------------------------------

bool TRal_mn::StartUp(const QStringList &arguments)
{
    MTimerExit->stop();
    MTimerExit->setInterval(ExitTimeoutMs);
    letMessagesRun();
    xlink::CheckSingleInstance(xlink::StopIfRunningFor(arguments));
    if (platform::startupAborted()) {
        m_terminated = true;
        return false;
    }
    if (platform::SingleInstance *guard = xlink::SingleInstanceGuard())
        connect(
            guard, &platform::SingleInstance::bringToFrontRequested, this,
            [this] { platform::bringWindowBack(this); });
    platform::setApplicationTitle(kTitle);
    ReadPaths();
    if (!xlink::ReadConfigFileIn(WorkDir, QStringLiteral("tarvo_tw"), xlink::ConfigReader::Reports)) {
        m_terminated = true;
        return false;
    }
    m_configuredGates = xlink::ConfigGateList;
    DODConnectionSQL->Port = xlink::ConfigSQLPort;
    DODConnectionRPT->Port = xlink::ConfigRPTPort;
    xlink::LoginUserName.clear();
    xlink::LoginDigest.clear();
    UserId = 0;
    PartId = 0;
    LoginFailures = 0;

    {
        xlink::TCertPathStoreSPREDO lists;
        if (!xlink::RunStartupPkiCheckUnderSplash(this, kTitle, xlink::ConfigFirstGate, MakePkiUpdater, lists)) {
            Terminate();
            return false;
        }
        m_pkiLists = lists;
    }
    CryptoPro = std::make_unique<xlink::TCryptoPro>();
    m_keys = std::make_unique<xlink::CryptoProLoginKeys>(CryptoPro.get());
    m_login = new xlink::TPsw_Check(m_keys.get(), xlink::TPsw_Check::Variant::Reports, this);
    m_login->PkiConfig = m_pkiLists;
    m_login->Edit1->setText(xlink::LoginUserName);
    m_login->ShowCryptoGateChoice();
    return LoginLoop();
}

bool TRal_mn::LoginLoop()
{
    for (;;) {
        if (m_login->exec() != QDialog::Accepted || platform::startupAborted()) {
            delete m_login.data();
            Terminate();
            return false;
        }
        StatusPanel[0]->setText(QStringLiteral(" Отчетный сервер: Соединение с сервером"));
        StatusPanel[1]->setText(QStringLiteral(" Торговый сервер: Соединение с сервером"));
        letMessagesRun();
        (void)m_login->KeepCryptoGateChoice(QDir(WorkDir).filePath(QStringLiteral("tarvo_tw.ini")));
        if (xlink::CryptoGateType != 0) {
            BuildGate();
        } else {
            DODConnectionRPT->Address = DODConnectionSQL->Address = m_configuredGates.value(0).trimmed();
        }
        bool accepted = false;
        try {
            accepted = Login();
        } catch (...) {
            delete m_login.data();
            Terminate();
            return false;
        }
        if (accepted) {
            delete m_login.data();
            return AfterLogin();
        }
        if (LoginFailures >= 3) {
            delete m_login.data();
            Terminate();
            return false;
        }
    }
}

void TRal_mn::BuildGate()
{
    RebuildReportGate(CryptoKernel, DODConnectionRPT, DODConnectionSQL, m_configuredGates, CryptoPro.get(), QString(),
                      m_gateRemote);
}

// ---- log-in ----------------------------------------------------------------------------

bool TRal_mn::Login()
{
    TradeServerUp = false;
    try {
        UserOnReportServer(DODConnectionRPT, UserId, PartId);
    } catch (...) {
        QString why;
        xlink::IsLostConnection(std::current_exception(), &why);
        qWarning("tarvo_rp: report server: %s", qPrintable(why));
        platform::showError(kNoReportServer, this);
        throw;
    }
    if (UserId <= 0) {
        attention(UserOnRefusalText(UserId), this);
        if (UserId == -5)
            LoginFailures = 4;
        ++LoginFailures;
        return false;
    }
    StatusPanel[0]->setText(QStringLiteral(" Отчетный сервер: Соединение установлено"));
    LoginFailures = 0;
    if (DODConnectionSQL->Active())
        return true;
    try {
        DODConnectionSQL->SetActive(true);
        StatusPanel[1]->setText(QStringLiteral(" Торговый сервер: Соединение установлено"));
        TradeServerUp = true;
    } catch (...) {
        platform::showError(kNoTradeServer, this);
        StatusPanel[1]->setText(QStringLiteral(" Торговый сервер: Не доступен"));
    }
    return true;
}

bool TRal_mn::AfterLogin()
{
    LoginFailures = 0;
    SetReportFormats();
    auto *wait = new xlink::TWaitMsg(this, QStringLiteral("\nДорнская \nВалютная Биржа\n\nТорговая система \nВерсия 11"),
                                     150, QStringLiteral("Подождите, идет загрузка"), false);
    wait->show();
    letMessagesRun();
    bool ok = false;
    try {
        xlink::TZAQQuery Qhl;
        Qhl.SetDODConnection(DODConnectionRPT);
        Qhl.SetSQL(QStringLiteral("select dat,mode,cc,today,time_beg from sys_state where  mode = \"t\"  and  "
                                  "id=(select max(id) from sys_state)"));
        Qhl.Open();
        SessionDate = Qhl.Field(3)->AsDateTime().date();
        Qhl.Close();
        ok = LoadRights();
        if (ok) {
            setWindowTitle(kCaption + QStringLiteral("  ") + FirmName + QLatin1Char(' ') + UserShortName);
            statusBar()->show();
            xlink::TZAQQuery QTmp;
            QTmp.SetDODConnection(DODConnectionRPT);
            QTmp.SetSQL(QStringList{QStringLiteral("select partyp_id, ral_deal from participants where part_id="),
                                    QString::number(PartId)});
            QTmp.Open();
            PartType = QString::number(QTmp.Field(0)->AsInteger());
            FirmCode = QTmp.Field(1)->AsString().trimmed();
            QTmp.Close();
            Item(QStringLiteral("N6"))->setVisible(PartType == QLatin1String("3"));
        }
    } catch (...) {
        delete wait;
        SocketError(std::current_exception());
        return !m_terminated && m_loaded;
    }
    delete wait;
    letMessagesRun();
    if (!ok) {
        Terminate();
        return false;
    }
    m_loaded = true;
    return true;
}

bool TRal_mn::LoadRights()
{
    if (TradeServerUp)
        Item(QStringLiteral("XML1"))->setVisible(true);
    xlink::TZAQQuery StPrPR;
    StPrPR.SetDODConnection(DODConnectionRPT);
    try {
        StPrPR.SetSQL(QStringLiteral("execute procedure v1_priv_user(:im, :dil)"));
        StPrPR.ParamByName(QStringLiteral("im")).SetAsInteger(UserId);
        StPrPR.ParamByName(QStringLiteral("dil")).SetAsInteger(PartId);
        StPrPR.Open();
        if (StPrPR.IsEmpty() || StPrPR.FieldCount() < 24 || StPrPR.Field(0)->AsInteger() <= 0) {
            StPrPR.Close();
            return false;
        }
        UserShortName = (StPrPR.Field(4)->AsString().trimmed() + QLatin1Char(' ') +
                         initial(StPrPR.Field(5)->AsString()) + QLatin1Char('.') +
                         initial(StPrPR.Field(6)->AsString()) + QLatin1Char('.'))
                            .left(40);
        FirmName = StPrPR.Field(7)->AsString().trimmed().left(40);
        RptSectors.clear();
        std::vector<RightsRow> rows;
        for (StPrPR.First(); !StPrPR.Eof(); StPrPR.Next()) {
            TRptSectorRec rec;
            rec.SectorId = StPrPR.Field(0)->AsInteger();
            rec.SectorName = StPrPR.Field(11)->AsString().trimmed().left(50);
            rec.MarketType = StPrPR.Field(23)->AsInteger();
            RptSectors.push_back(rec);
            rows.push_back({StPrPR.Field(14)->AsString().startsWith(QLatin1Char('Y')), rec.MarketType});
        }
        for (const QString &name : ItemsForRights(rows, TradeServerUp))
            Item(name)->setVisible(true);
        StPrPR.Close();
        return true;
    } catch (const std::exception &) {
        StPrPR.Close();
        return false;
    }
}

// ---- broken connection ------------------------------------------------------------------

void TRal_mn::Guarded(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (...) {
        SocketError(std::current_exception());
    }
}

bool TRal_mn::AskReconnect()
{
    MTimerExit->setInterval(ExitTimeoutMs);
    MTimerExit->start();
    letMessagesRun();
    if (m_terminated)
        return false;
    QMessageBox box(QMessageBox::Critical, platform::captionError(), kReconnect, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ReconnectQuestion"));
    QAbstractButton *yes = box.addButton(QStringLiteral("&Да"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("buttonYes"));
    QAbstractButton *no = box.addButton(QStringLiteral("&Нет"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("buttonNo"));
    box.setDefaultButton(qobject_cast<QPushButton *>(yes));
    m_question = &box;
    box.exec();
    m_question.clear();
    MTimerExit->stop();
    return !m_terminated && box.clickedButton() == yes;
}

bool IsLostSession(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const xlink::EZAQException &e) {
        return e.ErrorCode == kSessionUnknownCode;
    } catch (...) {
    }
    return false;
}

void TRal_mn::SocketError(std::exception_ptr error)
{
    QString text;
    // a report server that no longer knows the session (it was restarted
    // behind a link that came back by itself) is a lost link as well
    if (!xlink::IsLostConnection(error, &text) && !IsLostSession(error)) {
        ShowReportError(text, this);
        return;
    }
    if (m_inSocketError || m_terminated)
        return;
    m_inSocketError = true;
    StatusPanel[0]->setText(QStringLiteral(" Отчетный сервер: Не доступен"));
    StatusPanel[1]->setText(QStringLiteral(" Торговый сервер: Не доступен"));
    // A re-login that fails asks again: the program never goes on without a session.
    for (;;) {
        if (!AskReconnect()) {
            Terminate();
            break;
        }
        try {
            DODConnectionRPT->SetActive(false);
            DODConnectionSQL->SetActive(false);
        } catch (...) {
        }
        bool again = false;
        try {
            again = Login();
        } catch (...) {
            again = false;
        }
        if (again || m_terminated)
            break;
    }
    m_inSocketError = false;
}

void TRal_mn::MTimerExitTimer()
{
    MTimerExit->stop();
    platform::showMessage(QStringLiteral("Время для восстановление соединения истекло. Программа будет завершена."),
                          this);
    Terminate();
    if (m_question)
        m_question->close();
}

// ---- menu and exit ----------------------------------------------------------------------

void TRal_mn::N7Click()
{
    if (!m_about)
        m_about = new xlink::TAboutBoxDlg(xlink::ProgramKind::Reports, {}, this);
    m_about->exec();
}

void TRal_mn::N8Click()
{
    close();
}

void TRal_mn::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (xlink::CryptoGateType != 0)
        CryptoKernel.reset();
    WritePaths();
}

void TRal_mn::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    Terminate();
}

} // namespace reports
