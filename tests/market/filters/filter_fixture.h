/*
 * Provides a gtest fixture that loads a nine-row instrument table into the workstation globals,
 * then registers three sectors with their privilege rows, money accounts and depositors, and
 * installs a counted issuer list for the filter frame. SetUp clears the globals first and installs
 * the issuer source, keeping the previous one. TearDown restores that source and clears the
 * globals again, so each test starts from the same state. Tests read issuerReads to see how many
 * times the frame asked for issuers.
 */
#pragma once

// A small instrument table with its sectors, money accounts and depositors
// for the filter frames and dialogs, and a counted issuer list in place of
// the exchange's.

#include "market/filters/kwFilterFrame.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace filtertest {

// One row of the source table; SetUp copies each field into a TIssueRec and turns active into 1 or
// 0.
struct Instrument {
    int32_t id;
    int32_t sector;
    int32_t type;
    const char *code;
    const char *typeText;
    bool active;
};

// Sector 1 (market 1) bonds, sector 2 (market 1) shares, sector 3 (market 3)
// futures; one inactive share.
inline const Instrument kInstruments[] = {
    {1009, 1, 0, "SU26207", "Облигация", true},
    {1010, 1, 0, "SU26212", "Облигация", true},
    {1020, 1, 0, "MOSCOW1", "Облигация", true},
    {1001, 2, 0, "GAZP", "Акция", true},
    {1002, 2, 0, "SBER", "Акция", true},
    {1003, 2, 4, "ROSN", "Акция", true},
    {3001, 3, 3, "FUT1", "Фьючерс", true},
    {3002, 3, 5, "OPT1", "Опцион", true},
    {1099, 2, 0, "OLD", "Акция", false},
};

class FilterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace workstation;
        ClearGlobalData();
        // Row positions follow the array order, so GAZP gets IssueIndex 3 and OLD gets 8.
        int index = 0;
        for (const Instrument &i : kInstruments) {
            TIssueRec r;
            // The record is zeroed first so that every field the loop does not set starts at zero.
            std::memset(&r, 0, sizeof r);
            r.IssueIndex = index++;
            r.IssueId = i.id;
            r.SectorId = i.sector;
            r.IssueType = i.type;
            r.Code.set(QString::fromUtf8(i.code));
            r.TypeText.set(QString::fromUtf8(i.typeText));
            r.Active = i.active ? 1 : 0;
            table.Append(r);
        }
        // The global table holds a pointer to the fixture member table, which lives as long as the
        // test does.
        SetIssueTable(&table);
        // Read with the table comment above, these pairs put sectors 1 and 2 on market 1 and
        // sector 3 on market 3.
        WsSession.Sectors = {{1, 1}, {1, 2}, {3, 3}};
        // Index 0 is never read because the loop starts at 1, so names[s] lines up with the sector
        // number.
        const char *names[] = {"", "Государственные бумаги", "Фондовый рынок", "Срочный рынок"};
        for (int s = 1; s <= 3; ++s) {
            TPrivRec p;
            p.SectorId = s;
            p.Role = 1;
            p.SectorName = QString::fromUtf8(names[s]);
            WsSession.PrivTable.push_back(p);
        }
        // Sector 1 gets accounts 501 and 502, sector 3 gets 503, and sector 2 has no money
        // account.
        WsSession.MoneyAccounts[1] = {{501, "A01", "Основной", 1, "40701810", {}, {}}, {502, "A02", "Клиентский", 1, "40701820", {}, {}}};
        WsSession.MoneyAccounts[3] = {{503, "F01", "Срочный", 3, "40701830", {}, {}}};
        // Each of the three sectors gets exactly one depositor, 601 to 603.
        WsSession.Deponents[1] = {{601, "D001", "Депонент 1", 1, {}, {}, "D001_ГЦ"}};
        WsSession.Deponents[2] = {{602, "D002", "Депонент 2", 2, {}, {}, "D002_ФР"}};
        WsSession.Deponents[3] = {{603, "F003", "Депонент 3", 3, {}, {}, "F003_СР"}};
        // The counter is reset before the source is installed; the lambda captures this and
        // increments it on every call.
        issuerReads = 0;
        m_oldSource = market::TFilterFrame::SetIssuerSource([this] {
            ++issuerReads;
            // The list covers six of the nine instruments, with no issuer for SBER, OPT1 or OLD.
            return market::TFilterFrame::IssuerList{
                {1009, "Минфин"}, {1010, "Минфин"}, {1020, "Москва"}, {1001, "Газпром"}, {1003, "Роснефть"}, {3001, "Биржа"}};
        });
    }
    void TearDown() override
    {
        // Puts back the source saved in SetUp so the lambda that captured this fixture does not
        // outlive it.
        market::TFilterFrame::SetIssuerSource(m_oldSource);
        workstation::ClearGlobalData();
    }

    workstation::TIssueBuf table;
    int issuerReads = 0;

private:
    // The source that was active before SetUp, as returned by SetIssuerSource.
    market::TFilterFrame::IssuerSource m_oldSource;
};

} // namespace filtertest
