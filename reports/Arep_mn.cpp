/*
 * Runs the general reports from one window. The constructor builds a button per report and the
 * sector, date, client and issuer pickers, and FormShow fills them from the report session and two
 * database queries. Each button click copies the current date, sector, issuer and client into a
 * TReportJob whose Open runs a stored procedure through OpenRows, whose Form builds the matching
 * banded form, and whose writers produce the text and DBF files. run hands the job to RunReport
 * and keeps the result in m_last. One window at a time is registered in RptForms, and
 * OpenARep_main reuses it.
 */
#include "reports/Arep_mn.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "reports/Arep_files.h"
#include "reports/Ral_Main.h"
#include "reports/RptSession.h"
#include "reports/tab_order.h"
#include "platform/files/text_forms.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace reports {

using reportengine::DataSource;
using reportengine::TableSource;

namespace {

// Sector 0 means all sectors: with :sec = 0 the first branch is false and the second true for
// every row. The union adds an "all" entry with id 0 that comes from the row with emit_id 1, and
// ordering by the id column puts it ahead of any positive id.
const QStringList kEmitentsSql = {QStringLiteral("select emit_id, emit_name"),
                                  QStringLiteral("from emitents"),
                                  QStringLiteral("where ( sector_id = :sec and 0 <> :sec ) or ( 0 = :sec )"),
                                  QStringLiteral("union"),
                                  QStringLiteral("select 0 emit_id, \" Все\" emit_name"),
                                  QStringLiteral("from  emitents"),
                                  QStringLiteral("where emit_id = 1"),
                                  QStringLiteral("order by 1")};

const QString kReportDone = QStringLiteral("Отчет сформирован.");

// Two digits each for day, month and year; used to build text and DBF file names.
QString ddmmyy(const QDate &d)
{
    return d.toString(QStringLiteral("ddMMyy"));
}

// The DBF writer of a report.
TReportJob::Writer dbfWriter(DbfLayout (*layout)(const DataSource &))
{
    return [layout](const DataSource &d, const QString &chosen,
                    const std::function<void(int)> &progress) -> platform::Status {
        auto st = WriteDbfLayout(chosen, layout(d));
        progress(d.RowCount());
        return st;
    };
}

// Wraps a line builder as a text writer that writes the lines through WriteFormA, reporting the
// full row count as progress after the write.
TReportJob::Writer formA(std::function<QStringList(const DataSource &)> lines)
{
    return [lines](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
        auto st = reportfiles::WriteFormA(chosen, lines(d));
        progress(d.RowCount());
        return st;
    };
}

} // namespace

// Runs sql with parameters bound by params, when given, and copies every row into a new
// TableSource whose column names are the result's field names. Null fields are left as invalid
// QVariants, so masked and the other readers treat them as empty. The query is closed before the
// source is returned, so the source has no tie to the database.
std::unique_ptr<TableSource> OpenRows(const QString &sql, const std::function<void(xlink::TZAQQuery &)> &params)
{
    xlink::TZAQQuery q;
    q.SetSQL(sql);
    if (params)
        params(q);
    q.Open();
    auto t = std::make_unique<TableSource>();
    for (int c = 0; c < q.FieldCount(); ++c)
        t->Columns << q.Field(c)->FieldName;
    for (q.First(); !q.Eof(); q.Next()) {
        QVector<QVariant> row(q.FieldCount());
        for (int c = 0; c < q.FieldCount(); ++c)
            if (!q.Field(c)->IsNull())
                row[c] = q.Field(c)->Value();
        t->Rows.push_back(std::move(row));
    }
    q.Close();
    return t;
}

