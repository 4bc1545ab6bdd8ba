/*
 * Keeps the own-orders grid: one row per order still in the book, optionally grouped under one row
 * per sector, with REPO orders completed from a database query per order. RefreshData rebuilds the
 * grid from every order of the order stream, and ApplyChanges merges only the changed ones; both
 * first fetch REPO details into m_repo, then show the rows inside one grid update that puts the
 * focus back, then re-sort if a row came or went. The context menu and the tree's keys enter,
 * change and withdraw orders, singly or by group, under a busy flag that drops a command started
 * while another runs. InstallOwnOrders registers the window's factory and wires the filter record,
 * the REPO lookups and the stream's change notification.
 */
#include "orders/NZav_w.h"

#include "link/sqlrelay/DODQuery.h"
#include "orders/menu_action.h"
#include "orders/order_calc.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/column_widths.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/window_registry.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include <optional>
#include <set>

namespace orders {

using namespace workstation;

namespace {

// The busy flag of a window not given a shared one; a menu command triggered while it is set is
// dropped.
bool s_keyBusy = false;

// Statuses 'M' and 'W' mark an order that has left the book: its row and its REPO details are
// removed.
bool leftBook(char stat) { return stat == 'M' || stat == 'W'; }

// The issue table's record for an instrument id, or null when the id is not found or its index
// falls outside the table.
const TIssueRec *issueOf(int32_t id)
{
    const TIssueBuf *t = IssueTable();
    const int i = FindIssueIndex(id);
    return t && i >= 0 && i < t->Count() ? &(*t)[i] : nullptr;
}

// Doubles in the dump, in general format with up to fifteen digits.
QString g(double v) { return FloatToStrGeneral(v, 15, 0); }

// Every field of an order as "//name=value" pairs, for the dump of a REPO order that could not be
// shown or queried.
QString orderFields(const TOrderRec &r)
{
    QString s;
    s += QStringLiteral("//_pr=") + g(r._pr) + QStringLiteral("//price_swap=") + g(r.price_swap) +
         QStringLiteral("//_sm=") + g(r._sm) + QStringLiteral("//sum_swap=") + g(r.sum_swap) +
         QStringLiteral("//yield=") + g(r.yield) + QStringLiteral("//yield_swap=") + g(r.yield_swap) +
         QStringLiteral("//sum_cm=") + g(r.sum_cm) + QStringLiteral("//sum_cm_swap=") + g(r.sum_cm_swap);
    // copies: the record is packed
    const std::pair<const char *, int32_t> ints[] = {
        {"_id", int32_t(r._id)}, {"_tr", int32_t(r._tr)}, {"_is_id", int32_t(r._is_id)}, {"_rs", int32_t(r._rs)}, {"rest_swap", int32_t(r.rest_swap)}, {"_isid_repo", int32_t(r._isid_repo)}, {"_dl", int32_t(r._dl)}, {"_acc_id", int32_t(r._acc_id)}, {"_cl_id", int32_t(r._cl_id)}, {"lot", int32_t(r.lot)}};
    for (const auto &[name, v] : ints)
        s += QStringLiteral("//%1=%2").arg(QLatin1String(name)).arg(v);
    s += QStringLiteral("//_tp=") + QChar::fromLatin1(r._tp) + QStringLiteral("//_com=") + r._com.str() +
         QStringLiteral("//trd_acc=") + r.trd_acc.str() + QStringLiteral("//_tim=") + r._tim.str() +
         QStringLiteral("//_ob=") + QChar::fromLatin1(r._ob) + QStringLiteral("//_subkod=") + r._subkod.str() +
         QStringLiteral("//mrkt=") + QChar::fromLatin1(r.mrkt) + QStringLiteral("//hdg=") + QChar::fromLatin1(r.hdg) +
         QStringLiteral("//extref=") + r.extref.str() + QStringLiteral("//md=") + QChar::fromLatin1(r.md) +
         QStringLiteral("//stat=") + QChar::fromLatin1(r.stat) + QStringLiteral("//idx=") + QString::number(r.idx);
    return s;
}

// The day.month.year and the hours:minutes:seconds of a dump entry, joined by an underscore.
QString stamp()
{
    const double now = platform::nowDateTime();
    return platform::formatDateTime(QStringLiteral("dd.mm.yyyy"), now) + QLatin1Char('_') +
           platform::formatDateTime(QStringLiteral("hh:nn:ss"), now);
}

} // namespace

// Filter starts at the window's own filter and KeyBusy at s_keyBusy; InstallOwnOrders points both
// at shared objects once the window is built.
TfrmZav::TfrmZav(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmZav"), settings, parent), Filter(&m_ownFilter), KeyBusy(&s_keyBusy)
{
    setWindowTitle(QStringLiteral("Заявки на торги"));
    const auto num = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignRight, SortKind::Number, {}};
    };
    const auto txt = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignLeft, SortKind::Text, {}};
    };
    SetColumns({txt("Инструмент", 110), txt("К/П", 40), num("Цена/Ставка", 80), num("Кол-во", 60),
                GridColumn{QStringLiteral("Время"), 60, Qt::AlignLeft, SortKind::Time, {}}, txt("Депонент", 80),
                txt("Комментарий", 100), txt("Вид", 60), num("Трейдер", 50), txt("Клиент/Контрагент", 90),
                num("Объем", 90), num("Доходность", 70), txt("Спек./Хедж.", 90), txt("Дата хедж.", 70),
                txt("Код счета", 70), txt("Счет", 140), txt("Режим", 80), txt("Валюта ГО", 70),
                txt("Обеспечение", 90), num("Кол-во Обеспечения", 80), txt("Цель", 140), txt("Отправитель", 90),
                txt("Получатель", 90)});
    // what the columns usually hold: the sectors (group titles), the codes,
    // prices, volumes and amounts
    std::vector<TypicalText> typical = SectorNames(0);
    for (const TypicalText &code : IssueCodes(0))
        typical.push_back(code);
    for (const TypicalText &code : DeponentCodes(5))
        typical.push_back(code);
    // Column indexes of the list above: 2 price, 3 count, 4 time, 10 volume, 15 account.
    typical.insert(typical.end(), {{2, TypicalPrice()}, {3, TypicalCount()}, {4, TypicalTime()}, {10, TypicalAmount()}, {15, TypicalAccount()}});
    FitTypicalWidths(*this, typical, 2);
    ElTree->Tag = 0;
    Tag = 1;
    UnhookItemEvents();
    // Newest orders first: the grid starts sorted on the time column, descending.
    ElTree->SetSort(colTime, SortMode::Descending);

    QAction *view = N100->menuAction();
    // Builds a menu action whose slot runs only when no other command is under way. KeyBusy is
    // read when the action fires, so a shared flag set after construction is the one used, and the
    // guard clears it even when the slot throws.
    const auto item = [&](QMenu *menu, QAction *before, const char *name, const char *caption, QKeySequence key,
                          void (TfrmZav::*slot)()) {
        QAction *a = MenuAction(menu, before, name, caption, key);
        connect(a, &QAction::triggered, this, [this, slot] {
            if (*KeyBusy)
                return;
            *KeyBusy = true;
            struct Clear {
                bool *f;
                ~Clear() { *f = false; }
            } clear{KeyBusy};
            (this->*slot)();
        });
        return a;
    };
    N1 = item(PMenu, view, "N1", "Добавить заявку", QKeySequence(Qt::Key_Insert), &TfrmZav::AddOrder);
    N6 = item(PMenu, view, "N6", "Изменить заявку", QKeySequence(Qt::CTRL | Qt::Key_A), &TfrmZav::ChangeOrder);
    N12 = item(PMenu, view, "N12", "Удалить заявку", QKeySequence(Qt::Key_Delete), &TfrmZav::DeleteOrder);
    EmitDirectOrd = new QAction(QStringLiteral("Подать встречную"), PMenu);
    EmitDirectOrd->setObjectName(QStringLiteral("EmitDirectOrd"));
    PMenu->insertAction(view, EmitDirectOrd);
    // The group withdrawals submenu; PMenuPopup shows it only when the focused row is not a
    // modifiable order.
    N8 = new QMenu(QStringLiteral("Групповое удаление"), PMenu);
    N8->setObjectName(QStringLiteral("N8"));
    PMenu->insertMenu(view, N8);
    N16 = item(N8, nullptr, "N16", "Удалить все по ФИ", {}, &TfrmZav::N16Click);
    N5 = item(N8, nullptr, "N5", "Удалить все ОР&ЦБ", {}, &TfrmZav::N5Click);
    N9 = item(N8, nullptr, "N9", "Удалить все по &валюте", {}, &TfrmZav::N9Click);
    N10 = item(N8, nullptr, "N10", "Удалить все на &СК", {}, &TfrmZav::N10Click);
    ActSetFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ActSetFilter->setShortcutContext(Qt::WidgetShortcut);
    PMenu->insertAction(view, ActSetFilter);
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmZav::PMenuPopup);
    // Key presses on the tree go through eventFilter, which fires the menu actions by key.
    ElTree->installEventFilter(this);
    resize(760, 260);
}

