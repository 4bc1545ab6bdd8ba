/*
 * Runs the report module's main window: a tree of the user's reports, the chosen report's
 * parameters and output buttons, a participant list, a preview and a client tab shown only when
 * the rights allow. StartUp makes the private template cache, reads folders and layout from
 * Report.ini beside the program, logs on and loads the rights and the report list. Choosing a
 * report fetches its template unless the cached copy is current and hands it to a report thread,
 * which waits for dialog answers (1 runs, 2 cancels) and posts prepared reports back to
 * WMReportPrepared for output. CloseSession joins the thread before the report is cleared.
 */
#include "documents/Main.h"

#include "documents/DStr_Utils.h"
#include "clients/PartClients.h"
#include "documents/kwPartFrame.h"
#include "documents/kwReportThread.h"
#include "documents/report_outputs.h"
#include "link/common/ConfigDef.h"
#include "link/dialogs/AboutBox.h"
#include "link/dialogs/guarded_application.h"
#include "link/gate/CGKernel.h"
#include "link/gate/TransPackets.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/report/report_engine.h"
#include "platform/sideways_bar.h"
#include "platform/startup_abort.h"
#include "platform/thread_handoff.h"
#include "platform/whole_file.h"
#include "platform/files/uue.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScrollBar>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace documents {

