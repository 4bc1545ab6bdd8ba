/*
 * Shows the drafts of an auction order package in a grid and lets the user add, change, delete,
 * clear, collect, import, export, post and withdraw them. Each change to the package goes through
 * a TTradeBookCall with a mode number, after which afterChange reloads the grid and refreshes the
 * quota window. Posting asks the exchange's quota procedure first, then sends each draft of the
 * chosen instrument through SendOrder and deletes the drafts that went through. While a posting or
 * withdrawal runs, BusyPosting blocks a second run and defers closing the window. TQvot sums the
 * trader's buy orders per auction instrument, adds a total row, and asks the quota procedure about
 * a selected instrument.
 */
#include "orders/packages/NOrder_a.h"

#include "link/dialogs/guarded_application.h"
#include "link/sqlrelay/DODQuery.h"
#include "orders/order_calc.h"
#include "orders/packages/package_dbf.h"
#include "platform/focus_keeper.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orders {

using namespace workstation;

namespace {

// Indexes into a draft row's fields. Every read below goes through these positions, so the order
// must follow the fields QueryDrafts returns.
enum Field { fId,
             fIssue,
             fTrader,
             fSide,
             fPrice,
             fVolume,
             fAmount,
             fType,
             fClient,
             fStatus,
             fComment,
             fKind,
             fDepo,
             fSector,
             fClientCode,
             fAccountId,
             fAccCode,
             fAccount,
             fTime };

// The columns an exported record takes.
constexpr TDraftColumns kExportColumns{fSide, fPrice, fVolume, fAmount, fDepo, fClientCode, fComment, fAccount};

// An empty regime is never an auction; otherwise only the first letter is tested.
bool auctionRegime(const TIssueRec &is)
{
    const QByteArray r = is.Regime.bytes();
    return !r.isEmpty() && IsAuctionLetter(r.at(0));
}

// The exchange's quota check: its first column, or nullopt on an error.
std::optional<int> testQuota(xlink::TZAQConnection *conn, int32_t issueId, char kind, int32_t account, int flag,
                             QWidget *parent)
{
    // A missing connection gives nullopt, the same as a failed query, so callers then show
    // nothing.
    if (!conn)
        return std::nullopt;
    // Stays empty unless the query returns a row whose first column is not null. An empty result,
    // a null and a failed call all reach the caller as nullopt.
    std::optional<int> quota;
    xlink::GuardedCall(QStringLiteral("quota check"), parent, [&] {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn);
        q.SetSQL(QStringLiteral("execute procedure v2_ral_testau(:tr, :isin, :kind, :acc, :flag)"));
        q.ParamByName(QStringLiteral("tr")).SetAsInteger(WsSession.TraderId);
        q.ParamByName(QStringLiteral("isin")).SetAsInteger(issueId);
        // The kind letter goes to the procedure as a one-character string.
        q.ParamByName(QStringLiteral("kind")).SetAsString(QString(QLatin1Char(kind)));
        q.ParamByName(QStringLiteral("acc")).SetAsInteger(account);
        q.ParamByName(QStringLiteral("flag")).SetAsInteger(flag);
        q.Open();
        if (!q.Eof() && !q.Field(0)->IsNull())
            quota = q.Field(0)->AsInteger();
    });
    return quota;
}

} // namespace

