/*
 * Edits the shared OrderParams through an offer dialog. FormShow loads OrderParams into the
 * fields. The change handlers recompute lot, quantity, USD price and sum through OfferRecalc, then
 * refill the settlement conditions, special conditions and counterparties for the chosen
 * instrument, writing the chosen ids back into OrderParams. On OK or Отказ, FormClose gathers the
 * fields into an OfferForm and lets CheckOffer validate them; a failure keeps the dialog open with
 * focus on the field it names. Polling is paused on showing when PauseOnEntry is set and resumed
 * only when the dialog closes with another result.
 */
#include "orders/negotiated/Of_in.h"

#include "orders/issue_lookup.h"
#include "orders/order_calc.h"
#include "orders/radio_group.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace orders::negotiated {

using namespace workstation;

namespace {

QLineEdit *edit(QWidget *parent, const char *name, int maxLength = 0, bool readOnly = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // A maximum of 0 leaves the Qt default length in place.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setReadOnly(readOnly);
    return e;
}

QComboBox *combo(QWidget *parent, const char *name, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    c->setMinimumWidth(160);
    return c;
}

// A time of day in whole minutes.
QTime minutesOf(double dt)
{
    // Seconds and milliseconds are dropped, so 10:15:42 gives 10:15:00.
    int h = 0, n = 0, s = 0, ms = 0;
    platform::decodeTime(dt, &h, &n, &s, &ms);
    return QTime(h, n, 0);
}

} // namespace

