#include "reports/RepFrame.h"

#include "reports/RptSession.h"
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/files/RepUtils.h"
#include "platform/radio_group.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace reports {

namespace {

const QString kPathes = QStringLiteral("Pathes");

QString withSlash(QString s)
{
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

QString expandHome(const QString &s)
{
    if (s == QLatin1String("~") || s.startsWith(QLatin1String("~/")))
        return QDir::homePath() + s.mid(1);
    return s;
}

void letMessagesRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

QString ReportIniName(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("tarvo_rp.ini"));
}

TReportFolders ReadReportFolders(const QString &iniFile)
{
    const platform::IniFile ini(iniFile);
    const QString ralRep =
        withSlash(expandHome(ini.readString(kPathes, QStringLiteral("RalRep"), QStringLiteral("~/ral_rep/"))));
    TReportFolders f;
    f.RalRep = ralRep;
    f.CommonReps = withSlash(ini.readString(kPathes, QStringLiteral("CommonReps"), ralRep));
    f.ETSReps = withSlash(ini.readString(kPathes, QStringLiteral("ETSReps"), ralRep));
    f.FutReps = withSlash(ini.readString(kPathes, QStringLiteral("FutReps"), ralRep));
    f.PartClientsTxtFile = ini.readString(kPathes, QStringLiteral("PartClientsTxtFile"), ralRep + "clients.txt");
    f.PartClientsDbfFile = ini.readString(kPathes, QStringLiteral("PartClientsDbfFile"), ralRep + "clients.dbf");
    return f;
}

platform::Status WriteReportFolders(const QString &iniFile, const TReportFolders &f)
{
    platform::IniFile ini(iniFile);
    ini.setAutoFlush(false);
    for (const auto &[key, value] : {std::pair{QStringLiteral("CommonReps"), f.CommonReps},
                                     std::pair{QStringLiteral("ETSReps"), f.ETSReps},
                                     std::pair{QStringLiteral("FutReps"), f.FutReps},
                                     std::pair{QStringLiteral("PartClientsTxtFile"), f.PartClientsTxtFile},
                                     std::pair{QStringLiteral("PartClientsDbfFile"), f.PartClientsDbfFile}})
        if (auto st = ini.writeString(kPathes, key, value); !st)
            return st;
    return ini.updateFile();
}

QString FolderOf(const QString &path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at < 0 ? QString() : path.left(at + 1);
}

// ---- wait box -----------------------------------------------------------------------

TWtBox::TWtBox(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WtBox"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Подождите, идет загрузка "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    // its title says what it says: the desktop shows no empty title bar
    setWindowTitle(Label1->text().trimmed());
    setFixedSize(280, 70);
}

void TWtBox::ShowPainted()
{
    show();
    raise();
    letMessagesRun();
    // a desktop shows a new window after a round trip of its own; the box
    // is painted at once when it stands on the screen
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    if (isVisible())
        repaint();
}

TWaitShown::TWaitShown() : m_box(WtBox())
{
    if (m_box)
        m_box->ShowPainted();
    m_beforeBox = platform::setBeforeBox([box = m_box] {
        if (box)
            box->hide();
    });
}

TWaitShown::~TWaitShown()
{
    Hide();
    platform::setBeforeBox(std::move(m_beforeBox));
}

void TWaitShown::Hide()
{
    if (m_box)
        m_box->hide();
}

TWtBox *WtBox()
{
    return RptForms.WtBox.data();
}

void SetWtBox(TWtBox *box)
{
    RptForms.WtBox = box;
}

// ---- report window ------------------------------------------------------------------

TReportWindow::TReportWindow(const QString &caption, QString *folder, QWidget *parent)
    : QWidget(parent), m_folder(folder)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    // a window of one size, always the size its controls need: a box that
    // shows or fills later makes it grow, never cuts a label
    layout->setSizeConstraint(QLayout::SetFixedSize);
    DTP = new QDateEdit(QDate::currentDate(), this);
    DTP->setObjectName(QStringLiteral("DTP"));
    DTP->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DTP->setCalendarPopup(true);
    layout->addWidget(DTP);

