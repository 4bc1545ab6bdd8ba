// The window registry behind the main menu, the main window's settings (save,
// restore at log-on, close all, other files) and the exit dialog.
#include "support/modal_answer.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/test_windows.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace workstation;
using shelltest::TTestTable;

namespace {

// One session of the workstation's shell: an MDI area, the user's store, the
// registry with two built windows, and the stream's hooks counted.
struct Shell {
    // Members are declared as area, store, windows, settings, so each constructor argument exists
    // before it is used; the store is loaded here, so each Shell starts from the file as it is on
    // disk.
    explicit Shell(const QString &path) : store(path), windows(&area, &store), settings(&store, &windows)
    {
        store.Load();
        area.resize(900, 600);
        area.show();
        // Three kinds get a factory and frmMess gets none, which the menu test needs; key points
        // at a string literal, so capturing the pointer by value stays valid.
        for (const char *key : {"frmRalTotal", "frmSh_dl", "frmZav"})
            windows.SetFactory(QString::fromLatin1(key), [key](UserSettings *s) {
                return CreateForm<TTestTable>(QString::fromLatin1(key), s);
            });
        // want tracks the bits the registry asks for: on sets the mask bits and off clears them,
        // so a test can compare the result after several calls.
        windows.SetWant = [this](std::uint32_t mask, bool on) {
            if (on)
                want |= mask;
            else
                want &= ~mask;
        };
        windows.RequestNow = [this] { ++requests; };
        // The settings share the registry's hooks, so want and requests count calls from both.
        settings.SetWant = windows.SetWant;
        settings.RequestNow = windows.RequestNow;
        settings.SetPollInterval = [this](int ms) { pollMs = ms; };
        // An item is visible unless a test adds its name to hidden, which is how a test takes an
        // item away from the rights.
        settings.ItemVisible = [this](const QString &item) { return !hidden.contains(item); };
    }
    QMdiArea area;
    UserSettings store;
    WindowRegistry windows;
    SessionSettings settings;
    std::uint32_t want = 0;
    int requests = 0;
    int pollMs = 0;
    QStringList hidden;
};

class ShellSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ClearGlobalData(); }
    void TearDown() override { ClearGlobalData(); }
    testsupport::TempDir dir;
    QString path() const { return dir.file(QStringLiteral("trader1.ini")); }
};

} // namespace

TEST_F(ShellSessionTest, TheMenuOpensEachBuiltWindowOnceAndBringsItBack)
{
    Shell shell(path());
    QAction allDeals, instruments, messages;
    shell.windows.BindMenu(&allDeals, QStringLiteral("frmSh_dl"));
    shell.windows.BindMenu(&instruments, QStringLiteral("frmRalTotal"));
    shell.windows.BindMenu(&messages, QStringLiteral("frmMess"));
    // frmSh_dl and frmRalTotal have factories and their items come on; frmMess has none and its
    // item stays off.
    EXPECT_TRUE(allDeals.isEnabled());
    EXPECT_FALSE(messages.isEnabled()); // its window comes later
    messages.trigger();
    EXPECT_TRUE(shell.area.subWindowList().isEmpty());

    // The first open makes the window, refreshes it once, sets the all-deals bit and requests
    // once.
    allDeals.trigger();
    ASSERT_EQ(shell.area.subWindowList().size(), 1);
    auto *deals = dynamic_cast<TTestTable *>(shell.windows.Find(QStringLiteral("frmSh_dl")));
    ASSERT_NE(deals, nullptr);
    EXPECT_EQ(deals->refreshes, 1);
    EXPECT_EQ(shell.want, std::uint32_t(wtAllDeals));
    EXPECT_EQ(shell.requests, 1);

    instruments.trigger();
    EXPECT_EQ(shell.area.activeSubWindow(), shell.windows.Find(QStringLiteral("frmRalTotal")));
    EXPECT_EQ(shell.requests, 2);
    allDeals.trigger(); // the same window comes to the front, nothing is requested
    EXPECT_EQ(shell.area.subWindowList().size(), 2);
    EXPECT_EQ(shell.area.activeSubWindow(), deals);
    EXPECT_EQ(deals->refreshes, 1);
    EXPECT_EQ(shell.requests, 2);

    // closed by the user, it is made afresh next time
    deals->close();
    QTRY_COMPARE(shell.area.subWindowList().size(), 1);
    // The registry has let go of the closed window, so the trigger makes a new one and requests a
    // third time.
    allDeals.trigger();
    EXPECT_EQ(shell.area.subWindowList().size(), 2);
    EXPECT_EQ(shell.requests, 3);
    // a kind that gets its window later enables its item then
    shell.windows.SetFactory(QStringLiteral("frmMess"),
                             [](UserSettings *s) { return CreateForm<TTestTable>(QStringLiteral("frmMess"), s); });
    EXPECT_TRUE(messages.isEnabled());
}

