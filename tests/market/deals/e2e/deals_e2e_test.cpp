// The deal windows in the workstation logged in to the simulated exchange:
// deals of the matching engine reach the own deals and the tape as they
// happen, a filter change rebuilds, the chief trader sees both sides of a
// deal inside the firm and each REPO window its state, the want bit stays
// while an own-deal window is open, and the side boxes outlive the session.
// Another firm's session sees MC0001's deals only as tape records.
#include "market/deals/NOwn_deal.h"
#include "market/deals/NSh_dl.h"
#include "market/market_windows.h"

#include "sim/market/day_deals.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <set>

using namespace workstation;
using namespace market;

namespace {

// Fixture over the main-window fixture that installs the market windows. It logs a user in, opens
// windows from the menu, reads grid rows, and reaches into the simulated exchange's database and
// matching engine on the simulator's thread.
class DealsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }
    // Fails early if the session cannot start. Otherwise it gives the main window a fixed size,
    // shows it, and returns whether the initial load finished.
    bool logIn(const QString &user, const QString &password)
    {
        if (!startAs(user, password))
            return false;
        w->resize(1100, 700);
        w->show();
        return waitForLoad();
    }
    // Leaves with the save choice and ends the program, so a later login in the same test reads
    // the settings this session wrote.
    void exitSaving()
    {
        exitWith(ecSave);
        endProgram();
    }
    // Triggers the menu action with the given object name, then finds the window by its key.
    // qobject_cast yields nullptr if the key is missing or the window is not a W.
    template <class W>
    W *open(const char *item, const QString &key)
    {
        w->Item(QString::fromLatin1(item))->trigger();
        return qobject_cast<W *>(w->Shell()->Windows.Find(key));
    }
    TMarketWindows *windows() const { return w->Dispatcher()->MarketWindows(); }
    // Deal numbers and sides of an own-deal window's rows.
    static std::multiset<std::pair<int32_t, QString>> rows(const TfrmOwn_dl *d)
    {
        // A multiset, because the chief sees a deal inside the firm as two rows with one deal
        // number, and the tests count each (deal, side) pair.
        std::multiset<std::pair<int32_t, QString>> r;
        for (int i = 0; i < d->RowCount(); ++i)
            r.insert({d->Rows->Top(i)->Data, d->Rows->Text(d->Rows->Top(i), odSide)});
        return r;
    }
    // Linear scan over the top-level rows; the deal number is kept in each row's Data.
    static bool hasDeal(const TfrmOwn_dl *d, int32_t no)
    {
        for (int i = 0; i < d->RowCount(); ++i)
            if (d->Rows->Top(i)->Data == no)
                return true;
        return false;
    }
    // Runs the statement on the simulator's thread. A failed query records a test failure that
    // carries the SQL text.
    void sql(const QString &text)
    {
        sim().runOnSimThread([&] { ASSERT_TRUE(sim().db().query(text).ok()) << text.toStdString(); });
    }
    // An order into the exchange's matching engine, as a trader's transaction lands there.
    sim::OrderResult order(int trader, int part, char side, int issueId, double price, int qty)
    {
        sim::OrderResult r;
        sim().runOnSimThread([&] {
            // A matching engine is built over the simulator's database for each order, so the
            // order meets the book the database holds.
            sim::MatchingEngine engine(sim().db());
            sim::NewOrder o;
            o.issueId = issueId;
            o.traderId = trader;
            o.partId = part;
            o.side = side;
            o.price = price;
            o.qty = qty;
            // Account 1 and the comment text are fixed, and the first test reads that comment back
            // from the own-deal row.
            o.accountId = 1;
            o.comment = QStringLiteral("Сделка теста");
            r = engine.addOrder(o);
        });
        return r;
    }
};