TfrmOrde_A::TfrmOrde_A(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmOrde_A"), settings, parent)
{
    setWindowTitle(QStringLiteral("Пакет заявок на аукцион"));
    const auto txt = DraftTextColumn;
    const auto num = DraftNumberColumn;
    SetColumns({txt("ЦБ", 100), txt("К/П", 40), num("Цена", 70), num("Кол-во", 60), num("Объем", 90),
                txt("Депонент", 80), txt("Клиент", 80), txt("Комментарий", 110), txt("Статус", 60),
                txt("Код счета", 60), txt("Счет", 120),
                DraftTimeColumn(60)});
    // what the columns usually hold: codes, prices, volumes, amounts, depositors, accounts
    std::vector<TypicalText> typical = IssueCodes(0);
    for (const TypicalText &depo : DeponentCodes(5))
        typical.push_back(depo);
    typical.insert(typical.end(), {{10, TypicalAccount()}});
    FitTypicalWidths(*this, typical);
    ElTree->Tag = 1;
    ElTree->SetShowRootButtons(false);
    ElTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ActSetFilter->setVisible(false);

    auto *body = new QWidget(this);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(body);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *p2 = new QHBoxLayout(Panel2);
    CBIss = new QComboBox(Panel2);
    CBIss->setObjectName(QStringLiteral("CBIss"));
    Button10 = new QPushButton(QStringLiteral("Ok"), Panel2);
    Button10->setObjectName(QStringLiteral("Button10"));
    p2->addWidget(CBIss, 1);
    p2->addWidget(Button10);
    // The withdrawal choice stays hidden until Button6 shows it, and Button10 hides it again.
    Panel2->hide();
    CBIss->hide();
    outer->addWidget(Panel2);
    auto *row = new QHBoxLayout;
    Panel1 = new QWidget(body);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel = new QVBoxLayout(Panel1);
    const auto button = [&](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QString::fromUtf8(caption), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        panel->addWidget(b);
    };
    button(Button1, "Button1", "Добавить");
    button(Button2, "Button2", "Удалить");
    button(Button3, "Button3", "Изменить");
    button(Button4, "Button4", "Поставить");
    button(Button5, "Button5", "Очистить");
    button(Button6, "Button6", "Снять");
    button(Button7, "Button7", "Импорт");
    button(Button8, "Button8", "Собрать");
    button(Button9, "Button9", "Квота");
    button(Button11, "Button11", "Экспорт");
    // TestKeyAction at the end of construction sets this button again from the row count.
    Button4->setEnabled(false);
    // Shown later by showEvent only for a session whose privileges include role 5 or 47.
    Button8->hide();
    panel->addStretch();
    row->addWidget(Panel1);
    ElTree->setParent(body);
    row->addWidget(ElTree, 1);
    outer->addLayout(row, 1);
    setWidget(body);
    resize(760, 320);

    connect(Button1, &QPushButton::clicked, this, &TfrmOrde_A::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmOrde_A::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmOrde_A::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmOrde_A::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmOrde_A::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfrmOrde_A::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmOrde_A::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TfrmOrde_A::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TfrmOrde_A::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TfrmOrde_A::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TfrmOrde_A::Button11Click);
    // A double-click edits the current draft, just like the change button.
    connect(ElTree, &QAbstractItemView::doubleClicked, this, [this] { Button3Click(); });
    // File choice goes through a replaceable function, so the import and export paths can be given
    // without a dialog.
    ChooseFile = [this](bool save, const QString &title) { return ChooseDbfFile(save, title, this); };
    TestKeyAction();
}

TfrmOrde_A::~TfrmOrde_A() = default;

// Each pair holds the display text and the instrument's index in the issue table, not its id. A
// blank caption falls back to the trimmed code.
std::vector<std::pair<QString, int>> TfrmOrde_A::AuctionList()
{
    // As the order dialog lists them: tradable securities of type 0 in an auction regime.
    std::vector<std::pair<QString, int>> out;
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &is = (*t)[i];
        if (is.IssueId <= 0 || !auctionRegime(is) || is.Mode != 'p' || is.IssueType != 0 ||
            !SectorTradeAllowed(is.SectorId))
            continue;
        const QString caption = is.Caption.str().trimmed();
        out.emplace_back(caption.isEmpty() ? is.Code.str().trimmed() : caption, i);
    }
    return out;
}

void TfrmOrde_A::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // Checked on every show, so a change in the session's privilege table takes effect when the
    // window is shown again.
    Button8->setVisible(std::any_of(WsSession.PrivTable.begin(), WsSession.PrivTable.end(),
                                    [](const TPrivRec &p) { return p.Role == 5 || p.Role == 47; }));
}

void TfrmOrde_A::closeEvent(QCloseEvent *event)
{
    // A posting or withdrawal waits inside this window: it is closed when the run ends.
    if (BusyPosting) {
        // The window hides and ignores the close; the flag lets the run's last step finish the
        // close.
        m_closeDeferred = true;
        hide();
        event->ignore();
        return;
    }
    TkwCustomForm::closeEvent(event);
}

bool TfrmOrde_A::closeIfDeferred()
{
    // Returns false when no close was deferred or a run is still busy. The flag is cleared before
    // close() so the close goes through this time.
    if (!m_closeDeferred || BusyPosting)
        return false;
    m_closeDeferred = false;
    close();
    return true;
}

void TfrmOrde_A::TestKeyAction()
{
    // Button6 stays on even with no rows, since a withdrawal needs no draft; every other draft
    // button needs at least one row.
    const bool rows = Rows->TopCount() > 0;
    // a button the trader pressed goes off with the last draft: the focus
    // waits in the grid and comes back when the button is on again
    for (QPushButton *b : {Button2, Button3, Button4, Button5, Button11})
        platform::setEnabledKeepingFocus(b, rows, ElTree);
    platform::setEnabledKeepingFocus(Button6, true, ElTree);
    setWindowTitle(QStringLiteral("Пакет заявок на аукцион : %1").arg(Rows->TopCount()));
}