TEST_F(ShellSessionTest, ARestartRestoresTheSavedWindowsFrontMostLast)
{
    {
        Shell shell(path());
        // Three windows at distinct geometries; frmRalTotal is made active last, so it is
        // front-most when the settings are saved.
        TkwForm *zav = shell.windows.ShowOrCreate(QStringLiteral("frmZav"));
        TkwForm *total = shell.windows.ShowOrCreate(QStringLiteral("frmRalTotal"));
        TkwForm *deals = shell.windows.ShowOrCreate(QStringLiteral("frmSh_dl"));
        zav->setGeometry(300, 10, 200, 100);
        total->setGeometry(5, 6, 250, 140);
        deals->setGeometry(40, 60, 260, 150);
        shell.area.setActiveSubWindow(total); // front-most
        shell.settings.SaveSettings();
        ASSERT_TRUE(shell.store.Save());
        // The Windows section lists kinds back to front: frmZav, opened first, is at the back, and
        // the active frmRalTotal comes last.
        EXPECT_EQ(shell.store.ValueNames(QStringLiteral("Windows")),
                  (QStringList{"frmZav", "frmSh_dl", "frmRalTotal"}));
    }
    Shell shell(path());
    shell.hidden << QStringLiteral("N9"); // the rights no longer show the orders
    // Hiding N9 keeps frmZav from coming back, so two of the three saved windows return.
    shell.settings.RestoreSettings();
    EXPECT_EQ(shell.area.subWindowList().size(), 2);
    EXPECT_EQ(shell.windows.Find(QStringLiteral("frmZav")), nullptr);
    TkwForm *total = shell.windows.Find(QStringLiteral("frmRalTotal"));
    TkwForm *deals = shell.windows.Find(QStringLiteral("frmSh_dl"));
    ASSERT_TRUE(total && deals);
    // Geometry comes back as saved, and the saved order is rebuilt, so the last-listed frmRalTotal
    // is active and last from back to front.
    EXPECT_EQ(total->geometry(), QRect(5, 6, 250, 140));
    EXPECT_EQ(deals->geometry(), QRect(40, 60, 260, 150));
    EXPECT_EQ(shell.area.activeSubWindow(), total);
    EXPECT_EQ(shell.windows.WindowsBackToFront().last(), total);
    // want holds the bits of both restored windows together.
    EXPECT_EQ(shell.want, std::uint32_t(wtTools | wtAllDeals));
    // ReadInterval is kept in seconds and turned into milliseconds: the default gives 1000, and
    // the 3 saved in the next test gives 3000.
    EXPECT_EQ(shell.pollMs, 1000);
    EXPECT_EQ(shell.requests, 0); // the log-on requests once for all of them
}