TEST_F(DealsE2E, MatchedDealsReachOwnDealsAndTheTapeAndAFilterChangeRebuilds)
{
    // On a failed login the message boxes the script caught are joined into the failure text.
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    // The menu items "N33" and "N10" open the own-deals window and the all-deals tape. Each is
    // looked up by its key, so a null pointer means the window was not registered under that key
    // or is of another type.
    auto *own = open<TfrmOwn_dl>("N33", TfrmOwn_dl::OwnKey);
    auto *tape = open<TfrmSh_dl>("N10", TfrmSh_dl::Key);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(tape, nullptr);
    EXPECT_TRUE(windows()->IsOpen(TMarketWindow::Own_dl));
    EXPECT_TRUE(windows()->IsOpen(TMarketWindow::Sh_dl));
    // the demo day: trader1 bought GAZP from trader2 and sold SBER to MC0002
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, 600001) && hasDeal(own, 600002), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tape->RowCount() > 0, 10000);
    // trader1 is not the chief, so of 600001 (a deal with a trader of the same firm) only its own
    // buy side is listed.
    EXPECT_EQ(rows(own).count({600001, QStringLiteral("К")}), 1u) << "only trader1's side without the chief's list";
    // Saved so the test can check that the new order adds exactly one tape row.
    const int tapeBefore = tape->RowCount();

    // trader1 buys what the market maker offers at 162.51: a deal of the engine
    const sim::OrderResult r = order(101, 1, 'B', 1001, 162.51, 2);
    ASSERT_TRUE(r.ok()) << r.text.toStdString();
    ASSERT_EQ(r.deals.size(), 1);
    const int dealNo = r.deals[0].dealNo;
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, dealNo), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tape->RowCount(), tapeBefore + 1, 10000);
    // The newest tape row is the last one, and it shows the new deal as a GAZP buy.
    EXPECT_EQ(tape->Text(tape->RowCount() - 1, adCode), "GAZP");
    EXPECT_EQ(tape->Text(tape->RowCount() - 1, adSide), "К");
    for (int i = 0; i < own->RowCount(); ++i) {
        if (own->Rows->Top(i)->Data != dealNo)
            continue;
        // The buyer's cash is negative: the amount 3250.2 plus the commission 0.33 gives −3250.53.
        EXPECT_NEAR(NumberKey(own->Rows->Text(own->Rows->Top(i), odCash)), -(3250.2 + 0.33), 1e-9)
            << "the buyer pays the amount and one basis point";
        EXPECT_EQ(own->Rows->Text(own->Rows->Top(i), odComment), "Сделка теста");
    }
    // The title carries the current row count.
    EXPECT_EQ(own->windowTitle(), QStringLiteral("Свои сделки : %1").arg(own->RowCount()));

    // the filter: GAZP out of the own deals and the tape, as the dialogs leave it
    const int ownBefore = own->RowCount();
    // Clears issue 1001's bits in both deal filters, as the filter dialogs would. The rebuild
    // flags make the next refresh read from the first deal instead of from the mark. RefreshData
    // is called directly, so the check does not wait on the stream.
    WsSession.IssFilter.SetBit(1001, kOwnDealsFilterBit, false);
    WsSession.IssFilter.SetBit(1001, kAllDealsFilterBit, false);
    w->Shell()->Settings.Filters.SetRebuildOwnDeals(1);
    w->Shell()->Settings.Filters.SetRebuildAllDeals(1);
    windows()->RefreshData(TMarketWindow::Own_dl);
    windows()->RefreshData(TMarketWindow::Sh_dl);
    EXPECT_LT(own->RowCount(), ownBefore);
    EXPECT_FALSE(hasDeal(own, dealNo));
    // The SBER deal 600002 survives the filter, and the title gains the filter suffix.
    EXPECT_TRUE(hasDeal(own, 600002));
    EXPECT_TRUE(own->windowTitle().endsWith(QStringLiteral(" (фильтр по инструментам) ")));
    for (int i = 0; i < tape->RowCount(); ++i)
        EXPECT_NE(tape->Text(i, adCode), "GAZP");
    // A refresh resets the rebuild flag, so the next refresh reads only new deals again.
    EXPECT_EQ(w->Shell()->Settings.Filters.RebuildOwnDeals(), 0);

    // the tape gone, nothing asks for all deals any more
    ASSERT_TRUE(w->Stream()->Wants(wtAllDeals));
    tape->close();
    QTRY_VERIFY(!w->Stream()->Wants(wtAllDeals));
}

