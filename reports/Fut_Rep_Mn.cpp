/*
 * Builds the futures report window for one trading day and turns its buttons into report jobs.
 * Each click reads the date control and packs the stored-procedure call, the printed form, the
 * text writer and the DBF writer into a TReportJob. It then hands the job to run, which keeps the
 * outcome in m_last for LastResult. The window registers itself in RptForms, so OpenTFut_Rep_Mn
 * reuses a single instance. FormShow, called after showing, copies the session date into the date
 * control.
 */
#include "reports/Fut_Rep_Mn.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "reports/Arep_mn.h"
#include "reports/Fut_files.h"
#include "reports/Ral_Main.h"
#include "reports/RptSession.h"
#include "reports/tab_order.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include <QDateEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {

using reportengine::DataSource;

namespace {

TReportJob::Writer dbfWriter(DbfLayout (*layout)(const DataSource &))
{
    // The returned writer first builds the table from the rows, then writes it as dBase III. It
    // reports the full row count as progress once the write is done, whatever status the write
    // returned.
    return [layout](const DataSource &d, const QString &chosen,
                    const std::function<void(int)> &progress) -> platform::Status {
        const DbfLayout t = layout(d);
        auto st = reportfiles::WriteDbf(chosen, t.Fields, t.Rows, reportfiles::DbfVersion::DBase3);
        progress(d.RowCount());
        return st;
    };
}

} // namespace

TFut_Rep_Mn::TFut_Rep_Mn(TReportFolders *folders, QWidget *parent)
    : TReportWindow(QStringLiteral("Отчёты СК"), &folders->FutReps, parent)
{
    setObjectName(QStringLiteral("Fut_Rep_Mn"));
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    auto *top = new QVBoxLayout;
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        top->addWidget(b);
        return b;
    };
    Button7 = button("Button7", QStringLiteral("Реестр сделок"));
    Button1 = button("Button1", QStringLiteral("Реестр сделок. Связки"));
    Button3 = button("Button3", QStringLiteral("Выписка из реестра сделок"));
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(Button7); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button7Click(Button1); });
    connect(Button3, &QPushButton::clicked, this, &TFut_Rep_Mn::Button3Click);
    top->addWidget(new QLabel(QStringLiteral("Дата"), this));
    top->addWidget(DTP);
    // Index 0 puts the new buttons and the date caption above the controls the frame already holds
    // in its layout.
    outer->insertLayout(0, top);
    setFixedWidth(300);
    // Tab walks the window as it shows: the window's own controls stand above
    // the frame's date and output made first
    TabOrderFollowsLayout(this);
    RptForms.Fut_Rep_Mn = this;
}

TFut_Rep_Mn::~TFut_Rep_Mn()
{
    // Only this instance is forgotten. If the registry already points at another window, that
    // pointer is left alone.
    if (RptForms.Fut_Rep_Mn == this)
        RptForms.Fut_Rep_Mn = nullptr;
}

void TFut_Rep_Mn::FormShow()
{
    if (RptSession.SessionDate.isValid())
        DTP->setDate(RptSession.SessionDate);
}

void TFut_Rep_Mn::run(const TReportJob &job)
{
    // Failed is stored first, so m_last stays Failed unless RunReport actually returns a result
    // through the guard.
    m_last = TRunResult::Failed;
    RunGuarded([&] { m_last = RunReport(job); }, this);
}

void TFut_Rep_Mn::Button7Click(QObject *Sender)
{
    const QDate dtp = DTP->date();
    // Any sender not named Button7, including a null one, gives 1. So Button1 passes b = 1 to the
    // procedure, and Button7 passes 0.
    const int b = Sender && Sender->objectName() == QLatin1String("Button7") ? 0 : 1;
    TReportJob j;
    j.Name = QStringLiteral("v2_r_fut_all4");
    // The date and flag are copied into the lambda at click time. The job keeps these values even
    // if the date control changes before the rows are opened.
    j.Open = [dtp, b]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure v2_r_fut_all4(:rdt, :b)"), [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("rdt")).SetAsDateTime(QDateTime(dtp, QTime(0, 0)));
            q.ParamByName(QStringLiteral("b")).SetAsInteger(b);
        });
    };
    j.Form = [](const DataSource &) { return TR_fut_tr::Form(); };
    j.TextNameFor = &FutRegistryTextName;
    j.WriteText = [](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
        auto st = reportfiles::WriteFormB(chosen, FutRegistryLines(d));
        progress(d.RowCount());
        return st;
    };
    // Only the date part of the DBF name is given here; for example, 05.03.2009 gives 050309.dbf.
    // The extract below instead derives the whole name from its rows through DbfNameFor.
    j.DbfNamePart = dtp.toString(QStringLiteral("ddMMyy")) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&FutRegistryDbf);
    run(j);
}

void TFut_Rep_Mn::Button3Click()
{
    const QDate dtp = DTP->date();
    // The participant comes from the report session, not from any control of this window.
    const int part = RptSession.PartId;
    TReportJob j;
    j.Name = QStringLiteral("v2_r_fut_tr_dil3");
    j.Open = [dtp, part]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure v2_r_fut_tr_dil3(:p_id, :dt, :s)"), [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("p_id")).SetAsInteger(part);
            q.ParamByName(QStringLiteral("dt")).SetAsDate(dtp);
            q.ParamByName(QStringLiteral("s")).SetAsInteger(3);
        });
    };
    j.Form = [](const DataSource &) { return TTrans_fut_dil::Form(); };
    j.TextNameFor = &FutExtractTextName;
    j.WriteText = [](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
        auto st = reportfiles::WriteFormA(chosen, FutExtractLines(d));
        progress(d.RowCount());
        return st;
    };
    j.DbfNameFor = &FutExtractDbfName;
    j.WriteDbf = dbfWriter(&FutExtractDbf);
    j.DbfDoneMessage = QStringLiteral("Отчет сформирован.");
    run(j);
}

TFut_Rep_Mn *Fut_Rep_Mn()
{
    return RptForms.Fut_Rep_Mn.data();
}

TFut_Rep_Mn *OpenTFut_Rep_Mn(QWidget *mdiParent, TReportFolders *folders)
{
    // An open window is brought back instead of a second one being made. FormShow is not repeated,
    // so its date stays as the user left it.
    if (TFut_Rep_Mn *w = RptForms.Fut_Rep_Mn.data()) {
        BringBackInMainArea(w);
        return w;
    }
    auto *w = new TFut_Rep_Mn(folders);
    ShowInMainArea(mdiParent, w);
    w->FormShow();
    return w;
}

} // namespace reports