// The base window is built first and supplies the outer layout and the DTP date editor that this
// constructor places in its grid.
TARep_main::TARep_main(TReportFolders *folders, const QString &firmName, QWidget *parent)
    : TReportWindow(QStringLiteral("Общие отчеты"), &folders->CommonReps, parent), m_folders(folders),
      m_firmName(firmName)
{
    setObjectName(QStringLiteral("ARep_main"));
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    auto *buttons = new QVBoxLayout;
    // Creates a named push button wired to a slot and stacks it in the button column.
    const auto button = [&](const char *name, const QString &caption, void (TARep_main::*slot)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    ExchInfBtn = button("ExchInfBtn", QStringLiteral("Информация по итогам торгов"), &TARep_main::ExchInfClick);
    RetrTrBtn = button("RetrTrBtn", QStringLiteral("Реестр сделок"), &TARep_main::RetrTrClick);
    OnDilBtn = button("OnDilBtn", QStringLiteral("Обязательства дилера по итогам торгов"), &TARep_main::OnDilClick);
    TransBtn = button("TransBtn", QStringLiteral("Отчёт по сделкам с ценными бумагами"), &TARep_main::TransClick);
    BirSvidBtn = button("BirSvidBtn", QStringLiteral("Биржевое свидетельство"), &TARep_main::BirSvidClick);
    ReestrBtn = button("ReestrBtn", QStringLiteral("Выписка из реестра сделок"), &TARep_main::ReestrClick);
    // The certificate and register buttons stay hidden until the currency section is picked in
    // CBSectors.
    BirSvidBtn->hide();
    ReestrBtn->hide();

    auto *grid = new QGridLayout;
    CBSectors = new QComboBox(this);
    // the boxes are as wide as their entries, also those filled later
    CBSectors->setObjectName(QStringLiteral("CBSectors"));
    // Fires only on user choice, not on setCurrentIndex, so FormShow's reset of the sector does
    // not run CBSectorsChange.
    connect(CBSectors, &QComboBox::activated, this, &TARep_main::CBSectorsChange);
    CodesLCB = new QComboBox(this);
    CodesLCB->setObjectName(QStringLiteral("CodesLCB"));
    DBLCB = new QComboBox(this);
    DBLCB->setObjectName(QStringLiteral("DBLCB"));
    for (QComboBox *box : {CBSectors, CodesLCB, DBLCB})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DBLCBLabel = new QLabel(QStringLiteral("Эмитент"), this);
    DBLCBLabel->setObjectName(QStringLiteral("DBLCBLabel"));
    BIDate = new QDateEdit(QDate(2013, 1, 1), this);
    BIDate->setObjectName(QStringLiteral("BIDate"));
    BIDate->hide();
    grid->addWidget(new QLabel(QStringLiteral("Сектор"), this), 0, 0);
    grid->addWidget(CBSectors, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Дата"), this), 1, 0);
    grid->addWidget(DTP, 1, 1);
    auto *codesLabel = new QLabel(QStringLiteral("Код клиента на ОРЦБ"), this);
    codesLabel->setObjectName(QStringLiteral("CodesLCBLabel"));
    grid->addWidget(codesLabel, 2, 0);
    grid->addWidget(CodesLCB, 2, 1);
    grid->addWidget(DBLCBLabel, 3, 0);
    grid->addWidget(DBLCB, 3, 1);
    // Both are inserted at index 0 in turn, so the buttons end up first, the grid second, and the
    // base window's own contents after them.
    outer->insertLayout(0, grid);
    outer->insertLayout(0, buttons);
    DBLCB->hide();
    DBLCBLabel->hide();
    // Tab walks the window as it shows: the window's own controls stand above
    // the frame's date and output made first
    TabOrderFollowsLayout(this);
    // Registers this window as the one OpenARep_main returns; the destructor clears it only if it
    // still points here.
    RptForms.ARep_main = this;
}

TARep_main::~TARep_main()
{
    if (RptForms.ARep_main == this)
        RptForms.ARep_main = nullptr;
}

// Reloads the issuers of a sector. m_emitents and the DBLCB entries are filled in the same order,
// so a combo index maps straight to an issuer id in EmitentId. The first entry is selected, or
// none when the query returns no rows.
void TARep_main::openEmitents(int sector)
{
    m_emitents.clear();
    DBLCB->clear();
    xlink::TZAQQuery q;
    q.SetSQL(kEmitentsSql);
    q.ParamByName(QStringLiteral("sec")).SetAsInteger(sector);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        m_emitents << std::pair{q.Field(0)->AsInteger(), q.Field(1)->AsString()};
        DBLCB->addItem(q.Field(1)->AsString());
    }
    q.Close();
    DBLCB->setCurrentIndex(m_emitents.isEmpty() ? -1 : 0);
}

void TARep_main::FormShow()
{
    // Uses the session date when it is set and today's date otherwise.
    DTP->setDate(RptSession.SessionDate.isValid() ? RptSession.SessionDate : QDate::currentDate());
    CBSectors->clear();
    // The "all sectors" entry carries id 0, which the queries read as no sector filter.
    CBSectors->addItem(QStringLiteral("Все"), 0);
    std::vector<TRptSectorRec> sectors;
    for (const auto &s : RptSession.RptSectors)
        if (s.MarketType == 1 || s.MarketType == 2)
            sectors.push_back(s);
    std::sort(sectors.begin(), sectors.end(),
              [](const TRptSectorRec &a, const TRptSectorRec &b) { return a.SectorName < b.SectorName; });
    for (const auto &s : sectors)
        CBSectors->addItem(s.SectorName, s.SectorId);
    CBSectors->setCurrentIndex(0);
    // Resets the cached sector together with the combo, since setCurrentIndex does not trigger
    // CBSectorsChange.
    SectorId = 0;
    openEmitents(0);
    DBLCB->hide();
    DBLCBLabel->hide();
    CodesLCB->clear();
    // A blank first entry means no client; ClientCode turns it into a null value.
    CodesLCB->addItem(QString());
    xlink::TZAQQuery clients;
    clients.SetSQL(QStringLiteral("execute procedure part_client_codes( :pid)"));
    clients.ParamByName(QStringLiteral("pid")).SetAsInteger(RptSession.PartId);
    clients.Open();
    for (clients.First(); !clients.Eof(); clients.Next())
        CodesLCB->addItem(clients.Field(0)->AsString().trimmed());
    clients.Close();
}

void TARep_main::CBSectorsChange()
{
    DBLCB->hide();
    DBLCBLabel->hide();
    // The sector id is cached here, and the click handlers read SectorId rather than the combo.
    SectorId = CBSectors->currentData().toInt();
    BirSvidBtn->setVisible(SectorId == kCurrencySection);
    ReestrBtn->setVisible(SectorId == kCurrencySection);
    openEmitents(SectorId);
    // The issuer picker appears only for a chosen sector with more than two entries, one of them
    // the "all" entry; otherwise the first entry stays selected and is passed on.
    if (m_emitents.size() > 2 && SectorId != 0) {
        DBLCB->show();
        DBLCBLabel->show();
    }
}

// Issuer id of the selected entry; no selection or an index outside the list gives 0, the value
// the queries treat as all issuers.
int TARep_main::EmitentId() const
{
    const int i = DBLCB->currentIndex();
    return i >= 0 && i < m_emitents.size() ? m_emitents[i].first : 0;
}

// A blank or whitespace-only code gives a null QVariant, which bindClient passes to the query as a
// null string parameter.
QVariant TARep_main::ClientCode() const
{
    const QString code = CodesLCB->currentText().trimmed();
    return code.isEmpty() ? QVariant() : QVariant(code);
}

// Client caption for the forms: "Код клиента : " followed by the code, or an empty string when no
// client is chosen.
QString TARep_main::ClientCodeLabel() const
{
    const QVariant code = ClientCode();
    return code.isNull() ? QString(QLatin1String("")) : QStringLiteral("Код клиента : ") + code.toString();
}

// Form parameters from the current state of the window; the click handlers take them once per
// click, so later edits don't change a running job.
TFormParams TARep_main::formParams() const
{
    TFormParams p;
    p.ClientCodeQRL = ClientCodeLabel();
    p.QRToday = QStringLiteral("Дата торгов ") + DTP->date().toString(QStringLiteral("dd.MM.yyyy")) +
                QStringLiteral(" г.");
    p.QRPart = m_firmName;
    p.DTP = DTP->date();
    return p;
}

void TARep_main::run(const TReportJob &job)
{
    // Set to Failed first, so if the guarded lambda does not reach its assignment the result stays
    // Failed.
    m_last = TRunResult::Failed;
    RunGuarded([&] { m_last = RunReport(job); }, this);
}

// The currency section runs a different procedure, form and file writers from every other sector.
void TARep_main::ExchInfClick()
{
    const QDate dtp = DTP->date();
    const TFormParams p = formParams();
    TReportJob j;
    if (SectorId == kCurrencySection) {
        j.Name = QStringLiteral("v1_r_valrep");
        const int sector = SectorId;
        // Captures the sector and date by value, so the job does not read the window when Open
        // runs.
        j.Open = [sector, dtp]() -> std::unique_ptr<DataSource> {
            return OpenRows(QStringLiteral("execute procedure v1_r_valrep(:s_id, :d_t)"), [&](xlink::TZAQQuery &q) {
                q.ParamByName(QStringLiteral("s_id")).SetAsInteger(sector);
                q.ParamByName(QStringLiteral("d_t")).SetAsDate(dtp);
            });
        };
        j.Form = [p](const DataSource &) { return TVal_Exch_inf::Form(p); };
        j.TextNamePart = QStringLiteral("ex_v");
        j.WriteText = formA([](const DataSource &d) { return ValExchInfLines(d); });
        // The DBF name carries only day and month of the chosen date.
        j.DbfNamePart = QStringLiteral("val") + dtp.toString(QStringLiteral("ddMM")) + QStringLiteral(".dbf");
        j.WriteDbf = dbfWriter(&ValRepDbf);
    } else {
        j.Name = QStringLiteral("v9_rep_exch_inf");
        j.Open = [dtp]() -> std::unique_ptr<DataSource> {
            return OpenRows(QStringLiteral("execute procedure v9_rep_exch_inf(:dt)"), [&](xlink::TZAQQuery &q) {
                q.ParamByName(QStringLiteral("dt")).SetAsDateTime(QDateTime(dtp, QTime(0, 0)));
            });
        };
        j.Form = [p](const DataSource &) { return TR_Ex_Inf4::Form(p); };
        // The text name comes from the date in column 31 of the first row, in ddMMyy form followed
        // by "bi".
        j.TextNameFor = [](const DataSource &d) { return ddmmyy(ColQDate(d, 0, 31)) + QStringLiteral("bi"); };
        // only the DOS copy of the paired files remains
        j.WriteText = [](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
            const QByteArray doc = reportfiles::FormADocBytes(ExInf4Lines(d));
            auto st = reportfiles::WriteFilesWhole({{chosen + QStringLiteral(".txt"), reportfiles::FormATxtBytes(doc)}});
            progress(d.RowCount());
            return st;
        };
        j.DbfNamePart = QStringLiteral("ex") + ddmmyy(dtp) + QStringLiteral(".dbf");
        j.WriteDbf = dbfWriter(&ExInf4Dbf);
    }
    run(j);
}

void TARep_main::RetrTrClick()
{
    const QDate dtp = DTP->date();
    const int sector = SectorId, emitent = EmitentId();
    const TFormParams p = formParams();
    TReportJob j;
    j.Name = QStringLiteral("v1_r_all_tr3");
    // Captures sector, issuer, date and date by value at click time.
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure v1_r_all_tr3(:p_id, :em_id, :rdt)"), [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("p_id")).SetAsInteger(sector);
            q.ParamByName(QStringLiteral("em_id")).SetAsInteger(emitent);
            q.ParamByName(QStringLiteral("rdt")).SetAsDateTime(QDateTime(dtp, QTime(0, 0)));
        });
    };
    j.Form = [p](const DataSource &) { return TR_retr_tr::Form(p); };
    // The text file name uses the session date, while the DBF name below uses the chosen date.
    j.TextNamePart = QStringLiteral("inf") + ddmmyy(RptSession.SessionDate);
    j.WriteText = [](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
        auto st = reportfiles::WriteFormB(chosen, RetrTrLines(d));
        progress(d.RowCount());
        return st;
    };
    j.DbfNamePart = QStringLiteral("t") + ddmmyy(dtp) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&RetrTrDbf);
    j.DbfDoneMessage = kReportDone;
    run(j);
}

