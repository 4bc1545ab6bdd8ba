#pragma once

// The steps the two per-instrument quote windows (the exchange's book and
// the off-system offers) share: their name, the active window and its
// template button, the key actions and the release of the instrument's
// subscriptions on closing.

#include <QString>

#include <cstdint>

class QAction;
class QWidget;

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {
class TIssueBuf;
using tradeproto::TIssueRec;
class TTradeStream;
} // namespace workstation

namespace market {

// The instrument number at an index of today's table; 0 when there is none.
std::int32_t QuoteWindowIssueId(int index);

// The window of the instrument at index becomes (or stops being) the active
// quote window; the main menu's template follows.
void SetActiveQuoteWindow(int index, bool active);

// Insert, Delete or Ctrl+A in a quote window: the matching action runs with
// the key flag up.
void RunQuoteKey(int key, QAction *insert, QAction *remove, QAction *other);

// The box that says why an order cannot be entered for the instrument in its
// present regime (instead of a new order that does not open), and its text.
QString RegimeRefusalText(const workstation::TIssueRec &is);
void RefuseEntryInRegime(const workstation::TIssueRec &is, QWidget *parent);

// The same for a sector in which the user has no trading right.
QString NoTradeRightText(const workstation::TIssueRec &is);
void RefuseEntryWithoutRight(const workstation::TIssueRec &is, QWidget *parent);

// The window of the instrument at index closes: the instrument's quotes are
// no longer wanted unless its price file still needs them.
void ReleaseQuoteIssue(workstation::TTradeStream *s, workstation::TIssueBuf *issues, int index);

// After a window closed: the books are dropped when no quote window is left
// open and no price file is written.
void DropBooksWhenUnused(workstation::TTradeStream *s, workstation::TIssueBuf *issues);

} // namespace market