void TfrmOrde_A::RefreshData()
{
    const QModelIndex was = ElTree->currentIndex();
    // The selection is remembered by row position, not by draft id, so after rows are removed
    // above it another draft may be selected.
    const int position = was.isValid() ? was.row() : -1;
    m_drafts.clear();
    m_skipped.clear();
    // Also reloads the drafts that posting, editing and export read, so those always work on the
    // last reload.
    m_drafts = QueryDrafts(Connection, QStringLiteral("v2_show_mpaket"), this);
    {
        // The batch update ends at the closing brace, before the current row is set below.
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        for (const TDraftRow &d : m_drafts) {
            const TIssueRec *is = IssueAt(FindIssueIndex(d.Int(fIssue)));
            // A draft whose instrument is missing from the issue table is left out of the grid and
            // listed in the tooltip instead.
            if (!is) {
                m_skipped << QStringLiteral("Черновик %1 не показан: инструмент %2 неизвестен.")
                                 .arg(d.Int(fId))
                                 .arg(d.Int(fIssue));
                continue;
            }
            GridRow *r = AddItem(nullptr, is->Code.str().trimmed(), false, d.Int(fId));
            r->Texts.resize(colCount);
            // Side 'S' shows as "П"; any other letter shows as "К".
            r->Texts[colSide] = d.Letter(fSide) == 'S' ? QStringLiteral("П") : QStringLiteral("К");
            QString price;
            if (!d.IsNull(fPrice))
                FormatRounded(is->Precision, is->Decimals, price, d.Real(fPrice));
            r->Texts[colPrice] = price;
            // The volume shows as a whole number; any fraction is cut off, not rounded.
            r->Texts[colVolume] = d.IsNull(fVolume) ? QString() : QString::number(qint64(d.Real(fVolume)));
            r->Texts[colAmount] = d.IsNull(fAmount) ? QString() : platform::floatToStr(d.Real(fAmount));
            r->Texts[colDepo] = d.Text(fDepo).trimmed();
            r->Texts[colClient] = d.Text(fClientCode).trimmed();
            r->Texts[colComment] = d.Text(fComment).trimmed();
            r->Texts[colStatus] = d.Text(fStatus).trimmed();
            r->Texts[colAccCode] = d.Text(fAccCode).trimmed();
            r->Texts[colAccount] = d.Text(fAccount).trimmed();
            r->Texts[colTime] = DraftTimeText(d.F[fTime]);
        }
    }
    // Falls back to the first row when the remembered position is gone.
    if (position >= 0 && position < Rows->TopCount())
        ElTree->setCurrentIndex(Rows->IndexOf(Rows->Top(position)));
    else if (Rows->TopCount() > 0)
        ElTree->setCurrentIndex(Rows->IndexOf(Rows->Top(0)));
    if (!m_skipped.isEmpty())
        setToolTip(m_skipped.join(QLatin1Char('\n')));
    TestKeyAction();
}

const TDraftRow *TfrmOrde_A::LocateDraft(int32_t id) const { return FindDraft(m_drafts, id); }

int32_t TfrmOrde_A::currentId() const { return CurrentDraftId(*this); }

void TfrmOrde_A::afterChange()
{
    RefreshData();
    // The quota window, once opened, is kept in step with every change to the package.
    if (Quota)
        Quota->UpdateTotals();
}

void TfrmOrde_A::storeDraft(int mode, int32_t trId)
{
    const TOrderParams &p = OrderParams;
    TTradeBookCall c;
    c.Mode = mode;
    c.IId = p.IssueId;
    c.TrId = trId;
    c.Typ = QString(QLatin1Char(p.Side));
    // A price, volume or amount that is not positive goes out as null, so a by-sum draft carries
    // no price or volume.
    c.Pr = p.Price > 0 ? QVariant(xlink::floatToGeneral(p.Price)) : QVariant();
    c.Vol = p.Volume > 0 ? QVariant(p.Volume) : QVariant();
    c.Sm = p.Amount > 0 ? QVariant(xlink::floatToGeneral(p.Amount)) : QVariant();
    c.Vid = QString(QLatin1Char(p.OrderType));
    // A client id of -1, the value Button3Click reads for a null client, is sent as 0.
    c.ClId = p.ClientId == -1 ? 0 : p.ClientId;
    c.Stat = QString();
    c.Comm = p.Comment;
    c.Ob = QString(QLatin1Char(p.Kind));
    c.IIdR = 0;
    c.ClKod = p.ClientCode;
    c.AcId = p.MoneyAccountId;
    RunTradeBookShowingError(Connection, c, this);
}