TEST_F(ShellSessionTest, MainSectionsHaveTheirDefaultsAndComeBackMarkedChanged)
{
    FilterRecords defaults;
    // The default records are fixed byte sequences, pinned here in full so that any change to a
    // default's length or bytes shows up.
    EXPECT_EQ(defaults.Own_dl.toHex(), QByteArray("0000000000000000000000000000000000000000") + "03c2f1e5" + "0000" + "0101");
    EXPECT_EQ(defaults.Zav_dl.toHex(), QByteArray("0100000001010000"));
    EXPECT_EQ(defaults.SwapOrder.toHex(), QByteArray("010101") + QByteArray(42, '0'));
    EXPECT_EQ(defaults.Sh_dl.toHex(), QByteArray("00000000"));

    // One sector with a default depo and trade and two pairs, the second with no trade; then two
    // traders, the first marked '+' and the second '-'.
    TPrivRec sector;
    sector.SectorId = 4;
    sector.DefaultDepo = QStringLiteral("D4");
    sector.DefaultTrade = QStringLiteral("T4");
    sector.Pairs[0] = {QStringLiteral("PD0"), QStringLiteral("PT0")};
    sector.Pairs[1] = {QStringLiteral("PD1"), QString()};
    WsSession.PrivTable = {sector};
    WsSession.TraderList = {{11, '+', {}, {}}, {12, '-', {}, {}}};
    {
        Shell shell(path());
        shell.settings.Options.DeleteToPackage = true;
        shell.settings.Options.ReadInterval = 3;
        shell.settings.SaveSettings();
        ASSERT_TRUE(shell.store.Save());
        const UserSettings &s = shell.store;
        // top_color and bot_color are saved with their default values, though the test never sets
        // them.
        EXPECT_EQ(s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("top_color"), 0), 65280);
        EXPECT_EQ(s.ReadInteger(QStringLiteral("main_color"), QStringLiteral("bot_color"), 0), 65535);
        // Only trader 11, the one marked '+', is written to Trad_list, and IsTraderMarked reads
        // the same mark back from the store.
        EXPECT_EQ(s.ValueNames(QStringLiteral("Trad_list")), QStringList{"11"});
        // Pair 0 of sector 4 is saved as SP4_0; pair 1, whose trade is empty, is not saved at all.
        EXPECT_TRUE(s.ValueExists(QStringLiteral("Sectors"), QStringLiteral("SP4_0")));
        EXPECT_FALSE(s.ValueExists(QStringLiteral("Sectors"), QStringLiteral("SP4_1")));
        EXPECT_TRUE(shell.settings.IsTraderMarked(s, 11));
        EXPECT_FALSE(shell.settings.IsTraderMarked(s, 12));
    }
    // Sector 4 is reset to a blank record whose pair 1 holds stale text, so the restore must fill
    // the saved fields and clear the pair that was not saved.
    WsSession.PrivTable[0] = TPrivRec();
    WsSession.PrivTable[0].SectorId = 4;
    WsSession.PrivTable[0].Pairs[1] = {QStringLiteral("stale"), QStringLiteral("stale")};
    Shell shell(path());
    // The filters go back to defaults first, so the change marks checked below come only from
    // reading the file.
    shell.settings.Filters.SetDefaults();
    bool deleteToPackage = false;
    // OptionsRestored passes the restored option flags; only the first, DeleteToPackage, is kept
    // here.
    shell.settings.OptionsRestored = [&](bool del, bool) { deleteToPackage = del; };
    shell.settings.RestoreSettings();
    EXPECT_TRUE(deleteToPackage);
    EXPECT_EQ(shell.pollMs, 3000);
    EXPECT_EQ(WsSession.PrivTable[0].DefaultDepo, QStringLiteral("D4"));
    EXPECT_EQ(WsSession.PrivTable[0].Pairs[0].Trade, QStringLiteral("PT0"));
    EXPECT_TRUE(WsSession.PrivTable[0].Pairs[1].Depo.isEmpty());
    EXPECT_TRUE(WsSession.PrivTable[0].Pairs[1].Trade.isEmpty());
    // read filter records are marked changed
    EXPECT_EQ(shell.settings.Filters.Sh_dl.toHex(), QByteArray("01000000"));
    EXPECT_EQ(shell.settings.Filters.Own_dl.mid(4, 4).toHex(), QByteArray("01000000"));
    EXPECT_EQ(shell.settings.Filters.Zav_dl.toHex(), QByteArray("0100000001010000"));
}

