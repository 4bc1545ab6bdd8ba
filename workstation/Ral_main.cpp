#include "workstation/Ral_main.h"

#include "workstation/SessionLoader.h"

#include "link/dialogs/AboutBox.h"
#include "link/gate/CGKernel.h"
#include "link/crypto/login_keys.h"
#include "link/common/CommProcMD5.h"
#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/Psw_check.h"
#include "platform/crypto_provider.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "workstation/ChangePSW.h"
#include "workstation/Fil_tim.h"
#include "workstation/GateList_Frm.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/mdi_layout.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace workstation {

// ---- rights --------------------------------------------------------------------

RightsVisibility ComputeRightsVisibility(const std::vector<RightsRow> &rows, std::int32_t partId,
                                         const std::function<std::int32_t(std::int32_t)> &marketOf)
{
    // One set of rules for the menu: those of the session loader.
    std::vector<TPrivRec> rights;
    rights.reserve(rows.size());
    for (const RightsRow &r : rows) {
        TPrivRec p;
        p.SectorId = r.SectorId;
        p.Role = r.Role;
        p.Category = r.Category;
        p.TradeRight = r.TradeRight ? 1 : 0;
        p.MoneyVisible = r.MoneyVisible ? 1 : 0;
        p.SecuritiesVisible = r.SecuritiesVisible ? 1 : 0;
        rights.push_back(p);
    }
    const TRightsMenu m = RightsMenuItems(rights, partId, false, marketOf);
    RightsVisibility v;
    v.Shown = m.Shown;
    v.ChiefTraderMode = m.ChiefTraderMode;
    v.RoleFlag48 = m.RoleFlag48;
    v.OtcSector = m.OtcSector;
    return v;
}

// ---- the window ----------------------------------------------------------------

TRal_mn::TRal_mn(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Ral_mn"));
    setWindowTitle(QStringLiteral("Рабочее место трейдера"));
    WorkDir = QDir::currentPath();

    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(MdiArea);

    MTimerExit = new QTimer(this);
    MTimerExit->setObjectName(QStringLiteral("MTimerExit"));
    MTimerExit->setSingleShot(true);
    MTimerExit->setInterval(300000);

    BuildMenu();
    BuildStatusBar();
    m_shell = std::make_unique<MainShell>(
        this, MdiArea, [this](const QString &name) { return Item(name); }, [this] { return m_stream.data(); });
    m_shell->BindMenu();
    m_shell->Settings.ShowStatusBar = [this](bool on) {
        Item(QStringLiteral("N52"))->setChecked(on);
        N52Click();
    };
    m_shell->Settings.StatusBarShown = [this] { return Item(QStringLiteral("N52"))->isChecked(); };
    // a double click anywhere on the status bar, its panels included
    statusBar()->installEventFilter(this);
    for (QLabel *panel : StatusPanel)
        panel->installEventFilter(this);

    MakeDigest = [](const QString &password, const QString &user) { return xlink::MakePasswordDigest(password, user); };
    ExecuteProtected = [](const QString &statement) {
        xlink::TZAQQuery query;
        // the statement carries a password-equivalent code: signed and encrypted
        query.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
        query.SetSQL(statement);
        query.ExecSQL();
    };
    ClearContainerPin = [](const QString &containerText, const QString &serial, QString &msg) {
        xlink::TCryptoPro cryptoPro;
        return cryptoPro.ClearContainerPin(containerText, serial, msg);
    };
    InitSession();
}

TRal_mn::~TRal_mn()
{
    // the table windows go first: they read the session's tables
    m_shell.reset();
    // The stream stays connected until the session ends below, and the reset of
    // the container's password lets its replies run: none may reach the windows
    // just freed.
    unhookStream();
    // What the windows queued for the main window while they went (the
    // release of their data subscriptions) has nothing left to act on: the
    // reset of the container's password below lets pending events run.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    FormDestroy();
    DoneSession();
}

QAction *TRal_mn::Item(const QString &name) const { return m_items.value(name, nullptr); }

QStringList TRal_mn::NeverShownItems()
{
    return {QStringLiteral("updateREPOinstr"), QStringLiteral("N43"), QStringLiteral("N210"), QStringLiteral("N32")};
}

