/*
 * Implements type-ahead search for a table view. An event filter on the view and its viewport
 * collects typed characters into a text, and a single-shot timer runs the search after a pause;
 * the matching cell then becomes the view's current index. The scan itself is SearchCells, a free
 * function over the SearchGrid interface, and ViewGrid adapts a QTableView to that interface for
 * each search. TDBGridSpeedSearcher's methods share its state: the text, whether a search is
 * running, the index where it began (restored by Cancel) and the last found index (kept by
 * Accept). Activate starts a search, and hideSearch is the only place that ends one.
 */
#include "clients/DBGridSS.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

namespace clients {

namespace {

// Columns outside the grid, hidden columns and columns refused by searchable never match. Only the
// cell is upper-cased here, so with ssIgnoreCase the caller must pass text that is already
// upper-cased. With ssFindEntry a substring is enough but an empty text never matches; otherwise
// the match is a prefix, and an empty text matches every cell. Example: text "AB" against cell
// "xab" with ssIgnoreCase|ssFindEntry gives "XAB", which contains "AB", so true; without
// ssFindEntry it is false.
bool cellMatches(const SearchGrid &g, int row, int col, const QString &text, TSearcherOptions o)
{
    if (col < 0 || col >= g.columnCount() || !g.searchable(col))
        return false;
    QString cell = g.cellText(row, col);
    if (o & ssIgnoreCase)
        cell = cell.toUpper();
    if (o & ssFindEntry)
        return !text.isEmpty() && cell.contains(text);
    return cell.startsWith(text);
}

// The view's model as a search grid.
class ViewGrid : public SearchGrid {
public:
    // Keeps a reference to the view, so it is built per search and must not outlive the view. When
    // searchable is empty, every visible column counts.
    ViewGrid(const QTableView &v, const std::function<bool(int)> &searchable) : m_v(v), m_searchable(searchable) {}
    int rowCount() const override { return m_v.model() ? m_v.model()->rowCount() : 0; }
    int columnCount() const override { return m_v.model() ? m_v.model()->columnCount() : 0; }
    bool searchable(int c) const override
    {
        return !m_v.isColumnHidden(c) && (!m_searchable || m_searchable(c));
    }
    // Reads the model without a null check; rowCount is 0 without a model, so SearchCells never
    // reaches this call then.
    QString cellText(int r, int c) const override { return m_v.model()->index(r, c).data().toString(); }
    bool rowSelect() const override { return m_v.selectionBehavior() == QAbstractItemView::SelectRows; }

private:
    const QTableView &m_v;
    std::function<bool(int)> m_searchable;
};

} // namespace

// Walks cells in reading order (row by row, columns left to right, or the reverse) and returns the
// first match. The constraining options keep the walk to the starting column (ssOneCol) or the
// starting row (ssOneRow).
std::optional<SearchPos> SearchCells(const SearchGrid &g, const QString &rawText, SearchPos cur, bool fromStart,
                                     bool forward, TSearcherOptions o)
{
    const QString text = (o & ssIgnoreCase) ? rawText.toUpper() : rawText;
    const int rows = g.rowCount();
    const int last = g.columnCount() - 1;
    const bool rowSel = g.rowSelect();
    // The searcher strips these options for row-selecting grids, but the selection behaviour can
    // change later, so such a combination finds nothing here.
    if (rowSel && (o & (ssOneCol | ssOneRow)))
        return std::nullopt;
    int row = cur.row;
    int col = cur.column;
    // From the start, only the axis not held by ssOneRow or ssOneCol resets to 0.
    if (fromStart) {
        if (!(o & ssOneRow))
            row = 0;
        if (!(o & ssOneCol))
            col = 0;
    } else if (forward) {
        // a whole-row grid goes on with the next record, from its first column
        if ((o & ssOneCol) || rowSel)
            ++row;
        else
            ++col;
        if (rowSel)
            col = 0;
    } else {
        // and back with the previous record, from its last column
        if ((o & ssOneCol) || rowSel)
            --row;
        else
            --col;
        if (rowSel)
            col = last;
    }
    // On the first row the scan starts at col and later rows start at 0. After ++col, col can be
    // last+1, and then that row yields nothing. Example: cur (3,last) forward gives an empty row
    // 3, then row 4 from column 0.
    if (forward) {
        while (row >= 0 && row < rows) {
            if (o & ssOneCol) {
                if (cellMatches(g, row, col, text, o))
                    return SearchPos{row, col};
            } else {
                for (int c = std::max(col, 0); c <= last; ++c)
                    if (cellMatches(g, row, c, text, o))
                        return SearchPos{row, c};
                col = 0;
            }
            if (o & ssOneRow)
                break;
            ++row;
        }
    } else {
        // A row that is already out of range (for example -1 after --row on the first row) ends
        // the search at once.
        while (row >= 0 && row < rows) {
            if (o & ssOneCol) {
                if (cellMatches(g, row, col, text, o))
                    return SearchPos{row, col};
            } else {
                // col can be -1 after --col, which makes this row empty; the previous row is then
                // scanned from the last column.
                for (int c = std::min(col, last); c >= 0; --c)
                    if (cellMatches(g, row, c, text, o))
                        return SearchPos{row, c};
                col = last;
            }
            if (o & ssOneRow)
                break;
            --row;
        }
    }
    return std::nullopt;
}

// Hidden until Activate. The default pause is 1000 ms, and on timeout Activate(true) searches from
// the grid's start with the text typed so far.
TDBGridSpeedSearcher::TDBGridSpeedSearcher(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SpeedSearcher"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(3, 1, 3, 1);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("SearchText"));
    l->addWidget(m_label);
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { Activate(true); });
    hide();
}

