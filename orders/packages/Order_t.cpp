/*
 * Keeps the trader's package of trading drafts on the server and shows it in a grid. RefreshData
 * loads the drafts into m_drafts and grid rows, each row carrying its draft id in Data. Adding,
 * editing and deleting go through the order dialog and TTradeBookCall modes 1, 7, 2 and 3, each
 * followed by a reload. postRows sends the selected drafts one by one as real orders via
 * PostDraft, under BusyPosting and the shared sending flag; a close requested meanwhile is held
 * back until the run ends. Import and export move drafts through DBF files.
 */
#include "orders/packages/Order_t.h"

#include "link/sqlrelay/DODQuery.h"
#include "orders/packages/package_dbf.h"
#include "platform/focus_keeper.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/column_widths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace orders {

using namespace workstation;

namespace {

// Every window built here points PackageSending at this one flag, so a posting run in any of them
// makes closeEvent of each window hide instead of close.
bool g_packageSending = false;

// Fields of the trading package query.
enum Field { fId,
             // Each enumerator is a field position read with d.Int, d.Real, d.Text or d.Letter, so
             // the order has to follow the fields the package query returns; inserting one shifts
             // every later read.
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
             fCode,
             fDepo,
             fSector,
             fClientCode,
             fAccountId,
             fAccCode,
             fAccount,
             fLinked,
             fTime };

// The columns an exported record takes.
constexpr TDraftColumns kExportColumns{fSide, fPrice, fVolume, fAmount, fDepo, fClientCode, fComment, fAccount};

} // namespace

// Builds the grid, the button panel, the note label and the progress bar, then wires the buttons.
// Button1 adds, Button2 deletes the selection, Button3 edits, Button4 and Button6 post, Button5
// deletes all, Button7 imports and Button9 exports.
TfrmOrde_T::TfrmOrde_T(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmOrde_T"), settings, parent), PackageSending(&g_packageSending)
{
    setWindowTitle(QStringLiteral("Пакет заявок на торги"));
    setMinimumHeight(290);
    const auto txt = DraftTextColumn;
    const auto num = DraftNumberColumn;
    // The time column is the row's main text passed to AddItem; the other headers are filled from
    // r->Texts in RefreshData.
    SetColumns({DraftTimeColumn(60), txt("Инструмент", 100),
                txt("К/П", 40), num("Цена", 70), num("Кол-во", 60), num("Объем", 90), txt("Депонент", 80),
                txt("Клиент/Дата хедж.", 90), txt("Статус", 60), txt("Комментарий", 100), txt("Вид", 50),
                txt("Код счета", 60), txt("Счет", 120), txt("Валюта ГО", 60)});
    // what the columns usually hold: codes, prices, volumes, amounts, depositors, accounts
    std::vector<TypicalText> typical = IssueCodes(1);
    for (const TypicalText &depo : DeponentCodes(6))
        typical.push_back(depo);
    // Counting the time column as 0, entry 12 is the "Счет" column, just as IssueCodes(1) and
    // DeponentCodes(6) size the instrument and depositor columns.
    typical.insert(typical.end(), {{12, TypicalAccount()}});
    FitTypicalWidths(*this, typical);
    ElTree->Tag = 1;
    ElTree->SetShowRootButtons(false);
    // Several rows can be selected, because deleting and posting work on the whole selection read
    // by selectedIds.
    ElTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ElTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    ActSetFilter->setVisible(false);

    auto *body = new QWidget(this);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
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
    button(Button4, "Button4", "Ввести ");
    button(Button5, "Button5", "Удалить все");
    button(Button6, "Button6", "Ввести все");
    button(Button7, "Button7", "Импорт");
    button(Button9, "Button9", "Экспорт");
    CheckBoxDel = new QCheckBox(QStringLiteral("Удалять"), Panel1);
    CheckBoxDel->setObjectName(QStringLiteral("CheckBoxDel"));
    CheckBoxDel->setChecked(true);
    panel->addWidget(CheckBoxDel);
    panel->addWidget(new QLabel(QStringLiteral("после ввода"), Panel1));
    panel->addStretch();
    row->addWidget(Panel1);
    // The grid is moved into the body so that it sits to the right of the button panel and takes
    // all the spare width (stretch 1).
    ElTree->setParent(body);
    row->addWidget(ElTree, 1);
    outer->addLayout(row, 1);
    Note = new QLabel(body);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);
    Note->hide();
    outer->addWidget(Note);
    ProgressBar1 = new QProgressBar(body);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    outer->addWidget(ProgressBar1);
    setWidget(body);
    resize(760, 320);

    connect(Button1, &QPushButton::clicked, this, &TfrmOrde_T::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmOrde_T::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmOrde_T::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmOrde_T::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmOrde_T::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfrmOrde_T::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmOrde_T::Button7Click);
    connect(Button9, &QPushButton::clicked, this, &TfrmOrde_T::Button9Click);
    // A double click opens the same edit dialog as the "Изменить" button.
    connect(ElTree, &QAbstractItemView::doubleClicked, this, [this] { Button3Click(); });
    // ChooseFile is a replaceable field; the import and export handlers treat an empty path, or a
    // chooser that is not set, as a cancel.
    ChooseFile = [this](bool save, const QString &title) { return ChooseDbfFile(save, title, this); };
    // Run once while the grid is still empty, so every row button starts disabled.
    UpdateButtons();
}

