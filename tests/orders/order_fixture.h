/*
 * Sets up global state for the order dialog tests and owns a dialog built on top of it. SetUp
 * appends the issues in Ix order and registers that buffer as the issue table. It then fills
 * WsSession, installs a box hook, creates the dialog, refreshes its issue lists, loads the REPO
 * lists and resets the order record. TearDown undoes this with the dialog destroyed first. Tests
 * call open to load OrderParams and show the form, then drive it with find, type and ok and
 * inspect focused, boxes and closedWithOk.
 */
#pragma once

// A small market for the order dialog: one instrument per kind of tab, the
// sectors and rights of a trader who may trade them all, deponents and money
// accounts. The dialog's boxes are caught by the message box hook.

#include "orders/Inp_or.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace orderstest {

using namespace workstation;

// Each value is a position in m_issues, because SetUp appends in exactly this order; reordering
// the Append calls would silently misdirect m_issues[ixGo] and the like. ixCount is the number of
// issues, 11.
enum Ix { ixBond,
          ixStock,
          ixAuction,
          ixDollar,
          ixSwap,
          ixOtc,
          ixFut,
          ixMkr,
          ixRepo,
          ixGo,
          ixClearing,
          ixCount };
// Each id goes to the issue appended at the matching Ix, and MakeRepoLists reuses RepoId, BondId
// and StockId, so changing one also changes the REPO data.
constexpr int32_t BondId = 1009, StockId = 1001, AuctionId = 1030, DollarId = 1017, SwapId = 1031, OtcId = 1023,
                  FutId = 1024, MkrId = 1028, RepoId = 1016, GoId = 2701, ClearingId = 1841;

// Two REPO contracts and two trading pairs: contract 1 on the REPO
// instrument RepoId with two collaterals (the second not estimated), pair 2
// of another REPO sector.
inline void MakeRepoLists(std::vector<TRepoContract> &contracts, std::vector<TRepoPair> &pairs)
{
    // Index 0 stays a default record and data sits at 1 and 2, matching the count 2 later passed
    // to SetRepoLists; pairs follow the same layout.
    contracts.assign(3, TRepoContract());
    TRepoContract &c = contracts[1];
    c.Int2 = 501;
    c.ListText = "RP26207_1D";
    c.Text6 = "Договор РЕПО на ОФЗ";
    c.Int7 = 1;
    // Equal to WsSession.SessionDate as set in SetUp.
    c.Date8[3] = platform::encodeDate(2026, 12, 14);
    c.Date8[4] = platform::encodeDate(2026, 12, 15);
    c.Int30 = RepoId;
    c.Float31 = {1000.0, 12.0, 19.0, 0};
    c.Int43 = 16;
    c.LastSub = 2;
    c.Sub[1].Int13 = BondId;
    c.Sub[1].Text14 = "SU26207RMFS";
    c.Sub[1].Text18 = "ОФЗ 26207";
    c.Sub[1].Letter19 = 'Y';
    c.Sub[1].Float22 = {1000.0, 12.3, 98.5, 10.0, 0, 0, 0};
    c.Sub[2].Int13 = 1010;
    c.Sub[2].Text14 = "SU26212RMFS";
    c.Sub[2].Letter19 = 'N';
    TRepoContract &d = contracts[2];
    d.Int2 = 502;
    d.ListText = "RPGAZP1D";
    d.Int7 = 7;
    d.Int30 = 1014;
    d.Float31 = {500.0, 13.0, 19.5, 0};
    d.Int43 = 16;
    d.LastSub = 1;
    d.Sub[1].Int13 = StockId;
    d.Sub[1].Text14 = "GAZP";
    d.Sub[1].Letter19 = 'Y';
    pairs.assign(3, TRepoPair());
    pairs[1].Int0 = 11;
    pairs[1].Int1 = 21;
    pairs[1].Code = "MC0001-R01";
    pairs[1].Name = "Основная пара";
    pairs[1].DepoCode = "DEP-1001";
    pairs[1].DepoName = "Счёт депо";
    pairs[1].TsCode = "MC0001";
    pairs[1].TsName = "ДЕМО-БРОКЕР";
    // Equals the REPO issue's sector 16 and contract 1's Int43. Pair 2's key 32 is in neither
    // WsSession.Sectors nor PrivTable.
    pairs[1].SectorKey = 16;
    pairs[2].Int0 = 12;
    pairs[2].Int1 = 22;
    pairs[2].Code = "MC0001-R02";
    pairs[2].SectorKey = 32;
}

