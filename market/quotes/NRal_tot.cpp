#include "market/quotes/NRal_tot.h"

#include "market/quotes/quote_context.h"
#include "market/quotes/quote_windows.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

#include <cmath>

namespace market {

using namespace workstation;

namespace {

const QString kKey = QStringLiteral("frmRalTotal");

bool inSectors(std::int32_t s, std::initializer_list<int> list)
{
    for (int v : list)
        if (s == v)
            return true;
    return false;
}

QString number(bool fixed, bool triads, int decimals, double value)
{
    QString t;
    FormatNumber(fixed, triads, t, decimals, value);
    return t;
}

} // namespace

std::vector<GridColumn> TotalColumns()
{
    using K = SortKind;
    const Qt::Alignment L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;
    struct Def {
        const char *caption;
        Qt::Alignment align;
        K sort;
    };
    // the change columns and the coupon period are texts that sort by their value
    static const Def defs[kTotalColumns] = {
        {"Инструмент", L, K::Text},
        {"Спрос", R, K::Number},
        {"Предл.", R, K::Number},
        {"Закр.", R, K::Number},
        {"Откр.", R, K::Number},
        {"Мин.", R, K::Number},
        {"Макс.", R, K::Number},
        {"Средн.", R, K::Number},
        {"Посл.", R, K::Number},
        {"Кол-во посл.", R, K::Number},
        {"К предыдущей", R, K::Number},
        {"К закрытию", R, K::Number},
        {"Текущая цена/Индекс СК", R, K::Number},
        {"Дох. к пог.", R, K::Number},
        {"Сделок", R, K::Number},
        {"Кол-во", R, K::Number},
        {"Объем", R, K::Number},
        {"Погашение", L, K::Date},
        {"Режим ТС", C, K::Text},
        {"Время посл.", L, K::Time},
        {"Вид", C, K::Text},
        {"Верх.предел", R, K::Number},
        {"Нижн.предел", R, K::Number},
        {"НКД/ННМ", R, K::Number},
        {"Лот", R, K::Number},
        {"Пред. оценка", R, K::Number},
        {"Дох. по пред. оценке", R, K::Number},
        {"Цена второй части РЕПО", R, K::Number},
        {"Цена оферты", R, K::Number},
        {"Объем посл. сделки", R, K::Number},
        {"Лучший спрос", R, K::Number},
        {"Лучшее предл.", R, K::Number},
        {"Дох. по средн. цене", R, K::Number},
        {"К оценке пред. дня", R, K::Number},
        {"Цена периода закрытия", R, K::Number},
        {"Дох. по цене периода закрытия", R, K::Number},
        {"Рыночная цена", R, K::Number},
        {"Номинал", R, K::Number},
        {"Объем обращения", R, K::Number},
        {"Кол-во на покупку по лучшей котировке", R, K::Number},
        {"Совокупный спрос", R, K::Number},
        {"Заявок на покупку", R, K::Number},
        {"Кол-во на продажу по лучшей котировке", R, K::Number},
        {"Совокупное предл.", R, K::Number},
        {"Заявок на продажу", R, K::Number},
        {"ISIN", L, K::Text},
        {"Рынок", L, K::Text},
        {"Дата послед. торгов", L, K::Date},
        {"Длительность купона", R, K::Number},
        {"Дата выплаты купона", L, K::Date},
        {"Дата оферты", L, K::Date},
        {"Код расчетов", C, K::Text},
        {"Тип инструмента", L, K::Text},
        {"Ставка купона", R, K::Number},
    };
    static const int widths[25] = {94, 56, 56, 48, 46, 46, 52, 59, 51, 75, 87, 71, 129,
                                   95, 69, 54, 67, 77, 51, 74, 31, 78, 85, 77, 35};
    std::vector<GridColumn> columns;
    for (int i = 0; i < kTotalColumns; ++i) {
        GridColumn c;
        c.Caption = QString::fromUtf8(defs[i].caption);
        c.Alignment = defs[i].align;
        c.Sort = defs[i].sort;
        c.Width = i < 25 ? widths[i] : (i < 53 ? 120 : 100);
        columns.push_back(c);
    }
    return columns;
}

QString TotalHeaderHint(int column)
{
    switch (column) {
    case 39: return QStringLiteral("Количество на покупку по лучшей котировке");
    case 42: return QStringLiteral("Количество на продажу по лучшей котировке");
    case 43: return QStringLiteral("Совокупное предложение");
    case 44: return QStringLiteral("Заявок на продажу");
    default: return {};
    }
}

// The change to the close of classes 4, 5, 8 and 9 arrives in the row's
// CouponRate field; the instrument's coupon is its Accrued field.
bool FillTotalCells(const TIssueRec &is, const TToolsRec &t, int index, const TotalFormats &f,
                    std::vector<QString> &texts)
{
    if (texts.size() < size_t(kTotalColumns))
        texts.resize(size_t(kTotalColumns));
    const int dec = is.Decimals;
    const std::int32_t sector = is.SectorId;
    const auto price = [&](int d, double v) { return number(f.PriceFixed, f.PriceTriads, d, v); };
    const auto volume = [&](int d, double v) { return number(f.VolumeFixed, f.VolumeTriads, d, v); };
    const auto priceOrEmpty = [&](int col, int d, double v) { texts[size_t(col)] = v != 0 ? price(d, v) : QString(); };
    const auto priceIfSet = [&](int col, int d, double v) {
        if (v != 0)
            texts[size_t(col)] = price(d, v);
    };
    const auto volumeIfPositive = [&](int col, int d, double v) {
        if (v > 0)
            texts[size_t(col)] = volume(d, v);
    };
    const auto general = [&](int col, double v) {
        if (v == 0)
            return;
        QString s;
        FormatRounded(is.Precision, is.Decimals, s, v);
        texts[size_t(col)] = s;
    };
    const bool special = inSectors(sector, {5, 18, 26});

    texts[0] = is.Code.str().trimmed();
    priceIfSet(3, dec, t.Close);
    {
        QString mode;
        TradeModeText(index, 0, 0, mode);
        texts[20] = mode;
    }
    if (!inSectors(sector, {5, 16, 18, 26}) && is.Mode != 'b' && is.Maturity != 0 && is.Maturity >= f.Today)
        texts[17] = platform::formatDateTime(QStringLiteral("dd.mm.yyyy"), is.Maturity);
    else
        texts[17].clear();
    general(21, is.HighLimit);
    general(22, is.LowLimit);
    if (is.IssueType == 3 || is.IssueType == 5) {
        priceIfSet(23, 2, t.AccruedInterest);
        texts[53] = is.Accrued != 0 ? price(2, is.Accrued) : QString();
    } else {
        priceIfSet(23, 2, is.Accrued);
        texts[53].clear();
    }
    volumeIfPositive(24, 0, is.LotSize);
    priceOrEmpty(1, dec, t.Bid);
    priceOrEmpty(2, dec, t.Offer);
    priceOrEmpty(4, dec, t.Open);
    priceOrEmpty(5, dec, t.Low);
    priceOrEmpty(6, dec, t.High);
    priceOrEmpty(7, dec, t.Average);
    priceOrEmpty(8, dec, t.Last);
    priceIfSet(9, 0, t.LastQuantity);
    priceOrEmpty(10, dec, t.ChangePrev);
    // the change to the close
    if (is.IssueClass == 4 || is.IssueClass == 5) {
        priceOrEmpty(11, dec, t.CouponRate);
    } else if (inSectors(sector, {5, 16, 18, 26})) {
        if (t.Close != 0 && t.Last != 0)
            texts[11] = price(2, (t.Last - t.Close) / t.Close * 100) + QLatin1Char('%');
    } else if (t.Last > 0 && t.Close >= 0) {
        texts[11] = price(dec, t.Last - t.Close);
    }
    if (!special) {
        priceOrEmpty(12, sector == 3 ? 4 : 2, t.CurrentPrice);
        priceOrEmpty(13, 2, t.Yield);
    }
    // the REPO lists follow the regime of a REPO contract of "c1" and "c5"
    bool repoChanged = false;
    QString regime;
    ModeName(t.Regime.str(), regime);
    const QString tr = t.Regime.str().trimmed();
    if (t.Mode == 'r' && (tr == QLatin1String("c1") || tr == QLatin1String("c5")))
        repoChanged = texts[18].trimmed() != regime.trimmed();
    texts[18] = regime;
    texts[19] = t.LastTime.str();
    texts[14] = t.DealCount >= 1 ? volume(0, t.DealCount) : QString();
    texts[15] = t.Quantity > 0 ? volume(0, t.Quantity) : QString();
    texts[16] = t.Value > 0 && sector != 3 ? volume(2, t.Value) : QString();
    priceIfSet(25, dec, t.PrevValuation);
    priceIfSet(26, dec, t.PrevValuationYield);
    priceIfSet(27, dec, t.RepoSecondPrice);
    priceIfSet(28, dec, t.OfferPrice);
    if (t.LastValue != 0)
        texts[29] = volume(dec, t.LastValue);
    priceIfSet(30, dec, t.BestBid);
    priceIfSet(31, dec, t.BestOffer);
    priceIfSet(32, dec, t.AverageYield);
    priceIfSet(33, dec, t.ChangePrevValuation);
    priceIfSet(34, dec, t.ClosePeriodPrice);
    priceIfSet(35, dec, t.ClosePeriodYield);
    priceIfSet(36, dec, t.MarketPrice);
    volumeIfPositive(37, 0, is.Nominal);
    volumeIfPositive(38, 0, is.IssueVolume);
    volumeIfPositive(39, 0, t.BestBidQty);
    volumeIfPositive(40, 0, t.TotalDemand);
    volumeIfPositive(41, 0, t.BuyOrderCount);
    volumeIfPositive(42, 0, t.BestOfferQty);
    volumeIfPositive(43, 0, t.TotalOffer);
    volumeIfPositive(44, 0, t.SellOrderCount);
    texts[45] = is.Isin.str().trimmed();
    texts[46] = is.MarketText.str().trimmed();
    texts[47] = is.LastTradeDate.str().trimmed();
    texts[48] = is.CouponDays >= 1 ? volume(0, is.CouponDays) : QString();
    texts[49] = is.CouponDate.str().trimmed();
    texts[50] = t.OfferDate.str().trimmed();
    texts[51] = t.SettleCode.str().trimmed();
    texts[52] = is.TypeText.str().trimmed();
    return repoChanged;
}

std::int32_t TotalRowColor(const TIssueRec &is, const TToolsRec &t, std::int32_t rise, std::int32_t fall)
{
    const int k = is.IssueClass;
    const double v = (k == 4 || k == 5 || k == 8 || k == 9) ? t.CouponRate : t.ChangePrev;
    if (v > 0)
        return rise;
    if (v < 0)
        return fall;
    return syscolor::clWindow;
}

// ---- the rows' model ---------------------------------------------------------------------

namespace {

// The table's rows: a number, date or time column sorts by keys read once
// per row and sort, not once per comparison (a reply re-sorts every row).
class TotalsModel : public TreeGridModel {
public:
    using TreeGridModel::TreeGridModel;

