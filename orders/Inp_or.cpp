/*
 * Builds and drives the order entry dialog. Its six tab pages (securities, REPO, currency,
 * off-system, futures and MKR) read and write the shared record OrderParams. RefreshIssueLists
 * fills each page's instrument lists from the issue table by sector, regime letter and mode.
 * FormShow picks the page and the current instrument FCurIssue and runs the fillers, and a tab
 * chosen by the trader goes through TabChosen. Handlers recompute dependent fields and accounts,
 * and an event filter applies the price, volume and rate key rules and the tab keys. On OK, done
 * restores the prepared record and lets the shown page's Check function validate it and write it.
 */
#include "orders/Inp_or.h"

#include "orders/issue_lookup.h"
#include "orders/order_calc.h"
#include "orders/order_checks.h"
#include "orders/order_fill.h"
#include "orders/radio_group.h"
#include "platform/dialog_buttons.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orders {

using workstation::OrderParams;
using workstation::TIssueRec;

namespace {

// The first letter of the regime, or 0 when there is no instrument or the regime is empty; most
// choices below branch on it.
char firstRegime(const TIssueRec *is) { return is && is->Regime.length() > 0 ? is->Regime.text[0] : 0; }
// The whole regime without surrounding blanks, for whole-string comparisons such as "t4" and "ct".
QByteArray regimeOf(const TIssueRec *is) { return is ? is->Regime.bytes().trimmed() : QByteArray(); }

double trimmedDouble(const QLineEdit *e, bool &ok)
{
    // The value starts at 0; ok reports whether the text parsed as a number.
    double v = 0;
    ok = ReadNumber(e->text(), v);
    return v;
}

} // namespace

// ---- construction ------------------------------------------------------------------

QLineEdit *TOrd_in::edit(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    // A maxLength of 0 leaves the field's default limit.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QComboBox *TOrd_in::combo(const QString &name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    return c;
}

void TOrd_in::priceKeys(QLineEdit *e)
{
    // The "keys" property names the rule fieldKey applies to the field; eventFilter ignores a
    // field without it.
    e->setProperty("keys", QStringLiteral("price"));
    numberKeys(e);
}

void TOrd_in::volumeKeys(QLineEdit *e)
{
    e->setProperty("keys", QStringLiteral("volume"));
    numberKeys(e);
}

void TOrd_in::rateKeys(QLineEdit *e)
{
    e->setProperty("keys", QStringLiteral("rate"));
    numberKeys(e);
}

void TOrd_in::numberKeys(QLineEdit *e)
{
    // The same rules serve typed keys, through eventFilter, and pastes, through the guard; both
    // decide with fieldKey on the text, caret and selection.
    e->installEventFilter(this);
    // a paste is typed through the same filter, whole or not at all
    platform::GuardNumberField(e, [this, e](const platform::FieldTyping &at, QChar c) {
        return TypedChar(fieldKey(e, at.Text, at.Caret, at.Selection, c, false), c);
    });
}

TOrd_in::TOrd_in(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Ord_in"));
    setWindowTitle(QStringLiteral("Заявка"));
    auto *lay = new QVBoxLayout(this);
    TN1 = new QTabWidget(this);
    TN1->setObjectName(QStringLiteral("TN1"));
    TN1->setUsesScrollButtons(false); // the dialog is as wide as its tabs
    lay->addWidget(TN1);
    // Tab i is made from entry i of each of the three arrays, so names, captions and members stay
    // in the same order.
    const QStringList names{"TS2", "TS3", "TS4", "TS5", "TS6", "TS7"};
    const QStringList captions{"ЦБ", "Репо", "Валюта", "Внебирж.", "Сроч. Контракты", "МКР"};
    QWidget **pages[] = {&TS2, &TS3, &TS4, &TS5, &TS6, &TS7};
    for (int i = 0; i < 6; ++i) {
        *pages[i] = new QWidget(TN1);
        (*pages[i])->setObjectName(names[i]);
        TN1->addTab(*pages[i], captions[i]);
    }
    buildSecurities();
    buildRepo();
    buildCurrency();
    buildOffSystem();
    buildFutures();
    buildMkr();
    // Every tab starts hidden and disabled; RefreshIssueLists shows a page once it lists an
    // instrument the user may trade.
    for (int i = 0; i < 6; ++i)
        ShowTab(i, false);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("ОК"), QStringLiteral("Cancel"), BBOk, BBCancel,
                                              QStringLiteral("BBOk"), QStringLiteral("BBCancel"));
    lay->addLayout(buttons);
    connect(BBOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(BBCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // However the trader brings a tab forward (a click, Ctrl+Tab,
    // Ctrl+Shift+Tab, the arrows on the focused tab bar), the tab's record
    // and filler follow it. The dialog's own changes of the page fill by
    // themselves.
    connect(TN1, &QTabWidget::currentChanged, this, [this](int i) {
        // While m_settingPage is set, or when no tab is current, the index is only stored in
        // m_page. Any other change is the trader's and goes to TabChosen, which compares it with
        // the stored m_page.
        if (m_settingPage || i < 0)
            m_page = TN1->currentIndex();
        else
            TabChosen(i);
    });
    // The tab keys reach the dialog wherever the focus is: a list would take
    // Ctrl+PgDn for its next item and Ctrl+Tab for its search.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    resize(384, 493);
}

void TOrd_in::buildSecurities()
{
    auto *f = new QFormLayout(TS2);
    CBIs = combo("CBIs", TS2);
    CBIsAuk = combo("CBIsAuk", TS2);
    auto *issues = new QHBoxLayout;
    issues->addWidget(CBIs);
    issues->addWidget(CBIsAuk);
    f->addRow(QStringLiteral("ЦБ"), issues);
    // The kind, type and auction-type groups and the auction list are hidden at the end of this
    // method; the fillers and handlers show them by regime.
    RGOb = new RadioGroup("RGOb", QStringLiteral("Вид"), {"Системная", "Внесистемная"}, TS2);
    RGTyp = new RadioGroup("RGTyp", QString(), {"Покупка", "Продажа"}, TS2);
    RGVid = new RadioGroup("RGVid", QStringLiteral("Тип"), {"Обычная", "Снять остаток", "Все и немедленно"}, TS2);
    RGtypAuk = new RadioGroup("RGtypAuk", QStringLiteral("Тип"), {"Конкурентная", "Неконкурентная"}, TS2);
    auto *groups = new QHBoxLayout;
    groups->addWidget(RGOb);
    groups->addWidget(RGTyp);
    groups->addWidget(RGVid);
    groups->addWidget(RGtypAuk);
    f->addRow(groups);
    Vol = edit("Vol", 10, TS2);
    Pr = edit("Pr", 10, TS2);
    Sum = edit("Sum", 0, TS2);
    // The sum starts as a computed, read-only field; setSumTyped(true) opens it only for an amount
    // the trader types.
    setSumTyped(false);
    Lot = edit("Lot", 0, TS2);
    // The lot and the piece count are only shown, never typed.
    Lot->setReadOnly(true);
    Eclv = edit("Eclv", 0, TS2);
    Eclv->setReadOnly(true);
    Com = edit("Com", 20, TS2);
    f->addRow(QStringLiteral("Объем"), Vol);
    f->addRow(QStringLiteral("Цена"), Pr);
    f->addRow(QStringLiteral("Сумма"), Sum);
    f->addRow(QStringLiteral("Лот"), Lot);
    f->addRow(QStringLiteral("Кол-во штук"), Eclv);
    Label29 = new QLabel(QStringLiteral("Комментарий"), TS2);
    Label29->setObjectName("Label29");
    f->addRow(Label29, Com);
    auto *depo = new QGroupBox(QStringLiteral("Ценные бумаги"), TS2);
    auto *df = new QFormLayout(depo);
    CBCli = combo("CBCli", depo);
    CBCliName = combo("CBCliName", depo);
    SubKod = edit("SubKod", 12, depo);
    df->addRow(QStringLiteral("Депонент"), CBCli);
    df->addRow(QStringLiteral("Наименование"), CBCliName);
    df->addRow(QStringLiteral("Код клиента"), SubKod);
    f->addRow(depo);
    auto *money = new QGroupBox(QStringLiteral("Денежные счета"), TS2);
    auto *mf = new QFormLayout(money);
    CBKodAcc = combo("CBKodAcc", money);
    AccName = edit("AccName", 0, money);
    AccName->setReadOnly(true);
    CBAccount = combo("CBAccount", money);
    mf->addRow(QStringLiteral("Код"), CBKodAcc);
    mf->addRow(QStringLiteral("Наименование"), AccName);
    mf->addRow(QStringLiteral("Счёт"), CBAccount);
    f->addRow(money);
    RGVid->hide();
    RGtypAuk->hide();
    RGOb->hide();
    CBIsAuk->hide();
    volumeKeys(Vol);
    priceKeys(Pr);
    // The auction's amount takes any character, typed or pasted, and OK's
    // check reads it; a key held with Ctrl, Alt or Meta types nothing into
    // it and a paste goes in whole or not at all, as in every amount.
    platform::GuardNumberField(Sum, [](const platform::FieldTyping &, QChar c) { return std::optional<QChar>(c); });
    // Handlers on the user's own actions only.
    connect(CBIs, &QComboBox::activated, this, [this] { CBIsChange(); });
    connect(CBIsAuk, &QComboBox::activated, this, [this] { CBIsAukChange(); });
    connect(RGtypAuk, &RadioGroup::clicked, this, [this] { RGtypAukClick(); });
    connect(RGOb, &RadioGroup::clicked, this, [this] { RGObClick(); });
    connect(RGTyp, &RadioGroup::clicked, this, [this] { RecalcSum(); });
    connect(Vol, &QLineEdit::textEdited, this, [this] { RecalcSum(); });
    connect(Pr, &QLineEdit::textEdited, this, [this] { RecalcSum(); });
    connect(CBCli, &QComboBox::activated, this, [this] { CBCliChange(); });
    // The code and name lists are filled in step with the same rows, so choosing a name selects
    // the same index in the code list before the deponent handler runs.
    connect(CBCliName, &QComboBox::activated, this, [this](int i) {
        CBCli->setCurrentIndex(i);
        CBCliChange();
    });
    connect(CBKodAcc, &QComboBox::activated, this, [this] { CBKodAccChange(); });
    // The same pairing for the money accounts: number and code lists share their indexes.
    connect(CBAccount, &QComboBox::activated, this, [this](int i) {
        CBKodAcc->setCurrentIndex(i);
        CBKodAccChange();
    });
}

void TOrd_in::buildRepo()
{
    auto *f = new QFormLayout(TS3);
    // Puts a narrow fixed-width button after the widget on one row and hands the button back
    // through b.
    auto withButton = [this](QWidget *w, QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, TS3);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(28);
        auto *h = new QHBoxLayout;
        h->addWidget(w, 1);
        h->addWidget(b);
        return h;
    };
    CBrep = combo("CBrep", TS3);
    f->addRow(QStringLiteral("Контракт"), withButton(CBrep, infRepo, "infRepo", QStringLiteral("?")));
    RGTypRep = new RadioGroup("RGTypRep", QString(), {"Привлечение кредита", "Выдача кредита"}, TS3);
    // The side group is disabled: FillRepo sets the side from the record.
    RGTypRep->setEnabled(false);
    f->addRow(RGTypRep);
    SumRep = edit("SumRep", 10, TS3);
    f->addRow(QStringLiteral("Сумма РЕПО (лотов)"), SumRep);
    sum_in_rub = new QLabel(TS3);
    sum_in_rub->setObjectName("sum_in_rub");
    f->addRow(sum_in_rub);
    PrRep = edit("PrRep", 7, TS3);
    f->addRow(QStringLiteral("Cтавка, % годовых"), PrRep);
    LengthRep = edit("LengthRep", 3, TS3);
    // The term is not typed: contractChosen sets it from the chosen contract.
    LengthRep->setEnabled(false);
    f->addRow(QStringLiteral("Срок РЕПО"), LengthRep);
    CBissRep = combo("CBissRep", TS3);
    auto *collateral = withButton(CBissRep, infObes, "infObes", QStringLiteral("?"));
    ButtonShowObes = new QPushButton(QStringLiteral(">>"), TS3);
    ButtonShowObes->setObjectName("ButtonShowObes");
    ButtonShowObes->setFixedWidth(28);
    collateral->addWidget(ButtonShowObes);
    f->addRow(QStringLiteral("Обеспечение"), collateral);
    LabelcalcQobes = new QLabel(QStringLiteral("расчетное кол-во обеспечения:"), TS3);
    LabelcalcQobes->setObjectName("LabelcalcQobes");
    LabelcalcQobes->setWordWrap(true);
    f->addRow(LabelcalcQobes);
    CBCliRep_portfolio = combo("CBCliRep_portfolio", TS3);
    f->addRow(QStringLiteral("Торговая пара"), withButton(CBCliRep_portfolio, ifClCode, "ifClCode", QStringLiteral("?")));
    DepoACC = new QLabel(QStringLiteral("ДЕПО cчет : "), TS3);
    DepoACC->setObjectName("DepoACC");
    MoneyACC = new QLabel(QStringLiteral("Денежный счет: "), TS3);
    MoneyACC->setObjectName("MoneyACC");
    f->addRow(DepoACC);
    f->addRow(MoneyACC);
    ComRep = edit("ComRep", 20, TS3);
    f->addRow(QStringLiteral("Комментарий"), ComRep);
    RGdirect = new RadioGroup("RGdirect", QString(), {"Безадресная", "Адресная"}, TS3);
    // Only the non-addressed choice is set here and the group stays disabled; FillAccounts enables
    // the addressed client list only when item 1 is chosen.
    RGdirect->setEnabled(false);
    RGdirect->SetItemIndex(0);
    f->addRow(RGdirect);
    CBDirect_client = combo("CBDirect_client", TS3);
    CBDirect_client->setEnabled(false);
    f->addRow(CBDirect_client);
    volumeKeys(SumRep);
    volumeKeys(LengthRep);
    rateKeys(PrRep);
    connect(CBrep, &QComboBox::activated, this, [this] { CBrepChange(); });
    connect(CBissRep, &QComboBox::activated, this, [this] { CBissRepChange(); });
    connect(CBCliRep_portfolio, &QComboBox::activated, this, [this] { CBCliRep_portfolioChange(); });
    // A change of side or addressing refills the REPO page's client list through FillAccounts.
    connect(RGTypRep, &RadioGroup::clicked, this, [this] { FillAccounts(pgRepo); });
    connect(RGdirect, &RadioGroup::clicked, this, [this] { FillAccounts(pgRepo); });
    // The lots and the term recompute the rouble amount label.
    connect(SumRep, &QLineEdit::textEdited, this, [this] { sum_in_rubRecalc(); });
    connect(LengthRep, &QLineEdit::textEdited, this, [this] { sum_in_rubRecalc(); });
    connect(infRepo, &QPushButton::clicked, this, [this] { infRepoClick(); });
    connect(infObes, &QPushButton::clicked, this, [this] { infObesClick(); });
    connect(ifClCode, &QPushButton::clicked, this, [this] { ifClCodeClick(); });
    connect(ButtonShowObes, &QPushButton::clicked, this, [this] { ButtonShowObesClick(); });
}

