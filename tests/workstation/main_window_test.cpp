// The main window: its menu and the rights, the start-up up to the log-on,
// and the reset of the container password when it goes.
#include "link/dialogs/AboutBox.h"
#include "link/common/ConfigDef.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "support/modal_answer.h"
#include "support/second_copy.h"
#include "support/temp_dir.h"
#include "workstation/GateList_Frm.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/main/tarvo_tw_start.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using namespace workstation;

namespace {

// Maps a sector id to a market number for the rights tests, and any sector not listed maps to 0.
// Example: the rows with sector 30 get market 8, which is why the collateral cases speak of market
// 8.
std::int32_t marketOf(std::int32_t sector)
{
    switch (sector) {
    case 1: return 1;  // securities
    case 26: return 2; // currency
    case 30: return 8;
    case 3: return 3; // futures
    default: return 0;
    }
}

// The start-up up to the log-on, which has its own end-to-end test.
class StartUpOnly : public TRal_mn {
public:
    // Returning true lets StartUp run its gate choice and configuration reading as if the log-on
    // had succeeded, so the test can check the state that StartUp leaves.
    bool LogOn() override { return true; }
};

class MainWindowTest : public ::testing::Test {
protected:
    // Each test starts with a reset global configuration, a single-instance folder inside its own
    // temporary directory, and a cleared start-up abort flag, which both the start-up and the
    // lost-step path set.
    void SetUp() override
    {
        xlink::ResetConfig();
        xlink::SetSingleInstanceFolder(dir.path());
        platform::clearStartupAbort();
    }
    // The same globals are reset again, so a test that aborts or changes the configuration leaves
    // nothing behind for the next test.
    void TearDown() override
    {
        xlink::ResetConfig();
        platform::clearStartupAbort();
    }
    // Temporary directory that holds the ini file each start-up test writes; both WorkDir and the
    // single-instance folder point into it.
    testsupport::TempDir dir;
};

} // namespace

TEST_F(MainWindowTest, MenuBeforeTheRights)
{
    // A fresh window with no rights applied yet, so every rights item must still be hidden and the
    // status bar invisible.
    TRal_mn w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Рабочее место трейдера"));
    EXPECT_FALSE(w.statusBar()->isVisible());
    // 300000 ms is five minutes.
    EXPECT_EQ(w.MTimerExit->interval(), 300000);
    for (const QString &name : TRal_mn::NeverShownItems()) {
        // The ASSERT ends the test on a missing item before the next line dereferences it as a
        // null pointer.
        ASSERT_NE(w.Item(name), nullptr) << name.toStdString();
        EXPECT_FALSE(w.Item(name)->isVisible()) << name.toStdString();
    }
    for (const QString &name : TRal_mn::RightsItems()) {
        ASSERT_NE(w.Item(name), nullptr) << name.toStdString();
        EXPECT_FALSE(w.Item(name)->isVisible()) << name.toStdString();
    }
    EXPECT_EQ(w.Item(QStringLiteral("N8"))->text(), QStringLiteral("&Пароль"));
    EXPECT_EQ(w.Item(QStringLiteral("N27"))->text(), QStringLiteral("&Выход"));
    // windows that do not exist yet keep their items disabled
    EXPECT_FALSE(w.Item(QStringLiteral("N2"))->isEnabled());
    EXPECT_FALSE(w.Item(QStringLiteral("N10"))->isEnabled());
    // The about item needs no other window, so it is enabled from the start.
    EXPECT_TRUE(w.Item(QStringLiteral("About1"))->isEnabled());
}

