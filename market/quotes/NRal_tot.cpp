/*
 * Builds the instruments table: its column set, the cell texts and sort values of one instrument's
 * row, the row colour, and the window that keeps one grid row per issue index, optionally under
 * one group row per sector. RefreshData collects the indexes of shown instruments; if they match
 * the rows already built it updates them in place, otherwise refill clears the model and rebuilds
 * under one TreeGridUpdate that sorts once at its end. ApplyChanges and FillAll update rows from
 * the stream's trading data. Each pass goes through buildRow, which fills the cells, records the
 * row's deal, quantity and value share for its group sum, and signals and queues for resort only
 * rows that really changed. REPO regime changes from a whole pass lead to a single reloadRepoLists
 * call.
 */
#include "market/quotes/NRal_tot.h"

#include "market/quotes/quote_context.h"
#include "market/quotes/quote_windows.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

#include <cmath>
#include <limits>
#include <string_view>

namespace market {

using namespace workstation;

namespace {

const QString kKey = QStringLiteral("frmRalTotal");

// A linear search of the list; for example sector 16 is in {5, 16, 18, 26}, while sector 3 is not.
bool inSectors(std::int32_t s, std::initializer_list<int> list)
{
    for (int v : list)
        if (s == v)
            return true;
    return false;
}

// FormatNumber writes into an out parameter; this wrapper returns the text so the fill lambdas can
// pass it on directly.
QString number(bool fixed, bool triads, int decimals, double value)
{
    QString t;
    FormatNumber(fixed, triads, t, decimals, value);
    return t;
}

// An instrument the table shows: active and let through by its filter.
bool shown(const TIssueRec &is)
{
    // Both conditions are needed: an inactive instrument is hidden even if the filter bit
    // fbInstrumentTable is set for its IssueId. RefreshData, FillAll and ApplyChanges all pick
    // their rows with this test.
    return is.Active && WsSession.IssFilter.GetBit(is.IssueId, fbInstrumentTable);
}

} // namespace

// One column per tc constant. The defs order must follow those constants, because cells are
// written by constant while columns are built by position.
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
    // the widths up to "Лот"; the later columns 120, the coupon rate 100
    static const int widths[tcLot + 1] = {94, 56, 56, 48, 46, 46, 52, 59, 51, 75, 87, 71, 129,
                                          95, 69, 54, 67, 77, 51, 74, 31, 78, 85, 77, 35};
    std::vector<GridColumn> columns;
    for (int i = 0; i < kTotalColumns; ++i) {
        GridColumn c;
        c.Caption = QString::fromUtf8(defs[i].caption);
        c.Alignment = defs[i].align;
        c.Sort = defs[i].sort;
        // Columns up to tcLot take their width from the table. Columns after it and before
        // tcCouponRate get 120, and tcCouponRate and any later column get 100.
        c.Width = i <= tcLot ? widths[i] : (i < tcCouponRate ? 120 : 100);
        columns.push_back(c);
    }
    return columns;
}

// Gives the full wording for four captions that the header shortens. Every other column gets an
// empty text, which the eventFilter takes as a request to hide the tooltip.
QString TotalHeaderHint(int column)
{
    switch (column) {
    case tcBestBidQty: return QStringLiteral("Количество на покупку по лучшей котировке");
    case tcBestOfferQty: return QStringLiteral("Количество на продажу по лучшей котировке");
    case tcTotalOffer: return QStringLiteral("Совокупное предложение");
    case tcSellOrders: return QStringLiteral("Заявок на продажу");
    default: return {};
    }
}