QStringList TRal_mn::RightsItems()
{
    return {QStringLiteral("N5"), QStringLiteral("N6"), QStringLiteral("N44"), QStringLiteral("N9"),
            QStringLiteral("N70"), QStringLiteral("N64"), QStringLiteral("N74"), QStringLiteral("N33"),
            QStringLiteral("N11"), QStringLiteral("N29"), QStringLiteral("N19"), QStringLiteral("N59"),
            QStringLiteral("N15"), QStringLiteral("N66"), QStringLiteral("N67"), QStringLiteral("N57"),
            QStringLiteral("N41"), QStringLiteral("N65"), QStringLiteral("N16"), QStringLiteral("N23"),
            QStringLiteral("mnToPelm"), QStringLiteral("N49"), QStringLiteral("N72"), QStringLiteral("N58"),
            QStringLiteral("N13"), QStringLiteral("N45"), QStringLiteral("N63"), QStringLiteral("N12"),
            QStringLiteral("N14"), QStringLiteral("N26")};
}

QAction *TRal_mn::AddItem(QMenu *menu, const QString &name, const QString &caption)
{
    auto *a = menu->addAction(caption);
    a->setObjectName(name);
    a->setEnabled(false); // its window does not exist in this build
    m_items.insert(name, a);
    return a;
}

QMenu *TRal_mn::AddMenu(QMenu *parentMenu, const QString &name, const QString &caption)
{
    QMenu *m = parentMenu ? parentMenu->addMenu(caption) : menuBar()->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    m_items.insert(name, m->menuAction());
    if (!parentMenu)
        m_topLevel << m->menuAction();
    return m;
}

void TRal_mn::AddSeparator(QMenu *menu, const QString &name)
{
    QAction *s = menu->addSeparator();
    s->setObjectName(name);
    m_items.insert(name, s);
}

