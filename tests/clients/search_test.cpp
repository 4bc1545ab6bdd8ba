// The incremental search: the search function on a small grid as one table,
// and the searcher on a table view.
#include "clients/DBGridSS.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace clients;

namespace {

// A three-by-three grid for SearchCells. rowSel makes it a whole-row grid, and unsearchable names
// one column the search must skip, with -1 for none.
class FakeGrid : public SearchGrid {
public:
    // Ignoring case, "ab" begins the cells (0,0), (0,2), (1,1) and (2,2).
    QVector<QStringList> rows = {{"ab1", "zz", "Abc"}, {"xx", "aBd", "q"}, {"n", "m", "ab9"}};
    bool rowSel = false;
    int unsearchable = -1;
    int rowCount() const override { return int(rows.size()); }
    int columnCount() const override { return 3; }
    bool searchable(int c) const override { return c != unsearchable; }
    QString cellText(int r, int c) const override { return rows[r][c]; }
    bool rowSelect() const override { return rowSel; }
};

// Typed characters as key events (Cyrillic letters included).
void type(QWidget *w, const QString &text)
{
    // Each character goes as its own key press, carrying Key_unknown with the character as text,
    // so the searcher reacts to the text rather than to a key code.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

} // namespace

TEST(SpeedSearch, SearchCells)
{
    // With fromStart the search covers the whole range from its first cell, whatever from holds.
    // Without it, the search begins at the cell after from, or before it when forward is false.
    // found is the expected cell, or none.
    struct Case {
        const char *what;
        QString text;
        SearchPos from;
        bool fromStart, forward;
        TSearcherOptions options;
        std::optional<SearchPos> found;
        bool rowSel = false;
        int unsearchable = -1;
    };
    const TSearcherOptions reg = ssIgnoreCase | ssFixedPos;
    // Traces: forward from (0,2), the next row gives (1,1). In a whole-row grid, forward from
    // (0,0) passes over (0,2) to the next record, (1,1). Backward from (1,1) scans row 0 from its
    // last column, finding (0,2). With column 0 unsearchable, the match at (0,0) is skipped and
    // (0,2) is found.
    const Case cases[] = {
        {"lower case finds the first cell from the top", "ab", {2, 2}, true, true, reg, SearchPos{0, 0}},
        {"case counts without ssIgnoreCase", "AB", {0, 0}, true, true, 0, std::nullopt},
        {"next match further on", "ab", {0, 0}, false, true, reg, SearchPos{0, 2}},
        {"next match on the next row", "ab", {0, 2}, false, true, reg, SearchPos{1, 1}},
        {"no match after the last", "ab", {2, 2}, false, true, reg, std::nullopt},
        {"prior match", "ab", {1, 1}, false, false, reg, SearchPos{0, 2}},
        {"begins with, not contains", "b", {0, 0}, true, true, reg, std::nullopt},
        {"contains with ssFindEntry", "b9", {0, 0}, true, true, reg | ssFindEntry, SearchPos{2, 2}},
        {"an empty text matches nothing with ssFindEntry", "", {0, 0}, true, true, reg | ssFindEntry, std::nullopt},
        {"an empty text moves to the next cell without it", "", {0, 0}, false, true, reg, SearchPos{0, 1}},
        {"one column", "ab", {0, 2}, false, true, ssIgnoreCase | ssOneCol, SearchPos{2, 2}},
        {"one row", "ab", {1, 0}, true, true, ssIgnoreCase | ssOneRow, SearchPos{1, 1}},
        {"whole-row grid: the next record, not a match further on in the row", "ab", {0, 0}, false, true, reg, SearchPos{1, 1}, true},
        {"whole-row grid: the previous record from its last column", "ab", {1, 1}, false, false, reg, SearchPos{0, 2}, true},
        {"whole-row grid: no previous record before the first", "ab", {0, 2}, false, false, reg, std::nullopt, true},
        {"whole-row grid refuses one column", "ab", {0, 0}, true, true, ssIgnoreCase | ssOneCol, std::nullopt, true},
        {"a column that cannot be searched", "ab", {0, 0}, true, true, reg, SearchPos{0, 2}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeGrid g;
        g.rowSel = c.rowSel;
        g.unsearchable = c.unsearchable;
        const auto got = SearchCells(g, c.text, c.from, c.fromStart, c.forward, c.options);
        ASSERT_EQ(got.has_value(), c.found.has_value());
        if (got) {
            EXPECT_EQ(got->row, c.found->row);
            EXPECT_EQ(got->column, c.found->column);
        }
    }
}

TEST(SpeedSearch, TypingInTheGrid)
{
    QStandardItemModel model(4, 2);
    const char *cells[4][2] = {{"00010", "Петров"}, {"00011", "Иванов"}, {"00012", "ивушкин"}, {"00020", "Сидоров"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromUtf8(cells[r][c])));
    QWidget host;
    QTableView view(&host);
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The searcher is parented to the host, not the view, and takes the view's keys once SetGrid
    // attaches it.
    auto *searcher = new TDBGridSpeedSearcher(&host);
    searcher->SetSearcherOptions(ssIgnoreCase | ssFixedPos | ssOneCol);
    searcher->SetGrid(&view);
    EXPECT_EQ(searcher->SearcherOptions() & ssOneCol, 0u); // a whole-row grid loses it
    // Moving to a match waits for the search delay, so QTRY_COMPARE polls instead of checking at
    // once.
    searcher->SetSearchDelay(10);
    host.show();
    view.setCurrentIndex(model.index(3, 0));
    view.setFocus();
    // Ignoring case, "ив" begins "Иванов" in row 1 and "ивушкин" in row 2. The search lands on row
    // 1, column 1, and Down then moves to the next match, in row 2.
    type(&view, QStringLiteral("ив"));
    EXPECT_TRUE(searcher->Searching());
    EXPECT_EQ(searcher->Text(), QStringLiteral("ив"));
    QTRY_COMPARE(view.currentIndex().row(), 1);
    EXPECT_EQ(view.currentIndex().column(), 1);
    QTest::keyClick(searcher, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 2);
    QTest::keyClick(searcher, Qt::Key_Tab); // a control character never extends the text
    EXPECT_EQ(searcher->Text(), QStringLiteral("ив"));
    QTest::keyClick(searcher, Qt::Key_Escape); // back to where the search began
    EXPECT_FALSE(searcher->Searching());
    EXPECT_EQ(view.currentIndex().row(), 3);
    // "0001" begins every code in column 0, and the first match from the top is row 0. Return
    // keeps that row and hides the searcher.
    type(&view, "0001");
    QTRY_COMPARE(view.currentIndex().row(), 0);
    QTest::keyClick(searcher, Qt::Key_Return);
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_FALSE(searcher->isVisible());
    // a searcher gone before its grid leaves the grid working
    delete searcher;
    type(&view, "x");
    // With the searcher deleted, the typed "x" and Down go to the view itself, and Down moves from
    // row 0 to row 1.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 1);
}

TEST(SpeedSearch, ShortcutAltAndTheGridsOwnKeys)
{
    QStandardItemModel model(3, 2);
    // Row 0's second cell also begins with "0001", giving that row two matches for the whole-row
    // moves below.
    const char *cells[3][2] = {{"00010", "00011 Иванов"}, {"00011", "Петров"}, {"00012", "Сидоров"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromUtf8(cells[r][c])));
    QWidget host;
    QTableView view(&host);
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    int spaces = 0;
    // Consumes Space on the view and counts it, standing for an action of the grid's own.
    struct GridKeys : QObject {
        int *spaces;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Space) {
                ++*spaces;
                return true;
            }
            return false;
        }
    } gridKeys;
    gridKeys.spaces = &spaces;
    view.installEventFilter(&gridKeys); // the grid's own action, installed before the searcher
    auto *searcher = new TDBGridSpeedSearcher(&host);
    searcher->SetGrid(&view);
    searcher->SetSearcherOptions(ssIgnoreCase | ssFixedPos);
    // Keys in ActionKeys go to the grid while no search runs. The count staying at 1 after a later
    // Space shows that during a search the searcher takes it as text.
    searcher->ActionKeys = {Qt::Key_Space};
    searcher->SetSearchDelay(10);
    host.show();
    view.setCurrentIndex(model.index(2, 0));
    view.setFocus();