// The change to the close of classes 4, 5, 8 and 9 arrives in the row's
// CouponRate field; the instrument's coupon is its Accrued field.
bool FillTotalCells(const TIssueRec &is, const TToolsRec &t, int index, const TotalFormats &f,
                    std::vector<QString> &texts, std::vector<double> *values)
{
    // NaN marks a cell that has no numeric sort value; sameValues counts two NaNs as equal.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // Both vectors are only grown, never shrunk. A cell that this call does not write keeps the
    // text and value from the row's previous fill.
    if (texts.size() < size_t(kTotalColumns))
        texts.resize(size_t(kTotalColumns));
    if (values && values->size() < size_t(kTotalColumns))
        values->resize(size_t(kTotalColumns), none);
    const auto put = [&](int col, QString text, double v) {
        texts[size_t(col)] = std::move(text);
        if (values)
            (*values)[size_t(col)] = v;
    };
    const auto clear = [&](int col) { put(col, QString(), none); };
    const int dec = is.Decimals;
    const std::int32_t sector = is.SectorId;
    const auto price = [&](int d, double v) { return number(f.PriceFixed, f.PriceTriads, d, v); };
    const auto volume = [&](int d, double v) { return number(f.VolumeFixed, f.VolumeTriads, d, v); };
    // priceOrEmpty blanks the cell when the value is zero. priceIfSet and volumeIfPositive leave
    // the cell as it was, so the earlier value stays on screen.
    const auto priceOrEmpty = [&](int col, int d, double v) {
        if (v != 0)
            put(col, price(d, v), v);
        else
            clear(col);
    };
    const auto priceIfSet = [&](int col, int d, double v) {
        if (v != 0)
            put(col, price(d, v), v);
    };
    const auto volumeIfPositive = [&](int col, int d, double v) {
        if (v > 0)
            put(col, volume(d, v), v);
    };
    // The caller decides whether the cell is shown, so the test can differ from the value itself.
    // For example, deals are shown only when the count is at least 1.
    const auto volumeOrEmpty = [&](int col, int d, bool shown, double v) {
        if (shown)
            put(col, volume(d, v), v);
        else
            clear(col);
    };
    // A zero limit leaves the cell untouched. Other values are rounded using the instrument's own
    // Precision and Decimals instead of the price format flags.
    const auto general = [&](int col, double v) {
        if (v == 0)
            return;
        QString s;
        FormatRounded(is.Precision, is.Decimals, s, v);
        put(col, s, v);
    };
    // Sectors 5, 18 and 26 never write the current price or the yield cell.
    const bool special = inSectors(sector, {5, 18, 26});

    put(tcCode, is.Code.str().trimmed(), none);
    priceIfSet(tcClose, dec, t.Close);
    {
        QString mode;
        TradeModeText(index, 0, 0, mode);
        put(tcKind, mode, none);
    }
    // The maturity date is shown only outside sectors 5, 16, 18 and 26, for modes other than 'b',
    // and when it is set and not earlier than f.Today. A bond that matures today is still shown.
    if (!inSectors(sector, {5, 16, 18, 26}) && is.Mode != 'b' && is.Maturity != 0 && is.Maturity >= f.Today)
        put(tcMaturity, platform::formatDateTime(QStringLiteral("dd.mm.yyyy"), is.Maturity), none);
    else
        clear(tcMaturity);
    general(tcHighLimit, is.HighLimit);
    general(tcLowLimit, is.LowLimit);
    // For issue types 3 and 5, the accrued column comes from the trading data and the coupon rate
    // from the instrument. Both use 2 decimals.
    if (is.IssueType == 3 || is.IssueType == 5) {
        priceIfSet(tcAccrued, 2, t.AccruedInterest);
        priceOrEmpty(tcCouponRate, 2, is.Accrued);
    } else {
        priceIfSet(tcAccrued, 2, is.Accrued);
        clear(tcCouponRate);
    }
    volumeIfPositive(tcLot, 0, is.LotSize);
    priceOrEmpty(tcBid, dec, t.Bid);
    priceOrEmpty(tcOffer, dec, t.Offer);
    priceOrEmpty(tcOpen, dec, t.Open);
    priceOrEmpty(tcLow, dec, t.Low);
    priceOrEmpty(tcHigh, dec, t.High);
    priceOrEmpty(tcAverage, dec, t.Average);
    priceOrEmpty(tcLast, dec, t.Last);
    // The last deal's quantity is formatted as a price with 0 decimals.
    priceIfSet(tcLastQty, 0, t.LastQuantity);
    priceOrEmpty(tcChangePrev, dec, t.ChangePrev);
    // the change to the close
    if (is.IssueClass == 4 || is.IssueClass == 5) {
        // Sectors 5, 16, 18 and 26 show a percentage: with Close 200 and Last 210 it is (210 −
        // 200) / 200 × 100 = 5, followed by a '%'. Other rows show the price difference, and only
        // when Last > 0. If no branch applies, the cell keeps its previous content.
        priceOrEmpty(tcChangeClose, dec, t.CouponRate);
    } else if (inSectors(sector, {5, 16, 18, 26})) {
        if (t.Close != 0 && t.Last != 0) {
            const double percent = (t.Last - t.Close) / t.Close * 100;
            put(tcChangeClose, price(2, percent) + QLatin1Char('%'), percent);
        }
    } else if (t.Last > 0 && t.Close >= 0) {
        put(tcChangeClose, price(dec, t.Last - t.Close), t.Last - t.Close);
    }
    if (!special) {
        // Sector 3 shows the current price with 4 decimals; all other sectors use 2.
        priceOrEmpty(tcCurrentPrice, sector == 3 ? 4 : 2, t.CurrentPrice);
        priceOrEmpty(tcYield, 2, t.Yield);
    }
    // the REPO lists follow the regime of a REPO contract of "c1" and "c5"
    bool repoChanged = false;
    QString regime;
    ModeName(t.Regime.str(), regime);
    const QString tr = t.Regime.str().trimmed();
    // The comparison has to happen before the put below overwrites the regime cell. On a new row
    // the old text is empty, so any non-empty regime of a c1 or c5 REPO contract counts as a
    // change.
    if (t.Mode == 'r' && (tr == QLatin1String("c1") || tr == QLatin1String("c5")))
        repoChanged = texts[tcRegime].trimmed() != regime.trimmed();
    put(tcRegime, regime, none);
    put(tcLastTime, t.LastTime.str(), none);
    volumeOrEmpty(tcDeals, 0, t.DealCount >= 1, t.DealCount);
    volumeOrEmpty(tcQuantity, 0, t.Quantity > 0, t.Quantity);
    // The value cell stays empty in sector 3, matching the group sums in sumGroup.
    volumeOrEmpty(tcValue, 2, t.Value > 0 && sector != 3, t.Value);
    priceIfSet(tcPrevValuation, dec, t.PrevValuation);
    priceIfSet(tcPrevValuationYield, dec, t.PrevValuationYield);
    priceIfSet(tcRepoSecondPrice, dec, t.RepoSecondPrice);
    priceIfSet(tcOfferPrice, dec, t.OfferPrice);
    // The last deal's value uses the volume format but with the instrument's price decimals.
    if (t.LastValue != 0)
        put(tcLastValue, volume(dec, t.LastValue), t.LastValue);
    priceIfSet(tcBestBid, dec, t.BestBid);
    priceIfSet(tcBestOffer, dec, t.BestOffer);
    priceIfSet(tcAverageYield, dec, t.AverageYield);
    priceIfSet(tcChangePrevValuation, dec, t.ChangePrevValuation);
    priceIfSet(tcClosePeriodPrice, dec, t.ClosePeriodPrice);
    priceIfSet(tcClosePeriodYield, dec, t.ClosePeriodYield);
    priceIfSet(tcMarketPrice, dec, t.MarketPrice);
    volumeIfPositive(tcNominal, 0, is.Nominal);
    volumeIfPositive(tcIssueVolume, 0, is.IssueVolume);
    volumeIfPositive(tcBestBidQty, 0, t.BestBidQty);
    volumeIfPositive(tcTotalDemand, 0, t.TotalDemand);
    volumeIfPositive(tcBuyOrders, 0, t.BuyOrderCount);
    volumeIfPositive(tcBestOfferQty, 0, t.BestOfferQty);
    volumeIfPositive(tcTotalOffer, 0, t.TotalOffer);
    volumeIfPositive(tcSellOrders, 0, t.SellOrderCount);
    put(tcIsin, is.Isin.str().trimmed(), none);
    put(tcMarket, is.MarketText.str().trimmed(), none);
    put(tcLastTradeDate, is.LastTradeDate.str().trimmed(), none);
    volumeOrEmpty(tcCouponDays, 0, is.CouponDays >= 1, is.CouponDays);
    put(tcCouponDate, is.CouponDate.str().trimmed(), none);
    put(tcOfferDate, t.OfferDate.str().trimmed(), none);
    put(tcSettleCode, t.SettleCode.str().trimmed(), none);
    put(tcIssueType, is.TypeText.str().trimmed(), none);
    return repoChanged;
}