void TOrd_in::buildCurrency()
{
    auto *f = new QFormLayout(TS4);
    CBVal = combo("CBVal", TS4);
    f->addRow(QStringLiteral("Инструмент"), CBVal);
    RGObVal = new RadioGroup("RGObVal", QStringLiteral(" Вид "), {"Системная", "Внесистемная"}, TS4);
    // The system or off-system choice starts fixed on system; CurrencyInstrumentChanged opens it
    // for issue type 1.
    RGObVal->setEnabled(false);
    RGObVal->SetItemIndex(0);
    RGTypVal = new RadioGroup("RGTypVal", QString(), {"Покупка", "Продажа"}, TS4);
    RGVidVal = new RadioGroup("RGVidVal", QStringLiteral("Тип"), {"Обычная", "Снять остаток", "Все и немедленно"}, TS4);
    auto *groups = new QHBoxLayout;
    groups->addWidget(RGObVal);
    groups->addWidget(RGTypVal);
    groups->addWidget(RGVidVal);
    f->addRow(groups);
    VolVal = edit("VolVal", 7, TS4);
    PrVal = edit("PrVal", 9, TS4);
    LotVal = edit("LotVal", 7, TS4);
    LotVal->setReadOnly(true);
    sumVal = edit("sumVal", 0, TS4);
    sumVal->setReadOnly(true);
    f->addRow(QStringLiteral("Объем"), VolVal);
    f->addRow(QStringLiteral("Курс"), PrVal);
    f->addRow(QStringLiteral("Лот"), LotVal);
    f->addRow(QStringLiteral("Сумма"), sumVal);
    GBPartner = new QGroupBox(QStringLiteral(" Контрагент "), TS4);
    GBPartner->setObjectName("GBPartner");
    auto *pl = new QHBoxLayout(GBPartner);
    CBPartner = combo("CBPartner", GBPartner);
    CBPartnerKod = combo("CBPartnerKod", GBPartner);
    pl->addWidget(CBPartner, 2);
    pl->addWidget(CBPartnerKod, 1);
    // The partner box stays hidden until the off-system kind is chosen.
    GBPartner->hide();
    f->addRow(GBPartner);
    golabel = new QLabel(QStringLiteral("Гарантийное обеспечение"), TS4);
    golabel->setObjectName("golabel");
    GOCB = combo("GOCB", TS4);
    f->addRow(golabel, GOCB);
    // The guarantee row stays hidden until FillGuarantee finds that the instrument qualifies.
    f->setRowVisible(GOCB, false);
    ComVal = edit("ComVal", 20, TS4);
    Label31 = new QLabel(QStringLiteral("Комментарий"), TS4);
    Label31->setObjectName("Label31");
    f->addRow(Label31, ComVal);
    ElGB_Val_Client = new QGroupBox(QStringLiteral("Клиентская заявка"), TS4);
    ElGB_Val_Client->setObjectName("ElGB_Val_Client");
    // The client box starts unchecked; checking it enables and fills the client code list through
    // ElGB_Val_ClientClick.
    ElGB_Val_Client->setCheckable(true);
    ElGB_Val_Client->setChecked(false);
    auto *cl = new QFormLayout(ElGB_Val_Client);
    CBvalCli = combo("CBvalCli", ElGB_Val_Client);
    cl->addRow(QStringLiteral("Код клиента"), CBvalCli);
    f->addRow(ElGB_Val_Client);
    volumeKeys(VolVal);
    priceKeys(PrVal);
    connect(CBVal, &QComboBox::activated, this, [this] { CBValChange(); });
    connect(RGObVal, &RadioGroup::clicked, this, [this] { CurrencyInstrumentChanged(); });
    // The partner name and code lists share their item data, the firm's index, so a choice in one
    // selects the same firm in the other.
    connect(CBPartner, &QComboBox::activated, this, [this] { CBPartnerChange(CBPartner); });
    connect(CBPartnerKod, &QComboBox::activated, this, [this] { CBPartnerChange(CBPartnerKod); });
    connect(ElGB_Val_Client, &QGroupBox::clicked, this, [this] { ElGB_Val_ClientClick(); });
    connect(VolVal, &QLineEdit::textEdited, this, [this] { RecalcCurrencySum(); });
    connect(PrVal, &QLineEdit::textEdited, this, [this] { RecalcCurrencySum(); });
    connect(RGTypVal, &RadioGroup::clicked, this, [this] { RecalcCurrencySum(); });
}

void TOrd_in::buildOffSystem()
{
    auto *f = new QFormLayout(TS5);
    CBVneb = combo("CBVneb", TS5);
    f->addRow(QStringLiteral("Инструмент"), CBVneb);
    RGTypVneb = new RadioGroup("RGTypVneb", QString(), {"Покупка", "Продажа"}, TS5);
    f->addRow(RGTypVneb);
    Edit_Srok = new QDateEdit(TS5);
    Edit_Srok->setObjectName("Edit_Srok");
    Edit_Srok->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    Edit_Srok->setCalendarPopup(true);
    f->addRow(QStringLiteral("Дата исполнения"), Edit_Srok);
    Edit_Vol = edit("Edit_Vol", 7, TS5);
    Edit_price = edit("Edit_price", 9, TS5);
    Edit_lot = edit("Edit_lot", 7, TS5);
    Edit_USD = edit("Edit_USD", 0, TS5);
    Edit_quan = edit("Edit_quan", 0, TS5);
    Edit_summ = edit("Edit_summ", 0, TS5);
    // The lot, the dollar price, the piece count and the sum are computed by RecalcOffSystem,
    // never typed.
    for (QLineEdit *e : {Edit_lot, Edit_USD, Edit_quan, Edit_summ})
        e->setReadOnly(true);
    Label_Vol = new QLabel(QStringLiteral("Кол-во лотов"), TS5);
    Label_Vol->setObjectName("Label_Vol");
    f->addRow(Label_Vol, Edit_Vol);
    f->addRow(QStringLiteral("Цена"), Edit_price);
    f->addRow(QStringLiteral("Лот"), Edit_lot);
    f->addRow(QStringLiteral("Цена в USD"), Edit_USD);
    f->addRow(QStringLiteral("Кол-во штук"), Edit_quan);
    f->addRow(QStringLiteral("Сумма"), Edit_summ);
    CBCC_Vneb = combo("CBCC_Vneb", TS5);
    f->addRow(QStringLiteral("Условия расчётов"), CBCC_Vneb);
    ComVneb = edit("ComVneb", 20, TS5);
    f->addRow(QStringLiteral("Комментарий"), ComVneb);
    volumeKeys(Edit_Vol);
    priceKeys(Edit_price);
    connect(CBVneb, &QComboBox::activated, this, [this] { CBVnebChange(); });
    // Volume, price and side each recompute the computed fields and the settlement conditions.
    connect(Edit_Vol, &QLineEdit::textEdited, this, [this] { RecalcOffSystem(); });
    connect(Edit_price, &QLineEdit::textEdited, this, [this] { RecalcOffSystem(); });
    connect(RGTypVneb, &RadioGroup::clicked, this, [this] { RecalcOffSystem(); });
}

void TOrd_in::buildFutures()
{
    auto *f = new QFormLayout(TS6);
    CBFut = combo("CBFut", TS6);
    f->addRow(QStringLiteral("Контракт"), CBFut);
    RGTypFut = new RadioGroup("RGTypFut", QString(), {"Покупка", "Продажа"}, TS6);
    RGvidFut = new RadioGroup("RGvidFut", QStringLiteral("Тип"), {"Обычная", "Снять остаток", "Все и немедленно"}, TS6);
    RGMarket = new RadioGroup("RGMarket", QString(), {"Рыночная", "Лимитированная"}, TS6);
    RGHed = new RadioGroup("RGHed", QString(), {"Хеджевая", "Спекулятивная"}, TS6);
    auto *g1 = new QHBoxLayout;
    g1->addWidget(RGTypFut);
    g1->addWidget(RGvidFut);
    auto *g2 = new QHBoxLayout;
    g2->addWidget(RGMarket);
    g2->addWidget(RGHed);
    f->addRow(g1);
    f->addRow(g2);
    VolFut = edit("VolFut", 7, TS6);
    PrFut = edit("PrFut", 8, TS6);
    f->addRow(QStringLiteral("Объем"), VolFut);
    f->addRow(QStringLiteral("Цена"), PrFut);
    EditSrokFut = new QDateEdit(TS6);
    EditSrokFut->setObjectName("EditSrokFut");
    EditSrokFut->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    EditSrokFut->setCalendarPopup(true);
    f->addRow(QStringLiteral("Дата хеджирования"), EditSrokFut);
    CBCliFut = combo("CBCliFut", TS6);
    CBCliNameFut = combo("CBCliNameFut", TS6);
    f->addRow(QStringLiteral("Код клиента"), CBCliFut);
    f->addRow(CBCliNameFut);
    ComFut = edit("ComFut", 20, TS6);
    f->addRow(QStringLiteral("Комментарий"), ComFut);
    volumeKeys(VolFut);
    priceKeys(PrFut);
    connect(RGMarket, &RadioGroup::clicked, this, [this] { RGMarketClick(); });
    connect(RGHed, &RadioGroup::clicked, this, [this] { RGHedClick(); });
    connect(CBFut, &QComboBox::activated, this, [this] { CBFutChange(); });
    // The client code and name lists are filled in step, so each follows the other by index.
    connect(CBCliFut, &QComboBox::activated, this, [this](int i) { CBCliNameFut->setCurrentIndex(i); });
    connect(CBCliNameFut, &QComboBox::activated, this, [this](int i) { CBCliFut->setCurrentIndex(i); });
}

void TOrd_in::buildMkr()
{
    auto *f = new QFormLayout(TS7);
    CBKFIs = combo("CBKFIs", TS7);
    f->addRow(QStringLiteral("Инструмент"), CBKFIs);
    RGMKRTyp = new RadioGroup("RGMKRTyp", QString(), {"Покупка  кредита", "Продажа кредита"}, TS7);
    RGMKRTyp->setEnabled(false);
    f->addRow(RGMKRTyp);
    _KFSumma = edit("_KFSumma", 0, TS7);
    KFPrice = edit("KFPrice", 0, TS7);
    KFStav = edit("KFStav", 0, TS7);
    f->addRow(QStringLiteral("Количество"), _KFSumma);
    f->addRow(QStringLiteral("Ставка на срок"), KFPrice);
    f->addRow(QStringLiteral("Ставка до востребования"), KFStav);
    auto *money = new QGroupBox(QStringLiteral("Денежные счета"), TS7);
    auto *mf = new QFormLayout(money);
    CBKFKodAcc = combo("CBKFKodAcc", money);
    KFAccName = edit("KFAccName", 0, money);
    KFAccName->setReadOnly(true);
    CBKFAccount = combo("CBKFAccount", money);
    mf->addRow(QStringLiteral("Код"), CBKFKodAcc);
    mf->addRow(QStringLiteral("Наименование"), KFAccName);
    mf->addRow(QStringLiteral("Счёт"), CBKFAccount);
    f->addRow(money);
    ButtonLimDep = new QPushButton(QStringLiteral("Лимиты"), TS7);
    ButtonLimDep->setObjectName("ButtonLimDep");
    f->addRow(ButtonLimDep);
    volumeKeys(_KFSumma);
    priceKeys(KFPrice);
    priceKeys(KFStav);
    // A rate longer than the current instrument's precision and decimals allow is wiped as it is
    // typed, not cut short.
    auto priceChange = [this](QLineEdit *e) {
        const TIssueRec *is = IssueAt(FCurIssue);
        if (is && PriceTextTooLong(e->text(), is->Precision, is->Decimals))
            e->clear();
    };
    connect(KFPrice, &QLineEdit::textEdited, this, [=, this] { priceChange(KFPrice); });
    connect(KFStav, &QLineEdit::textEdited, this, [=, this] { priceChange(KFStav); });
    connect(CBKFIs, &QComboBox::activated, this, [this] { CBKFIsChange(); });
    connect(ButtonLimDep, &QPushButton::clicked, this, [this] { ButtonLimDepClick(); });
    connect(CBKFKodAcc, &QComboBox::activated, this, [this] { CBKFKodAccChange(); });
    connect(CBKFAccount, &QComboBox::activated, this, [this](int i) {
        CBKFKodAcc->setCurrentIndex(i);
        CBKFKodAccChange();
    });
}