void TRal_mn::BuildMenu()
{
    menuBar()->setObjectName(QStringLiteral("MMen"));

    QMenu *n3 = AddMenu(nullptr, QStringLiteral("N3"), QStringLiteral("С&правочники"));
    AddItem(n3, QStringLiteral("N4"), QStringLiteral("&Инструменты"));
    AddItem(n3, QStringLiteral("N5"), QStringLiteral("&Депоненты"));
    AddSeparator(n3, QStringLiteral("N45"));
    AddItem(n3, QStringLiteral("N6"), QStringLiteral("&Лимиты трейдеров"));
    AddItem(n3, QStringLiteral("N44"), QStringLiteral("&Переводы аукц.разделов"));
    AddItem(n3, QStringLiteral("updateREPOinstr"), QStringLiteral("Получение списков РЕПО"));

    QMenu *n1 = AddMenu(nullptr, QStringLiteral("N1"), QStringLiteral("&Таблицы"));
    AddItem(n1, QStringLiteral("N2"), QStringLiteral("&Инструменты"));
    AddItem(n1, QStringLiteral("N9"), QStringLiteral("Заявки на &торги "));
    AddItem(n1, QStringLiteral("N70"), QStringLiteral("Своп-заявки"));
    AddItem(n1, QStringLiteral("N64"), QStringLiteral("Внесистемные заявки/&оферты"));
    AddItem(n1, QStringLiteral("N74"), QStringLiteral("Связки ФИ"));
    AddSeparator(n1, QStringLiteral("N63"));
    AddItem(n1, QStringLiteral("N33"), QStringLiteral("&Свои сделки"));
    AddItem(n1, QStringLiteral("N10"), QStringLiteral("&Все сделки"));
    AddItem(n1, QStringLiteral("N35"), QStringLiteral("РЕПО: Предварительные договора"));
    AddItem(n1, QStringLiteral("N40"), QStringLiteral("РЕПО: Отклоненные заявки"));
    AddSeparator(n1, QStringLiteral("N12"));
    AddItem(n1, QStringLiteral("N11"), QStringLiteral("Пакет на торги"));
    AddItem(n1, QStringLiteral("N29"), QStringLiteral("Пакет на аукцион"));
    AddSeparator(n1, QStringLiteral("N14"));
    AddItem(n1, QStringLiteral("N19"), QStringLiteral("Обеспечение по &деньгам"));
    AddItem(n1, QStringLiteral("N59"), QStringLiteral("Обеспечение по &бумагам"));
    AddItem(n1, QStringLiteral("N15"), QStringLiteral("Позиции по валюте"));
    AddSeparator(n1, QStringLiteral("N26"));
    AddItem(n1, QStringLiteral("N66"), QStringLiteral("Позиции Кл.Чл."));
    AddItem(n1, QStringLiteral("N67"), QStringLiteral("Позиции клиентские"));
    AddSeparator(n1, QStringLiteral("N62"));
    AddItem(n1, QStringLiteral("N36"), QStringLiteral("Сообщени&я"));
    AddItem(n1, QStringLiteral("N43"), QStringLiteral("Лимиты участников депозитов"));
    AddItem(n1, QStringLiteral("N210"), QStringLiteral("Лимиты участников"));
    QMenu *n32 = AddMenu(n1, QStringLiteral("N32"), QStringLiteral("Режим"));
    AddItem(n32, QStringLiteral("N76"), QStringLiteral("Закрыть аукцион"));
    AddItem(n32, QStringLiteral("N75"), QStringLiteral("Погашение"));
    AddItem(n32, QStringLiteral("N18"), QStringLiteral("Закрыть своп-аукцион"));
    AddItem(n32, QStringLiteral("N20"), QStringLiteral("Закрыть аукцион репо"));

    QMenu *n37 = AddMenu(nullptr, QStringLiteral("N37"), QStringLiteral("&Аналитика"));
    AddItem(n37, QStringLiteral("N38"), QStringLiteral("&Цены и объемы"));
    AddItem(n37, QStringLiteral("N39"), QStringLiteral("&Доходность к погашению"));
    AddItem(n37, QStringLiteral("N25"), QStringLiteral("Индексы"));

    QMenu *n21 = AddMenu(nullptr, QStringLiteral("N21"), QStringLiteral("&Сервис"));
    QMenu *n22 = AddMenu(n21, QStringLiteral("N22"), QStringLiteral("&Фильтры"));
    AddItem(n22, QStringLiteral("N28"), QStringLiteral("&Инструменты"));
    AddItem(n22, QStringLiteral("N57"), QStringLiteral("&Заявки на торги"));
    AddItem(n22, QStringLiteral("N41"), QStringLiteral("&Свои сделки"));
    AddItem(n22, QStringLiteral("N31"), QStringLiteral("&Все сделки"));
    AddItem(n22, QStringLiteral("N65"), QStringLiteral("Заявки &внебиржевые"));
    AddItem(n22, QStringLiteral("N17"), QStringLiteral("Своп-заявки"));
    AddItem(n22, QStringLiteral("N16"), QStringLiteral("&Обеспечение по бумагам"));
    AddItem(n21, QStringLiteral("N23"), QStringLiteral("&Контроль заявки"));
    AddSeparator(n21, QStringLiteral("N7"));
    QAction *n8 = AddItem(n21, QStringLiteral("N8"), QStringLiteral("&Пароль"));
    QAction *n30 = AddItem(n21, QStringLiteral("N30"), QStringLiteral("&Обновление"));
    AddItem(n21, QStringLiteral("N34"), QStringLiteral("&Запись в файл"));
    AddItem(n21, QStringLiteral("mnToPelm"), QStringLiteral("Запись в файл для ПЕЛМ"));
    AddItem(n21, QStringLiteral("N49"), QStringLiteral("Опции главного &трейдера"));
    AddItem(n21, QStringLiteral("N72"), QStringLiteral("Значения по &умолчанию"));
    AddItem(n21, QStringLiteral("N46"), QStringLiteral("Выбор &цвета"));
    AddItem(n21, QStringLiteral("N42"), QStringLiteral("Шаблон"));
    AddSeparator(n21, QStringLiteral("N47"));
    QAction *n52 = AddItem(n21, QStringLiteral("N52"), QStringLiteral("Строка &состояния"));
    AddItem(n21, QStringLiteral("N58"), QStringLiteral("&Удалять в пакет"));
    AddItem(n21, QStringLiteral("N13"), QStringLiteral("Заявка из Ф&И"));
    AddSeparator(n21, QStringLiteral("N51"));
    AddItem(n21, QStringLiteral("N55"), QStringLiteral("Сохранить &настройку"));
    AddItem(n21, QStringLiteral("N56"), QStringLiteral("&Восстановить настройку"));
    Item(QStringLiteral("N58"))->setCheckable(true);
    Item(QStringLiteral("N13"))->setCheckable(true);
    n52->setCheckable(true);
    n52->setChecked(true);

    QMenu *n24 = AddMenu(nullptr, QStringLiteral("N24"), QStringLiteral("&Окна"));
    QAction *tile = AddItem(n24, QStringLiteral("Tile1"), QStringLiteral("&Мозаика"));
    QAction *cascade = AddItem(n24, QStringLiteral("Cascade1"), QStringLiteral("&Каскад"));
    QAction *arrange = AddItem(n24, QStringLiteral("ArrangeAll1"), QStringLiteral("&Упорядочить"));

    QMenu *help = AddMenu(nullptr, QStringLiteral("Help1"), QStringLiteral("&Справка"));
    QAction *contents = AddItem(help, QStringLiteral("Contents1"), QStringLiteral("&Содержание"));
    QAction *search = AddItem(help, QStringLiteral("SearchforHelpOn1"), QStringLiteral("&Поиск в справочной системе"));
    QAction *howto = AddItem(help, QStringLiteral("HowtoUseHelp1"), QStringLiteral("&Как пользоваться справкой"));
    AddSeparator(help, QStringLiteral("N54"));
    QAction *about = AddItem(help, QStringLiteral("About1"), QStringLiteral("&О программе..."));

    QAction *exit = menuBar()->addAction(QStringLiteral("&Выход"));
    exit->setObjectName(QStringLiteral("N27"));
    m_items.insert(QStringLiteral("N27"), exit);
    m_topLevel << exit;

    // what this build can already do
    for (QAction *a : {n8, n30, n52, tile, cascade, arrange, contents, search, howto, about})
        a->setEnabled(true);
    connect(n8, &QAction::triggered, this, &TRal_mn::N8Click);
    connect(n30, &QAction::triggered, this, &TRal_mn::N30Click);
    connect(n52, &QAction::triggered, this, &TRal_mn::N52Click);
    connect(tile, &QAction::triggered, this, &TRal_mn::Tile1Click);
    connect(cascade, &QAction::triggered, this, &TRal_mn::Cascade1Click);
    connect(arrange, &QAction::triggered, this, &TRal_mn::ArrangeAll1Click);
    // the open windows follow the three items, rebuilt at each opening
    connect(n24, &QMenu::aboutToShow, this, &TRal_mn::UpdateWindowList);
    connect(about, &QAction::triggered, this, &TRal_mn::About1Click);
    // hidden: the reload runs through UpdateRepoLists
    connect(Item(QStringLiteral("updateREPOinstr")), &QAction::triggered, this, &TRal_mn::UpdateRepoLists);
    connect(exit, &QAction::triggered, this, &TRal_mn::N27Click);
    // help topics are not built: their items do nothing visible

    for (const QString &name : RightsItems())
        Item(name)->setVisible(false);
    for (const QString &name : NeverShownItems())
        Item(name)->setVisible(false);
}