void TfrmOrde_A::Button1Click()
{
    ResetOrderRecord();
    const auto list = AuctionList();
    // A new draft starts from the selected draft's instrument and kind; without a selection it
    // starts from the first auction instrument.
    if (const TDraftRow *d = LocateDraft(currentId())) {
        OrderParams.IssueId = d->Int(fIssue);
        OrderParams.Kind = d->Letter(fKind);
    } else if (!list.empty()) {
        if (const TIssueRec *is = IssueAt(list.front().second))
            OrderParams.IssueId = is->IssueId;
    }
    // This test comes after the start instrument may already have been set from a selected draft,
    // so an empty auction list blocks adding even then.
    if (list.empty()) {
        platform::showInformation(QStringLiteral("Нет ни одного инструмента в режиме аукциона."), this);
        return;
    }
    const TIssueRec *first = IssueAt(list.front().second);
    // The side follows the first listed auction instrument: 'S' when its regime starts with 'o',
    // 'B' otherwise, whichever instrument the draft starts from.
    OrderParams.Side = first && first->Regime.bytes().startsWith('o') ? 'S' : 'B';
    // The dialog runs its own event loop, and the window can be destroyed meanwhile. The guard
    // stops any use of this after that happens.
    QPointer<TfrmOrde_A> self(this);
    const int r = ShowDialog ? ShowDialog(true) : mrCancel;
    if (!self || r != mrOk)
        return;
    const TIssueRec *is = IssueAt(FindIssueIndex(OrderParams.IssueId));
    // The dialog can end on any instrument, so the choice is tested again before the draft is
    // stored.
    if (!is || OrderParams.IssueId <= 0 || !auctionRegime(*is)) {
        platform::showInformation(
            QStringLiteral("В пакете на аукцион можно работать только с инструментами в режиме аукциона."), this);
        return;
    }
    // Mode 9 adds a draft for the order's trader; afterChange then shows it.
    storeDraft(9, OrderParams.TraderId);
    afterChange();
}

void TfrmOrde_A::Button3Click()
{
    const TDraftRow *found = LocateDraft(currentId());
    // Drafts of a sector where trading is not allowed cannot be edited; the click does nothing for
    // them.
    if (!found || !SectorTradeAllowed(found->Int(fSector)))
        return;
    // A copy, because the dialog may trigger a reload that replaces m_drafts under the pointer.
    const TDraftRow d = *found;
    TOrderParams &p = OrderParams;
    p.OrderNo = d.Int(fId);
    p.IssueId = d.Int(fIssue);
    p.TraderId = d.Int(fTrader);
    p.Price = d.Real(fPrice);
    p.Volume = int32_t(d.Real(fVolume));
    p.Amount = d.Real(fAmount);
    p.OrderType = d.Letter(fType);
    p.Side = d.Letter(fSide);
    p.Comment = d.Text(fComment).left(20);
    p.ClientCode = d.Text(fClientCode).left(12);
    // A null client or account reads as -1 here; storeDraft sends a client of -1 as 0.
    p.ClientId = d.Int(fClient, -1);
    p.MoneyAccountId = d.Int(fAccountId, -1);
    QPointer<TfrmOrde_A> self(this);
    const int r = ShowDialog ? ShowDialog(false) : mrCancel;
    if (!self || r != mrOk)
        return;
    // Mode 6 rewrites the draft whose id is in OrderNo.
    storeDraft(6, p.OrderNo);
    afterChange();
}

void TfrmOrde_A::Button2Click()
{
    const int32_t id = currentId();
    if (!LocateDraft(id))
        return;
    // The question is asked only when ConfirmActions is set; otherwise the draft is deleted at
    // once.
    if (ConfirmActions() && !AskDraft(QStringLiteral("Удалить заявку !"), this))
        return;
    TTradeBookCall c;
    // Mode 4 deletes one draft by its id; posting uses the same mode after each order that goes
    // through.
    c.Mode = 4;
    c.IId = id;
    RunTradeBookShowingError(Connection, c, this);
    afterChange();
}

void TfrmOrde_A::Button5Click()
{
    if (ConfirmActions() && !AskDraft(QStringLiteral("Очистить черновик ?"), this))
        return;
    TTradeBookCall c;
    // Mode 5 with issue 0 clears the whole package of the session's trader.
    c.Mode = 5;
    c.IId = 0;
    c.TrId = WsSession.TraderId;
    RunTradeBookShowingError(Connection, c, this);
    afterChange();
}

void TfrmOrde_A::Button8Click()
{
    TTradeBookCall c;
    // Mode 8 passes the participant and trader ids; only sessions that see Button8 can call it.
    c.Mode = 8;
    c.IId = WsSession.PartId;
    c.TrId = WsSession.TraderId;
    RunTradeBookShowingError(Connection, c, this);
    afterChange();
}