TEST(FilterRecordsTest, FieldAccessorsWriteTheirBytesAndKeepTheRest)
{
    FilterRecords r;
    EXPECT_TRUE(r.ShowOwnBuys());
    EXPECT_TRUE(r.ShowOwnSells());
    EXPECT_TRUE(r.SwapShowOwn() && r.SwapShowFirm() && r.SwapShowOthers());
    const QByteArray ownBefore = r.Own_dl;
    r.SetShowOwnBuys(false);
    r.SetRebuildOwnDeals(1);
    QByteArray expected = ownBefore;
    // SetShowOwnBuys(false) clears byte 26 and SetRebuildOwnDeals(1) writes byte 4; every other
    // byte of Own_dl must stay as before.
    expected[26] = 0;
    expected[4] = 1;
    EXPECT_EQ(r.Own_dl.toHex(), expected.toHex());

    r.SetSwapMinPrice(101.5);
    r.SetSwapMaxPrice(-0.25);
    r.SetSwapShowFirm(false);
    // The swap record keeps three show flags in its first three bytes, the min price in bytes 8 to
    // 15 and the max in bytes 16 to 23; turning the firm flag off zeroes byte 1.
    EXPECT_EQ(r.SwapOrder.toHex(), QByteArray("0100010000000000") + "0000000000605940" + "000000000000d0bf");
    EXPECT_EQ(r.SwapMinPrice(), 101.5);
    EXPECT_EQ(r.SwapMaxPrice(), -0.25);

    // a short record read from an old file reads as zeros and grows on a write
    r.Sh_dl = QByteArray(2, 0);
    EXPECT_EQ(r.RebuildAllDeals(), 0);
    r.SetRebuildAllDeals(-2);
    // Writing -2 grows the two-byte record to four bytes holding the 32-bit value.
    EXPECT_EQ(r.Sh_dl.toHex(), QByteArray("feffffff"));
}

TEST_F(ShellSessionTest, TheReadIntervalStaysInTheRefreshDialogsRange)
{
    // Stored values are kept within 1 to 10 seconds: 0, a negative and an unreadable value give
    // 1000 ms, 4 gives 4000, and 99 is held to 10000.
    for (auto [stored, ms] : {std::pair{"0", 1000}, {"-5", 1000}, {"4", 4000}, {"99", 10000}, {"x", 1000}}) {
        SCOPED_TRACE(stored);
        dir.write(QStringLiteral("trader1.ini"), QByteArray("[Timer]\r\nReadInterval=") + stored + "\r\n");
        // Each pass writes a fresh file and builds a new Shell, so nothing carries over between
        // values.
        Shell shell(path());
        shell.settings.RestoreSettings();
        EXPECT_EQ(shell.pollMs, ms);
    }
}

TEST_F(ShellSessionTest, CloseAllWindowsFreesThemAndDropsTheirWantBits)
{
    Shell shell(path());
    shell.windows.ShowOrCreate(QStringLiteral("frmRalTotal"));
    shell.windows.ShowOrCreate(QStringLiteral("frmSh_dl"));
    // wtInitialLoad belongs to no window and must survive the close; OpenQuoteWindows starts at 2
    // to show that closing resets the count.
    shell.want |= wtInitialLoad;
    WsWindows.OpenQuoteWindows = 2;
    shell.settings.CloseAllWindows();
    EXPECT_TRUE(shell.area.subWindowList().isEmpty());
    EXPECT_EQ(shell.want, std::uint32_t(wtInitialLoad));
    EXPECT_EQ(WsWindows.OpenQuoteWindows, 0);
    EXPECT_FALSE(shell.store.SectionExists(QStringLiteral("frmRalTotal"))); // freed, not saved
}

