/*
 * Runs the unified trading session's reports from one window: a currency list, a date and buttons
 * for the clearing certificates, blocked funds reports and deal register extracts. FormShow fills
 * the currency list from the sector's instruments. Each button first fetches the participant code
 * into m_code, then usually requires a chosen currency. When CheckMinDate rejects the date it
 * hands over to the older form's handler. The handler then builds a TReportJob whose Open runs a
 * stored procedure, picks the banded form and the text and dbf writers, and passes the job to run.
 * RptForms.ETC_MAin keeps the single open window.
 */
#include "reports/Ets_main.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "reports/Arep_mn.h"
#include "reports/Ets_files.h"
#include "reports/Ral_Main.h"
#include "reports/RptSession.h"
#include "reports/tab_order.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {

using reportengine::DataSource;

namespace {

// Columns are read by position in FormShow (0 currency code, 1 instrument id, 2 short name, 3
// security code), so their order here must stay; "unique" drops repeated rows and the list sorts
// by short name.
const QStringList kQValSql = {QStringLiteral("select  unique c.cur_code, f.finstr_id, m.shortname, m.seccode"),
                              QStringLiteral("  from  currency c, finstr f, fond_lura_instr m"),
                              QStringLiteral(" where c.cur_id = f.cur_id        and"),
                              QStringLiteral("       f.finstr_id = m.finstr_id  and"),
                              QStringLiteral("       f.sector_id = :s_id        and"),
                              QStringLiteral("       f.obes in ( \"t\", \"m\")               and  "),
                              QStringLiteral("       f.stat_code =\"IA\""),
                              QStringLiteral(" order by 3")};

// Bound in certificateJob; boar_code is "CETS" for the main session and "AETS" for the additional
// one.
const QString QLura_BSvid =
    QStringLiteral("execute procedure v7_val_nkc_svid_ets2(:f_id, :dt, :cur_kod, :boar_code, :cursh_name)");
// Unlike the other two procedures, dt here is bound as a "dd.MM.yyyy" string, not as a date.
const QString QLura_Block = QStringLiteral("execute procedure show_lura_nkc_block(:f_id, :dt, :cur_kod, :s_kod)");
// Bound in registerJob; flag is "1" for the two F2 variants and "0" for the F1 ones, and boar_code
// is always "CETS".
const QString QLura_Vip_Reestr =
    QStringLiteral("execute procedure  v2_val_dil_nkcff( :f_id, :dt, :s_code, :boar_code, :flag)");

// The numbering is used as an index into registerJob's lines table and cast to EtsDbf, so
// reordering these values changes which text lines and dbf layout each variant gets.
enum Variant { F1UKO,
               F2UKO,
               F1,
               F2 };

using LinesFn = LinesResult (*)(const DataSource &, const QString &);

// A text writer of the ETS frame: the paired files, whole or not at all.
TReportJob::Writer textWriter(LinesFn lines, const QString &caption)
{
    // Builds the lines first and returns their error before WriteFormA is called; progress(0) is
    // reported after the write whatever its status.
    return [lines, caption](const DataSource &d, const QString &chosen,
                            const std::function<void(int)> &progress) -> platform::Status {
        const auto l = lines(d, caption);
        if (!l)
            return l.error();
        auto st = reportfiles::WriteFormA(chosen, l.value());
        progress(0);
        return st;
    };
}

} // namespace