    void SortBy(int section, SortMode mode) override
    {
        if (section < 0 || section >= columnCount() || mode == SortMode::None ||
            m_columns[size_t(section)].Sort == SortKind::Text || Updating() || TopCount() == 0) {
            TreeGridModel::SortBy(section, mode);
            return;
        }
        m_sortSection = section;
        m_sortMode = mode;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<std::pair<GridRow *, int>> rows;
        rows.reserve(size_t(before.size()));
        for (const QModelIndex &i : before)
            rows.emplace_back(RowOf(i), i.column());
        sortLevel(Top(0)->Parent, size_t(section), m_columns[size_t(section)].Sort, mode == SortMode::Descending);
        QModelIndexList after;
        after.reserve(before.size());
        for (const auto &[row, column] : rows)
            after << IndexOf(row, column);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    static void sortLevel(GridRow *parent, size_t column, SortKind kind, bool descending)
    {
        auto &children = parent->Children;
        std::vector<std::pair<double, size_t>> keys(children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const QString text = column < children[i]->Texts.size() ? children[i]->Texts[column] : QString();
            keys[i] = {kind == SortKind::Number ? NumberKey(text) : DateTimeKey(text, kind), i};
        }
        std::stable_sort(keys.begin(), keys.end(), [descending](const auto &a, const auto &b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        std::vector<std::unique_ptr<GridRow>> sorted;
        sorted.reserve(children.size());
        for (const auto &k : keys)
            sorted.push_back(std::move(children[k.second]));
        children = std::move(sorted);
        for (auto &c : children)
            if (!c->Children.empty())
                sortLevel(c.get(), column, kind, descending);
    }
};

} // namespace

// ---- the window ----------------------------------------------------------------------

TfrmRalTotal::TfrmRalTotal(UserSettings *settings, QWidget *parent) : TkwCustomForm(kKey, settings, parent)
{
    setObjectName(kKey);
    setWindowTitle(QStringLiteral("Финансовые инструменты"));
    Rows = new TotalsModel(this);
    ElTree->SetGridModel(Rows);
    ElTree->Tag = 0;
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->SetShowRootButtons(true);
    SetColumns(TotalColumns());
    N1 = new QAction(QStringLiteral("Котировки"), this);
    N1->setObjectName(QStringLiteral("N1"));
    N7 = new QAction(QStringLiteral("График"), this);
    N7->setObjectName(QStringLiteral("N7"));
    PMenu->addAction(N1);
    PMenu->addAction(N7);
    PMenu->addSeparator();
    PMenu->addAction(ActSetFilter);
    PMenu->addSeparator();
    ActSetFilter->setEnabled(true);
    connect(N1, &QAction::triggered, this, &TfrmRalTotal::ElTreeDblClick);
    connect(N7, &QAction::triggered, this, &TfrmRalTotal::N7Click);
    connect(ElTree, &QAbstractItemView::doubleClicked, this, [this] { ElTreeDblClick(); });
    ElTree->installEventFilter(this);
    ElTree->header()->viewport()->installEventFilter(this);
    ColumnUnderCursor = [this] {
        return ElTree->header()->logicalIndexAt(ElTree->viewport()->mapFromGlobal(QCursor::pos()).x());
    };
}

TfrmRalTotal::~TfrmRalTotal()
{
    if (IsClosing() && Quotes().ReleaseTotals)
        Quotes().ReleaseTotals();
}

void TfrmRalTotal::FormCreate() { TkwCustomForm::FormCreate(); }

void TfrmRalTotal::FormClose() { TkwCustomForm::FormClose(); }

TotalFormats TfrmRalTotal::formats() const
{
    TotalFormats f;
    f.PriceFixed = PriceFixedFormat;
    f.PriceTriads = PriceTriadFormat;
    f.VolumeFixed = VolumeFixedFormat;
    f.VolumeTriads = VolumeTriadFormat;
    f.Today = platform::dateOf(platform::nowDateTime());
    return f;
}

std::shared_ptr<const CellStyle> TfrmRalTotal::styleOf(std::int32_t color)
{
    if (m_stylesOf != UsualStyle.get()) {
        m_styles.clear();
        m_stylesOf = UsualStyle.get();
    }
    auto it = m_styles.find(color);
    if (it != m_styles.end())
        return it->second;
    auto s = std::make_shared<CellStyle>(UsualStyle ? *UsualStyle : CellStyle());
    s->CellBkColor = color;
    s->TextBkColor = color;
    s->OwnColors = true;
    m_styles.emplace(color, s);
    return s;
}

GridRow *TfrmRalTotal::RowOfIssue(int index) const
{
    return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)] : nullptr;
}

GridRow *TfrmRalTotal::rowFor(const TIssueRec &is, int index, bool &created)
{
    created = false;
    if (size_t(index) >= m_rows.size())
        m_rows.resize(size_t(index) + 1, nullptr);
    if (GridRow *r = m_rows[size_t(index)])
        return r;
    const bool grouped = Grouped();
    GridRow *group = nullptr;
    if (grouped) {
        const std::int32_t sectorId = is.SectorId; // a copy: the record is packed
        group = m_groups.value(sectorId);
        if (!group) {
            QString name;
            SectorName(sectorId, name);
            group = AddItem(nullptr, name, true, sectorId);
            m_groups.insert(sectorId, group);
        }
    }
    GridRow *r = AddItem(group, is.Code.str().trimmed(), grouped, index);
    r->Texts.resize(size_t(kTotalColumns));
    m_rows[size_t(index)] = r;
    created = true;
    return r;
}

void TfrmRalTotal::buildRow(const TToolsRec &t, int index, bool &repoChanged)
{
    TTradeStream *s = QuoteStream();
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    const TIssueRec &is = s->Issues()[index];
    bool created = false;
    GridRow *row = rowFor(is, index, created);
    if (FillTotalCells(is, t, index, m_formats, row->Texts))
        repoChanged = true;
    const QuoteContext &c = Quotes();
    const std::int32_t rise = c.RiseColor ? c.RiseColor() : 65280;
    const std::int32_t fall = c.FallColor ? c.FallColor() : 65535;
    // one change signal for the whole row
    Rows->SetRowStyle(row, styleOf(TotalRowColor(is, t, rise, fall)));
}

void TfrmRalTotal::BuildRow(const TToolsRec &t, int index)
{
    m_formats = formats();
    bool repo = false;
    buildRow(t, index, repo);
    if (GridRow *r = RowOfIssue(index); r && r->Parent && Grouped())
        if (GridRow *g = m_groups.value(r->Parent->Data); g == r->Parent)
            sumGroup(g);
    reloadRepoLists(repo);
}

void TfrmRalTotal::sumGroup(GridRow *group)
{
    TTradeStream *s = QuoteStream();
    if (!s || !group)
        return;
    double deals = 0, quantity = 0, value = 0;
    TToolsRec t{};
    for (const auto &child : group->Children) {
        if (!s->GetTools(child->Data, t))
            continue;
        if (t.DealCount > 0)
            deals += t.DealCount;
        if (t.Quantity > 0)
            quantity += t.Quantity;
        if (t.Value > 0)
            value += t.Value;
    }
    group->Texts.resize(size_t(kTotalColumns));
    if (deals > 0)
        group->Texts[tcDeals] = VolumeText(deals, 0);
    if (quantity > 0)
        group->Texts[tcQuantity] = VolumeText(quantity, 0);
    if (value > 0 && group->Data != 3)
        group->Texts[tcValue] = VolumeText(value, 0);
    Rows->SetRowStyle(group, group->Style);
}

void TfrmRalTotal::resort()
{
    if (Rows->SortSection() >= 0 && Rows->SortDirection() != SortMode::None)
        Rows->SortBy(Rows->SortSection(), Rows->SortDirection());
}

void TfrmRalTotal::RefreshData()
{
    m_formats = formats();
    TTradeStream *s = QuoteStream();
    // the sort runs once after the rows are built, on keys read once per row
    const int section = Rows->SortSection();
    const SortMode mode = Rows->SortDirection();
    Rows->BeginUpdate();
    Rows->SortBy(-1, SortMode::None);
    Rows->Clear();
    m_rows.clear();
    m_groups.clear();
    bool repo = false;
    try {
        const int n = s ? std::min(s->IssueCount(), s->Issues().Count()) : 0;
        TToolsRec t{};
        for (int i = 0; i < n; ++i) {
            const TIssueRec &is = s->Issues()[i];
            if (!is.Active || !IssFilter.GetBit(is.IssueId, fbInstrumentTable))
                continue;
            std::memset(&t, 0, sizeof t);
            s->GetTools(i, t);
            buildRow(t, i, repo);
        }
        for (GridRow *g : std::as_const(m_groups))
            sumGroup(g);
    } catch (...) {
        Rows->EndUpdate();
        Rows->SortBy(section, mode);
        ElTree->ApplyInitialExpansion();
        throw;
    }
    Rows->EndUpdate();
    Rows->SortBy(section, mode);
    ElTree->ApplyInitialExpansion();
    // one reload for every REPO contract that asked for it
    reloadRepoLists(repo);
}

void TfrmRalTotal::buildGroupedRow(const TToolsRec &t, int index, bool &repoChanged, QSet<GridRow *> &groups)
{
    buildRow(t, index, repoChanged);
    if (GridRow *r = RowOfIssue(index); r && r->Parent && Grouped() && m_groups.value(r->Parent->Data) == r->Parent)
        groups.insert(r->Parent);
}

void TfrmRalTotal::reloadRepoLists(bool repoChanged)
{
    if (repoChanged && Quotes().UpdateRepoLists)
        Quotes().UpdateRepoLists();
}

void TfrmRalTotal::FillAll()
{
    m_formats = formats();
    TTradeStream *s = QuoteStream();
    if (!s)
        return;
    bool repo = false;
    const int n = std::min(s->IssueCount(), s->Issues().Count());
    TToolsRec t{};
    QSet<GridRow *> groups;
    for (int i = 0; i < n; ++i) {
        const TIssueRec &is = s->Issues()[i];
        if (!is.Active || !IssFilter.GetBit(is.IssueId, fbInstrumentTable))
            continue;
        std::memset(&t, 0, sizeof t);
        s->GetTools(i, t);
        buildGroupedRow(t, i, repo, groups);
    }
    for (GridRow *g : std::as_const(groups))
        sumGroup(g);
    reloadRepoLists(repo);
}

void TfrmRalTotal::ApplyChanges()
{
    m_formats = formats();
    TTradeStream *s = QuoteStream();
    if (!s)
        return;
    bool repo = false;
    QSet<GridRow *> groups;
    TToolsRec t{};
    const int n = s->ChangedToolsCount();
    for (int i = 0; i < n; ++i) {
        if (!s->GetChangedTools(i, t))
            continue;
        const int index = t.IssueIndex;
        if (index < 0 || index >= s->Issues().Count())
            continue;
        const TIssueRec &is = s->Issues()[index];
        if (!is.Active || !IssFilter.GetBit(t.IssueId, fbInstrumentTable))
            continue;
        buildGroupedRow(t, index, repo, groups);
    }
    // the group sums once per group, after its rows
    for (GridRow *g : std::as_const(groups))
        sumGroup(g);
    resort();
    reloadRepoLists(repo);
}

bool TfrmRalTotal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElTree->header()->viewport() && event->type() == QEvent::ToolTip) {
        const auto *h = static_cast<QHelpEvent *>(event);
        const QString hint = TotalHeaderHint(ElTree->header()->logicalIndexAt(h->pos()));
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), hint, ElTree->header());
        return true;
    }
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ElTreeDblClick();
            return true;
        }
    }
    return TkwCustomForm::eventFilter(watched, event);
}

