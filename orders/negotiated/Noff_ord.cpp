/*
 * Keeps one tree row per offer number. FillAll fills the rows from the trade stream's offer table
 * and ApplyChanges updates them from its changed-offer list. Both pass every record through
 * ShowFiltered, which checks TOtcFilter and either writes the row or removes it. Menu items, a
 * double-click and the Insert, Delete and Ctrl+A keys read the selected row back from the stream
 * by its number, copy it into the shared OrderParams, and set the offer dialog's panels and Mode
 * before calling EnterOrder or SendWithdrawal. TFil_off edits the filter by reference, and the
 * window refills after it closes.
 */
#include "orders/negotiated/Noff_ord.h"

#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/negotiated_rules.h"
#include "orders/radio_group.h"
#include "platform/dialog_buttons.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace orders::negotiated {

using namespace workstation;

namespace {

// Windows that keep the default KeyBusy pointer all share this one flag, so while a key is handled
// in one window the same keys are ignored in any other.
bool s_keyBusy = false;

// Zero, negative and NaN prices all give an empty cell, since !(price > 0) is true for each of
// them. Keys 5 and 18 format through GeneralText; any other key gives two decimals with a comma
// turned into a point, so 12.5 shows as "12.50".
QString priceText(double price, int32_t key)
{
    if (!(price > 0))
        return {};
    switch (key) {
    case 5: return GeneralText(price, 5, 3);
    case 18: return GeneralText(price, 10, 4);
    default: return platform::floatToStrFixed(price, 2).replace(QLatin1Char(','), QLatin1Char('.'));
    }
}

// Clears the busy flag on every return from eventFilter after it was set, including the early
// return for a sector that is not allowed.
struct BusyGuard {
    bool *flag;
    ~BusyGuard() { *flag = false; }
};

} // namespace

TfrmOfferts::TfrmOfferts(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmOfferts"), settings, parent), Filter(&m_ownFilter), KeyBusy(&s_keyBusy)
{
    setWindowTitle(QStringLiteral("Внесистемные заявки/оферты"));
    const auto txt = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignLeft, SortKind::Text, {}};
    };
    const auto num = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignRight, SortKind::Number, {}};
    };
    // The order of this list must match the Column enum, because ShowOfferRow writes cells by enum
    // index; only Время sorts as a time.
    SetColumns({GridColumn{QStringLiteral("Время"), 60, Qt::AlignLeft, SortKind::Time, {}}, txt("ЦБ", 100),
                txt("К/П", 40), num("Цена", 80), num("Кол-во", 60), txt("Дата расчетов", 80),
                txt("Условия расчетов", 90), txt("Комментарий", 100), txt("Статус", 80), txt("Контрагент", 130),
                txt("Время акцепта", 80)});
    ElTree->SetShowRootButtons(false);
    QAction *view = N100->menuAction();
    // Each item is inserted before the view submenu's action, so the items keep this call order
    // above it; the trigger calls the member through its pointer.
    const auto item = [&](const char *name, const char *caption, void (TfrmOfferts::*slot)()) {
        auto *a = new QAction(QString::fromUtf8(caption), PMenu);
        a->setObjectName(QString::fromLatin1(name));
        PMenu->insertAction(view, a);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        return a;
    };
    N11 = item("N11", "Добавить заявку", &TfrmOfferts::N11Click);
    N16 = item("N16", "Изменить заявку", &TfrmOfferts::ChangeOrder);
    N13 = item("N13", "Удалить", &TfrmOfferts::N13Click);
    N15 = item("N15", "Удалить все", &TfrmOfferts::N15Click);
    N17 = item("N17", "Добавить оферту", &TfrmOfferts::N17Click);
    N18 = item("N18", "Посмотреть оферту", &TfrmOfferts::ViewOffer);
    N21 = item("N21", "Показать заявки", &TfrmOfferts::N21Click);
    N22 = item("N22", "Показать оферты", &TfrmOfferts::N22Click);
    N24 = item("N24", "Фильтр", &TfrmOfferts::N24Click);
    N21->setCheckable(true);
    N22->setCheckable(true);
    // The offer items start disabled; PMenuPopup sets every item's state again each time the menu
    // opens.
    N17->setEnabled(false);
    N18->setEnabled(false);
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmOfferts::PMenuPopup);
    connect(ElTree, &QTreeView::doubleClicked, this, [this] { ElTreeDblClick(); });
    // Installing the filter lets Insert, Delete and Ctrl+A reach eventFilter before the tree
    // handles them.
    ElTree->installEventFilter(this);
    resize(900, 260);
}