// Classes 4, 5, 8 and 9 take their change from CouponRate; all others use ChangePrev. A zero
// change gets the window colour, and so does NaN, because both comparisons are then false.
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

// ---- the window ----------------------------------------------------------------------

namespace {

// What the columns usually hold: the sector names of the group rows and the
// codes, prices, amounts, dates and lots of the instruments.
std::vector<TypicalText> typicalTotals()
{
    // Sample texts passed to FitTypicalWidths, so that column widths fit the content the table
    // usually holds.
    std::vector<TypicalText> t = SectorNames(tcCode);
    for (const TypicalText &code : IssueCodes(tcCode))
        t.push_back(code);
    for (int c : {tcBid, tcOffer, tcClose, tcOpen, tcLow, tcHigh, tcAverage, tcLast, tcHighLimit, tcLowLimit,
                  tcAccrued})
        t.emplace_back(c, TypicalPrice());
    t.emplace_back(tcQuantity, TypicalCount());
    t.emplace_back(tcValue, TypicalAmount());
    t.emplace_back(tcMaturity, TypicalDate());
    t.emplace_back(tcLastTime, TypicalTime());
    t.emplace_back(tcLot, QStringLiteral("10000"));
    // every label of a mode letter, and a mode text the exchange gives
    for (const char letter : std::string_view("bcfglmnoprstvwxz")) {
        QString mode;
        // Index -1 with a letter asks only for that letter's label; letters that give no text are
        // skipped.
        TradeModeText(-1, letter, 0, mode);
        if (!mode.isEmpty())
            t.emplace_back(tcKind, mode);
    }
    t.emplace_back(tcKind, QStringLiteral("СР"));
    t.emplace_back(tcIssueType, QStringLiteral("Облигация федерального займа"));
    return t;
}

} // namespace

