#include "reports/Ral_Main.h"

#include "link/common/ConfigDef.h"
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

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace reports {

namespace {

const QString kCaption = QStringLiteral("LURA v.11.1");
const QString kTitle = QStringLiteral("LURA v.11.1 : Отчетный модуль");
// The session's state: the trading date the session loads, and the light
// statement that keeps the report session open.
const QString kSessionStateSql = QStringLiteral("select dat,mode,cc,today,time_beg from sys_state where  mode = \"t\"  and  "
                                                "id=(select max(id) from sys_state)");

void letMessagesRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The first character of a text, or nothing.
QString initial(const QString &s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QString() : t.left(1);
}

} // namespace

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
    return qobject_cast<TRal_mn *>(xlink::ReportShell::CurrentWindow());
}

bool RunGuarded(const std::function<void()> &fn, QWidget *parent)
{
    return xlink::ReportShell::RunGuarded(parent, fn, QStringLiteral("tarvo_rp"), ShowReportError);
}

TRal_mn::TRal_mn(QWidget *parent) : xlink::ReportMainWindow(parent)
{
    setObjectName(QStringLiteral("Ral_mn"));
    setWindowTitle(QStringLiteral("Отчетный модуль"));
    // the gate's framework creates dispatchers by class name
    xlink::TUDPBroadcastDispatcher::Register();
    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(MdiArea);
    // the reconnect question may stay open five minutes (tests shorten it)
    ExitTimeoutMs = 300000;
    BuildShell(xlink::ReportShell::Session{RptSession.UserId, RptSession.PartId, RptSession.LoginFailures, TradeServerUp},
               xlink::ReportShell::Options{QStringLiteral("tarvo_rp"), false});
    // a report session that ended under the program is a broken connection:
    // the user is asked, never logged in again behind his back
    DODConnectionRPT->ReopenEndedSessions = false;
    m_keepAlive = new QTimer(this);
    m_keepAlive->setObjectName(QStringLiteral("KeepAliveTimer"));
    connect(m_keepAlive, &QTimer::timeout, this, &TRal_mn::KeepSessionAlive);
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
    letMessagesRun();
    xlink::CheckSingleInstance(xlink::StopIfRunningFor(arguments));
    if (platform::startupAborted()) {
        Shell()->StopQuietly();
        return false;
    }
    if (platform::SingleInstance *guard = xlink::SingleInstanceGuard())
        connect(
            guard, &platform::SingleInstance::bringToFrontRequested, this,
            [this] { platform::bringWindowBack(this); });
    platform::setApplicationTitle(kTitle);
    ReadPaths();
    return LogOn(kTitle) && AfterLogin();
}

bool TRal_mn::AfterLogin()
{
    RptSession.LoginFailures = 0;
    SetReportFormats();
    // a link lost while the session loads asks to reconnect; after a new
    // log-in the session loads again
    while (!LoadSession())
        if (Terminated())
            return false;
    if (KeepAliveMs > 0)
        m_keepAlive->start(KeepAliveMs);
    return true;
}

// Loads the session values, the rights and the menus. False when they could
// not be loaded: the program has ended, or the link was lost and logged in
// again (the load is to run again).
bool TRal_mn::LoadSession()
{
    auto *wait = new xlink::TWaitMsg(this, QStringLiteral("\nДорнская \nВалютная Биржа\n\nТорговая система \nВерсия 11"),
                                     150, QStringLiteral("Подождите, идет загрузка"), false);
    wait->show();
    letMessagesRun();
    bool ok = false;
    try {
        xlink::TZAQQuery Qhl;
        Qhl.SetDODConnection(DODConnectionRPT);
        Qhl.SetSQL(kSessionStateSql);
        Qhl.Open();
        RptSession.SessionDate = Qhl.Field(3)->AsDateTime().date();
        Qhl.Close();
        ok = LoadRights();
        if (ok) {
            setWindowTitle(kCaption + QStringLiteral("  ") + FirmName + QLatin1Char(' ') + UserShortName);
            statusBar()->show();
            xlink::TZAQQuery QTmp;
            QTmp.SetDODConnection(DODConnectionRPT);
            QTmp.SetSQL(QStringList{QStringLiteral("select partyp_id, ral_deal from participants where part_id="),
                                    QString::number(RptSession.PartId)});
            QTmp.Open();
            PartType = QString::number(QTmp.Field(0)->AsInteger());
            RptSession.FirmCode = QTmp.Field(1)->AsString().trimmed();
            QTmp.Close();
            Item(QStringLiteral("N6"))->setVisible(PartType == QLatin1String("3"));
        }
    } catch (...) {
        delete wait;
        const std::exception_ptr error = std::current_exception();
        QString why;
        const bool lost = xlink::IsLostConnection(error, &why) || xlink::IsLostSession(error);
        SocketError(error);
        // any other error has been shown: without its session the program ends
        if (!lost)
            Terminate();
        return false;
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

// The report session stays open through the exchange's idle limit by a light
// statement of its own, which holds the window only for its short wait. A link
// that is lost (closed, or no answer within that wait) shows as lost in the
// status bar; nothing else happens behind the user's back: the next report
// meets the broken connection and asks to reconnect.
void TRal_mn::KeepSessionAlive()
{
    if (!m_loaded || Terminated() || !DODConnectionRPT->Active() || DODConnectionRPT->Busy())
        return;
    try {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.DontUseDefaultConnection = true;
        q.ReplyTimeOut = KeepAliveTimeOutMs;
        q.SetSQL(kSessionStateSql);
        q.Open();
        q.Close();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QString why;
        const bool lost = xlink::IsLostConnection(error, &why) || xlink::IsLostSession(error);
        qWarning("tarvo_rp: the report session could not be kept open: %s", qPrintable(why));
        if (lost)
            StatusPanel[0]->setText(QStringLiteral(" Отчетный сервер: Не доступен"));
    }
}

bool TRal_mn::LoadRights()
{
    if (TradeServerUp)
        Item(QStringLiteral("XML1"))->setVisible(true);
    xlink::TZAQQuery StPrPR;
    StPrPR.SetDODConnection(DODConnectionRPT);
    try {
        StPrPR.SetSQL(QStringLiteral("execute procedure v1_priv_user(:im, :dil)"));
        StPrPR.ParamByName(QStringLiteral("im")).SetAsInteger(RptSession.UserId);
        StPrPR.ParamByName(QStringLiteral("dil")).SetAsInteger(RptSession.PartId);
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
        RptSession.RptSectors.clear();
        std::vector<RightsRow> rows;
        for (StPrPR.First(); !StPrPR.Eof(); StPrPR.Next()) {
            TRptSectorRec rec;
            rec.SectorId = StPrPR.Field(0)->AsInteger();
            rec.SectorName = StPrPR.Field(11)->AsString().trimmed().left(50);
            rec.MarketType = StPrPR.Field(23)->AsInteger();
            RptSession.RptSectors.push_back(rec);
            rows.push_back({StPrPR.Field(14)->AsString().startsWith(QLatin1Char('Y')), rec.MarketType});
        }
        for (const QString &name : ItemsForRights(rows, TradeServerUp))
            Item(name)->setVisible(true);
        StPrPR.Close();
        return true;
    } catch (const std::exception &e) {
        qWarning("tarvo_rp: the rights: %s", e.what());
        StPrPR.Close();
        return false;
    }
}

// ---- menu and exit ----------------------------------------------------------------------

void TRal_mn::N8Click()
{
    close();
}

void TRal_mn::CloseSession()
{
    WritePaths();
}

} // namespace reports