bool TOtcFilter::Passes(const TOffertRec &r, int32_t traderId) const
{
    // A record counts as an offer when its addressee is nonzero. For example, a plain order while
    // ShowOtcOrders is off stays hidden whatever its issue or trader; an issue filter of 0 matches
    // every issue.
    const bool offer = r.AddresseeId != 0;
    return (offer ? ShowOtcOffers : ShowOtcOrders) && (OtcFilterIssue == 0 || r.IssueId == OtcFilterIssue) &&
           (!OwnOnly || r.TraderId == traderId);
}

// A null Stream or a zero override falls back to the order sender's stream and the session's ids.
TTradeStream *TfrmOfferts::stream() const { return Stream ? Stream : OrderStream(); }
int32_t TfrmOfferts::partId() const { return PartIdOverride ? PartIdOverride : WsSession.PartId; }
int32_t TfrmOfferts::traderId() const { return TraderIdOverride ? TraderIdOverride : WsSession.TraderId; }

void TfrmOfferts::FormCreate() { TkwCustomForm::FormCreate(); }

void TfrmOfferts::FormClose()
{
    TkwCustomForm::FormClose();
    TTradeStream *s = stream();
    // Offers stop being wanted, with the request sent at once, only when QuoteSubscriptionKinds(2)
    // reports 0; otherwise the stream is left as it is.
    if (s && s->QuoteSubscriptionKinds(2) == 0) {
        s->SetWant(wtOfferts, false);
        s->RequestNow();
    }
}

GridRow *TfrmOfferts::RowOf(int32_t number) const
{
    // A linear search over top-level rows only, matching the order number kept in each row's Data.
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (Rows->Top(i)->Data == number)
            return Rows->Top(i);
    return nullptr;
}

void TfrmOfferts::ShowOfferRow(const TOffertRec &r)
{
    // An offer without a row gets one appended, so the same number never gets two rows.
    GridRow *row = RowOf(r.OrderNo);
    if (!row)
        row = AddItem(nullptr, r.Time.str(), false, r.OrderNo);
    const TIssueBuf *t = IssueTable();
    // When the issue index is not valid, the code cell stays empty and the price falls back to the
    // two-decimal format through key 0.
    const TIssueRec *is = t && t->Valid(r.IssueIndex) ? &(*t)[r.IssueIndex] : nullptr;
    Rows->SetText(row, colTime, r.Time.str());
    Rows->SetText(row, colIssue, is ? platform::fromCp1251(is->Code.bytes()).trimmed() : QString());
    Rows->SetText(row, colSide, r.Side == 'B' ? QStringLiteral("К") : QStringLiteral("П"));
    Rows->SetText(row, colPrice, priceText(r.Price, is ? is->OptionKey : 0));
    Rows->SetText(row, colVolume, r.Volume > 0 ? QString::number(r.Volume) : QString());
    Rows->SetText(row, colDate, r.SettleDate.str());
    QString cond;
    CalcConditionName(r.ConditionId, cond);
    Rows->SetText(row, colCondition, cond);
    Rows->SetText(row, colComment, r.Comment.str());
    // Status and counterparty come from OfferStatusOf for this participant; the name is looked up
    // only for a nonzero party id, otherwise the cell is emptied.
    const OfferStatus st = OfferStatusOf(r, partId());
    Rows->SetText(row, colStatus, st.Status);
    QString party;
    if (st.PartyId != 0)
        OtcPartName(st.PartyId, party);
    Rows->SetText(row, colParty, party);
    // The accept cell is written only for offers with a positive addressee, and an empty accept
    // time reads Отзывная.
    if (r.AddresseeId > 0)
        Rows->SetText(row, colAccept, r.AcceptTime.empty() ? QStringLiteral("Отзывная") : r.AcceptTime.str());
    ElTree->scrollTo(Rows->IndexOf(row));
}