// The same key sets the object name and is passed to the base form. Event filters on the tree and
// on its header viewport provide the Enter key and the header tooltips handled in eventFilter.
TfrmRalTotal::TfrmRalTotal(UserSettings *settings, QWidget *parent) : TkwCustomForm(kKey, settings, parent)
{
    setObjectName(kKey);
    setWindowTitle(QStringLiteral("Финансовые инструменты"));
    Rows = new TreeGridModel(this);
    ElTree->SetGridModel(Rows);
    ElTree->Tag = 0;
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->SetShowRootButtons(true);
    SetColumns(TotalColumns());
    FitTypicalWidths(*this, typicalTotals(), 2);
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
    // a reset drops the rows the window keeps
    connect(Rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_unsorted.clear(); });
    // Maps the global cursor position to a logical header column. ElTreeDblClick uses it to tell a
    // click on the bid column from a click on the offer column.
    ColumnUnderCursor = [this] {
        return ElTree->header()->logicalIndexAt(ElTree->viewport()->mapFromGlobal(QCursor::pos()).x());
    };
}

TfrmRalTotal::~TfrmRalTotal()
{
    // ReleaseTotals is called only when the window is really closing and the context provides the
    // callback.
    if (IsClosing() && Quotes().ReleaseTotals)
        Quotes().ReleaseTotals();
}

void TfrmRalTotal::FormCreate() { TkwCustomForm::FormCreate(); }

void TfrmRalTotal::FormClose() { TkwCustomForm::FormClose(); }

// Taken once at the start of each pass, so every row of the pass uses the same format flags and
// the same today's date.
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

// Keeps one shared style per colour, copied from UsualStyle. When UsualStyle is replaced the cache
// is emptied, so rows pick up the new base style. Because the same colour always returns the same
// pointer, buildRow can compare styles by pointer.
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
    // Returns null for a negative or out-of-range index, and for an index whose row was never
    // built.
    return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)] : nullptr;
}

// m_rows is indexed by issue index and padded with nulls. In grouped mode a group row for the
// sector is created the first time it is needed; its Data is the sector id, while an instrument
// row's Data is its issue index.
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