    RG = new platform::RadioGroup(QStringLiteral("RG"), QStringLiteral("Устройство вывода"),
                                  {QStringLiteral("Printer"), QStringLiteral("File"), QStringLiteral("PreView"),
                                   QStringLiteral("DBF")},
                                  this);
    for (int i = 0; i < 4; ++i)
        RG->Button(i)->setObjectName(QStringLiteral("RG_%1").arg(i));
    layout->addWidget(RG);
    SetOutput(TOutput::PreView);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    // its place stays while it is hidden: a run that shows it moves nothing
    QSizePolicy barPolicy = ProgressBar1->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(barPolicy);
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);

    SaveDialog1 = [this](const QString &proposal) {
        // over the window in front: this one, or the preview it prints from
        QWidget *modal = QApplication::activeModalWidget();
        QFileDialog dlg(modal ? modal : this, QString(), proposal);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::ReadOnly, false);
        dlg.selectFile(proposal);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    PrintDocument = [this](const reportengine::Document &doc) {
        QString pdf;
        const auto st = printFrom(doc, this, &pdf);
        m_printDeclined = st.ok() && pdf.isEmpty() && !reportengine::HasPrinter() &&
                          qEnvironmentVariableIsEmpty("TARVO_PRINT_PDF_DIR");
        return st;
    };
    // the preview's print is the window's: the same proposal and folder
    PreviewDocument = [this](const reportengine::Document &doc) {
        reportengine::Preview(doc, this, [this, &doc](QWidget *preview) { return printFrom(doc, preview); });
    };
}

TReportWindow::~TReportWindow() = default;

TOutput TReportWindow::Output() const
{
    return TOutput(RG->ItemIndex());
}

void TReportWindow::SetOutput(TOutput o)
{
    RG->SetItemIndex(int(o));
}

// The dialog opens in the remembered folder: a new user's folder is made
// first (when it cannot be, the folder of the chosen name is tried again and
// its error shown).
void TReportWindow::makeOwnFolder()
{
    if (m_folder && !m_folder->isEmpty())
        if (const auto st = reportfiles::MakeFolderOf(*m_folder); !st)
            qWarning("tarvo_rp: %s", qPrintable(st.error().text));
}

// Without a printer the user may save a PDF, proposed in the window's folder
// under the report's name.
platform::Status TReportWindow::printFrom(const reportengine::Document &doc, QWidget *parent, QString *pdf)
{
    return reportengine::Print(doc, parent, pdf, (m_folder ? *m_folder : QString()) + reportengine::PdfNameOf(doc.Title),
                               [this](const QString &proposal) {
                                   makeOwnFolder();
                                   const QString chosen = SaveDialog1 ? SaveDialog1(proposal) : QString();
                                   if (chosen.isEmpty())
                                       return QString();
                                   if (m_folder)
                                       *m_folder = FolderOf(chosen);
                                   if (auto made = reportfiles::MakeFolderOf(chosen); !made) {
                                       ShowError(made.error().text);
                                       return QString();
                                   }
                                   return chosen;
                               });
}

QString TReportWindow::askFile(const QString &namePart)
{
    makeOwnFolder();
    const QString chosen = SaveDialog1 ? SaveDialog1((m_folder ? *m_folder : QString()) + namePart) : QString();
    if (chosen.isEmpty())
        return QString();
    // the folder is remembered at once; the main window writes it when it closes
    if (m_folder)
        *m_folder = FolderOf(chosen);
    return chosen;
}

void TReportWindow::progressStart(int max)
{
    ProgressBar1->setRange(0, std::max(max, 1));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
}