void TRal_mn::BuildStatusBar()
{
    // The strip along the bottom of the window that holds the status panels
    // and the link's colour is the status bar itself: the main window keeps
    // it below the MDI area, clear of the menu bar.
    auto *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setMinimumHeight(20);
    Panel = bar;
    const int widths[3] = {350, 300, 50};
    const Qt::Alignment align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(bar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // the last panel takes the rest of the bar, as a status bar's last panel does
        if (i < 2)
            StatusPanel[i]->setFixedWidth(widths[i]);
        else
            StatusPanel[i]->setMinimumWidth(widths[i]);
        StatusPanel[i]->setAlignment(align[i] | Qt::AlignVCenter);
        StatusPanel[i]->setFrameShape(QFrame::Panel);
        StatusPanel[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
    PanelTCP = new QLabel(bar);
    PanelTCP->setObjectName(QStringLiteral("PanelTCP"));
    PanelTCP->setFixedWidth(16);
    PanelTCP->setAutoFillBackground(true);
    bar->addPermanentWidget(PanelTCP);
    bar->setVisible(false); // until the connection starts
}

void TRal_mn::SetTopMenusEnabled(bool on)
{
    for (QAction *a : m_topLevel)
        a->setEnabled(on);
}

void TRal_mn::ApplyRights(const std::vector<RightsRow> &rows, std::int32_t partId,
                          const std::function<std::int32_t(std::int32_t)> &marketOf)
{
    const RightsVisibility v = ComputeRightsVisibility(rows, partId, marketOf);
    for (const QString &name : v.Shown)
        if (QAction *a = Item(name))
            a->setVisible(true);
    ChiefTraderMode = v.ChiefTraderMode;
    RoleFlag48 = v.RoleFlag48;
    OtcSector = v.OtcSector;
}

void TRal_mn::ShowOffSystemItem()
{
    const TIssueBuf *issues = IssueTable();
    for (int i = 0; issues && i < issues->Count(); ++i) {
        const TIssueRec &is = (*issues)[i];
        if (is.Active && is.SectorId == 19 /* off-system */ && SectorTradeAllowed(is.SectorId)) {
            Item(QStringLiteral("N64"))->setVisible(true);
            return;
        }
    }
}

// ---- start-up --------------------------------------------------------------------

void TRal_mn::BringToFront()
{
    platform::bringWindowBack(this);
}

bool TRal_mn::StartUp(const QStringList &arguments)
{
    // The exit timer waits five minutes once a link breaks.
    MTimerExit->stop();
    MTimerExit->setInterval(300000);
    QCoreApplication::processEvents();
    // One workstation per user: a second start hands over to the first.
    xlink::CheckSingleInstance(xlink::StopIfRunningFor(arguments));
    if (platform::startupAborted())
        return false;
    if (platform::SingleInstance *guard = xlink::SingleInstanceGuard())
        connect(guard, &platform::SingleInstance::bringToFrontRequested, this, &TRal_mn::BringToFront,
                Qt::UniqueConnection);
    // The program's title for every window and box.
    QString title;
    xlink::GetProgramTitle(title);
    platform::setApplicationTitle(title);
    // The user chooses the exchange's address.
    {
        TGateListFrm gates(this);
        gates.SetBaseName(BaseName);
        gates.SetFolder(WorkDir);
        if (gates.exec() != QDialog::Accepted || platform::startupAborted()) {
            xlink::TerminateApplication();
            return false;
        }
        // The chosen address becomes the first gate of the settings file.
        const platform::Status swapped = SwapChosenGate(gates.IniFileName(), gates.cmGateList->currentText());
        if (!swapped) {
            platform::showError(swapped.error().text, this);
            xlink::TerminateApplication();
            return false;
        }
    }
    // The settings file (the trading stream is made by the log-on).
    if (!xlink::ReadConfigFileIn(WorkDir, BaseName))
        return false;
    // No user yet: the log-in dialog asks; the menus wait for the session.
    xlink::LoginUserName.clear();
    xlink::LoginDigest.clear();
    LoginFailCount = 0;
    SetTopMenusEnabled(false);
    return LogOn();
}

// ---- menu handlers ----------------------------------------------------------------

void TRal_mn::N8Click()
{
    PasswordChange change;
    change.userName = xlink::LoginUserName;
    change.loginDigest = &xlink::LoginDigest;
    change.traderId = workstation::WsSession.TraderId;
    change.makeDigest = MakeDigest;
    change.execute = ExecuteProtected;
    change.digestChanged = StreamDigestChanged;
    RunPasswordChange(change, this);
}

// The dialog shows and sets the options the settings file keeps and the
// stream polls by: one value each, whichever wrote it last (the dialog, the
// log-on or "Восстановить настройку").
void TRal_mn::N30Click()
{
    UserOptions &options = m_shell->Settings.Options;
    int pause = options.PauseOnEntry ? 1 : 0;
    RunRefreshDialog(options.ReadInterval, pause, SetPollInterval, this);
    options.PauseOnEntry = pause != 0;
}

void TRal_mn::N52Click()
{
    statusBar()->setVisible(Item(QStringLiteral("N52"))->isChecked());
}

void TRal_mn::N27Click() { close(); }

void TRal_mn::UpdateWindowList()
{
    QMenu *menu = Item(QStringLiteral("N24"))->menu();
    for (QAction *a : std::as_const(m_windowItems)) {
        menu->removeAction(a);
        a->deleteLater();
    }
    m_windowItems.clear();
    const QList<QMdiSubWindow *> windows = MdiArea->subWindowList(QMdiArea::CreationOrder);
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *w : windows)
        if (w->isVisible() || w->isMinimized())
            shown << w;
    if (shown.isEmpty())
        return;
    m_windowItems << menu->addSeparator();
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    int n = 0;
    for (QMdiSubWindow *w : std::as_const(shown)) {
        ++n;
        const QString title = w->windowTitle();
        QAction *a = menu->addAction(n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
        a->setObjectName(QStringLiteral("WindowItem%1").arg(n));
        a->setCheckable(true);
        a->setChecked(w == active);
        QPointer<QMdiSubWindow> target = w;
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            MdiArea->setActiveSubWindow(target);
        });
        m_windowItems << a;
    }
}

