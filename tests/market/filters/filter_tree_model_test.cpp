// The chooser's trees without widgets: moves, parents that follow their
// children, the focus of a hidden row, and drops from the twin tree only.
#include "market/filters/filter_tree_model.h"

#include <gtest/gtest.h>

using market::FilterSide;
using market::FilterTreeModel;

namespace {

constexpr int Code = 2;
const FilterSide L = FilterSide::Left;
const FilterSide R = FilterSide::Right;

// Sector "A": issuer "X" with I1, I2 (hidden), issuer "Y" with I3 (visible);
// sector "B": issuer "Z" with I4 (hidden).
class TreeModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        filter.SetDefaultBits(0xFFFFFFFFu);
        for (int32_t id : {1, 2, 4})
            filter.Add(id).Bits = 0;
        m.AddInstrument("A", "X", "I2", 2, false);
        m.AddInstrument("B", "Z", "I4", 4, false);
        m.AddInstrument("A", "X", "I1", 1, false);
        m.AddInstrument("A", "Y", "I3", 3, true);
        m.FinishFill();
        a = m.Find("A");
        b = m.Find("B");
        x = m.Find("A", "X");
        y = m.Find("A", "Y");
        i1 = m.Find("A", "X", "I1");
        i2 = m.Find("A", "X", "I2");
        i3 = m.Find("A", "Y", "I3");
        i4 = m.Find("B", "Z", "I4");
    }
    FilterTreeModel m;
    xlink::TIssFilter filter;
    int a, b, x, y, i1, i2, i3, i4;
};