// ---- instrument lists ---------------------------------------------------------------

int TOrd_in::pageOfSector(int32_t sector) const
{
    // Maps a sector number to its page; every sector not listed, 0 included, falls to the
    // securities page.
    switch (sector) {
    case 3: return pgFutures;
    case 11: return pgMkr;
    case 16:
    case 32: return pgRepo;
    case 18:
    case 26:
    case 27:
    case 30: return pgCurrency;
    case 19: return pgOffSystem;
    default: return pgSecurities;
    }
}

namespace {

void setListed(QComboBox *cb, int index, const QString &text, bool listed)
{
    // Adds or removes one instrument, keyed by its table index as item data, so repeated refreshes
    // neither duplicate nor lose it. The text is only used when adding.
    const int at = cb->findData(index);
    if (listed && at < 0)
        cb->addItem(text, index);
    else if (!listed && at >= 0)
        cb->removeItem(at);
}

} // namespace

void TOrd_in::ShowTab(int page, bool shown)
{
    // A hidden tab is disabled as well: the tab widget's keys (Ctrl+Tab and
    // the others) pass over disabled tabs only, hidden or not.
    const PageSetter own(*this);
    // Visibility and enabled state are changed only when they differ from what is asked.
    if (TN1->isTabVisible(page) != shown)
        TN1->setTabVisible(page, shown);
    if (TN1->isTabEnabled(page) != shown)
        TN1->setTabEnabled(page, shown);
}

void TOrd_in::setPage(int page)
{
    const PageSetter own(*this);
    TN1->setCurrentIndex(page);
}

void TOrd_in::RefreshIssueLists(int index)
{
    const TIssueRec *is = IssueAt(index);
    // An instrument of a sector the user may not trade in adds nothing and shows no tab.
    if (!is || !workstation::SectorTradeAllowed(is->SectorId))
        return;
    const int32_t sector = is->SectorId;
    ShowTab(pageOfSector(sector), true);
    const char r = firstRegime(is);
    const char m = is->Mode;
    const QString code = is->Code.str().trimmed();
    switch (pageOfSector(sector)) {
    // Futures need regime 't' with mode 'g'; MKR needs regime 'b' or 'c'. REPO lists nothing here,
    // since its contracts come from SetRepoLists.
    case pgFutures: setListed(CBFut, index, code, r == 't' && m == 'g'); break;
    case pgMkr: setListed(CBKFIs, index, code, r == 'b' || r == 'c'); break;
    case pgRepo: break;
    case pgCurrency:
        // Currency needs regime 't' and a Text307 other than TRAN. Refreshing it also unchecks the
        // client box and disables the client list.
        setListed(CBVal, index, code, r == 't' && is->Text307.str().trimmed() != QLatin1String("TRAN"));
        CBvalCli->setEnabled(false);
        ElGB_Val_Client->setChecked(false);
        break;
    // Off-system needs regime 't' with mode 'z'.
    case pgOffSystem: setListed(CBVneb, index, code, r == 't' && m == 'z'); break;
    default: {
        const QString caption = is->Caption.str().trimmed().isEmpty() ? code : is->Caption.str().trimmed();
        const int type = is->IssueType;
        setListed(CBIs, index, caption,
                  (r == 't' && m == 'p') || ((r == 'a' || r == 'd' || r == 'o') && (type == 3 || type == 5)));
        setListed(CBIsAuk, index, caption, IsAuctionLetter(r) && m == 'p' && type == 0);
        break;
    }
    }
}

void TOrd_in::RefreshAllIssueLists()
{
    const workstation::TIssueBuf *t = workstation::IssueTable();
    // Only active instruments are offered to the lists.
    for (int i = 0; t && i < t->Count(); ++i)
        if ((*t)[i].Active)
            RefreshIssueLists(i);
}

int TOrd_in::selectedIssue(const QComboBox *cb)
{
    // The table index stored as item data, or -1 when nothing is chosen.
    return cb->currentIndex() >= 0 ? cb->currentData().toInt() : -1;
}

bool TOrd_in::selectIssue(QComboBox *cb, int index)
{
    // When index is not listed, the current item stays and false tells the caller to fall back,
    // usually to the first item.
    const int at = cb->findData(index);
    if (at >= 0)
        cb->setCurrentIndex(at);
    return at >= 0;
}

// ---- show ----------------------------------------------------------------------------

void TOrd_in::FormShow()
{
    // FFilling marks the first fill. While it is set, FillAccounts offers every MKR account and
    // skips the depository lookup.
    FFilling = true;
    // The record is kept three ways. m_shownKind holds the kind the caller set before handlers
    // overwrite it, m_prepared is what OK starts from, and m_asShown is what a return to this
    // order's tab restores.
    m_shownKind = OrderParams.Kind;
    m_prepared = OrderParams;
    m_asShown = OrderParams;
    // Polling is paused while the dialog is open when PauseOnEntry asks for it; only the rejecting
    // path of done resumes it.
    if (PauseOnEntry && workstation::OrderStream()) {
        workstation::OrderStream()->PausePolling();
        m_paused = true;
    }
    FCurIssue = -1;
    if (OrderParams.IssueId > 0) {
        const std::optional<int> i = workstation::IssueIndex(OrderParams.IssueId);
        // An instrument id the table does not hold leaves the dialog unfilled, with FFilling
        // cleared.
        if (!i) {
            FFilling = false;
            return;
        }
        FCurIssue = *i;
    }
    // One mode letter per page index, used to find a first active instrument of that mode; the MKR
    // page takes the first item of its own list instead.
    static const char modes[] = {'p', 'r', 't', 'z', 'g', 0};
    if (FCurIssue < 0) {
        // With no instrument given, the first visible tab becomes current and supplies the
        // instrument. A currency page also starts with its client choice cleared.
        for (int p = 0; p < 6; ++p) {
            if (!TN1->isTabVisible(p))
                continue;
            setPage(p);
            if (p == pgMkr) {
                if (CBKFIs->count() > 0)
                    FCurIssue = CBKFIs->itemData(0).toInt();
            } else {
                FCurIssue = workstation::FindActiveIssueOfMode(modes[p]);
            }
            if (p == pgCurrency) {
                CBvalCli->setEnabled(false);
                CBvalCli->clear();
                ElGB_Val_Client->setChecked(false);
            }
            break;
        }
    } else {
        const TIssueRec *is = IssueAt(FCurIssue);
        // The instrument's sector chooses the page. On the currency page a client code other than
        // empty or "@" checks the client box and selects that code, adding it to the list when it
        // is missing.
        setPage(pageOfSector(is->SectorId));
        if (TN1->currentIndex() == pgCurrency) {
            const QString sub = OrderParams.ClientCode.trimmed();
            const bool client = !sub.isEmpty() && sub != QLatin1String("@");
            ElGB_Val_Client->setChecked(client);
            ElGB_Val_ClientClick();
            if (client) {
                if (CBvalCli->findText(sub) < 0)
                    CBvalCli->addItem(sub);
                CBvalCli->setCurrentIndex(CBvalCli->findText(sub));
            }
        }
        // An order of kind 'z' is moved to the off-system page whatever its sector.
        if (OrderParams.Kind == 'z')
            setPage(pgOffSystem);
        // The sector's filler runs here, and TN1Change below runs the current page's filler again.
        // For a 'z' order moved to the off-system page these are two different fillers.
        fillerOfSector(is->SectorId);
    }
    TN1Change();
    FFilling = false;
    int visible = 0, first = -1;
    for (int p = 0; p < 6; ++p)
        if (TN1->isTabVisible(p)) {
            ++visible;
            if (first < 0)
                first = p;
        }
    // When MKR is the only visible tab, its accounts are refilled once FFilling is off, so the
    // depository answer now narrows them.
    if (visible == 1 && first == pgMkr)
        FillAccounts(pgMkr);
}

void TOrd_in::fillerOfSector(int32_t sector)
{
    // Sector 0 fills nothing; the other sectors follow the same grouping as pageOfSector.
    switch (sector) {
    case 0: break;
    case 3: FillFutures(); break;
    case 11: FillMkr(); break;
    case 16:
    case 32: FillRepo(); break;
    case 18:
    case 26:
    case 27:
    case 30: FillCurrency(); break;
    case 19: FillOffSystem(); break;
    default: FillSecurities(); break;
    }
}

bool TOrd_in::recordOnPage(const workstation::TOrderParams &record, int page) const
{
    // A record without an instrument belongs to no page, and a record of kind 'z' belongs to the
    // off-system page alone.
    if (record.IssueId <= 0)
        return false;
    if (record.Kind == 'z')
        return page == pgOffSystem;
    return pageOfSector(workstation::SectorOfIssue(record.IssueId)) == page;
}

void TOrd_in::TabChosen(int page)
{
    // The tab already shown changes nothing: what the trader typed there
    // stays.
    if (page == m_page)
        return;
    // The page is set inside setPage, so the change does not come back here through
    // currentChanged.
    if (TN1->currentIndex() != page)
        setPage(page);
    m_page = page;
    if (recordOnPage(m_asShown, page)) {
        // Back on the prepared order's own tab (a change order among them,
        // already withdrawn for the change): it shows as it was prepared.
        OrderParams = m_asShown;
        m_prepared = m_asShown;
        m_shownKind = m_asShown.Kind;
        // FCurIssue follows the restored record, so the filler selects its instrument.
        FCurIssue = workstation::FindIssueIndex(m_asShown.IssueId);
    } else if (!recordOnPage(OrderParams, page)) {
        // The record's price, volume, accounts and marks are another
        // instrument's: the new market's order starts afresh.
        const workstation::TOrderParams was = OrderParams;
        // The reset keeps only the order number of the old record.
        workstation::ResetOrderRecord();
        OrderParams.OrderNo = was.OrderNo;
        m_prepared = OrderParams;
        m_shownKind = OrderParams.Kind;
    }
    TN1Change();
}

void TOrd_in::TN1Change()
{
    // The default branch fills the REPO page.
    switch (TN1->currentIndex()) {
    case pgSecurities: FillSecurities(); break;
    case pgCurrency: FillCurrency(); break;
    case pgOffSystem: FillOffSystem(); break;
    case pgFutures: FillFutures(); break;
    case pgMkr: FillMkr(); break;
    default: FillRepo(); break;
    }
}

// ---- securities ------------------------------------------------------------------------

void TOrd_in::FillSecurities()
{
    const TIssueRec *cur = IssueAt(FCurIssue);
    const QString caption = cur ? cur->Caption.str().trimmed() : QString();
    // Selects the current instrument in the list; failing that, an item with the current caption;
    // failing that, the first item.
    auto pick = [&](QComboBox *cb) {
        if (!cur || !selectIssue(cb, FCurIssue))
            cb->setCurrentIndex(cb->findText(caption) >= 0 && cur ? cb->findText(caption) : 0);
    };
    // The list of the current instrument is shown first, so that an auction
    // instrument is looked for in the auction list.
    if (cur && selectIssue(CBIsAuk, FCurIssue)) {
        CBIsAuk->show();
        CBIs->hide();
    } else if (cur && selectIssue(CBIs, FCurIssue)) {
        CBIs->show();
        CBIsAuk->hide();
    }
    // The auction list is used when it is showing and has items, and CBIsAukChange then sets the
    // sides. Otherwise the plain list's choice becomes FCurIssue.
    if (CBIsAuk->isVisibleTo(this) && CBIsAuk->count() > 0) {
        pick(CBIsAuk);
        CBIsAukChange();
    } else if (CBIs->count() > 0) {
        pick(CBIs);
        FCurIssue = selectedIssue(CBIs);
    }
    const TIssueRec *is = IssueAt(FCurIssue);
    const char r = firstRegime(is);
    if (is) {
        // The list shown is decided again from the chosen instrument: an auction letter with issue
        // type 0 shows the auction list, anything else the plain list.
        const bool auk = IsAuctionLetter(r) && is->IssueType == 0;
        CBIsAuk->setVisible(auk);
        CBIs->setVisible(!auk);
    }
    // Auction regimes show the auction type group set to its first item, competitive. Regime 't'
    // shows the order type group and reopens volume and a computed sum.
    if (IsAuctionLetter(r)) {
        RGtypAuk->show();
        RGtypAuk->SetItemIndex(0);
        RGVid->hide();
    } else if (r == 't') {
        RGtypAuk->hide();
        RGVid->show();
        RGVid->setEnabled(true);
        // An order by volume and price, whatever a non-competitive order
        // shown before closed.
        Vol->setEnabled(true);
        Sum->setEnabled(true);
        setSumTyped(false);
    }
    Pr->setEnabled(true);
    // Side 'B' selects the purchase, item 0; any other side, 0 included, selects the sale.
    RGTyp->SetItemIndex(OrderParams.Side == 'B' ? 0 : 1);
    Vol->setText(OrderParams.Volume ? QString::number(OrderParams.Volume) : QString());
    // The price is shown with the instrument's decimals, and 0 shows as empty.
    Pr->setText(OrderParams.Price != 0 && is
                    ? FixedText(OrderParams.Price, is->Decimals)
                    : QString());
    if (OrderParams.Amount == 0 && RGtypAuk->isVisibleTo(this))
        Sum->clear();
    // AuctionEntryFor decides from the regime, the price and the amount which fields to clear or
    // fill and which auction type to show. Each returned flag is applied in turn below.
    const AuctionEntry entry = AuctionEntryFor(r, OrderParams.Price, OrderParams.Amount);
    if (entry.SideEnabled)
        RGTyp->setEnabled(true);
    if (entry.ClearPrice)
        Pr->clear();
    if (entry.ShowAmount)
        Sum->setText(platform::floatToStr(OrderParams.Amount, DialogFormat()));
    else if (entry.ClearSum)
        Sum->clear();
    if (entry.KindIndex >= 0)
        RGtypAuk->SetItemIndex(entry.KindIndex);
    if (entry.RecalcSum)
        RecalcSum();
    // m_priceLocked is reset before regime "t4" locks the price again, so CBIsChange can tell
    // whether the price shown came from a lock.
    m_priceLocked = false;
    if (regimeOf(is) == "t4")
        lockPrice();
    // Order type 'N' selects the third item, 'W' the second, and any other type the first; the
    // currency and futures pages map the same way.
    RGVid->SetItemIndex(OrderParams.OrderType == 'N' ? 2 : OrderParams.OrderType == 'W' ? 1
                                                                                        : 0);
    // The system or off-system choice appears only for sector 5 in regime 't', on off-system when
    // the record's kind is 'n'.
    RGOb->setVisible(is && is->SectorId == 5 && r == 't');
    if (!RGOb->isHidden())
        showSystemChoice(OrderParams.Kind == 'n' ? 1 : 0);
    FillAccounts(pgSecurities);
    Com->setText(OrderParams.Comment);
    // In a non-competitive auction order, focus goes to the field the trader types: the sum for
    // regime 'a', the volume otherwise.
    if (RGtypAuk->isVisibleTo(this) && RGtypAuk->ItemIndex() == 1)
        (r == 'a' ? Sum : Vol)->setFocus();
    else
        Vol->setFocus();
    RecalcSum();
}