namespace {

// The statements sent on the report connection; their parameters are bound by name where each one
// is run.
const char *const kReportList = "execute procedure r_get_reports_list(:part_id, :proxy_sys_id) ";
const char *const kFrReport = "execute procedure r_get_fr_report(:ReportID)";
const char *const kDbfHeader = "execute procedure r_get_dbf_header(:ReportID)";

// Lets pending events, repaints among them, run before the caller goes on with a longer blocking
// step.
void letMessagesRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Folders keep a trailing slash, so file names are appended directly, as in Paths.ReportsPath +
// name.
QString withSlash(QString s)
{
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

QString homeRalRep()
{
    return QDir::homePath() + QStringLiteral("/ral_rep/");
}

} // namespace

// Only the two XML report kinds have an XML output; any other kind, also 0 when no report is
// current, falls back to the preview.
int XmlOutputType(int reportKind)
{
    if (reportKind == report_kind::TreasuryXml)
        return output_type::TreasuryXml;
    if (reportKind == report_kind::PensionFundXml)
        return output_type::PensionFundXml;
    return output_type::Preview;
}

// Each key falls back to a default under ~/ral_rep/ when Report.ini lacks it; the three folders
// gain a trailing slash, the two client file names are kept as they stand.
ReportPaths ReadReportPaths(const QString &iniFile)
{
    platform::IniFile ini(iniFile);
    const QString S = QStringLiteral("Pathes");
    ReportPaths p;
    p.ReportsPath = withSlash(ini.readString(S, QStringLiteral("ReportsPath"), homeRalRep()));
    p.ReportsPathKaznaXML =
        withSlash(ini.readString(S, QStringLiteral("ReportsPathKaznaXML"), homeRalRep() + QStringLiteral("Kazna_XML")));
    p.ReportsPathPfrXML =
        withSlash(ini.readString(S, QStringLiteral("ReportsPathPfrXML"), homeRalRep() + QStringLiteral("PFR_XML")));
    p.PartClientsTxtFile =
        ini.readString(S, QStringLiteral("PartClientsTxtFile"), homeRalRep() + QStringLiteral("clients.txt"));
    p.PartClientsDbfFile =
        ini.readString(S, QStringLiteral("PartClientsDbfFile"), homeRalRep() + QStringLiteral("clients.dbf"));
    return p;
}

void WriteReportPaths(const QString &iniFile, const ReportPaths &p)
{
    platform::IniFile ini(iniFile);
    // The five values are buffered and written in one update; only that update's failure is
    // reported, and only to the log.
    ini.setAutoFlush(false);
    const QString S = QStringLiteral("Pathes");
    (void)ini.writeString(S, QStringLiteral("ReportsPath"), p.ReportsPath);
    (void)ini.writeString(S, QStringLiteral("ReportsPathKaznaXML"), p.ReportsPathKaznaXML);
    (void)ini.writeString(S, QStringLiteral("ReportsPathPfrXML"), p.ReportsPathPfrXML);
    (void)ini.writeString(S, QStringLiteral("PartClientsTxtFile"), p.PartClientsTxtFile);
    (void)ini.writeString(S, QStringLiteral("PartClientsDbfFile"), p.PartClientsDbfFile);
    if (auto st = ini.updateFile(); !st)
        qWarning("Report: %s", qPrintable(st.error().text));
}

// Worked example: surname "Abc", first "Def", middle "Ghi" give shortName "Abc D. G." and
// maklerInitials "D.G. Abc"; an empty first or middle name is skipped, and with both empty the
// initials are " Abc" with its leading blank.
void MakeUserNames(const QString &surname, const QString &first, const QString &middle, QString *shortName,
                   QString *maklerInitials)
{
    *shortName = surname.trimmed();
    maklerInitials->clear();
    for (const QString &part : {first.trimmed(), middle.trimmed()}) {
        if (part.isEmpty())
            continue;
        *maklerInitials += part.left(1) + QLatin1Char('.');
        *shortName += QLatin1Char(' ') + part.left(1) + QLatin1Char('.');
    }
    *maklerInitials += QLatin1Char(' ') + surname.trimmed();
}

// ---- window -----------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget *parent) : xlink::ReportMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Отчетный модуль"));
    resize(1292, 692);
    setMinimumSize(300, 200);
    // Report.ini is read and written beside the executable (iniName).
    ProgramDir = QCoreApplication::applicationDirPath();
    // The template cache lives under the user's cache folder; FormCreate makes its FReports
    // subfolder.
    CacheRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tarvo-report");
    buildLayout();
    // the trade server takes the user of the client page only from the
    // exchange's own log-in statement on that connection
    BuildShell(xlink::ReportShell::Session{UserID, PartID, LoginFailures, TradeServerConnected},
               xlink::ReportShell::Options{QStringLiteral("Report"), true});
    // Template queries use the report connection by default.
    frxReport.Components.DefaultDatabase = DODConnectionRPT;
    frxReport.OnUserFunction = [this](const QString &name) {
        // the hourglass while a template's queries open; the cursor is the window thread's
        const bool busy = name == QLatin1String("BEFOREOPENQUERY");
        // DIALOGPAGEHIDE leaves the cursor alone; any name other than BEFOREOPENQUERY removes
        // every override cursor, since setOverrideCursor stacks one level per call.
        if (name == QLatin1String("DIALOGPAGEHIDE"))
            return;
        platform::invokeHandedOff(
            this, [busy] {
                if (busy)
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                else
                    while (QApplication::overrideCursor())
                        QApplication::restoreOverrideCursor();
            },
            Qt::QueuedConnection);
    };
    // Opening files, reading the clock and asking for a save name go through these members, which
    // the window's code calls instead of the platform functions; now() falls back to the current
    // time when Clock is empty.
    OpenDocument = [](const QString &file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    Clock = [] { return QDateTime::currentDateTime(); };
    AskSaveFile = [this](const QString &title, const QString &folder, const QString &name, const QString &filter) {
        return QFileDialog::getSaveFileName(this, title, QDir(folder).filePath(name), filter);
    };
}

TfrmMain::~TfrmMain()
{
    FormClose();
}

void TfrmMain::buildLayout()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setDocumentMode(true);
    setCentralWidget(PageControl);
    TS1 = new QWidget(PageControl);
    TS1->setObjectName(QStringLiteral("TS1"));
    PageControl->addTab(TS1, QStringLiteral(" Отчеты "));
    TS2 = new QWidget(PageControl);
    TS2->setObjectName(QStringLiteral("TS2"));
    PageControl->addTab(TS2, QStringLiteral(" Клиенты ОРЦБ "));
    // The client tab starts hidden and disabled; LoadPrivileges works out ClientPageAllowed and
    // calls ShowClientPage.
    PageControl->setTabVisible(1, false);
    PageControl->setTabEnabled(1, false);
    buildClientPage();
    auto *ts1Layout = new QHBoxLayout(TS1);
    ts1Layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, TS1);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    ts1Layout->addWidget(Splitter);
    ElTree = new QTreeWidget(Splitter);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setMinimumWidth(220);
    ElTree->setColumnCount(1);
    ElTree->setHeaderLabels({QStringLiteral("Название отчета")});
    ElTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ElTree->setRootIsDecorated(true);
    Panel2 = new QWidget(Splitter);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // On resize the preview side takes the extra width; the tree starts at 300 pixels against 900.
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({300, 900});
    // The tree's one column follows its width, 3 pixels narrower, each time the splitter moves.
    connect(Splitter, &QSplitter::splitterMoved, this,
            [this] { ElTree->setColumnWidth(0, std::max(0, ElTree->width() - 3)); });
    auto *p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    PPreview = new QWidget(Panel2);
    PPreview->setObjectName(QStringLiteral("PPreview"));
    p2->addWidget(PPreview);
    auto *pp = new QVBoxLayout(PPreview);
    pp->setContentsMargins(0, 0, 0, 0);
    PDialog = new QWidget(PPreview);
    PDialog->setObjectName(QStringLiteral("PDialog"));
    // A first height only; hostDialogPage sets the real one from the template's dialog page.
    PDialog->setFixedHeight(153);
    PDialog->hide();
    pp->addWidget(PDialog);
    auto *pd = new QVBoxLayout(PDialog);
    pd->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(PDialog);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFixedHeight(33);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pd->addWidget(ToolBar);
    // Makes an output action owned by the window and stores it in the member passed by reference;
    // the hint serves as both tooltip and status tip.
    const auto action = [this](QAction *&a, const char *name, const QString &caption, const QString &hint) {
        a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    action(PrintReport, "PrintReport", QStringLiteral("Печать на принтере"), QStringLiteral("Печать на принтере"));
    action(PreviewReport, "PreviewReport", QStringLiteral("Предварительный просмотр"),
           QStringLiteral("Предварительный просмотр"));
    action(DBFFile, "DBFFile", QStringLiteral("DBF файл"), QStringLiteral("Сохранить DBF файл"));
    action(TxtFile, "TxtFile", QStringLiteral("Текстовый файл"), QStringLiteral("Сохранить текстовый файл"));
    action(XMLFile, "XMLFile", QStringLiteral("XML "), QStringLiteral("Сохранить текстовый файл XML"));
    action(XLSFile, "XLSFile", QStringLiteral("XLS"), QStringLiteral("Сохранить файл XLS"));
    const std::pair<QAction *, const char *> buttons[] = {{PrintReport, "TBPrint"}, {PreviewReport, "TBPreview"}, {DBFFile, "TBDbfFile"}, {TxtFile, "ToolButton1"}, {XMLFile, "ReportToXMLButton"}, {XLSFile, "ReportToXLSButton"}};
    for (const auto &[a, name] : buttons) {
        auto *b = new QToolButton(ToolBar);
        b->setDefaultAction(a);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedHeight(25);
        // The toolbar's own action for each button is kept by output action: UpdateReportActions
        // hides a button by hiding that action, which disabling the output action alone would not
        // do.
        m_buttonSlots.insert(a, ToolBar->addWidget(b));
        if (a == XMLFile)
            ReportToXMLButton = b;
        if (a == XLSFile)
            ReportToXLSButton = b;
    }
    // Only the XML button's tooltip changes; the action keeps its own hint for the status bar.
    ReportToXMLButton->setToolTip(QStringLiteral("Сохранить XML в текстовый файл"));
    connect(PrintReport, &QAction::triggered, this, [this] { OutputClicked(output_type::Printer); });
    connect(PreviewReport, &QAction::triggered, this, [this] { OutputClicked(output_type::Preview); });
    connect(DBFFile, &QAction::triggered, this, [this] { OutputClicked(output_type::Dbf); });
    connect(TxtFile, &QAction::triggered, this, [this] { OutputClicked(output_type::Text); });
    // The XML output is chosen when clicked, from the kind of the report current at that moment.
    connect(XMLFile, &QAction::triggered, this, [this] {
        const ReportListRow *row = CurrentRow();
        OutputClicked(XmlOutputType(row ? row->Kind : 0));
    });
    // The XLS export runs at once under Guarded rather than through OutputClicked and the report
    // thread.
    connect(XLSFile, &QAction::triggered, this, [this] { Guarded([this] { ExportExec_XLS(); }); });
    GBDialog = new QGroupBox(QStringLiteral(" Параметры отчета "), PDialog);
    GBDialog->setObjectName(QStringLiteral("GBDialog"));
    auto *gb = new QVBoxLayout(GBDialog);
    gb->setContentsMargins(2, 2, 2, 2);
    pd->addWidget(GBDialog);
    PBottom = new QWidget(PPreview);
    PBottom->setObjectName(QStringLiteral("PBottom"));
    PBottom->hide();
    // PBottom's layout receives the participant frame in UpdateReportActions.
    new QVBoxLayout(PBottom);
    // The participant area, when shown, takes the spare height of the panel.
    pp->addWidget(PBottom, 1);
    pp->addStretch(0);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // A 200 ms single-shot timer: a burst of selection changes, such as a held arrow key, loads
    // only the last report's template.
    Timer->setInterval(200);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] { Guarded([this] { UpdateReportActions(); }); });
    connect(ElTree, &QTreeWidget::itemSelectionChanged, this, [this] { Timer->start(); });
    // A click on the report already selected changes no selection, so it starts the timer here; a
    // timer already running is not restarted.
    connect(ElTree, &QTreeWidget::itemClicked, this, [this] {
        if (!Timer->isActive())
            Timer->start();
    });

    auto *help = new QMenu(QStringLiteral("Справка"), this);
    help->menuAction()->setObjectName(QStringLiteral("HelpMenu"));
    auto *contents = help->addAction(QStringLiteral("Справка"));
    contents->setObjectName(QStringLiteral("HelpContents"));
    auto *about = help->addAction(QStringLiteral("О программе..."));
    about->setObjectName(QStringLiteral("HelpAbout"));
    connect(about, &QAction::triggered, this, &TfrmMain::N7Click);
    menuBar()->addMenu(help);

    // The preview is built after the rest and placed last in the same column, with the stretch.
    buildPreview();
    pp->addWidget(PreviewForm, 1);
}

