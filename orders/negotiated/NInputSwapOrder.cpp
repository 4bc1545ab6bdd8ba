/*
 * Builds and runs the swap order dialog: a sale leg picked from active sector-1 instruments, a buy
 * leg picked from instruments of the sale's sector, deponent and money-account pickers, and a
 * comment. FormShow loads the shared OrderParams into the fields. A change of sale instrument
 * rebuilds the deponents, accounts and buy list through FillLegLists, and each edit to the sale
 * volume or either price reruns CalcAllParams, which writes the sums and buy volume. Deponent
 * choices and the client code go back into OrderParams as the trader makes them. Closing with OK
 * passes through FormClose, which gathers the fields into a SwapForm for CheckSwap and keeps the
 * dialog open on a refusal.
 */
#include "orders/negotiated/NInputSwapOrder.h"

#include "orders/issue_lookup.h"
#include "orders/order_calc.h"
#include "platform/codepage.h"
#include "platform/dialog_buttons.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orders::negotiated {

using namespace workstation;

namespace {

// A maxLength of 0 or less leaves Qt's own limit in place, as the sums, buy volume and account
// name use.
QLineEdit *edit(QWidget *parent, const char *name, int maxLength, bool enabled = true)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setEnabled(enabled);
    return e;
}

QComboBox *combo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumWidth(140);
    return c;
}

// The instrument's Decimals goes to FixedText, clamped so that a negative count becomes 0.
QString priceOf(double v, const TIssueRec &is) { return FixedText(v, std::max(0, int(is.Decimals))); }

} // namespace