TOff_in::TOff_in(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Off_in"));
    setWindowTitle(QStringLiteral("Оферта"));
    auto *top = new QVBoxLayout(this);

    Panel_Vneb = new QWidget(this);
    Panel_Vneb->setObjectName(QStringLiteral("Panel_Vneb"));
    auto *vneb = new QFormLayout(Panel_Vneb);
    CBis = combo(Panel_Vneb, "CBis", true);
    CBag = combo(Panel_Vneb, "CBag", true);
    vneb->addRow(QStringLiteral("Инструмент"), CBis);
    vneb->addRow(QStringLiteral("Контрагент"), CBag);
    auto *radios = new QHBoxLayout;
    RGTyp = new RadioGroup(QStringLiteral("RGTyp"), QString(), {QStringLiteral("Покупка"), QStringLiteral("Продажа")},
                           Panel_Vneb);
    RG_Exit = new RadioGroup(QStringLiteral("RG_Exit"), QString(),
                             {QStringLiteral("Отзывная"), QStringLiteral("Безотзывная")}, Panel_Vneb);
    radios->addWidget(RGTyp);
    radios->addWidget(RG_Exit);
    vneb->addRow(radios);
    Panel_Srok = new QWidget(Panel_Vneb);
    Panel_Srok->setObjectName(QStringLiteral("Panel_Srok"));
    auto *srok = new QHBoxLayout(Panel_Srok);
    srok->setContentsMargins(0, 0, 0, 0);
    srok->addWidget(new QLabel(QStringLiteral("Срок действия оферты"), Panel_Srok));
    Srok_Time = new QTimeEdit(Panel_Srok);
    Srok_Time->setObjectName(QStringLiteral("Srok_Time"));
    Srok_Time->setDisplayFormat(QStringLiteral("HH:mm"));
    srok->addWidget(Srok_Time);
    vneb->addRow(Panel_Srok);
    Edit_Srok = new QDateEdit(Panel_Vneb);
    Edit_Srok->setObjectName(QStringLiteral("Edit_Srok"));
    Edit_Srok->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    Edit_Srok->setCalendarPopup(true);
    vneb->addRow(QStringLiteral("Дата исполнения"), Edit_Srok);
    Vol = edit(Panel_Vneb, "Vol", 7);
    Label_Vol = new QLabel(QStringLiteral("Кол-во лотов"), Panel_Vneb);
    vneb->addRow(Label_Vol, Vol);
    Edit_lot = edit(Panel_Vneb, "Edit_lot", 0, true);
    Label_Lot = new QLabel(QStringLiteral("Лот"), Panel_Vneb);
    vneb->addRow(Label_Lot, Edit_lot);
    Edit_quan = edit(Panel_Vneb, "Edit_quan", 0, true);
    Label_quant = new QLabel(QStringLiteral("Кол-во штук"), Panel_Vneb);
    vneb->addRow(Label_quant, Edit_quan);
    pr = edit(Panel_Vneb, "pr", 9);
    vneb->addRow(new QLabel(QStringLiteral("Цена "), Panel_Vneb), pr);
    Edit_USD = edit(Panel_Vneb, "Edit_USD", 0, true);
    Label_USD = new QLabel(QStringLiteral("Цена в USD"), Panel_Vneb);
    vneb->addRow(Label_USD, Edit_USD);
    Edit_summ = edit(Panel_Vneb, "Edit_summ", 0, true);
    vneb->addRow(QStringLiteral("Сумма"), Edit_summ);
    top->addWidget(Panel_Vneb);

    Panel_Condition = new QWidget(this);
    Panel_Condition->setObjectName(QStringLiteral("Panel_Condition"));
    auto *cond = new QFormLayout(Panel_Condition);
    CBCC = combo(Panel_Condition, "CBCC", false);
    cond->addRow(QStringLiteral("Условия расчётов"), CBCC);
    top->addWidget(Panel_Condition);

    Panel_comment = new QWidget(this);
    Panel_comment->setObjectName(QStringLiteral("Panel_comment"));
    auto *comment = new QFormLayout(Panel_comment);
    Com = edit(Panel_comment, "Com", 20);
    comment->addRow(QStringLiteral("Комментарий"), Com);
    top->addWidget(Panel_comment);

    Panel_Cond = new QWidget(this);
    Panel_Cond->setObjectName(QStringLiteral("Panel_Cond"));
    auto *pc = new QVBoxLayout(Panel_Cond);
    GroupBox1 = new QGroupBox(QStringLiteral("Особые условия"), Panel_Cond);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *g1 = new QVBoxLayout(GroupBox1);
    SPcond = combo(GroupBox1, "SPcond", false);
    g1->addWidget(SPcond);
    pc->addWidget(GroupBox1);
    GroupBox_Recv = new QGroupBox(QStringLiteral("· Реквизиты для расчетов "), Panel_Cond);
    GroupBox_Recv->setObjectName(QStringLiteral("GroupBox_Recv"));
    auto *g2 = new QVBoxLayout(GroupBox_Recv);
    Recv = edit(GroupBox_Recv, "Recv", 199);
    Recv2 = edit(GroupBox_Recv, "Recv2", 0, true);
    g2->addWidget(Recv);
    g2->addWidget(Recv2);
    pc->addWidget(GroupBox_Recv);
    top->addWidget(Panel_Cond);

    auto *buttons = new QHBoxLayout;
    BotOk = new QPushButton(QStringLiteral("OK"), this);
    BotOk->setObjectName(QStringLiteral("BotOk"));
    // Enter anywhere in the dialog presses OK and goes through done's checks.
    BotOk->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("Отказ"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BotCn = new QPushButton(QStringLiteral("Отмена"), this);
    BotCn->setObjectName(QStringLiteral("BotCn"));
    buttons->addStretch();
    buttons->addWidget(BotOk);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BotCn);
    top->addLayout(buttons);
    // The dialog's size follows the visible panels, so hiding Panel_Srok or Panel_Cond shrinks it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Every button goes through the overridden done, so FormClose's checks and the polling resume
    // always run.
    connect(BotOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(BotCn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // activated and textEdited fire only on user action, so the setCurrentIndex and setText calls
    // in this file never re-enter these handlers.
    connect(CBis, &QComboBox::activated, this, [this] { CBisChange(); });
    connect(CBCC, &QComboBox::activated, this, [this] { CBCCChange(); });
    connect(SPcond, &QComboBox::activated, this, [this] { SPcondChange(); });
    connect(Vol, &QLineEdit::textEdited, this, [this] { VolChange(); });
    connect(pr, &QLineEdit::textEdited, this, [this] { prChange(); });
    connect(RG_Exit, &RadioGroup::clicked, this, [this] { RG_ExitClick(); });
    // A change of side only recalculates the sums.
    connect(RGTyp, &RadioGroup::clicked, this, [this] { Recalc(); });
    connect(Srok_Time, &QTimeEdit::editingFinished, this, [this] { Srok_TimeChange(); });
    Vol->installEventFilter(this);
    pr->installEventFilter(this);
    // a paste is typed through the fields' filters, whole or not at all
    for (QLineEdit *e : {Vol, pr})
        platform::GuardNumberField(e, [this, e](const platform::FieldTyping &, QChar c) -> std::optional<QChar> {
            // Only ASCII digits pass; in the price field the decimal key becomes a point, and
            // every other character rejects the paste.
            if (c.isDigit() && c.unicode() < 128)
                return c;
            if (e == pr && IsDecimalKey(c))
                return QLatin1Char('.');
            return std::nullopt;
        });
    Panel_Srok->hide();
}

// A set Now hook replaces the platform clock for the offer time limits.
double TOff_in::now() const { return Now ? Now() : platform::nowDateTime(); }

int32_t TOff_in::settleKey() const
{
    // With no instrument at IssueIdx the key is 0, which matches no listed key case.
    const TIssueRec *is = IssueAt(IssueIdx);
    return is ? is->OptionKey : 0;
}

void TOff_in::FillIssues()
{
    const QString current = CBis->currentText();
    CBis->clear();
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &r = (*t)[i];
        // Lists only instruments of sector 19 in mode 'z' whose regime starts with 't'; each
        // entry's data is its table index.
        if (r.SectorId == 19 && r.Mode == 'z' && r.Regime.length() > 0 && r.Regime.text[0] == 't')
            CBis->addItem(platform::fromCp1251(r.Code.bytes()).trimmed(), i);
    }
    // The text shown before is selected again; when it is no longer listed the index becomes -1.
    CBis->setCurrentIndex(CBis->findText(current));
}

int TOff_in::FindIssueByCode(const QString &code) const
{
    const TIssueBuf *t = IssueTable();
    // Searches the whole table, not only the listed instruments, and compares trimmed codes; the
    // first match wins, and -1 means none.
    for (int i = 0; t && i < t->Count(); ++i)
        if (platform::fromCp1251((*t)[i].Code.bytes()).trimmed() == code.trimmed())
            return i;
    return -1;
}

void TOff_in::FormShow()
{
    TTradeStream *s = OrderStream();
    if (PauseOnEntry && s)
        s->PausePolling();
    // Marks the dialog open; only done clears it, and only on a result other than OK or Отказ.
    EntryDialogOpen = 1;
    const bool viewing = Mode == 2;
    BotOk->setText(viewing ? QStringLiteral("Акцепт") : QStringLiteral("OK"));
    BitBtn1->setVisible(viewing);
    Recv2->setVisible(viewing);
    // The list must be filled before loading, so the instrument can be selected by its table
    // index.
    FillIssues();
    LoadFromOrderParams();
    Recalc();
    Recv2->setEnabled(false);
    Recv2->setText(OrderParams.OfferText);
    // A stored time marks the offer irrevocable and shows that time; with none the offer reads as
    // revocable.
    if (!OrderParams.ValidTime.isEmpty()) {
        Panel_Srok->show();
        RG_Exit->SetItemIndex(1);
        Srok_Time->setTime(QTime::fromString(OrderParams.ValidTime.left(5), QStringLiteral("HH:mm")));
    } else {
        Panel_Srok->hide();
        RG_Exit->SetItemIndex(0);
    }
}

void TOff_in::LoadFromOrderParams()
{
    const TOrderParams &p = OrderParams;
    // An IssueId below 1 picks an active instrument of mode 'z'. An id not in the table returns at
    // once and leaves every field as it was.
    if (p.IssueId < 1) {
        IssueIdx = FindActiveIssueOfMode('z');
    } else {
        const std::optional<int> i = IssueIndex(p.IssueId);
        if (!i)
            return;
        IssueIdx = *i;
    }
    const TIssueRec *is = IssueAt(IssueIdx);
    if (!is)
        return;
    // An instrument not in the filtered list still shows its code as typed text.
    CBis->setCurrentIndex(CBis->findData(IssueIdx));
    if (CBis->currentIndex() < 0)
        CBis->setEditText(platform::fromCp1251(is->Code.bytes()).trimmed());
    Edit_lot->setText(GeneralText(is->LotSize, 15, 0));
    const bool may = SectorTradeAllowed(is->SectorId);
    Panel_Vneb->setVisible(may);
    Panel_Condition->setVisible(may);
    Panel_comment->setVisible(may);
    if (!may)
        return;
    // Settle dates before the session date, or today when no session date is set, cannot be
    // chosen. An empty or unreadable ValidDate shows that minimum.
    const QDate session = WsSession.SessionDate > 0 ? platform::toQDateTime(WsSession.SessionDate).date() : QDate::currentDate();
    Edit_Srok->setMinimumDate(session);
    const QDate valid = QDate::fromString(p.ValidDate, QStringLiteral("dd.MM.yyyy"));
    Edit_Srok->setDate(!p.ValidDate.isEmpty() && valid.isValid() ? valid : session);
    RGTyp->SetItemIndex(p.Side == 'B' ? 0 : 1);
    Vol->setText(p.Volume == 0 ? QString() : QString::number(p.Volume));
    // The price is written only for keys 1, 5 and 18; any other key leaves the field as it was.
    if (p.Price == 0) {
        pr->clear();
    } else {
        switch (is->OptionKey) {
        case 1: pr->setText(GeneralText(p.Price, 8, 2)); break;
        case 5: pr->setText(GeneralText(p.Price, 8, 3)); break;
        case 18: pr->setText(GeneralText(p.Price, 8, 4)); break;
        default: break;
        }
    }
    // Runs after side, volume and price are set so its recalculation uses them. Focus then goes to
    // the comment when viewing, else to the volume.
    CBisChange();
    Com->setText(p.Comment);
    Edit_summ->clear();
    Edit_USD->clear();
    QString party;
    OtcPartName(p.PartnerId, party);
    CBag->setCurrentIndex(CBag->findText(party));
    if (CBag->currentIndex() < 0)
        CBag->setEditText(party);
    Recalc();
    (Mode == 2 ? Com : Vol)->setFocus();
}

void TOff_in::CBisChange()
{
    // With no selection, as after typed text, the instrument chosen before is kept.
    if (CBis->currentIndex() >= 0)
        IssueIdx = CBis->currentData().toInt();
    const int key = settleKey();
    // Key 1 shows volume and hides the lot fields; keys 5 and 18 count lots; any other key leaves
    // the labels and visibility unchanged. The USD price shows only for key 5.
    const bool lots = key == 5 || key == 18;
    if (key == 1 || lots) {
        Label_Vol->setText(key == 1 ? QStringLiteral("Объём") : QStringLiteral("Кол-во лотов"));
        for (QWidget *w : {static_cast<QWidget *>(Label_Lot), static_cast<QWidget *>(Edit_lot),
                           static_cast<QWidget *>(Label_quant), static_cast<QWidget *>(Edit_quan)})
            w->setVisible(lots);
        Label_USD->setVisible(key == 5);
        Edit_USD->setVisible(key == 5);
    }
    Recalc();
    ApplyCondition();
}

void TOff_in::showConversionError(const QString &text)
{
    platform::showError(ConversionText(text), this);
}

void TOff_in::Recalc()
{
    const TIssueRec *is = IssueAt(IssueIdx);
    if (is) {
        OfferCalcIn in;
        in.SettleKey = is->OptionKey;
        in.Sale = RGTyp->ItemIndex() == 1;
        in.Price = pr->text();
        in.Volume = Vol->text();
        in.Lot = is->LotSize;
        in.Face = is->Nominal;
        in.Accrued = is->Accrued;
        in.Multiplier = is->Multiplier;
        in.DollarRate = is->DollarRate;
        in.BuyCom = is->Commission1;
        in.SellCom = is->Commission2;
        // The rights flag is set when the instrument's sector has a PrivIndex entry.
        in.RightsRow = PrivIndex(is->SectorId) >= 0;
        in.LotText = Edit_lot->text();
        in.QuanText = Edit_quan->text();
        in.UsdText = Edit_USD->text();
        in.SumText = Edit_summ->text();
        // The texts of the computed fields go in as well, so OfferRecalc can keep or replace each
        // one.
        const OfferCalcOut out = OfferRecalc(in);
        Edit_lot->setText(out.LotText);
        Edit_quan->setText(out.QuanText);
        Edit_USD->setText(out.UsdText);
        Edit_summ->setText(out.SumText);
        if (in.SettleKey == 1 || in.SettleKey == 5 || in.SettleKey == 18) {
            Edit_USD->setVisible(out.UsdVisible);
            Label_USD->setVisible(out.UsdVisible);
        }
        // On a conversion error the message shows and the conditions and counterparties are not
        // refilled.
        if (out.ConversionError) {
            showConversionError(out.Unreadable);
            return;
        }
    }
    // the settlement conditions of the instrument's key, in table order
    const int key = settleKey();
    CBCC->clear();
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.SectorId == key)
            CBCC->addItem(c.Code, c.Id);
    int selected = 0;
    // The stored condition stays selected when the new key lists it; otherwise the first entry is
    // taken. For example, a stored id missing under the new key is replaced by the id of the first
    // listed code.
    if (OrderParams.ConditionId != 0) {
        const int found = CBCC->findData(OrderParams.ConditionId);
        if (found >= 0)
            selected = found;
    }
    // An empty list gets index -1, and ApplyCondition then returns without changes.
    CBCC->setCurrentIndex(CBCC->count() ? selected : -1);
    ApplyCondition();
    // The loop does not stop at a match, so with duplicate codes the last matching id is stored.
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.SectorId == key && c.Code == CBCC->currentText())
            OrderParams.ConditionId = c.Id;
    FillSpecialConditions();
    // The party text is saved before clearing, so a typed or chosen name survives the refill.
    const QString party = CBag->currentText();
    CBag->clear();
    // Only parties whose Number2 equals the instrument's sector are offered; with no instrument
    // the list stays empty.
    if (is)
        for (const TPartRec &p : WsSession.OtcParts)
            if (p.Number2 == is->SectorId)
                CBag->addItem(p.Name, p.Id);
    CBag->setCurrentIndex(CBag->findText(party));
    if (CBag->currentIndex() < 0)
        CBag->setEditText(party);
}