void TfrmOfferts::ShowFiltered(const TOffertRec &r)
{
    // A record that no longer passes loses its row, so a change of filter both adds and hides
    // rows.
    if (Filter->Passes(r, traderId()))
        ShowOfferRow(r);
    else if (GridRow *row = RowOf(r.OrderNo))
        Rows->RemoveRow(row);
}

void TfrmOfferts::FillAll()
{
    TTradeStream *s = stream();
    if (!s)
        return;
    // The update object lives until the loop ends. Records GetOffer fails on are skipped, and rows
    // of numbers the stream no longer lists are not touched here.
    const TreeGridUpdate update(*Rows);
    TOffertRec r;
    for (int i = 0; i < s->OfferCount(); ++i)
        if (s->GetOffer(i, r))
            ShowFiltered(r);
}

void TfrmOfferts::ApplyFilter() { FillAll(); }

void TfrmOfferts::ApplyChanges()
{
    TTradeStream *s = stream();
    if (!s)
        return;
    TOffertRec r;
    // Only the changed records are visited; rows of unchanged offers keep what they show.
    for (int i = 0; i < s->ChangedOfferCount(); ++i) {
        if (!s->GetChangedOffer(i, r))
            continue;
        // every state the stream takes an offer away on takes the row away
        if (r.State != 'J' && r.State != 'N' && r.State != 'R') {
            if (GridRow *row = RowOf(r.OrderNo))
                Rows->RemoveRow(row);
        } else {
            ShowFiltered(r);
        }
    }
}

bool TfrmOfferts::selectedOffer(TOffertRec &r) const
{
    // Zeroing first means a failed FindOffer leaves OrderNo at 0. So a stale row, or a row
    // numbered 0, returns false.
    r = zeroRow<TOffertRec>();
    GridRow *row = SelectedRow();
    TTradeStream *s = stream();
    if (!row || !s)
        return false;
    s->FindOffer(row->Data, r);
    return r.OrderNo == row->Data && r.OrderNo != 0;
}

void TfrmOfferts::PMenuPopup()
{
    N21->setChecked(Filter->ShowOtcOrders);
    N22->setChecked(Filter->ShowOtcOffers);
    // Удалить все is enabled whenever the tree holds any row, selected or not.
    N15->setEnabled(Rows->TopCount() > 0);
    GridRow *row = SelectedRow();
    TOffertRec r;
    // The addressee goes to OfferMenuOf only when the stream still holds the selected offer, else
    // 0. Status and accept are read from the grid cells as shown.
    const bool found = row && selectedOffer(r);
    const OfferMenu m = OfferMenuOf(row != nullptr, row ? Rows->Text(row, colStatus) : QString(),
                                    row ? Rows->Text(row, colAccept) : QString(), found ? r.AddresseeId : 0, partId());
    N11->setEnabled(m.Add);
    N16->setEnabled(m.Change);
    N13->setEnabled(m.Delete);
    N17->setEnabled(m.AddOffer);
    N18->setEnabled(m.View);
}

void TfrmOfferts::setPanels(bool vneb, bool condition, bool group1, bool comment, bool recv)
{
    // Without an offer dialog nothing is set; callers still go on to EnterOrder.
    if (!Off_in)
        return;
    Off_in->Panel_Vneb->setEnabled(vneb);
    Off_in->Panel_Condition->setEnabled(condition);
    Off_in->GroupBox1->setEnabled(group1);
    Off_in->Panel_comment->setEnabled(comment);
    Off_in->GroupBox_Recv->setEnabled(recv);
}

void TfrmOfferts::N11Click()
{
    setPanels(true, true, true, true, true);
    if (Off_in)
        Off_in->Mode = 0;
    EnterOrder(-1, false, 0, 'v');
}