// Lays out the two legs side by side above the securities and money groups; SumSale, VolBuy and
// SumBuy are disabled because CalcAllParams fills them. Each widget gets an object name, which is
// what FormClose looks up with findChild when a fault names a field to focus.
TfrmInputSwapOrder::TfrmInputSwapOrder(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInputSwapOrder"));
    setWindowTitle(QStringLiteral("Своп-заявка"));
    auto *top = new QVBoxLayout(this);
    auto *legs = new QHBoxLayout;
    auto *sale = new QGroupBox(QStringLiteral("Продажа"), this);
    sale->setObjectName(QStringLiteral("GBSale"));
    auto *sf = new QFormLayout(sale);
    CBIsSale = combo(sale, "CBIsSale");
    VolSale = edit(sale, "VolSale", 7);
    PriceSale = edit(sale, "PriceSale", 10);
    SumSale = edit(sale, "SumSale", 0, false);
    sf->addRow(QStringLiteral("ЦБ"), CBIsSale);
    sf->addRow(QStringLiteral("Кол-во"), VolSale);
    sf->addRow(QStringLiteral("Цена"), PriceSale);
    sf->addRow(QStringLiteral("Сумма"), SumSale);
    auto *buy = new QGroupBox(QStringLiteral("Покупка"), this);
    buy->setObjectName(QStringLiteral("GBBuy"));
    auto *bf = new QFormLayout(buy);
    CBIsBuy = combo(buy, "CBIsBuy");
    VolBuy = edit(buy, "VolBuy", 0, false);
    PriceBuy = edit(buy, "PriceBuy", 10);
    SumBuy = edit(buy, "SumBuy", 0, false);
    bf->addRow(QStringLiteral("ЦБ"), CBIsBuy);
    bf->addRow(QStringLiteral("Кол-во"), VolBuy);
    bf->addRow(QStringLiteral("Цена"), PriceBuy);
    bf->addRow(QStringLiteral("Сумма"), SumBuy);
    legs->addWidget(sale);
    legs->addWidget(buy);
    top->addLayout(legs);
    auto *papers = new QGroupBox(QStringLiteral("Ценные бумаги"), this);
    papers->setObjectName(QStringLiteral("GroupBox1"));
    auto *pf = new QFormLayout(papers);
    CBCli = combo(papers, "CBCli");
    CBCliName = combo(papers, "CBCliName");
    SubKod = edit(papers, "SubKod", 5);
    pf->addRow(QStringLiteral("Депонент"), CBCli);
    pf->addRow(QStringLiteral("Наименование"), CBCliName);
    pf->addRow(QStringLiteral("Клиент"), SubKod);
    top->addWidget(papers);
    auto *money = new QGroupBox(QStringLiteral("Денежные счета"), this);
    money->setObjectName(QStringLiteral("GroupBox2"));
    auto *mf = new QFormLayout(money);
    CBKodAcc = combo(money, "CBKodAcc");
    AccName = edit(money, "AccName", 0);
    AccName->setReadOnly(true);
    CBAccount = combo(money, "CBAccount");
    Com = edit(money, "Com", 20);
    mf->addRow(QStringLiteral("Код счёта"), CBKodAcc);
    mf->addRow(QStringLiteral("Наименование"), AccName);
    mf->addRow(QStringLiteral("Счёт"), CBAccount);
    mf->addRow(QStringLiteral("Комментарий"), Com);
    top->addWidget(money);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("ОК"), QStringLiteral("Cancel"), BBOk, BBCancel,
                                              QStringLiteral("BBOk"), QStringLiteral("BBCancel"));
    top->addLayout(buttons);

    // Both buttons go through done(), so FormClose can refuse an OK before the dialog closes.
    connect(BBOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BBCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // The handlers hang on activated, which only a user's pick emits, so the setCurrentIndex calls
    // in FormShow and FillLegLists never re-enter them.
    connect(CBIsSale, &QComboBox::activated, this, [this] { CBIsSaleChange(); });
    connect(CBIsBuy, &QComboBox::activated, this, [this] { CBIsBuyChange(); });
    // Either box of a pair can be picked; the handler moves the other box to the same row.
    connect(CBCli, &QComboBox::activated, this, [this] { CBCliChange(CBCli); });
    connect(CBCliName, &QComboBox::activated, this, [this] { CBCliChange(CBCliName); });
    connect(CBKodAcc, &QComboBox::activated, this, [this] { CBKodAccChange(CBKodAcc); });
    connect(CBAccount, &QComboBox::activated, this, [this] { CBKodAccChange(CBAccount); });
    // Only the three typed number fields recalculate on edit; the event filter screens their keys
    // and also catches focus-in on VolSale.
    for (QLineEdit *e : {VolSale, PriceSale, PriceBuy}) {
        connect(e, &QLineEdit::textEdited, this, [this] { CalcAllParams(); });
        e->installEventFilter(this);
        // a paste is typed through the field's filter, whole or not at all
        platform::GuardNumberField(e, [this, e](const platform::FieldTyping &at, QChar c) {
            return TypedChar(fieldKey(e, at.Text, at.Caret, at.Selection, c, false), c);
        });
    }
    // The client code reaches OrderParams only when editing ends, not on each key.
    connect(SubKod, &QLineEdit::editingFinished, this, [this] { SubKodExit(); });
    // Fills the sale list at construction; FormShow fills it again if it is still empty.
    FormCreate();
}

// Resets both leg indexes and lists each active sector-1 instrument once per code, with its table
// index as item data; when two rows share a code, the first one met is kept. The sort that follows
// moves each index along with its text.
void TfrmInputSwapOrder::FormCreate()
{
    SaleIdx = BuyIdx = -1;
    CBIsSale->clear();
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &r = (*t)[i];
        if (r.Active && r.SectorId == 1 && CBIsSale->findText(IssueCode(r)) < 0)
            CBIsSale->addItem(IssueCode(r), i);
    }
    CBIsSale->model()->sort(0);
}