// Builds the window's own controls in a layout inserted at index 0 of the frame's layout, then
// registers itself as the single report window.
TETC_MAin::TETC_MAin(TReportFolders *folders, QWidget *parent)
    : TReportWindow(QStringLiteral("Отчёты ЕТС"), &folders->ETSReps, parent), m_folders(folders)
{
    setObjectName(QStringLiteral("ETC_MAin"));
    // The frame's layout is taken as a QVBoxLayout; insertLayout below depends on that cast
    // succeeding.
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    auto *top = new QVBoxLayout;
    // Creates a button owned by the given widget, names it and appends it to the given layout.
    const auto button = [&](QWidget *owner, QLayout *into, const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, owner);
        b->setObjectName(QString::fromLatin1(name));
        into->addWidget(b);
        return b;
    };
    // buttons without a function, shown disabled
    Button3 = button(this, top, "Button3", QStringLiteral("Выписка из реестра сделок"));
    Button1 = button(this, top, "Button1", QStringLiteral("Биржевое свидетельство"));
    Button2 = button(this, top, "Button2", QStringLiteral("Биржевая информация"));
    Button4 = button(this, top, "Button4", QStringLiteral("Отчет о размере блокированных средств"));
    Button5 = button(this, top, "Button5", QStringLiteral("Выписка из реестра сделок-дополнительная сессия"));
    for (QPushButton *b : {Button3, Button1, Button2, Button4, Button5})
        b->setEnabled(false);

    GroupBox1 = new QGroupBox(QStringLiteral("Дополнительная Сессия"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *g1 = new QVBoxLayout(GroupBox1);
    Button16 = button(GroupBox1, g1, "Button16", QStringLiteral("Биржевое свидетельство-дополнительная сессия"));
    // The additional-session certificate button runs Button19Click, which uses the "AETS" board.
    connect(Button16, &QPushButton::clicked, this, &TETC_MAin::Button19Click);
    top->addWidget(GroupBox1);

    auto *cur = new QHBoxLayout;
    cur->addWidget(new QLabel(QStringLiteral("Валюта"), this));
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    cur->addWidget(DBLookupComboBox1, 1);
    top->addLayout(cur);

    GroupBox2 = new QGroupBox(QStringLiteral("НКЦ"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *g2 = new QVBoxLayout(GroupBox2);
    Button10 = button(GroupBox2, g2, "Button10", QStringLiteral("Биржевое свидетельство"));
    Button9 = button(GroupBox2, g2, "Button9", QStringLiteral("Отчет о размере блокированных средств"));
    Button13 = button(GroupBox2, g2, "Button13", QStringLiteral("Выписка из реестра сделок - основная сессия"));
    Button15 = button(GroupBox2, g2, "Button15", QStringLiteral("Выписка из реестра сделок за торговую сессию"));
    connect(Button10, &QPushButton::clicked, this, &TETC_MAin::Button10Click);
    connect(Button9, &QPushButton::clicked, this, &TETC_MAin::Button9Click);
    connect(Button13, &QPushButton::clicked, this, &TETC_MAin::Button13Click);
    connect(Button15, &QPushButton::clicked, this, &TETC_MAin::Button15Click);
    top->addWidget(GroupBox2);

    auto *date = new QHBoxLayout;
    date->addWidget(new QLabel(QStringLiteral("Дата"), this));
    // DTP is the frame's date editor, moved into this row.
    date->addWidget(DTP, 1);
    top->addLayout(date);
    outer->insertLayout(0, top);
    setFixedWidth(380);
    // Tab walks the window as it shows: the window's own controls stand above
    // the frame's date and output made first
    TabOrderFollowsLayout(this);
    // The destructor clears this only while it still points here.
    RptForms.ETC_MAin = this;
}

TETC_MAin::~TETC_MAin()
{
    if (RptForms.ETC_MAin == this)
        RptForms.ETC_MAin = nullptr;
}

// Resets the date to today and reloads the currency list. m_instruments and the combo items are
// appended in the same loop, so a combo index is also an m_instruments index. The index is left at
// -1, so a certificate or blocked report needs an explicit choice.
void TETC_MAin::FormShow()
{
    DTP->setDate(QDate::currentDate());
    m_instruments.clear();
    DBLookupComboBox1->clear();
    xlink::TZAQQuery q;
    q.SetSQL(kQValSql);
    q.ParamByName(QStringLiteral("s_id")).SetAsInteger(kEtsSector);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        TEtsInstrument i{q.Field(0)->AsString().trimmed(), q.Field(1)->AsInteger(), q.Field(2)->AsString().trimmed(),
                         q.Field(3)->AsString().trimmed()};
        m_instruments << i;
        DBLookupComboBox1->addItem(i.ShortName, i.FinstrId);
    }
    q.Close();
    DBLookupComboBox1->setCurrentIndex(-1);
}

// With no selection this falls back to the first instrument, or to a default-constructed one when
// the list is empty. The register extracts never check the currency, so they take this fallback.
TEtsInstrument TETC_MAin::CurrentInstrument() const
{
    const int i = DBLookupComboBox1->currentIndex();
    if (i >= 0 && i < m_instruments.size())
        return m_instruments[i];
    return m_instruments.value(0);
}

// The code comes from sector 26 for the session's PartId and is empty when no row exists; callers
// stop when the guarded fetch returns false.
bool TETC_MAin::fetchParticipantCode()
{
    const auto fetch = [this] {
        xlink::TZAQQuery q;
        q.SetSQL(QStringList{QStringLiteral("select stsmcode from partsect where sector_id = 26"),
                             QStringLiteral(" and  part_id="), QString::number(RptSession.PartId)});
        q.Open();
        q.First();
        m_code = q.Eof() ? QString() : q.Field(0)->AsString();
        q.Close();
    };
    return RunGuarded(fetch, this);
}

// A valid index is not enough: the chosen instrument also needs a positive FinstrId, otherwise the
// warning with the given message is shown.
bool TETC_MAin::currencyChosen(const QString &message)
{
    const int i = DBLookupComboBox1->currentIndex();
    if (i >= 0 && i < m_instruments.size() && m_instruments[i].FinstrId > 0)
        return true;
    platform::showWarning(message, this);
    return false;
}

// m_last is set to Failed first, so it stays Failed if RunReport does not return inside the guard.
void TETC_MAin::run(const TReportJob &job)
{
    m_last = TRunResult::Failed;
    RunGuarded([&] { m_last = RunReport(job); }, this);
}

TEtsFormParams TETC_MAin::formParams() const
{
    return {EtsDateCaption(DTP->date())};
}

// The date, code, instrument and caption are copied when the job is built, so the later Open and
// the writers use these values even if the window changes. Only the two current certificates get
// the number check. For example, 13.04.2009 with part 57 gives "Bs130409_57". The additional
// certificate's name is taken from the rows and today's date instead.
TReportJob TETC_MAin::certificateJob(const QString &board, bool old, bool additional)
{
    const QDate dtp = DTP->date();
    const QString code = m_code;
    const TEtsInstrument instr = CurrentInstrument();
    const TEtsFormParams p = formParams();
    TReportJob j;
    j.Name = QStringLiteral("v7_val_nkc_svid_ets2");
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QLura_BSvid, [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("f_id")).SetAsString(code);
            q.ParamByName(QStringLiteral("dt")).SetAsDate(dtp);
            q.ParamByName(QStringLiteral("cur_kod")).SetAsString(instr.CurCode);
            q.ParamByName(QStringLiteral("boar_code")).SetAsString(board);
            q.ParamByName(QStringLiteral("cursh_name")).SetAsString(instr.SecCode);
        });
    };
    if (additional)
        j.Form = [p](const DataSource &d) { return TFDop_NKCUKO_Svid::Form(d, p); };
    else if (old)
        j.Form = [p](const DataSource &d) { return TETC_B_NKC_Svid::Form(d, p); };
    else
        j.Form = [p](const DataSource &d) { return TETC_NKC_Svid_UKO::Form(d, p); };
    if (!old)
        j.CheckForm = [additional](const DataSource &d) { return CertificateNumberError(d, additional); };
    j.TextNamePart = QStringLiteral("Bs") + dtp.toString(QStringLiteral("ddMMyy")) + QLatin1Char('_') + QString::number(RptSession.PartId);
    if (additional) {
        const int part = RptSession.PartId;
        j.TextNameFor = [part](const DataSource &d) {
            return AdditionalCertificateName(d, QDate::currentDate(), part);
        };
    }
    j.WriteText = textWriter(additional ? &AdditionalCertificateLines
                                        : (old ? &OldClearingCertificateLines : &ClearingCertificateLines),
                             p.DateCaption);
    j.DbfMessage = QStringLiteral("Это в скором будущем.");
    j.WaitThroughOutput = true;
    return j;
}