void TOrd_in::CBIsChange()
{
    FCurIssue = selectedIssue(CBIs);
    const TIssueRec *is = IssueAt(FCurIssue);
    const char r = firstRegime(is);
    // The groups follow the new instrument's regime: the auction type for auction letters, the
    // order type for 't', and the kind choice for sector 5 in 't'.
    RGtypAuk->setVisible(IsAuctionLetter(r));
    RGVid->setVisible(r == 't');
    RGOb->setVisible(is && is->SectorId == 5 && r == 't');
    if (regimeOf(is) == "t4") {
        lockPrice();
    } else if (r == 't') {
        // The price the previous instrument's regime fixed is not this one's.
        if (m_priceLocked)
            Pr->clear();
        m_priceLocked = false;
        Pr->setEnabled(true);
        RGVid->setEnabled(true);
    }
    if (!RGOb->isHidden()) {
        // The kind the trader chose stays across instruments; only when none is chosen does the
        // record's kind decide.
        const int kept = RGOb->ItemIndex();
        showSystemChoice(kept >= 0 ? kept : (OrderParams.Kind == 'n' ? 1 : 0));
    }
    FillAccounts(pgSecurities);
    RecalcSum();
}

void TOrd_in::lockPrice()
{
    Pr->setEnabled(false);
    RGVid->setEnabled(false);
    m_priceLocked = true;
    workstation::TToolsRec row;
    // The close price comes from the order stream's tools row for the instrument. Without a stream
    // or a row the field keeps its text, but it stays locked.
    if (workstation::OrderStream() && workstation::OrderStream()->GetTools(FCurIssue, row))
        Pr->setText(platform::floatToStr(row.ClosePeriodPrice, DialogFormat()));
}

void TOrd_in::setSumTyped(bool typed)
{
    // Typed, it takes the field's 14 characters; computed, it shows the
    // whole amount, however long.
    Sum->setReadOnly(!typed);
    // Example: a typed amount stops at 14 characters, while a computed one is never cut.
    Sum->setMaxLength(typed ? 14 : 32767);
}

void TOrd_in::CBIsAukChange()
{
    if (!RGtypAuk->isVisibleTo(this))
        return;
    FCurIssue = selectedIssue(CBIsAuk);
    const char r = firstRegime(IssueAt(FCurIssue));
    // Regimes 'b' and 'c' fix the auction type. Regimes 'a', 'b' and 'c' force the purchase, 'o'
    // forces the sale, and 'd' lets the trader choose the side.
    RGtypAuk->setEnabled(r != 'b' && r != 'c');
    if (r == 'a' || r == 'b' || r == 'c')
        RGTyp->SetItemIndex(0);
    else if (r == 'o')
        RGTyp->SetItemIndex(1);
    else if (r == 'd')
        RGTyp->setEnabled(true);
    // The type handler then opens or closes the price, volume and sum to match.
    RGtypAukClick();
    FillAccounts(pgSecurities);
}

void TOrd_in::RGtypAukClick()
{
    if (!RGtypAuk->isVisibleTo(this))
        return;
    // Competitive, or nothing chosen: price and volume are typed and the sum is emptied and
    // closed.
    if (RGtypAuk->ItemIndex() != 1) {
        Pr->setEnabled(true);
        Vol->setEnabled(true);
        Sum->clear();
        Sum->setEnabled(false);
        setSumTyped(false);
        return;
    }
    Pr->clear();
    Pr->setEnabled(false);
    char r = firstRegime(IssueAt(FCurIssue));
    // Regime 'd' acts as 'o' on the sale and as 'a' on the purchase.
    if (r == 'd')
        r = RGTyp->ItemIndex() == 1 ? 'o' : 'a';
    // For 'a' the amount is typed and the volume closed; otherwise the volume is typed and the sum
    // closed. The price is cleared and closed either way.
    if (r == 'a') {
        Vol->clear();
        Vol->setEnabled(false);
        Sum->setEnabled(true);
        setSumTyped(true);
        Sum->setFocus();
    } else {
        Vol->setEnabled(true);
        Sum->clear();
        Sum->setEnabled(false);
        setSumTyped(false);
        Vol->setFocus();
    }
}

void TOrd_in::showSystemChoice(int item)
{
    // the choice as it shows with the order's kind letter, the label and the
    // type group with it
    RGOb->SetItemIndex(item);
    Label29->setText(item == 1 ? QStringLiteral("Контрагент") : QStringLiteral("Комментарий"));
    // Choosing system here does not reopen the type group; RGObClick does that.
    if (item == 1)
        RGVid->setEnabled(false);
}

void TOrd_in::RGObClick()
{
    // Writes the kind straight into OrderParams, 'n' for off-system and 'p' for system, along with
    // the label and the type group. The system choice also refreshes the lot.
    if (RGOb->ItemIndex() == 1) {
        OrderParams.Kind = 'n';
        Label29->setText(QStringLiteral("Контрагент"));
        RGVid->setEnabled(false);
    } else {
        OrderParams.Kind = 'p';
        Label29->setText(QStringLiteral("Комментарий"));
        RGVid->setEnabled(true);
        if (const TIssueRec *is = IssueAt(FCurIssue))
            Lot->setText(platform::floatToStr(is->LotSize, DialogFormat()));
    }
}

void TOrd_in::RecalcSum()
{
    // The piece count is cleared first and set again only when a volume parsed.
    Eclv->clear();
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is)
        return;
    const char r = firstRegime(is);
    // SumInput gathers the instrument's nominal, accrued interest, commissions, settlement key and
    // lot. When the stream has a tools row, its accrued interest is added, and SecuritiesSum
    // computes the amount from these.
    SumInput in;
    in.Market = workstation::MarketOfSector(is->SectorId);
    in.Sector = is->SectorId;
    in.Regime = r;
    in.Sale = RGTyp->ItemIndex() == 1;
    in.Face = is->Nominal;
    in.Accrued = is->Accrued;
    in.BuyCom = is->Commission1;
    in.SellCom = is->Commission2;
    in.SpecialCom = is->Commission3;
    in.SettleKey = is->OptionKey;
    in.L = is->LotSize;
    workstation::TToolsRec row;
    if (workstation::OrderStream() && workstation::OrderStream()->GetTools(FCurIssue, row))
        in.RowAccrual = row.AccruedInterest;
    bool haveP = false, haveV = false;
    in.P = trimmedDouble(Pr, haveP);
    in.V = trimmedDouble(Vol, haveV);
    Lot->setText(platform::floatToStr(is->LotSize, DialogFormat()));
    if (r == 't') {
        // RGObClick is replayed so the kind and label agree with the group before the sum is
        // computed.
        if (RGOb->isVisibleTo(this))
            RGObClick();
        in.OffSystem = RGOb->isVisibleTo(this) && RGOb->ItemIndex() == 1;
        // A non-empty list with no caption chosen stops the recalculation with a warning.
        if (CBIs->count() > 0 && CBIs->currentText().isEmpty()) {
            fail(QStringLiteral("Контракт не определен !"), CBIs);
            return;
        }
        // An unset kind, blank or 0, becomes 'p'.
        if (OrderParams.Kind == ' ' || OrderParams.Kind == 0)
            OrderParams.Kind = 'p';
        if (haveP && haveV)
            Sum->setText(NumberText(SecuritiesSum(in)));
        else
            Sum->clear();
    } else {
        in.NonCompetitive = RGtypAuk->ItemIndex() == 1;
        // A non-competitive order of regime 'a', and a purchase of regime
        // 'd', are given by the amount the trader types; any other order by
        // its volume, and its amount is computed.
        const bool byAmount = in.NonCompetitive && (r == 'a' || (r == 'd' && !in.Sale));
        if (!byAmount)
            Sum->clear();
        if (haveP && haveV && !byAmount)
            Sum->setText(NumberText(SecuritiesSum(in)));
        if (in.NonCompetitive && RGtypAuk->isVisibleTo(this)) {
            // The side decides which of the two the trader types: the
            // other is emptied and closed.
            Pr->setEnabled(false);
            Vol->setEnabled(!byAmount);
            Sum->setEnabled(byAmount);
            setSumTyped(byAmount);
            if (byAmount) {
                Vol->clear();
                haveV = false;
                Sum->setFocus();
            } else {
                Sum->clear();
                Vol->setFocus();
            }
        }
    }
    // The piece count is volume times lot: for example volume 3 with lot 10 gives 30 before
    // formatting.
    if (haveV)
        Eclv->setText(CountText(in.V * in.L));
}

void TOrd_in::FillAccounts(int page)
{
    const TIssueRec *is = IssueAt(FCurIssue);
    // Without an instrument the sector is 0.
    const int32_t sector = is ? is->SectorId : 0;
    const int32_t market = workstation::MarketOfSector(sector);
    QString depo, trade;
    // DefaultAccounts gives the sector's default deponent and trade account, which the offer
    // functions use to choose the current row.
    workstation::DefaultAccounts(sector, depo, trade);
    auto accounts = [&](QComboBox *code, QComboBox *number, const std::function<bool(const QString &)> &admit) {
        // Both lists get one item per offered row, with the row's index in the market's account
        // list as data, so code and number stay aligned. A market outside the slots leaves them
        // empty.
        code->clear();
        number->clear();
        if (market < 0 || market >= workstation::SectorSlots)
            return;
        const auto &list = workstation::WsSession.MoneyAccounts[size_t(market)];
        const Offered o = OfferedAccounts(list, admit, trade);
        for (const int i : o.Rows) {
            code->addItem(list[size_t(i)].Code, i);
            number->addItem(list[size_t(i)].Number, i);
        }
        code->setCurrentIndex(o.Current);
    };
    // the sector's deponents, each in both lists
    auto deponents = [&](QComboBox *code, QComboBox *name, bool ownOnly) {
        // A sector outside the slots leaves both lists as they are; the page branches clear them
        // first.
        if (sector < 0 || sector >= workstation::SectorSlots)
            return;
        const auto &list = workstation::WsSession.Deponents[size_t(sector)];
        const Offered o = OfferedDeponents(list, ownOnly, depo);
        for (const int i : o.Rows) {
            code->addItem(list[size_t(i)].Code, list[size_t(i)].Id);
            name->addItem(list[size_t(i)].Name, list[size_t(i)].Id);
        }
        code->setCurrentIndex(o.Current);
    };
    if (page == pgSecurities) {
        CBCli->clear();
        CBCliName->clear();
        SubKod->clear();
        deponents(CBCli, CBCliName, true);
        // Accounts whose number is 20 characters long and contains POSITIONS are not offered on
        // the securities page.
        accounts(CBKodAcc, CBAccount, [](const QString &n) {
            return !(n.size() == 20 && n.contains(QLatin1String("POSITIONS")));
        });
        CBAccount->setCurrentIndex(CBKodAcc->currentIndex());
        if (CBKodAcc->currentIndex() >= 0)
            AccName->setText(workstation::WsSession.MoneyAccounts[size_t(market)][size_t(CBKodAcc->currentData().toInt())].Name);
        // The record's client is selected when listed, and its client code is written back after
        // CBCliChange overwrote SubKod. Otherwise the first deponent is taken when none is
        // current.
        const int at = CBCli->findData(OrderParams.ClientId);
        if (OrderParams.ClientId < 0 || at < 0) {
            if (CBCli->currentIndex() < 0 && CBCli->count() > 0)
                CBCli->setCurrentIndex(0);
            CBCliChange();
        } else {
            CBCli->setCurrentIndex(at);
            CBCliChange();
            SubKod->setText(OrderParams.ClientCode);
        }
    } else if (page == pgRepo) {
        CBDirect_client->clear();
        // The REPO page only empties the addressed client list, which is enabled for an addressed
        // order.
        CBDirect_client->setEnabled(RGdirect->ItemIndex() == 1);
    } else if (page == pgFutures) {
        CBCliFut->clear();
        CBCliNameFut->clear();
        deponents(CBCliFut, CBCliNameFut, false);
        const int at = CBCliFut->findData(OrderParams.ClientId);
        if (at >= 0)
            CBCliFut->setCurrentIndex(at);
        else if (CBCliFut->currentIndex() < 0 && CBCliFut->count() > 0)
            CBCliFut->setCurrentIndex(0);
        CBCliNameFut->setCurrentIndex(CBCliFut->currentIndex());
    } else if (page == pgMkr) {
        // The MKR side choice is open only in regime "ct".
        RGMKRTyp->setEnabled(regimeOf(is) == "ct");
        RGMKRTyp->SetItemIndex(OrderParams.Side == 'S' ? 1 : 0);
        int n = 0;
        QString code = QStringLiteral("-"), list;
        // Outside the first fill, DepoEmitSym gives for the chosen instrument a count, a code and
        // a list, and MkrAccountAdmitted uses them to filter the accounts. During the fill every
        // account is admitted.
        if (!FFilling && !CBKFIs->currentText().isEmpty() && DepoEmitSym)
            DepoEmitSym(CBKFIs->currentText().trimmed(), n, code, list);
        const bool all = FFilling;
        accounts(CBKFKodAcc, CBKFAccount,
                 [&](const QString &number) { return all || MkrAccountAdmitted(n, code, list, number); });
        CBKFKodAccChange();
    }
}