// Chooses the sale price in this order: an auction instrument (Regime starting with 'a') takes its
// HighLimit when positive; otherwise the order's own price, when withOrderPrice is set and the
// price is nonzero; otherwise the tools row's Close, when positive; otherwise the field is
// cleared, but only when withOrderPrice is set. An auction with no positive limit, or a picked
// instrument with no Close, keeps whatever text was there.
void TfrmInputSwapOrder::setSalePrice(bool withOrderPrice)
{
    const TIssueRec *is = IssueAt(SaleIdx);
    if (!is)
        return;
    TToolsRec tools = zeroRow<TToolsRec>();
    // With no stream, tools stays as zeroRow returned it, so the Close case is skipped.
    if (TTradeStream *s = OrderStream())
        s->GetTools(SaleIdx, tools);
    const bool auction = is->Regime.length() > 0 && is->Regime.text[0] == 'a';
    if (auction) {
        if (is->HighLimit > 0)
            PriceSale->setText(priceOf(is->HighLimit, *is));
    } else if (withOrderPrice && OrderParams.Price != 0) {
        PriceSale->setText(priceOf(OrderParams.Price, *is));
    } else if (tools.Close > 0) {
        PriceSale->setText(priceOf(tools.Close, *is));
    } else if (withOrderPrice) {
        PriceSale->clear();
    }
}

// Turns the order's issue ids into table indexes, selects the sale instrument and rebuilds the
// legs. An accepting order (type 'A') locks both instruments and both prices. The sale price is
// also locked for an auction instrument, whose price comes from its high limit.
void TfrmInputSwapOrder::FormShow()
{
    const TOrderParams &p = OrderParams;
    if (CBIsSale->count() == 0)
        FormCreate();
    if (p.IssueId > 0)
        SaleIdx = FindIssueIndex(p.IssueId);
    if (p.LinkedIssueId > 0)
        BuyIdx = FindIssueIndex(p.LinkedIssueId);
    if (CBIsSale->count() > 0) {
        // findData gives -1 for an index that is not listed, which clears the selection; the next
        // step then falls back to the first item.
        CBIsSale->setCurrentIndex(CBIsSale->findData(SaleIdx));
        if (CBIsSale->currentIndex() < 0) {
            CBIsSale->setCurrentIndex(0);
            SaleIdx = CBIsSale->currentData().toInt();
        }
        FillLegLists();
    }
    const bool accepting = p.OrderType == 'A';
    const TIssueRec *sale = IssueAt(SaleIdx);
    const bool auction = sale && sale->Regime.length() > 0 && sale->Regime.text[0] == 'a';
    CBIsSale->setEnabled(!accepting);
    CBIsBuy->setEnabled(!accepting);
    PriceBuy->setEnabled(!accepting);
    PriceSale->setEnabled(!accepting && !auction);
    // A zero volume shows as an empty field, not as 0.
    VolSale->setText(p.Volume == 0 ? QString() : QString::number(p.Volume));
    setSalePrice(true);
    const TIssueRec *buy = IssueAt(BuyIdx);
    // The buy price is shown only with a nonzero Price2 and a known buy instrument, since the
    // instrument's decimals are needed to format it.
    PriceBuy->setText(p.Price2 != 0 && buy ? priceOf(p.Price2, *buy) : QString());
    // Only a type 'S' order brings its comment into the field; any other order starts with it
    // empty.
    Com->setText(p.OrderType == 'S' && !p.Comment.isEmpty() ? p.Comment : QString());
    CalcAllParams();
}

// A new sale instrument keeps a typed price unless it can supply one itself (an auction limit or a
// Close). Deponents, accounts and the buy list are then rebuilt for its sector before the
// recalculation.
void TfrmInputSwapOrder::CBIsSaleChange()
{
    SaleIdx = CBIsSale->currentData().toInt();
    setSalePrice(false);
    FillLegLists();
    CalcAllParams();
}

void TfrmInputSwapOrder::CBIsBuyChange()
{
    BuyIdx = CBIsBuy->currentData().toInt();
    CalcAllParams();
}