TfrmZav::~TfrmZav() = default;

void TfrmZav::FormCreate()
{
    TkwCustomForm::FormCreate();
    ActSetFilter->setEnabled(true);
    // The group withdrawals for sector 3 and for sector 18 are offered only where that sector may
    // be traded.
    N10->setVisible(SectorTradeAllowed(3));
    N9->setVisible(SectorTradeAllowed(18));
    UpdateCaption();
}

void TfrmZav::FormClose()
{
    TkwCustomForm::FormClose();
    TTradeStream *s = OrderStream();
    // The order feed is dropped only when no quote subscription of kind 1 still needs it and
    // orders are not exported; RequestNow sends the change at once.
    if (s && s->QuoteSubscriptionKinds(1) == 0 && !WsSession.ExportSettings.Orders) {
        s->SetWant(wtOrders, false);
        s->RequestNow();
    }
}

bool TfrmZav::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the tree are handled here; every other event goes to the base form.
    if (watched != ElTree || event->type() != QEvent::KeyPress)
        return TkwCustomForm::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    // Modifiers other than Shift, Ctrl and Alt are masked out before the comparisons below.
    const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QAction *a = nullptr;
    // Insert and Delete fire whatever modifiers are held; Ctrl+A and Ctrl+F only with Ctrl alone.
    if (k->key() == Qt::Key_Insert)
        a = N1;
    else if (k->key() == Qt::Key_Delete)
        a = N12;
    else if (k->key() == Qt::Key_A && mods == Qt::ControlModifier)
        a = N6;
    else if (k->key() == Qt::Key_F && mods == Qt::ControlModifier)
        a = ActSetFilter;
    else if (k->key() == Qt::Key_A && (mods & Qt::ControlModifier))
        return true; // Ctrl+Shift+A (and Ctrl+Alt+A) do nothing
    if (!a)
        return TkwCustomForm::eventFilter(watched, event);
    // Firing the action runs the same busy-guarded slot as the menu item.
    a->trigger();
    return true;
}

