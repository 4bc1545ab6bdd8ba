// The grid models and view: model contracts, sort kinds and raw values,
// re-sorting the changed rows, changes in virtual mode, the update's scope
// guard, the saved section order and the in-place drop-down editor.
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

using namespace workstation;

namespace {

// Five columns, one for each sort kind, plus a text column with the choices A1 and B2, which makes
// it the one cell the tests edit in a drop-down.
std::vector<GridColumn> columns()
{
    return {{QStringLiteral("Код"), 90, Qt::AlignLeft, SortKind::Text, {}},
            {QStringLiteral("Цена"), 80, Qt::AlignRight, SortKind::Number, {}},
            {QStringLiteral("Дата"), 70, Qt::AlignHCenter, SortKind::Date, {}},
            {QStringLiteral("Время"), 60, Qt::AlignHCenter, SortKind::Time, {}},
            {QStringLiteral("Счет"), 60, Qt::AlignLeft, SortKind::Text, {QStringLiteral("A1"), QStringLiteral("B2")}}};
}

// A source of rows with five texts each, read by VirtualGridModel; SetText writes in place and
// reports success.
struct Table : GridSource {
    std::vector<std::array<QString, 5>> rows;
    int RowCount() const override { return int(rows.size()); }
    QString Text(int row, int column) const override { return rows[size_t(row)][size_t(column)]; }
    bool SetText(int row, int column, const QString &text) override
    {
        rows[size_t(row)][size_t(column)] = text;
        return true;
    }
};

// The texts make every sort kind give a different order: codes in mixed case, numbers with space
// grouping and a decimal comma, day.month.year dates and times with one-digit hours. The last
// row's cells are empty, so it sorts first in ascending order.
Table sampleTable()
{
    Table t;
    t.rows = {{"usd", "1 006 700", "03.02.2024", "10:00:05", "A1"},
              {"EUR", "32,89", "01.02.2024", "9:59:59", "A1"},
              {"GAZP", "900", "02.01.2025", "23:00", "B2"},
              {"aaa", "", "", "", ""}};
    return t;
}

// The column-0 texts of the children of parent, in the order the model shows them.
QStringList column0(const QAbstractItemModel &m, const QModelIndex &parent = {})
{
    QStringList r;
    for (int i = 0; i < m.rowCount(parent); ++i)
        r << m.index(i, 0, parent).data().toString();
    return r;
}

// Puts every table row under one group row at the top, so tests read the sorted order under
// index(0, 0); the refill is wrapped in BeginUpdate and EndUpdate.
void fillTree(TreeGridModel &m, const Table &t)
{
    m.BeginUpdate();
    m.Clear();
    GridRow *group = m.AddRow(nullptr, QStringLiteral("Группа"));
    group->Group = true;
    for (const auto &row : t.rows) {
        GridRow *r = m.AddRow(group, row[0]);
        for (int c = 1; c < 5; ++c)
            m.SetText(r, c, row[size_t(c)]);
    }
    m.EndUpdate();
}

} // namespace

TEST(TreeGridTest, BothModelsKeepTheModelContractThroughChanges)
{
    TreeGridModel tree;
    // In Fatal mode, the tester aborts on the first breach of the model contract during any of the
    // changes below.
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.SetColumns(columns());
    const Table t = sampleTable();
    fillTree(tree, t);
    GridRow *extra = tree.AddRow(tree.Top(0), QStringLiteral("CHF"));
    tree.SetText(extra, 1, QStringLiteral("5"));
    tree.SortBy(1, SortMode::Descending);
    tree.RemoveRow(extra);
    tree.AddRow(nullptr, QStringLiteral("top"));
    // The group row and the added "top" row are the two top rows; removing the extra row leaves
    // the group with its four rows.
    EXPECT_EQ(tree.rowCount(), 2);
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 4);

    Table source = sampleTable();
    VirtualGridModel virt(&source);
    QAbstractItemModelTester virtTester(&virt, QAbstractItemModelTester::FailureReportingMode::Fatal);
    virt.SetColumns(columns());
    virt.Reset();
    virt.SortBy(0, SortMode::Ascending);
    source.rows.push_back({"new", "1", "", "", ""});
    virt.Reset();
    // Out-of-range rows (99 and -1) are passed on purpose: RowsChanged must tolerate them, and the
    // row count still reflects the row picked up by the second Reset.
    virt.RowsChanged({0, 4, 99, -1});
    EXPECT_EQ(virt.rowCount(), 5);
}