// The embedded preview: the prepared pages with print, export (PDF and CSV),
// zoom, page navigation, find, page setup and close. Its actions report
// their errors through the window's one error path. Every button takes the
// focus in the bar's order, before the pages; while the preview is in sight
// Esc closes it, Ctrl+P prints, Ctrl++ and Ctrl+- zoom and Ctrl+F goes to the
// find box (PgUp, PgDn and the arrows scroll the pages that have the focus).
void TfrmMain::buildPreview()
{
    PreviewForm = new QWidget(PPreview);
    PreviewForm->setObjectName(QStringLiteral("PreviewForm"));
    PreviewForm->hide();
    auto *pv = new QVBoxLayout(PreviewForm);
    pv->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(PreviewForm);
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    PreviewBar = bar;
    // the bar's own buttons take no focus: each action gets a tool button
    // that Tab reaches, and its keys act while the preview is shown
    const auto tool = [this, bar](const char *name, const QString &text, const QString &hint,
                                  std::function<void()> fn, const QList<QKeySequence> &keys = {}) {
        // Errors of the action's function are reported through Guarded; the action lives with
        // PreviewForm.
        auto *a = new QAction(text, PreviewForm);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setShortcuts(keys);
        PreviewForm->addAction(a);
        connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] { Guarded(fn); });
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
        b->setDefaultAction(a);
        // Tab reaches the button, but a click leaves the focus where it was, on the pages for
        // example.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoRaise(true); // drawn as the bar draws its own
        bar->addWidget(b);
        return a;
    };
    // close first: it stays in sight however narrow the window
    tool("PreviewClose", QStringLiteral("Закрыть"), QStringLiteral("Закрыть"), [this] { PreviewClosed(); },
         {QKeySequence(Qt::Key_Escape)});
    bar->addSeparator();
    // The name of a PDF written instead of printing is not used here.
    tool("PreviewPrint", QStringLiteral("Печать"), QStringLiteral("Печать"), [this] { (void)printPrepared(); },
         {QKeySequence(Qt::CTRL | Qt::Key_P)});
    tool("PreviewExportPdf", QStringLiteral("PDF"), QStringLiteral("Экспорт в PDF"), [this] { ExportPreviewPdf(); });
    tool("PreviewExportCsv", QStringLiteral("CSV"), QStringLiteral("Экспорт в CSV"), [this] { ExportCsv(); });
    bar->addSeparator();
    // Ctrl+= zooms in as well, the same key without Shift.
    tool("PreviewZoomIn", QStringLiteral("+"), QStringLiteral("Увеличить"), [this] { PreviewArea->zoomIn(); },
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    tool("PreviewZoomOut", QStringLiteral("-"), QStringLiteral("Уменьшить"), [this] { PreviewArea->zoomOut(); },
         {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    tool("PreviewPageWidth", QStringLiteral("По ширине"), QStringLiteral("По ширине страницы"),
         [this] { PreviewArea->fitToWidth(); });
    bar->addSeparator();
    tool("PreviewFirst", QStringLiteral("|<"), QStringLiteral("Первая страница"), [this] { GoToPreviewPage(1); });
    tool("PreviewPrior", QStringLiteral("<"), QStringLiteral("Предыдущая страница"),
         [this] { GoToPreviewPage(PreviewArea->currentPage() - 1); });
    PreviewPageNo = new QSpinBox(bar);
    PreviewPageNo->setObjectName(QStringLiteral("PreviewPageNo"));
    // The range grows in showPreviewPage; without keyboard tracking a typed number takes effect
    // only once it is confirmed, not digit by digit.
    PreviewPageNo->setRange(1, 1);
    PreviewPageNo->setKeyboardTracking(false);
    bar->addWidget(PreviewPageNo);
    PreviewPageCount = new QLabel(bar);
    PreviewPageCount->setObjectName(QStringLiteral("PreviewPageCount"));
    bar->addWidget(PreviewPageCount);
    // Only a page other than the one shown moves the view; GoToPreviewPage clamps the number.
    connect(PreviewPageNo, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != PreviewArea->currentPage())
            GoToPreviewPage(page);
    });
    tool("PreviewNext", QStringLiteral(">"), QStringLiteral("Следующая страница"),
         [this] { GoToPreviewPage(PreviewArea->currentPage() + 1); });
    tool("PreviewLast", QStringLiteral(">|"), QStringLiteral("Последняя страница"),
         [this] { GoToPreviewPage(PreviewArea->pageCount()); });
    bar->addSeparator();
    PreviewFindText = new QLineEdit(bar);
    PreviewFindText->setObjectName(QStringLiteral("PreviewFindText"));
    PreviewFindText->setPlaceholderText(QStringLiteral("Найти"));
    PreviewFindText->setMaximumWidth(120);
    bar->addWidget(PreviewFindText);
    QAction *find = tool("PreviewFind", QStringLiteral("Найти"), QStringLiteral("Найти текст"),
                         [this] { FindInPreview(PreviewFindText->text()); });
    // Enter in the find box runs the same search as the button.
    connect(PreviewFindText, &QLineEdit::returnPressed, find, &QAction::trigger);
    auto *toFind = new QAction(PreviewForm);
    toFind->setObjectName(QStringLiteral("PreviewFocusFind"));
    toFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    PreviewForm->addAction(toFind);
    connect(toFind, &QAction::triggered, PreviewFindText, [this] {
        PreviewFindText->setFocus(Qt::ShortcutFocusReason);
        PreviewFindText->selectAll();
    });
    tool("PreviewPageSetup", QStringLiteral("Параметры страницы"), QStringLiteral("Параметры страницы"),
         [this] { PreviewPageSetup(); });
    // the bar folds nothing away behind an arrow, where Tab would not reach:
    // in a narrow window it scrolls, and Tab brings each control into sight
    pv->addWidget(platform::scrollBarSideways(bar, PreviewForm));
    // the pages after the bar: Tab walks the bar first, as it stands above them
    PreviewArea = new QPrintPreviewWidget(PreviewForm);
    PreviewArea->setObjectName(QStringLiteral("PreviewArea"));
    PreviewArea->setViewMode(QPrintPreviewWidget::SinglePageView);
    pv->addWidget(PreviewArea, 1);
    // The widget asks for its pages on every updatePreview; paintPreview draws the prepared report
    // with the found mark.
    connect(PreviewArea, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) { paintPreview(*printer); });
    // Each change of the view updates the page number and the count.
    connect(PreviewArea, &QPrintPreviewWidget::previewChanged, this, [this] { showPreviewPage(); });
}

void TfrmMain::showPreviewPage()
{
    // The spin box needs at least one page: with none its range is 1 to 1 while the label shows "
    // из 0 ".
    const int count = std::max(1, PreviewArea->pageCount());
    // With signals blocked, setting the value does not call GoToPreviewPage again.
    const QSignalBlocker quiet(PreviewPageNo);
    PreviewPageNo->setRange(1, count);
    PreviewPageNo->setValue(std::clamp(PreviewArea->currentPage(), 1, count));
    PreviewPageCount->setText(QStringLiteral(" из %1 ").arg(PreviewArea->pageCount()));
}

void TfrmMain::GoToPreviewPage(int page)
{
    // An empty preview has no page to go to.
    if (PreviewArea->pageCount() < 1)
        return;
    // Clamped, so the previous page from page 1 stays on 1 and the next page from the last stays
    // there.
    page = std::clamp(page, 1, PreviewArea->pageCount());
    PreviewArea->setCurrentPage(page);
    // the widget scrolls only when the page number changes: page 1 shows
    // from its top whatever the view showed before
    if (page == 1)
        if (auto *view = PreviewArea->findChild<QGraphicsView *>()) {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
        }
    showPreviewPage();
}

int TfrmMain::FindInPreview(const QString &text)
{
    // Returns the 1-based page of the match, or 0 when nothing is searched or found; the search
    // ignores case and looks only at text items.
    if (text.isEmpty())
        return 0;
    const QVector<reportengine::Page> &pages = frxReport.Prepared().Pages;
    const int count = int(pages.size());
    // from the match after the marked one while it is in sight (the page
    // shown may already be the next one), else from the top of the page
    // shown; round the whole report
    int page = std::clamp(PreviewArea->currentPage(), 1, std::max(1, count)) - 1;
    int item = 0;
    if (m_found && (m_found->first == page || m_found->first + 1 == page)) {
        page = m_found->first;
        item = m_found->second + 1;
    }
    // count + 1 steps: the start page is searched again from its first item, so matches before the
    // start are found last. With 3 pages, starting at page index 1, item 5: page 1 from item 5,
    // then page 2, page 0, and page 1 from item 0.
    for (int step = 0; step <= count && count > 0; ++step) {
        const QVector<reportengine::PlacedItem> &items = pages[page].Items;
        for (; item < items.size(); ++item)
            if (items[item].Kind == reportengine::ItemKind::Text && items[item].Text.contains(text, Qt::CaseInsensitive)) {
                markPreviewMatch(page, item);
                return page + 1;
            }
        page = (page + 1) % count;
        item = 0;
    }
    // When nothing is found m_found is kept, so the previous mark stays.
    platform::showInformation(QStringLiteral("Текст \"%1\" не найден").arg(text), this);
    return 0;
}