QString TfrmZav::RepoStatement(int32_t trader, int32_t orderNo, int32_t issueId)
{
    // Only the three integers vary; the other arguments of sel_repo_ord are fixed.
    return QStringLiteral("execute procedure sel_repo_ord(%1, %2, \"A\", \"Y\", \"Y\", \"New\", \"--\", %3, 0 )")
        .arg(trader)
        .arg(orderNo)
        .arg(issueId);
}

QString TfrmZav::DumpFileName() const
{
    // One file per trader id, in DumpFolder or, when that is empty, relative to the working
    // directory.
    const QString name = QStringLiteral("prep_sh_ord_%1.dbg").arg(WsSession.TraderId);
    return DumpFolder.isEmpty() ? name : QDir(DumpFolder).filePath(name);
}

void TfrmZav::dump(const QString &line)
{
    // A diagnostic file that cannot be written never stops the window's update.
    QFile f(DumpFileName());
    // A file that did not exist yet gets a marker line before its first entry.
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::Append | QIODevice::Text)) {
        qWarning("own orders: cannot write %s", qPrintable(f.fileName()));
        return;
    }
    QByteArray bytes;
    if (fresh)
        bytes += "----------->\n";
    // Written in code page 1251.
    bytes += platform::toCp1251(line) + '\n';
    if (f.write(bytes) != bytes.size())
        qWarning("own orders: cannot write %s", qPrintable(f.fileName()));
}

bool TfrmZav::passes(const TOrderRec &r) const
{
    // An order passes when its mode is 't' and trading orders are shown, or an auction letter and
    // auction orders are shown; its instrument must also carry the own-orders bit of the session's
    // instrument filter, and ShowMode 1 keeps only this trader's orders.
    const bool mode = (r.md == 't' && Filter->Trading) || (IsAuctionLetter(r.md) && Filter->Auction);
    return mode && WsSession.IssFilter.GetBit(r._is_id, fbOwnOrders) && (Filter->ShowMode != 1 || r._tr == WsSession.TraderId);
}

void TfrmZav::fetchRepoDetails(const std::vector<TOrderRec> &rows)
{
    // Runs before the grid update: the query may take its time, and no row is
    // held while it runs.
    for (const TOrderRec &r : rows) {
        // Only REPO orders (kind 'R') of mode 'c' still in the book that the filter shows are
        // queried.
        if (r._ob != 'R' || r.md != 'c' || leftBook(r.stat) || !passes(r) || !QueryRepo)
            continue;
        const QString sql = RepoStatement(WsSession.TraderId, r._id, r._is_id);
        std::optional<QStringList> a = QueryRepo(sql);
        // A query that gives no row is logged to the dump with the statement and the order's
        // fields, then tried once more.
        if (!a) {
            dump(QStringLiteral("//EOF_REQ!-->") + stamp() + QStringLiteral("-->//EOF_REQ -->") + sql +
                 QLatin1Char('\n') + orderFields(r));
            a = QueryRepo(sql);
        }
        // The entry is stored even when both tries failed; the row then shows its REPO columns
        // blank.
        TRepoDetails d;
        if (a) {
            const auto col = [&](int i) { return i < a->size() ? a->at(i).trimmed() : QString(); };
            d.Collateral = col(7);
            // Column 26 rounded to a whole number, e.g. "150.6" becomes "151".
            d.CollateralQty = col(26).isEmpty() ? QString() : QString::number(col(26).toDouble(), 'f', 0);
            // Column 11 "B" gives the raising-money text, "S" the placing-money text, anything
            // else a blank goal.
            d.Goal = col(11) == QLatin1String("B")   ? QStringLiteral("Привлечение Ден.Средств")
                     : col(11) == QLatin1String("S") ? QStringLiteral("Размещение Ден.Средств")
                                                     : QString();
            d.Sender = col(16);
            d.Receiver = col(17);
            // The counterparty (column 10) shows only on this trader's own orders; column 8 "Y"
            // lets the collateral quantity show.
            d.Counterparty = r._tr == WsSession.TraderId ? col(10) : QString();
            d.QtyShown = col(8) == QLatin1String("Y");
        }
        m_repo.insert(int32_t(r._id), d); // a copy: the record is packed
    }
}