TEST_F(DealsE2E, TheChiefSeesBothSidesEachRepoWindowItsStateAndTheWantBitStays)
{
    // the chief trader may see the guarantee collateral sector too
    sql(QStringLiteral("INSERT OR REPLACE INTO priv_user(trader_id, sector_id, role, note, since, category, trade, flag15, "
                       "flag16, money, secur) VALUES (103, 27, 5, '', '2025-11-20', 0, 'Y', 'N', 'N', 'Y', 'Y')"));
    // The privilege row is written before login, so this session's rights include it.
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    // Mode 1 is the chief's list of dealers' deals, which makes both sides of a deal inside the
    // firm visible.
    ASSERT_EQ(WsSession.TraderListMode, 1);
    auto *own = open<TfrmOwn_dl>("N33", TfrmOwn_dl::OwnKey);
    // the preliminary contracts come with the own deals (the own one is there already)
    auto *contracts = open<TfrmOwn_dl>("N35", TfrmOwn_dl::RepoContractsKey);
    auto *declined = open<TfrmOwn_dl>("N40", TfrmOwn_dl::RepoRejectedKey);
    ASSERT_TRUE(own && contracts && declined);
    // Each window waits for its own demo deal: the own deals, the preliminary contracts and the
    // rejected orders.
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, 600001) && hasDeal(contracts, 600003) && hasDeal(declined, 600004), 10000);

    const auto ownRows = rows(own);
    // Both 600001 rows appear, because traders 101 and 102 are both shown.
    EXPECT_EQ(ownRows.count({600001, QStringLiteral("К")}), 1u);
    EXPECT_EQ(ownRows.count({600001, QStringLiteral("П")}), 1u);
    // Each REPO window lists only its kind, one row each, with its own side and collateral text.
    EXPECT_EQ(rows(contracts), (std::multiset<std::pair<int32_t, QString>>{{600003, QStringLiteral("К")}}));
    EXPECT_EQ(rows(declined), (std::multiset<std::pair<int32_t, QString>>{{600004, QStringLiteral("П")}}));
    EXPECT_EQ(contracts->Rows->Text(contracts->Rows->Top(0), odCollateral), "ОФЗ 26207");
    EXPECT_EQ(declined->Rows->Text(declined->Rows->Top(0), odCollateral), "ДЕНЬГИ RUB");
    EXPECT_FALSE(hasDeal(own, 600003)) << "REPO contracts stay out of the own deals";
    // the guarantee collateral deal names its list entry; a second part counts its own sign
    for (int i = 0; i < own->RowCount(); ++i) {
        const GridRow *r = own->Rows->Top(i);
        if (r->Data == 600008) {
            EXPECT_EQ(own->Rows->Text(r, odCollateral), "ОФЗ 26212");
        }
        if (r->Data == 600006) {
            // The expected 9995 is the amount 10000 less the commission 5.
            EXPECT_EQ(NumberKey(own->Rows->Text(r, odCash)), 10000 - 5);
        }
        // Only the buy row of 600001 is checked for the depositor, client and account codes.
        if (r->Data == 600001 && own->Rows->Text(r, odSide) == QStringLiteral("К")) {
            EXPECT_EQ(own->Rows->Text(r, odDepo), "D001");
            EXPECT_EQ(own->Rows->Text(r, odClient), "КЛ01");
            EXPECT_EQ(own->Rows->Text(r, odAccountCode), "R01");
        }
    }
    EXPECT_TRUE(hasDeal(own, 600008));

    // closing the rejected orders keeps the own deals coming
    ASSERT_TRUE(w->Stream()->Wants(wtOwnDeals));
    declined->close();
    // Lets the close finish before the want bit is read.
    QCoreApplication::processEvents();
    // The own-deals window is still open, so the bit stays even though a window that also shows
    // own deals closed.
    EXPECT_TRUE(w->Stream()->Wants(wtOwnDeals));
    EXPECT_FALSE(windows()->IsOpen(TMarketWindow::RepoDec_Ord));
    contracts->close();
    // The contracts window closes while the own-deals window is still open, so the bit stays.
    EXPECT_TRUE(w->Stream()->Wants(wtOwnDeals));
    own->close();
    // The last own-deal window is gone, so the bit is cleared.
    EXPECT_FALSE(w->Stream()->Wants(wtOwnDeals));
}