int TfrmOrde_A::PostAuctionDrafts()
{
    // Stays -1 when no draft matches. Otherwise it holds the outcome of the last draft handled:
    // three drafts, the last failing and the user going on, give -1.
    int result = -1;
    QPointer<TfrmOrde_A> self(this);
    // The loop works on a copy, so a reload of m_drafts while a result is awaited does not disturb
    // it.
    const std::vector<TDraftRow> drafts = m_drafts;
    for (const TDraftRow &d : drafts) {
        // Only drafts of the instrument chosen for posting, in sectors open for trade, are sent.
        if (d.Int(fIssue) != PostIssueId || !SectorTradeAllowed(d.Int(fSector)))
            continue;
        ResetOrderRecord();
        TOrderParams &p = OrderParams;
        p.OrderNo = 0;
        p.IssueId = d.Int(fIssue);
        p.TraderId = d.Int(fTrader);
        p.Price = d.Real(fPrice);
        p.Volume = int32_t(d.Real(fVolume));
        p.Amount = d.Real(fAmount);
        p.ClientId = d.Int(fClient);
        p.Comment = d.Text(fComment).left(20);
        p.Side = d.Letter(fSide);
        p.OrderType = d.Letter(fType);
        p.Kind = d.Letter(fKind);
        p.ClientCode = d.Text(fClientCode).left(12);
        p.MoneyAccountId = d.Int(fAccountId);
        // The draft's own account, never the one of the order entered last.
        p.TradeAccount = d.Text(fDepo).trimmed().left(12);
        // The order goes to the sector of the draft's instrument. Success here only means it was
        // handed over; the stream's result decides below.
        bool ok = SendOrder(SectorOfIssue(p.IssueId));
        if (ok) {
            if (TTradeStream *s = OrderStream())
                s->RequestNow();
            WaitForResult();
            // The window may have been destroyed while the result was awaited; then nothing more
            // is touched.
            if (!self)
                return -1;
            TTradeStream *s = OrderStream();
            // A negative last result from the order stream counts as a failed posting.
            ok = s && s->LastResult() >= 0;
        }
        result = ok ? 1 : -1;
        if (!ok) {
            if (!AskDraft(QStringLiteral("Ошибка при постановке заявок в очередь, продолжить ?"), this))
                break;
            // A failed draft is kept in the package; only drafts that went through are deleted
            // below.
            continue;
        }
        TTradeBookCall c;
        c.Mode = 4;
        c.IId = d.Int(fId);
        c.TrId = WsSession.TraderId;
        RunTradeBookShowingError(Connection, c, this);
    }
    return result;
}

void TfrmOrde_A::Button4Click()
{
    const TDraftRow *found = LocateDraft(currentId());
    if (!found) {
        WarnDraft(QStringLiteral("Должна быть выделена строка."), this);
        return;
    }
    const TDraftRow d = *found;
    // The panel goes off while "Поставить" has the focus: the keyboard stays
    // in the grid of this window and comes back to the button afterwards.
    platform::setEnabledKeepingFocus(Panel1, false, ElTree);
    QPointer<TfrmOrde_A> self(this);
    // Without ConfirmActions the posting starts without a question.
    if (!ConfirmActions() || AskDraft(QStringLiteral("Поставить заявки в очередь ?"), this)) {
        const TIssueRec *is = IssueAt(FindIssueIndex(d.Int(fIssue)));
        // An instrument missing from the table counts as type 0 and so goes through the quota
        // check.
        const int type = is ? is->IssueType : 0;
        // A run already in progress makes this click post nothing, though the grid is still
        // refreshed below.
        if (!BusyPosting) {
            BusyPosting = true;
            PostIssueId = d.Int(fIssue);
            // Sale drafts and instruments of type 3 or 5 are posted without asking the quota
            // procedure.
            if (d.Letter(fSide) == 'S' || type == 3 || type == 5) {
                PostAuctionDrafts();
            } else {
                const std::optional<int> answer =
                    testQuota(Connection, PostIssueId, d.Letter(fKind), d.Int(fAccountId), 1, this);
                if (self && answer) {
                    // Only 1, or -2 with the user's consent, leads to posting. Other known answers
                    // show their message, and unknown answers or a failed call do nothing.
                    switch (*answer) {
                    case 1: PostAuctionDrafts(); break;
                    case 0: WarnDraft(QStringLiteral("Требуется наличие конкурентных и неконкурентных заявок !"), this); break;
                    case -1: WarnDraft(QStringLiteral("Недостаточно обеспечения !"), this); break;
                    case -2:
                        if (AskDraft(QStringLiteral("Нарушена минимальная квота, продолжить ?"), this))
                            PostAuctionDrafts();
                        break;
                    case -3: WarnDraft(QStringLiteral("Нарушено соотношение конкурентных и неконкурентных заявок"), this); break;
                    case -4: WarnDraft(QStringLiteral("В очереди есть активные заявки! Снимите их"), this); break;
                    case -5: WarnDraft(QStringLiteral("Неопределен объём эмиссии. Обратитесь к маклеру"), this); break;
                    default: break;
                    }
                }
            }
            if (!self)
                return;
            BusyPosting = false;
        }
    }
    // Runs whether or not anything was posted, so the grid, the panel and the order stream are
    // always brought up to date.
    afterChange();
    platform::setEnabledKeepingFocus(Panel1, true, ElTree);
    if (TTradeStream *s = OrderStream())
        s->RequestNow();
    // Completes a close the user asked for while the run was busy.
    closeIfDeferred();
}

