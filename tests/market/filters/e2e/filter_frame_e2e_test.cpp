// The instrument chooser against the simulated exchange: one read of the
// exchange's instrument list gives the issuer level; the own deals' filter
// dialog lists the session's accounts for the chosen instruments.
#include "market/e2e/market_fixture.h"

#include "market/filters/F_owdl.h"
#include "market/filters/NFilterSwapOrder.h"
#include "market/filters/kwAccFilterFrame.h"
#include "market/filters/kwFilterFrame.h"
#include "workstation/TradeTables.h"
#include "workstation/shell/session_settings.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstring>

using namespace workstation;
using market::FilterSide;
using market::TFilterFrame;

namespace {

class FilterFrameE2E : public markettest::MarketE2E {
protected:
    void SetUp() override
    {
        MarketE2E::SetUp();
        if (HasFatalFailure())
            return;
        // the session's instrument table and sector names as the exchange has them
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(QStringLiteral(
                "SELECT issue_id, issue_index, sector_id, issue_type, code, type_text FROM instruments ORDER BY issue_index"));
            ASSERT_TRUE(rows.ok());
            for (const auto &row : rows.value()) {
                TIssueRec r;
                std::memset(&r, 0, sizeof r);
                r.IssueId = row[0].toInt();
                r.IssueIndex = row[1].toInt();
                r.SectorId = row[2].toInt();
                r.IssueType = row[3].toInt();
                r.Code.set(row[4].toString());
                r.TypeText.set(row[5].toString());
                r.Active = 1;
                table.Append(r);
            }
        });
        SetIssueTable(&table);
        // the session's sectors, rights (sector names), accounts and depositors
        TSessionLoader loader(conn.get());
        loader.Login.TraderId = markettest::kTrader1.traderId;
        loader.Login.PartId = markettest::kTrader1.partId;
        loader.Login.LoginUserName = QString::fromLatin1(markettest::kTrader1.login);
        loader.LoadSectors();
        ASSERT_TRUE(loader.LoadRights());
        loader.LoadAccounts();
        loader.LoadDeponents();
        // an instrument is active where the user has a role in its sector
        for (int i = 0; i < table.Count(); ++i)
            table[i].Active = PrivIndex(table[i].SectorId) >= 0 ? 1 : 0;
    }
    void TearDown() override
    {
        SetIssueTable(nullptr);
        MarketE2E::TearDown();
    }
    QString sectorName(int32_t sector)
    {
        QString s;
        SectorName(sector, s);
        return s;
    }
    TIssueBuf table;
};

TEST_F(FilterFrameE2E, TheIssuerLevelComesFromTheExchangesInstrumentList)
{
    ASSERT_GT(table.Count(), 10);
    ASSERT_TRUE(IsIssueIdActive(1001) && IsIssueIdActive(1009) && IsIssueIdActive(1003));
    TFilterFrame f;
    f.Setup(&WsSession.IssFilter, 2, {});
    // named issuers, and an instrument without reference data under its name
    const struct {
        int32_t id;
        const char *issuer;
    } cases[] = {{1001, "ПАО \"Газпром\""}, {1009, "Министерство финансов РФ"}, {1013, "Министерство финансов РФ"}, {1003, "Лукойл ао"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const int row = f.Model().FindIssue(c.id);
        ASSERT_GE(row, 0);
        const int issuer = f.Model().Row(row).Parent;
        EXPECT_EQ(f.Model().Row(issuer).Text, QString::fromUtf8(c.issuer));
        EXPECT_EQ(f.ItemOf(FilterSide::Right, row)->parent()->text(0), QString::fromUtf8(c.issuer));
        EXPECT_EQ(f.ItemOf(FilterSide::Right, row)->parent()->parent()->text(0),
                  sectorName(table[FindIssueIndex(c.id)].SectorId));
    }
    // the federal loans share one issuer row
    EXPECT_EQ(f.Model().Row(f.Model().FindIssue(1009)).Parent, f.Model().Row(f.Model().FindIssue(1013)).Parent);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FilterFrameE2E, TheOwnDealsFilterListsTheTradersAccountsForTheChosenInstruments)
{
    FilterRecords records;
    market::Tfow_dl d(records);
    d.FormShow();
    const int all = d.AccFilterFrame->AccCLB->count();
    ASSERT_GT(all, 0);
    d.IssFilterFrame->MoveToLeftAll->trigger();
    EXPECT_EQ(d.AccFilterFrame->AccCLB->count(), 0);
    EXPECT_EQ(d.AccFilterFrame->CliCLB->count(), 0);
    d.IssFilterFrame->MoveToRightAll->trigger();
    EXPECT_EQ(d.AccFilterFrame->AccCLB->count(), all);
    QTest::mouseClick(d.findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    EXPECT_TRUE(WsSession.IssFilter.GetBit(1001, 2));
}

} // namespace

namespace {

// The own deals' filter and the swap orders' filter on the demo data, into
// TARVO_SCREENSHOT_DIR.
TEST_F(FilterFrameE2E, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    FilterRecords records;
    records.SetShowOwnSells(false);
    market::Tfow_dl own(records);
    own.FormShow();
    // the futures sector hidden, both trees opened
    TFilterFrame *f = own.IssFilterFrame;
    for (int i = 0; i < f->ElTreeRight->topLevelItemCount(); ++i) {
        QTreeWidgetItem *s = f->ElTreeRight->topLevelItem(i);
        if (i == f->ElTreeRight->topLevelItemCount() - 1)
            s->setSelected(true);
    }
    f->MoveToLeft->trigger();
    f->ElTreeLeft->expandAll();
    f->ElTreeRight->expandAll();
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(own.grab().save(out + "/own_deals_filter.png"));

    market::TfrmFilterSwapOrder swap(records);
    swap.FormShow();
    swap.MinPrice->setText("95.5");
    swap.MaxPrice->setText("110");
    swap.FilterFrameSale->ElTreeRight->expandAll();
    swap.FilterFrameBuy->ElTreeRight->expandAll();
    swap.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swap));
    ASSERT_TRUE(swap.grab().save(out + "/swap_filter.png"));
}

} // namespace