// Does nothing without a sale instrument. Deponents with status 'j' go into the code and name
// boxes at matching rows, each carrying its Id. Accounts of type 'J' or 'j' go into the two
// account boxes, each carrying its position in the market's account list.
void TfrmInputSwapOrder::FillLegLists()
{
    const TIssueRec *sale = IssueAt(SaleIdx);
    if (!sale)
        return;
    const int32_t sector = sale->SectorId;
    CBCli->clear();
    CBCliName->clear();
    // The sector is range-checked before it indexes the per-sector deponent lists; a sector out of
    // range leaves both boxes empty.
    if (sector >= 0 && sector < SectorSlots)
        for (const TDeponentRec &d : WsSession.Deponents[size_t(sector)])
            if (d.Status == QLatin1String("j")) {
                CBCli->addItem(d.Code, d.Id);
                CBCliName->addItem(d.Name, d.Id);
            }
    const int client = CBCli->findData(OrderParams.ClientId);
    // An unset or unlisted ClientId falls back to the first deponent and runs CBCliChange, which
    // writes that choice into OrderParams. A listed one is reselected and keeps the order's own
    // client code.
    if (OrderParams.ClientId < 0 || client < 0) {
        CBCli->setCurrentIndex(CBCli->count() ? 0 : -1);
        CBCliName->setCurrentIndex(CBCli->currentIndex());
        CBCliChange(CBCli);
    } else {
        CBCli->setCurrentIndex(client);
        CBCliName->setCurrentIndex(client);
        SubKod->setText(OrderParams.ClientCode);
    }
    CBKodAcc->clear();
    CBAccount->clear();
    // Accounts are kept per market rather than per sector, so the sector is mapped first; m_market
    // is reused later by the account look-ups.
    m_market = MarketOfSector(sector);
    if (m_market >= 0 && m_market < SectorSlots) {
        const auto &accounts = WsSession.MoneyAccounts[size_t(m_market)];
        for (size_t i = 0; i < accounts.size(); ++i)
            if (accounts[i].Type == QLatin1String("J") || accounts[i].Type == QLatin1String("j")) {
                CBKodAcc->addItem(accounts[i].Code, int(i));
                CBAccount->addItem(accounts[i].Number, int(i));
            }
    }
    CBKodAcc->setCurrentIndex(CBKodAcc->count() ? 0 : -1);
    // Called directly because setCurrentIndex emits no activated; it fills the account name and
    // may select a paired deponent.
    CBKodAccChange(CBKodAcc);
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &r = (*t)[i];
        // A code that is already in the buy list is skipped.
        if (r.Active && r.SectorId == sector && CBIsBuy->findText(IssueCode(r)) < 0)
            CBIsBuy->addItem(IssueCode(r), i);
    }
    CBIsBuy->model()->sort(0);
    // A remembered buy index is reselected; if it is unset or not listed, the first item is taken
    // and becomes BuyIdx.
    if (BuyIdx >= 0)
        CBIsBuy->setCurrentIndex(CBIsBuy->findData(BuyIdx));
    if (CBIsBuy->currentIndex() < 0 && CBIsBuy->count() > 0) {
        CBIsBuy->setCurrentIndex(0);
        BuyIdx = CBIsBuy->currentData().toInt();
    }
}

// Keeps the code and name boxes on the same row, then loads the chosen deponent. A type 'B'
// deponent makes the client field read-only, and the deponent's Id and code go into OrderParams.
// When PairedAccount finds an account number for the deponent's code, that number is selected in
// CBAccount.
void TfrmInputSwapOrder::CBCliChange(QComboBox *changed)
{
    QComboBox *other = changed == CBCli ? CBCliName : CBCli;
    other->setCurrentIndex(changed->currentIndex());
    const TIssueRec *sale = IssueAt(SaleIdx);
    // Without a sale instrument or a selected deponent, only the mirroring above happens.
    if (!sale || CBCli->currentIndex() < 0)
        return;
    const int32_t sector = sale->SectorId;
    TDeponentRec d;
    FindDeponent(sector, CBCli->currentData().toInt(), d);
    SubKod->setReadOnly(d.TypeLetter == QLatin1String("B"));
    SubKod->setText(d.Code);
    OrderParams.ClientId = d.Id;
    OrderParams.ClientCode = SubKod->text();
    QString paired;
    PairedAccount(SaleIdx, d.Code, QString(), paired, false);
    if (!paired.isEmpty())
        CBAccount->setCurrentIndex(CBAccount->findText(paired));
}