void TRal_mn::Tile1Click()
{
    // The icons go in rows along the bottom; the windows that are not
    // minimised share the rest of the area in a grid, the front-most at the
    // top left, none smaller than it can be read at.
    ArrangeAll1Click();
    QRect room = MdiArea->viewport()->rect();
    QList<QMdiSubWindow *> windows;
    const QList<QMdiSubWindow *> stacked = MdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it) {
        QMdiSubWindow *w = *it;
        if (w->isHidden())
            continue;
        if (w->isMinimized())
            room.setBottom(qMin(room.bottom(), w->y() - 1));
        else
            windows << w;
    }
    if (windows.isEmpty() || room.height() <= 0)
        return;
    QList<QSize> minimums;
    for (QMdiSubWindow *w : windows) {
        if (w->isMaximized())
            w->showNormal();
        minimums << WindowMinimum(w);
    }
    const QList<QRect> cells = TileRects(room, minimums);
    for (int i = 0; i < int(windows.size()); ++i) {
        QMdiSubWindow *w = windows[i];
        const QSize before = w->size();
        w->setGeometry(cells[i]);
        RememberTiledSize(w, before, w->size());
    }
    // where the windows must overlap, each row lies on the lower part of the
    // one above it: every title bar stays in view
    for (QMdiSubWindow *w : windows)
        w->raise();
}