TEST_F(ShellSessionTest, SavingToAnotherFileLeavesTheUsersStoreAsItIs)
{
    // The Model section is one the session never writes; it is used to see that it is carried into
    // the other file.
    dir.write(QStringLiteral("trader1.ini"), "[Model]\r\nLeft=1\r\n");
    Shell shell(path());
    TkwForm *deals = shell.windows.ShowOrCreate(QStringLiteral("frmSh_dl"));
    deals->setGeometry(11, 12, 213, 114);
    deals->close(); // its layout is kept in memory only
    QTRY_VERIFY(shell.area.subWindowList().isEmpty());
    // Only frmRalTotal is open when the other file is saved.
    shell.windows.ShowOrCreate(QStringLiteral("frmRalTotal"))->setGeometry(1, 2, 203, 104);
    const QString other = dir.file(QStringLiteral("other.ini"));
    ASSERT_TRUE(shell.settings.SaveToFile(other));
    // the user's store keeps what was changed since log-on, and is not marked
    EXPECT_EQ(shell.store.ReadInteger(QStringLiteral("frmSh_dl"), QStringLiteral("Width"), 0), 213);
    EXPECT_FALSE(shell.store.SectionExists(QStringLiteral("Windows")));
    EXPECT_EQ(dir.read(QStringLiteral("trader1.ini")), QByteArray("[Model]\r\nLeft=1\r\n"));
    UserSettings saved(other);
    saved.Load();
    // The other file lists only the open window under Windows, yet carries the closed window's
    // layout and the Model section from the user's store.
    EXPECT_EQ(saved.ValueNames(QStringLiteral("Windows")), QStringList{"frmRalTotal"});
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("frmRalTotal"), QStringLiteral("Width"), 0), 203);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("frmSh_dl"), QStringLiteral("Width"), 0), 213);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Model"), QStringLiteral("Left"), 0), 1);
}

TEST_F(ShellSessionTest, RestoringFromAnotherFileThenSavingKeepsWhatItOpened)
{
    // The sample opens frmSh_dl with its own geometry; frmRalTotal, open beforehand, is closed by
    // the restore.
    dir.write(QStringLiteral("sample.ini"), "[Windows]\r\nfrmSh_dl=1\r\n[frmSh_dl]\r\nLeft=21\r\nTop=22\r\nWidth=223\r\n"
                                            "Height=124\r\nState=0\r\n");
    Shell shell(path());
    shell.windows.ShowOrCreate(QStringLiteral("frmRalTotal"));
    // requests is reset so that the single request counted afterwards comes from the restore.
    shell.requests = 0;
    ASSERT_TRUE(shell.settings.RestoreFromFile(dir.file(QStringLiteral("sample.ini"))));
    EXPECT_TRUE(QFile::exists(path())); // the user's file was written first
    ASSERT_EQ(shell.area.subWindowList().size(), 1);
    TkwForm *deals = shell.windows.Find(QStringLiteral("frmSh_dl"));
    ASSERT_NE(deals, nullptr);
    EXPECT_EQ(deals->geometry(), QRect(21, 22, 223, 124));
    EXPECT_EQ(shell.requests, 1);
    // A later save goes to the user's file, not the sample, and lists the window the restore
    // opened, with its width.
    shell.settings.SaveSettings();
    ASSERT_TRUE(shell.store.Save());
    UserSettings mine(path());
    mine.Load();
    EXPECT_EQ(mine.ValueNames(QStringLiteral("Windows")), QStringList{"frmSh_dl"});
    EXPECT_EQ(mine.ReadInteger(QStringLiteral("frmSh_dl"), QStringLiteral("Width"), 0), 223);
}

TEST(ExitDialogTest, OpensWithSaveChosenEveryTimeAndADismissalCancels)
{
    // Two rounds show that the dialog does not remember the previous choice: RGr0 is checked at
    // every opening, though RGr2 was confirmed the round before.
    for (int round = 0; round < 2; ++round) {
        bool preselected = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *d = qobject_cast<TEx_it *>(m);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Выход из системы"));
            preselected = d->findChild<QRadioButton *>(QStringLiteral("RGr0"))->isChecked();
            d->findChild<QRadioButton *>(QStringLiteral("RGr2"))->click();
            d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        // RGr2 confirmed with BitBtn1 gives ecClear.
        EXPECT_EQ(RunExitDialog(nullptr), ecClear);
        EXPECT_TRUE(preselected);
    }
    // Closing the dialog without BitBtn1 gives ecCancelExit.
    testsupport::answerNextModal([](QWidget *m) { m->close(); });
    EXPECT_EQ(RunExitDialog(nullptr), ecCancelExit);
}