void TOff_in::ApplyCondition()
{
    const TIssueRec *is = IssueAt(IssueIdx);
    // No instrument, no condition text or no matching row leaves the panels and OrderParams as
    // they are.
    if (!is || CBCC->currentText().isEmpty())
        return;
    const TCalcConditionRec *row = nullptr;
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.SectorId == is->OptionKey && c.Code == CBCC->currentText()) {
            row = &c;
            break;
        }
    if (!row)
        return;
    Panel_comment->setEnabled(true);
    OrderParams.ConditionId = row->Id;
    // Sign "--" opens the special conditions and settlement details, enables the date and clears
    // ClientId.
    if (row->Sign == QLatin1String("--")) {
        FillSpecialConditions();
        Edit_Srok->setEnabled(true);
        Panel_Cond->show();
        Panel_Cond->setEnabled(true);
        GroupBox_Recv->setEnabled(true);
        Recv->setEnabled(true);
        OrderParams.ClientId = 0;
        return;
    }
    // Any other sign drops the special condition and offer text. The date stays editable only for
    // "-+".
    OrderParams.Condition2Id = 0;
    OrderParams.OfferText.clear();
    Panel_Cond->hide();
    Panel_Cond->setEnabled(false);
    Edit_Srok->setEnabled(row->Sign == QLatin1String("-+"));
}