void TfrmZav::showOrderRow(const TOrderRec &r)
{
    // An order the filter hides is left as the grid has it; a filter change rebuilds the whole
    // grid through RefreshData.
    if (!passes(r))
        return;
    if (r._ob == 'R') {
        // A REPO order outside mode 'c' is logged and not shown; one whose dealer is another
        // participant shows only when a main-window REPO contract of its instrument names this
        // participant.
        if (r.md != 'c') {
            dump(QStringLiteral("not_fatal_error_FILTER_SHOW_ORD_is_up_") + stamp() + QStringLiteral("-->") +
                 orderFields(r));
            return;
        }
        if (r._dl != WsSession.PartId && !(RepoContractOf && RepoContractOf(r._is_id)))
            return;
    }
    const int32_t sector = SectorOfIssue(r._is_id);
    const bool grouped = Grouped();
    GridRow *group = nullptr;
    if (grouped) {
        QString name;
        SectorName(sector, name);
        // The group is the top-level group row whose Data is the sector; the first order of a
        // sector adds one, titled with the sector's name.
        for (int i = 0; i < Rows->TopCount() && !group; ++i)
            if (Rows->Top(i)->Group && Rows->Top(i)->Data == sector)
                group = Rows->Top(i);
        if (!group)
            group = AddItem(nullptr, name, true, sector);
    }
    GridRow *row = nullptr;
    // Grouped, the order is looked for among its sector group's children; otherwise among the
    // top-level non-group rows, by order number in Data.
    if (group) {
        for (const auto &c : group->Children)
            if (c->Data == r._id)
                row = c.get();
    } else {
        for (int i = 0; i < Rows->TopCount() && !row; ++i)
            if (!Rows->Top(i)->Group && Rows->Top(i)->Data == r._id)
                row = Rows->Top(i);
    }
    // A group added just above for an order that is leaving the book has no children and is
    // removed again at once.
    if (leftBook(r.stat)) {
        if (row) {
            Rows->RemoveRow(row);
            // OrderRowCount counts order rows only, for the caption of a grouped grid.
            --OrderRowCount;
            SortPending = true;
        }
        if (group && group->Children.empty())
            Rows->RemoveRow(group);
        m_repo.remove(int32_t(r._id)); // a copy: the record is packed
        return;
    }
    if (!row) {
        const TIssueRec *is = issueOf(r._is_id);
        // A new row's first cell is the instrument code, blank for an unknown instrument.
        row = AddItem(group, is ? is->Code.str().trimmed() : QString(), grouped, r._id);
        SortPending = true;
        ++OrderRowCount;
    }
    // Data2 keeps the sector, which focusedOrder needs to find the order in the stream and
    // restoreFocus to tell rows apart.
    row->Data2 = sector;
    fillRow(row, r, sector);
}

void TfrmZav::fillRow(GridRow *row, const TOrderRec &r, int32_t sector)
{
    const TIssueRec *is = issueOf(r._is_id);
    const int32_t market = MarketOfSector(sector);
    const auto set = [&](int c, const QString &t) { Rows->SetText(row, c, t); };
    set(colTime, r._tim.str());
    set(colComment, r._com.str());
    QString price;
    // Sectors 11 and 32 and market 8 show the price even when it is zero; elsewhere a zero price
    // leaves the cell blank.
    if (sector == 11 || sector == 32 || r._pr != 0 || market == 8) {
        // securities (kind 'p') below par read to four places
        const bool four = r._ob == 'o' || r._ob == 'r' || (r._ob == 'p' && r._pr < 100);
        // Kinds 'o' and 'r', and kind 'p' below par (e.g. 99.5), take four places; others the
        // instrument's decimals, or 2 for an unknown instrument.
        price = PriceText(r._pr, four ? 4 : (is ? is->Decimals : 2));
    }
    set(colPrice, price);
    set(colRest, r._rs == 0 ? QString() : VolumeText(r._rs, 0));
    QString side;
    SideText(r._tp, side);
    set(colSide, side);
    set(colDepo, r.trd_acc.str());
    // Market 3 orders carry a hedge flag: 'h' reads as hedge and anything else as speculative, and
    // _subkod holds the hedge date instead of a client.
    if (market == 3) {
        set(colClient, QString());
        set(colHedge, r.hdg == 'h' ? QStringLiteral("Хеджевая") : QStringLiteral("Спекулятивная"));
        set(colHedgeDate, r.hdg == 'h' ? r._subkod.str() : QString());
    } else {
        set(colClient, r._subkod.str());
        set(colHedgeDate, QString());
    }
    QString kind;
    if (is)
        TradeModeText(is->IssueIndex, r._ob == 'R' ? 'r' : r._ob, 0, kind);
    set(colKind, kind);
    set(colTrader, QString::number(r._tr));
    QString yield;
    // Sector 27 shows its guarantee currency list instead of a yield; sectors 3, 5, 18, 26 and 30
    // and kinds 'o' and 'r' show no yield.
    if (sector == 27) {
        QString go;
        GoListText(r._is_id, r._acc_id, go);
        set(colGo, go.trimmed());
    } else if (sector != 3 && sector != 5 && sector != 18 && sector != 26 && sector != 30 && r._ob != 'o' &&
               r._ob != 'r') {
        yield = PriceText(r.yield, 2);
    }
    set(colYield, yield);
    QString amount;
    if (sector != 3) {
        // Auction modes other than 'b' and 'c' with no price show the bare sum; otherwise sum_cm
        // is taken off a sale and added to a purchase, e.g. _sm 1000 and sum_cm 5 give 995 for 'S'
        // and 1005 for any other side.
        const bool bare = IsAuctionLetter(r.md) && r.md != 'b' && r.md != 'c' && r._pr == 0;
        amount = VolumeText(bare ? r._sm : (r._tp == 'S' ? r._sm - r.sum_cm : r._sm + r.sum_cm), 2);
    }
    set(colAmount, amount);
    QString acc;
    // The same account twice: variant 1 fills the account code column, variant 2 the account
    // column.
    MoneyAccountText(market, r._acc_id, 1, acc);
    set(colAccCode, acc);
    acc.clear();
    MoneyAccountText(market, r._acc_id, 2, acc);
    set(colAccount, acc);
    QString mode;
    ModeName(QString(QChar::fromLatin1(r.md)), mode);
    set(colMode, mode);
    // REPO rows overwrite the kind, client and REPO cells with the details fetched before the
    // update; an order with no entry gets empty details.
    if (r._ob == 'R') {
        const TRepoDetails d = m_repo.value(int32_t(r._id)); // a copy: the record is packed
        set(colKind, QStringLiteral("РЕПО"));
        set(colCollateral, d.Collateral);
        set(colCollateralQty, d.QtyShown ? d.CollateralQty : QString());
        set(colGoal, d.Goal);
        set(colSender, d.Sender);
        set(colReceiver, d.Receiver);
        set(colClient, d.Counterparty);
    }
}