void TOrd_in::CBCliChange(bool fromAccount)
{
    // The name list follows the code list by index.
    CBCliName->setCurrentIndex(CBCli->currentIndex());
    if (CBCli->currentIndex() < 0)
        return;
    const TIssueRec *is = IssueAt(FCurIssue);
    const int32_t sector = is ? is->SectorId : 0;
    const QString code = CBCli->currentText();
    // For issue types 3 and 5 the sub-code takes up to 12 characters. A deponent whose code
    // contains DEPOZ gets the fixed, locked text DEPOSIT.
    if (is && (is->IssueType == 3 || is->IssueType == 5)) {
        SubKod->setMaxLength(12);
        const bool depoz = code.contains(QLatin1String("DEPOZ"));
        SubKod->setText(depoz ? QStringLiteral("DEPOSIT") : QString());
        SubKod->setReadOnly(depoz);
        SubKod->setEnabled(!depoz);
    } else {
        // For other issue types the sub-code is the first five characters of the code, editable
        // only for a deponent of status B.
        SubKod->setMaxLength(5);
        SubKod->setText(code.left(5));
        workstation::TDeponentRec d;
        workstation::FindDeponent(sector, CBCli->currentData().toInt(), d);
        const bool b = d.Status.trimmed() == QLatin1String("B");
        SubKod->setReadOnly(!b);
        SubKod->setEnabled(b);
    }
    // When called from the account handler, the pairing stops here, so the two handlers do not
    // call each other back and forth.
    if (fromAccount)
        return;
    QString paired;
    // PairedAccount names the money account linked to the deponent. The account is found by the
    // start of its number and selected, then the account handler runs with fromDeponent set.
    workstation::PairedAccount(FCurIssue, code, QString(), paired, false);
    if (!paired.isEmpty()) {
        const int at = CBAccount->findText(paired.trimmed(), Qt::MatchStartsWith);
        if (at >= 0)
            CBKodAcc->setCurrentIndex(at);
        CBKodAccChange(true);
    }
}

void TOrd_in::CBKodAccChange(bool fromDeponent)
{
    AccName->clear();
    // The number list follows the code list by index, and the name comes from the account row
    // stored as data.
    CBAccount->setCurrentIndex(CBKodAcc->currentIndex());
    if (CBKodAcc->currentIndex() < 0)
        return;
    const TIssueRec *is = IssueAt(FCurIssue);
    const int32_t sector = is ? is->SectorId : 0;
    const int32_t market = workstation::MarketOfSector(sector);
    const auto &list = workstation::WsSession.MoneyAccounts[size_t(market)];
    const int row = CBKodAcc->currentData().toInt();
    if (row >= 0 && row < int(list.size()))
        AccName->setText(list[size_t(row)].Name);
    if (fromDeponent)
        return;
    QString paired;
    // The reverse pairing: the deponent linked to the chosen account number is selected by exact
    // code, with fromAccount set.
    workstation::PairedAccount(FCurIssue, QString(), CBAccount->currentText(), paired, true);
    if (!paired.isEmpty()) {
        const int at = CBCli->findText(paired.trimmed());
        if (at >= 0) {
            CBCli->setCurrentIndex(at);
            CBCliChange(true);
        }
    }
}

// ---- the other tabs' fillers -------------------------------------------------------------

void TOrd_in::FillCurrency()
{
    // An empty instrument list leaves the page as it is.
    if (CBVal->count() == 0)
        return;
    // The record's instrument is selected when listed, else the first.
    const int wanted = OrderParams.IssueId > 0 ? workstation::FindIssueIndex(OrderParams.IssueId) : -1;
    if (!selectIssue(CBVal, wanted))
        CBVal->setCurrentIndex(0);
    FCurIssue = selectedIssue(CBVal);
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is)
        return;
    // The kind the caller prepared: the instrument handler below sets the
    // record's kind to the mode letter, and the tab is filled twice.
    const char kind = m_shownKind ? m_shownKind : OrderParams.Kind;
    // Off-system, item 1, is chosen only for issue type 1 with kind 'N' or 'n'.
    RGObVal->SetItemIndex(is->IssueType == 1 && (kind == 'N' || kind == 'n') ? 1 : 0);
    CBValChange();
    // For a swap code the price is shown even when it is 0.
    const bool swap = IsSwapCode(is->Code.str());
    RGTypVal->SetItemIndex(OrderParams.Side == 'S' ? 1 : 0);
    VolVal->setText(OrderParams.Volume ? QString::number(OrderParams.Volume) : QString());
    if (OrderParams.Price != 0 || swap)
        PrVal->setText(platform::floatToStr(OrderParams.Price, DialogFormat()));
    else
        PrVal->clear();
    RGVidVal->SetItemIndex(OrderParams.OrderType == 'N' ? 2 : OrderParams.OrderType == 'W' ? 1
                                                                                           : 0);
    // A guarantee entry is selected from the record's money account id only when the guarantee row
    // shows.
    if (GOCB->isVisibleTo(this) && OrderParams.MoneyAccountId != 0) {
        const int at = GOCB->findData(OrderParams.MoneyAccountId);
        if (at >= 0)
            GOCB->setCurrentIndex(at);
    }
    ComVal->setText(OrderParams.Comment);
    RecalcCurrencySum();
    // Focus moves only when this page is current, since this filler also runs from FormShow for
    // another page.
    if (TN1->currentIndex() == pgCurrency)
        VolVal->setFocus();
}

void TOrd_in::CBValChange()
{
    FCurIssue = selectedIssue(CBVal);
    const TIssueRec *is = IssueAt(FCurIssue);
    const bool swap = is && IsSwapCode(is->Code.str());
    // Swap instruments rename the two sides to show their TOM and TOD legs.
    RGTypVal->SetItemText(0, swap ? QStringLiteral("ПокупкаTOM/ПродажаTOD") : QStringLiteral("Покупка"));
    RGTypVal->SetItemText(1, swap ? QStringLiteral("ПродажаTOM/ПокупкаTOD") : QStringLiteral("Продажа"));
    FillGuarantee();
    CurrencyInstrumentChanged();
}

void TOrd_in::FillGuarantee()
{
    const TIssueRec *is = IssueAt(FCurIssue);
    // The guarantee row shows only for sector 27 with '1' as the regime's second character. It
    // lists the guarantee entries of that instrument with their entry ids as data.
    const bool guarantee = is && is->SectorId == 27 && is->Regime.length() > 1 && is->Regime.text[1] == '1';
    static_cast<QFormLayout *>(TS4->layout())->setRowVisible(GOCB, guarantee);
    GOCB->clear();
    if (!guarantee)
        return;
    for (const workstation::TGoListRec &g : workstation::WsSession.GoLists)
        if (g.IssueId == is->IssueId)
            GOCB->addItem(g.Text, g.EntryId);
}

void TOrd_in::CurrencyInstrumentChanged()
{
    // A non-empty list with no code chosen stops with a warning.
    if (CBVal->count() > 0 && CBVal->currentText().isEmpty()) {
        fail(QStringLiteral("Код валюты не определен !"), CBVal);
        return;
    }
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is)
        return;
    LotVal->setText(platform::floatToStr(is->LotSize, DialogFormat()));
    RecalcCurrencySum();
    // Issue type 1 opens the kind choice. Off-system lists the outside firms, preselects the
    // record's client code (else the first firm) and closes the type group.
    if (is->IssueType == 1) {
        RGObVal->setEnabled(true);
        CBPartner->clear();
        CBPartnerKod->clear();
        RGVidVal->setEnabled(RGObVal->ItemIndex() == 0);
        if (RGObVal->ItemIndex() == 1) {
            // The outside firms an off-system order may name.
            for (int i = 0; i < int(workstation::WsSession.ExtFirms.size()); ++i) {
                CBPartner->addItem(workstation::WsSession.ExtFirms[size_t(i)].Name, i);
                CBPartnerKod->addItem(workstation::WsSession.ExtFirms[size_t(i)].Code, i);
            }
            const int at = CBPartnerKod->findText(OrderParams.ClientCode.trimmed());
            CBPartnerKod->setCurrentIndex(at >= 0 ? at : (CBPartnerKod->count() > 0 ? 0 : -1));
            CBPartnerChange(CBPartnerKod);
        }
    } else {
        // Every other issue type is always a system order.
        RGObVal->SetItemIndex(0);
        RGObVal->setEnabled(false);
    }
    // The record's kind becomes the instrument's mode letter, which is why FillCurrency reads the
    // kind saved in m_shownKind.
    OrderParams.Kind = is->Mode;
    GBPartner->setVisible(RGObVal->ItemIndex() == 1);
    // Mode 'c' relabels the comment as the partner and closes the type group. The type is reset to
    // the first item in every case.
    const bool partner = is->Mode == 'c';
    Label31->setText(partner ? QStringLiteral("Контрагент") : QStringLiteral("Комментарий"));
    RGVidVal->setEnabled(!partner);
    RGVidVal->SetItemIndex(0);
}

void TOrd_in::CBPartnerChange(QComboBox *changed)
{
    QComboBox *other = changed == CBPartner ? CBPartnerKod : CBPartner;
    // Finds the same firm index in the other list; with nothing chosen, the other list is cleared
    // too.
    const int at = changed->currentIndex() >= 0 ? other->findData(changed->currentData()) : -1;
    other->setCurrentIndex(at);
}

// ---- REPO ------------------------------------------------------------------------------------

namespace {
const QString kContractPlaceholder = QStringLiteral("------------");
const QString kEstimateLabel = QStringLiteral("расчетное кол-во обеспечения:");
QString general(double v) { return platform::floatToStr(v, DialogFormat()); }
QString shortDate(double d) { return platform::formatDateTime(QStringLiteral("dd.mm.yyyy"), d); }
// A line of an information box: indented, ended with CR LF.
QString infoLine(const QString &label, const QString &value)
{
    // Example: label "Лот: " with value "5" gives three spaces, the label, the value and CR LF.
    return QStringLiteral("   ") + label + value + QStringLiteral("\r\n");
}
} // namespace

void TOrd_in::SetRepoLists(const std::vector<workstation::TRepoContract> &contracts, int contractCount,
                           const std::vector<workstation::TRepoPair> &pairs, int pairCount)
{
    // Record 0 is unused; counts beyond the tables are not believed.
    contractCount = std::clamp(contractCount, 0, std::max(0, int(contracts.size()) - 1));
    // Example: a table of 5 records with a count of 9 keeps records 1 to 4. Combo data is the
    // record's position, 0 for the placeholder.
    pairCount = std::clamp(pairCount, 0, std::max(0, int(pairs.size()) - 1));
    m_contracts.assign(1, workstation::TRepoContract());
    m_pairs.assign(1, workstation::TRepoPair());
    if (contractCount > 0)
        m_contracts.insert(m_contracts.end(), contracts.begin() + 1, contracts.begin() + contractCount + 1);
    if (pairCount > 0)
        m_pairs.insert(m_pairs.end(), pairs.begin() + 1, pairs.begin() + pairCount + 1);
    CBrep->clear();
    // The placeholder sits at index 0 with data 0, which selectedContract reads as no contract.
    CBrep->addItem(kContractPlaceholder, 0);
    for (int n = 1; n <= contractCount; ++n)
        CBrep->addItem(m_contracts[size_t(n)].Code(), n);
    // The collateral list stays empty until a contract is chosen; the pairs are listed at once.
    CBissRep->clear();
    CBCliRep_portfolio->clear();
    for (int n = 1; n <= pairCount; ++n)
        CBCliRep_portfolio->addItem(m_pairs[size_t(n)].Code, n);
    // The account labels are reset for the pair list's current choice.
    CBCliRep_portfolioChange();
}

const workstation::TRepoContract *TOrd_in::selectedContract() const
{
    // Index 0 is the placeholder; data outside the stored records gives no contract.
    const int n = CBrep->currentIndex() > 0 ? CBrep->currentData().toInt() : 0;
    return n > 0 && n < int(m_contracts.size()) ? &m_contracts[size_t(n)] : nullptr;
}