namespace {

// Binds :cl_code as a typed null string when no client is chosen, otherwise as the client code
// text.
void bindClient(xlink::TZAQQuery &q, const QVariant &code)
{
    if (code.isNull())
        q.ParamByName(QStringLiteral("cl_code")).SetValue(xlink::TFieldType::ftString, QVariant());
    else
        q.ParamByName(QStringLiteral("cl_code")).SetAsString(code.toString());
}

} // namespace

// Dealer obligations for the session participant, filtered by sector, issuer and optional client
// code on the chosen date.
void TARep_main::OnDilClick()
{
    const QDate dtp = DTP->date();
    const int sector = SectorId, emitent = EmitentId();
    const QVariant client = ClientCode();
    const TFormParams p = formParams();
    TReportJob j;
    j.Name = QStringLiteral("v1_r_no_dil_cl2");
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure v1_r_no_dil_cl2(:p_id, :s_id, :rdt, :em_id, :cl_code )"),
                        [&](xlink::TZAQQuery &q) {
                            q.ParamByName(QStringLiteral("p_id")).SetAsInteger(RptSession.PartId);
                            q.ParamByName(QStringLiteral("s_id")).SetAsInteger(sector);
                            q.ParamByName(QStringLiteral("rdt")).SetAsDate(dtp);
                            q.ParamByName(QStringLiteral("em_id")).SetAsInteger(emitent);
                            bindClient(q, client);
                        });
    };
    j.Form = [p](const DataSource &) { return TMrep_ondil::Form(p); };
    j.TextNamePart = ddmmyy(RptSession.SessionDate) + QStringLiteral("ob");
    const QString label = p.ClientCodeQRL;
    // The text lines are given today's date at the moment the file is written, not the chosen
    // report date.
    j.WriteText = formA([label](const DataSource &d) { return RepOnDilLines(d, label, QDate::currentDate()); });
    // The DBF name keeps the full date with dots, unlike the ddMMyy names of the other reports.
    j.DbfNamePart = QStringLiteral("o") + dtp.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&RepOnDilDbf);
    j.DbfDoneMessage = kReportDone;
    run(j);
}

