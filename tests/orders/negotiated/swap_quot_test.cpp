// The swap quotes window's two views: each keeps its own column layout under
// its own key, a pair never saved opens with the templates, and the caption
// names the pair the other way round.
#include "orders/negotiated/NSwapOrder.h"

#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QHeaderView>

using namespace workstation;
using orders::negotiated::TfrmSwapQuot;

namespace {

class SwapQuotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto [id, code] : {std::pair{501, "ABC"}, std::pair{502, "XYZ"}}) {
            TIssueRec r = zeroRow<TIssueRec>();
            r.IssueId = id;
            r.IssueIndex = m_issues.Count();
            r.Code.set(QString::fromLatin1(code));
            r.Decimals = 2;
            m_issues.Append(r);
        }
        SetIssueTable(&m_issues);
    }
    void TearDown() override { ClearGlobalData(); }

    TfrmSwapQuot *open()
    {
        auto *w = new TfrmSwapQuot(&m_store, 0, 1, nullptr);
        w->FormCreate();
        return w;
    }

    TIssueBuf m_issues;
    UserSettings m_store;
};

} // namespace

TEST_F(SwapQuotTest, CaptionKeysAndTemplates)
{
    std::unique_ptr<TfrmSwapQuot> w(open());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Котировки своп XYZ/ABC"));
    EXPECT_EQ(w->PairKey(), "frmSwapQuot_501_502");
    EXPECT_FALSE(w->FullTreeView);
    EXPECT_EQ(w->N2->text(), QStringLiteral("Подробнее..."));
    // never saved: the short view's template
    EXPECT_EQ(w->LoadKey(), "ModelSwapQuotShort");
    // the short view leaves the own marks, the two buy prices and the difference
    const QHeaderView *h = w->ElTree->header();
    for (int s = 0; s < 13; ++s)
        EXPECT_EQ(h->isSectionHidden(s), !(s == 0 || s == 1 || s == 6 || s == 7 || s == 12)) << s;
}

TEST_F(SwapQuotTest, EachViewKeepsItsOwnLayout)
{
    std::unique_ptr<TfrmSwapQuot> w(open());
    w->ElTree->header()->resizeSection(0, 111); // the short view's width
    w->N2Click();                               // to the full view
    EXPECT_TRUE(w->FullTreeView);
    EXPECT_EQ(w->N2->text(), QStringLiteral("Кратко..."));
    EXPECT_FALSE(w->ElTree->header()->isSectionHidden(2));
    w->ElTree->header()->resizeSection(0, 222); // the full view's width
    w->N2Click();                               // back to the short view
    EXPECT_FALSE(w->FullTreeView);
    EXPECT_EQ(w->ElTree->header()->sectionSize(0), 111);
    w->N2Click();
    EXPECT_EQ(w->ElTree->header()->sectionSize(0), 222);
    // the pair key remembers the view; a new window of the pair opens in it
    w->FormClose();
    EXPECT_TRUE(m_store.ReadBool("frmSwapQuot_501_502", "FullTreeView", false));
    std::unique_ptr<TfrmSwapQuot> again(open());
    EXPECT_TRUE(again->FullTreeView);
    EXPECT_EQ(again->LoadKey(), "frmSwapQuot_501_502_1");
    EXPECT_EQ(again->ElTree->header()->sectionSize(0), 222);
}