const workstation::TRepoPair *TOrd_in::selectedPair() const
{
    const int n = CBCliRep_portfolio->currentIndex() >= 0 ? CBCliRep_portfolio->currentData().toInt() : 0;
    return n > 0 && n < int(m_pairs.size()) ? &m_pairs[size_t(n)] : nullptr;
}

const workstation::TRepoSubRecord *TOrd_in::selectedCollateral() const
{
    const workstation::TRepoContract *c = selectedContract();
    const int sub = CBissRep->currentIndex() >= 0 ? CBissRep->currentData().toInt() : 0;
    // The collateral's data is the sub-record number, from 1 to MaxRepoSubRecords.
    return c && sub > 0 && sub <= workstation::MaxRepoSubRecords ? &c->Sub[size_t(sub)] : nullptr;
}

namespace {

// The contract's collateral codes and the pairs' codes into their lists.
void fillContractLists(const workstation::TRepoContract &c, const std::vector<workstation::TRepoPair> &pairs,
                       QComboBox *collateral, QComboBox *pairList)
{
    collateral->clear();
    // Lists sub-records 1 to LastSub, capped at MaxRepoSubRecords, and skips empty codes; the data
    // is the sub-record number. Both lists are left with nothing chosen.
    for (int sub = 1; sub <= std::min(c.LastSub, workstation::MaxRepoSubRecords); ++sub)
        if (!c.Sub[size_t(sub)].Code().isEmpty())
            collateral->addItem(c.Sub[size_t(sub)].Code(), sub);
    pairList->clear();
    for (int n = 1; n < int(pairs.size()); ++n)
        pairList->addItem(pairs[size_t(n)].Code, n);
    collateral->setCurrentIndex(-1);
    pairList->setCurrentIndex(-1);
}

} // namespace

void TOrd_in::FillRepo()
{
    // The page starts from the placeholder contract and empty fields. The record's instrument code
    // then selects its contract, at position 1 or later only.
    CBrep->setCurrentIndex(CBrep->count() > 0 ? 0 : -1);
    CBissRep->clear();
    CBCliRep_portfolio->clear();
    CBDirect_client->clear();
    DepoACC->setText(QStringLiteral("Бумаги:"));
    MoneyACC->setText(QStringLiteral("Деньги:"));
    LabelcalcQobes->setText(kEstimateLabel);
    for (QLineEdit *e : {SumRep, PrRep, LengthRep, ComRep})
        e->clear();
    FCurIssue = -1;
    if (OrderParams.IssueId > 0) {
        const std::optional<int> i = workstation::IssueIndex(OrderParams.IssueId);
        // An instrument id the table does not hold leaves the page in that empty state.
        if (!i)
            return;
        FCurIssue = *i;
    }
    const TIssueRec *is = IssueAt(FCurIssue);
    if (is) {
        const int at = CBrep->findText(is->Code.str().trimmed());
        if (at > 0)
            CBrep->setCurrentIndex(at);
    }
    RGTypRep->SetItemIndex(OrderParams.Side == 'B' ? 0 : 1);
    PrRep->setText(OrderParams.Price != 0 && is ? FixedText(OrderParams.Price, is->Decimals) : QString());
    SumRep->setText(OrderParams.Amount != 0 ? FixedText(OrderParams.Amount, 0) : QString());
    // The record's volume is zeroed; this page takes the amount in lots from SumRep.
    OrderParams.Volume = 0;
    ComRep->setText(OrderParams.Comment);
    FillAccounts(pgRepo);
    const workstation::TRepoContract *c = selectedContract();
    // Side item 1 disables the collateral list. Item 0 with a contract fills the contract's lists
    // and takes the first collateral and pair.
    if (RGTypRep->ItemIndex() == 1) {
        CBissRep->setEnabled(false);
        SumRep->setFocus();
    } else if (c) {
        CBissRep->setEnabled(true);
        contractChosen(*c);
        CBissRep->setCurrentIndex(CBissRep->count() > 0 ? 0 : -1);
        CBCliRep_portfolio->setCurrentIndex(CBCliRep_portfolio->count() > 0 ? 0 : -1);
        CBCliRep_portfolioChange();
        SumRep->setFocus();
    }
    // A change order, OpLetter 'M', keeps contract, collateral and pair fixed; the collateral list
    // is also closed for side item 1.
    const bool change = OrderParams.OpLetter == 'M';
    for (QComboBox *cb : {CBrep, CBissRep, CBCliRep_portfolio})
        cb->setEnabled(!change && (cb != CBissRep || RGTypRep->ItemIndex() == 0));
    sum_in_rubRecalc();
}

void TOrd_in::CBrepChange()
{
    CBissRep->clear();
    CBCliRep_portfolio->clear();
    CBDirect_client->clear();
    DepoACC->setText(QStringLiteral("Бумаги:"));
    MoneyACC->setText(QStringLiteral("Деньги:"));
    const workstation::TRepoContract *c = selectedContract();
    // Choosing the placeholder refills the page from the record.
    if (!c) {
        FillRepo();
    } else {
        contractChosen(*c);
    }
    sum_in_rubRecalc();
}

void TOrd_in::contractChosen(const workstation::TRepoContract &c)
{
    fillContractLists(c, m_pairs, CBissRep, CBCliRep_portfolio);
    LengthRep->setText(QString::number(c.TermDays()));
    // FCurIssue follows the contract's instrument, so later key rules and checks use its
    // precision.
    FCurIssue = workstation::FindIssueIndex(c.InstrumentId());
}

void TOrd_in::CBissRepChange() { LabelcalcQobes->setText(kEstimateLabel); }

void TOrd_in::CBCliRep_portfolioChange()
{
    const workstation::TRepoPair *p = selectedPair();
    if (!p) {
        DepoACC->setText(QStringLiteral("ДЕПО cчет : "));
        MoneyACC->setText(QStringLiteral("Денежный счет: "));
        return;
    }
    DepoACC->setText(QStringLiteral("Код Депонента в НРД: ") + p->DepoCode.trimmed());
    MoneyACC->setText(QStringLiteral("Код Участника в ТС:  ") + p->TsCode.trimmed());
}

void TOrd_in::sum_in_rubRecalc()
{
    const workstation::TRepoContract *c = selectedContract();
    bool ok = false;
    const qint64 lots = SumRep->text().trimmed().toLongLong(&ok);
    // A missing contract, or a lot count that does not parse as an integer, empties the label.
    if (!c || SumRep->text().trimmed().isEmpty() || !ok) {
        sum_in_rub->clear();
        return;
    }
    // Lots times the contract's lot rounded to whole roubles, in 64 bits. For example 3 lots of
    // 1000.4 give 3 × 1000 = 3000.
    const qint64 rubles = lots * qint64(std::llround(c->Lot()));
    sum_in_rub->setText(CountText(double(rubles)) + QStringLiteral(" руб."));
}

QString TOrd_in::contractInfo(const workstation::TRepoContract &c) const
{
    return QStringLiteral("Информация о контракте РЕПО:\r\n") +
           infoLine(QStringLiteral("Код контракта РЕПО: "), c.Code().trimmed()) +
           infoLine(QStringLiteral("Название контракта РЕПО: "), c.Name().trimmed()) +
           infoLine(QStringLiteral("Лот: "), general(c.Lot()) + QStringLiteral(" рублей ")) +
           infoLine(QStringLiteral("дата 1 части РЕПО: "), shortDate(c.FirstLegDate())) +
           infoLine(QStringLiteral("дата 2 части РЕПО: "), shortDate(c.SecondLegDate()));
}

void TOrd_in::infRepoClick()
{
    if (const workstation::TRepoContract *c = selectedContract())
        platform::showInformation(contractInfo(*c), this);
}

void TOrd_in::infObesClick()
{
    const workstation::TRepoContract *c = selectedContract();
    const workstation::TRepoSubRecord *s = selectedCollateral();
    if (!c || !s)
        return;
    platform::showInformation(
        contractInfo(*c) + QStringLiteral("\r\nИнформация о выбранном обеспечении контракта:\r\n") +
            infoLine(QStringLiteral("Код обеспечения: "), s->Code().trimmed()) +
            infoLine(QStringLiteral("Название обеспечения: "), s->Name().trimmed()) +
            infoLine(QStringLiteral("Номинал: "), general(s->Face())) +
            infoLine(QStringLiteral("НКД: "), general(s->Accrued())) +
            infoLine(QStringLiteral("Базовая цена: "), general(s->BasePrice()) + QStringLiteral(" %")) +
            infoLine(QStringLiteral("Начальный дисконт: "), general(s->Discount()) + QStringLiteral(" %")),
        this);
}

void TOrd_in::ifClCodeClick()
{
    const workstation::TRepoPair *p = selectedPair();
    if (!p)
        return;
    platform::showInformation(QStringLiteral("Информация о клиенте:\r\n") +
                                  infoLine(QStringLiteral("Код клиента: "), p->Code.trimmed()) +
                                  infoLine(QStringLiteral("Наименование клиента: "), p->Name.trimmed()) +
                                  infoLine(QStringLiteral("ДЕПО cчет : "), p->DepoCode.trimmed()) +
                                  infoLine(QStringLiteral("Наименование ДЕПО счета: "), p->DepoName.trimmed()) +
                                  infoLine(QStringLiteral("Денежный счет: "), p->TsCode.trimmed()) +
                                  infoLine(QStringLiteral("Наименование денежного счета: "), p->TsName.trimmed()),
                              this);
}

void TOrd_in::ButtonShowObesClick()
{
    // The answer's line break (LF CR) shows as one line break in the label.
    QString text = kEstimateLabel + QLatin1Char(' ');
    const workstation::TRepoContract *c = selectedContract();
    const workstation::TRepoSubRecord *s = selectedCollateral();
    bool ok = false;
    const qint64 amount = SumRep->text().trimmed().toLongLong(&ok);
    // Without a contract, a collateral and a parsed amount up to the 32-bit maximum, nothing is
    // asked and the label shows only its caption.
    if (c && s && ok && amount <= std::numeric_limits<int32_t>::max()) {
        std::optional<TQuantRepo> a;
        // The estimate is asked only for collateral that allows it and when QuantRepoIss is set.
        // Only an answer flagged "+" is shown; anything else gives the not-possible text.
        if (s->EstimateAllowed() && QuantRepoIss)
            a = QuantRepoIss(amount, c->Id(), s->CollateralId());
        if (a && a->Flag.trimmed() == QLatin1String("+"))
            text += QStringLiteral("Код ЦБ = ") + a->Code.trimmed() + QStringLiteral(" / количество = ") +
                    QString::number(a->Quantity) + QLatin1Char('\n') + QStringLiteral(" / дисконт = ") +
                    general(a->Discount);
        else
            text += QStringLiteral("предварительный расчет кол-ва обеспечения НЕ возможен.");
    }
    LabelcalcQobes->setText(text);
    // repaint paints the label at once instead of waiting for the event loop.
    LabelcalcQobes->repaint();
}

void TOrd_in::ElGB_Val_ClientClick()
{
    // Unchecking empties the list. Checking refills it from ClientCodes and keeps the code shown
    // before, adding it at the end when the source lacks it.
    const bool on = ElGB_Val_Client->isChecked();
    CBvalCli->setEnabled(on);
    if (!on) {
        CBvalCli->clear();
        return;
    }
    if (!ClientCodes)
        return;
    const QString was = CBvalCli->currentText();
    CBvalCli->clear();
    CBvalCli->addItems(ClientCodes());
    const int at = CBvalCli->findText(was);
    if (at >= 0)
        CBvalCli->setCurrentIndex(at);
    else if (!was.isEmpty()) {
        CBvalCli->addItem(was);
        CBvalCli->setCurrentIndex(CBvalCli->count() - 1);
    }
}

void TOrd_in::RecalcCurrencySum()
{
    const TIssueRec *is = IssueAt(FCurIssue);
    bool hp = false, hv = false, hl = false;
    const double p = trimmedDouble(PrVal, hp), v = trimmedDouble(VolVal, hv), l = trimmedDouble(LotVal, hl);
    // The sum is price × volume × lot, for example 75.5 × 2 × 1000 = 151000. A swap, a missing
    // instrument or an unparsed field shows no sum.
    if (is && hp && hv && hl && !IsSwapCode(is->Code.str()))
        sumVal->setText(NumberText(p * v * l));
    else
        sumVal->clear();
}

void TOrd_in::FillOffSystem()
{
    if (CBVneb->count() == 0)
        return;
    // A new order starts on the first off-system instrument, an order of
    // its own on its instrument.
    FCurIssue = OrderParams.IssueId < 1 ? workstation::FindActiveIssueOfMode('z')
                                        : workstation::FindIssueIndex(OrderParams.IssueId);
    // The wanted instrument is selected when listed, else the first item.
    if (!selectIssue(CBVneb, FCurIssue))
        CBVneb->setCurrentIndex(0);
    RGTypVneb->SetItemIndex(OrderParams.Side == 'S' ? 1 : 0);
    Edit_Vol->setText(OrderParams.Volume ? QString::number(OrderParams.Volume) : QString());
    Edit_price->setText(OrderParams.Price ? platform::floatToStr(OrderParams.Price, DialogFormat()) : QString());
    // The execution date cannot be earlier than the session date, or today when the session date
    // is invalid. The record's date in dd.MM.yyyy is used when it parses.
    const QDate session = platform::toQDateTime(workstation::WsSession.SessionDate).date();
    Edit_Srok->setMinimumDate(session.isValid() ? session : QDate::currentDate());
    const QDate valid = QDate::fromString(OrderParams.ValidDate.trimmed(), QStringLiteral("dd.MM.yyyy"));
    Edit_Srok->setDate(valid.isValid() ? valid : Edit_Srok->minimumDate());
    ComVneb->setText(OrderParams.Comment);
    // The conditions are chosen afresh: the record's, else the first. The
    // fields that follow the volume and the price are this order's; the sum
    // and the dollar price then start empty for every order, a change's too,
    // and show again with the next volume or price typed.
    CBCC_Vneb->clear();
    for (QLineEdit *e : {Edit_summ, Edit_USD, Edit_quan})
        e->clear();
    RecalcOffSystem();
    Edit_summ->clear();
    Edit_USD->clear();
    // Which rows show follows the instrument's OptionKey.
    showSettlementFields();
    if (TN1->currentIndex() == pgOffSystem)
        Edit_Vol->setFocus();
}