void TfrmRalTotal::ElTreeDblClick()
{
    const GridRow *row = Rows->RowOf(ElTree->currentIndex());
    if (!row || row->Group || (Grouped() && !row->Parent))
        return;
    TTradeStream *s = QuoteStream();
    const int index = row->Data;
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    const TIssueRec &is = s->Issues()[index];
    if (is.Mode == 'b') {
        if (Quotes().OpenBunchOrders)
            Quotes().OpenBunchOrders();
        return;
    }
    if (Quotes().OrderFromTable && Quotes().OrderFromTable()) {
        const int column = ColumnUnderCursor ? ColumnUnderCursor() : -1;
        TToolsRec t{};
        s->GetTools(index, t);
        if (column == tcBid) {
            NewOrderAt(index, t.Bid, 'S');
            return;
        }
        if (column == tcOffer) {
            NewOrderAt(index, t.Offer, 'B');
            return;
        }
    }
    OpenQuoteWindow(index);
}

void TfrmRalTotal::NewOrderAt(int index, double price, char side)
{
    TTradeStream *s = QuoteStream();
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    const TIssueRec is = s->Issues()[index];
    if (!SectorTradeAllowed(is.SectorId))
        return;
    ResetOrderRecord();
    if (is.Regime.str() == QLatin1String("t1"))
        OrderParams.Side = side;
    // the price of the trading data, not the cell's text with its separators
    if (price != 0)
        OrderParams.Price = price;
    EnterOrder(is.IssueId, true, 0, is.Mode);
}

void TfrmRalTotal::OpenQuoteWindow(int index) { market::OpenQuoteWindow(index, this); }

void TfrmRalTotal::N7Click()
{
    const GridRow *row = Rows->RowOf(ElTree->currentIndex());
    if (!row || row->Group || (Grouped() && !row->Parent))
        return;
    ShowPriceChart(row->Data);
}

void TfrmRalTotal::ActSetFilterExecute()
{
    const QuoteContext &c = Quotes();
    if (!c.IssueFilterDialog || !c.IssueFilterDialog(this))
        return;
    RefreshData();
    if (c.LinkFilters && c.LinkFilters() && c.OrdersWindowOpen && c.OrdersWindowOpen() && c.RefreshOrdersWindow)
        c.RefreshOrdersWindow();
    if (TTradeStream *s = QuoteStream()) {
        s->SubscribeTotals(true);
        s->RequestNow();
    }
}

} // namespace market