TfrmZav::FocusKey TfrmZav::focusKey() const
{
    FocusKey k;
    if (const GridRow *row = SelectedRow()) {
        k.Valid = true;
        k.Group = row->Group;
        k.Data = row->Data;
        k.Data2 = row->Data2;
    }
    return k;
}

void TfrmZav::restoreFocus(const FocusKey &k)
{
    // The update rebuilds the view's indexes: the focus goes back to the same
    // order (or group) by its number and sector.
    if (!k.Valid)
        return;
    GridRow *found = nullptr;
    Rows->ForEachRow([&](GridRow *r) {
        // A group row matches by its sector in Data alone; an order row also needs the same sector
        // in Data2.
        if (!found && r->Group == k.Group && r->Data == k.Data && (k.Group || r->Data2 == k.Data2))
            found = r;
    });
    if (found)
        ElTree->setCurrentIndex(Rows->IndexOf(found));
}

void TfrmZav::sortIfPending()
{
    // Sorting rebuilds the view, so the focus is saved by key and put back afterwards.
    if (!SortPending)
        return;
    SortPending = false;
    const FocusKey k = focusKey();
    Rows->SortBy(ElTree->SortSection(), ElTree->SortDirection());
    restoreFocus(k);
}

// Shows rows in one update (after emptying the grid when replace); the
// focus stays on the same order even if an update step throws.
void TfrmZav::showOrderRows(const std::vector<TOrderRec> &rows, bool replace)
{
    FocusKey focus;
    // The end callback reads focus by reference, so the key taken on the next line is the one
    // restored, also when showOrderRow throws.
    const TreeGridUpdate update(*Rows, {}, [this, &focus] { restoreFocus(focus); });
    focus = focusKey();
    if (replace) {
        // When replacing, the grid and the order count start empty and every row is added anew.
        Rows->Clear();
        OrderRowCount = 0;
    }
    for (const TOrderRec &r : rows)
        showOrderRow(r);
}

void TfrmZav::ApplyChanges()
{
    TTradeStream *s = OrderStream();
    if (!s)
        return;
    // A negative count from the stream gives an empty list.
    std::vector<TOrderRec> rows(size_t(std::max(0, s->ChangedOrderCount())));
    for (size_t i = 0; i < rows.size(); ++i)
        s->GetChangedOrder(int(i), rows[i]);
    fetchRepoDetails(rows);
    showOrderRows(rows, false);
    UpdateCaption();
    // Sorts only when a row was added or removed.
    sortIfPending();
}

void TfrmZav::RefreshData()
{
    TTradeStream *s = OrderStream();
    std::vector<TOrderRec> rows(s ? size_t(std::max(0, s->OrderCount())) : 0);
    for (size_t i = 0; i < rows.size(); ++i)
        s->GetOrder(int(i), rows[i]);
    // The REPO details are rebuilt with the grid, so orders gone from the stream leave no entry
    // behind.
    m_repo.clear();
    fetchRepoDetails(rows);
    showOrderRows(rows, true);
    ElTree->ApplyInitialExpansion();
    UpdateCaption();
    // A full rebuild always re-sorts.
    SortPending = true;
    sortIfPending();
}

void TfrmZav::UpdateCaption()
{
    QString c = Filter->Trading && Filter->Auction ? QStringLiteral("Заявки на торги и аукцион : ")
                : Filter->Trading                  ? QStringLiteral("Заявки на торги : ")
                : Filter->Auction                  ? QStringLiteral("Заявки на аукцион : ")
                                                   : QStringLiteral("Заявки : ");
    // Grouped, the top-level rows are the groups, so the count of order rows is shown instead.
    setWindowTitle(c + QString::number(Grouped() ? OrderRowCount : Rows->TopCount()));
}

bool TfrmZav::focusedOrder(TOrderRec &r, int32_t &sector)
{
    // Zeroed first, so an order the stream does not find reads _id 0 and the check at the end
    // gives false.
    r = zeroRow<TOrderRec>();
    GridRow *row = SelectedRow();
    if (!row || row->Group)
        return false;
    sector = row->Data2;
    TTradeStream *s = OrderStream();
    if (!s)
        return false;
    // The stream looks the order up by its number and sector; a positive _id means it was found.
    s->FindOrder(row->Data, sector, r);
    return r._id > 0;
}