void TfrmOfferts::CopyOfferToParams(const TOffertRec &r)
{
    TOrderParams &p = OrderParams;
    p.IssueId = r.IssueId;
    p.TraderId = r.TraderId;
    p.Price = r.Price;
    p.Volume = r.Volume;
    p.Kind = r.Kind;
    p.PartnerId = r.OwnerId;
    p.ClientId = r.ClientId;
    p.ConditionId = r.ConditionId;
    p.Condition2Id = r.ConditionId2;
    // Texts are cut to the field lengths: offer text 200, date 10, time 5, client code 12, comment
    // 20. PartnerId gets the owner and RefOfferNo the offer number; callers overwrite these where
    // they need to.
    p.OfferText = r.Text.str().left(200);
    p.ValidDate = r.SettleDate.str().left(10);
    // the offer's own expiry, not one left from an earlier entry
    p.ValidTime = r.AcceptTime.str().left(5);
    p.ClientCode = r.ClientCode.str().left(12);
    p.Side = r.Side;
    p.Comment = r.Comment.str().left(20);
    p.RefOfferNo = r.OrderNo;
}

void TfrmOfferts::ChangeOrder()
{
    TOffertRec r;
    if (!selectedOffer(r))
        return;
    const std::optional<int> index = IssueIndex(r.IssueId);
    const TIssueBuf *t = IssueTable();
    // Returns without a message when the issue is unknown or its sector is not open for trading.
    if (!index || !t || !SectorTradeAllowed((*t)[*index].SectorId))
        return;
    CopyOfferToParams(r);
    // OrderParams is complete, with the addressee as partner and OrderNo cleared, before
    // SendWithdrawal runs with the true flag.
    OrderParams.PartnerId = r.AddresseeId;
    OrderParams.OrderNo = 0;
    if (Off_in)
        Off_in->Mode = 0;
    SendWithdrawal(r.OrderNo, r.IssueId, r.Kind, true, 0);
}

void TfrmOfferts::N13Click()
{
    TOffertRec r;
    if (selectedOffer(r))
        SendWithdrawal(r.OrderNo, r.IssueId, r.Kind, false, 0);
}

// One withdrawal with number -1, no issue and kind 'z' is sent, not one per row.
void TfrmOfferts::N15Click() { SendWithdrawal(-1, 0, 'z', false, 0); }

void TfrmOfferts::N17Click()
{
    setPanels(true, true, true, true, true);
    if (Off_in)
        Off_in->Mode = 1;
    GridRow *row = SelectedRow();
    if (!row) {
        EnterOrder(-1, false, 1, ' ');
        return;
    }
    TOffertRec r;
    // Rows whose addressee is -1, or whose offer the stream no longer holds, are left alone. A
    // selected row prefills the offer, but RefOfferNo is cleared so it goes as a new offer.
    if (!selectedOffer(r) || r.AddresseeId == -1)
        return;
    CopyOfferToParams(r);
    OrderParams.RefOfferNo = 0;
    EnterOrder(0, false, 1, ' ');
}

void TfrmOfferts::ViewOffer()
{
    TOffertRec r;
    if (!selectedOffer(r) || r.AddresseeId == -1)
        return;
    // An offer this participant sent to someone else cannot be viewed here.
    if (r.OwnerId == partId() && r.AddresseeId != partId())
        return;
    const std::optional<int> index = IssueIndex(r.IssueId);
    const TIssueBuf *t = IssueTable();
    if (!index || !t || !SectorTradeAllowed((*t)[*index].SectorId))
        return;
    CopyOfferToParams(r);
    // Only the comment and details panels stay enabled, and Mode 2 makes the dialog show Акцепт
    // and Отказ.
    setPanels(false, false, false, true, true);
    if (Off_in)
        Off_in->Mode = 2;
    EnterOrder(0, false, 1, ' ');
}

void TfrmOfferts::N21Click()
{
    Filter->ShowOtcOrders = !Filter->ShowOtcOrders;
    N21->setChecked(Filter->ShowOtcOrders);
    ApplyFilter();
}

void TfrmOfferts::N22Click()
{
    Filter->ShowOtcOffers = !Filter->ShowOtcOffers;
    N22->setChecked(Filter->ShowOtcOffers);
    ApplyFilter();
}

void TfrmOfferts::N24Click()
{
    // The dialog writes into *Filter only on Установить, yet the window refills after either
    // button.
    TFil_off f(*Filter, this);
    f.FormShow();
    f.exec();
    ApplyFilter();
}

void TfrmOfferts::ElTreeDblClick()
{
    TOffertRec r;
    if (!selectedOffer(r))
        return;
    // Rows with an addressee open as offers to view; plain orders open for change.
    if (r.AddresseeId != 0)
        ViewOffer();
    else
        ChangeOrder();
}