TDBGridSpeedSearcher::~TDBGridSpeedSearcher()
{
    // the view must not call into a searcher that is gone
    if (m_grid) {
        m_grid->removeEventFilter(this);
        m_grid->viewport()->removeEventFilter(this);
    }
}

// A running search is cancelled first so the old grid returns to its start cell. The viewport gets
// its own filter because mouse presses arrive there, not at the view.
void TDBGridSpeedSearcher::SetGrid(QTableView *grid)
{
    if (m_searching)
        Cancel();
    if (m_grid) {
        m_grid->removeEventFilter(this);
        m_grid->viewport()->removeEventFilter(this);
    }
    m_grid = grid;
    if (m_grid) {
        m_grid->installEventFilter(this);
        m_grid->viewport()->installEventFilter(this);
        if (m_grid->selectionBehavior() == QAbstractItemView::SelectRows)
            m_options &= ~(ssOneCol | ssOneRow);
    }
}

// Stripped again here, so a row-selecting grid cannot be given the one-column or one-row modes
// after SetGrid.
void TDBGridSpeedSearcher::SetSearcherOptions(TSearcherOptions o)
{
    m_options = o;
    if (m_grid && m_grid->selectionBehavior() == QAbstractItemView::SelectRows)
        m_options &= ~(ssOneCol | ssOneRow);
}

void TDBGridSpeedSearcher::SetSearchEnabled(bool on)
{
    if (!on && m_searching)
        Cancel();
    m_enabled = on;
}

bool TDBGridSpeedSearcher::ready() const
{
    return m_enabled && m_grid && m_grid->model();
}

void TDBGridSpeedSearcher::showText()
{
    m_label->setText(m_text);
}

void TDBGridSpeedSearcher::goTo(const QPersistentModelIndex &at)
{
    if (m_grid && at.isValid())
        m_grid->setCurrentIndex(at);
}

// m_found is first set to the current index, so a miss re-applies the current cell and leaves the
// view where it was. Returns whether a cell matched.
bool TDBGridSpeedSearcher::Search(bool fromStart, bool forward)
{
    if (!ready() && !m_searching)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QModelIndex cur = m_grid->currentIndex();
    m_found = cur;
    const ViewGrid g(*m_grid, Searchable);
    const auto hit = SearchCells(g, m_text, {cur.row(), cur.column()}, fromStart, forward, m_options);
    if (hit)
        m_found = m_grid->model()->index(hit->row, hit->column);
    goTo(m_found);
    QApplication::restoreOverrideCursor();
    return hit.has_value();
}

// The first call records the start cell. An empty text on a visible panel (the last character
// backspaced away) returns the view to that start. The timer's search updates the label only on a
// hit, since typing has already shown the text.
void TDBGridSpeedSearcher::Activate(bool doSearch)
{
    if (!m_grid)
        return;
    if (!m_searching) {
        m_start = m_grid->currentIndex();
        m_searching = true;
    }
    if (m_text.isEmpty()) {
        if (isVisible()) {
            m_found = QPersistentModelIndex();
            goTo(m_start);
        }
    } else if (doSearch) {
        if (Search(true, true))
            showText();
    } else {
        showText();
    }
    show();
    raise();
    setFocus();
}

void TDBGridSpeedSearcher::Accept()
{
    goTo(m_found);
    hideSearch();
}

void TDBGridSpeedSearcher::Cancel()
{
    goTo(m_start);
    hideSearch();
}

