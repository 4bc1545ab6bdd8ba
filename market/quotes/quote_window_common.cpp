/*
 * Holds the helpers that the quote windows share. They map a table index to an instrument id,
 * record the active window and toggle its template item, and run a key's action while the busy
 * flag is set. They also build and show the refusal texts for a regime that blocks entry or a
 * missing trade right. ReleaseQuoteIssue clears one instrument's window mark and drops its quotes
 * subscription unless price files export it. DropBooksWhenUnused then turns books off once no
 * window is open and no instrument exports price files.
 */
#include "market/quotes/quote_window_common.h"

#include "market/quotes/quote_context.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QAction>

namespace market {

using namespace workstation;

std::int32_t QuoteWindowIssueId(int index)
{
    // Gives 0 when there is no table or the index is out of range.
    if (const TIssueBuf *t = IssueTable(); t && index >= 0 && index < t->Count())
        return (*t)[index].IssueId;
    return 0;
}

void SetActiveQuoteWindow(int index, bool active)
{
    Quotes().ActiveQuoteIndex = active ? index : -1;
    if (Quotes().EnableTemplate)
        Quotes().EnableTemplate(active);
}

void RunQuoteKey(int key, QAction *insert, QAction *remove, QAction *other)
{
    // QuoteKeyBusy is true only while the triggered action runs. All three actions must be
    // non-null.
    Quotes().QuoteKeyBusy = true;
    if (key == Qt::Key_Insert)
        insert->trigger();
    else if (key == Qt::Key_Delete)
        remove->trigger();
    else
        other->trigger();
    Quotes().QuoteKeyBusy = false;
}

QString RegimeRefusalText(const TIssueRec &is)
{
    const QString regime = is.Regime.str().trimmed();
    QString state;
    if (regime == QLatin1String("t4"))
        state = QStringLiteral("период закрытия");
    else if (!regime.isEmpty() && QStringLiteral("adio").contains(regime.at(0)))
        state = QStringLiteral("аукцион");
    else
        ModeName(regime, state);
    state = state.trimmed();
    return QStringLiteral("Постановка заявки по данному инструменту невозможна: режим торгов %1%2.")
        .arg(regime.isEmpty() ? QStringLiteral("не определён") : regime,
             state.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(state));
}

void RefuseEntryInRegime(const TIssueRec &is, QWidget *parent)
{
    platform::showWarning(RegimeRefusalText(is), parent);
}

QString NoTradeRightText(const TIssueRec &is)
{
    QString sector;
    SectorName(is.SectorId, sector);
    sector = sector.trimmed();
    return QStringLiteral("Постановка заявки по данному инструменту невозможна: нет права торговли в секторе %1.")
        .arg(sector.isEmpty() ? QString::number(is.SectorId) : QStringLiteral("\"%1\"").arg(sector));
}

void RefuseEntryWithoutRight(const TIssueRec &is, QWidget *parent)
{
    platform::showWarning(NoTradeRightText(is), parent);
}

void ReleaseQuoteIssue(TTradeStream *s, TIssueBuf *issues, int index)
{
    if (issues && index >= 0 && index < issues->Count()) {
        TIssueRec &is = (*issues)[index];
        is.QuoteWindowOpen = 0;
        // The quotes subscription stays on for an instrument whose prices are exported to files.
        const bool exported = WsSession.ExportSettings.PriceFiles && WsSession.IssFilter.GetBit(is.IssueId, fbPriceFiles);
        if (!exported)
            s->SubscribeQuotes(index, false);
    }
}

void DropBooksWhenUnused(TTradeStream *s, TIssueBuf *issues)
{
    bool priceFiles = false;
    // The loop runs only while price file export is on, so otherwise priceFiles stays false.
    for (int i = 0; WsSession.ExportSettings.PriceFiles && issues && i < issues->Count(); ++i)
        priceFiles = priceFiles || WsSession.IssFilter.GetBit((*issues)[i].IssueId, fbPriceFiles);
    if (WsWindows.OpenQuoteWindows <= 0 && !priceFiles)
        s->SetWant(wtBooks, false);
}

} // namespace market
