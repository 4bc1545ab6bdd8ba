#pragma once

// TfrmRalTotal "Финансовые инструменты": one row per active instrument that
// passes the instrument filter's condition 0, 54 columns of the trading
// stream's instrument and trading-data rows, optionally grouped by sector
// with the group's sums, coloured by the change. From a row: the quote
// window, the price chart, or (with "Заявка из Ф&И") an order at the bid or
// offer.

#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"

#include <QHash>
#include <QSet>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QKeyEvent;

namespace workstation {
struct GridRow;
}

namespace market {

// The number formats of the table and the day "today" for the maturity.
struct TotalFormats {
    bool PriceFixed = false;
    bool PriceTriads = false;
    bool VolumeFixed = false;
    bool VolumeTriads = false;
    double Today = 0; // the date the maturity is compared with
};

// The columns, in the order of the window's header.
enum TotalColumn {
    tcCode,                // "Инструмент"
    tcBid,                 // "Спрос"
    tcOffer,               // "Предл."
    tcClose,               // "Закр."
    tcOpen,                // "Откр."
    tcLow,                 // "Мин."
    tcHigh,                // "Макс."
    tcAverage,             // "Средн."
    tcLast,                // "Посл."
    tcLastQty,             // "Кол-во посл."
    tcChangePrev,          // "К предыдущей"
    tcChangeClose,         // "К закрытию"
    tcCurrentPrice,        // "Текущая цена/Индекс СК"
    tcYield,               // "Дох. к пог."
    tcDeals,               // "Сделок"
    tcQuantity,            // "Кол-во"
    tcValue,               // "Объем"
    tcMaturity,            // "Погашение"
    tcRegime,              // "Режим ТС"
    tcLastTime,            // "Время посл."
    tcKind,                // "Вид"
    tcHighLimit,           // "Верх.предел"
    tcLowLimit,            // "Нижн.предел"
    tcAccrued,             // "НКД/ННМ"
    tcLot,                 // "Лот"
    tcPrevValuation,       // "Пред. оценка"
    tcPrevValuationYield,  // "Дох. по пред. оценке"
    tcRepoSecondPrice,     // "Цена второй части РЕПО"
    tcOfferPrice,          // "Цена оферты"
    tcLastValue,           // "Объем посл. сделки"
    tcBestBid,             // "Лучший спрос"
    tcBestOffer,           // "Лучшее предл."
    tcAverageYield,        // "Дох. по средн. цене"
    tcChangePrevValuation, // "К оценке пред. дня"
    tcClosePeriodPrice,    // "Цена периода закрытия"
    tcClosePeriodYield,    // "Дох. по цене периода закрытия"
    tcMarketPrice,         // "Рыночная цена"
    tcNominal,             // "Номинал"
    tcIssueVolume,         // "Объем обращения"
    tcBestBidQty,          // "Кол-во на покупку по лучшей котировке"
    tcTotalDemand,         // "Совокупный спрос"
    tcBuyOrders,           // "Заявок на покупку"
    tcBestOfferQty,        // "Кол-во на продажу по лучшей котировке"
    tcTotalOffer,          // "Совокупное предл."
    tcSellOrders,          // "Заявок на продажу"
    tcIsin,                // "ISIN"
    tcMarket,              // "Рынок"
    tcLastTradeDate,       // "Дата послед. торгов"
    tcCouponDays,          // "Длительность купона"
    tcCouponDate,          // "Дата выплаты купона"
    tcOfferDate,           // "Дата оферты"
    tcSettleCode,          // "Код расчетов"
    tcIssueType,           // "Тип инструмента"
    tcCouponRate,          // "Ставка купона"
};
constexpr int kTotalColumns = tcCouponRate + 1;
static_assert(kTotalColumns == 54);

// The window's columns: captions, default widths, alignments and sorts.
std::vector<workstation::GridColumn> TotalColumns();

// The header's hint of a column (empty: none).
QString TotalHeaderHint(int column);

// Writes the cells of one instrument into texts (kTotalColumns entries; a
// cell the rules leave unchanged keeps its text) and, when values is given,
// the raw number each number cell shows (NaN for an empty or text cell).
// index is the instrument's position for the mode label. Returns true when
// the row is a REPO instrument of regime "c1" or "c5" whose "Режим ТС" text
// changed.
bool FillTotalCells(const workstation::TIssueRec &issue, const workstation::TToolsRec &t, int index,
                    const TotalFormats &f, std::vector<QString> &texts, std::vector<double> *values = nullptr);

// The row's colour (a stored TColor): the rise colour, the fall colour, or
// the window colour for no change.
std::int32_t TotalRowColor(const workstation::TIssueRec &issue, const workstation::TToolsRec &t,
                           std::int32_t rise, std::int32_t fall);

class TfrmRalTotal : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmRalTotal(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmRalTotal() override;

    QAction *N1; // "Котировки"
    QAction *N7; // "График"

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void FillAll();
    void ApplyChanges();
    void BuildRow(const workstation::TToolsRec &t, int index);
    void OpenQuoteWindow(int index);
    // The order dialog preset at the row's bid or offer; price is the
    // trading data's value (0: none).
    void NewOrderAt(int index, double price, char side);

    void ElTreeDblClick();
    void N7Click();
    void ActSetFilterExecute() override;

    // The row of an instrument (null when it has none).
    workstation::GridRow *RowOfIssue(int index) const;
    // The header column under the mouse cursor; tests replace it.
    std::function<int()> ColumnUnderCursor;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    workstation::GridRow *rowFor(const workstation::TIssueRec &issue, int index, bool &created);
    void buildRow(const workstation::TToolsRec &t, int index, bool &repoChanged);
    void sumGroup(workstation::GridRow *group);
    // buildRow, noting the row's group when its sums are to be redone.
    void buildGroupedRow(const workstation::TToolsRec &t, int index, bool &repoChanged,
                         QSet<workstation::GridRow *> &groups);
    // One reload of the REPO lists when a contract asked for it.
    static void reloadRepoLists(bool repoChanged);
    std::shared_ptr<const workstation::CellStyle> styleOf(std::int32_t color);
    TotalFormats formats() const;
    // Whether the grid holds a row for exactly these instruments, each in
    // its sector's group when grouped (a refresh then updates them in place).
    bool sameRows(const std::vector<int> &indexes) const;
    void refill(const std::vector<int> &indexes);
    // Builds the rows of these instruments and sums their groups.
    void buildRows(const std::vector<int> &indexes, bool &repo);

    std::vector<workstation::GridRow *> m_rows; // by instrument index
    QHash<std::int32_t, workstation::GridRow *> m_groups;
    std::map<std::int32_t, std::shared_ptr<const workstation::CellStyle>> m_styles;
    const workstation::CellStyle *m_stylesOf = nullptr;
    TotalFormats m_formats; // of the operation that runs
    bool m_builtGrouped = false;
    // What each instrument's row adds to its group's sums (deals, quantity,
    // value), as of its last build.
    struct GroupShare {
        double Deals = 0, Quantity = 0, Value = 0;
    };
    std::vector<GroupShare> m_shares; // by instrument index
    // Rows changed since the last sort, put back in order by the next
    // ApplyChanges or RefreshData.
    std::vector<workstation::GridRow *> m_unsorted;
};

} // namespace market