TEST(TreeGridTest, SortsByTheColumnsKind)
{
    struct Case {
        int column;
        SortMode mode;
        QStringList expected;
    } cases[] = {
        {0, SortMode::Ascending, {"aaa", "EUR", "GAZP", "usd"}}, // text, case ignored
        {1, SortMode::Ascending, {"aaa", "EUR", "GAZP", "usd"}}, // numbers: empty first, "32,89" < 900 < 1 006 700
        {1, SortMode::Descending, {"usd", "GAZP", "EUR", "aaa"}},
        {2, SortMode::Ascending, {"aaa", "EUR", "usd", "GAZP"}}, // dates by year, month, day
        {3, SortMode::Ascending, {"aaa", "EUR", "usd", "GAZP"}}, // times, "9:59:59" before "10:00:05"
        {1, SortMode::None, {"usd", "EUR", "GAZP", "aaa"}},      // insertion order
    };
    const Table t = sampleTable();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        SCOPED_TRACE(int(c.mode));
        TreeGridModel tree;
        tree.SetColumns(columns());
        tree.SortBy(c.column, c.mode); // kept and applied to the next refill
        fillTree(tree, t);
        EXPECT_EQ(column0(tree, tree.index(0, 0)), c.expected);

        Table source = t;
        VirtualGridModel virt(&source);
        virt.SetColumns(columns());
        virt.Reset();
        virt.SortBy(c.column, c.mode);
        EXPECT_EQ(column0(virt), c.expected);
        // ShownRow and SourceRow must be inverse mappings for every shown row, whatever the sort.
        for (int shown = 0; shown < virt.rowCount(); ++shown)
            EXPECT_EQ(virt.ShownRow(virt.SourceRow(shown)), shown);
    }
}

TEST(TreeGridTest, VirtualModeRepaintsOnlyTheChangedRowsInRuns)
{
    Table source;
    for (int i = 0; i < 1000; ++i)
        source.rows.push_back({QString::number(i), QString::number(1000 - i), "", "", ""});
    VirtualGridModel virt(&source);
    virt.SetColumns(columns());
    virt.Reset();
    QSignalSpy changed(&virt, &QAbstractItemModel::dataChanged);
    // The rows arrive unordered; they are sorted and merged into runs of adjacent rows: 5 to 7,
    // then 9, then 20. That gives three dataChanged signals, not five.
    virt.RowsChanged({7, 5, 6, 20, 9});
    ASSERT_EQ(changed.size(), 3);
    const auto range = [&](int i) {
        return std::pair(changed[i][0].toModelIndex().row(), changed[i][1].toModelIndex().row());
    };
    EXPECT_EQ(range(0), std::pair(5, 7));
    EXPECT_EQ(range(1), std::pair(9, 9));
    EXPECT_EQ(range(2), std::pair(20, 20));
    // Each run spans the whole row, up to the last column (4).
    EXPECT_EQ(changed[0][1].toModelIndex().column(), 4);

    // sorted by number: source row 0 holds the largest value and is shown last
    virt.SortBy(1, SortMode::Ascending);
    changed.clear();
    virt.RowsChanged({0});
    ASSERT_EQ(changed.size(), 1);
    // The change of source row 0 is reported at its shown position, not at its source index.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 999);
    source.rows[0][1] = QStringLiteral("changed");
    // Cells are read from the source when asked for, so the new text shows without any call to the
    // model.
    EXPECT_EQ(virt.index(999, 1).data().toString(), QStringLiteral("changed"));
}