void TOrd_in::CBVnebChange()
{
    RecalcOffSystem();
    showSettlementFields();
}

void TOrd_in::showSettlementFields()
{
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is)
        return;
    const int key = is->OptionKey;
    auto *f = static_cast<QFormLayout *>(TS5->layout());
    // OptionKey 1 relabels the volume and hides the lot and piece count. The dollar price is
    // hidden for keys 1 and 18.
    Label_Vol->setText(key == 1 ? QStringLiteral("Объём") : QStringLiteral("Кол-во лотов"));
    for (QLineEdit *e : {Edit_lot, Edit_quan})
        f->setRowVisible(e, key != 1);
    f->setRowVisible(Edit_USD, key != 1 && key != 18);
}

void TOrd_in::RecalcOffSystem()
{
    // FCurIssue is read again from the list, so each recalculation follows the instrument shown.
    FCurIssue = selectedIssue(CBVneb);
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is)
        return;
    bool hp = false, hv = false;
    const double p = trimmedDouble(Edit_price, hp), v = trimmedDouble(Edit_Vol, hv);
    const double l = is->LotSize;
    const bool sale = RGTypVneb->ItemIndex() == 1;
    const double buy = is->Commission1, sell = is->Commission2;
    const QString lot = platform::floatToStr(l, DialogFormat());
    switch (is->OptionKey) {
    case 1:
        // Key 1: sum = v·accrued + v·p·nominal·f/10000, with f = 100 + buy commission or 100 −
        // sell commission. For example v 10, p 98, nominal 1000, accrued 5 and buy 0.1 give 50 +
        // 9809.8 = 9859.8.
        if (hp && hv) {
            Edit_lot->setText(lot);
            const double f = sale ? (100 - sell) : (buy + 100);
            Edit_summ->setText(NumberText(v * is->Accrued + v * p * is->Nominal * f / 10000));
        }
        break;
    case 5:
        // Key 5: sum = v·p·lot·(1 ± commission/100), for example 2·50·100·1.002 = 10020 on a
        // purchase with commission 0.2. Pieces are v·lot, and the dollar price is p/DollarRate to
        // four places when the rate is not 0.
        if (hp && hv) {
            Edit_lot->setText(lot);
            Edit_summ->setText(NumberText(v * p * l * (sale ? 1 - sell / 100 : 1 + buy / 100)));
        } else {
            Edit_summ->clear();
        }
        if (hv)
            Edit_quan->setText(CountText(v * l));
        else
            Edit_quan->clear();
        if (hp && is->DollarRate != 0)
            Edit_USD->setText(FixedText(p / is->DollarRate, 4));
        else
            Edit_USD->clear();
        break;
    case 18:
        // Key 18: pieces are whole numbers from the volume cut to an integer, for example 2.7 with
        // lot 10 gives 20. The sum uses the same factor f as key 1. Other keys compute nothing.
        if (hv)
            Edit_quan->setText(QString::number(qint64(v) * qint64(l)));
        if (hp && hv) {
            Edit_lot->setText(lot);
            const double f = sale ? (100 - sell) : (buy + 100);
            Edit_summ->setText(NumberText(p * v * l * f / 10000));
        }
        break;
    default: break;
    }
    // The settlement conditions of the instrument's settlement key.
    const QString was = CBCC_Vneb->currentText();
    // The conditions listed are those whose sector equals the settlement key. For keys up to 1,
    // the conditions of the instrument's own sector are listed as well.
    CBCC_Vneb->clear();
    for (const auto &c : workstation::WsSession.CalcConditions)
        if (c.SectorId == is->OptionKey || (is->OptionKey <= 1 && c.SectorId == is->SectorId))
            CBCC_Vneb->addItem(c.Code, c.Id);
    // The trader's choice stays; else the record's condition; else the first.
    int at = CBCC_Vneb->findText(was);
    // The trader's choice is kept, then the record's condition id, then the first item.
    if (at < 0 && OrderParams.ConditionId != 0)
        at = CBCC_Vneb->findData(OrderParams.ConditionId);
    CBCC_Vneb->setCurrentIndex(at >= 0 ? at : (CBCC_Vneb->count() > 0 ? 0 : -1));
}

void TOrd_in::FillFutures()
{
    if (CBFut->count() == 0)
        return;
    // the current instrument's contract, else the first
    if (!selectIssue(CBFut, FCurIssue))
        CBFut->setCurrentIndex(0);
    // FCurIssue follows the contract chosen, which may differ from the one the caller set.
    FCurIssue = selectedIssue(CBFut);
    RGTypFut->SetItemIndex(OrderParams.Side == 'S' ? 1 : 0);
    RGvidFut->SetItemIndex(OrderParams.OrderType == 'N' ? 2 : OrderParams.OrderType == 'W' ? 1
                                                                                           : 0);
    // Limit letter 'm' selects the market order, and op letter 'h' selects the hedge.
    RGMarket->SetItemIndex(OrderParams.LimitLetter == 'm' ? 0 : 1);
    RGHed->SetItemIndex(OrderParams.OpLetter == 'h' ? 0 : 1);
    VolFut->setText(OrderParams.Volume ? QString::number(OrderParams.Volume) : QString());
    PrFut->setText(OrderParams.Price ? platform::floatToStr(OrderParams.Price, DialogFormat()) : QString());
    ComFut->setText(OrderParams.Comment);
    // A contract added to a bunch takes the bunch's client, marks and
    // comment: the trader chooses none of them.
    const bool ofBunch = OrderParams.OrderType == 'X';
    for (QWidget *w : std::initializer_list<QWidget *>{CBCliFut, CBCliNameFut, RGMarket, RGHed, ComFut, RGvidFut})
        w->setEnabled(!ofBunch);
    // The hedge range is settled before the market and hedge handlers run, so RGHedClick shows or
    // hides the date with the final hedge choice.
    SetHedgeRange();
    FillAccounts(pgFutures);
    RGMarketClick();
    RGHedClick();
    if (TN1->currentIndex() == pgFutures)
        VolFut->setFocus();
}

void TOrd_in::SetHedgeRange()
{
    const TIssueRec *is = IssueAt(FCurIssue);
    const QDate session = platform::toQDateTime(workstation::WsSession.SessionDate).date();
    // The earliest hedge date is eight days after the session date, or after today. The contract's
    // last trade date, when it parses, is the latest: a session on the 1st gives the 9th, and a
    // contract ending on the 5th is forced speculative.
    const QDate first = (session.isValid() ? session : QDate::currentDate()).addDays(8);
    const QDate contract = is ? QDate::fromString(is->LastTradeDate.str().trimmed(), QStringLiteral("dd.MM.yyyy")) : QDate();
    EditSrokFut->setMinimumDate(first);
    if (contract.isValid())
        EditSrokFut->setMaximumDate(contract);
    // a contract that ends within the hedge period is only speculative
    const bool noHedge = contract.isValid() && contract < first;
    if (noHedge)
        RGHed->SetItemIndex(1);
    // a bunch's contract keeps the bunch's mark
    RGHed->setEnabled(!noHedge && OrderParams.OrderType != 'X');
    if (noHedge)
        return;
    // The order's own hedge date (the sub-code carries it for futures): a
    // changed order or a bunch's contract shows its date, not the one the
    // picker kept from its last showing.
    const QDate own = QDate::fromString(OrderParams.ClientCode.trimmed(), QStringLiteral("dd.MM.yyyy"));
    // The date is taken from the sub-code only when it parses as dd.MM.yyyy; otherwise the picker
    // keeps its date.
    if (own.isValid())
        EditSrokFut->setDate(own);
}

void TOrd_in::CBFutChange()
{
    // The contract the trader chose becomes the order's; what was typed for
    // it stays but the price, which was another contract's.
    FCurIssue = selectedIssue(CBFut);
    // The accounts are refilled for the new contract; a bunch's contract keeps the bunch's hedge
    // mark.
    FillAccounts(pgFutures);
    if (OrderParams.OrderType == 'X')
        RGHed->SetItemIndex(OrderParams.OpLetter == 'h' ? 0 : 1);
    // The hedge group follows the new contract's last day either way: one
    // too near its end closes it, one further off opens it again.
    SetHedgeRange();
    RGHedClick();
    PrFut->clear();
}

void TOrd_in::RGMarketClick()
{
    const bool market = RGMarket->ItemIndex() == 0;
    // A market order has no price and only the plain type. The price row hides, and the type group
    // closes, as it also does for a bunch's contract.
    if (market) {
        PrFut->clear();
        RGvidFut->SetItemIndex(0);
    }
    static_cast<QFormLayout *>(TS6->layout())->setRowVisible(PrFut, !market);
    RGvidFut->setEnabled(!market && OrderParams.OrderType != 'X');
}

void TOrd_in::RGHedClick()
{
    // The hedge date row shows only for a hedge.
    static_cast<QFormLayout *>(TS6->layout())->setRowVisible(EditSrokFut, RGHed->ItemIndex() == 0);
}

void TOrd_in::FillMkr()
{
    // The order's instrument, else (a new order) the first.
    FCurIssue = OrderParams.IssueId > 0 ? workstation::FindIssueIndex(OrderParams.IssueId) : -1;
    // The order's instrument is selected when listed, else the first. An empty list only refills
    // the accounts.
    if (CBKFIs->count() > 0) {
        if (!selectIssue(CBKFIs, FCurIssue))
            CBKFIs->setCurrentIndex(0);
        CBKFIsChange();
    } else {
        FillAccounts(pgMkr);
    }
    const TIssueRec *is = IssueAt(FCurIssue);
    const char credit = is ? is->CreditType : 0;
    KFPrice->clear();
    KFStav->clear();
    // Credit type 'K' fills the term rate from Price and the on-demand rate from Price2. Type 'V'
    // puts Price into the on-demand rate, type 'C' into the term rate, and 0 leaves the field
    // empty.
    if (credit == 'K') {
        if (OrderParams.Price)
            KFPrice->setText(platform::floatToStr(OrderParams.Price, DialogFormat()));
        if (OrderParams.Price2)
            KFStav->setText(platform::floatToStr(OrderParams.Price2, DialogFormat()));
    } else if (credit == 'V' && OrderParams.Price) {
        KFStav->setText(platform::floatToStr(OrderParams.Price, DialogFormat()));
    } else if (credit == 'C' && OrderParams.Price) {
        KFPrice->setText(platform::floatToStr(OrderParams.Price, DialogFormat()));
    }
    _KFSumma->setText(OrderParams.Amount ? platform::floatToStr(OrderParams.Amount, DialogFormat()) : QString());
    // Focus goes to the first enabled field of amount, term rate and on-demand rate, and only when
    // this page is current.
    if (TN1->currentIndex() == pgMkr)
        for (QLineEdit *e : {_KFSumma, KFPrice, KFStav})
            if (e->isEnabled()) {
                e->setFocus();
                break;
            }
}

void TOrd_in::CBKFIsChange()
{
    FCurIssue = selectedIssue(CBKFIs);
    const TIssueRec *is = IssueAt(FCurIssue);
    const char credit = is ? is->CreditType : 0;
    // the term rate for credits of types 'C' and 'K', the on-demand rate
    // for 'K' and 'V'
    KFPrice->setEnabled(credit == 'C' || credit == 'K');
    KFStav->setEnabled(credit == 'K' || credit == 'V');
    // The accounts are refilled for the new instrument, filtered by the depository answer outside
    // the first fill.
    FillAccounts(pgMkr);
}

void TOrd_in::CBKFKodAccChange()
{
    KFAccName->clear();
    CBKFAccount->setCurrentIndex(CBKFKodAcc->currentIndex());
    const TIssueRec *is = IssueAt(FCurIssue);
    if (!is || CBKFKodAcc->currentIndex() < 0)
        return;
    // The account name comes from the row stored as data in the instrument's market list, when
    // that row exists.
    const auto &list = workstation::WsSession.MoneyAccounts[size_t(workstation::MarketOfSector(is->SectorId))];
    const int row = CBKFKodAcc->currentData().toInt();
    if (row >= 0 && row < int(list.size()))
        KFAccName->setText(list[size_t(row)].Name);
}

void TOrd_in::ButtonLimDepClick()
{
    const TIssueRec *is = IssueAt(FCurIssue);
    // Needs an instrument, a chosen account and a ShowDepoLim callback; it passes on the account's
    // id.
    if (!is || CBKFKodAcc->currentIndex() < 0 || !ShowDepoLim)
        return;
    workstation::TMoneyAccountRec a;
    workstation::GetMoneyAccount(workstation::MarketOfSector(is->SectorId), CBKFKodAcc->currentData().toInt(), a);
    ShowDepoLim(a.Id);
}

// ---- key filters -----------------------------------------------------------------------------