// The found text gets its mark on the page, and the view scrolls to it.
void TfrmMain::markPreviewMatch(int page, int item)
{
    // m_found is set first: updatePreview repaints through paintPreview, which marks that item.
    m_found = std::make_pair(page, item);
    PreviewArea->updatePreview();
    GoToPreviewPage(page + 1);
    auto *view = PreviewArea->findChild<QGraphicsView *>();
    // The scroll needs the view and the scale taken in paintPreview; without them the view only
    // goes to the page.
    if (!view || !view->scene() || m_previewDotsPerMm <= 0)
        return;
    // the pages of the view, in their order from the top
    QList<QGraphicsItem *> sheets;
    // Items without a parent are taken as the sheets of the pages.
    for (QGraphicsItem *g : view->scene()->items())
        if (!g->parentItem())
            sheets << g;
    // Sorted by position, top to bottom and then left to right, so a sheet's index is its page
    // index.
    std::sort(sheets.begin(), sheets.end(), [](QGraphicsItem *a, QGraphicsItem *b) {
        return a->pos().y() < b->pos().y() || (a->pos().y() == b->pos().y() && a->pos().x() < b->pos().x());
    });
    if (page >= sheets.size())
        return;
    // The item's rectangle is in millimetres on the page; scaled by dots per millimetre and offset
    // by the paint rectangle's origin it is in sheet coordinates, then mapped to the scene.
    // ensureVisible keeps 40 pixels free sideways and 80 above and below.
    const QRectF mm = frxReport.Prepared().Pages[page].Items[item].Rect;
    const double k = m_previewDotsPerMm;
    const QRectF onSheet(m_previewPaintOrigin + QPointF(mm.x() * k, mm.y() * k), QSizeF(mm.width() * k, mm.height() * k));
    view->ensureVisible(sheets[page]->mapRectToScene(onSheet), 40, 80);
    showPreviewPage();
}

// The prepared pages for the preview, the found text marked: a yellow
// ground under it and a red frame round it.
void TfrmMain::paintPreview(QPrinter &printer)
{
    const reportengine::Document &doc = frxReport.Prepared();
    printer.setPageLayout(doc.Layout);
    // Dots per millimetre and the paint origin are kept for markPreviewMatch, which places the
    // view on the mark with them.
    m_previewDotsPerMm = printer.logicalDpiX() / 25.4;
    m_previewPaintOrigin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    QPainter painter;
    // When the painter cannot start, the view is left without pages and only a warning is logged.
    if (!painter.begin(&printer)) {
        qWarning("Report: preview: the pages cannot be painted");
        return;
    }
    const double x = printer.logicalDpiX() / 25.4, y = printer.logicalDpiY() / 25.4;
    for (int p = 0; p < doc.Pages.size(); ++p) {
        if (p > 0)
            printer.newPage();
        // The mark is drawn only when the found item still exists on that page.
        const bool marked = m_found && m_found->first == p && m_found->second < doc.Pages[p].Items.size();
        QRectF mark;
        if (marked) {
            // The rectangle grows by 0.6 mm to each side and 0.3 mm above and below; the ground is
            // filled before the page so the text stays on top, and the frame, 0.4 mm wide, is
            // drawn after it.
            const QRectF r = doc.Pages[p].Items[m_found->second].Rect.adjusted(-0.6, -0.3, 0.6, 0.3);
            mark = QRectF(r.x() * x, r.y() * y, r.width() * x, r.height() * y);
            painter.fillRect(mark, QColor(255, 235, 59));
        }
        reportengine::PaintPage(doc, p, painter, printer);
        if (marked) {
            painter.save();
            painter.setPen(QPen(QColor(211, 47, 47), 0.4 * x));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(mark);
            painter.restore();
        }
    }
    painter.end();
}

// Prints the prepared report; without a printer the PDF it offers to save
// instead is proposed in the reports folder. The PDF written, or empty.
QString TfrmMain::printPrepared()
{
    // The proposal is the name WMReportPrepared worked out, or the prepared title's PDF name in
    // the reports folder.
    const QString proposal = m_pdfName.isEmpty()
                                 ? Paths.ReportsPath + reportengine::PdfNameOf(frxReport.Prepared().Title)
                                 : m_pdfName;
    // Called by Print when it saves a PDF instead: the folder is made first, and a failure to make
    // it is raised.
    const auto askName = [this](const QString &name) {
        const QFileInfo file(name);
        if (auto st = MakeReportFolder(file.absolutePath()); !st)
            throw std::runtime_error(st.error().text.toStdString());
        return AskSaveFile(QStringLiteral("Сохранить отчет в PDF"), file.absolutePath(), file.fileName(),
                           QStringLiteral("PDF (*.pdf)"));
    };
    QString pdf;
    // Any failure is raised as std::runtime_error for Guarded to report.
    if (auto st = reportengine::Print(frxReport.Prepared(), this, &pdf, proposal, askName); !st)
        throw std::runtime_error(st.error().text.toStdString());
    return pdf;
}

