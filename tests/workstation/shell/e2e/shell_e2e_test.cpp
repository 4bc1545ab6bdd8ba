// The shell against the simulated exchange: the menu the demo rights give the
// trader and the chief trader; the windows saved at the exit come back at the
// next log-on.
#include "workstation/Ral_main.h"

#include "support/main_window_fixture.h"
#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/test_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QTest>

using namespace workstation;

namespace {

class ShellE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override
    {
        if (testWindows)
            for (const char *key : {"frmSh_dl", "frmRalTotal"})
                main.Shell()->Windows.SetFactory(QString::fromLatin1(key), [key](UserSettings *s) {
                    return CreateForm<shelltest::TTestTable>(QString::fromLatin1(key), s);
                });
    }
    // Starts the workstation and logs in as user; true once the initial load
    // ended. withWindows: the deals and the quotes as test tables.
    bool logIn(const QString &user, const QString &password, bool withWindows = false)
    {
        testWindows = withWindows;
        return MainWindowFixture::logIn(user, password);
    }
    TkwForm *window(const char *key) const { return w->Shell()->Windows.Find(QString::fromLatin1(key)); }
    QStringList shownRightsItems() const
    {
        QStringList r;
        for (const QString &name : TRal_mn::RightsItems())
            if (w->Item(name)->isVisible())
                r << name;
        r.sort();
        return r;
    }

    bool testWindows = false;
};

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

TEST_F(ShellE2E, TheDemoTradersMenuShowsWhatTheDemoRightsAllow)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    // trading in sectors of markets 1, 2, 3 and 5; money collateral in 1 and 2,
    // securities collateral in 1; the futures category 3; off-system sector 19
    // with its active instruments
    EXPECT_EQ(shownRightsItems(),
              sorted({"N5", "N9", "N70", "N64", "N74", "N33", "N11", "N29", "N19", "N59", "N15", "N66", "N67", "N57", "N41",
                      "N65", "N16", "N23", "N72", "N58", "N13", "N63", "N12", "N14", "N26"}));
    for (const QString &name : TRal_mn::NeverShownItems())
        EXPECT_FALSE(w->Item(name)->isVisible()) << name.toStdString();
}

TEST_F(ShellE2E, TheChiefTradersMenuDiffersWhereTheRightsDiffer)
{
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    // roles 5, 6 and 47: traders' limits, transfers, chief-trader options; the
    // futures category 5 shows the client positions only; no off-system sector
    EXPECT_EQ(shownRightsItems(),
              sorted({"N5", "N6", "N44", "N45", "N49", "N9", "N70", "N74", "N33", "N11", "N29", "N19", "N59", "N15",
                      "N67", "N57", "N41", "N16", "N23", "N72", "N58", "N13", "N63", "N12", "N14", "N26"}));
    EXPECT_TRUE(w->ChiefTraderMode);
    EXPECT_FALSE(w->Item(QStringLiteral("N66"))->isVisible());
    EXPECT_FALSE(w->Item(QStringLiteral("N65"))->isVisible());
    EXPECT_FALSE(w->Item(QStringLiteral("N64"))->isVisible());
}

namespace {

const QByteArray kTwoWindows = "[Windows]\r\nfrmSh_dl=1\r\nfrmRalTotal=1\r\n"
                               "[frmSh_dl]\r\nLeft=10\r\nTop=10\r\nWidth=430\r\nHeight=170\r\nState=0\r\n"
                               "[frmRalTotal]\r\nLeft=220\r\nTop=160\r\nWidth=440\r\nHeight=190\r\nState=0\r\n"
                               "[frmRalTotal\\Tree\\]\r\nSortSectionTree=1\r\nSortDirTree=2\r\n";

} // namespace

TEST_F(ShellE2E, TheWindowsSavedAtTheExitComeBackAtTheNextLogOn)
{
    work.write(QStringLiteral("trader1.ini"), kTwoWindows);
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"), true))
        << script->boxes.join(" | ").toStdString();
    ASSERT_NE(window("frmSh_dl"), nullptr);
    ASSERT_NE(window("frmRalTotal"), nullptr);
    EXPECT_EQ(window("frmSh_dl")->geometry(), QRect(10, 10, 430, 170));
    EXPECT_EQ(w->MdiArea->activeSubWindow(), window("frmRalTotal")); // saved last: in front
    for (const QString &box : script->boxes)
        EXPECT_FALSE(box.startsWith(QStringLiteral("Нет открытых окон"))) << box.toStdString();

    // the trader moves the deals to the front and leaves saving the screen
    window("frmSh_dl")->setGeometry(30, 40, 350, 160);
    w->MdiArea->setActiveSubWindow(window("frmSh_dl"));
    exitWith(ecSave);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(QFile::exists(work.file(QStringLiteral("tarvo_tw.mem")))); // the deals cache with the settings
    EXPECT_EQ(w->Stream(), nullptr);                                       // the trading connection is closed
    endProgram();

    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"), true))
        << script->boxes.join(" | ").toStdString();
    ASSERT_NE(window("frmSh_dl"), nullptr);
    EXPECT_EQ(window("frmSh_dl")->geometry(), QRect(30, 40, 350, 160));
    EXPECT_EQ(window("frmRalTotal")->geometry(), QRect(220, 160, 440, 190));
    EXPECT_EQ(w->MdiArea->activeSubWindow(), window("frmSh_dl"));
    // "Не сохранять" leaves the file as it was
    const QByteArray before = work.read(QStringLiteral("trader1.ini"));
    QFile::remove(work.file(QStringLiteral("tarvo_tw.mem")));
    window("frmSh_dl")->setGeometry(1, 1, 300, 100);
    exitWith(ecDontSave);
    EXPECT_EQ(work.read(QStringLiteral("trader1.ini")), before);
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("tarvo_tw.mem"))));
}

TEST_F(ShellE2E, ClearingTheSettingsAtTheExitOffersTheSampleNextTime)
{
    work.write(QStringLiteral("trader1.ini"), kTwoWindows);
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"), true));
    exitWith(ecClear);
    EXPECT_EQ(work.read(QStringLiteral("trader1.ini")), QByteArray());
    endProgram();
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"), true));
    EXPECT_TRUE(w->MdiArea->subWindowList().isEmpty());
    EXPECT_TRUE(std::any_of(script->boxes.begin(), script->boxes.end(),
                            [](const QString &b) { return b.contains(QStringLiteral("sample.ini")); }));
}

TEST_F(ShellE2E, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    work.write(QStringLiteral("trader1.ini"), kTwoWindows);
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"), true));
    w->resize(1024, 700);
    w->show();
    QTest::qWait(1500);
    EXPECT_TRUE(w->grab().save(out + QStringLiteral("/main_window_restored.png")));
}