TEST_F(MainWindowTest, RightsShowTheirItems)
{
    // Each case feeds rights rows and a participant id to ApplyRights; items in shown must become
    // visible and items in hidden must stay hidden. Example: in "trading in market 2 only" sector
    // 26 maps to market 2 through marketOf, so N9 shows but N70, which trading in market 1 shows,
    // stays hidden.
    struct Case {
        const char *name;
        std::vector<RightsRow> rows;
        std::int32_t part;
        QStringList shown;
        QStringList hidden;
    } cases[] = {
        {"trading in market 1", {{1, 1, 0, true, false, false}}, 1, {"N70", "N9", "N33", "N13"}, {"N49", "mnToPelm"}},
        {"trading in market 2 only", {{26, 1, 0, true, false, false}}, 1, {"N9"}, {"N70"}},
        {"securities collateral in market 8", {{30, 1, 0, false, false, true}}, 1, {}, {"N59", "N16"}},
        {"money collateral in market 8", {{30, 1, 0, false, true, false}}, 1, {"N15", "N14", "N19"}, {"N59"}},
        {"money collateral in market 3", {{3, 1, 0, false, true, false}}, 1, {}, {"N19", "N15"}},
        {"participant 23", {{1, 1, 0, false, false, false}}, 23, {"mnToPelm"}, {"N9"}},
        {"chief trader", {{1, 5, 0, false, false, false}}, 1, {"N49", "N6", "N44", "N5", "N45"}, {}},
        {"futures clearing member", {{3, 3, 4, false, false, false}}, 1, {"N26", "N66", "N67", "N5"}, {"N6"}},
        {"futures client positions", {{3, 5, 5, false, false, false}}, 1, {"N26", "N67"}, {"N66"}},
        {"off-system sector", {{19, 1, 0, false, false, false}}, 1, {"N65"}, {}},
    };
    // A new window for each case, so an item shown by an earlier case cannot carry over into the
    // next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TRal_mn w;
        w.ApplyRights(c.rows, c.part, marketOf);
        for (const QString &n : c.shown)
            EXPECT_TRUE(w.Item(n)->isVisible()) << n.toStdString();
        for (const QString &n : c.hidden)
            EXPECT_FALSE(w.Item(n)->isVisible()) << n.toStdString();
        // NeverShownItems stay hidden whatever rights are applied.
        for (const QString &n : TRal_mn::NeverShownItems())
            EXPECT_FALSE(w.Item(n)->isVisible()) << n.toStdString();
    }
    // ComputeRightsVisibility reaches the same decision without a window. A row with 47 in its
    // second field, one with 48, and a row in sector 19 together set all three flags.
    const RightsVisibility v = ComputeRightsVisibility({{19, 47, 0, false, false, false}, {1, 48, 0, true, false, false}},
                                                       1, marketOf);
    EXPECT_TRUE(v.ChiefTraderMode);
    EXPECT_TRUE(v.RoleFlag48);
    EXPECT_TRUE(v.OtcSector);
}