bool TfrmOfferts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ElTree || event->type() != QEvent::KeyPress)
        return TkwCustomForm::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    const bool ctrlA = k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier);
    // Any other key, and any event not on the tree, goes to the base form.
    if (k->key() != Qt::Key_Insert && k->key() != Qt::Key_Delete && !ctrlA)
        return TkwCustomForm::eventFilter(watched, event);
    // While the flag is set these keys are swallowed, so a repeat during a modal entry does
    // nothing.
    if (*KeyBusy)
        return true;
    *KeyBusy = true;
    BusyGuard guard{KeyBusy};
    // When the sector is not allowed the key is still consumed, and the guard clears the flag.
    if (!SectorTradeAllowed(19))
        return true;
    if (k->key() == Qt::Key_Insert)
        EnterOrder(-1, false, 0, ' ');
    else if (k->key() == Qt::Key_Delete)
        N13Click();
    else
        ChangeOrder();
    return true;
}

// ---- the filter dialog -----------------------------------------------------------------

TFil_off::TFil_off(TOtcFilter &filter, QWidget *parent) : QDialog(parent), m_filter(filter)
{
    setObjectName(QStringLiteral("Fil_off"));
    setWindowTitle(QStringLiteral("Фильтр внебиржевых заявок"));
    auto *lay = new QVBoxLayout(this);
    RGsh = new orders::RadioGroup(QStringLiteral("RGsh"), QStringLiteral("Показать"),
                                  {QStringLiteral("Все"), QStringLiteral("Свои")}, this);
    lay->addWidget(RGsh);
    auto *form = new QFormLayout;
    CBIs = new QComboBox(this);
    CBIs->setObjectName(QStringLiteral("CBIs"));
    form->addRow(QStringLiteral("Код инструмента"), CBIs);
    lay->addLayout(form);
    auto *kind = new QGroupBox(QStringLiteral("Вид"), this);
    auto *kl = new QHBoxLayout(kind);
    ChB_Ord = new QCheckBox(QStringLiteral("Заявки"), kind);
    ChB_Off = new QCheckBox(QStringLiteral("Оферты"), kind);
    kl->addWidget(ChB_Ord);
    kl->addWidget(ChB_Off);
    lay->addWidget(kind);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Установить"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    // Установить copies the controls into the filter before accepting. Отмена rejects and leaves
    // the filter untouched.
    connect(ok, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the list or on a box sets nothing: only "Установить" does.
    platform::NoDefaultButtons(this);
}

void TFil_off::FormShow()
{
    RGsh->SetItemIndex(m_filter.OwnOnly ? 1 : 0);
    ChB_Ord->setChecked(m_filter.ShowOtcOrders);
    ChB_Off->setChecked(m_filter.ShowOtcOffers);
    CBIs->clear();
    // The first entry, data -1, means every instrument; after clear() it is current unless a
    // listed instrument matches below.
    CBIs->addItem(QStringLiteral("Все"), -1);
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &r = (*t)[i];
        if (r.Active && r.Mode == 'z') {
            CBIs->addItem(platform::fromCp1251(r.Code.bytes()).trimmed(), i);
            // Each listed entry carries its table index, and the kept issue id selects its entry.
            if (m_filter.OtcFilterIssue != 0 && r.IssueId == m_filter.OtcFilterIssue)
                CBIs->setCurrentIndex(CBIs->count() - 1);
        }
    }
}

void TFil_off::BitBtn1Click()
{
    const int i = CBIs->currentData().toInt();
    const TIssueBuf *t = IssueTable();
    // Data -1, or an index no longer valid in the table, gives 0, which is no issue filter. For
    // example, data 7 at a valid row stores that row's IssueId.
    m_filter.OtcFilterIssue = i >= 0 && t && t->Valid(i) ? (*t)[i].IssueId : 0;
    m_filter.OwnOnly = RGsh->ItemIndex() == 1;
    m_filter.ShowOtcOrders = ChB_Ord->isChecked();
    m_filter.ShowOtcOffers = ChB_Off->isChecked();
}

} // namespace orders::negotiated
