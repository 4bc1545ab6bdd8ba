#pragma once

// The per-instrument windows of the main window's registries: quote windows
// (order books and off-system quotes) and price charts, their creation,
// showing, refresh and closing.

#include <QString>

class QWidget;

#include <functional>

namespace workstation {
class TkwForm;
class TTradeStream;
class WindowRegistry;
} // namespace workstation

namespace market {

class TfrmGraphDoh;

// The instrument table's OpenQuoteWindow: shows the open window, refuses
// the 501st, or creates, subscribes and asks for the book.
void OpenQuoteWindow(int index, QWidget *parent = nullptr);
// The restore: creates the window and subscribes its book (the caller
// counts it and sets the want bits). False when nothing was made.
bool RestoreQuoteWindow(int index, bool offSystem);
// RefreshData of an instrument's quote window, when open.
void RefreshQuoteWindow(int index);
void RefreshOffQuoteWindow(int index);
// The order books of the instruments whose orders changed in the last
// orders reply: their own volumes.
void RefreshOwnVolumes();
// The open quote window of an instrument (either kind), or null.
workstation::TkwForm *QuoteWindowOf(int index);

// "График": shows or creates the chart, marks the instrument and asks for the deals.
void ShowPriceChart(int index);
// Creates the chart of an instrument when it has none; the chart.
workstation::TkwForm *CreatePriceChart(int index);
void ClosePriceChart(int index);
// PrepGraph of every open price chart.
void PrepIssueGraphs();
// "&Цены и объемы" after the chooser's OK: charts for the chosen
// instruments, the others closed.
void SyncPriceCharts();

// The registry the instrument table and the yield chart live in; their
// factories and start steps (a refill, the totals subscription).
void SetQuoteRegistry(workstation::WindowRegistry *registry);
void RegisterQuoteKinds(workstation::WindowRegistry &registry);

// The yield chart, when open.
TfrmGraphDoh *YieldChart();
void SetYieldChart(TfrmGraphDoh *chart);

} // namespace market