TEST_F(MainWindowTest, StartUpSwapsTheChosenGateAndReadsTheConfiguration)
{
    dir.write(QStringLiteral("tarvo_tw.ini"),
              "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n"
              "[Hosts]\r\nGate00=10.0.0.1\r\nGate01=-\r\nGate02=10.0.0.3\r\n[CryptoGate]\r\nType=3\r\n");
    StartUpOnly w;
    w.WorkDir = dir.path();
    // The gate dialog runs modally inside StartUp, so its answer has to be arranged before the
    // call or StartUp would wait for a click.
    testsupport::answerNextModal([](QWidget *m) {
        auto *gates = qobject_cast<TGateListFrm *>(m);
        ASSERT_NE(gates, nullptr);
        // QTRY_COMPARE keeps the event loop running until the combo holds both gates or the wait
        // times out.
        QTRY_COMPARE(gates->cmGateList->count(), 2); // "-" is not offered
        gates->cmGateList->setCurrentIndex(1);
        QTest::mouseClick(gates->btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(w.StartUp({}));
    EXPECT_FALSE(platform::startupAborted());
    EXPECT_EQ(platform::applicationTitle(), QStringLiteral("LURA v.11.1 : Рабочее место трейдера"));
    EXPECT_EQ(xlink::ConfigFirstGate, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(xlink::ConfigGateList.value(2), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(w.LoginFailCount, 0);
    // Every top-level menu action must still be disabled when StartUp returns.
    for (QAction *a : w.menuBar()->actions())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(MainWindowTest, CancelledGateChoiceEndsTheStartUp)
{
    dir.write(QStringLiteral("tarvo_tw.ini"), "[Hosts]\r\nGate00=10.0.0.1\r\n");
    TRal_mn w;
    w.WorkDir = dir.path();
    // The cancel button is found by its object name, so no cast to the dialog class is needed.
    testsupport::answerNextModal([](QWidget *m) { m->findChild<QPushButton *>(QStringLiteral("btnCANCEL"))->click(); });
    // A cancelled gate choice makes StartUp return false and sets the global abort flag that SetUp
    // and TearDown clear.
    EXPECT_FALSE(w.StartUp({}));
    EXPECT_TRUE(platform::startupAborted());
}

TEST_F(MainWindowTest, ContainerPasswordResetOnlyAfterTheLogInSetOne)
{
    const QString key = QStringLiteral("trader1 (SN=`01aa`) TARVO");
    // Each case sets the global key and whether the log-in set a PIN. The serial passed to the
    // reset is the text between "SN=`" and the next backquote, here 01aa. A key with no serial
    // gets no reset and a warning that quotes the key, and a failed reset shows the message the
    // reset filled in.
    struct Case {
        const char *name;
        bool pinSet;
        QString key;
        bool resetOk;
        QStringList boxes;
        int resets;
    } cases[] = {
        {"early cancel", false, QString(), false, {}, 0},
        {"reset works", true, key, true, {}, 1},
        {"reset fails", true, key, false, {QStringLiteral("Не найден контейнер")}, 1},
        {"no serial", true, QStringLiteral("trader1"), true, {QStringLiteral("Внимание! Сбросить пароль текущего контейнера не удалось! (\"trader1\")")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xlink::CryptoGateKey = c.key;
        int resets = 0;
        QString serial;
        testsupport::BoxRecorder boxes;
        {
            TRal_mn w;
            // The stub counts its calls, keeps the serial it was given and always fills the
            // message, which becomes the box text in the failing case.
            w.ClearContainerPin = [&](const QString &, const QString &sn, QString &msg) {
                ++resets;
                serial = sn;
                msg = QStringLiteral("Не найден контейнер");
                return c.resetOk;
            };
            // Without MarkContainerPinSet, as in the early-cancel case, the window is destroyed
            // with no reset and no box.
            if (c.pinSet)
                w.MarkContainerPinSet();
        }
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(resets, c.resets);
        if (c.resets) {
            EXPECT_EQ(serial, QStringLiteral("01aa"));
        }
    }
}

TEST_F(MainWindowTest, AboutBoxIsCreatedOnceAndKept)
{
    TRal_mn w;
    // The about box is modal, so its acceptance is arranged first, otherwise trigger would not
    // return.
    testsupport::answerNextModal([](QWidget *m) { static_cast<QDialog *>(m)->accept(); });
    w.Item(QStringLiteral("About1"))->trigger();
    xlink::TAboutBoxDlg *first = w.AboutBox();
    ASSERT_NE(first, nullptr);
    testsupport::answerNextModal([](QWidget *m) { static_cast<QDialog *>(m)->accept(); });
    w.Item(QStringLiteral("About1"))->trigger();
    // The second trigger reuses the first dialog object instead of creating another one.
    EXPECT_EQ(w.AboutBox(), first);
}

// An instrument id the table does not know means the client lost step with
// the exchange: after the box the main window ends the program itself.
TEST_F(MainWindowTest, LostStepWithTheExchangeEndsTheProgram)
{
    TRal_mn w;
    int ended = 0;
    w.OnTerminate = [&] { ++ended; };
    // The box appears modally inside IssueIndex, so the click on OK is arranged before the call.
    auto box = testsupport::clickInNextBox(QStringLiteral("buttonOk"));
    // No issue has the id 424242 here, so IssueIndex returns no value and the desync box follows.
    EXPECT_FALSE(IssueIndex(424242).has_value());
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, DesyncText());
    // QTRY_COMPARE runs the event loop until OnTerminate has been called once or the wait times
    // out.
    QTRY_COMPARE(ended, 1);
    EXPECT_TRUE(platform::startupAborted());
}

// A second copy started while one runs, as the program's main starts it:
// it hands over to the running copy (or, when that copy cannot be reached,
// says "Программа уже запущена !") and ends without its main window ever
// showing, not even for a moment.
TEST_F(MainWindowTest, ARefusedSecondCopyNeverShowsItsMainWindow)
{
    // The lambda starts the window through StartWorkstation, the call the program's main makes,
    // with the single-instance folder that SetUp set to the test's directory.
    testsupport::ExpectRefusedSecondCopyUnseen<TRal_mn>(dir.path(),
                                                        [](TRal_mn &w) { return StartWorkstation(w, {}); });
}
