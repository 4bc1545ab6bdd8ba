/*
 * Keeps the per-instrument windows in three registries of WsWindows: book quote windows,
 * off-system quote windows and price charts. Each registry is a vector of QPointer indexed by the
 * instrument's row in the issue table and grows on demand. Opening a quote window chooses its kind
 * from the issue's Mode, places it in the MDI area, marks the issue as having a window, counts it
 * and subscribes its quotes, then asks the stream for data. Charts are created the same way and
 * also flagged in the session's issue filter, which SyncPriceCharts reads back to open or close
 * them. Lookups skip null slots and windows whose IsClosing is true.
 */
#include "market/quotes/quote_windows.h"

#include "market/market_forms.h"
#include "market/quotes/Gr_iss1.h"
#include "market/quotes/NWinOffer.h"
#include "market/quotes/NWin_con.h"
#include "market/quotes/quote_context.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QMdiArea>
#include <QPointer>
#include <QSet>

namespace market {

using namespace workstation;

namespace {

// Makes index a valid slot of the registry; the new slots are null QPointers. A negative index
// changes nothing, so callers still check it before indexing.
void ensureSize(std::vector<QPointer<QWidget>> &v, int index)
{
    if (index >= 0 && size_t(index) >= v.size())
        v.resize(size_t(index) + 1);
}

// The geometry and window state are read before addSubWindow and set again after it, so the window
// keeps the size and state it was created with. Without an MDI area the window is only shown.
void place(TkwForm *w)
{
    if (QMdiArea *area = Quotes().Area) {
        const QRect g = w->geometry();
        const Qt::WindowStates state = w->windowState();
        area->addSubWindow(w);
        w->setGeometry(g);
        w->setWindowState(state);
    }
    w->show();
}

// True as soon as one book window slot still holds a live window; the off-system registry is not
// consulted.
bool anyBookOpen()
{
    for (const QPointer<QWidget> &w : WsWindows.QuoteWindows)
        if (w)
            return true;
    return false;
}

// Stores the new window in the registry of its kind at index, places it and fills it at once with
// RefreshData. The caller is left to mark the issue, count the window and subscribe.
TkwForm *createQuoteWindow(int index, bool off)
{
    TkwForm *w = nullptr;
    if (off) {
        auto *q = TfrmWn_Offer::CreateForIssue(index, Quotes().Store);
        ensureSize(WsWindows.OffQuoteWindows, index);
        WsWindows.OffQuoteWindows[size_t(index)] = q;
        w = q;
    } else {
        auto *q = TfrmWn_cn::CreateForIssue(index, Quotes().Store);
        ensureSize(WsWindows.QuoteWindows, index);
        WsWindows.QuoteWindows[size_t(index)] = q;
        w = q;
    }
    place(w);
    static_cast<TkwCustomForm *>(w)->RefreshData();
    return w;
}

} // namespace

// The book registry is searched before the off-system one, so an index with a live window in both
// gives the book window. A window in the middle of closing counts as absent.
TkwForm *QuoteWindowOf(int index)
{
    for (auto *list : {&WsWindows.QuoteWindows, &WsWindows.OffQuoteWindows})
        if (index >= 0 && size_t(index) < list->size())
            if (auto *w = qobject_cast<TkwForm *>((*list)[size_t(index)].data()); w && !w->IsClosing())
                return w;
    return nullptr;
}

void OpenQuoteWindow(int index, QWidget *parent)
{
    TTradeStream *s = QuoteStream();
    if (!s || index < 0 || index >= s->Issues().Count())
        return;
    TToolsRec t{};
    s->GetTools(index, t);
    const QString regime = t.Regime.str();
    // Only an instrument whose regime starts with one of the letters a, b, c, d, i or t gets a
    // window; an empty regime gets none.
    if (regime.isEmpty() || !QStringLiteral("abcdit").contains(regime[0]))
        return;
    TIssueRec &is = s->IssuesForUpdate()[index];
    // Mode 'z' chooses the off-system offer window; every other mode chooses the exchange book.
    const bool off = is.Mode == 'z';
    // An instrument already marked as open is only brought forward and activated: there is no
    // second window, subscription or count.
    if (is.QuoteWindowOpen) {
        if (TkwForm *w = QuoteWindowOf(index)) {
            w->showNormal();
            if (QMdiArea *area = Quotes().Area)
                area->setActiveSubWindow(w);
        }
        return;
    }
    // The limit is checked before anything is created, so a refusal leaves the registry, the issue
    // and the count untouched.
    if (WsWindows.OpenQuoteWindows >= MaxQuoteWindows) {
        platform::showWarning(QStringLiteral("Открыто слишком много окон !"), parent);
        return;
    }
    createQuoteWindow(index, off);
    is.QuoteWindowOpen = 1;
    ++WsWindows.OpenQuoteWindows;
    // The subscription of this instrument comes first; the want bits then add the book bit to the
    // kinds QuoteSubscriptionKinds(3) reports, and RequestNow follows the change.
    s->SubscribeQuotes(index, true);
    if (WsWindows.OpenQuoteWindows > 0)
        s->SetWant(std::uint32_t(s->QuoteSubscriptionKinds(3)) | wtBooks, true);
    s->RequestNow();
}

// Unlike OpenQuoteWindow, no regime or window limit is checked, and the window is neither counted
// nor added to the want bits. An index that already has a live window of either kind is refused.
bool RestoreQuoteWindow(int index, bool offSystem)
{
    TTradeStream *s = QuoteStream();
    if (!s || index < 0 || index >= s->Issues().Count() || QuoteWindowOf(index))
        return false;
    createQuoteWindow(index, offSystem);
    s->IssuesForUpdate()[index].QuoteWindowOpen = 1;
    s->SubscribeQuotes(index, true);
    return true;
}

void RefreshQuoteWindow(int index)
{
    if (index >= 0 && size_t(index) < WsWindows.QuoteWindows.size())
        if (auto *w = qobject_cast<TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(index)].data()); w && !w->IsClosing())
            w->RefreshData();
}