void TRal_mn::Cascade1Click()
{
    // The windows that are not minimised, the back-most first, each a title
    // bar's height below and right of the one before; each gets back the
    // size it had before a tiling that squeezed it.
    const QRect room = MdiArea->viewport()->rect();
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : MdiArea->subWindowList(QMdiArea::StackingOrder))
        if (!w->isHidden() && !w->isMinimized())
            windows << w;
    if (windows.isEmpty())
        return;
    const int step = windows.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first());
    // a window placed further down and right still has at least half the area
    const QSize usable(room.width() / 2, room.height() / 2);
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    for (int k = 0; k < int(windows.size()); ++k) {
        QMdiSubWindow *w = windows[k];
        if (w->isMaximized())
            w->showNormal();
        const QPoint at = CascadePoint(room, k, step, usable);
        w->setGeometry(QRect(at, CascadeSize(room, at, UntiledSize(w), WindowMinimum(w))));
        w->raise();
    }
    if (active && !active->isMinimized())
        MdiArea->setActiveSubWindow(active);
}

void TRal_mn::ArrangeAll1Click()
{
    // The windows shown as icons go in rows along the bottom of the area,
    // from the left; the others stay where they are.
    const QRect area = MdiArea->viewport()->rect();
    int x = 0;
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow *w : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized())
            continue;
        const QSize size = w->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = qMax(rowHeight, size.height());
        w->move(x, y - size.height());
        x += size.width();
    }
}

// ---- the user's settings and the exit ---------------------------------------------------

void TRal_mn::SaveSettings()
{
    m_shell->Settings.SaveSettings();
}

