// The filter items of the main menu and the market windows' filter services:
// the own deals' and all deals' filters mark their windows for a rebuild on
// "Установить" only; the order filter gives a trader who is not a chief his
// own orders.
#include "filter_fixture.h"

#include "market/filters/F_owdl.h"
#include "market/filters/kwAccFilterFrame.h"
#include "market/market_windows.h"
#include "platform/message_box.h"
#include "support/modal_answer.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace workstation;

namespace {

// The shared fixture under the suite name used by the menu tests.
class FilterMenu : public filtertest::FilterFixture {};

// Queues a click on the named push button in the next modal dialog, so it must be called before
// the trigger that opens that dialog.
void pressInNextDialog(const char *button)
{
    testsupport::answerNextModal([button](QWidget *w) {
        auto *b = w->findChild<QPushButton *>(QString::fromLatin1(button));
        // Fails the test, naming the button, when the dialog has no child with that object name.
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    });
}

TEST_F(FilterMenu, DealFiltersMarkTheirWindowsForARebuildOnlyOnInstall)
{
    TRal_mn main;
    market::Install(main);
    FilterRecords &f = main.Shell()->Settings.Filters;
    // the rights show the items of the trading right
    main.Item("N57")->setVisible(true);
    main.Item("N41")->setVisible(true);
    // After Install, all five filter items must be enabled.
    for (const char *item : {"N28", "N57", "N41", "N31", "N17"})
        EXPECT_TRUE(main.Item(QString::fromLatin1(item))->isEnabled()) << item;

    // BitBtn2 closes both deal filters without installing, so neither rebuild counter moves.
    pressInNextDialog("BitBtn2");
    main.Item("N41")->trigger();
    pressInNextDialog("BitBtn2");
    main.Item("N31")->trigger();
    EXPECT_EQ(f.RebuildOwnDeals(), 0);
    EXPECT_EQ(f.RebuildAllDeals(), 0);

    // Installing the own deals' filter marks own deals and both repo windows, but not all deals.
    pressInNextDialog("BitBtn1");
    main.Item("N41")->trigger();
    EXPECT_EQ(f.RebuildOwnDeals(), 1);
    EXPECT_EQ(f.RebuildRepoTrans(), 1);
    EXPECT_EQ(f.RebuildRepoDeclined(), 1);
    EXPECT_EQ(f.RebuildAllDeals(), 0);
    pressInNextDialog("BitBtn1");
    main.Item("N31")->trigger();
    EXPECT_EQ(f.RebuildAllDeals(), 1);
}

TEST_F(FilterMenu, TheOrderFilterOfANonChiefStoresOwnOrdersAndTheCallersBoxes)
{
    TRal_mn main;
    market::Install(main);
    // As a non-chief trader, the order filter has to move the show mode from 0 to 1 (own orders).
    main.ChiefTraderMode = false;
    FilterRecords &f = main.Shell()->Settings.Filters;
    f.SetOrdersShowMode(0);
    TMarketWindows *m = main.Dispatcher()->MarketWindows();
    // Unchecks the auction box and accepts, so only trade orders come back in the choice.
    testsupport::answerNextModal([](QWidget *w) {
        w->findChild<QCheckBox *>("AuctCB")->setChecked(false);
        QTest::mouseClick(w->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    });
    const TOrderFilterChoice c = m->ExecOrderFilter(true, true);
    EXPECT_TRUE(c.Accepted);
    EXPECT_TRUE(c.TradeOrders);
    EXPECT_FALSE(c.AuctionOrders);
    // Mode 1 appears both in the returned choice and in the stored record.
    EXPECT_EQ(c.ShowMode, 1);
    EXPECT_EQ(f.OrdersShowMode(), 1);

    // the menu item without an open orders window keeps the boxes in the record
    main.Item("N57")->setVisible(true);
    pressInNextDialog("BitBtn1");
    main.Item("N57")->trigger();
    // The record reads both boxes as true after the menu item's install.
    EXPECT_TRUE(f.OrdersTrading());
    EXPECT_TRUE(f.OrdersAuction());

    // the common chooser is kept between uses
    pressInNextDialog("BitBtn2");
    // Cancel makes ChooseIssues return false, but the dialog stays a child of main.
    EXPECT_FALSE(m->ChooseIssues(12, {}));
    // QPointer turns null if the dialog is deleted, so the later comparison proves the second call
    // reused the same instance.
    QPointer<QDialog> kept = main.findChild<market::TCommonIssFilterDialog *>();
    pressInNextDialog("BitBtn1");
    EXPECT_TRUE(m->ChooseIssues(14, {}));
    EXPECT_EQ(main.findChild<market::TCommonIssFilterDialog *>(), kept.data());
}

TEST_F(FilterMenu, TheSwapFilterHookStoresTheRecordOnInstall)
{
    TRal_mn main;
    market::Install(main);
    FilterRecords &f = main.Shell()->Settings.Filters;
    // Clears the box for other swaps and sets the maximum price to 150 before pressing OK.
    testsupport::answerNextModal([](QWidget *w) {
        w->findChild<QCheckBox *>("CBOther")->setChecked(false);
        w->findChild<QLineEdit *>("MaxPrice")->setText("150");
        QTest::mouseClick(w->findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(main.Dispatcher()->MarketWindows()->ExecSwapFilter());
    EXPECT_FALSE(f.SwapShowOthers());
    // The typed text 150 is stored as the number 150.0.
    EXPECT_EQ(f.SwapMaxPrice(), 150.0);
    // Cancel makes ExecSwapFilter return false.
    pressInNextDialog("CancelBtn");
    EXPECT_FALSE(main.Dispatcher()->MarketWindows()->ExecSwapFilter());
}

} // namespace

namespace {

// Records the windows the filter services rebuild.
struct RecordingWindows : TMarketWindows {
    // Every RefreshData call in the order made, so tests can compare the exact sequence.
    std::vector<TMarketWindow> refreshed;
    void RefreshData(TMarketWindow w) override { refreshed.push_back(w); }
    // Reports every window as closed.
    bool IsOpen(TMarketWindow) const override { return false; }
    // The remaining overrides do nothing or return empty results, so only refreshes are observed.
    void ApplyTotalChanges() override {}
    void FillAllTotals() override {}
    void PrepYieldGraph() override {}
    void UpdateYieldGraph() override {}
    void PrepIssueGraphs() override {}
    void CreateForIssue(TIssueWindow, int) override {}
    void SaveQuoteTemplate(TIssueWindow, int, const QString &) override {}
    void RefreshIssue(TMarketWindow, int32_t) override {}
    void FillMoney() override {}
    void FillCurrency() override {}
    bool ChooseIssues(int, const std::set<int> &) override { return false; }
    int ExecTransferOrder(TOrderParams &) override { return 0; }
    TOrderFilterChoice ExecOrderFilter(bool, bool) override { return {}; }
    bool ExecSwapFilter() override { return false; }
    void ShowWindow(const QString &) override {}
};

TEST_F(FilterMenu, AfterInstallTheFilteredWindowsRebuildAndAfterCancelNone)
{
    TRal_mn main;
    RecordingWindows windows;
    // The services are built on the recording windows rather than on the windows Install sets up.
    market::FilterServices services(&main, &windows);
    using W = TMarketWindow;
    // Each case pairs a menu handler with the windows its install must rebuild, in order.
    const struct {
        void (market::FilterServices::*click)();
        std::vector<W> rebuilt;
    } cases[] = {{&market::FilterServices::N41Click, {W::Own_dl, W::RepoP_Trans, W::RepoDec_Ord}},
                 {&market::FilterServices::N31Click, {W::Sh_dl}},
                 {&market::FilterServices::N28Click, {W::RalTotal}}};
    // Tfil_ins names its buttons OKBtn and CancelBtn, the others BitBtn1 and BitBtn2
    const auto answer = [](bool ok) {
        testsupport::answerNextModal([ok](QWidget *w) {
            auto *b = w->findChild<QPushButton *>(ok ? "BitBtn1" : "BitBtn2");
            if (!b)
                b = w->findChild<QPushButton *>(ok ? "OKBtn" : "CancelBtn");
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        });
    };
    // Each handler is cancelled first with nothing rebuilt, then installed and compared against
    // its exact list; the list is cleared before the next case.
    for (const auto &c : cases) {
        answer(false);
        (services.*c.click)();
        EXPECT_TRUE(windows.refreshed.empty());
        answer(true);
        (services.*c.click)();
        EXPECT_EQ(windows.refreshed, c.rebuilt);
        windows.refreshed.clear();
    }
    // a list the relay cannot give: an error box, no dialog, nothing rebuilt
    QStringList boxes;
    // Collects every message box text and answers Ok, so no real box waits for input.
    const auto oldHook = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        boxes << r.text;
        return platform::BoxButton::Ok;
    });
    // An issuer source that throws; the previous source is kept in good and restored after the
    // click.
    const auto good = market::TFilterFrame::SetIssuerSource([]() -> market::TFilterFrame::IssuerList {
        throw std::runtime_error("relay down");
    });
    windows.refreshed.clear();
    // Resets the counter, so a mark left from the earlier cases cannot satisfy the check below.
    main.Shell()->Settings.Filters.SetRebuildAllDeals(0);
    services.N31Click();
    // Both hooks are restored before the expectations, so the order filter checks below use the
    // normal issuer source.
    market::TFilterFrame::SetIssuerSource(good);
    platform::setMessageBoxHook(oldHook);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(windows.refreshed.empty());
    EXPECT_EQ(main.Shell()->Settings.Filters.RebuildAllDeals(), 0);

    // the order filter rebuilds the books (their own volumes), the linked
    // one the instrument table as well; Cancel rebuilds nothing
    pressInNextDialog("BitBtn2");
    EXPECT_FALSE(services.ExecOrderFilter(true, true).Accepted);
    EXPECT_TRUE(windows.refreshed.empty());
    pressInNextDialog("BitBtn1");
    EXPECT_TRUE(services.ExecOrderFilter(true, true).Accepted);
    EXPECT_EQ(windows.refreshed, (std::vector<W>{W::Wn_cn, W::Wn_Offer}));
    windows.refreshed.clear();
    // With the filters linked, RalTotal is rebuilt first, ahead of the two books.
    main.Shell()->Settings.Options.LinkIssAndOrdersFilters = true;
    pressInNextDialog("BitBtn1");
    EXPECT_TRUE(services.ExecOrderFilter(true, true).Accepted);
    EXPECT_EQ(windows.refreshed, (std::vector<W>{W::RalTotal, W::Wn_cn, W::Wn_Offer}));
}

} // namespace

namespace {

// What the dialogs chose comes back with the user's settings file.
TEST_F(FilterMenu, TheChoicesOfTheDialogsSurviveARestart)
{
    // QTemporaryDir removes the directory and the ini file in it when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("trader1.ini");
    {
        TRal_mn main;
        market::Install(main);
        main.ChiefTraderMode = true;
        main.Item("N41")->setVisible(true);
        testsupport::answerNextModal([](QWidget *w) {
            auto *d = qobject_cast<market::Tfow_dl *>(w);
            ASSERT_NE(d, nullptr);
            // Unchecks buys, moves the share sector to the left tree and unchecks the first
            // account, then accepts.
            d->ChBye->setChecked(false);
            d->IssFilterFrame->ElTreeRight->findItems("Фондовый рынок", Qt::MatchExactly)[0]->setSelected(true);
            d->IssFilterFrame->MoveToLeft->trigger();
            d->AccFilterFrame->AccCLB->item(0)->setCheckState(Qt::Unchecked);
            QTest::mouseClick(d->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
        });
        main.Item("N41")->trigger();
        testsupport::answerNextModal([](QWidget *w) {
            // RGSH0 selects show mode 0, which the restored record must report.
            w->findChild<QRadioButton *>("RGSH0")->setChecked(true);
            QTest::mouseClick(w->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
        });
        ASSERT_TRUE(main.Dispatcher()->MarketWindows()->ExecOrderFilter(true, true).Accepted);
        // Writes the settings into the file; ASSERT_TRUE stops the test if saving fails.
        UserSettings file(path);
        main.Shell()->Settings.SaveSettingsInto(file);
        ASSERT_TRUE(file.Save().ok());
    }
    // a new run: the globals as the session load leaves them
    WsSession.IssFilter.Clear();
    WsSession.AccountFilter.Clear();
    TRal_mn main;
    market::Install(main);
    UserSettings file(path);
    file.Load();
    main.Shell()->Settings.RestoreSettingsFrom(file);
    const FilterRecords &f = main.Shell()->Settings.Filters;
    EXPECT_FALSE(f.ShowOwnBuys());
    EXPECT_TRUE(f.ShowOwnSells());
    EXPECT_EQ(f.OrdersShowMode(), 0);
    // Sector 2 was moved left, so GAZP has lost its code 2 bit while bond 1009 keeps it.
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1001, 2));
    EXPECT_TRUE(WsSession.IssFilter.GetBit(1009, 2));
    // Unchecking list item 0 cleared the bit for account 501.
    EXPECT_FALSE(WsSession.AccountFilter.GetBit(501, 1, 2));
    // A fresh dialog built on the restored record must show the same choices after FormShow.
    market::Tfow_dl d(main.Shell()->Settings.Filters);
    d.FormShow();
    EXPECT_FALSE(d.ChBye->isChecked());
    // GAZP shows in the left tree, in line with its moved sector.
    EXPECT_FALSE(d.IssFilterFrame->ItemOf(market::FilterSide::Left, d.IssFilterFrame->Model().FindIssue(1001))->isHidden());
}

} // namespace