// The name is cleared first, so an empty account list leaves it blank. For a chosen account, the
// name is shown, and a deponent code that PairedAccount returns for the account number is selected
// in both deponent boxes, provided it is listed.
void TfrmInputSwapOrder::CBKodAccChange(QComboBox *changed)
{
    AccName->clear();
    QComboBox *other = changed == CBKodAcc ? CBAccount : CBKodAcc;
    other->setCurrentIndex(changed->currentIndex());
    if (CBKodAcc->currentIndex() < 0)
        return;
    TMoneyAccountRec a;
    GetMoneyAccount(m_market, CBKodAcc->currentData().toInt(), a);
    AccName->setText(a.Name);
    QString paired;
    PairedAccount(SaleIdx, QString(), a.Number, paired, true);
    if (!paired.isEmpty() && CBCli->findText(paired) >= 0) {
        CBCli->setCurrentIndex(CBCli->findText(paired));
        CBCliName->setCurrentIndex(CBCli->currentIndex());
    }
}

// Hands the typed texts, both legs' lot size and accrued values, and the sale's Commission4 to
// SwapCalcAllParams. A missing instrument leaves its inputs as SwapCalcIn starts them. The results
// are written even when a conversion failed.
void TfrmInputSwapOrder::CalcAllParams()
{
    const TIssueRec *sale = IssueAt(SaleIdx);
    const TIssueRec *buy = IssueAt(BuyIdx);
    SwapCalcIn in;
    in.VolSale = VolSale->text();
    in.PriceSale = PriceSale->text();
    in.PriceBuy = PriceBuy->text();
    if (sale) {
        in.Ls = sale->LotSize;
        in.As = sale->Accrued;
        in.Commission = sale->Commission4;
    }
    if (buy) {
        in.Lb = buy->LotSize;
        in.Ab = buy->Accrued;
    }
    in.OrderType = OrderParams.OrderType;
    const SwapCalcOut out = SwapCalcAllParams(in);
    SumSale->setText(out.SumSale);
    VolBuy->setText(out.VolBuy);
    SumBuy->setText(out.SumBuy);
    // This runs on every edit, so an unreadable number raises the box while the trader types.
    if (out.ConversionError)
        platform::showError(QStringLiteral("Неверное число"), this);
}

void TfrmInputSwapOrder::SubKodExit() { OrderParams.ClientCode = SubKod->text().left(12); }

void TfrmInputSwapOrder::VolSaleEnter()
{
    // after the focus event, or the click that brought the focus clears the selection
    QMetaObject::invokeMethod(
        VolSale, [e = VolSale] { e->selectAll(); }, Qt::QueuedConnection);
}

// Returns whether done() may close the dialog; any result other than OK closes at once. For OK, it
// reads both legs from the boxes' current items, copies each instrument's id, sector, precision
// and decimals and the account's Id into a SwapForm, then lets CheckSwap judge it. CheckSwap gets
// a confirm question, skipped when ConfirmActions is off, and the sector trade check. A declined
// question or a fault keeps the dialog open.
bool TfrmInputSwapOrder::FormClose(int r)
{
    if (r != mrOk)
        return true;
    SwapForm f;
    f.SaleText = CBIsSale->currentText();
    // An empty box gives -1, which IssueAt turns into no instrument, so that leg's id fields stay
    // as SwapForm starts them.
    f.SaleIdx = CBIsSale->currentIndex() >= 0 ? CBIsSale->currentData().toInt() : -1;
    if (const TIssueRec *is = IssueAt(f.SaleIdx)) {
        // The stored leg index changes only when the selection is a valid instrument.
        SaleIdx = f.SaleIdx;
        f.SaleId = is->IssueId;
        f.SaleSector = is->SectorId;
        f.SalePrecision = is->Precision;
        f.SaleDecimals = is->Decimals;
    }
    f.BuyText = CBIsBuy->currentText();
    f.BuyIdx = CBIsBuy->currentIndex() >= 0 ? CBIsBuy->currentData().toInt() : -1;
    if (const TIssueRec *is = IssueAt(f.BuyIdx)) {
        BuyIdx = f.BuyIdx;
        f.BuyId = is->IssueId;
        f.BuySector = is->SectorId;
        f.BuyPrecision = is->Precision;
        f.BuyDecimals = is->Decimals;
    }
    f.VolSale = VolSale->text();
    f.PriceSale = PriceSale->text();
    f.PriceBuy = PriceBuy->text();
    f.Deponent = CBCli->currentText();
    // With no deponent selected, currentData is invalid and toInt gives 0.
    f.DeponentId = CBCli->currentData().toInt();
    f.Account = CBKodAcc->currentText();
    if (CBKodAcc->currentIndex() >= 0) {
        TMoneyAccountRec a;
        GetMoneyAccount(m_market, CBKodAcc->currentData().toInt(), a);
        f.AccountId = a.Id;
    }
    f.Comment = Com->text();
    f.SubKod = SubKod->text();
    auto confirm = [this] {
        return !ConfirmActions ||
               platform::messageBox(QStringLiteral("Добавить заявку ?"), platform::captionWarning(),
                                    platform::BoxButtons::OkCancel, platform::BoxIcon::Question, platform::BoxButton::None, this) == platform::BoxButton::Ok;
    };
    const SwapCheck c = CheckSwap(f, OrderParams, confirm, [](int32_t s) { return SectorTradeAllowed(s); });
    if (c.cancelled)
        return false;
    if (c.fault) {
        // The fault's Focus is a widget object name set in the constructor; a name that is not
        // found just skips the focusing.
        platform::showWarning(c.fault->Text, this);
        if (!c.fault->Focus.isEmpty())
            if (auto *w = findChild<QWidget *>(c.fault->Focus))
                w->setFocus();
        return false;
    }
    return true;
}