// The timer is stopped first so a pending timeout cannot reopen the search that is being closed.
// Focus goes back to the grid.
void TDBGridSpeedSearcher::hideSearch()
{
    m_timer.stop();
    m_text.clear();
    m_searching = false;
    m_start = QPersistentModelIndex();
    m_found = QPersistentModelIndex();
    m_label->clear();
    hide();
    if (m_grid)
        m_grid->setFocus();
}

// While searching, Backspace, Return/Enter, Escape and the navigation keys belong to the searcher.
// Backspace restarts the timer so the shorter text is searched after the pause.
bool TDBGridSpeedSearcher::handleKey(QKeyEvent *e)
{
    if (!ready())
        return false;
    if (m_searching) {
        switch (e->key()) {
        case Qt::Key_Backspace:
            if (!m_text.isEmpty())
                m_text.chop(1);
            showText();
            Activate(false);
            m_timer.start();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: Accept(); return true;
        case Qt::Key_Escape: Cancel(); return true;
        case Qt::Key_PageUp:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Up: FindPrior(); return true;
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Right:
        case Qt::Key_Down: FindNext(); return true;
        default: break;
        }
    }
    if (!m_searching) {
        // the grid's own keys (the registers' Space) stay the grid's
        if (ActionKeys.contains(e->key()) && !(e->modifiers() & ~Qt::KeypadModifier))
            return false;
        if (m_options & ssUseShortCut) {
            if (!ActivateShortCut.isEmpty() && QKeySequence(e->keyCombination()) == ActivateShortCut) {
                m_text.clear();
                Activate(true);
                return true;
            }
            return false; // typing reaches the grid until the shortcut starts a search
        }
    }
    const QString t = e->text();
    // Printable only: one character of code 32 or more, not DEL, without Ctrl or Alt. Shift+a
    // gives "A" and is accepted. Restarting the timer moves the search to one pause after the last
    // key.
    if (t.size() == 1 && t.at(0).unicode() >= 32 && t.at(0) != QChar(127) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        m_text += t;
        Activate(false);
        m_timer.stop();
        m_timer.start();
        return true;
    }
    return false;
}

bool TDBGridSpeedSearcher::endsSearch(const QKeyEvent *e)
{
    // Alt, the keys with it and F10 (the menu keys) end a search without moving
    return m_searching && (e->key() == Qt::Key_Alt || e->key() == Qt::Key_AltGr || e->key() == Qt::Key_F10 ||
                           (e->modifiers() & Qt::AltModifier));
}

bool TDBGridSpeedSearcher::eventFilter(QObject *watched, QEvent *event)
{
    // only keys and clicks concern the search, and nothing else touches the
    // grid: a grid being destroyed gives up its focus from ~QWidget, when it
    // is a QTableView no longer
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonDblClick)
        return QFrame::eventFilter(watched, event);
    // While a search runs, every key press on the view is swallowed even when handleKey ignores
    // it. A click ends the search but passes through, so the click still moves the current cell.
    if (m_grid && (watched == m_grid || watched == m_grid->viewport()) && ready()) {
        if (watched == m_grid && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            endsSearch(static_cast<QKeyEvent *>(event))) {
            hideSearch(); // and the key goes on to the grid
        } else if (watched == m_grid && event->type() == QEvent::KeyPress) {
            if (handleKey(static_cast<QKeyEvent *>(event)) || m_searching)
                return true;
        } else if (m_searching && (event->type() == QEvent::MouseButtonPress ||
                                   event->type() == QEvent::MouseButtonDblClick)) {
            hideSearch();
        }
    }
    return QFrame::eventFilter(watched, event);
}

// After Activate the searcher has the focus, so keys arrive here. The grid is held in a QPointer
// so the forwarded key is skipped if the view is gone.
void TDBGridSpeedSearcher::keyPressEvent(QKeyEvent *event)
{
    if (endsSearch(event)) {
        QPointer<QTableView> grid = m_grid;
        hideSearch();
        if (grid) // the key reaches the grid, which has the focus again
            QCoreApplication::sendEvent(grid, event);
        return;
    }
    if (!handleKey(event))
        QFrame::keyPressEvent(event);
}

bool TDBGridSpeedSearcher::event(QEvent *e)
{
    // a shortcut with Alt (a button's mnemonic) ends the search before it runs
    if (e->type() == QEvent::ShortcutOverride && endsSearch(static_cast<QKeyEvent *>(e)))
        hideSearch();
    return QFrame::event(e);
}

} // namespace clients