// "Опции главного трейдера": on OK both deal windows read their rows again for
// the chief's choice, without being opened again.
TEST_F(DealsE2E, TheChiefsChoiceRereadsTheDealWindows)
{
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    ASSERT_EQ(WsSession.TraderListMode, 1) << "the demo's chief shows the dealers' deals";
    auto *own = open<TfrmOwn_dl>("N33", TfrmOwn_dl::OwnKey);
    auto *tape = open<TfrmSh_dl>("N10", TfrmSh_dl::Key);
    ASSERT_TRUE(own && tape);
    // Row counts are taken only after the demo deal and some tape rows have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, 600001) && tape->RowCount() > 0, 10000);
    const int tapeRows = tape->RowCount();
    // Recomputed on each call, so it reflects the rows after each choice.
    const auto traders = [own] {
        std::set<QString> t;
        for (int i = 0; i < own->RowCount(); ++i)
            t.insert(own->Rows->Text(own->Rows->Top(i), odTrader));
        return t;
    };
    // Collects the tape's side column, which is filled only for deals of a trader the chief
    // currently shows.
    const auto tapeTypes = [tape] {
        std::set<QString> t;
        for (int i = 0; i < tape->RowCount(); ++i)
            t.insert(tape->Text(i, adSide));
        return t;
    };
    ASSERT_TRUE(traders().count(QStringLiteral("101")) && traders().count(QStringLiteral("102")));
    QAction *item = w->Item(QStringLiteral("N49")); // "Опции главного &трейдера"
    ASSERT_NE(item, nullptr);
    // The chief's options item must be enabled for this user.
    ASSERT_TRUE(item->isEnabled());
    // The answer for the next modal dialog is queued before the item is triggered, because
    // triggering opens the dialog modally. The answer clicks the named radio button and then the
    // BitBtn1 button.
    const auto choose = [&](const char *radio) {
        testsupport::answerNextModal([radio](QWidget *m) {
            m->findChild<QRadioButton *>(QString::fromLatin1(radio))->click();
            m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        item->trigger();
    };

    // Choosing own deals sets mode 0. The window is reread in place and keeps only trader 103's
    // rows.
    choose("RGrOwn"); // "Свои сделки"
    EXPECT_EQ(WsSession.TraderListMode, 0);
    EXPECT_FALSE(hasDeal(own, 600001)) << "the dealers' deals leave the window";
    for (const QString &t : traders())
        EXPECT_EQ(t, QStringLiteral("103")) << "only the chief's own deals";
    EXPECT_EQ(own->windowTitle(), QStringLiteral("Свои сделки : %1").arg(own->RowCount()));
    // The tape keeps its count, but the set of sides shrinks to the single empty string, so no row
    // is marked as a shown trader's.
    EXPECT_EQ(tape->RowCount(), tapeRows) << "the tape keeps every deal";
    EXPECT_EQ(tapeTypes(), std::set<QString>{QString()}) << "no deal of a shown trader";

    choose("RGrDealer"); // "Сделки дилера"
    EXPECT_EQ(WsSession.TraderListMode, 1);
    // Back in dealer mode the rows are reread, and the two-sided deal 600001 must reappear.
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, 600001), 10000);
    const auto back = rows(own);
    EXPECT_EQ(back.count({600001, QStringLiteral("К")}), 1u);
    EXPECT_EQ(back.count({600001, QStringLiteral("П")}), 1u);
    EXPECT_TRUE(traders().count(QStringLiteral("101")) && traders().count(QStringLiteral("102")));
    EXPECT_EQ(tape->RowCount(), tapeRows);
    EXPECT_TRUE(tapeTypes().count(QStringLiteral("К")));
    // A screenshot is saved only when the environment variable names a directory.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        own->setGeometry(0, 0, 1080, 320);
        QDir().mkpath(out);
        own->grab().save(out + QStringLiteral("/chief_deals_after_choice.png"));
    }
}