// Orientation and margins of the preview's pages: the report is laid out again.
void TfrmMain::PreviewPageSetup()
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("PageSetupDialog"));
    dlg.setWindowTitle(QStringLiteral("Параметры страницы"));
    auto *form = new QFormLayout(&dlg);
    auto *orientation = new QComboBox(&dlg);
    orientation->setObjectName(QStringLiteral("PageOrientation"));
    orientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
    const reportengine::Document &doc = frxReport.Prepared();
    // The dialog starts from the prepared layout: landscape shows as the second item.
    orientation->setCurrentIndex(doc.Layout.orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(QStringLiteral("Ориентация:"), orientation);
    // A layout that is not valid offers 10 mm on every side.
    const QMarginsF m = doc.Layout.isValid() ? doc.Layout.margins(QPageLayout::Millimeter) : QMarginsF(10, 10, 10, 10);
    QDoubleSpinBox *margins[4];
    const std::pair<const char *, QString> sides[4] = {{"MarginLeft", QStringLiteral("Левое поле, мм:")},
                                                       {"MarginTop", QStringLiteral("Верхнее поле, мм:")},
                                                       {"MarginRight", QStringLiteral("Правое поле, мм:")},
                                                       {"MarginBottom", QStringLiteral("Нижнее поле, мм:")}};
    const double values[4] = {m.left(), m.top(), m.right(), m.bottom()};
    for (int i = 0; i < 4; ++i) {
        margins[i] = new QDoubleSpinBox(&dlg);
        margins[i]->setObjectName(QString::fromLatin1(sides[i].first));
        // Each margin from 0 to 50 mm, with one decimal.
        margins[i]->setRange(0, 50);
        margins[i]->setDecimals(1);
        margins[i]->setValue(values[i]);
        form->addRow(sides[i].second, margins[i]);
    }
    auto *buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("buttonOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("buttonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    // Cancel leaves the pages as they are.
    if (dlg.exec() != QDialog::Accepted)
        return;
    frxReport.Relayout(orientation->currentIndex() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(margins[0]->value(), margins[1]->value(), margins[2]->value(), margins[3]->value()));
    m_found.reset(); // the pages are new
    PreviewArea->updatePreview();
    // The new pages start at the top of page 1.
    GoToPreviewPage(1);
}

QDateTime TfrmMain::now() const
{
    return Clock ? Clock() : QDateTime::currentDateTime();
}

QString TfrmMain::iniName() const
{
    return QDir(ProgramDir).filePath(QStringLiteral("Report.ini"));
}

void TfrmMain::ReadPaths()
{
    Paths = ReadReportPaths(iniName());
}

void TfrmMain::WritePaths()
{
    WriteReportPaths(iniName(), Paths);
}

// The window's layout in Report.ini: its place and size, the tree's width.
void TfrmMain::ReadLayout()
{
    platform::IniFile ini(iniName());
    const QString S = QStringLiteral("frmMain");
    // Without a frmMain section the window keeps the size set in the constructor.
    if (!ini.sectionExists(S))
        return;
    // A missing key falls back to the current value of that coordinate.
    const QRect r(ini.readInteger(S, QStringLiteral("Left"), x()), ini.readInteger(S, QStringLiteral("Top"), y()),
                  ini.readInteger(S, QStringLiteral("Width"), width()),
                  ini.readInteger(S, QStringLiteral("Height"), height()));
    // A stored size below the minimum is ignored.
    if (r.width() >= minimumWidth() && r.height() >= minimumHeight())
        setGeometry(r);
    // The tree width lives in its own section; the default 0 is below the tree's minimum width of
    // 220, so a missing width changes nothing; the preview side gets the rest, at least 1 pixel.
    const int tree = ini.readInteger(QStringLiteral("ElTree"), QStringLiteral("Width"), 0);
    if (tree >= ElTree->minimumWidth())
        Splitter->setSizes({tree, std::max(1, Splitter->width() - tree)});
}

void TfrmMain::WriteLayout()
{
    platform::IniFile ini(iniName());
    // Buffered as in WriteReportPaths; the geometry written is the one ReadLayout sets back.
    ini.setAutoFlush(false);
    const QString S = QStringLiteral("frmMain");
    const QRect r = geometry();
    (void)ini.writeInteger(S, QStringLiteral("Left"), r.x());
    (void)ini.writeInteger(S, QStringLiteral("Top"), r.y());
    (void)ini.writeInteger(S, QStringLiteral("Width"), r.width());
    (void)ini.writeInteger(S, QStringLiteral("Height"), r.height());
    (void)ini.writeInteger(QStringLiteral("ElTree"), QStringLiteral("Width"), ElTree->width());
    if (auto st = ini.updateFile(); !st)
        qWarning("Report: %s", qPrintable(st.error().text));
}

// ---- start-up ---------------------------------------------------------------------------

bool TfrmMain::FormCreate()
{
    // mkpath also succeeds on a folder that already exists, so a repeated call does no harm.
    TemplateFolder = CacheRoot + QStringLiteral("/FReports/");
    // the cache holds what the exchange sent: private to the user
    if (!QDir().mkpath(TemplateFolder) ||
        !QFile::setPermissions(TemplateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        // Without the cache the module cannot run: the error is shown and the process ends with
        // exit code 1.
        platform::showError(QStringLiteral("Не могу создать каталог %1").arg(TemplateFolder), this);
        std::exit(1);
    }
    // It returns true whenever it returns.
    return true;
}

bool TfrmMain::StartUp()
{
    FormCreate();
    QString title;
    xlink::GetProgramTitle(title, xlink::ProgramKind::Reports);
    platform::setApplicationTitle(title);
    // Folders and layout come from Report.ini before the log-on.
    ReadPaths();
    ReadLayout();
    // the reconnect question waits for its answer however long it takes
    ExitTimeoutMs = 0;
    // A failed log-on ends start-up with false.
    if (!LogOn(title))
        return false;
    LoginFailures = 0;
    TradeDate = QDate::currentDate();
    // Rights that cannot be read, or that refuse the user, terminate the session.
    if (!LoadPrivileges()) {
        Terminate();
        return false;
    }
    // The title reads as the version, "  -  ", the firm, then the user's short name in brackets.
    setWindowTitle([this] {
        QString v;
        xlink::GetProductVersionText(v);
        return v + QStringLiteral("  -  ") + FirmName + QStringLiteral("   [") + UserShortName + QStringLiteral("] ");
    }());
    statusBar()->show();
    letMessagesRun();
    // The participant frame has no parent until UpdateReportActions puts it under PBottom;
    // CloseSession deletes it.
    PartFrame = new TPartFrame(nullptr);
    PartFrame->Connection = DODConnectionRPT;
    PageControl->setCurrentIndex(0);
    // Built once the frame exists; the thread's hooks read PartFrame.
    buildThread();
    // CloseSession writes folders and layout only once this is set, so a start-up that stopped
    // earlier does not overwrite Report.ini.
    m_loaded = true;
    try {
        // A failed report list goes to SocketError instead of ending start-up; the result then
        // depends on Terminated().
        LoadReportTree();
    } catch (...) {
        SocketError(std::current_exception());
    }
    // the window starts with the keyboard in its report tree: the first arrow
    // chooses a report (not the page tab above it)
    ElTree->setFocus(Qt::OtherFocusReason);
    return !Terminated();
}

bool TfrmMain::LoadPrivileges()
{
    xlink::TZAQQuery q;
    q.SetDODConnection(DODConnectionRPT);
    try {
        q.SetSQL(QStringLiteral("execute procedure v1_priv_user(:TradeID, :PartID)"));
        q.ParamByName(QStringLiteral("TradeID")).SetAsInteger(UserID);
        q.ParamByName(QStringLiteral("PartID")).SetAsInteger(PartID);
        q.Open();
        // The user is refused when there is no row, fewer than 24 columns, or column 0 of the
        // first row below 1; names come from columns 4 to 6 and the firm from column 7 of that
        // row.
        if (q.IsEmpty() || q.FieldCount() < 24 || q.Field(0)->AsInteger() < 1) {
            q.Close();
            return false;
        }
        MakeUserNames(q.Field(4)->AsString(), q.Field(5)->AsString(), q.Field(6)->AsString(), &UserShortName,
                      &MaklerInitials);
        FirmName = q.Field(7)->AsString().trimmed();
        ClientPageAllowed = false;
        // The client page is allowed when any row has column 14 starting with 'Y' and column 23
        // equal to 1, and even then only with the trade server connected.
        for (q.First(); !q.Eof(); q.Next())
            if (q.Field(14)->AsString().startsWith(QLatin1Char('Y')) && q.Field(23)->AsInteger() == 1) {
                ClientPageAllowed = TradeServerConnected;
                break;
            }
        ShowClientPage(PageControl->isTabVisible(1));
        q.Close();
        return true;
    } catch (const std::exception &e) {
        qWarning("Report: the rights: %s", e.what());
        q.Close();
        return false;
    }
}

// ---- report tree and template cache -----------------------------------------------------

void TfrmMain::LoadReportTree()
{
    // Rows are read into a local list first: if the query fails, the exception leaves ReportList
    // and the tree as they were.
    QVector<ReportListRow> rows;
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kReportList));
        q.ParamByName(QStringLiteral("part_id")).SetAsInteger(PartID);
        q.ParamByName(QStringLiteral("proxy_sys_id")).SetAsInteger(UserID);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows << ReadReportListRow(q);
        q.Close();
    }
    ReportList = rows;
    BuildReportTree(ElTree, ReportList);
    // The actions are refreshed for whatever item the rebuilt tree has current.
    UpdateReportActions();
}

