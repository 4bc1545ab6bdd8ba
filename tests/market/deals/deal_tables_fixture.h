/*
 * A fixture for the deal-window tests that installs a seven-instrument issue table and a session
 * for trader 101 of participant 1, with deals served from plain vectors instead of a stream.
 * FakeDealTables hands out rows of its own and all vectors by index, refusing any index outside
 * them. SetUp clears the global data, fills the issue table and points the global issue table at
 * it; TearDown unsets that pointer before clearing again. Tests build rows with ownDeal or deal,
 * push them into tables and let the window under test read them.
 */
#pragma once

// A small instrument table and deal tables without a stream for the deal
// windows: instruments of the kinds the rules tell apart, and trader 101 of
// participant 1 as the session's trader.

#include "market/deals/deal_rows.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace dealstest {

using namespace workstation;

class FakeDealTables : public market::TDealTables {
public:
    std::vector<TOwnTransRec> own;
    std::vector<TAllTransRec> all;
    // Returned unchanged by OwnDealsMark; tests may set it to any value.
    int mark = -1;
    int OwnDealCount() const override { return int(own.size()); }
    bool GetOwnDeal(int i, TOwnTransRec &row) const override
    {
        // An out-of-range index, negative or past the end, returns false and leaves row as it was.
        if (i < 0 || i >= int(own.size()))
            return false;
        row = own[size_t(i)];
        return true;
    }
    int OwnDealsMark() const override { return mark; }
    int DealCount() const override { return int(all.size()); }
    bool GetDeal(int i, TAllTransRec &row) const override
    {
        if (i < 0 || i >= int(all.size()))
            return false;
        row = all[size_t(i)];
        return true;
    }
};

// Instrument indexes of the fixture.
enum : int { ixShare,
             ixRepo,
             ixCredit,
             ixBunch,
             ixReverse,
             ixGuarantee,
             ixBond,
             ixCount };

class DealTablesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearGlobalData();
        // Resets number formatting to its defaults, so settings changed by an earlier test do not
        // change the texts expected here.
        platform::formatSettings() = platform::FormatSettings();
        struct Spec {
            int32_t id, sector;
            char mode;
            int decimals, yieldDays;
            const char *code;
        };
        const Spec specs[ixCount] = {
            {1001, 2, 'p', 2, 0, "GAZP"},
            {1014, 16, 'r', 2, 0, "RPGAZP1D"},
            {1028, 11, 'c', 2, 0, "MKR_1W"},
            {1030, 2, 'b', 2, 0, "BUNCH1"},
            {1040, 2, 'o', 2, 0, "REV1"},
            {2701, 27, 'p', 2, 0, "GO_RUB"},
            {1009, 1, 'p', 2, 182, "SU26207"},
        };
        // Row i gets IssueIndex i, which ties each row to its enum name, e.g. ixBond (6) is id
        // 1009 with 182 yield days.
        for (int i = 0; i < ixCount; ++i) {
            TIssueRec r = zeroRow<TIssueRec>();
            r.IssueIndex = i;
            r.IssueId = specs[i].id;
            r.SectorId = specs[i].sector;
            r.Mode = specs[i].mode;
            r.Decimals = specs[i].decimals;
            r.YieldDays = specs[i].yieldDays;
            r.Code.setBytes(specs[i].code);
            r.Active = 1;
            issues.Append(r);
        }
        SetIssueTable(&issues);
        WsSession.Sectors = {{1, 1}, {1, 2}, {1, 16}, {4, 11}, {2, 27}};
        WsSession.MoneyAccounts[1] = {{1, QStringLiteral("R01"), QStringLiteral("Основной"), 1, QStringLiteral("30601810000000000001"), QStringLiteral("R"), QStringLiteral("A")},
                                      {3, QStringLiteral("R03"), QStringLiteral("Петрова"), 1, QStringLiteral("30601810000000000003"), QStringLiteral("R"), QStringLiteral("A")}};
        WsSession.GoLists = {{2701, 2, QStringLiteral(" ОФЗ 26212 ")}};
        WsSession.TraderId = 101;
        WsSession.PartId = 1;
        WsSession.TraderListMode = 0;
    }
    void TearDown() override
    {
        // Done first, so the global table does not keep pointing at this fixture's issues buffer
        // once the fixture is gone.
        SetIssueTable(nullptr);
        ClearGlobalData();
    }
    // The firm's chief trader showing traders 101 and 102.
    void chiefShowing101And102()
    {
        WsSession.TraderListMode = 1;
        WsSession.TraderList = {{101, QChar('+'), {}, {}}, {102, QChar('+'), {}, {}}, {103, QChar('-'), {}, {}}};
    }
    static TOwnTransRec ownDeal(int32_t no, int index, int32_t buyTrader, int32_t sellTrader, char kind = 't',
                                char state = 0)
    {
        TOwnTransRec d = zeroRow<TOwnTransRec>();
        d.DealNo = no;
        d.IssueIndex = index;
        // A known index gives IssueId 0 and any other gives -1; withId then puts in the real id,
        // e.g. ixBond becomes 1009.
        d.IssueId = index >= 0 && index < ixCount ? 0 : -1;
        d.BuyTrader = buyTrader;
        d.SellTrader = sellTrader;
        d.Price = 100;
        d.Quantity = 10;
        d.Value = 1000;
        d.Kind = kind;
        d.RepoState = state;
        d.Time.setBytes("10:00:00");
        return d;
    }
    // The id of the instrument at index (the stream puts it into the row).
    TOwnTransRec withId(TOwnTransRec d) const
    {
        if (d.IssueIndex >= 0 && d.IssueIndex < issues.Count())
            d.IssueId = issues[d.IssueIndex].IssueId;
        return d;
    }
    // Every row has price 100, quantity 7, amount 1234.5, yield 12.5 and time 10:00:01, so a test
    // can trace its expected texts back to these values.
    static TAllTransRec deal(int32_t no, int index, int32_t issueId, char kind = 't', char state = 0)
    {
        TAllTransRec d = zeroRow<TAllTransRec>();
        d.DealNo = no;
        d.IssueIndex = index;
        d.IssueId = issueId;
        d.Price = 100;
        d.Quantity = 7;
        d.Amount = 1234.5;
        d.Yield = 12.5;
        d.Kind = kind;
        d.RepoState = state;
        d.Time.setBytes("10:00:01");
        return d;
    }

    TIssueBuf issues;
    FakeDealTables tables;
};

} // namespace dealstest