TEST_F(DealsE2E, TheSideBoxesAndTheWindowOutliveTheSession)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    auto *own = open<TfrmOwn_dl>("N33", TfrmOwn_dl::OwnKey);
    ASSERT_NE(own, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(own, 600001) && hasDeal(own, 600002), 10000);
    // "Купля" unticked in the filter dialog
    w->Shell()->Settings.Filters.SetShowOwnBuys(false);
    // The rebuild flag makes the refresh reread from the first deal, so the hidden buy side
    // leaves.
    w->Shell()->Settings.Filters.SetRebuildOwnDeals(1);
    windows()->RefreshData(TMarketWindow::Own_dl);
    EXPECT_FALSE(hasDeal(own, 600001));
    EXPECT_TRUE(hasDeal(own, 600002));
    // The exit writes trader1.ini, which is read back below.
    exitSaving();
    // the saved record is the default one but for the box
    UserSettings saved(work.file(QStringLiteral("trader1.ini")));
    saved.Load();
    QByteArray record;
    // The own-deals filter record is stored as binary under the Filters section.
    ASSERT_TRUE(saved.ReadBinary(QStringLiteral("Filters"), QStringLiteral("frmOwn_dl"), record));
    QByteArray expected = FilterRecords().Own_dl;
    // Only the byte at offset 26 differs from the default record. Comparing in hex shows any other
    // changed byte in the failure text.
    expected[26] = 0;
    EXPECT_EQ(record.toHex(), expected.toHex());

    // A second login as the same user must restore the boxes: buys off, sells on.
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    EXPECT_FALSE(w->Shell()->Settings.Filters.ShowOwnBuys());
    EXPECT_TRUE(w->Shell()->Settings.Filters.ShowOwnSells());
    // The window is found without any menu action, so the session reopens it at login.
    auto *again = qobject_cast<TfrmOwn_dl *>(w->Shell()->Windows.Find(TfrmOwn_dl::OwnKey));
    ASSERT_NE(again, nullptr) << "the window comes back";
    QTRY_VERIFY_WITH_TIMEOUT(hasDeal(again, 600002), 10000);
    // With buys hidden, every row left is a sell.
    for (int i = 0; i < again->RowCount(); ++i)
        EXPECT_EQ(again->Rows->Text(again->Rows->Top(i), odSide), "П");
}

// Another firm's trader: MC0001's deals come only as tape records, and of a
// deal with MC0001 only MC0002's own side is told.
TEST_F(DealsE2E, AnotherFirmSeesOnlyTapeRecordsOfMC0001sDeals)
{
    // The stream gets its own work directory, apart from the main window's session.
    QDir().mkpath(work.file("trader3"));
    // A bare trade stream without a main window, logged in as trader3 and wanting both the tape
    // and its own deals.
    TTradeStream s(nullptr, "tarvo_tw", work.file("trader3"));
    ASSERT_TRUE(s.SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
    s.SetPollInterval(50);
    s.SetLogin("trader3", "64618568D6EF");
    s.SetWant(wtAllDeals | wtOwnDeals, true);
    ASSERT_TRUE(s.Connect());
    s.RequestNow();
    // Waits for the login and the initial load before counting deals.
    QTRY_VERIFY_WITH_TIMEOUT(s.LoggedIn() && !s.InitialLoadPending(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(s.DealCount() >= 9, 10000);
    int firmDeals = 0;
    // Deal 600001 must appear exactly once on the tape, with both traders and the own side zeroed.
    for (int i = 0; i < s.DealCount(); ++i) {
        TAllTransRec d;
        ASSERT_TRUE(s.GetDeal(i, d));
        if (d.DealNo == 600001) {
            ++firmDeals;
            EXPECT_EQ(+d.FirstTrader, 0);
            EXPECT_EQ(+d.SecondTrader, 0);
            EXPECT_EQ(d.OwnSide, 0);
        }
    }
    EXPECT_EQ(firmDeals, 1);
    bool sawSbER = false;
    // Every own deal must have part 2 on one of its sides.
    for (int i = 0; i < s.OwnDealCount(); ++i) {
        TOwnTransRec d;
        ASSERT_TRUE(s.GetOwnDeal(i, d));
        EXPECT_TRUE(d.BuyPart == 2 || d.SellPart == 2) << +d.DealNo;
        EXPECT_NE(+d.DealNo, 600001) << "a deal inside MC0001 is not MC0002's";
        // In 600002 the buyer is trader 201, and every field of MC0001's selling side comes back
        // empty or zero.
        if (d.DealNo == 600002) {
            sawSbER = true;
            EXPECT_EQ(+d.BuyTrader, 201);
            EXPECT_EQ(+d.SellTrader, 0) << "MC0001's trader stays on the exchange";
            EXPECT_EQ(+d.SellAccount, 0);
            EXPECT_EQ(d.SellComment.str(), "");
            EXPECT_EQ(d.SellClientCode.str(), "");
            EXPECT_EQ(d.SellDepo.str(), "");
            EXPECT_EQ(+d.SellCommission, 0);
        }
    }
    EXPECT_TRUE(sawSbER);
}

TEST_F(DealsE2E, TheBusyDayHoldsThreeHundredThousandDeals)
{
    int total = 0, firm = 0;
    // The deals table is filled to 300000 deals, and the firm's share (part 1 on either side) is
    // counted between the two fill calls.
    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim::fillDayDeals(sim().db(), 300000).ok());
        auto r = sim().db().query(QStringLiteral(
            "SELECT COUNT(*), SUM(CASE WHEN buy_part = 1 OR sell_part = 1 THEN 1 ELSE 0 END) FROM deals"));
        ASSERT_TRUE(r.ok());
        total = r.value()[0][0].toInt();
        firm = r.value()[0][1].toInt();
        // a second call finds the day full
        ASSERT_TRUE(sim::fillDayDeals(sim().db(), 300000).ok());
    });
    EXPECT_EQ(total, 300000);
    // About 1% of the day: 3000 of 300000, allowing ±100.
    EXPECT_GT(firm, 2900);
    EXPECT_LT(firm, 3100);
}

} // namespace