TEST(ExitDialogTest, EachChoiceDoesWhatItSays)
{
    // Each case gives the dialog's answer and what must follow: the file's bytes, whether the
    // deals cache was saved and whether the stream was freed; only the cancel keeps the stream.
    struct Case {
        int choice;
        QByteArray file; // the settings file afterwards
        bool cache;
        bool streamFreed;
    } cases[] = {
        {ecSave, "[Params]\r\nPanel=0\r\n[frmX]\r\nLeft=5\r\n", true, true},
        {ecDontSave, "[Params]\r\nPanel=0\r\n", false, true},
        {ecClear, "", false, true},
        {ecCancelExit, "[Params]\r\nPanel=0\r\n", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        testsupport::TempDir dir;
        const QString path = dir.write(QStringLiteral("u.ini"), "[Params]\r\nPanel=0\r\n");
        UserSettings store(path);
        store.Load();
        bool cache = false, freed = false;
        // Each exit step is a callback, so the order ConfirmExit runs them in shows without a real
        // window: frmX Left=5 reaches the file only when WriteStore runs after SaveSettings.
        ExitSteps steps;
        steps.SaveSettings = [&] { store.WriteInteger(QStringLiteral("frmX"), QStringLiteral("Left"), 5); };
        steps.WriteStore = [&] { return store.Save(); };
        steps.SaveDealsCache = [&] { cache = true; };
        steps.ClearStore = [&] { store.Clear(); };
        steps.FreeStream = [&] { freed = true; };
        steps.AskChoice = [&](QWidget *) { return c.choice; };
        int exitChoice = 0;
        EXPECT_EQ(ConfirmExit(exitChoice, false, steps, nullptr), c.choice);
        EXPECT_EQ(dir.read(QStringLiteral("u.ini")), c.file);
        EXPECT_EQ(cache, c.cache);
        EXPECT_EQ(freed, c.streamFreed);
    }
    // after the reconnect time ran out: no question, the choice as it was
    int exitChoice = ecDontSave;
    bool asked = false, freed = false;
    ExitSteps steps;
    steps.AskChoice = [&](QWidget *) {
        asked = true;
        return int(ecSave);
    };
    steps.FreeStream = [&] { freed = true; };
    // With the second argument true, ConfirmExit returns the earlier ecDontSave without asking and
    // still frees the stream.
    EXPECT_EQ(ConfirmExit(exitChoice, true, steps, nullptr), ecDontSave);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(freed);
}

TEST_F(ShellSessionTest, Screenshot)
{
    // The folder for the image comes from the environment; without it the test is skipped, so
    // ordinary runs write no file.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // The file restores two overlapping windows and a sort on frmRalTotal's tree for the picture.
    dir.write(QStringLiteral("trader1.ini"),
              "[Windows]\r\nfrmSh_dl=1\r\nfrmRalTotal=1\r\n"
              "[frmSh_dl]\r\nLeft=20\r\nTop=15\r\nWidth=420\r\nHeight=180\r\nState=0\r\n"
              "[frmRalTotal]\r\nLeft=200\r\nTop=150\r\nWidth=430\r\nHeight=200\r\nState=0\r\n"
              "[frmRalTotal\\Tree\\]\r\nSortSectionTree=1\r\nSortDirTree=2\r\n");
    Shell shell(path());
    shell.area.resize(700, 420);
    shell.settings.RestoreSettings();
    // The short wait lets the restored windows lay out and paint before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(shell.area.grab().save(out + QStringLiteral("/shell_restored_windows.png")));
}

TEST_F(ShellSessionTest, TheMenusFileDialogsOfferIniFilesInTheProgramsFolder)
{
    Shell shell(path());
    shell.windows.ShowOrCreate(QStringLiteral("frmRalTotal"));
    QStringList filters;
    QString name;
    // The answer records the dialog's name and filters, checks that it opens in the given folder,
    // picks mine and accepts, closing the dialog as if confirmed.
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<QFileDialog *>(m);
        ASSERT_NE(d, nullptr);
        name = d->objectName();
        filters = d->nameFilters();
        EXPECT_EQ(QDir(d->directory()).absolutePath(), QDir(dir.path()).absolutePath());
        d->selectFile(dir.file(QStringLiteral("mine")));
        QMetaObject::invokeMethod(d, "accept");
    });
    shell.settings.SaveToChosenFile(nullptr, dir.path(), QStringLiteral("trader1"));
    EXPECT_EQ(name, QStringLiteral("SaDi"));
    EXPECT_EQ(filters, (QStringList{"INI - files (*.ini)", "All files (*)"}));
    // The chosen name mine is saved as mine.ini, holding the one open window.
    UserSettings mine(dir.file(QStringLiteral("mine.ini")));
    mine.Load();
    EXPECT_EQ(mine.ValueNames(QStringLiteral("Windows")), QStringList{"frmRalTotal"});

    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<QFileDialog *>(m);
        ASSERT_NE(d, nullptr);
        name = d->objectName();
        filters = d->nameFilters();
        d->reject();
    });
    // The open dialog is named OpDi and has its own filter texts; rejecting it restores nothing.
    shell.settings.RestoreFromChosenFile(nullptr, dir.path(), QStringLiteral("trader1"));
    EXPECT_EQ(name, QStringLiteral("OpDi"));
    // the file dialog folds the filter's double blank into one
    EXPECT_EQ(filters, (QStringList{"INI files (*.ini)", "all files (*)"}));
    EXPECT_EQ(shell.area.subWindowList().size(), 1); // cancelled: nothing closed
}