void TfrmOrde_A::Button6Click()
{
    CBIss->clear();
    // The item data is the issue-table index from AuctionList; nothing is preselected, so Button10
    // warns until the user picks one.
    for (const auto &[text, index] : AuctionList())
        CBIss->addItem(text, index);
    CBIss->setCurrentIndex(-1);
    Panel2->show();
    CBIss->show();
}

void TfrmOrde_A::FinishWithdrawal()
{
    platform::setEnabledKeepingFocus(Button4, false, ElTree);
    platform::setEnabledKeepingFocus(Button6, false, ElTree);
    // afterChange ends in TestKeyAction, which sets Button4 and Button6 again from the rows.
    afterChange();
    if (TTradeStream *s = OrderStream())
        s->RequestNow();
}

void TfrmOrde_A::Button10Click()
{
    // Cleared first, so a failed lookup below leaves -1 and is caught by the test further down.
    PostIssueId = -1;
    const int at = CBIss->currentIndex();
    if (at < 0) {
        WarnDraft(QStringLiteral("Выберите бумагу"), this);
        FinishWithdrawal();
        return;
    }
    const int index = CBIss->itemData(at).toInt();
    const TIssueRec *is = IssueAt(index);
    if (is)
        PostIssueId = is->IssueId;
    // Hides the choice; it runs only on the paths that finish the withdrawal, not on a declined
    // question.
    const auto hidePanel = [this] {
        // the focus in the hidden choice goes to the package's grid, not out of the window
        if (QWidget *f = window()->focusWidget(); f && Panel2->isAncestorOf(f))
            ElTree->setFocus(Qt::OtherFocusReason);
        Panel2->hide();
        CBIss->hide();
        CBIss->clear();
    };
    // Withdrawal needs the regime's second character to be "1"; a regime of one letter also fails
    // this test.
    if (is && is->Regime.bytes().mid(1, 1) != "1") {
        WarnDraft(QStringLiteral("В этом режиме заявки снимать нельзя !"), this);
        hidePanel();
        FinishWithdrawal();
        return;
    }
    // Reached only when the index found no instrument or the instrument's id is -1. Past this test
    // is is non-null.
    if (PostIssueId == -1) {
        WarnDraft(QStringLiteral("ЦБ определена не верно! Перезапустите программу!"), this);
        FinishWithdrawal();
        return;
    }
    // A declined question or a busy run returns with the choice panel still open.
    if (ConfirmActions() && !AskDraft(QStringLiteral("Удалить все заявки из очереди ?"), this))
        return;
    if (BusyPosting)
        return;
    QPointer<TfrmOrde_A> self(this);
    platform::setEnabledKeepingFocus(Button4, false, ElTree);
    platform::setEnabledKeepingFocus(Button6, false, ElTree);
    BusyPosting = true;
    // The instrument is passed by its issue-table index together with its type, and the result is
    // awaited only when the command was sent.
    if (SendCommand(-12, index, 0, false, is->IssueType, 0, 'p', 0))
        WaitForResult();
    // The window may be gone after the wait; then BusyPosting and the panel are left alone.
    if (!self)
        return;
    BusyPosting = false;
    hidePanel();
    FinishWithdrawal();
    closeIfDeferred();
}

void TfrmOrde_A::Button7Click()
{
    const QString path = ChooseFile ? ChooseFile(false, QStringLiteral("Импорт пакета заявок на аукцион")) : QString();
    if (path.isEmpty())
        return;
    auto records = ReadDraftDbf(path);
    if (!records) {
        WarnDraft(QStringLiteral("Неверный формат файла заявок!\n") + records.error().text, this);
    } else if (!records.value().empty() && records.value().front().Md != QLatin1String("a")) {
        WarnDraft(QStringLiteral("Неверный формат файла !"), this);
    } else {
        ImportDraftRecords(Connection, records.value(), QStringLiteral("Аукцион по данному инструменту не идёт !"),
                           this);
    }
    // Reloads even after a rejected file, so the grid always shows the draft book as it is now.
    afterChange();
}