// Starts from zeroRow so every unset field is zero, and uses the code as both Code and Caption.
// Strings are read as Latin-1, so only ASCII literals are passed.
inline TIssueRec issue(int index, int32_t id, int32_t sector, char mode, const char *regime, const char *code)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = id;
    r.SectorId = sector;
    r.Mode = mode;
    r.Regime.set(QString::fromLatin1(regime));
    r.Code.set(QString::fromLatin1(code));
    r.Caption.set(QString::fromLatin1(code));
    r.LotSize = 1;
    r.Precision = 10;
    r.Decimals = 2;
    r.OwnMaxVolume = -1;
    r.OwnMinPrice = -1;
    r.OwnMaxPrice = -1;
    r.Active = 1;
    return r;
}

class OrderDialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_issues.Append(issue(ixBond, BondId, 1, 'p', "t1", "SU26207RMFS"));
        m_issues.Append(issue(ixStock, StockId, 2, 'p', "t4", "GAZP"));
        m_issues.Append(issue(ixAuction, AuctionId, 2, 'p', "a1", "AUCT"));
        m_issues.Append(issue(ixDollar, DollarId, 18, 's', "t4", "USD000UTSTOM"));
        m_issues.Append(issue(ixSwap, SwapId, 26, 's', "t4", "USD_TODTOM"));
        m_issues.Append(issue(ixOtc, OtcId, 19, 'z', "t0", "OTC_EURBOND"));
        m_issues.Append(issue(ixFut, FutId, 3, 'g', "t2", "RIZ6"));
        m_issues.Append(issue(ixMkr, MkrId, 11, 'c', "c6", "MKR_1W"));
        m_issues.Append(issue(ixRepo, RepoId, 16, 'r', "t3", "RP26207_1D"));
        m_issues.Append(issue(ixGo, GoId, 27, 's', "t1", "USDRUB_GO"));
        m_issues.Append(issue(ixClearing, ClearingId, 18, 's', "t4", "USDRUB_CL"));
        // Per-issue overrides come after all appends, indexed by Ix.
        m_issues[ixGo].LotSize = 1000;
        m_issues[ixGo].Decimals = 4;
        m_issues[ixClearing].LotSize = 1000;
        m_issues[ixClearing].Decimals = 4;
        m_issues[ixClearing].IssueType = 1;
        TIssueRec &bond = m_issues[ixBond];
        bond.Nominal = 1000;
        bond.Accrued = 5;
        bond.Commission1 = 0.1;
        bond.Commission2 = 0.1;
        m_issues[ixStock].LotSize = 10;
        m_issues[ixDollar].LotSize = 1000;
        m_issues[ixDollar].Decimals = 4;
        m_issues[ixSwap].Decimals = 4;
        m_issues[ixOtc].OptionKey = 5;
        m_issues[ixOtc].DollarRate = 92.15;
        m_issues[ixOtc].LotSize = 10;
        m_issues[ixFut].IssueType = 3;
        m_issues[ixFut].Decimals = 0;
        m_issues[ixFut].LastTradeDate.set("15.12.2030");
        m_issues[ixMkr].CreditType = 'C';
        // The table points at the fixture's own buffer, so TearDown unregisters it before the
        // fixture goes away.
        SetIssueTable(&m_issues);
        WsSession.SessionDate = platform::encodeDate(2026, 12, 14);
        // The PrivTable loop grants role 3 and a trade right on exactly the second members listed
        // here.
        WsSession.Sectors = {{1, 1}, {1, 2}, {2, 18}, {8, 26}, {5, 19}, {3, 3}, {4, 11}, {1, 16}, {2, 27}};
        for (int s : {1, 2, 18, 26, 19, 3, 11, 16, 27}) {
            TPrivRec p;
            p.SectorId = s;
            p.Role = 3;
            p.TradeRight = 1;
            WsSession.PrivTable.push_back(p);
        }
        WsSession.Deponents[1] = {{11, "D011", "ООО Тест", 1, "A", "j", ""}, {12, "D012", "ЗАО Проба", 1, "B", "j", ""}, {13, "D013", "Физлицо", 1, "A", "F", ""}};
        WsSession.Deponents[3] = {{7001, "FC01", "Фролов", 3, "A", "F", ""}};
        // Account 23 has a POSITIONS number and a lowercase type, giving the dialog both of these
        // shapes under key 1.
        WsSession.MoneyAccounts[1] = {{21, "J01", "Счёт J", 1, "30601810000000000021", "J", "A"},
                                      {22, "R01", "Счёт R", 1, "30601810000000000001", "R", "A"},
                                      {23, "J02", "Позиции", 1, "POSITIONS00000000023", "j", "A"}};
        WsSession.MoneyAccounts[4] = {{41, "K01", "Кредитный", 4, "30601810000000006041", "J", "A"}};
        WsSession.MoneyAccounts[2] = {{31, "V01", "Валютный", 2, "30602840000000000031", "J", "A"}};
        WsSession.CalcConditions = {{1, 5, "T0", "Расчёты в день", "T0", QChar('D')}};
        WsSession.GoLists = {{GoId, 1, "ОФЗ 26207"}, {GoId, 3, "ДЕНЬГИ RUB"}, {DollarId, 5, "ЧУЖОЙ"}};
        WsSession.ExtFirms = {{0, "MC0100500000", "АО Внешний брокер"}, {0, "MC0200700000", "ООО Столичные"}};
        workstation::SetConfirmActionsSetting(nullptr);
        // Every box text is recorded in boxes and answered with answer, so a test sets answer
        // before the step that raises a box. The lambda captures this, so TearDown removes it.
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return answer;
        });
        // Built only after the issue table, WsSession and hook exist, and its lists are refreshed
        // against them before the REPO lists are loaded.
        dlg = std::make_unique<orders::TOrd_in>();
        dlg->RefreshAllIssueLists();
        MakeRepoLists(m_contracts, m_pairs);
        dlg->SetRepoLists(m_contracts, 2, m_pairs, 2);
        ResetOrderRecord();
    }
    void TearDown() override
    {
        // The dialog goes first, while the hook and issue table it may use still exist; the
        // globals are cleared last.
        dlg.reset();
        platform::setMessageBoxHook(nullptr);
        SetIssueTable(nullptr);
        ClearGlobalData();
    }

    // Shows the dialog on the shared record as the entry loop does.
    void open(int32_t issueId, char kind = 'p')
    {
        // FormShow reads this shared record, so both fields are set before it runs.
        OrderParams.IssueId = issueId;
        OrderParams.Kind = kind;
        dlg->show();
        // Makes the dialog active so focus moves inside it and focused() has something to report.
        QApplication::setActiveWindow(dlg.get());
        dlg->FormShow();
    }
    template <class W = QLineEdit>
    W *find(const char *name)
    {
        W *w = dlg->findChild<W *>(QString::fromLatin1(name));
        // A non-fatal expectation, so the test keeps running and the caller receives the null
        // pointer.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Types each character as a key press with that text (any layout).
    static void type(QWidget *w, const QString &text)
    {
        // One event per QChar, so characters outside the Basic Multilingual Plane arrive as two
        // surrogate events.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Empty string when no widget in the dialog has focus.
    QString focused() const { return dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString(); }
    void ok() { dlg->done(QDialog::Accepted); }
    // Requires both a hidden dialog and an Accepted result, so a dialog that is still open or was
    // rejected does not count.
    bool closedWithOk() const { return !dlg->isVisible() && dlg->result() == QDialog::Accepted; }

    TIssueBuf m_issues;
    std::vector<TRepoContract> m_contracts;
    std::vector<TRepoPair> m_pairs;
    std::unique_ptr<orders::TOrd_in> dlg;
    QStringList boxes;
    platform::BoxButton answer = platform::BoxButton::Ok;
};

} // namespace orderstest