TEST_F(ShellSessionTest, AFileOfAnotherProgramGivesTheDefaults)
{
    // The file starts with binary bytes and holds values of wrong kinds and out of range, each of
    // which must fall back to a default without stopping the restore.
    dir.write(QStringLiteral("trader1.ini"), QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10) + "\r\n[Windows]\r\nfrmSh_dl=yes\r\nfrmRalTotal=1\r\n"
                                                                                           "[frmRalTotal]\r\nLeft=abc\r\nWidth=-5\r\nState=7\r\n"
                                                                                           "[frmRalTotal\\Tree\\ELHeader]\r\nSectionOrder=1;2;3\r\n"
                                                                                           "[frmRalTotal\\Tree\\]\r\nSortSectionTree=99\r\nSortDirTree=5\r\n"
                                                                                           "[Params]\r\nQuest=\r\n[main_color]\r\ntop_color=red\r\n"
                                                                                           "[Filters]\r\nIssFilter=FFFF\r\nfrmOwn_dl=00\r\n");
    Shell shell(path());
    shell.settings.RestoreSettings();
    // top_color=red gives the default 65280, an empty Quest keeps ConfirmActions on, a one-byte
    // frmOwn_dl keeps the default record, and the IssFilter hex loads no entry.
    EXPECT_EQ(shell.settings.Options.TopColor, 65280);
    EXPECT_TRUE(shell.settings.Options.ConfirmActions);
    EXPECT_EQ(shell.settings.Filters.Own_dl, FilterRecords().Own_dl);
    EXPECT_EQ(WsSession.IssFilter.Count(), 0);
    // yes is not read as true, so only frmRalTotal opens.
    ASSERT_EQ(shell.area.subWindowList().size(), 1);
    TkwForm *total = shell.windows.Find(QStringLiteral("frmRalTotal"));
    ASSERT_NE(total, nullptr);
    // Its bad Left, negative Width and State 7 still leave a positive width and a window neither
    // minimised nor maximised.
    EXPECT_GT(total->width(), 0);
    EXPECT_EQ(total->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
    auto *table = dynamic_cast<TTestTable *>(total);
    // A sort section of 99 is refused, leaving no sort, and the SectionOrder value leaves column 0
    // at visual position 0.
    EXPECT_EQ(table->ElTree->SortSection(), -1);
    EXPECT_EQ(table->ElTree->header()->visualIndex(0), 0);
}