// QDialog::reject also ends in done, so Esc reaches FormClose too and closes without a check.
void TfrmInputSwapOrder::done(int r)
{
    if (FormClose(r))
        QDialog::done(r);
}

// The sale volume goes to VolumeKey; each price field goes to PriceKey with the precision and
// decimals of its own leg's instrument, or 10 and 2 when that leg has none. Typed keys and pasted
// text are judged by the same rule.
KeyAction TfrmInputSwapOrder::fieldKey(const QLineEdit *e, const QString &text, int caret, bool selection, QChar c,
                                       bool backspace) const
{
    if (e == VolSale)
        return VolumeKey(c, backspace);
    const TIssueRec *is = IssueAt(e == PriceSale ? SaleIdx : BuyIdx);
    PriceField f;
    f.Text = text;
    f.Caret = caret;
    f.Selection = selection;
    f.Precision = is ? is->Precision : 10;
    f.Decimals = is ? is->Decimals : 2;
    return PriceKey(f, c, backspace);
}

// Serves the sale volume and both price fields: a focus-in on the volume selects its text, and
// printable keys and Backspace are judged by fieldKey.
bool TfrmInputSwapOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == VolSale && event->type() == QEvent::FocusIn)
        VolSaleEnter();
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    auto *e = qobject_cast<QLineEdit *>(watched);
    // Delete and keys that carry no text, such as arrows or a bare modifier, go on to the dialog
    // untouched.
    if (!e || k->text().isEmpty() || k->key() == Qt::Key_Delete)
        return QDialog::eventFilter(watched, event);
    // a key with Ctrl, Alt or Meta is a command (Ctrl+A selects the field),
    // never a character of the field
    if (const std::optional<KeyAction> command = CommandKey(*k))
        return *command == KeyAction::Swallow || QDialog::eventFilter(watched, event);
    const QChar c = k->text().front();
    const bool backspace = k->key() == Qt::Key_Backspace;
    // The filters decide about characters typed into the fields: Tab, Enter
    // and Esc (which carry a control character) do what they do in the rest
    // of the dialog.
    if (c.unicode() < 32 && !backspace)
        return QDialog::eventFilter(watched, event);
    switch (fieldKey(e, e->text(), e->cursorPosition(), e->hasSelectedText(), c, backspace)) {
    // Pass returns false, so the field then handles the key itself.
    case KeyAction::Pass: return false;
    case KeyAction::Swallow: return true;
    // The point is inserted here rather than typed, and the sums are recalculated right away.
    case KeyAction::TypePoint:
        e->insert(QStringLiteral("."));
        CalcAllParams();
        return true;
    }
    return false;
}

} // namespace orders::negotiated