bool TfrmZav::Modifiable()
{
    TOrderRec r;
    int32_t sector = 0;
    if (!focusedOrder(r, sector) || !SectorTradeAllowed(sector))
        return false;
    // Besides a tradable sector: modes 'b', 'c' and 't' always qualify, modes 'a', 'd', 'i' and
    // 'o' only for issue types 3 and 5, and mode 'a' also for kind 'r'.
    if (r.md == 'b' || r.md == 'c' || r.md == 't')
        return true;
    const TIssueRec *is = issueOf(r._is_id);
    // The r.md test keeps a zero mode from matching the string's terminator in strchr.
    if (std::strchr("adio", r.md) && r.md && is && (is->IssueType == 3 || is->IssueType == 5))
        return true;
    return r.md == 'a' && r._ob == 'r';
}

void TfrmZav::PMenuPopup()
{
    // "Подать встречную" is never shown here.
    EmitDirectOrd->setVisible(false);
    const bool m = Modifiable();
    N6->setVisible(m);
    N12->setVisible(m);
    // The group withdrawals take the place of the single-order commands when the focus is not on a
    // modifiable order.
    N8->menuAction()->setVisible(!m);
}

void TfrmZav::AddOrder()
{
    GridRow *row = SelectedRow();
    // On a group row the order is entered for the sector's instrument from FindIssueOfSector when
    // its regime begins with 't', 'b' or 'c'; on an order row for that order's instrument and kind
    // when its mode is one of those; otherwise with no instrument (-1).
    if (row && row->Group) {
        const int32_t sector = row->Data;
        const int i = FindIssueOfSector(sector);
        const TIssueBuf *t = IssueTable();
        if (SectorTradeAllowed(sector) && t && i >= 0 && i < t->Count()) {
            const TIssueRec &is = (*t)[i];
            const char reg = is.Regime.str().isEmpty() ? 0 : is.Regime.str().at(0).toLatin1();
            if (reg == 't' || reg == 'b' || reg == 'c') {
                EnterOrder(is.IssueId, false, 0, is.Mode);
                return;
            }
        }
    } else if (row) {
        TOrderRec r;
        int32_t sector = 0;
        if (focusedOrder(r, sector) && SectorTradeAllowed(sector) && (r.md == 't' || r.md == 'b' || r.md == 'c')) {
            EnterOrder(r._is_id, false, 0, r._ob);
            return;
        }
    }
    EnterOrder(-1, false, 0, ' ');
}

void TfrmZav::ChangeOrder()
{
    TOrderRec r;
    int32_t sector = 0;
    if (!focusedOrder(r, sector) || !SectorTradeAllowed(sector))
        return;
    const bool bc = r.md == 'b' || r.md == 'c';
    // Only modes 'b', 'c' and 't', and mode 'a' of kind 'r'; in modes 'b' and 'c' only this
    // trader's own orders.
    if (!(bc || r.md == 't' || (r.md == 'a' && r._ob == 'r')))
        return;
    if (bc && r._tr != WsSession.TraderId)
        return;
    // The shared order record starts cleared and takes the row; Amount is the rest for kind 'r'
    // and modes 'b' and 'c', the total sum otherwise.
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    TakeOrderRow(p, r);
    p.Amount = (r._ob == 'r' || bc) ? r._rs : r._sm;
    // Kind 'g' carries its hedge letter as the operation letter, with limit letter 'l'.
    if (r._ob == 'g') {
        p.OpLetter = r.hdg;
        p.LimitLetter = 'l';
    } else {
        p.OpLetter = 0;
    }
    p.ClientId = OrderClientId(r, sector, r._cl_id);
    // The trade account, cut to at most 12 characters.
    p.TradeAccount = r.trd_acc.str().left(12);
    const TIssueRec *is = issueOf(r._is_id);
    const QString regime = is ? is->Regime.str() : QString();
    // Regimes b6, c6, b1 and c1 go to ModifyOrder; every other regime goes through SendWithdrawal
    // with the fourth argument true, where DeleteOrder passes false.
    if (regime == QLatin1String("b6") || regime == QLatin1String("c6") || regime == QLatin1String("b1") ||
        regime == QLatin1String("c1"))
        ModifyOrder(r);
    else
        SendWithdrawal(r._id, r._is_id, r._ob, true, 0);
}

void TfrmZav::DeleteOrder()
{
    TOrderRec r;
    int32_t sector = 0;
    if (!focusedOrder(r, sector) || !SectorTradeAllowed(sector))
        return;
    const bool bc = r.md == 'b' || r.md == 'c';
    // As in ChangeOrder, except that an order of market 5 may be withdrawn whatever its mode.
    if (!(bc || r.md == 't' || (r.md == 'a' && r._ob == 'r')) && MarketOfSector(sector) != 5)
        return;
    if (bc && r._tr != WsSession.TraderId)
        return;
    SendWithdrawal(r._id, r._is_id, r._ob, false, 0);
}

