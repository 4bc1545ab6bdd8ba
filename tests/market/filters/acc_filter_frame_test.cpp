// The account frame's lists follow the instrument choice, and a tick edits
// the frame's own filters only.
#include "filter_fixture.h"

#include "market/filters/kwAccFilterFrame.h"

#include <QListWidget>

using namespace workstation;
using market::AccFilterLists;
using market::BuildAccFilterLists;

namespace {

class AccFrame : public filtertest::FilterFixture {};

QStringList texts(const std::vector<market::AccFilterEntry> &entries)
{
    QStringList t;
    for (const auto &e : entries)
        t << e.Text;
    return t;
}

TEST_F(AccFrame, WithoutAnInstrumentFilterEveryMarketAndSectorIsListed)
{
    xlink::TAccountFilter acc;
    xlink::TClientFilter cli;
    acc.SetBit(502, 1, 2, false);
    const AccFilterLists l = BuildAccFilterLists(acc, cli, 2, nullptr, market::MarketsOfSectors());
    EXPECT_EQ(texts(l.Accounts), (QStringList{"A01 Основной 40701810", "A02 Клиентский 40701820",
                                              "F01 Срочный 40701830"}));
    EXPECT_EQ(texts(l.Depositors), (QStringList{"D001_ГЦ", "D002_ФР", "F003_СР"}));
    EXPECT_TRUE(l.Accounts[0].Checked);
    EXPECT_FALSE(l.Accounts[1].Checked);
    EXPECT_EQ(l.Accounts[2].Key, 3);
    EXPECT_EQ(l.Depositors[1].Key, 2);
}

TEST_F(AccFrame, TheListsFollowTheInstrumentsThatPassTheFilter)
{
    xlink::TAccountFilter acc;
    xlink::TClientFilter cli;
    xlink::TIssFilter iss;
    for (const auto &i : filtertest::kInstruments)
        iss.Add(i.id).Bits = 0;
    // every instrument hidden: both lists empty
    AccFilterLists l = BuildAccFilterLists(acc, cli, 2, &iss, market::MarketsOfSectors());
    EXPECT_TRUE(l.Accounts.empty());
    EXPECT_TRUE(l.Depositors.empty());
    // one share shown: market 1's accounts and sector 2's depositors
    iss.SetBit(1002, 2, true);
    l = BuildAccFilterLists(acc, cli, 2, &iss, market::MarketsOfSectors());
    EXPECT_EQ(texts(l.Accounts), (QStringList{"A01 Основной 40701810", "A02 Клиентский 40701820"}));
    EXPECT_EQ(texts(l.Depositors), QStringList{"D002_ФР"});
    // another window code's bit does not count
    l = BuildAccFilterLists(acc, cli, 3, &iss, market::MarketsOfSectors());
    EXPECT_TRUE(l.Accounts.empty());
}

TEST_F(AccFrame, ATickChangesTheFramesFilterForThatAccountAndMarket)
{
    market::TAccFilterFrame frame;
    frame.Setup(&WsSession.AccountFilter, &WsSession.ClientFilter, 2, nullptr);
    ASSERT_EQ(frame.AccCLB->count(), 3);
    ASSERT_EQ(frame.CliCLB->count(), 3);
    frame.AccCLB->item(2)->setCheckState(Qt::Unchecked);
    frame.CliCLB->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(frame.AccountFilter.GetBit(503, 3, 2));
    EXPECT_TRUE(frame.AccountFilter.GetBit(503, 3, 1));
    EXPECT_FALSE(frame.ClientFilter.GetBit(601, 1, 2));
    // the global filters are the dialog's business
    EXPECT_TRUE(WsSession.AccountFilter.GetBit(503, 3, 2));
    EXPECT_TRUE(WsSession.ClientFilter.GetBit(601, 1, 2));
    // a refill shows the frame's state
    frame.Fill();
    EXPECT_EQ(frame.AccCLB->item(2)->checkState(), Qt::Unchecked);
}

} // namespace