// Same capture rule as certificateJob. "old" selects the older blocked funds form and lines, and
// the text name starts with "Bl".
TReportJob TETC_MAin::blockedJob(bool old)
{
    const QDate dtp = DTP->date();
    const QString code = m_code;
    const TEtsInstrument instr = CurrentInstrument();
    const TEtsFormParams p = formParams();
    TReportJob j;
    j.Name = QStringLiteral("show_lura_nkc_block");
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QLura_Block, [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("f_id")).SetAsString(code);
            q.ParamByName(QStringLiteral("dt")).SetAsString(dtp.toString(QStringLiteral("dd.MM.yyyy")));
            q.ParamByName(QStringLiteral("cur_kod")).SetAsString(instr.CurCode);
            q.ParamByName(QStringLiteral("s_kod")).SetAsString(instr.SecCode);
        });
    };
    if (old)
        j.Form = [p](const DataSource &d) { return TSpec_NKC_LuraBl::Form(d, p); };
    else
        j.Form = [p](const DataSource &d) { return TSpec_NKC_UKO_LuraBl::Form(d, p); };
    j.TextNamePart = QStringLiteral("Bl") + dtp.toString(QStringLiteral("ddMMyy")) + QLatin1Char('_') + QString::number(RptSession.PartId);
    j.WriteText = textWriter(old ? &OldBlockedFundsLines : &BlockedFundsLines, p.DateCaption);
    j.DbfMessage = QStringLiteral("Это в скором будущем.");
    j.WaitThroughOutput = true;
    return j;
}

