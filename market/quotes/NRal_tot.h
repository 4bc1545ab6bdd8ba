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

constexpr int kTotalColumns = 54;
enum TotalColumn {
    tcCode = 0,
    tcBid = 1,
    tcOffer = 2,
    tcClose = 3,
    tcOpen = 4,
    tcLast = 8,
    tcLastQty = 9,
    tcChangePrev = 10,
    tcChangeClose = 11,
    tcCurrentPrice = 12,
    tcYield = 13,
    tcDeals = 14,
    tcQuantity = 15,
    tcValue = 16,
    tcMaturity = 17,
    tcRegime = 18,
    tcLastTime = 19,
    tcKind = 20,
    tcHighLimit = 21,
    tcLowLimit = 22,
    tcAccrued = 23,
    tcLot = 24,
    tcCouponDays = 48,
    tcCouponRate = 53,
};

// The window's columns: captions, default widths, alignments and sorts.
std::vector<workstation::GridColumn> TotalColumns();

// The header's hint of a column (empty: none).
QString TotalHeaderHint(int column);

// Writes the cells of one instrument into texts (kTotalColumns entries; a
// cell the rules leave unchanged keeps its text). index is the instrument's
// position for the mode label. Returns true when the row is a REPO
// instrument of regime "c1" or "c5" whose "Режим ТС" text changed.
bool FillTotalCells(const workstation::TIssueRec &issue, const workstation::TToolsRec &t, int index,
                    const TotalFormats &f, std::vector<QString> &texts);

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
    void resort();

    std::vector<workstation::GridRow *> m_rows; // by instrument index
    QHash<std::int32_t, workstation::GridRow *> m_groups;
    std::map<std::int32_t, std::shared_ptr<const workstation::CellStyle>> m_styles;
    const workstation::CellStyle *m_stylesOf = nullptr;
    TotalFormats m_formats; // of the operation that runs
};

} // namespace market
