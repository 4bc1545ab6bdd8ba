// The shell in the main window: the table items open their windows once, the
// items of windows still to come are there but disabled, the close asks the
// exit question, and the services the windows call.
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/test_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

using namespace workstation;

namespace {

// Picks the radio button RGr plus the choice's number in the next modal dialog and confirms with
// BitBtn1; it is queued before N27 is triggered.
void answerExit(int item)
{
    testsupport::answerNextModal([item](QWidget *m) {
        m->findChild<QRadioButton *>(QStringLiteral("RGr%1").arg(item))->click();
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
}

class MainWindowShellTest : public ::testing::Test {
protected:
    // The globals are cleared around each test because the tests set shared state such as
    // WsSession.ExportSettings.
    void SetUp() override { ClearGlobalData(); }
    void TearDown() override { ClearGlobalData(); }
};

} // namespace

TEST_F(MainWindowShellTest, TableItemsOpenTheirWindowOnceOthersWaitDisabled)
{
    TRal_mn w;
    w.show();
    const QStringList tableItems{"N4", "N2", "N9", "N70", "N64", "N74", "N33", "N10", "N35", "N40", "N11",
                                 "N29", "N19", "N59", "N15", "N66", "N67", "N36", "N39", "N25"};
    for (const QString &name : tableItems)
        EXPECT_FALSE(w.Item(name)->isEnabled()) << name.toStdString(); // their windows come later
    // the option toggles work once the rights show them
    for (const char *name : {"N55", "N56", "N58", "N13"}) {
        // Each toggle is made visible first, as the rights would make it, and must then be
        // enabled.
        w.Item(QString::fromLatin1(name))->setVisible(true);
        EXPECT_TRUE(w.Item(QString::fromLatin1(name))->isEnabled()) << name;
    }

    // Giving frmSh_dl a factory is what turns N10 on, since N10 was disabled in the loop above.
    w.Shell()->Windows.SetFactory(QStringLiteral("frmSh_dl"), [](UserSettings *s) {
        return CreateForm<shelltest::TTestTable>(QStringLiteral("frmSh_dl"), s);
    });
    QAction *allDeals = w.Item(QStringLiteral("N10"));
    EXPECT_TRUE(allDeals->isEnabled());
    allDeals->trigger();
    // The second trigger only brings the open window forward, so one sub-window remains and
    // refreshes stays at 1.
    allDeals->trigger();
    ASSERT_EQ(w.MdiArea->subWindowList().size(), 1);
    auto *window = dynamic_cast<shelltest::TTestTable *>(w.MdiArea->subWindowList().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->refreshes, 1);
    // The window is handed the shell's Store as its settings file.
    EXPECT_EQ(window->FElIniFile, &w.Shell()->Store);
}

TEST_F(MainWindowShellTest, TheCloseAsksAndACancelKeepsTheWindow)
{
    TRal_mn w;
    w.show();
    answerExit(ecCancelExit);
    // The cancel answer refuses the close, so the main window stays visible.
    w.Item(QStringLiteral("N27"))->trigger();
    EXPECT_TRUE(w.isVisible());
    // a second "Выход" asks again, "Сохранить" preselected
    bool preselected = false;
    // RGr0's state is read before any click, then RGr1 is chosen and confirmed, which lets the
    // window close.
    testsupport::answerNextModal([&](QWidget *m) {
        preselected = m->findChild<QRadioButton *>(QStringLiteral("RGr0"))->isChecked();
        m->findChild<QRadioButton *>(QStringLiteral("RGr1"))->click();
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    w.Item(QStringLiteral("N27"))->trigger();
    EXPECT_TRUE(preselected);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowShellTest, ADoubleClickOnAnAnnouncedMessageOpensTheMessages)
{
    TRal_mn w;
    w.show();
    w.statusBar()->show();
    // The window is waited on until it is exposed, so the double clicks land on laid-out panels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Shell()->Windows.SetFactory(QStringLiteral("frmMess"), [](UserSettings *s) {
        return CreateForm<shelltest::TTestTable>(QStringLiteral("frmMess"), s);
    });
    w.StatusPanel[0]->setText(QStringLiteral("Соединение"));
    // With any other text on panel 0, a double click opens nothing.
    QTest::mouseDClick(w.StatusPanel[0], Qt::LeftButton);
    EXPECT_TRUE(w.MdiArea->subWindowList().isEmpty());
    w.StatusPanel[0]->setText(QStringLiteral("ЕСТЬ СООБЩЕНИЯ"));
    // The click goes to panel 2 while the text sits on panel 0, and it is delayed past the
    // double-click interval so that it is not read as part of the earlier clicks.
    QTest::mouseDClick(w.StatusPanel[2], Qt::LeftButton, {}, QPoint(5, 5), QApplication::doubleClickInterval() + 10);
    EXPECT_EQ(w.MdiArea->subWindowList().size(), 1);
    // Opening the messages clears the announcement from panel 0.
    EXPECT_TRUE(w.StatusPanel[0]->text().isEmpty());
}

TEST_F(MainWindowShellTest, TotalsAndTheDealsTapeAreReleasedOnlyWhenNothingUsesThem)
{
    TRal_mn w;
    std::uint32_t dropped = 0;
    int requests = 0;
    // Only releases are recorded: dropped gathers the mask of each call made with on false.
    w.Shell()->Windows.SetWant = [&](std::uint32_t mask, bool on) {
        if (!on)
            dropped |= mask;
    };
    w.Shell()->Windows.RequestNow = [&] { ++requests; };
    w.Shell()->Windows.SetFactory(QStringLiteral("frmRalTotal"), [](UserSettings *s) {
        return CreateForm<shelltest::TTestTable>(QStringLiteral("frmRalTotal"), s);
    });
    w.Shell()->Windows.ShowOrCreate(QStringLiteral("frmRalTotal"));
    // Opening the totals window requests once; the counter is reset so that the later count covers
    // only what comes after.
    requests = 0;
    // While the totals window is open and the all-deals export is on, neither release drops a bit
    // or requests anything.
    w.ReleaseTotals();
    EXPECT_EQ(dropped, 0u);
    WsSession.ExportSettings.AllDeals = true;
    w.ReleaseAllDeals();
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(requests, 0);
    w.CloseAllWindows();
    // dropped is reset after CloseAllWindows so that only the releases' drops are counted; with no
    // window left and the export off, both masks go.
    dropped = 0;
    w.ReleaseTotals();
    WsSession.ExportSettings.AllDeals = false;
    w.ReleaseAllDeals();
    EXPECT_EQ(dropped, std::uint32_t(wtTools | wtAllDeals));
    EXPECT_EQ(requests, 2);
}