// Deals report with the same filters as OnDilClick; the text lines take the chosen report date.
void TARep_main::TransClick()
{
    const QDate dtp = DTP->date();
    const int sector = SectorId, emitent = EmitentId();
    const QVariant client = ClientCode();
    const TFormParams p = formParams();
    TReportJob j;
    j.Name = QStringLiteral("v1_r_trans_dil_cl2");
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure v1_r_trans_dil_cl2(:p_id, :rdt, :s_id, :em_id, :cl_code)"),
                        [&](xlink::TZAQQuery &q) {
                            q.ParamByName(QStringLiteral("p_id")).SetAsInteger(RptSession.PartId);
                            q.ParamByName(QStringLiteral("rdt")).SetAsDate(dtp);
                            q.ParamByName(QStringLiteral("s_id")).SetAsInteger(sector);
                            q.ParamByName(QStringLiteral("em_id")).SetAsInteger(emitent);
                            bindClient(q, client);
                        });
    };
    j.Form = [p](const DataSource &) { return TTrans_on_dil::Form(p); };
    j.TextNamePart = ddmmyy(RptSession.SessionDate) + QStringLiteral("re");
    const QString label = p.ClientCodeQRL;
    j.WriteText = formA([label, dtp](const DataSource &d) { return TransOnDilLines(d, label, dtp); });
    j.DbfNamePart = QStringLiteral("r") + dtp.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&TransOnDilDbf);
    j.DbfDoneMessage = kReportDone;
    run(j);
}