void RefreshOffQuoteWindow(int index)
{
    if (index >= 0 && size_t(index) < WsWindows.OffQuoteWindows.size())
        if (auto *w = qobject_cast<TfrmWn_Offer *>(WsWindows.OffQuoteWindows[size_t(index)].data()); w && !w->IsClosing())
            w->RefreshData();
}

// Each instrument among the changed orders is refreshed once, tracked in done. Nothing is done
// while no book window is open, and an order GetChangedOrder cannot read is skipped.
void RefreshOwnVolumes()
{
    TTradeStream *s = QuoteStream();
    if (!s || !anyBookOpen())
        return;
    QSet<int> done;
    TOrderRec o{};
    for (int i = 0; i < s->ChangedOrderCount(); ++i) {
        if (!s->GetChangedOrder(i, o))
            continue;
        const int index = o.idx; // a copy: the record is packed
        if (!done.contains(index)) {
            done.insert(index);
            RefreshQuoteWindow(index);
        }
    }
}

// A live chart already in the slot is returned as it is, so repeated calls never make a second
// chart. The slot is grown before the lookup so that index is always addressable.
TkwForm *CreatePriceChart(int index)
{
    const TIssueBuf *t = IssueTable();
    if (!t || index < 0 || index >= t->Count())
        return nullptr;
    ensureSize(WsWindows.GraphWindows, index);
    if (auto *w = qobject_cast<TfrmGraphIss *>(WsWindows.GraphWindows[size_t(index)].data()); w && !w->IsClosing())
        return w;
    auto *w = TfrmGraphIss::CreateForIssue(index, Quotes().Store);
    WsWindows.GraphWindows[size_t(index)] = w;
    place(w);
    return w;
}

void ShowPriceChart(int index)
{
    const TIssueBuf *t = IssueTable();
    if (!t || index < 0 || index >= t->Count())
        return;
    TkwForm *w = CreatePriceChart(index);
    if (w) {
        w->showNormal();
        if (QMdiArea *area = Quotes().Area)
            area->setActiveSubWindow(w);
    }
    // The chart bit of the instrument's id in the session's issue filter is what SyncPriceCharts
    // reads later, so showing a chart also marks it.
    WsSession.IssFilter.SetBit((*t)[index].IssueId, fbCharts, true);
    if (TTradeStream *s = QuoteStream()) {
        s->SetWant(wtAllDeals, true);
        s->RequestNow();
    }
}

void ClosePriceChart(int index)
{
    if (index >= 0 && size_t(index) < WsWindows.GraphWindows.size())
        if (QWidget *w = WsWindows.GraphWindows[size_t(index)].data())
            w->close();
}

void PrepIssueGraphs()
{
    for (const QPointer<QWidget> &p : WsWindows.GraphWindows)
        if (auto *w = qobject_cast<TfrmGraphIss *>(p.data()); w && !w->IsClosing())
            w->PrepGraph();
}

void SyncPriceCharts()
{
    const TIssueBuf *t = IssueTable();
    if (!t)
        return;
    bool any = false;
    // Walks the whole issue table: a marked instrument without a chart slot gets a chart, and an
    // unmarked one with a live slot has its chart closed. The deals are asked for only when at
    // least one instrument stays marked.
    for (int i = 0; i < t->Count(); ++i) {
        const bool on = WsSession.IssFilter.GetBit((*t)[i].IssueId, fbCharts);
        const bool open = size_t(i) < WsWindows.GraphWindows.size() && WsWindows.GraphWindows[size_t(i)];
        if (on && !open)
            CreatePriceChart(i);
        else if (!on && open)
            ClosePriceChart(i);
        any = any || on;
    }
    if (any)
        if (TTradeStream *s = QuoteStream()) {
            s->SetWant(wtAllDeals, true);
            s->RequestNow();
        }
}

// A chart that is closing counts as no chart.
TfrmGraphDoh *YieldChart() { return MarketForms.frmGraphDoh && !MarketForms.frmGraphDoh->IsClosing() ? MarketForms.frmGraphDoh.data() : nullptr; }

void SetYieldChart(TfrmGraphDoh *chart) { MarketForms.frmGraphDoh = chart; }

} // namespace market