TfrmOrde_T::~TfrmOrde_T() = default;

// The "delete after posting" choice is read from the window's settings section and defaults to
// checked when the key is absent.
void TfrmOrde_T::FormCreate()
{
    TkwCustomForm::FormCreate();
    if (FElIniFile)
        CheckBoxDel->setChecked(FElIniFile->ReadBool(ConfigKey, QStringLiteral("CheckBoxDel"), true));
}

// Writes the checkbox back under the same key that FormCreate reads.
void TfrmOrde_T::SaveConfigFile(bool open, const QString &key)
{
    TkwCustomForm::SaveConfigFile(open, key);
    if (FElIniFile)
        FElIniFile->WriteBool(ConfigKey, QStringLiteral("CheckBoxDel"), CheckBoxDel->isChecked());
}

void TfrmOrde_T::FormClose() { TkwCustomForm::FormClose(); }

void TfrmOrde_T::closeEvent(QCloseEvent *event)
{
    // A posting run waits inside this window: it only leaves the view and is
    // closed when the run ends.
    if (BusyPosting || *PackageSending) {
        // postRows looks at this flag when its run ends and calls close() again, which then passes
        // because both busy flags have been cleared.
        m_closeDeferred = true;
        hide();
        // Ignoring the event keeps the object alive, so the QPointer checks inside the posting
        // loop still find it.
        event->ignore();
        return;
    }
    TkwCustomForm::closeEvent(event);
}

void TfrmOrde_T::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // The bar is shown only while importing, exporting or posting, so a window shown again never
    // starts with a leftover bar.
    ProgressBar1->hide();
}

// Add and Import stay usable at all times; the other buttons need at least one draft. With 3
// drafts the title reads "Пакет заявок на торги : 3".
void TfrmOrde_T::UpdateButtons()
{
    const int n = Rows->TopCount();
    // a button the trader pressed goes off with the last draft: the focus
    // waits in the grid and comes back when the button is on again
    for (QPushButton *b : {Button2, Button3, Button4, Button6, Button5, Button9})
        platform::setEnabledKeepingFocus(b, n > 0, ElTree);
    setWindowTitle(QStringLiteral("Пакет заявок на торги : %1").arg(n));
}

void TfrmOrde_T::showNote()
{
    // m_skipped holds one line per draft that was left out, and the note is visible only while
    // that list is not empty.
    Note->setText(m_skipped.join(QLatin1Char('\n')));
    Note->setVisible(!m_skipped.isEmpty());
}