const ReportListRow *TfrmMain::ReportRow(int reportId) const
{
    // The first row with that id; the pointer is into ReportList and lasts until the list is
    // replaced.
    for (const ReportListRow &r : ReportList)
        if (r.Id == reportId)
            return &r;
    return nullptr;
}

const ReportListRow *TfrmMain::CurrentRow() const
{
    return ReportRow(NodeReportId(ElTree->currentItem()));
}

QString TfrmMain::EnsureTemplate(int reportId)
{
    const ReportListRow *row = ReportRow(reportId);
    // An id not in the list gives an empty path, and so does a template name that TemplatePath
    // refuses.
    if (!row)
        return {};
    const QString file = TemplatePath(TemplateFolder, row->File);
    if (file.isEmpty()) {
        qWarning("Report: report %d: template name refused", reportId);
        return {};
    }
    // Any verdict other than Current downloads the template again over the cached file; a failed
    // download is raised.
    if (CheckCachedTemplate(file, *row) != CacheVerdict::Current)
        DownloadTemplate(reportId, file);
    return file;
}

void TfrmMain::DownloadTemplate(int reportId, const QString &fileName)
{
    QStringList lines;
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kFrReport));
        q.ParamByName(QStringLiteral("ReportID")).SetAsInteger(reportId);
        q.Open();
        // Each row's column 0 is one UU-encoded line; the lines are decoded together and written
        // as one whole file.
        for (q.First(); !q.Eof(); q.Next())
            lines << q.Field(0)->AsString();
        q.Close();
    }
    QByteArray bytes;
    if (auto st = reportfiles::UUDecodeLines(lines, bytes); !st)
        throw std::runtime_error(st.error().text.toStdString());
    if (auto st = platform::writeFileWhole(fileName, bytes); !st)
        throw std::runtime_error(st.error().text.toStdString());
}

// ---- report thread ----------------------------------------------------------------------

void TfrmMain::buildThread()
{
    TkwReportThread::Window w;
    // Post queues a function to run in the window's thread.
    w.Post = [this](std::function<void()> fn) { platform::invokeHandedOff(this, std::move(fn), Qt::QueuedConnection); };
    w.HostDialogPage = [this] { hostDialogPage(); };
    w.ShowDialogPage = [this] {
        frxReport.LoadDialogControls();
        if (QWidget *page = frxReport.DialogPage()) {
            page->setEnabled(true);
            page->show();
        }
    };
    // an answered page stays in sight with the values the run uses (a later
    // page may still wait for its answer) and takes no input until it is shown again
    w.CloseDialogPage = [this] {
        if (QWidget *page = frxReport.DialogPage())
            page->setEnabled(false);
    };
    w.ShowPageWindow = [this](int page) { showPageWindow(page); };
    // The page window's control values are stored before it is hidden and deleted.
    w.ClosePageWindow = [this](int) {
        if (m_pageWindow) {
            frxReport.StoreDialogControls();
            m_pageWindow->hide();
            m_pageWindow->deleteLater();
        }
    };
    w.ParticipantsChosen = [this] { return PartFrame && PartFrame->ChosenCount() > 0; };
    // 0 when there is no participant frame.
    w.PopFirstSelected = [this] { return PartFrame ? PartFrame->PopFirstSelected() : 0; };
    w.SetReportVariables = [this] { SetReportVariables(); };
    // The prepared report is handed back queued; WMReportPrepared runs in the window's thread
    // under Guarded.
    w.ReportPrepared = [this] {
        platform::invokeHandedOff(
            this, [this] { Guarded([this] { WMReportPrepared(); }); }, Qt::QueuedConnection);
    };
    // The pointer may be null, with no error; WMReportFailed then only restarts after a page
    // window's Cancel.
    w.ReportFailed = [this](std::exception_ptr e) {
        platform::invokeHandedOff(
            this, [this, e] { WMReportFailed(e); }, Qt::QueuedConnection);
    };
    // The thread keeps a pointer to frxReport, which is why CloseSession joins it before clearing
    // the report.
    ReportThread = std::make_unique<TkwReportThread>(&frxReport, std::move(w));
}

