// The participant picker without a server.
#include "documents/kwPartFrame.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace documents;

TEST(PartFrame, QueryTextHasItsLeadingBlanks)
{
    // PartFrameQueryLines gives the participant query as seven separate lines; the test fixes the
    // first line word for word and the indentation of the last four.
    const QStringList l = PartFrameQueryLines();
    ASSERT_EQ(l.size(), 7);
    EXPECT_EQ(l[0], "select part_id, trim(part_name) || ' (' || trim(ral_deal) || ') '");
    const int blanks[] = {34, 32, 67, 66};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(l[3 + i].indexOf(QRegularExpression("\\S")), blanks[i]) << i;
    EXPECT_EQ(l[6].trimmed() + " ", "where market_id = :m_id)) ");
}

TEST(PartFrame, MovesKeepBothListsSortedAndPopGivesTheChosenInOrder)
{
    TPartFrame f;
    // an empty market: every move is off
    for (QPushButton *b : {f.BtnRight, f.BtnRightAll, f.BtnLeft, f.BtnLeftAll})
        EXPECT_FALSE(b->isEnabled());
    f.AddParticipant(23, "ПЕЛМ-ИНВЕСТ (MC0023) ");
    f.AddParticipant(1, "ДЕМО-БРОКЕР (MC0001) ");
    f.AddParticipant(2, "ДРУГОЙ УЧАСТНИК (MC0002) ");
    // Ids 1 and 4 share a caption, so the left list holds two equal texts whose order between
    // themselves is not fixed; for that reason their pops are checked as a set.
    f.AddParticipant(4, "ДЕМО-БРОКЕР (MC0001) "); // the same text twice: two entries
    f.UpdateActions();
    EXPECT_TRUE(f.BtnRightAll->isEnabled());
    EXPECT_FALSE(f.BtnRight->isEnabled()); // nothing selected
    EXPECT_FALSE(f.BtnLeftAll->isEnabled());
    // The left list is kept sorted by text, so indices 3 and 2 are the last two captions whatever
    // order they were added in.
    f.LeftLB->item(3)->setSelected(true); // ПЕЛМ
    f.LeftLB->item(2)->setSelected(true); // ДРУГОЙ
    EXPECT_TRUE(f.BtnRight->isEnabled());
    f.MoveToRight->trigger();
    EXPECT_EQ(f.LeftLB->count(), 2);
    EXPECT_EQ(f.RightLB->item(0)->text(), "ДРУГОЙ УЧАСТНИК (MC0002) ");
    f.MoveToRightAll->trigger();
    EXPECT_EQ(f.LeftLB->count(), 0);
    EXPECT_FALSE(f.BtnRightAll->isEnabled());
    // popped in the chosen list's sorted order, each back to "Все"
    QList<int> ids;
    for (int i = 0; i < 5; ++i)
        ids << f.PopFirstSelected();
    // There are five pops from four chosen entries: first the equal-text pair, then ids 2 and 23
    // in text order, and a pop on an empty list gives 0.
    EXPECT_EQ(ids.mid(2), (QList<int>{2, 23, 0}));
    EXPECT_EQ(QSet<int>(ids.begin(), ids.begin() + 2), (QSet<int>{1, 4}));
    EXPECT_EQ(f.LeftLB->count(), 4);
    for (int i = 1; i < f.LeftLB->count(); ++i)
        EXPECT_LE(f.LeftLB->item(i - 1)->text(), f.LeftLB->item(i)->text());
}