// Rebuilds the rows from the server. Drafts whose instrument is not known locally are listed in
// m_skipped and get no row, but they stay in m_drafts.
void TfrmOrde_T::RefreshData()
{
    m_drafts.clear();
    m_skipped.clear();
    m_drafts = QueryDrafts(Connection, QStringLiteral("v2_show_paket"), this);
    {
        // The braces end the update object's life before the selection is set below.
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        for (const TDraftRow &d : m_drafts) {
            const int index = FindIssueIndex(d.Int(fIssue));
            const TIssueRec *is = IssueAt(index);
            if (!is) {
                m_skipped << QStringLiteral("Черновик %1 не показан: инструмент %2 неизвестен.")
                                 .arg(d.Int(fId))
                                 .arg(d.Int(fIssue));
                continue;
            }
            // The row's Data is the draft id; selectedIds, currentId and selectId all match rows
            // to drafts through it.
            GridRow *r = AddItem(nullptr, DraftTimeText(d.F[fTime]), false, d.Int(fId));
            r->Texts.resize(colCount);
            r->Texts[colIssue] = is->Code.str();
            QString side;
            SideText(d.Letter(fSide), side);
            r->Texts[colSide] = side;
            r->Texts[colPrice] = PriceText(d.Real(fPrice), is->Decimals);
            r->Texts[colVolume] = VolumeText(d.Real(fVolume), 0);
            // The volume is cut to an integer before the amount is worked out; a result of 0
            // leaves the cell empty instead of showing "0".
            const double amount = OrderAmount(index, int32_t(d.Real(fVolume)), d.Letter(fSide), d.Real(fAmount),
                                              d.Real(fPrice));
            r->Texts[colAmount] = amount == 0 ? QString() : VolumeText(amount, 2);
            r->Texts[colDepo] = d.Text(fDepo).trimmed();
            r->Texts[colClient] = d.Text(fClientCode).trimmed();
            r->Texts[colStatus] = d.Text(fStatus).trimmed();
            r->Texts[colComment] = d.Text(fComment).trimmed();
            QString kind;
            TradeModeText(index, d.Letter(fKind), 0, kind);
            r->Texts[colKind] = kind;
            r->Texts[colAccCode] = d.Text(fAccCode).trimmed();
            r->Texts[colAccount] = d.Text(fAccount).trimmed();
            // Only instruments with SectorId 27 fill the currency column; in every other row it
            // stays empty.
            if (is->SectorId == 27) {
                QString go;
                GoListText(d.Int(fIssue), d.Int(fAccountId), go);
                r->Texts[colGo] = go.trimmed();
            }
        }
    }
    // After a reload nothing is selected, but the first row becomes current, so editing has a
    // target straight away.
    ElTree->clearSelection();
    if (Rows->TopCount() > 0)
        ElTree->setCurrentIndex(Rows->IndexOf(Rows->Top(0)));
    showNote();
    UpdateButtons();
}

const TDraftRow *TfrmOrde_T::LocateDraft(int32_t id) const { return FindDraft(m_drafts, id); }

std::vector<int32_t> TfrmOrde_T::selectedIds() const
{
    // The set removes duplicate rows and sorts them, so posting runs from top to bottom; rows past
    // the top-level count are ignored.
    std::set<int> rows;
    for (const QModelIndex &i : ElTree->selectionModel()->selectedRows())
        rows.insert(i.row());
    std::vector<int32_t> ids;
    for (int r : rows)
        if (r < Rows->TopCount())
            ids.push_back(Rows->Top(r)->Data);
    return ids;
}

int32_t TfrmOrde_T::currentId() const { return CurrentDraftId(*this); }