void TfrmOrde_A::Button11Click()
{
    const QString path = ChooseFile ? ChooseFile(true, QStringLiteral("Экспорт пакета заявок на аукцион")) : QString();
    if (path.isEmpty())
        return;
    std::vector<DraftDbfRecord> out;
    for (const TDraftRow &d : m_drafts) {
        const int index = FindIssueIndex(d.Int(fIssue));
        const TIssueRec *is = IssueAt(index);
        if (!is)
            continue; // not in today's table: left out as the grid leaves it out
        // Each record carries the code and the issue-table index found for the draft's instrument,
        // with the columns of kExportColumns.
        out.push_back(DraftExportRecord(d, kExportColumns, is->Code.str().trimmed(), index));
    }
    const platform::Status st = WriteDraftDbf(path, AuctionPacketDbf, out);
    if (!st) {
        platform::showError(st.error().text, this);
        return;
    }
    // The count is of records written, so drafts left out above are not counted.
    platform::showInformation(QStringLiteral("Экспортировано  %1 записей.").arg(out.size()), this);
}

void TfrmOrde_A::Button9Click()
{
    // The quota window is made once through OpenQuota and then reused. Without OpenQuota the
    // button does nothing.
    if (!Quota && OpenQuota)
        Quota = OpenQuota();
    if (Quota) {
        // Links the quota window back to this package, whose first draft's account its check uses.
        Quota->Package = this;
        Quota->show();
        Quota->raise();
    }
}

// ---- quotas ------------------------------------------------------------------------

TQvot::TQvot(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("Qvot"), settings, parent)
{
    setWindowTitle(QStringLiteral("Выполнение квот"));
    SetColumns({GridColumn{QStringLiteral("ЦБ"), 110, Qt::AlignLeft, SortKind::Text, {}},
                GridColumn{QStringLiteral("Сумма неконкур."), 110, Qt::AlignRight, SortKind::Number, {}},
                GridColumn{QStringLiteral("Сумма конкур."), 110, Qt::AlignRight, SortKind::Number, {}},
                GridColumn{QStringLiteral("Общая сумма"), 110, Qt::AlignRight, SortKind::Number, {}}});
    ElTree->Tag = 1;
    ElTree->SetShowRootButtons(false);
    ActSetFilter->setVisible(false);
    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(body);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *pl = new QVBoxLayout(panel);
    Button1 = new QPushButton(QStringLiteral("Проверить"), panel);
    Button1->setObjectName(QStringLiteral("Button1"));
    pl->addWidget(Button1);
    pl->addStretch();
    row->addWidget(panel);
    ElTree->setParent(body);
    row->addWidget(ElTree, 1);
    setWidget(body);
    resize(560, 240);
    connect(Button1, &QPushButton::clicked, this, &TQvot::Button1Click);
}

void TQvot::FormCreate()
{
    TkwCustomForm::FormCreate();
    // The rows and sums are filled once the window is created, not in the constructor.
    RefreshData();
}

bool TQvot::Qualifies(int index)
{
    const TIssueRec *is = IssueAt(index);
    if (!is || is->IssueId <= 0)
        return false;
    const QByteArray r = is->Regime.bytes();
    // Only instruments with a regime starting with 'a' or 'd' in market 1 get a quota row.
    return (r.startsWith('a') || r.startsWith('d')) && MarketOfSector(is->SectorId) == 1;
}

void TQvot::RefreshData()
{
    {
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        const TIssueBuf *t = IssueTable();
        for (int i = 0; t && i < t->Count(); ++i)
            if (Qualifies(i)) {
                // Each row's Data holds the instrument id, which UpdateTotals compares and the
                // quota check sends.
                GridRow *r = AddItem(nullptr, (*t)[i].Code.str().trimmed(), false, (*t)[i].IssueId);
                r->Texts.resize(4);
            }
        // The total row always comes last; Data2 = 1 marks it so the quota check skips it.
        GridRow *total = AddItem(nullptr, QStringLiteral("Всего"), false, 0);
        total->Texts.resize(4);
        total->Data2 = 1;
    }
    // Row texts are blank until UpdateTotals computes the sums.
    UpdateTotals();
}