// Certificate for the session participant on the chosen date; the output root folder is copied now
// for the fixed text name.
void TARep_main::BirSvidClick()
{
    const QDate dtp = DTP->date();
    const TFormParams p = formParams();
    const QString root = m_folders->RalRep;
    TReportJob j;
    j.Name = QStringLiteral("nod_rep_b_svid_v5");
    j.Open = [dtp]() -> std::unique_ptr<DataSource> {
        auto rows = OpenRows(QStringLiteral("execute procedure nod_rep_b_svid_v5 (:part, :d);"), [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("part")).SetAsInteger(RptSession.PartId);
            q.ParamByName(QStringLiteral("d")).SetAsDateTime(QDateTime(dtp, QTime(0, 0)));
        });
        // the certificate is given only for more than one row
        if (rows->RowCount() <= 1)
            rows->Rows.clear();
        return rows;
    };
    j.Form = [p](const DataSource &) { return Trep_nod_bir_form::Form(p); };
    // The fixed text name is built from the root folder, a prefix, column 5 of the first row and
    // the date.
    j.FixedTextName = [root, dtp](const DataSource &d) {
        return FixedReportName(root, QStringLiteral("birsv_"), ColText(d, 0, 5), dtp);
    };
    j.WriteText = formA([dtp](const DataSource &d) { return BirSvidLines(d, dtp); });
    j.DbfNamePart = QStringLiteral("BS_") + ddmmyy(dtp) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&BirSvidDbf);
    run(j);
}