namespace {

// C++ never treats NaN as equal to NaN, so the explicit test stops empty cells from looking
// changed on every update.
bool sameValues(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

} // namespace

// The row's texts and values are copied before FillTotalCells so the result can be compared
// afterwards. An existing row with the same style and cells returns without a change signal and
// without being queued for resort.
void TfrmRalTotal::buildRow(const TToolsRec &t, int index, bool &repoChanged)
{
    TTradeStream *s = QuoteStream();
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    const TIssueRec &is = s->Issues()[index];
    bool created = false;
    GridRow *row = rowFor(is, index, created);
    const std::vector<QString> texts = row->Texts;
    const std::vector<double> values = row->Values;
    if (FillTotalCells(is, t, index, m_formats, row->Texts, &row->Values))
        repoChanged = true;
    if (size_t(index) >= m_shares.size())
        m_shares.resize(size_t(index) + 1);
    // Negative counts and amounts are stored as zero, so they never reduce a group's sum.
    m_shares[size_t(index)] = {t.DealCount > 0 ? double(t.DealCount) : 0, t.Quantity > 0 ? t.Quantity : 0,
                               t.Value > 0 ? t.Value : 0};
    const QuoteContext &c = Quotes();
    // The context's colour callbacks are optional; fixed defaults are used when they are absent.
    const std::int32_t rise = c.RiseColor ? c.RiseColor() : 65280;
    const std::int32_t fall = c.FallColor ? c.FallColor() : 65535;
    std::shared_ptr<const CellStyle> style = styleOf(TotalRowColor(is, t, rise, fall));
    if (!created && style == row->Style && row->Texts == texts && sameValues(row->Values, values))
        return;
    row->Style = std::move(style);
    // one change signal for the whole row
    Rows->RowChanged(row);
    // Queued rows are put back into sort order by ResortRows in RefreshData and ApplyChanges;
    // refill drops the queue because it sorts everything anyway.
    m_unsorted.push_back(row);
}

void TfrmRalTotal::BuildRow(const TToolsRec &t, int index)
{
    m_formats = formats();
    bool repo = false;
    buildRow(t, index, repo);
    // The group is summed only when the row's parent is still the group registered for that sector
    // id.
    if (GridRow *r = RowOfIssue(index); r && r->Parent && Grouped())
        if (GridRow *g = m_groups.value(r->Parent->Data); g == r->Parent)
            sumGroup(g);
    reloadRepoLists(repo);
}

void TfrmRalTotal::sumGroup(GridRow *group)
{
    if (!QuoteStream() || !group)
        return;
    // the rows' shares as of their last build: a group of many rows is summed
    // without reading every row's trading data again
    double deals = 0, quantity = 0, value = 0;
    // Children whose Data falls outside m_shares are skipped. The sum uses each child's share from
    // its last build.
    for (const auto &child : group->Children) {
        if (child->Data < 0 || size_t(child->Data) >= m_shares.size())
            continue;
        const GroupShare &share = m_shares[size_t(child->Data)];
        deals += share.Deals;
        quantity += share.Quantity;
        value += share.Value;
    }
    group->Texts.resize(size_t(kTotalColumns));
    const std::vector<QString> texts = group->Texts;
    // A zero sum leaves the group's previous text in place. A change is signalled only when the
    // texts really differ.
    if (deals > 0)
        group->Texts[tcDeals] = VolumeText(deals, 0);
    if (quantity > 0)
        group->Texts[tcQuantity] = VolumeText(quantity, 0);
    if (value > 0 && group->Data != 3)
        group->Texts[tcValue] = VolumeText(value, 0);
    if (group->Texts == texts)
        return;
    Rows->RowChanged(group);
    m_unsorted.push_back(group);
}

// Returns true only if grouping is unchanged since the last refill, the number of built rows
// equals the number of shown indexes, and, when grouped, every index has a row under its sector's
// group. A newly shown instrument changes the count and so forces a refill.
bool TfrmRalTotal::sameRows(const std::vector<int> &indexes) const
{
    TTradeStream *s = QuoteStream();
    if (!s || Grouped() != m_builtGrouped)
        return false;
    size_t rows = 0;
    for (const GridRow *r : m_rows)
        if (r)
            ++rows;
    if (rows != indexes.size())
        return false;
    for (int i : indexes) {
        const GridRow *r = RowOfIssue(i);
        if (!r)
            return false;
        if (m_builtGrouped) {
            const std::int32_t sectorId = s->Issues()[i].SectorId; // a copy: the record is packed
            const GridRow *group = m_groups.value(sectorId);
            if (!group || r->Parent != group)
                return false;
        }
    }
    return true;
}

void TfrmRalTotal::RefreshData()
{
    m_formats = formats();
    TTradeStream *s = QuoteStream();
    std::vector<int> indexes;
    // Limited by both counts so the loop never reads past either of them.
    const int n = s ? std::min(s->IssueCount(), s->Issues().Count()) : 0;
    for (int i = 0; i < n; ++i) {
        const TIssueRec &is = s->Issues()[i];
        if (shown(is))
            indexes.push_back(i);
    }
    bool repo = false;
    // An empty list always goes to refill, which leaves the table empty.
    if (!indexes.empty() && sameRows(indexes)) {
        // the same rows: each is updated in place, the selection, the current
        // row and the open groups stay
        buildRows(indexes, repo);
        Rows->ResortRows(m_unsorted);
        m_unsorted.clear();
        reloadRepoLists(repo);
        return;
    }
    refill(indexes);
}

void TfrmRalTotal::buildRows(const std::vector<int> &indexes, bool &repo)
{
    TTradeStream *s = QuoteStream();
    TToolsRec t{};
    for (int i : indexes) {
        // Cleared before every read so that anything GetTools leaves unwritten reads as zero, not
        // as the previous instrument's data. Without a stream the rows are built from zeros.
        std::memset(&t, 0, sizeof t);
        if (s)
            s->GetTools(i, t);
        buildRow(t, i, repo);
    }
    for (GridRow *g : std::as_const(m_groups))
        sumGroup(g);
}

void TfrmRalTotal::refill(const std::vector<int> &indexes)
{
    // the sort runs once after the rows are built, on keys read once per row,
    // after the update's end, also when a row's fill throws
    const int section = Rows->SortSection();
    const SortMode mode = Rows->SortDirection();
    bool repo = false;
    {
        const TreeGridUpdate update(*Rows, {}, [this, section, mode] {
            Rows->SortBy(section, mode);
            ElTree->ApplyInitialExpansion();
        });
        // Sorting is switched off while rows are inserted. The update's callback restores the
        // saved section and direction once at scope end.
        Rows->SortBy(-1, SortMode::None);
        Rows->Clear();
        m_rows.clear();
        m_groups.clear();
        // Recorded so that sameRows can tell whether grouping has been switched since this build.
        m_builtGrouped = Grouped();
        buildRows(indexes, repo);
        m_unsorted.clear();
    }
    // one reload for every REPO contract that asked for it
    reloadRepoLists(repo);
}

// Collects each affected group once, so FillAll and ApplyChanges sum a group a single time even
// when many of its rows changed.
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

// Builds or updates the row of every shown instrument without clearing the model.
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
        if (!shown(is))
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
        // Records that fail to read, refer to an index outside the issue list, or belong to an
        // instrument that is not shown are skipped.
        if (!s->GetChangedTools(i, t))
            continue;
        const int index = t.IssueIndex;
        if (index < 0 || index >= s->Issues().Count())
            continue;
        const TIssueRec &is = s->Issues()[index];
        if (!shown(is))
            continue;
        buildGroupedRow(t, index, repo, groups);
    }
    // the group sums once per group, after its rows
    for (GridRow *g : std::as_const(groups))
        sumGroup(g);
    // the changed rows back in the sort order
    Rows->ResortRows(m_unsorted);
    m_unsorted.clear();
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
        // The header tooltip event is always consumed, even when there is no hint, so no other
        // tooltip shows over the header.
        return true;
    }
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        // Return or Enter on the tree acts like a double click.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ElTreeDblClick();
            return true;
        }
    }
    return TkwCustomForm::eventFilter(watched, event);
}