TEST(TreeGridTest, SectionOrderReadsBackWhatItWroteAndRefusesWhatDoesNotFit)
{
    TreeGridModel m;
    m.SetColumns(columns());
    TreeGrid a;
    a.SetGridModel(&m);
    a.header()->moveSection(3, 0);
    a.header()->resizeSection(1, 123);
    a.header()->setSectionHidden(2, true);
    const QString order = a.SectionOrder();
    // Each section is written in visual order as logical index, size and visibility flag, joined
    // by ";". Moving section 3 to the front puts "3:60:1" first, the resize gives section 1 a size
    // of 123, and the hidden section 2 gets flag 0.
    EXPECT_EQ(order, QStringLiteral("3:60:1;0:90:1;1:123:1;2:70:0;4:60:1"));

    TreeGridModel m2;
    m2.SetColumns(columns());
    TreeGrid b;
    b.SetGridModel(&m2);
    ASSERT_TRUE(b.ApplySectionOrder(order));
    EXPECT_EQ(b.SectionOrder(), order);
    EXPECT_TRUE(b.header()->isSectionHidden(2));

    // Refused inputs: an empty string, too few sections, a duplicate index, an out-of-range index,
    // fields that are not numbers, a missing field and a negative width.
    for (const char *bad : {"", "0:1:1", "0:90:1;1:80:1;2:70:1;3:60:1;3:60:1", "0:90:1;1:80:1;2:70:1;3:60:1;9:60:1",
                            "a:b:c;1:80:1;2:70:1;3:60:1;4:60:1", "0:90;1:80:1;2:70:1;3:60:1;4:60:1",
                            "0:-5:1;1:80:1;2:70:1;3:60:1;4:60:1"}) {
        SCOPED_TRACE(bad);
        TreeGridModel m3;
        m3.SetColumns(columns());
        TreeGrid c;
        c.SetGridModel(&m3);
        const QString before = c.SectionOrder();
        EXPECT_FALSE(c.ApplySectionOrder(QString::fromLatin1(bad)));
        // A refused order must leave the header exactly as it was, with nothing applied partway.
        EXPECT_EQ(c.SectionOrder(), before);
    }
}