// A later dialog page of the template: a window of its own over the main
// window; OK runs on, Cancel (or closing it) cancels the report.
void TfrmMain::showPageWindow(int index)
{
    // Any earlier page window is deleted first; deleting through a null QPointer does nothing.
    delete m_pageWindow.data();
    auto *dlg = new QDialog(this);
    m_pageWindow = dlg;
    dlg->setObjectName(QStringLiteral("DialogPageWindow"));
    dlg->setWindowTitle(QStringLiteral(" Параметры отчета "));
    auto *layout = new QVBoxLayout(dlg);
    QWidget *page = frxReport.BuildDialogPage(index, dlg);
    if (page) {
        // The page keeps at least its built size inside the dialog's layout.
        page->setMinimumSize(page->size());
        layout->addWidget(page);
    }
    auto *buttons = new QDialogButtonBox(dlg);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("buttonOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("buttonCancel"));
    layout->addWidget(buttons);
    // 1 stores the controls and lets the run go on; 2 cancels, and WMReportFailed then restarts
    // from the first page. The buttons only answer: they do not close the window.
    const auto answer = [this](int value) {
        if (!ReportThread)
            return;
        if (value == 1)
            frxReport.StoreDialogControls();
        else
            m_restartAfterCancel = true; // back to the first page once the run has ended
        ReportThread->SetDialogAnswer(value);
        ReportThread->ReleaseDialog();
    };
    connect(buttons, &QDialogButtonBox::accepted, dlg, [answer] { answer(1); });
    connect(buttons, &QDialogButtonBox::rejected, dlg, [answer] { answer(2); });
    // Closing the window or Esc rejects the dialog itself and cancels the same way; the Cancel
    // button answers through the button box without rejecting the dialog, so each path answers
    // once.
    connect(dlg, &QDialog::rejected, dlg, [answer] { answer(2); });
    dlg->show();
}

void TfrmMain::hostDialogPage()
{
    QWidget *page = frxReport.BuildDialogPage(GBDialog);
    // A template without a dialog page leaves the parameter panel hidden.
    if (!page)
        return;
    GBDialog->layout()->addWidget(page);
    // The panel's height fits the page, the toolbar and 35 pixels of frame: a page of minimum
    // height 100 with the 33-pixel toolbar gives 168.
    PDialog->setFixedHeight(page->minimumHeight() + 15 + ToolBar->height() + 20);
    PDialog->show();
    // The new page's controls join the window's Tab order.
    orderTabs();
}

// Tab as the window shows it, whenever its parts came: the report tree, the
// output buttons, the report's parameters, the participants under them, the
// preview. Each part keeps its own order.
void TfrmMain::orderTabs()
{
    // the controls of a part that take the focus, in the window's present
    // order (a compound control once, not its inner field)
    const auto stops = [this](QWidget *part) {
        QList<QWidget *> out;
        if (!part)
            return out;
        // A control counts only if Tab reaches it and no ancestor within the part takes Tab as
        // well, so a spin box counts once and its inner line edit not at all.
        const auto stop = [part](QWidget *w) {
            if (!(w->focusPolicy() & Qt::TabFocus))
                return false;
            for (QWidget *p = w == part ? nullptr : w->parentWidget(); p && p != part; p = p->parentWidget())
                if (p->focusPolicy() & Qt::TabFocus)
                    return false;
            return true;
        };
        // The window's focus chain is walked once round, back to the window itself, so the part's
        // controls keep their present order.
        for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
            if ((w == part || part->isAncestorOf(w)) && stop(w))
                out << w;
        return out;
    };
    // A null part adds nothing; each pair in the joined list is then chained, the last control of
    // one part leading to the first of the next.
    QList<QWidget *> chain = stops(ElTree);
    for (QWidget *part : {static_cast<QWidget *>(ToolBar), static_cast<QWidget *>(GBDialog),
                          static_cast<QWidget *>(PBottom), PreviewForm})
        chain += stops(part);
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TfrmMain::UpdateReportActions()
{
    // A run waiting on the previous report is cancelled first, its variables saved and the preview
    // hidden.
    CancelPendingRun();
    // Taken off its panel, which also hides it, until this report asks for participants.
    if (PartFrame)
        PartFrame->setParent(nullptr);
    PBottom->hide();
    PDialog->hide();
    StatusPanel[2]->clear();
    const int id = NodeReportId(ElTree->currentItem());
    // With no current, selected item of positive id, the panels stay hidden and the thread gets no
    // selection.
    if (!ElTree->currentItem() || !ElTree->currentItem()->isSelected() || id <= 0)
        return;
    ToolBar->setEnabled(true);
    // The template is fetched here when the cache is not current; a download failure is raised to
    // the caller.
    const QString file = EnsureTemplate(id);
    const ReportListRow *row = ReportRow(id);
    if (!row)
        return;
    // The print flag enables both printing and preview; the text, XML and XLS buttons are also
    // hidden when not allowed, while the DBF button is only disabled.
    PrintReport->setEnabled(row->Print);
    PreviewReport->setEnabled(row->Print);
    DBFFile->setEnabled(row->Dbf);
    TxtFile->setEnabled(row->Text);
    m_buttonSlots.value(TxtFile)->setVisible(row->Text);
    XMLFile->setEnabled(row->Xml);
    m_buttonSlots.value(XMLFile)->setVisible(row->Xml);
    XLSFile->setEnabled(row->Excel);
    m_buttonSlots.value(XLSFile)->setVisible(row->Excel);
    // Participants are chosen only by participant 1, and only for reports marked per participant.
    const bool choice = PartID == 1 && row->PerParticipant;
    if (ReportThread) {
        ReportThread->SetParticipantChoice(choice);
        // The thread gets the selection with a template reload and is signalled to start on it.
        ReportThread->SetReloadTemplate(true);
        ReportThread->SetSelection(id, file);
        ReportThread->Signal();
    }
    // CancelPendingRun above saved the previous report's variables; they are dropped here, so only
    // TradeDate, FinstrID, ModeID and LimModeID carry over to this report.
    SavedVariables.reset();
    if (choice && PartFrame) {
        PartFrame->FillParticipants(row->MarketId);
        PBottom->layout()->addWidget(PartFrame);
        PartFrame->show();
        PBottom->show();
        orderTabs();
    }
}

void TfrmMain::OutputClicked(int type)
{
    // The output is recorded even when the run is refused because participants must be chosen and
    // none is.
    OutputType = type;
    if (ReportThread && ReportThread->ParticipantChoice() && (!PartFrame || PartFrame->ChosenCount() == 0))
        return;
    RunReport();
}

void TfrmMain::RunReport()
{
    if (!ReportThread)
        return;
    // The parameter values on screen are stored before the waiting thread is answered 1 and
    // released, with the template to be reloaded.
    frxReport.StoreDialogControls();
    ReportThread->SetDialogAnswer(1);
    ReportThread->SetReloadTemplate(true);
    ReportThread->ReleaseDialog();
}

void TfrmMain::CancelPendingRun()
{
    // Every stacked override cursor is removed.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    PreviewForm->hide();
    if (!ReportThread)
        return;
    // Answer 2 cancels; the variables are saved before the thread is released, as
    // SaveReportVariables reads them only while the report is idle.
    ReportThread->SetDialogAnswer(2);
    SaveReportVariables();
    ReportThread->ReleaseDialog();
}

void TfrmMain::RestartDialog()
{
    CancelPendingRun();
    // After the cancel the thread is signalled to start again.
    if (ReportThread)
        ReportThread->Signal();
}

void TfrmMain::SaveReportVariables()
{
    // the report is the thread's while it loads or prepares
    if (!ReportThread || !ReportThread->ReportIdle() || !frxReport.Loaded())
        return;
    // Each value is read only when the template has that variable; the mode strings are kept
    // without their quotes: "'x''y'" is kept as "x'y" and SetReportVariables quotes it back to
    // "'x''y'".
    if (frxReport.HasVariable(QStringLiteral("TradeDate")))
        TradeDate = frxReport.Variable(QStringLiteral("TradeDate")).toDate();
    if (frxReport.HasVariable(QStringLiteral("FinstrID")))
        FinstrID = frxReport.Variable(QStringLiteral("FinstrID")).toInt();
    if (frxReport.HasVariable(QStringLiteral("ModeID")))
        ModeID = Dequote(frxReport.Variable(QStringLiteral("ModeID")).toString());
    if (frxReport.HasVariable(QStringLiteral("LimModeID")))
        LimModeID = Dequote(frxReport.Variable(QStringLiteral("LimModeID")).toString());
    // The whole set is kept for SetReportVariables to replay.
    SavedVariables = frxReport.Variables();
}

void TfrmMain::SetReportVariables()
{
    // The saved set goes in first; the fixed values below then override it.
    if (SavedVariables)
        frxReport.ReplaceVariables(*SavedVariables);
    const int id = ReportThread ? ReportThread->ReportID() : 0;
    frxReport.SetVariable(QStringLiteral("ReportID"), id);
    frxReport.SetVariable(QStringLiteral("TradeDate"), TradeDate);
    // With a participant choice PartID is not set here, so the template keeps the replayed or its
    // own value.
    if (!(ReportThread && ReportThread->ParticipantChoice()))
        frxReport.SetVariable(QStringLiteral("PartID"), PartID);
    frxReport.SetVariable(QStringLiteral("LimModeID"), Enquote(LimModeID));
    frxReport.SetVariable(QStringLiteral("ModeID"), Enquote(ModeID));
    frxReport.SetVariable(QStringLiteral("FinstrID"), FinstrID);
    // Only participant 1 gets the quoted initials; any other gets the quoted empty text ''.
    frxReport.SetVariable(QStringLiteral("MaklerName"), PartID == 1 ? Enquote(MaklerInitials) : QStringLiteral("''"));
    frxReport.SetVariable(QStringLiteral("UserID"), UserID);
}

// ---- outputs ----------------------------------------------------------------------------

void TfrmMain::WMReportPrepared()
{
    // the PDF export proposes this report's name, never an earlier report's
    m_pdfName = frxReport.HasVariable(QStringLiteral("TradeDate"))
                    ? PdfExportName(Paths.ReportsPath, frxReport.FileName(), now())
                    : PdfExportName(Paths.ReportsPath, frxReport.FileName(), {});
    switch (OutputType) {
    case output_type::Printer: {
        // With no pages nothing is printed and an empty file name is reported.
        const QString pdf = frxReport.PreparedPageCount() > 0 ? printPrepared() : QString();
        LastOutputFile = pdf;
        emit outputDone(OutputType, pdf);
        break;
    }
    case output_type::Preview:
        // An empty report restarts the dialog at once; a shown preview returns without restarting,
        // since closing the preview restarts.
        if (frxReport.PreparedPageCount() == 0) {
            RestartDialog();
            emit outputDone(OutputType, QString());
            return;
        }
        ShowPreview();
        emit outputDone(OutputType, QString());
        return;
    case output_type::Dbf:
        // The DBF header is fetched for the report id the run set as a variable.
        ExportDbf(frxReport.Variable(QStringLiteral("ReportID")).toInt());
        emit outputDone(OutputType, LastOutputFile);
        break;
    case output_type::Text:
        ExportCsv();
        emit outputDone(OutputType, LastOutputFile);
        break;
    case output_type::TreasuryXml:
    case output_type::PensionFundXml:
        // OutputFiles is emptied before each XML export.
        OutputFiles.clear();
        if (OutputType == output_type::TreasuryXml)
            ExportExec_KaznaXML();
        else
            ExportExec_PfrXML();
        emit outputDone(OutputType, LastOutputFile);
        break;
    case output_type::Excel:
        // a run the thread answered by itself (one per chosen participant)
        OutputFiles.clear();
        if (const ReportListRow *row = ReportRow(ReportThread ? ReportThread->ReportID() : 0))
            CreateXLSFromDescription(row->File);
        emit outputDone(OutputType, LastOutputFile);
        break;
    // An output with no case is logged, and the dialog restarts.
    default:
        qWarning("Report: output %d is not available", OutputType);
        break;
    }
    // Every output but the preview ends by restarting the dialog for the next run.
    RestartDialog();
}

void TfrmMain::WMReportFailed(std::exception_ptr error)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // An error is rethrown inside Guarded so it is reported like any other; a plain cancel
    // restarts the dialog only when it came from a page window's Cancel.
    if (error) {
        Guarded([error] { std::rethrow_exception(error); });
    } else if (m_restartAfterCancel) {
        m_restartAfterCancel = false;
        RestartDialog();
    }
}

void TfrmMain::ShowPreview()
{
    // A new preview starts without a found mark.
    m_found.reset();
    // the keyboard goes to the pages, and back where it was when they close
    if (!PreviewForm->isVisible())
        m_focusBeforePreview = QApplication::focusWidget();
    // The parameter panel is hidden while the pages are shown; PreviewClosed shows it again.
    PDialog->hide();
    PreviewForm->show();
    if (auto *view = PreviewArea->findChild<QGraphicsView *>())
        view->setFocus(Qt::OtherFocusReason);
    PreviewArea->updatePreview();
    // the zoom first: a later zoom keeps the view's place, not the page
    PreviewArea->fitToWidth();
    GoToPreviewPage(1);
    // once the window has laid the preview out, the top of page 1 again
    QTimer::singleShot(0, PreviewArea, [this] {
        PreviewArea->fitToWidth();
        GoToPreviewPage(1);
    });
}

void TfrmMain::PreviewClosed()
{
    PreviewForm->hide();
    PDialog->show();
    QWidget *back = m_focusBeforePreview;
    // When the earlier focus widget is gone, hidden or disabled, the preview button takes the
    // focus.
    if (!back || !back->isVisible() || !back->isEnabled())
        back = ToolBar->widgetForAction(m_buttonSlots.value(PreviewReport));
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    // Closing the preview restarts the dialog, as the other outputs do after their run.
    RestartDialog();
}

void TfrmMain::ExportPreviewPdf()
{
    // The name from WMReportPrepared, or report.pdf in the reports folder; a cancelled save dialog
    // writes nothing and leaves LastOutputFile as it was.
    const QString name = m_pdfName.isEmpty() ? Paths.ReportsPath + QStringLiteral("report.pdf") : m_pdfName;
    if (auto st = MakeReportFolder(QFileInfo(name).absolutePath()); !st)
        throw std::runtime_error(st.error().text.toStdString());
    const QString path = AskSaveFile(QStringLiteral("PDF"), QFileInfo(name).absolutePath(),
                                     QFileInfo(name).fileName(), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (auto st = reportengine::WritePdf(frxReport.Prepared(), path); !st)
        throw std::runtime_error(st.error().text.toStdString());
    LastOutputFile = path;
}

bool TfrmMain::ExportDbf(int reportId)
{
    // The file name carries the trade date only when the template has one.
    std::optional<QDate> date;
    if (frxReport.HasVariable(QStringLiteral("TradeDate")))
        date = frxReport.Variable(QStringLiteral("TradeDate")).toDate();
    // Cleared first, so a return without a file leaves no stale name for outputDone.
    LastOutputFile.clear();
    const reportengine::TableSource &data = frxReport.DataSet();
    // An empty data set writes nothing and asks for no name.
    if (data.RowCount() == 0)
        return false;
    QVector<DbfLayoutField> layout;
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kDbfHeader));
        q.ParamByName(QStringLiteral("ReportID")).SetAsInteger(reportId);
        q.Open();
        // Each header row gives a field name, its type letter (a null character when empty) and
        // three integers, in column order 0 to 4.
        for (q.First(); !q.Eof(); q.Next()) {
            const QString type = q.Field(1)->AsString().trimmed();
            layout << DbfLayoutField{q.Field(0)->AsString().trimmed(), type.isEmpty() ? QChar() : type[0],
                                     q.Field(2)->AsInteger(), q.Field(3)->AsInteger(), q.Field(4)->AsInteger()};
        }
        q.Close();
    }
    const ReportListRow *row = ReportRow(reportId);
    const QString name = DbfFileName(row ? row->DbfPrefix : QString(), date);
    if (auto st = MakeReportFolder(Paths.ReportsPath); !st)
        throw std::runtime_error(st.error().text.toStdString());
    const QString path = AskSaveFile(QStringLiteral("Выбор dbf файла для сохранения отчета"), Paths.ReportsPath, name,
                                     QStringLiteral("Таблицы БД (*.dbf)"));
    // A cancelled save dialog returns false.
    if (path.isEmpty())
        return false;
    letMessagesRun();
    if (auto st = WriteReportDbf(path, layout, data); !st)
        throw std::runtime_error(st.error().text.toStdString());
    LastOutputFile = path;
    return true;
}