void TfrmRalTotal::ElTreeDblClick()
{
    const GridRow *row = SelectedRow();
    // Group rows are ignored, and so are top-level rows in grouped mode, because those are sector
    // rows.
    if (!row || row->Group || (Grouped() && !row->Parent))
        return;
    TTradeStream *s = QuoteStream();
    const int index = row->Data;
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    const TIssueRec &is = s->Issues()[index];
    // Instruments in mode 'b' open the bunch orders window instead of a quote window.
    if (is.Mode == 'b') {
        if (Quotes().OpenBunchOrders)
            Quotes().OpenBunchOrders();
        return;
    }
    if (Quotes().OrderFromTable && Quotes().OrderFromTable()) {
        const int column = ColumnUnderCursor ? ColumnUnderCursor() : -1;
        TToolsRec t{};
        s->GetTools(index, t);
        // With ordering from the table enabled, the column under the cursor picks the order: the
        // bid column gives a sell at the bid, and the offer column a buy at the offer. Any other
        // column falls through to the quote window.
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
    // The record is copied, and the side is set only for regime "t1". A zero price leaves the
    // price from ResetOrderRecord.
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
    const GridRow *row = SelectedRow();
    if (!row || row->Group || (Grouped() && !row->Parent))
        return;
    // The chart is opened for the row's Data, which is its issue index.
    ShowPriceChart(row->Data);
}

void TfrmRalTotal::ActSetFilterExecute()
{
    const QuoteContext &c = Quotes();
    // Nothing changes if the context has no filter dialog or the user closes it without accepting.
    if (!c.IssueFilterDialog || !c.IssueFilterDialog(this))
        return;
    RefreshData();
    // The orders window is refreshed only when filters are linked, the window is open, and a
    // refresh callback exists.
    if (c.LinkFilters && c.LinkFilters() && c.OrdersWindowOpen && c.OrdersWindowOpen() && c.RefreshOrdersWindow)
        c.RefreshOrdersWindow();
    if (TTradeStream *s = QuoteStream()) {
        s->SubscribeTotals(true);
        s->RequestNow();
    }
}

} // namespace market