void TOff_in::FillSpecialConditions()
{
    SPcond->clear();
    const int key = settleKey();
    // Only special conditions of this key under the current settlement condition are listed; with
    // no SpecialConditions hook the list stays empty.
    if (SpecialConditions)
        for (const TSpecialConditionRec &s : *SpecialConditions)
            if (s.SectorId == key && s.CalcConditionId == OrderParams.ConditionId)
                SPcond->addItem(s.Code, s.Id);
    int selected = 0;
    // The stored special condition stays selected when listed, otherwise the first entry is taken;
    // Condition2Id is not rewritten here.
    if (OrderParams.Condition2Id != 0) {
        const int found = SPcond->findData(OrderParams.Condition2Id);
        if (found >= 0)
            selected = found;
    }
    SPcond->setCurrentIndex(SPcond->count() ? selected : -1);
}

void TOff_in::SPcondChange()
{
    const int key = settleKey();
    // The last matching code wins; no match leaves Condition2Id as it was.
    if (SpecialConditions)
        for (const TSpecialConditionRec &s : *SpecialConditions)
            if (s.SectorId == key && s.Code == SPcond->currentText())
                OrderParams.Condition2Id = s.Id;
}

void TOff_in::RG_ExitClick()
{
    // Index 1 is Безотзывная and shows the time limit; the revocable choice also clears the stored
    // time.
    if (RG_Exit->ItemIndex() == 1) {
        Panel_Srok->show();
    } else {
        Panel_Srok->hide();
        OrderParams.ValidTime.clear();
    }
    // Either choice resets the time to now plus 0.042 in the clock's units, cut to whole minutes.
    Srok_Time->setTime(minutesOf(now() + 0.042));
}