// Register extract for the session participant; its fixed text name takes column 12 of the first
// row.
void TARep_main::ReestrClick()
{
    const QDate dtp = DTP->date();
    const TFormParams p = formParams();
    const QString root = m_folders->RalRep;
    TReportJob j;
    j.Name = QStringLiteral("nod_rep_reestr_v3");
    j.Open = [dtp]() -> std::unique_ptr<DataSource> {
        return OpenRows(QStringLiteral("execute procedure nod_rep_reestr_v3 (:part, :dat);"), [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("part")).SetAsInteger(RptSession.PartId);
            q.ParamByName(QStringLiteral("dat")).SetAsDateTime(QDateTime(dtp, QTime(0, 0)));
        });
    };
    j.Form = [p](const DataSource &) { return Trep_nod_ree_form::Form(p); };
    j.FixedTextName = [root, dtp](const DataSource &d) {
        return FixedReportName(root, QStringLiteral("reestr_"), ColText(d, 0, 12), dtp);
    };
    j.WriteText = formA([dtp](const DataSource &d) { return ReestrLines(d, dtp); });
    j.DbfNamePart = QStringLiteral("VPS_") + ddmmyy(dtp) + QStringLiteral(".dbf");
    j.WriteDbf = dbfWriter(&ReestrDbf);
    run(j);
}

// The registered window, or null when none is open.
TARep_main *ARep_main()
{
    return RptForms.ARep_main.data();
}

TARep_main *OpenARep_main(QWidget *mdiParent, TReportFolders *folders, const QString &firmName)
{
    // An open window is brought back as it is, without calling FormShow again, so its choices are
    // kept.
    if (TARep_main *w = RptForms.ARep_main.data()) {
        BringBackInMainArea(w);
        return w;
    }
    auto *w = new TARep_main(folders, firmName);
    ShowInMainArea(mdiParent, w);
    // Runs after the window is shown, so the lists are filled on first opening.
    w->FormShow();
    return w;
}

} // namespace reports