TEST(TreeGridTest, AColumnWithChoicesIsEditedInADropDownList)
{
    TreeGridModel m;
    m.SetColumns(columns());
    fillTree(m, sampleTable());
    TreeGrid grid;
    grid.SetGridModel(&m);
    grid.resize(500, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy edited(&m, &GridModelBase::cellEdited);
    const QModelIndex cell = m.index(0, 4, m.index(0, 0));
    EXPECT_TRUE(m.flags(cell) & Qt::ItemIsEditable);
    // Only the column with choices is editable; a column without choices is not.
    EXPECT_FALSE(m.flags(m.index(0, 1, m.index(0, 0))) & Qt::ItemIsEditable);
    grid.edit(cell);
    auto *box = grid.findChild<QComboBox *>(QStringLiteral("GridDropDown"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("A1"));
    box->setCurrentIndex(1);
    // The signal is emitted by hand because activated comes from user interaction, and
    // setCurrentIndex alone does not raise it.
    emit box->activated(1);
    // The editor is closed asynchronously, so the check waits until the drop-down is gone or
    // hidden.
    QTRY_VERIFY(grid.findChild<QComboBox *>(QStringLiteral("GridDropDown")) == nullptr ||
                !grid.findChild<QComboBox *>(QStringLiteral("GridDropDown"))->isVisible());
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(cell.data().toString(), QStringLiteral("B2"));
}

TEST(TreeGridTest, RowsTakeTheirStyleOnlyInRowStyleMode)
{
    TreeGridModel m;
    m.SetColumns(columns());
    GridRow *r = m.AddRow(nullptr, QStringLiteral("x"));
    CellStyle s;
    // The low byte becomes red and the next byte green, as the expected colours (255, 0, 0) and
    // (0, 255, 0) show.
    s.TextColor = 0x000000FF;
    s.CellBkColor = 0x0000FF00;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = 12;
    s.FontStyles = fsBold;
    s.RowHeight = 22;
    m.SetRowStyle(r, std::make_shared<const CellStyle>(s));
    const QModelIndex i = m.index(0, 1);
    // The alignment comes from the column (right, for a number) and is centred vertically; the
    // style does not change it.
    EXPECT_EQ(i.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_FALSE(i.data(Qt::ForegroundRole).isValid()); // plain look: the grid's colours
    // Look mode 0 switches to row styles, the mode in which the stored style applies.
    m.SetLookMode(0);
    EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(i.data(Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));
    const QFont f = i.data(Qt::FontRole).value<QFont>();
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(f.pointSize(), 12);
    // The row takes the style's height, and more where the style's font needs
    // it: the whole line of its text with the row's line below. Which face
    // "Arial" resolves to, and how tall it is, is the machine's.
    TreeGrid grid;
    grid.SetGridModel(&m);
    const int text = QFontMetrics(f).height();
    // Three heights are tried: the style's own 22, a height of 1 that is below the text so the
    // font's need wins, and three text lines so the style wins; in each case the result is the
    // larger of the two.
    for (const int height : {22, 1, 3 * text}) {
        SCOPED_TRACE(height);
        s.RowHeight = height;
        m.SetRowStyle(r, std::make_shared<const CellStyle>(s));
        const int h = grid.itemDelegate()->sizeHint(QStyleOptionViewItem(), i).height();
        EXPECT_GE(h, height);
        EXPECT_GT(h, text);
        EXPECT_EQ(h, std::max(height, RowTextHeight(f)));
    }
}

TEST(TreeGridTest, ACellWithARawValueSortsAndCopiesByItNotByItsText)
{
    // the shown texts are rounded or decorated; the raw values decide
    struct Case {
        const char *text;
        double value; // NaN: the text only
    } cells[] = {
        {"1.00", 1.004},
        {"1.00", 0.996},
        {"12%", 12},
        {"-5.5", std::nan("")},
        {"1 006 700", std::nan("")},
        {"", std::nan("")},
    };
    TreeGridModel m;
    m.SetColumns(columns());
    for (size_t i = 0; i < std::size(cells); ++i) {
        GridRow *r = m.AddRow(nullptr, QString::number(i));
        if (std::isnan(cells[i].value))
            m.SetText(r, 1, QString::fromUtf8(cells[i].text));
        else
            m.SetCell(r, 1, QString::fromUtf8(cells[i].text), cells[i].value);
    }
    m.SortBy(1, SortMode::Ascending);
    // The raw values decide the order, and text-only cells are parsed. Row 5 is empty and comes
    // first, then "-5.5" (row 3), 0.996 (row 1), 1.004 (row 0), 12 (row 2) and 1 006 700 (row 4),
    // even though rows 0 and 1 both show "1.00".
    EXPECT_EQ(column0(m), (QStringList{"5", "3", "1", "0", "2", "4"}));
    // the value role gives the raw number, a text-only cell none
    EXPECT_DOUBLE_EQ(m.index(2, 1).data(GridValueRole).toDouble(), 0.996);
    EXPECT_FALSE(m.index(1, 1).data(GridValueRole).isValid());
    // a new text drops the value: the cell sorts by its text again
    m.SetText(m.Top(2), 1, QStringLiteral("2000000"));
    m.SortBy(1, SortMode::Ascending);
    EXPECT_EQ(column0(m), (QStringList{"5", "3", "0", "2", "4", "1"}));
}

TEST(TreeGridTest, ResortingTheChangedRowsGivesTheFullSortsOrderAndKeepsTheSelection)
{
    for (const SortMode mode : {SortMode::Ascending, SortMode::Descending}) {
        SCOPED_TRACE(int(mode));
        // The seed comes from the mode, so each mode replays the same random keys.
        std::mt19937 rng{unsigned(mode)};
        TreeGridModel m;
        m.SetColumns(columns());
        for (int i = 0; i < 300; ++i)
            m.SetCell(m.AddRow(nullptr, QString::number(i)), 1, {}, double(rng() % 50)); // many equal keys
        m.SortBy(1, mode);
        TreeGrid view;
        view.SetGridModel(&m);
        GridRow *current = m.Top(100);
        view.setCurrentIndex(m.IndexOf(current, 2));
        QSignalSpy layouts(&m, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

        // rows whose keys stay put move nothing
        m.ResortRows({m.Top(5), m.Top(6)});
        EXPECT_EQ(layouts.size(), 0);

        for (int round = 0; round < 5; ++round) {
            std::vector<GridRow *> changed;
            for (int k = 0; k < 20; ++k) {
                GridRow *r = m.Top(int(rng() % 300));
                // Values are changed in place with no signal; ResortRows is what puts these rows
                // in order again.
                r->Values[1] = double(rng() % 50);
                changed.push_back(r);
            }
            changed.push_back(current);
            current->Values[1] = double(rng() % 50);
            // the reference: the same rows in the same order, sorted in full
            TreeGridModel full;
            full.SetColumns(columns());
            // The reference is built in the model's current order, so ties start out in the same
            // order as in the model being re-sorted.
            for (int i = 0; i < m.TopCount(); ++i)
                full.SetCell(full.AddRow(nullptr, m.Top(i)->Texts[0]), 1, {}, m.Top(i)->Values[1]);
            full.SortBy(1, mode);

            m.ResortRows(changed);
            EXPECT_EQ(column0(m), column0(full)) << round;
            // The current row is followed through the moves: it keeps its column and stays
            // selected.
            EXPECT_EQ(m.RowOf(view.currentIndex()), current);
            EXPECT_EQ(view.currentIndex().column(), 2);
            EXPECT_TRUE(view.selectionModel()->isRowSelected(m.IndexOf(current).row(), {}));
        }
        // Re-sorting moves rows only through layout changes and never resets the model, which
        // would lose the view's state.
        EXPECT_EQ(resets.size(), 0);
    }
}

TEST(TreeGridTest, AnUpdateEndsWhenTheWorkThrows)
{
    TreeGridModel m;
    m.SetColumns(columns());
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QStringList steps;
    EXPECT_THROW(
        {
            const TreeGridUpdate update(
                m, [&] { steps << "close"; }, [&] { steps << (m.Updating() ? "updating" : "shown"); });
            m.AddRow(nullptr, QStringLiteral("half"));
            throw std::runtime_error("the read failed");
        },
        std::runtime_error);
    EXPECT_FALSE(m.Updating());
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(steps, (QStringList{"close", "shown"}));
    // The row added before the throw is kept: the guard ends the update but rolls nothing back.
    EXPECT_EQ(m.rowCount(), 1);
    // a nested update ends with the outer one
    {
        const TreeGridUpdate outer(m);
        try {
            const TreeGridUpdate inner(m);
            throw std::runtime_error("inner");
        } catch (const std::runtime_error &) {
        }
        // Ending the inner guard does not end the update, and the outer one is still open.
        EXPECT_TRUE(m.Updating());
    }
    EXPECT_FALSE(m.Updating());
    // The nested pair ends with a single reset, raised by the outer guard.
    EXPECT_EQ(resets.size(), 2);
}

namespace {

// The box around the pixels in which two pictures differ (empty: none).
QRect difference(const QImage &a, const QImage &b)
{
    // The result grows by union with each differing pixel, over the area both pictures share.
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Both grabs are converted to the same format, so their pixels compare value for value.
QImage picture(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace

TEST(TreeGridTest, RowsTakeTheLineHeightAndShowUnderscoresInCellsAndCaptions)
{
    // "MKR_ON" and "MKR ON" differ on screen only by the underscore: it shows
    // when the two pictures differ inside the cell, above the row's line (the
    // same for a caption inside its section, above the header's border)
    Table table;
    table.rows = {{"MKR_ON", "1", "01.02.2024", "10:00:00", "A1"}, {"RP26207_1D", "2", "", "", ""}};
    const struct {
        const char *name;
        bool isVirtual;
        bool styled; // rows with the default cell style, in row-style mode
    } kinds[] = {{"stored rows, plain look", false, false},
                 {"stored rows, row styles", false, true},
                 {"virtual rows", true, false}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        TreeGrid grid;
        TreeGridModel stored;
        VirtualGridModel virtualRows(&table);
        std::vector<GridColumn> cols = columns();
        cols[1].Caption = QStringLiteral("Вх.Брутто_К");
        cols[1].Width = 150; // wider than either caption: the same width for both
        // The cast gives the two branches of the conditional a common type, the base both models
        // share.
        GridModelBase *model = kind.isVirtual ? static_cast<GridModelBase *>(&virtualRows) : &stored;
        model->SetColumns(cols);
        if (kind.isVirtual) {
            virtualRows.Reset();
        } else {
            // The default style is built from the grid's font and line height, so styled rows
            // should look like plain ones.
            const auto style = std::make_shared<const CellStyle>(DefaultCellStyle(grid.font(), grid.LineHeight));
            stored.SetLookMode(kind.styled ? 0 : 1);
            for (const auto &row : table.rows) {
                GridRow *r = stored.AddRow(nullptr, row[0]);
                stored.SetText(r, 1, row[1]);
                if (kind.styled)
                    stored.SetRowStyle(r, style);
            }
        }
        grid.SetGridModel(model);
        grid.resize(500, 200);
        const QModelIndex cell = model->index(0, 0);
        // In all three kinds, each row is exactly one line height tall.
        EXPECT_EQ(grid.visualRect(cell).height(), grid.LineHeight);
        EXPECT_EQ(grid.visualRect(model->index(1, 0)).height(), grid.LineHeight);

        const QRect rect = grid.visualRect(cell);
        const QImage with = picture(grid.viewport());
        table.rows[0][0] = QStringLiteral("MKR ON");
        if (kind.isVirtual)
            virtualRows.RowsChanged({0});
        else
            stored.SetText(stored.Top(0), 0, table.rows[0][0]);
        const QImage without = picture(grid.viewport());
        // The table is shared by every kind in the loop, so its text is restored for the next
        // kind; the virtual model reads it live.
        table.rows[0][0] = QStringLiteral("MKR_ON");
        const QRect underscore = difference(with, without);
        EXPECT_FALSE(underscore.isEmpty()) << "the underscore of MKR_ON does not show";
        // The bottom pixel row is the row's line; the underscore must lie above it, inside the
        // cell.
        EXPECT_TRUE(rect.adjusted(0, 0, 0, -1).contains(underscore))
            << underscore.y() << ".." << underscore.bottom() << " in a cell " << rect.y() << ".." << rect.bottom();

        QHeaderView *h = grid.header();
        // The section's rectangle in the header's own coordinates, spanning its full height.
        const QRect section(h->sectionViewportPosition(1), 0, h->sectionSize(1), h->height());
        const QImage captionWith = picture(h);
        cols[1].Caption = QStringLiteral("Вх.Брутто К");
        model->SetColumns(cols);
        grid.SetGridModel(model);
        const QImage captionWithout = picture(h);
        const QRect captionUnderscore = difference(captionWith, captionWithout);
        EXPECT_FALSE(captionUnderscore.isEmpty()) << "the underscore of the caption does not show";
        EXPECT_TRUE(section.adjusted(0, 0, 0, -1).contains(captionUnderscore))
            << captionUnderscore.y() << ".." << captionUnderscore.bottom() << " in a header of " << h->height();
    }
}

// A refill keeps the user's row current and selected by its key: a tree row
// by its data values and its group's (its group opened for it), a row
// without data values by its text, a virtual row by the source's row data;
// a row the refill dropped leaves no row marked.
TEST(TreeGridTest, ARefillKeepsTheUsersRowByItsKey)
{
    TreeGrid view;
    TreeGridModel tree;
    tree.SetColumns(columns());
    view.SetGridModel(&tree);
    // The refill runs inside an update guard, and the current row is matched again when the guard
    // ends, as the lambda returns.
    const auto fill = [&](const std::vector<std::pair<int, std::vector<int>>> &groups,
                          const QStringList &loose) {
        const TreeGridUpdate update(tree);
        tree.Clear();
        for (const auto &[group, orders] : groups) {
            GridRow *g = tree.AddRow(nullptr, QStringLiteral("Группа %1").arg(group));
            g->Group = true;
            g->Data = group;
            for (int order : orders)
                tree.AddRow(g, QString::number(order))->Data = order;
        }
        for (const QString &text : loose)
            tree.AddRow(nullptr, text);
    };
    // Returns "-" when no row is current or the current row is not selected; otherwise it returns
    // the row's data, or its text when the data is zero.
    const auto marked = [&]() -> QString {
        const QModelIndex at = view.currentIndex();
        if (!at.isValid() || !view.selectionModel()->isSelected(at))
            return QStringLiteral("-");
        const GridRow *r = tree.RowOf(at);
        return r->Data ? QString::number(r->Data) : r->Texts[0];
    };
    fill({{1, {10, 11}}, {2, {20}}}, {QStringLiteral("a"), QStringLiteral("b")});
    // Top(0) is group 1, and its second child is the row with order 11.
    view.setCurrentIndex(tree.IndexOf(tree.Top(0)->Children[1].get()));
    ASSERT_EQ(marked(), QStringLiteral("11"));
    // Order 11 now appears in both groups. The row of group 1 is chosen because the key includes
    // the group's data, and that group is opened to show it.
    fill({{2, {20, 11}}, {1, {12, 11, 10}}}, {QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(marked(), QStringLiteral("11"));
    EXPECT_EQ(tree.RowOf(view.currentIndex())->Parent->Data, 1) << "the row of the same group";
    EXPECT_TRUE(view.isExpanded(view.currentIndex().parent()));

    // After that refill, the top rows are group 2, group 1, "b" and "a", so Top(3) is "a".
    view.setCurrentIndex(tree.IndexOf(tree.Top(3)));
    ASSERT_EQ(marked(), QStringLiteral("a"));
    fill({{1, {10}}}, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(marked(), QStringLiteral("a"));
    // "a" is gone, so the refill leaves no row marked.
    fill({{1, {10}}}, {QStringLiteral("c")});
    EXPECT_EQ(marked(), QStringLiteral("-"));

    struct Orders : Table {
        std::vector<std::int32_t> numbers;
        // RowData gives each source row its key; the view follows the row by this number, not by
        // its position.
        std::int32_t RowData(int row) const override { return numbers[size_t(row)]; }
    } source;
    source.rows = {{"x", "", "", "", ""}, {"y", "", "", "", ""}, {"z", "", "", "", ""}};
    source.numbers = {700, 701, 702};
    VirtualGridModel virt(&source);
    virt.SetColumns(columns());
    virt.Reset();
    view.SetGridModel(&virt);
    view.setCurrentIndex(virt.index(1, 0));
    source.rows = {{"w", "", "", "", ""}, {"z", "", "", "", ""}, {"x", "", "", "", ""}, {"y", "", "", "", ""}};
    source.numbers = {699, 702, 700, 701};
    virt.Reset();
    // The current row was "y" (data 701); after the reset, 701 sits at source row 3, so the view
    // moves there.
    EXPECT_EQ(view.currentIndex().row(), 3);
    EXPECT_TRUE(view.selectionModel()->isSelected(view.currentIndex()));
}