TEST_F(TreeModel, AFillShowsEachInstrumentInOneTreeAndHidesParentsWithoutShownChildren)
{
    ASSERT_GE(i4, 0);
    // sorted by text in both trees
    EXPECT_EQ(m.ChildrenOf(-1), (std::vector<int>{a, b}));
    EXPECT_EQ(m.ChildrenOf(x), (std::vector<int>{i1, i2}));
    const struct {
        int row;
        bool hiddenLeft, hiddenRight;
    } rows[] = {{a, false, false}, {x, false, true}, {y, true, false}, {i1, false, true}, {i3, true, false}, {b, false, true}, {i4, false, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(m.Row(r.row).Text.toStdString());
        EXPECT_EQ(m.IsHidden(L, r.row), r.hiddenLeft);
        EXPECT_EQ(m.IsHidden(R, r.row), r.hiddenRight);
    }
}

TEST_F(TreeModel, MovingASectorRightShowsAllItsInstrumentsAndHidesItOnTheLeft)
{
    m.SetSelected(L, a, true);
    m.SetExpanded(L, a, true);
    ASSERT_TRUE(m.MoveToRight(filter, Code));
    for (int leaf : {i1, i2, i3}) {
        EXPECT_TRUE(m.IsHidden(L, leaf));
        EXPECT_FALSE(m.IsHidden(R, leaf));
        EXPECT_TRUE(filter.GetBit(m.Row(leaf).IssueId, Code));
    }
    EXPECT_TRUE(m.IsHidden(L, a));
    EXPECT_TRUE(m.IsHidden(L, x));
    EXPECT_FALSE(m.IsHidden(R, a));
    EXPECT_FALSE(m.IsHidden(R, x));
    // the twin takes the expanded state; the selection is gone
    EXPECT_TRUE(m.IsExpanded(R, a));
    EXPECT_FALSE(m.HasSelection(L));
    // the other sector and the other codes are untouched
    EXPECT_FALSE(filter.GetBit(4, Code));
    EXPECT_FALSE(filter.GetBit(1, Code + 1));
    // the hidden-state changes are there for the view
    EXPECT_FALSE(m.TakeChanges().empty());
    EXPECT_TRUE(m.TakeChanges().empty());
}

TEST_F(TreeModel, MovingOneInstrumentLeftShowsItsParentsAgainAndClearsItsBit)
{
    m.SetSelected(R, i3, true);
    ASSERT_TRUE(m.MoveToLeft(filter, Code));
    EXPECT_FALSE(filter.GetBit(3, Code));
    EXPECT_FALSE(m.IsHidden(L, y));
    EXPECT_FALSE(m.IsHidden(L, i3));
    EXPECT_TRUE(m.IsHidden(R, y));
    EXPECT_TRUE(m.IsHidden(R, a)); // nothing is left on the right
    EXPECT_FALSE(m.HasRows(R));
    // nothing selected: nothing to move
    EXPECT_FALSE(m.MoveToLeft(filter, Code));
}

TEST_F(TreeModel, TheFocusOfAHiddenRowGoesToTheNextVisibleSiblingThenThePreviousThenTheParent)
{
    // following sibling first
    m.SetFocused(L, i1);
    m.SetSelected(L, i1, true);
    m.MoveToRight(filter, Code);
    EXPECT_EQ(m.Focused(L), i2);
    // no sibling left: up to the issuer, which is hidden in turn: its
    // sibling is hidden as well, so the sector, which is hidden too: the
    // next sector takes the focus
    m.SetSelected(L, i2, true);
    m.MoveToRight(filter, Code);
    EXPECT_EQ(m.Focused(L), b);
    // a preceding sibling when no following one shows
    m.SetFocused(R, i2);
    m.SetSelected(R, i2, true);
    m.MoveToLeft(filter, Code);
    EXPECT_EQ(m.Focused(R), i1);
    // hiding a row that is not focused leaves the focus
    m.SetFocused(R, i3);
    m.SetHidden(R, i1, true);
    EXPECT_EQ(m.Focused(R), i3);
}

TEST_F(TreeModel, AHiddenRowIsDeselected)
{
    m.SetSelected(L, i1, true);
    m.SetSelected(L, i2, true);
    m.SetHidden(L, i1, true);
    EXPECT_FALSE(m.IsSelected(L, i1));
    EXPECT_TRUE(m.IsSelected(L, i2));
    EXPECT_EQ(m.SelectedRows(L), std::vector<int>{i2});
}

TEST_F(TreeModel, AllToTheRightAndBackMovesEveryInstrument)
{
    ASSERT_TRUE(m.MoveToRightAll(filter, Code));
    EXPECT_FALSE(m.HasRows(L));
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_TRUE(filter.GetBit(id, Code)) << id;
    // a left tree whose rows are all hidden moves nothing new; the bits stay
    m.MoveToRightAll(filter, Code);
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_TRUE(filter.GetBit(id, Code)) << id;
    EXPECT_TRUE(m.HasRows(R));

    ASSERT_TRUE(m.MoveToLeftAll(filter, Code));
    EXPECT_FALSE(m.HasRows(R));
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_FALSE(filter.GetBit(id, Code)) << id;
}

TEST_F(TreeModel, ATreeTakesDropsOnlyFromTheOtherTreeOfTheSameChooser)
{
    FilterTreeModel stranger;
    stranger.AddInstrument("A", "X", "I1", 1, false);
    stranger.FinishFill();
    stranger.SetSelected(L, stranger.Find("A"), true);
    m.SetSelected(L, i1, true);

    EXPECT_FALSE(m.AcceptsDrop(R, &stranger, L));
    EXPECT_FALSE(m.Drop(R, &stranger, L, filter, Code));
    EXPECT_FALSE(m.AcceptsDrop(L, &m, L)); // onto itself
    EXPECT_FALSE(m.Drop(L, &m, L, filter, Code));
    EXPECT_FALSE(filter.GetBit(1, Code));
    EXPECT_TRUE(m.IsSelected(L, i1));

    EXPECT_TRUE(m.AcceptsDrop(R, &m, L));
    EXPECT_TRUE(m.Drop(R, &m, L, filter, Code));
    EXPECT_TRUE(filter.GetBit(1, Code));
    EXPECT_FALSE(m.IsHidden(R, i1));
}

} // namespace
