#pragma once

// What the instrument table, the quote windows and the charts need of the
// main window: its stream, its options and services, the per-instrument
// window registries and the two flags the quote windows share. The main
// window's installer fills the hooks; a test sets what it uses. Every hook
// may be empty.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QMdiArea;
class QWidget;

namespace workstation {
class TTradeStream;
class UserSettings;
} // namespace workstation

namespace market {

struct QuoteContext {
    std::function<workstation::TTradeStream *()> Stream;
    // The settings store the windows keep their layouts in.
    workstation::UserSettings *Store = nullptr;
    // The MDI area the per-instrument windows go into (null: top-level).
    QPointer<QMdiArea> Area;
    // The colours of a rise and a fall (stored TColor values).
    std::function<std::int32_t()> RiseColor;
    std::function<std::int32_t()> FallColor;
    // "Заявка из Ф&И": a double click on the bid or offer opens an order.
    std::function<bool()> OrderFromTable;
    // The instrument filter links the orders window.
    std::function<bool()> LinkFilters;
    std::function<QString(std::int32_t issueId)> LastAuctionOrderTime;
    // "Получение списков РЕПО".
    std::function<void()> UpdateRepoLists;
    std::function<void()> OpenBunchOrders;
    std::function<void()> ReleaseTotals;
    std::function<void()> ReleaseAllDeals;
    // The main menu's "Шаблон".
    std::function<void(bool on)> EnableTemplate;
    // The orders window and the off-system orders and offers window.
    std::function<bool()> OrdersWindowOpen;
    std::function<void()> RefreshOrdersWindow;
    std::function<bool()> OffersWindowOpen;
    // The instrument filter dialog Tfil_ins; true on OK.
    std::function<bool(QWidget *parent)> IssueFilterDialog;

    // The instrument index of the active quote window (-1 none).
    int ActiveQuoteIndex = -1;
    // A key action of a quote window runs.
    bool QuoteKeyBusy = false;
};

QuoteContext &Quotes();
// The stream of the context; null when there is none.
workstation::TTradeStream *QuoteStream();

} // namespace market