// Callers pass only Variant values. The lines table is indexed by variant: F1UKO main session,
// F2UKO session, F1 concluded, F2 settled.
TReportJob TETC_MAin::registerJob(int variant)
{
    const QDate dtp = DTP->date();
    const QString code = m_code;
    const TEtsInstrument instr = CurrentInstrument();
    const TEtsFormParams p = formParams();
    const bool f2 = variant == F2UKO || variant == F2;
    const QString flag = f2 ? QStringLiteral("1") : QStringLiteral("0");
    TReportJob j;
    j.Name = QStringLiteral("v2_val_dil_nkcff");
    j.Open = [=]() -> std::unique_ptr<DataSource> {
        return OpenRows(QLura_Vip_Reestr, [&](xlink::TZAQQuery &q) {
            q.ParamByName(QStringLiteral("f_id")).SetAsString(code);
            q.ParamByName(QStringLiteral("dt")).SetAsDate(dtp);
            q.ParamByName(QStringLiteral("s_code")).SetAsString(instr.SecCode);
            q.ParamByName(QStringLiteral("boar_code")).SetAsString(QStringLiteral("CETS"));
            q.ParamByName(QStringLiteral("flag")).SetAsString(flag);
        });
    };
    static const LinesFn lines[] = {&MainSessionExtractLines, &SessionExtractLines, &ConcludedExtractLines,
                                    &SettledExtractLines};
    switch (variant) {
    case F1UKO: j.Form = [p](const DataSource &d) { return TLura_Nkc_rstr_F1UKO::Form(d, p); }; break;
    case F2UKO: j.Form = [p](const DataSource &d) { return TLura_Nkc_rstr_F2UKO::Form(d, p); }; break;
    case F1: j.Form = [p](const DataSource &d) { return TLura_Nkc_rstr_F1::Form(d, p); }; break;
    default: j.Form = [p](const DataSource &d) { return TLura_Nkc_rstr_F2::Form(d, p); }; break;
    }
    const QString ddmmyy = dtp.toString(QStringLiteral("ddMMyy"));
    // For example, F2UKO on 13.04.2009 for part 57 gives "Vps130409_57", and F1UKO gives
    // "Vp130409_57".
    j.TextNamePart = (f2 ? QStringLiteral("Vps") : QStringLiteral("Vp")) + ddmmyy + QLatin1Char('_') + QString::number(RptSession.PartId);
    j.WriteText = textWriter(lines[variant], p.DateCaption);
    const EtsDbf layout = EtsDbf(variant);
    // The dbf name is the date, the layout's infix, the participant id and ".dbf".
    j.DbfNamePart = ddmmyy + EtsDbfInfix(layout) + QString::number(RptSession.PartId) + QStringLiteral(".dbf");
    j.WriteDbf = [layout](const DataSource &d, const QString &chosen,
                          const std::function<void(int)> &progress) -> platform::Status {
        // The whole table is built before WriteDbf runs, so a build error leaves no file; progress
        // gets the row count after the write.
        const auto table = EtsRegisterDbf(d, layout);
        if (!table)
            return table.error();
        auto st = reportfiles::WriteDbf(chosen, table.value().Fields, table.value().Rows, reportfiles::DbfVersion::DBase3);
        progress(d.RowCount());
        return st;
    };
    j.DbfDoneMessage = QStringLiteral("Отчет сформирован.");
    j.WaitThroughOutput = true;
    return j;
}