void TfrmMain::ExportCsv()
{
    std::optional<QDate> date;
    if (frxReport.HasVariable(QStringLiteral("TradeDate")))
        date = frxReport.Variable(QStringLiteral("TradeDate")).toDate();
    LastOutputFile.clear();
    // With no prepared pages nothing is asked or written.
    if (frxReport.PreparedPageCount() == 0)
        return;
    // The CSV name is built from the template's file name, the trade date when there is one, and
    // now().
    const QString name = CsvFileName(frxReport.FileName(), date, now());
    if (auto st = MakeReportFolder(Paths.ReportsPath); !st)
        throw std::runtime_error(st.error().text.toStdString());
    const QString path =
        AskSaveFile(QStringLiteral("CSV"), Paths.ReportsPath, name, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    if (auto st = platform::writeFileWhole(path, CsvBytes(frxReport.Prepared())); !st)
        throw std::runtime_error(st.error().text.toStdString());
    LastOutputFile = path;
}

// ---- close ----------------------------------------------------------------------------------

void TfrmMain::CloseSession()
{
    try {
        // A waiting run is cancelled first, which also saves the variables.
        CancelPendingRun();
        // the thread may be waiting for a page answer or preparing: stop it,
        // end its waits and join it before the report goes
        if (ReportThread) {
            ReportThread->Stop();
            ReportThread->ReleaseDialog();
            ReportThread->Join();
            ReportThread.reset();
        }
        // m_loaded is set in StartUp only after the log-on and the rights.
        if (m_loaded) {
            WritePaths();
            WriteLayout();
        }
        // The report is cleared only after the thread is joined.
        frxReport.Clear();
        if (ClientsForm)
            ClientsForm->List->Close();
        delete PartFrame;
        PartFrame = nullptr;
    } catch (...) {
        qWarning("Report: on close: %s", qPrintable(xlink::ExceptionText(std::current_exception())));
        platform::showError(QStringLiteral("Чей - то?!! Не Корректная Ошибка!!!"), this);
    }
}

} // namespace documents