    // Space is the grid's: no search starts
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(spaces, 1);
    EXPECT_FALSE(searcher->Searching());

    // in a grid of whole rows Down goes to the next record (the row's second
    // match is passed over) and Up to the previous one, from its last column
    type(&view, "0001");
    QTRY_COMPARE(view.currentIndex().row(), 0);
    EXPECT_EQ(view.currentIndex(), model.index(0, 0));
    QTest::keyClick(searcher, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex(), model.index(1, 0));
    QTest::keyClick(searcher, Qt::Key_Up);
    // Up lands on the previous record's last matching column, (0,1), not on (0,0).
    EXPECT_EQ(view.currentIndex(), model.index(0, 1));
    QTest::keyClick(searcher, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex(), model.index(1, 0));
    // while a search runs a blank is part of the text
    QTest::keyClick(searcher, Qt::Key_Space);
    EXPECT_EQ(searcher->Text(), "0001 ");
    EXPECT_EQ(spaces, 1);

    // Alt ends the search where it stands and reaches the grid
    QTest::keyClick(searcher, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(searcher->Searching());
    EXPECT_FALSE(searcher->isVisible());
    EXPECT_EQ(view.currentIndex(), model.index(1, 0));
    type(&view, "0");
    EXPECT_TRUE(searcher->Searching());
    // F10 also ends the search.
    QTest::keyClick(searcher, Qt::Key_F10);
    EXPECT_FALSE(searcher->Searching());

    // with a shortcut: typing reaches the grid until the shortcut starts a search
    searcher->SetSearcherOptions(ssIgnoreCase | ssFixedPos | ssUseShortCut);
    searcher->ActivateShortCut = QKeySequence(Qt::CTRL | Qt::Key_F);
    type(&view, "п");
    EXPECT_FALSE(searcher->Searching());
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(searcher->Searching());
    EXPECT_TRUE(searcher->Text().isEmpty());
    type(searcher, "сид");
    EXPECT_EQ(searcher->Text(), QStringLiteral("сид"));
    QTRY_COMPARE(view.currentIndex().row(), 2);
    EXPECT_EQ(view.currentIndex(), model.index(2, 1));
    QTest::keyClick(searcher, Qt::Key_Return);
    EXPECT_FALSE(searcher->Searching());
}