// Makes the draft's row current and the only one selected; nothing changes when the id is gone,
// for example after it was deleted.
void TfrmOrde_T::selectId(int32_t id)
{
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (Rows->Top(i)->Data == id) {
            const QModelIndex at = Rows->IndexOf(Rows->Top(i));
            ElTree->setCurrentIndex(at);
            ElTree->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
}

// A false result means the dialog is shown again (the parameters were rejected), and true ends the
// caller's loop. A cancel, or an instrument id of 0 or less, also returns true without any call.
bool TfrmOrde_T::EditDraft(int mode)
{
    if (!ShowDialog)
        return true;
    const int r = ShowDialog(mode == 1);
    QCoreApplication::processEvents();
    if (r != mrOk)
        return true;
    const TOrderParams &p = OrderParams;
    if (p.IssueId <= 0)
        return true;
    // Only types ' ' and 'S' with a non-zero price pass. For example, type 'S' at price 0 gives a
    // warning and the dialog reopens.
    if ((p.OrderType != ' ' && p.OrderType != 'S') || p.Price == 0) {
        WarnDraft(QStringLiteral("Недопустимые параметры заявки!"), this);
        return false;
    }
    const TIssueRec *is = IssueAt(FindIssueIndex(p.IssueId));
    TTradeBookCall c;
    c.Mode = mode;
    c.IId = p.IssueId;
    // In edit mode 7 the TrId slot carries the draft number; when adding it carries the trader id.
    c.TrId = mode == 7 ? p.OrderNo : p.TraderId;
    c.Typ = QString(QLatin1Char(p.Side));
    // The price text follows the instrument's decimals, clamped to 0..10, or 6 when the instrument
    // is unknown. For example, 101.5 with 2 decimals is sent as "101.50".
    c.Pr = QString::number(p.Price, 'f', is ? std::clamp(int(is->Decimals), 0, 10) : 6);
    // A zero volume or amount is sent as a null value, not as 0.
    c.Vol = p.Volume != 0 ? QVariant(p.Volume) : QVariant();
    c.Sm = p.Amount != 0 ? QVariant(xlink::floatToGeneral(p.Amount)) : QVariant();
    c.Vid = QString(QLatin1Char(p.OrderType));
    c.ClId = p.ClientId == -1 ? 0 : p.ClientId;
    c.Stat = QString();
    c.Comm = p.Comment;
    c.Ob = QString(QLatin1Char(p.Kind));
    c.IIdR = p.LinkedIssueId;
    c.ClKod = p.ClientCode;
    c.AcId = p.MoneyAccountId;
    RunTradeBookShowingError(Connection, c, this);
    // The reload replaces m_drafts, so any draft pointer taken before this call is no longer
    // valid.
    RefreshData();
    return true;
}

void TfrmOrde_T::Button1Click()
{
    // A new draft starts from a blank record but takes the instrument and kind of the current row,
    // when there is one.
    ResetOrderRecord();
    if (const TDraftRow *d = LocateDraft(currentId())) {
        OrderParams.IssueId = d->Int(fIssue);
        OrderParams.Kind = d->Letter(fKind);
    }
    QPointer<TfrmOrde_T> self(this);
    // Repeats the dialog until it is accepted with valid parameters or cancelled, and stops if the
    // window is destroyed while the dialog is open.
    while (self && !EditDraft(1)) {
    }
}

void TfrmOrde_T::Button3Click()
{
    const int32_t id = currentId();
    const TDraftRow *found = LocateDraft(id);
    if (!found)
        return;
    // A copy is taken because EditDraft reloads m_drafts and would leave found pointing at freed
    // storage.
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
    p.Kind = d.Letter(fKind);
    p.ClientId = d.Int(fClient);
    p.ClientCode = d.Text(fClientCode).left(12);
    p.MoneyAccountId = d.Int(fAccountId);
    p.LinkedIssueId = d.Int(fLinked);
    // For kind 'g', a client code shorter than 2 characters gives 's' and a longer one gives 'h';
    // PostDraft uses the same rule.
    if (p.Kind == 'g')
        p.OpLetter = p.ClientCode.size() < 2 ? 's' : 'h';
    QPointer<TfrmOrde_T> self(this);
    while (self && !EditDraft(7)) {
    }
    if (!self)
        return;
    // The reload inside EditDraft cleared the selection, so the edited draft is selected again by
    // its id.
    ElTree->clearSelection();
    selectId(id);
}

void TfrmOrde_T::deleteDraft(int32_t id, bool afterPosting)
{
    TTradeBookCall c;
    c.Mode = 2;
    c.IId = id;
    c.TrId = 0;
    // AcId is 0 for a draft removed after posting and null for a plain delete.
    c.AcId = afterPosting ? QVariant(0) : QVariant();
    RunTradeBookShowingError(Connection, c, this);
}

void TfrmOrde_T::Button2Click()
{
    const std::vector<int32_t> ids = selectedIds();
    if (ids.empty() || m_drafts.empty())
        return;
    // The question is asked only when confirmations are enabled; the wording depends on whether
    // one or several rows are selected.
    if (ConfirmActions() &&
        !AskDraft(ids.size() == 1 ? QStringLiteral("Удалить заявку !") : QStringLiteral("Удалить заявки !"), this))
        return;
    for (int32_t id : ids)
        deleteDraft(id, false);
    // A single reload after all the deletes, not one per draft.
    RefreshData();
}

void TfrmOrde_T::Button5Click()
{
    if (m_drafts.empty())
        return;
    if (ConfirmActions() && !AskDraft(QStringLiteral("Удалить заявку !"), this))
        return;
    TTradeBookCall c;
    // Mode 3 with draft id 0 and the session's trader id clears that trader's whole package in one
    // call.
    c.Mode = 3;
    c.IId = 0;
    c.TrId = WsSession.TraderId;
    RunTradeBookShowingError(Connection, c, this);
    RefreshData();
}

// Sends one draft as a real order and returns 1 when the order stream's last result is 0 or more,
// otherwise -1. A sector closed to trading or an unknown instrument gives -1 without sending.
int TfrmOrde_T::PostDraft(const TDraftRow &d)
{
    const int32_t sector = d.Int(fSector);
    if (!SectorTradeAllowed(sector))
        return -1;
    const int index = FindIssueIndex(d.Int(fIssue));
    const TIssueRec *is = IssueAt(index);
    if (!is)
        return -1;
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
    p.LimitLetter = 'l';
    if (p.Kind == 'g')
        p.OpLetter = p.ClientCode.size() < 2 ? 's' : 'h';
    // The account is the draft's own, never the one of the order entered last.
    p.TradeAccount = d.Text(fDepo).trimmed().left(12);
    // For issue type 1 the depositor account is replaced by a money account of the instrument's
    // market, picked at the position equal to the size of market 0's list. For example, if market
    // 0 has 2 accounts, a market with 3 accounts gives index 2 and one with 2 accounts falls back
    // to index 0.
    if (is->IssueType == 1) {
        const int32_t market = MarketOfSector(is->SectorId);
        const int position = int(WsSession.MoneyAccounts[0].size());
        const auto &list = WsSession.MoneyAccounts[size_t(std::clamp(market, 0, SectorSlots - 1))];
        if (!list.empty())
            p.TradeAccount = list[size_t(position < int(list.size()) ? position : 0)].Number.left(12);
    }
    p.MoneyAccountId = d.Int(fAccountId);
    p.LinkedIssueId = d.Int(fLinked);
    QPointer<TfrmOrde_T> self(this);
    if (!SendOrder(SectorOfIssue(p.IssueId)))
        return -1;
    // The stream is asked for a result straight away, and is looked up again after the wait
    // because it may have changed while events ran.
    TTradeStream *s = OrderStream();
    if (s)
        s->RequestNow();
    WaitForResult();
    s = OrderStream();
    if (!self || !s)
        return -1;
    const int result = s->LastResult() >= 0 ? 1 : -1;
    // The draft is removed only when the order succeeded and "Удалять после ввода" is checked.
    if (result == 1 && CheckBoxDel->isChecked())
        deleteDraft(d.Int(fId), true);
    return result;
}

void TfrmOrde_T::postRows(bool all)
{
    // "Ввести все" selects every row, so both buttons then go through the same selection path.
    if (all)
        ElTree->selectAll();
    // As every row action: without a row the user selected, nothing to ask and nothing to post.
    const std::vector<int32_t> ids = selectedIds();
    if (ids.empty())
        return;
    // The panel goes off while its button has the focus: the keyboard stays
    // in this window (in the grid, in the window itself while the grid is off
    // too) and comes back to the button afterwards.
    platform::setEnabledKeepingFocus(Panel1, false, ElTree);
    QString question = all              ? QStringLiteral("Поставить все заявки в очередь ?")
                       : ids.size() > 1 ? QStringLiteral("Поставить выделенные заявки в очередь ?")
                                        : QStringLiteral("Поставить заявку в очередь ?");
    QPointer<TfrmOrde_T> self(this);
    // When confirmations are off, posting starts without asking.
    if (!ConfirmActions() || AskDraft(question, this)) {
        platform::setEnabledKeepingFocus(ElTree, false, this);
        // The guard stops a second run from starting inside the event loops that WaitForResult and
        // the dialogs run during posting.
        if (!BusyPosting) {
            BusyPosting = true;
            // The flag's address is kept in a local because the window may be destroyed during
            // PostDraft, and the flag must still be cleared then.
            bool *sending = PackageSending;
            ProgressBar1->setRange(0, int(ids.size()));
            ProgressBar1->setValue(0);
            ProgressBar1->show();
            *sending = true;
            for (size_t i = 0; i < ids.size(); ++i) {
                const TDraftRow *found = LocateDraft(ids[i]);
                if (!found)
                    continue; // the package no longer holds it: nothing else is posted instead
                const TDraftRow d = *found;
                const int r = PostDraft(d);
                // If the window was destroyed during sending, only the shared flag is reset and no
                // member is touched.
                if (!self) {
                    *sending = false;
                    return;
                }
                // A failed draft asks whether to go on; the answer "no" stops the run with the bar
                // left at the drafts already handled.
                if (r != 1 && !AskDraft(QStringLiteral("Ошибка при постановке заявок в очередь, продолжить ?"), this))
                    break;
                ProgressBar1->setValue(int(i + 1));
                // Rows are reloaded only after the run, so a posted row is still in the grid here;
                // it is deselected and scrolled into view to show progress.
                for (int k = 0; k < Rows->TopCount(); ++k)
                    if (Rows->Top(k)->Data == ids[i]) {
                        const QModelIndex at = Rows->IndexOf(Rows->Top(k));
                        ElTree->selectionModel()->select(at, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                        ElTree->scrollTo(at);
                    }
            }
            ProgressBar1->hide();
            *sending = false;
            if (TTradeStream *s = OrderStream())
                s->RequestNow();
            BusyPosting = false;
        }
    }
    // Reloads even when the question was declined, so that the grid matches the server.
    RefreshData();
    platform::setEnabledKeepingFocus(ElTree, true, this);
    platform::setEnabledKeepingFocus(Panel1, true, ElTree);
    if (m_closeDeferred) {
        m_closeDeferred = false;
        close();
    }
}

void TfrmOrde_T::Button4Click() { postRows(false); }
void TfrmOrde_T::Button6Click() { postRows(true); }

void TfrmOrde_T::Button7Click()
{
    const QString path = ChooseFile ? ChooseFile(false, QStringLiteral("Импорт пакета заявок на торги")) : QString();
    if (path.isEmpty())
        return;
    platform::setEnabledKeepingFocus(Panel1, false, ElTree);
    auto records = ReadDraftDbf(path);
    const QString badFile = QStringLiteral("Неверный формат файла заявок!");
    if (!records) {
        // The layer's own reason (a missing field, the record cut short) under the usual words.
        WarnDraft(badFile + '\n' + records.error().text, this);
    } else if (!records.value().empty() && records.value().front().Md != QLatin1String("t")) {
        WarnDraft(badFile, this);
    } else {
        ProgressBar1->setRange(0, int(records.value().size()));
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        int done = 0;
        ImportDraftRecords(Connection, records.value(), QStringLiteral("Торги по данному инструменту не идут !"), this,
                           [this, &done] { ProgressBar1->setValue(++done); });
    }
    ProgressBar1->hide();
    RefreshData();
    platform::setEnabledKeepingFocus(Panel1, true, ElTree);
}

void TfrmOrde_T::Button9Click()
{
    const QString path = ChooseFile ? ChooseFile(true, QStringLiteral("Экспорт пакета заявок на торги")) : QString();
    if (path.isEmpty())
        return;
    ProgressBar1->setRange(0, int(m_drafts.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    std::vector<DraftDbfRecord> out;
    // Skips from the last reload are replaced by skips from this export, and the note then shows
    // only these.
    m_skipped.clear();
    for (const TDraftRow &d : m_drafts) {
        const int index = FindIssueIndex(d.Int(fIssue));
        if (index < 0) {
            m_skipped << QStringLiteral("Черновик %1 не экспортирован: инструмент %2 неизвестен.")
                             .arg(d.Int(fId))
                             .arg(d.Int(fIssue));
            continue;
        }
        // Only the columns in kExportColumns, plus the draft's trimmed code, go into each record.
        out.push_back(DraftExportRecord(d, kExportColumns, d.Text(fCode).trimmed(), index));
        ProgressBar1->setValue(int(out.size()));
    }
    const platform::Status st = WriteDraftDbf(path, TradePacketDbf, out);
    ProgressBar1->hide();
    showNote();
    if (!st) {
        platform::showError(st.error().text, this);
        return;
    }
    // The count is the number of records written, so drafts skipped for an unknown instrument are
    // not included.
    platform::showInformation(QStringLiteral("Экспортировано  %1 записей.").arg(out.size()), this);
}

} // namespace orders