void TQvot::InstrumentSums(int index, double &nonCompetitive, double &competitive, double &total)
{
    // All three sums start at 0, so a missing instrument or connection reports zeros.
    nonCompetitive = competitive = total = 0;
    const TIssueRec *is = IssueAt(index);
    if (!is || !Connection)
        return;
    xlink::GuardedCall(QStringLiteral("auction package totals"), this, [&] {
        xlink::TZAQQuery share;
        share.SetDODConnection(Connection);
        share.SetSQL(QStringLiteral("select com_ab from com_part_iss where isin_id = :is and part_id = :part"));
        share.ParamByName(QStringLiteral("is")).SetAsInteger(is->IssueId);
        share.ParamByName(QStringLiteral("part")).SetAsInteger(WsSession.PartId);
        share.Open();
        // A missing or null com_ab share counts as 0.
        const double comAb = share.Eof() || share.Field(0)->IsNull() ? 0 : share.Field(0)->AsFloat();
        xlink::TZAQQuery qu;
        qu.SetDODConnection(Connection);
        qu.SetSQL(QStringList{QStringLiteral("select a.sm, a.pr, a.vol, a.typ"), QStringLiteral("  from auk_book a"),
                              QStringLiteral("where a.isin_id = :is   and   a.trad = :tr"), QString()});
        qu.ParamByName(QStringLiteral("is")).SetAsInteger(is->IssueId);
        qu.ParamByName(QStringLiteral("tr")).SetAsInteger(WsSession.TraderId);
        qu.Open();
        const bool atFace = is->Regime.bytes().startsWith('d');
        for (; !qu.Eof(); qu.Next()) {
            // Only buy rows count; rows of any other type are skipped.
            if (qu.Field(3)->AsString().trimmed() != QLatin1String("B"))
                continue;
            const double sm = qu.Field(0)->AsFloat(), pr = qu.Field(1)->AsFloat(), vol = qu.Field(2)->AsFloat();
            // A row with a sum counts as non-competitive. A row without one counts as competitive,
            // at face value for 'd' regimes. Otherwise the value is price percent of nominal, plus
            // the com_ab share, plus accrued per unit: vol 10, pr 98, nominal 1000, com_ab 0.5,
            // accrued 12 give 9800 + 49 + 120 = 9969.
            if (sm != 0)
                nonCompetitive += sm;
            else if (atFace)
                competitive += vol * is->Nominal;
            else
                competitive += vol * pr * is->Nominal / 100 + vol * pr * is->Nominal * comAb / 10000 +
                               vol * is->Accrued;
        }
    });
    total = competitive + nonCompetitive;
}

void TQvot::UpdateTotals()
{
    // Rows are found by instrument: a regime change during the session
    // rebuilds them rather than shifting sums onto other rows.
    const TIssueBuf *t = IssueTable();
    std::vector<int> qualifying;
    for (int i = 0; t && i < t->Count(); ++i)
        if (Qualifies(i))
            qualifying.push_back(i);
    // The grid must hold one row per qualifying instrument in table order, plus the total row. Any
    // difference rebuilds the grid, and RefreshData calls this again on rows that then match.
    bool same = int(qualifying.size()) + 1 == Rows->TopCount();
    for (size_t k = 0; same && k < qualifying.size(); ++k)
        same = Rows->Top(int(k))->Data == (*t)[qualifying[k]].IssueId && Rows->Top(int(k))->Data2 == 0;
    if (!same) {
        RefreshData();
        return;
    }
    double sums[3] = {0, 0, 0};
    // Writes the three sums into columns 1 to 3 with 2 decimals; column 0 keeps the code.
    const auto show = [this](GridRow *r, const double v[3]) {
        for (int c = 0; c < 3; ++c)
            FormatNumber(VolumeFixedFormat, VolumeTriadFormat, r->Texts[size_t(c + 1)], 2, v[c]);
    };
    const TreeGridUpdate update(*Rows);
    for (size_t k = 0; k < qualifying.size(); ++k) {
        double v[3];
        // Each instrument runs its own queries, so a refresh costs two queries per qualifying row.
        InstrumentSums(qualifying[k], v[0], v[1], v[2]);
        show(Rows->Top(int(k)), v);
        for (int c = 0; c < 3; ++c)
            sums[c] += v[c];
    }
    // The total row receives the column sums of all the instrument rows.
    show(Rows->Top(Rows->TopCount() - 1), sums);
}

void TQvot::Button1Click()
{
    const GridRow *r = SelectedRow();
    // Nothing is checked for the total row, without a linked package or for an empty package.
    if (!r || r->Data2 == 1 || !Package || Package->Drafts().empty())
        return;
    // The money account of the package's first draft, as the posting passes it.
    const int32_t account = Package->Drafts().front().Int(fAccountId);
    // The check asks with kind 'p' and flag 0, where posting passes the draft's kind and flag 1.
    const std::optional<int> answer = testQuota(Connection, r->Data, 'p', account, 0, this);
    if (!answer)
        return;
    const char *text = nullptr;
    switch (*answer) {
    case 1: text = "Квота выполняется !"; break;
    case 0: text = "Требуется наличие конкурентных и неконкурентных заявок !"; break;
    case -1: text = "Не достаточно обеспечения !"; break;
    case -2: text = "Нарушена минимальная квота !"; break;
    case -3: text = "Нарушено соотношение конкурентных и неконкурентных заявок"; break;
    case -4: text = "В очереди есть активные заявки! Снимите их"; break;
    case -5: text = "Не определен объем эмиссии ! Обратитесь к маклеру !"; break;
    // An answer outside the known codes shows nothing.
    default: break;
    }
    if (text)
        WarnDraft(QString::fromUtf8(text), this);
}

} // namespace orders