void TOff_in::Srok_TimeChange()
{
    const QTime current = minutesOf(now());
    const QTime chosen = Srok_Time->time();
    // A time at or before the current minute is raised to it; a later time keeps its hour and
    // minute. With the clock at 14:30:20, 14:10 becomes 14:30, while 15:05 stays.
    Srok_Time->setTime(chosen <= current ? current : QTime(chosen.hour(), chosen.minute(), 0));
}

bool TOff_in::FormClose(int r)
{
    // Cancel closes without any check.
    if (r != mrOk && r != mrNo)
        return true;
    OfferForm f;
    f.Mode = Mode;
    f.IssueText = CBis->currentText();
    // The instrument is taken from the code text against the whole table; an unknown code leaves
    // IssueIdx and the form's issue id unset.
    f.IssueIdx = FindIssueByCode(f.IssueText);
    if (f.IssueIdx >= 0) {
        IssueIdx = f.IssueIdx;
        f.IssueId = IssueAt(f.IssueIdx)->IssueId;
    }
    f.Volume = Vol->text();
    f.Price = pr->text();
    f.Sale = RGTyp->ItemIndex() == 1;
    f.Party = CBag->currentText();
    // Party and settlement condition take the first match by name or code; the special condition
    // takes the last.
    for (const TPartRec &p : WsSession.OtcParts)
        if (p.Name == f.Party) {
            f.PartyId = p.Id;
            break;
        }
    f.Condition = CBCC->currentText();
    const int key = settleKey();
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.SectorId == key && c.Code == f.Condition) {
            f.ConditionId = c.Id;
            break;
        }
    // The special condition is checked only when its panel is visible, as ApplyCondition left it.
    f.SpecialShown = Panel_Cond->isVisible();
    if (SpecialConditions)
        for (const TSpecialConditionRec &s : *SpecialConditions)
            if (s.SectorId == key && s.Code == SPcond->currentText())
                f.SpecialId = s.Id;
    f.Details = Recv->text();
    f.Comment = Com->text();
    f.Date = Edit_Srok->date().toString(QStringLiteral("dd.MM.yyyy"));
    f.Irrevocable = RG_Exit->ItemIndex() == 1;
    f.Time = Srok_Time->time().toString(QStringLiteral("HH:mm"));
    // When no ConfirmActions hook is set, confirmation counts as given without asking.
    auto confirm = [this] {
        return !ConfirmActions ||
               platform::messageBox(QStringLiteral("Добавить офферту ?"), platform::captionWarning(),
                                    platform::BoxButtons::OkCancel, platform::BoxIcon::Question, platform::BoxButton::None, this) == platform::BoxButton::Ok;
    };
    const OfferCheck c = CheckOffer(f, OrderParams, confirm);
    // Declining the question keeps the dialog open with no message.
    if (c.cancelled)
        return false;
    if (c.fault) {
        if (c.fault->Conversion)
            platform::showError(c.fault->Text, this);
        else
            platform::showWarning(c.fault->Text, this);
        // Focus is found by object name, which is why the constructor names every field.
        if (auto *w = findChild<QWidget *>(c.fault->Focus))
            w->setFocus();
        return false;
    }
    return true;
}

