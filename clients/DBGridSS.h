#pragma once

// TDBGridSpeedSearcher: a small panel bound to a table view that catches
// typing in the view, shows the typed text and, after a pause, moves the view
// to the first cell whose text begins with it (or contains it). The search
// itself is a plain function over a small grid interface.

#include <QFrame>
#include <QKeySequence>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QTimer>

#include <optional>

class QLabel;

namespace clients {

enum TSearcherOption : unsigned {
    ssIgnoreCase = 1,
    ssOneCol = 2,
    ssOneRow = 4,
    ssFixedPos = 8,
    ssUseShortCut = 16,
    ssFindEntry = 32,
};
using TSearcherOptions = unsigned;

// What the search reads of a grid.
class SearchGrid {
public:
    virtual ~SearchGrid() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual bool searchable(int column) const = 0;
    virtual QString cellText(int row, int column) const = 0;
    virtual bool rowSelect() const = 0; // the grid selects whole rows
};

struct SearchPos {
    int row = -1;
    int column = -1;
    bool operator==(const SearchPos &o) const { return row == o.row && column == o.column; }
};

// The search from the current position; the found cell, or nothing.
std::optional<SearchPos> SearchCells(const SearchGrid &grid, const QString &text, SearchPos current, bool fromStart,
                                     bool forward, TSearcherOptions options);

class TDBGridSpeedSearcher : public QFrame {
    Q_OBJECT
public:
    explicit TDBGridSpeedSearcher(QWidget *parent = nullptr);
    ~TDBGridSpeedSearcher() override;

    QTableView *Grid() const { return m_grid; }
    void SetGrid(QTableView *grid);
    TSearcherOptions SearcherOptions() const { return m_options; }
    void SetSearcherOptions(TSearcherOptions o);
    int SearchDelay() const { return m_timer.interval(); }
    void SetSearchDelay(int ms) { m_timer.setInterval(ms); }
    bool SearchEnabled() const { return m_enabled; }
    void SetSearchEnabled(bool on);
    // Columns never matched (hidden ones are skipped as well).
    std::function<bool(int column)> Searchable;
    // With ssUseShortCut: the key that starts a search (typing reaches the grid
    // until then).
    QKeySequence ActivateShortCut;
    // Keys of the grid's own actions: they never start a search (while a
    // search runs they are the searcher's as usual).
    QSet<int> ActionKeys;

    bool Searching() const { return m_searching; }
    QString Text() const { return m_text; }

    bool Search(bool fromStart, bool forward);
    void Activate(bool doSearch);
    void Cancel();
    void Accept();
    void FindNext() { Search(false, true); }
    void FindPrior() { Search(false, false); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *e) override;

private:
    bool ready() const;
    // true when the key was consumed
    bool handleKey(QKeyEvent *event);
    bool endsSearch(const QKeyEvent *event);
    void hideSearch();
    void goTo(const QPersistentModelIndex &at);
    void showText();

    QPointer<QTableView> m_grid;
    QLabel *m_label = nullptr;
    QTimer m_timer;
    QString m_text;
    bool m_searching = false;
    bool m_enabled = true;
    TSearcherOptions m_options = ssIgnoreCase | ssFindEntry;
    QPersistentModelIndex m_start;
    QPersistentModelIndex m_found;
};

} // namespace clients