int TOrd_in::tabStep(const QKeyEvent *key)
{
    // The keypad modifier is ignored. Ctrl+Tab and Ctrl+PgDn give 1, Ctrl+Backtab and Ctrl+PgUp
    // give −1, Ctrl+Shift with Tab or Backtab gives −1, and any other key gives 0.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_PageDown: return 1;
        case Qt::Key_Backtab:
        case Qt::Key_PageUp: return -1;
        default: return 0;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab))
        return -1;
    return 0;
}

void TOrd_in::stepTab(int step)
{
    // the next tab shown that is enabled, round the tabs
    const int count = TN1->count();
    // At most count − 1 steps, so with no other usable tab the page stays. For example, stepping
    // −1 from page 2 of 6 tries 1, 0, 5, 4 and 3.
    int page = TN1->currentIndex();
    for (int i = 1; i < count; ++i) {
        page = (page + step + count) % count;
        if (TN1->isTabVisible(page) && TN1->isTabEnabled(page)) {
            TN1->setCurrentIndex(page);
            return;
        }
    }
}

KeyAction TOrd_in::fieldKey(const QLineEdit *e, const QString &text, int caret, bool selection, QChar c,
                            bool backspace) const
{
    // Volume fields follow VolumeKey alone. Price and rate fields also get the instrument's code,
    // its precision (10 when not positive) and its decimals, with the text, caret and selection.
    if (e->property("keys").toString() == QLatin1String("volume"))
        return VolumeKey(c, backspace);
    const TIssueRec *is = IssueAt(FCurIssue);
    PriceField f;
    f.Text = text;
    f.Caret = caret;
    f.Selection = selection;
    if (is) {
        f.Code = is->Code.str();
        f.Precision = is->Precision > 0 ? is->Precision : 10;
        f.Decimals = is->Decimals;
    }
    return e->property("keys").toString() == QLatin1String("rate") ? RateKey(f, c, backspace)
                                                                   : PriceKey(f, c, backspace);
}

bool TOrd_in::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Any non-zero step takes the key in both its shortcut-override and press forms, but only
        // the press moves the tab.
        if (const int step = tabStep(key)) {
            // the override keeps the key from any shortcut: it comes back as a press
            if (event->type() == QEvent::KeyPress)
                stepTab(step);
            key->accept();
            return true;
        }
    }
    // Only key presses go on, and not the point this filter sends itself.
    if (event->type() != QEvent::KeyPress || m_typingPoint)
        return QDialog::eventFilter(watched, event);
    auto *e = qobject_cast<QLineEdit *>(watched);
    auto *key = static_cast<QKeyEvent *>(event);
    // only the fields given a key filter, and only characters typed: a key
    // with Ctrl, Alt or Meta is a command (Ctrl+A selects the field), never a
    // character of the field
    if (!e || !e->property("keys").isValid() || key->text().isEmpty())
        return QDialog::eventFilter(watched, event);
    if (const std::optional<KeyAction> command = CommandKey(*key))
        return *command == KeyAction::Swallow || QDialog::eventFilter(watched, event);
    const QChar c = key->text().at(0);
    const bool backspace = key->key() == Qt::Key_Backspace || c == QChar(8);
    if (c.unicode() < 32 && !backspace)
        return QDialog::eventFilter(watched, event); // enter, escape, tab
    const KeyAction a = fieldKey(e, e->text(), e->cursorPosition(), e->hasSelectedText(), c, backspace);
    // Pass lets the field handle the key as usual. Any other action swallows it, and TypePoint
    // types a '.' in its place first.
    if (a == KeyAction::Pass)
        return false;
    if (a == KeyAction::TypePoint) {
        QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
        m_typingPoint = true;
        QApplication::sendEvent(e, &point);
        m_typingPoint = false;
    }
    return true;
}

// ---- OK ----------------------------------------------------------------------------------------

bool TOrd_in::fail(const QString &text, QWidget *focus)
{
    // The focus target may be null here, when only a warning is needed.
    if (focus)
        focus->setFocus();
    platform::showWarning(text, this);
    return false;
}

bool TOrd_in::confirm(const QString &question)
{
    // When the session's confirmation switch is off, every question counts as answered OK.
    if (!workstation::ConfirmActions())
        return true;
    return platform::messageBox(question, platform::captionWarning(), platform::BoxButtons::OkCancel,
                                platform::BoxIcon::Question, platform::BoxButton::None, this) == platform::BoxButton::Ok;
}

void TOrd_in::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // A tab's layout catches up with the controls its filling showed or
        // hid only once the tab itself shows, and the dialog would then grow
        // after it appeared, moving OK under the mouse. Laid out now, inner
        // layouts first, the dialog appears at the size its filled tabs need.
        ensurePolished();
        // The children are walked from last to first, so inner layouts are activated before the
        // ones that contain them.
        const QList<QWidget *> inner = findChildren<QWidget *>();
        for (auto w = inner.crbegin(); w != inner.crend(); ++w)
            if (QLayout *l = (*w)->layout(); l && !(*w)->isWindow())
                l->activate();
        if (QLayout *l = layout())
            l->activate();
    }
    QDialog::setVisible(visible);
}

void TOrd_in::done(int r)
{
    if (r == QDialog::Accepted) {
        // Each tab writes its own fields into the record as prepared.
        OrderParams = m_prepared;
        // Only the page shown is checked and written. A check that fails keeps the dialog open,
        // with OrderParams already reset to the prepared record.
        bool ok = false;
        switch (TN1->currentIndex()) {
        case pgSecurities: ok = checkSecurities(); break;
        case pgRepo: ok = checkRepo(); break;
        case pgCurrency: ok = checkCurrency(); break;
        case pgOffSystem: ok = checkOffSystem(); break;
        case pgFutures: ok = checkFutures(); break;
        case pgMkr: ok = checkMkr(); break;
        }
        if (!ok)
            return;
    } else if (m_paused && workstation::OrderStream()) {
        // Only this rejecting path resumes the polling FormShow paused.
        workstation::OrderStream()->ResumePolling();
        m_paused = false;
    }
    QDialog::done(r);
}

const TIssueRec *TOrd_in::chosenIssue(QComboBox *list)
{
    // A list with no text gives no instrument; otherwise FCurIssue moves to the chosen one.
    if (list->currentText().isEmpty())
        return nullptr;
    FCurIssue = selectedIssue(list);
    return IssueAt(FCurIssue);
}

bool TOrd_in::apply(const EntryCheck &check)
{
    // Focus goes to the child named in check.Focus, then each warning is shown in turn, and the
    // check's result decides OK.
    if (!check.Focus.isEmpty())
        if (QWidget *w = findChild<QWidget *>(check.Focus))
            w->setFocus();
    for (const QString &text : check.Warnings)
        platform::showWarning(text, this);
    return check.Ok;
}

namespace {

// The money account the list's choice names in the instrument's market.
int32_t moneyAccountOf(const TIssueRec &is, const QComboBox *list)
{
    // Reads the account row stored as the list's item data in the instrument's market and returns
    // its id.
    workstation::TMoneyAccountRec a;
    workstation::GetMoneyAccount(workstation::MarketOfSector(is.SectorId), list->currentData().toInt(), a);
    return a.Id;
}

} // namespace

bool TOrd_in::checkSecurities()
{
    SecuritiesForm f;
    f.AuctionList = CBIsAuk->isVisibleTo(this);
    // The instrument is read from whichever list is showing. The money account id is looked up
    // only for an account that is shown and not empty.
    f.Issue = chosenIssue(f.AuctionList ? CBIsAuk : CBIs);
    f.Auction = RGtypAuk->isVisibleTo(this);
    f.AuctionBySum = f.Auction && RGtypAuk->ItemIndex() == 1;
    f.Sale = RGTyp->ItemIndex() == 1;
    f.Volume = Vol->text();
    f.Price = Pr->text();
    f.Sum = Sum->text();
    f.LimitControl = LimitControl;
    f.ClientShown = CBCli->isVisibleTo(this);
    f.ClientText = CBCli->currentText();
    f.ClientId = CBCli->currentData().toInt();
    f.AccountShown = CBKodAcc->isVisibleTo(this);
    f.AccountText = CBKodAcc->currentText();
    if (f.Issue && f.AccountShown && !f.AccountText.isEmpty())
        f.MoneyAccountId = moneyAccountOf(*f.Issue, CBKodAcc);
    f.TypeShown = RGVid->isVisibleTo(this);
    f.TypeIndex = RGVid->ItemIndex();
    f.OffSystem = RGOb->isVisibleTo(this) && RGOb->ItemIndex() == 1;
    // Without an instrument trading counts as allowed, so CheckSecurities reports the missing
    // instrument itself.
    f.TradeAllowed = !f.Issue || workstation::SectorTradeAllowed(f.Issue->SectorId);
    f.Comment = Com->text();
    f.SubCode = SubKod->text();
    return apply(CheckSecurities(f, OrderParams, [this](const QString &q) { return confirm(q); }));
}

bool TOrd_in::checkRepo()
{
    RepoForm f;
    f.Contract = selectedContract();
    // FCurIssue moves to the contract's instrument before the check.
    if (f.Contract)
        FCurIssue = workstation::FindIssueIndex(f.Contract->InstrumentId());
    f.Amount = SumRep->text();
    f.Term = LengthRep->text();
    f.Rate = PrRep->text();
    f.Borrow = RGTypRep->ItemIndex() == 0;
    f.Collateral = selectedCollateral();
    f.Pair = selectedPair();
    f.PairText = CBCliRep_portfolio->currentText();
    f.Direct = RGdirect->ItemIndex() == 1;
    f.Comment = ComRep->text();
    return apply(CheckRepo(f, OrderParams, [this](const QString &q) { return confirm(q); }));
}

bool TOrd_in::checkCurrency()
{
    CurrencyForm f;
    f.Issue = chosenIssue(CBVal);
    f.Volume = VolVal->text();
    f.Price = PrVal->text();
    f.LimitControl = LimitControl;
    f.ForClient = ElGB_Val_Client->isChecked();
    f.ClientText = CBvalCli->currentText();
    f.GuaranteeShown = GOCB->isVisibleTo(this);
    f.GuaranteeIndex = GOCB->currentIndex();
    f.GuaranteeId = GOCB->currentData().toInt();
    f.Comment = ComVal->text();
    f.Sale = RGTypVal->ItemIndex() == 1;
    f.TypeIndex = RGVidVal->ItemIndex();
    if (f.Issue) {
        const int32_t market = workstation::MarketOfSector(f.Issue->SectorId);
        // The market's first money account number is passed to the check, when the market has any.
        if (market >= 0 && market < workstation::SectorSlots && !workstation::WsSession.MoneyAccounts[size_t(market)].empty())
            f.FirstMoneyAccount = workstation::WsSession.MoneyAccounts[size_t(market)].front().Number;
    }
    f.OffSystem = RGObVal->ItemIndex() == 1;
    f.PartnerCode = CBPartnerKod->currentText();
    return apply(CheckCurrency(f, OrderParams, [this](const QString &q) { return confirm(q); }));
}

bool TOrd_in::checkOffSystem()
{
    OffSystemForm f;
    f.Issue = chosenIssue(CBVneb);
    f.Volume = Edit_Vol->text();
    f.Price = Edit_price->text();
    f.LimitControl = LimitControl;
    f.Sale = RGTypVneb->ItemIndex() == 1;
    f.Conditions = CBCC_Vneb->currentText();
    // The condition is matched back by code among those of the instrument's settlement key only.
    // The list's own index and data are passed along as well.
    if (f.Issue)
        for (const auto &c : workstation::WsSession.CalcConditions)
            if (c.SectorId == f.Issue->OptionKey && c.Code == f.Conditions) {
                f.MatchedConditionId = c.Id;
                break;
            }
    f.ConditionsIndex = CBCC_Vneb->currentIndex();
    f.ConditionsData = CBCC_Vneb->currentData().toInt();
    f.Comment = ComVneb->text();
    f.Term = Edit_Srok->date();
    return apply(CheckOffSystem(f, OrderParams, [this](const QString &q) { return confirm(q); }));
}

bool TOrd_in::checkFutures()
{
    FuturesForm f;
    f.Issue = chosenIssue(CBFut);
    f.Volume = VolFut->text();
    f.Price = PrFut->text();
    f.Limited = RGMarket->ItemIndex() == 1;
    f.LimitControl = LimitControl;
    f.ClientText = CBCliFut->currentText();
    f.ClientId = CBCliFut->currentData().toInt();
    f.Hedge = RGHed->ItemIndex() == 0;
    // An invalid session date gives an invalid QDate to the check.
    f.SessionDate = platform::toQDateTime(workstation::WsSession.SessionDate).date();
    f.HedgeDate = EditSrokFut->date();
    f.Sale = RGTypFut->ItemIndex() == 1;
    f.TypeEnabled = RGvidFut->isEnabled();
    f.TypeIndex = RGvidFut->ItemIndex();
    f.Comment = ComFut->text();
    return apply(CheckFutures(f, OrderParams, [this](const QString &q) { return confirm(q); }));
}

bool TOrd_in::checkMkr()
{
    MkrForm f;
    f.Issue = chosenIssue(CBKFIs);
    f.Sum = _KFSumma->text();
    f.TermRate = KFPrice->text();
    f.DemandRate = KFStav->text();
    f.Sale = RGMKRTyp->ItemIndex() == 1;
    f.AccountText = CBKFKodAcc->currentText();
    if (f.Issue && !f.AccountText.isEmpty())
        f.MoneyAccountId = moneyAccountOf(*f.Issue, CBKFKodAcc);
    // MKR gets no confirmation callback, so this page asks no question before writing.
    return apply(CheckMkr(f, OrderParams));
}

} // namespace orders