void TOff_in::done(int r)
{
    if (!FormClose(r))
        return;
    // OK and Отказ leave polling paused and EntryDialogOpen set; only other results resume and
    // clear them.
    if (r != mrOk && r != mrNo) {
        TTradeStream *s = OrderStream();
        if (PauseOnEntry && s)
            s->ResumePolling();
        EntryDialogOpen = 0;
    }
    QDialog::done(r);
}

bool TOff_in::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (watched != Vol && watched != pr))
        return QDialog::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    // Keys without text, as well as Backspace and Delete, keep their normal behaviour.
    if (k->text().isEmpty() || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete)
        return QDialog::eventFilter(watched, event);
    // a key with Ctrl, Alt or Meta is a command (Ctrl+A selects the field),
    // never a character of the field
    if (const std::optional<KeyAction> command = CommandKey(*k))
        return *command == KeyAction::Swallow || QDialog::eventFilter(watched, event);
    const QChar c = k->text().front();
    // The filters decide about characters typed into the fields: Tab, Enter
    // and Esc (which carry a control character) do what they do in the rest
    // of the dialog.
    if (c.unicode() < 32)
        return QDialog::eventFilter(watched, event);
    // Returning false lets the field insert the digit itself.
    if (c.isDigit() && c.unicode() < 128)
        return false;
    if (watched == pr && IsDecimalKey(c)) {
        // The decimal key of either layout types the point, also a second
        // one. The insertion is an edit of the field: its change handler
        // recalculates once, as for any other key.
        pr->insert(QStringLiteral("."));
        return true;
    }
    // Any other printable character, including a point or comma in the volume field, is dropped.
    return true;
}

} // namespace orders::negotiated