// The steps run in this order: participant code, currency, then a silent return for an instrument
// with an empty code or one containing "TOM", and last the date check. A rejected date hands over
// to the older certificate, which fetches the code and checks the currency again.
void TETC_MAin::Button10Click()
{
    if (!fetchParticipantCode())
        return;
    if (!currencyChosen(QStringLiteral("Необходимо выбрать валюту. ")))
        return;
    const QString instr = CurrentInstrument().SecCode;
    if (instr.isEmpty() || instr.contains(QLatin1String("TOM")))
        return;
    if (!CheckMinDate(DTP->date())) {
        Button17Click();
        return;
    }
    run(certificateJob(QStringLiteral("CETS"), false, false));
}

// Runs the older clearing certificate on the main board with no date check and no number check.
void TETC_MAin::Button17Click()
{
    if (!fetchParticipantCode())
        return;
    if (!currencyChosen(QStringLiteral("Необходимо выбрать валюту")))
        return;
    run(certificateJob(QStringLiteral("CETS"), true, false));
}

// Same order as Button10Click but without the instrument filter; a rejected date falls back to the
// older blocked funds report.
void TETC_MAin::Button9Click()
{
    if (!fetchParticipantCode())
        return;
    if (!currencyChosen(QStringLiteral("Необходимо выбрать валюту. ")))
        return;
    if (!CheckMinDate(DTP->date())) {
        Button20Click();
        return;
    }
    run(blockedJob(false));
}

void TETC_MAin::Button20Click()
{
    if (!fetchParticipantCode())
        return;
    if (!currencyChosen(QStringLiteral("Необходимо выбрать валюту")))
        return;
    run(blockedJob(true));
}

// The register extracts do not require a currency. A rejected date falls back to the older
// concluded-deals variant F1.
void TETC_MAin::Button13Click()
{
    if (!fetchParticipantCode())
        return;
    if (!CheckMinDate(DTP->date())) {
        Button12Click();
        return;
    }
    run(registerJob(F1UKO));
}

void TETC_MAin::Button12Click()
{
    if (!fetchParticipantCode())
        return;
    run(registerJob(F1));
}

// A rejected date falls back to the older settled-deals variant F2.
void TETC_MAin::Button15Click()
{
    if (!fetchParticipantCode())
        return;
    if (!CheckMinDate(DTP->date())) {
        Button11Click();
        return;
    }
    run(registerJob(F2UKO));
}

void TETC_MAin::Button11Click()
{
    if (!fetchParticipantCode())
        return;
    run(registerJob(F2));
}

// Runs the additional-session certificate on the "AETS" board with no date fallback.
void TETC_MAin::Button19Click()
{
    if (!fetchParticipantCode())
        return;
    if (!currencyChosen(QStringLiteral("Необходимо выбрать валюту")))
        return;
    run(certificateJob(QStringLiteral("AETS"), false, true));
}

// Returns the registered window, or null when none is registered.
TETC_MAin *ETC_MAin()
{
    return RptForms.ETC_MAin.data();
}

// Only one window exists: an open one is brought back without reloading its lists, while a new one
// is shown first and then filled by FormShow.
TETC_MAin *OpenTETC_MAin(QWidget *mdiParent, TReportFolders *folders)
{
    if (TETC_MAin *w = RptForms.ETC_MAin.data()) {
        BringBackInMainArea(w);
        return w;
    }
    auto *w = new TETC_MAin(folders);
    ShowInMainArea(mdiParent, w);
    w->FormShow();
    return w;
}

} // namespace reports