namespace {

// The deal windows of the chief trader with the demo day and a busy tape,
// grabbed into TARVO_SCREENSHOT_DIR.
TEST_F(DealsE2E, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    // Without an output directory the test is skipped.
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // 2000 generated deals give the tape more than the 1500 rows the wait below requires.
    sim().runOnSimThread([&] { ASSERT_TRUE(sim::fillDayDeals(sim().db(), 2000).ok()); });
    sql(QStringLiteral("INSERT OR REPLACE INTO priv_user(trader_id, sector_id, role, note, since, category, trade, flag15, "
                       "flag16, money, secur) VALUES (103, 27, 5, '', '2025-11-20', 0, 'Y', 'N', 'N', 'Y', 'Y')"));
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief")));
    auto *own = open<TfrmOwn_dl>("N33", TfrmOwn_dl::OwnKey);
    auto *contracts = open<TfrmOwn_dl>("N35", TfrmOwn_dl::RepoContractsKey);
    auto *declined = open<TfrmOwn_dl>("N40", TfrmOwn_dl::RepoRejectedKey);
    auto *tape = open<TfrmSh_dl>("N10", TfrmSh_dl::Key);
    ASSERT_TRUE(own && contracts && declined && tape);
    // A longer 30 s timeout, for the larger tape.
    QTRY_VERIFY_WITH_TIMEOUT(tape->RowCount() > 1500 && hasDeal(own, 600008), 30000);
    // Tiles the windows: own deals on top, the two REPO windows side by side beneath, the tape
    // below them.
    own->setGeometry(0, 0, 1080, 300);
    contracts->setGeometry(0, 300, 540, 120);
    declined->setGeometry(540, 300, 540, 120);
    tape->setGeometry(0, 420, 520, 220);
    // A short wait so the resized windows repaint before they are grabbed.
    QTest::qWait(300);
    QDir().mkpath(out);
    EXPECT_TRUE(own->grab().save(out + QStringLiteral("/own_deals.png")));
    EXPECT_TRUE(contracts->grab().save(out + QStringLiteral("/repo_contracts.png")));
    EXPECT_TRUE(declined->grab().save(out + QStringLiteral("/repo_rejected.png")));
    EXPECT_TRUE(tape->grab().save(out + QStringLiteral("/all_deals.png")));
    EXPECT_TRUE(w->grab().save(out + QStringLiteral("/deal_windows.png")));
}

} // namespace