void TRal_mn::RestoreSettings()
{
    m_shell->Settings.BunchParty = BunchParty;
    m_shell->RestoreAtLogOn();
}

void TRal_mn::CloseAllWindows() { m_shell->Settings.CloseAllWindows(); }

bool TRal_mn::ConfirmExit()
{
    return m_shell->ConfirmExit(ExitTimedOut == 1, [this] { releaseStream(); });
}

// The services below may still be reached from a window's last steps while
// the main window goes: without the shell they do nothing.
void TRal_mn::OpenBunchOrders()
{
    if (m_shell)
        m_shell->OpenBunchOrders(BunchParty);
}

void TRal_mn::ReleaseTotals()
{
    if (m_shell)
        m_shell->ReleaseTotals();
}

void TRal_mn::ReleaseAllDeals()
{
    if (m_shell)
        m_shell->ReleaseAllDeals();
}

void TRal_mn::StatusBarDblClick()
{
    QString text = StatusPanel[0]->text();
    if (m_shell->ShowAnnouncedMessages(text))
        StatusPanel[0]->setText(text);
}

void TRal_mn::UpdateRepoLists()
{
    if (!m_session)
        return;
    // A failure of the SQL relay reaches the user; the lists keep what they had.
    if (xlink::GuardedCall(QStringLiteral("REPO lists"), this, [this] { m_session->LoadRepoLists(); }))
        emit repoListsReloaded();
}

bool TRal_mn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == statusBar() || std::find(std::begin(StatusPanel), std::end(StatusPanel), watched) !=
                                       std::end(StatusPanel))) {
        StatusBarDblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TRal_mn::closeEvent(QCloseEvent *event)
{
    if (!ConfirmExit()) {
        event->ignore();
        return;
    }
    if (DODConnection1)
        DODConnection1->SetActive(false);
    if (xlink::CryptoGateType != 0)
        CryptoKernel.reset();
    QMainWindow::closeEvent(event);
}

void TRal_mn::About1Click()
{
    if (!m_about) {
        QStringList contacts;
        const platform::IniFile ini(QDir(WorkDir).filePath(BaseName + QStringLiteral(".ini")));
        for (const char *key : {"Address", "Phone", "Web"}) {
            const QString v = ini.readString(QStringLiteral("About"), QString::fromLatin1(key)).trimmed();
            if (!v.isEmpty())
                contacts << v;
        }
        m_about = new xlink::TAboutBoxDlg(xlink::ProgramKind::Workstation, contacts, this);
    }
    m_about->exec();
}

// ---- destruction -------------------------------------------------------------------

bool TRal_mn::ResetContainerPassword(const QString &containerText, const QString &serial, QString &msg)
{
    bool ok = false;
    QString why;
    // Called while the window is destroyed: a failure is logged, never shown.
    xlink::LoggedCall(QStringLiteral("container PIN reset"),
                      [&] { ok = ClearContainerPin && ClearContainerPin(containerText, serial, why); });
    msg = ok ? QStringLiteral("Пароль на контейнер успешно сброшен (\"%1\")").arg(containerText) : why;
    QCoreApplication::processEvents();
    return ok;
}

void TRal_mn::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Nothing to reset when the log-in never reached the container's PIN (an
    // early cancel): no message then.
    if (!m_pinSet)
        return;
    const QString text = xlink::CryptoGateKey;
    const qsizetype sn = text.indexOf(QLatin1String("(SN"));
    if (sn < 0) {
        platform::messageBox(QStringLiteral("Внимание! Сбросить пароль текущего контейнера не удалось! (\"%1\")").arg(text),
                             platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                             platform::BoxButton::Cancel, nullptr);
        return;
    }
    // the serial is the text between the two backquotes
    QString rest = text.mid(sn);
    QString serial;
    qsizetype q;
    while ((q = rest.indexOf(QLatin1Char('`'))) >= 0) {
        serial = rest.left(q);
        rest = rest.mid(q + 1);
    }
    if (serial.isEmpty() || text.trimmed().isEmpty())
        return;
    QString msg;
    if (!ResetContainerPassword(text, serial, msg))
        platform::messageBox(msg, platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                             platform::BoxButton::Cancel, nullptr);
}

} // namespace workstation