bool TfrmZav::withdrawAndWait(int32_t number, int32_t issueId, char kind, bool silent)
{
    // WaitForResult may let the window close; self is null then, and nothing of the window is
    // touched afterwards.
    QPointer<TfrmZav> self(this);
    if (!SendWithdrawal(number, issueId, kind, silent, 0))
        return false;
    WaitForResult();
    TTradeStream *s = OrderStream();
    if (!self || !s)
        return false;
    // A negative result is a refusal: its text is kept in LastRefusal and shown by the caller once
    // the run ends.
    if (s->LastResult() < 0) {
        self->LastRefusal = QStringLiteral("Заявка %1 не снята: %2").arg(number).arg(s->LastResultText());
        return false;
    }
    return true;
}

bool TfrmZav::groupAndWait(int32_t issueId, char kind, bool wait)
{
    // Number -1 is the group form used by N5Click, N9Click and N10Click; wait decides whether the
    // result is awaited.
    if (!SendWithdrawal(-1, issueId, kind, false, 0))
        return false;
    if (wait)
        WaitForResult();
    return true;
}

void TfrmZav::N16Click()
{
    LastRefusal.clear();
    TOrderRec r;
    int32_t sector = 0;
    if (!focusedOrder(r, sector) || !SectorTradeAllowed(sector))
        return;
    const TIssueRec *is = issueOf(r._is_id);
    TTradeStream *s = OrderStream();
    if (!is || !s)
        return;
    const int index = is->IssueIndex;
    // An instrument of another type than 1 gets a single SendWithdrawal with number -2, and only
    // when the order's mode is 't'.
    if (is->IssueType != 1) {
        if (r.md == 't')
            SendWithdrawal(-2, r._is_id, r._ob, false, 0);
        return;
    }
    // One by one; a refused withdrawal ends the run, and no order is sent twice.
    QPointer<TfrmZav> self(this);
    // tried ends the loop when the stream offers an order already withdrawn, so an order accepted
    // but not yet gone from the stream is never sent twice.
    std::set<int32_t> tried;
    for (;;) {
        TOrderRec o = zeroRow<TOrderRec>();
        s->FindOrderOfIssue(index, o);
        if (o._id <= 0 || o.md != 't' || !tried.insert(int32_t(o._id)).second) // a copy: the record is packed
            break;
        if (!withdrawAndWait(o._id, o._is_id, o._ob, false) || !self)
            break;
        // The stream is looked up again after each wait, as it may have gone meanwhile.
        s = OrderStream();
        if (!s)
            break;
    }
    // The refusal is shown once, after the loop.
    if (self && !LastRefusal.isEmpty())
        platform::showError(LastRefusal, this);
}

void TfrmZav::N5Click()
{
    // the question for the first kind only; a withdrawal not sent (the
    // trader's "Отмена" among them) ends the run
    std::optional<TConfirmationHeld> held;
    // Kinds 'p', 'l' and 'n' in turn, each for the first active instrument of that kind; all but
    // 'n' are waited for.
    const char kinds[] = {'p', 'l', 'n'};
    for (char k : kinds) {
        const int32_t id = FirstActiveIssueOfMode(k);
        if (id > 0 && !groupAndWait(id, k, k != 'n'))
            return;
        if (!held)
            held.emplace();
    }
}

void TfrmZav::N9Click()
{
    LastRefusal.clear();
    // the question for the first withdrawal only
    std::optional<TConfirmationHeld> held;
    QPointer<TfrmZav> self(this);
    bool lastSent = true;
    std::set<int32_t> tried;
    for (TTradeStream *s = OrderStream(); s; s = OrderStream()) {
        TOrderRec o = zeroRow<TOrderRec>();
        // First the mode 't' orders of sector 26, one by one as in N16Click; an order met twice
        // ends both this phase and the next.
        s->FindOrderOfSectorKind(26, 't', o);
        if (o._id <= 0)
            break;
        if (!tried.insert(int32_t(o._id)).second) { // a copy: the record is packed
            lastSent = false;
            break;
        }
        lastSent = withdrawAndWait(o._id, o._is_id, o._ob, false);
        if (!held)
            held.emplace();
        if (!lastSent || !self)
            break;
    }
    // Then group withdrawals of kinds 't', 'v', 'm' and 'c', each waited for, only when the last
    // single withdrawal went through and the window still exists.
    if (lastSent && self) {
        for (char k : {'t', 'v', 'm', 'c'}) {
            const int32_t id = FirstActiveIssueOfMode(k);
            if (id > 0 && !groupAndWait(id, k, true))
                break;
            if (!held)
                held.emplace();
        }
    }
    if (self && !LastRefusal.isEmpty())
        platform::showError(LastRefusal, this);
}

void TfrmZav::N10Click()
{
    // A single group withdrawal for the first active instrument of kind 'g', not waited for.
    const int32_t id = FirstActiveIssueOfMode('g');
    if (id > 0)
        SendWithdrawal(-1, id, 'g', false, 0);
}

void TfrmZav::ActSetFilterExecute()
{
    if (!ExecFilter)
        return;
    // The filter dialog edits a copy, so a rejected choice leaves the filter as it was.
    TOwnOrdersFilter f = *Filter;
    if (!ExecFilter(f))
        return;
    *Filter = f;
    if (FilterChanged)
        FilterChanged();
    // Once accepted, the record is written back through FilterChanged, the configuration saved and
    // the grid rebuilt under the new filter.
    SaveConfigFile(true);
    RefreshData();
}

} // namespace orders