TRunResult TReportWindow::RunReport(const TReportJob &job)
{
    // the wait box goes when the data has come (or, for a job that waits
    // through its output, when the output has ended), however it ends; an
    // error the application's handler shows stands alone, and so does every
    // box of the output that asks or tells (the wait goes before it)
    TWaitShown wait;
    std::unique_ptr<reportengine::DataSource> data = job.Open();
    if (!job.WaitThroughOutput)
        wait.Hide();
    if (!data || data->RowCount() == 0)
        return TRunResult::Empty;
    const auto formError = [&]() -> bool {
        const QString e = job.CheckForm ? job.CheckForm(*data) : QString();
        if (!e.isEmpty())
            ShowError(e);
        return !e.isEmpty();
    };

    const auto fail = [this](const platform::Status &st) {
        ProgressBar1->hide();
        if (!st.ok())
            ShowError(st.error().text);
        return st.ok() ? TRunResult::Written : TRunResult::Failed;
    };
    const auto step = [this](int n) {
        ProgressBar1->setValue(n);
        if (n % 256 == 0)
            letMessagesRun();
    };
    switch (Output()) {
    case TOutput::Printer: {
        if (!job.Form)
            return TRunResult::NoWriter;
        if (formError())
            return TRunResult::Failed;
        m_printDeclined = false;
        const auto st = PrintDocument(reportengine::Prepare(job.Form(*data), *data));
        if (!st.ok()) {
            ShowError(st.error().text);
            return TRunResult::Failed;
        }
        return m_printDeclined ? TRunResult::Cancelled : TRunResult::Printed;
    }
    case TOutput::PreView:
        if (!job.Form)
            return TRunResult::NoWriter;
        if (formError())
            return TRunResult::Failed;
        PreviewDocument(reportengine::Prepare(job.Form(*data), *data));
        return TRunResult::Previewed;
    case TOutput::File: {
        if (!job.WriteText)
            return TRunResult::NoWriter;
        if (job.FixedTextName) {
            const auto fixed = job.FixedTextName(*data);
            if (!fixed)
                return fail(fixed.error());
            return fail(job.WriteText(*data, fixed.value(), [](int) {}));
        }
        const QString chosen = askFile(job.TextNameFor ? job.TextNameFor(*data) : job.TextNamePart);
        if (chosen.isEmpty())
            return TRunResult::Cancelled;
        if (auto st = reportfiles::MakeFolderOf(chosen); !st)
            return fail(st);
        progressStart(data->RowCount());
        return fail(job.WriteText(*data, chosen, step));
    }
    case TOutput::DBF: {
        if (!job.DbfMessage.isEmpty()) {
            platform::showWarning(job.DbfMessage, this);
            return TRunResult::NoWriter;
        }
        if (!job.WriteDbf)
            return TRunResult::NoWriter;
        const QString chosen = askFile(job.DbfNameFor ? job.DbfNameFor(*data) : job.DbfNamePart);
        if (chosen.isEmpty())
            return TRunResult::Cancelled;
        if (auto st = reportfiles::MakeFolderOf(chosen); !st)
            return fail(st);
        progressStart(data->RowCount());
        const TRunResult written = fail(job.WriteDbf(*data, chosen, step));
        if (written == TRunResult::Written && !job.DbfDoneMessage.isEmpty())
            platform::showWarning(job.DbfDoneMessage, this);
        return written;
    }
    }
    return TRunResult::Failed;
}

void TReportWindow::ShowError(const QString &text)
{
    // an error ends the run: its box stands alone, not over the wait box
    // (the wait goes before every box, see TWaitShown)
    ShowReportError(text, this);
}

void ShowReportError(const QString &text, QWidget *parent)
{
    platform::showError(text, parent);
}

namespace {

// The frame of a report window in the main area keeps the size the window
// takes: a window that grows (a box shown or filled) is never cut by it.
class FrameFollowsWindow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            if (auto *sub = qobject_cast<QMdiSubWindow *>(static_cast<QWidget *>(o)->parentWidget()))
                sub->adjustSize();
        return false;
    }
};

} // namespace

void ShowInMainArea(QWidget *mdiParent, QWidget *w)
{
    if (auto *mdi = qobject_cast<QMdiArea *>(mdiParent)) {
        QMdiSubWindow *sub = mdi->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        w->installEventFilter(new FrameFollowsWindow(w));
        sub->show();
    } else {
        w->setParent(mdiParent, Qt::Window);
        w->show();
    }
}

void BringBackInMainArea(QWidget *w)
{
    w->show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        else
            sub->show();
        if (QMdiArea *mdi = sub->mdiArea())
            mdi->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    w->raise();
    w->activateWindow();
}

} // namespace reports