namespace orders {

TOwnOrdersFilter DecodeOwnOrdersFilter(const QByteArray &record)
{
    TOwnOrdersFilter f;
    // Six bytes: ShowMode as a little-endian 32-bit integer, then the trading and auction flags;
    // e.g. 01 00 00 00 01 00 gives ShowMode 1 with trading shown and auction not. A shorter record
    // gives the default filter.
    if (record.size() < 6)
        return f;
    const auto *b = reinterpret_cast<const uint8_t *>(record.constData());
    f.ShowMode = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    f.Trading = b[4] != 0;
    f.Auction = b[5] != 0;
    return f;
}

bool ApplyOrderFilterChoice(const workstation::TOrderFilterChoice &c, TOwnOrdersFilter &f)
{
    // A cancelled choice changes nothing and reports false.
    if (!c.Accepted)
        return false;
    f.Trading = c.TradeOrders;
    f.Auction = c.AuctionOrders;
    f.ShowMode = c.ShowMode;
    return true;
}

void EncodeOwnOrdersFilter(const TOwnOrdersFilter &f, QByteArray &record)
{
    // A short record grows to eight zero bytes; bytes 6 and 7 are never written and keep what they
    // held.
    if (record.size() < 8)
        record.resize(8, '\0');
    const auto v = uint32_t(f.ShowMode);
    for (int i = 0; i < 4; ++i)
        record[i] = char((v >> (8 * i)) & 0xFF);
    record[4] = f.Trading ? 1 : 0;
    record[5] = f.Auction ? 1 : 0;
}

void InstallOwnOrders(workstation::TRal_mn &w)
{
    MainShell *shell = w.Shell();
    if (!shell)
        return;
    // The filter outlives the window: the main window keeps it.
    auto filter = std::make_shared<TOwnOrdersFilter>(DecodeOwnOrdersFilter(shell->Settings.Filters.Zav_dl));
    // One busy flag for every window this factory builds.
    auto keyBusy = std::make_shared<bool>(false);
    WindowRegistry &reg = shell->Windows;
    reg.SetFactory(
        QStringLiteral("frmZav"),
        [&w, shell, filter, keyBusy](UserSettings *s) {
            // the record may have been restored or set by the filter menu
            // since the last window closed
            *filter = DecodeOwnOrdersFilter(shell->Settings.Filters.Zav_dl);
            // The hooks are set before FormCreate, whose UpdateCaption already reads the shared
            // filter.
            auto *z = new TfrmZav(s);
            z->Filter = filter.get();
            z->KeyBusy = keyBusy.get();
            z->FilterChanged = [shell, filter] {
                // The stream's OwnOrdersShowMine follows ShowMode 1 at each filter change.
                EncodeOwnOrdersFilter(*filter, shell->Settings.Filters.Zav_dl);
                if (TTradeStream *st = OrderStream())
                    st->OwnOrdersShowMine = filter->ShowMode == 1;
            };
            // Gives false, leaving the filter untouched, when no market windows exist.
            z->ExecFilter = [&w](TOwnOrdersFilter &f) {
                TStreamDispatcher *d = w.Dispatcher();
                TMarketWindows *m = d ? d->MarketWindows() : nullptr;
                if (!m)
                    return false;
                return ApplyOrderFilterChoice(m->ExecOrderFilter(f.Trading, f.Auction), f);
            };
            // A REPO contract of the main window's lists that names the
            // instrument and the user's participant.
            z->RepoContractOf = [&w](int32_t issueId) {
                const workstation::TSessionLoader *s = w.Session();
                if (!s)
                    return false;
                // Contracts are numbered from 1 up to RepoContractCount, bounded by the vector's
                // size.
                for (int n = 1; n <= s->RepoContractCount && n < int(s->RepoContracts.size()); ++n)
                    if (s->RepoContracts[size_t(n)].InstrumentId() == issueId &&
                        s->RepoContracts[size_t(n)].PartId() == workstation::WsSession.PartId)
                        return true;
                return false;
            };
            z->QueryRepo = [&w](const QString &sql) -> std::optional<QStringList> {
                if (!w.DODConnection1)
                    return std::nullopt;
                // The statement carries numbers and constants only.
                xlink::TZAQQuery q;
                q.SetDODConnection(w.DODConnection1);
                q.SetSQL(sql);
                q.Open();
                // No row reads as no answer, on which fetchRepoDetails logs and retries.
                if (q.Eof())
                    return std::nullopt;
                QStringList cols;
                // Every column as its untrimmed string; fetchRepoDetails trims them.
                for (int i = 0; i < q.FieldCount(); ++i)
                    cols << q.Field(i)->AsString();
                return cols;
            };
            z->FormCreate();
            return z;
        },
        [](TkwForm *f) {
            // The second hook reloads a window from the whole order stream.
            if (auto *z = qobject_cast<TfrmZav *>(f))
                z->RefreshData();
        });
    if (TStreamDispatcher *d = w.Dispatcher()) {
        // The dispatcher's change notification reaches the registered window, when one is open,
        // through ApplyChanges.
        d->ApplyOwnOrders = [&reg] {
            if (auto *z = qobject_cast<TfrmZav *>(reg.Find(QStringLiteral("frmZav"))))
                z->ApplyChanges();
        };
    }
}

} // namespace orders
