// The shell as the main window holds it: its menu items, the user's file at
// the session load, and the exit.
#include "support/modal_answer.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/test_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>

using namespace workstation;

namespace {

// Builds the ten named actions the shell looks up, each disabled at the start, so any item found
// enabled after BindMenu was switched on by the shell; owner parents and deletes them all.
struct Menu {
    Menu()
    {
        for (const char *name : {"N2", "N10", "N33", "N35", "N36", "N55", "N56", "N58", "N13", "N9"}) {
            auto *a = new QAction(QString::fromLatin1(name), &owner);
            a->setObjectName(QString::fromLatin1(name));
            a->setEnabled(false);
            items.insert(a->objectName(), a);
        }
        items["N58"]->setCheckable(true);
        items["N13"]->setCheckable(true);
    }
    QObject owner;
    QHash<QString, QAction *> items;
};

// Queues the answer for the next modal exit dialog: RGr plus the choice's number selects it, so
// each ec constant doubles as a button suffix, and BitBtn1 confirms; it is queued before the call
// that opens the dialog.
void answerExit(int item)
{
    testsupport::answerNextModal([item](QWidget *m) {
        m->findChild<QRadioButton *>(QStringLiteral("RGr%1").arg(item))->click();
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
}

class MainShellTest : public ::testing::Test {
protected:
    void SetUp() override { ClearGlobalData(); }
    void TearDown() override { ClearGlobalData(); }
    testsupport::TempDir dir;
    Menu menu;
    QMdiArea area;
    // Members are built in declaration order, so menu and area exist when shell is made; the item
    // lookup returns the fixture's action, or a null pointer for a name not in the hash, and the
    // stream getter returns no stream.
    MainShell shell{&area, &area, [this](const QString &n) { return menu.items.value(n); }, [] { return static_cast<TTradeStream *>(nullptr); }};
};

} // namespace

TEST_F(MainShellTest, BindsTheMenuToTheWindowsAndTheSettings)
{
    shell.Windows.SetFactory(QStringLiteral("frmOwn_dl"), [](UserSettings *s) {
        return CreateForm<shelltest::TTestTable>(QStringLiteral("frmOwn_dl"), s);
    });
    shell.Windows.SetFactory(QStringLiteral("frmRepoP_Trans"), [](UserSettings *s) {
        return CreateForm<shelltest::TTestTable>(QStringLiteral("frmRepoP_Trans"), s);
    });
    area.show();
    shell.BindMenu();
    // After BindMenu four items stay off and six come on; the split comes from the shell, since
    // the fixture left all ten disabled.
    for (const char *name : {"N2", "N10", "N36", "N9"})
        EXPECT_FALSE(menu.items[name]->isEnabled()) << name;
    for (const char *name : {"N33", "N35", "N55", "N56", "N58", "N13"})
        EXPECT_TRUE(menu.items[name]->isEnabled()) << name;
    // the REPO contracts come with the own deals
    menu.items["N35"]->trigger();
    // One trigger of N35 leaves two windows: frmOwn_dl must exist and frmRepoP_Trans must be the
    // active sub-window.
    EXPECT_NE(shell.Windows.Find(QStringLiteral("frmOwn_dl")), nullptr);
    EXPECT_EQ(area.activeSubWindow(), shell.Windows.Find(QStringLiteral("frmRepoP_Trans")));
    menu.items["N58"]->trigger();
    EXPECT_TRUE(shell.Settings.Options.DeleteToPackage);
}

TEST_F(MainShellTest, LoadsTheUsersFileAndRestoresTheOptionsMarks)
{
    // The file sets two Params flags, Delst and Inpst, which come back as the checked marks of N58
    // and N13 after RestoreAtLogOn.
    dir.write(QStringLiteral("trader1.ini"), "[Params]\r\nDelst=1\r\nInpst=1\r\n");
    shell.BindMenu();
    // ConfirmActions is forced false before the load, so finding it true afterwards shows that the
    // load resets the options rather than keeping what was in memory.
    shell.Settings.Options.ConfirmActions = false;
    shell.LoadUserSettings(dir.path(), QStringLiteral("trader1"));
    EXPECT_EQ(shell.Store.Path(), dir.file(QStringLiteral("trader1.ini")));
    EXPECT_TRUE(shell.Settings.Options.ConfirmActions); // defaults first
    shell.RestoreAtLogOn();
    EXPECT_TRUE(menu.items["N58"]->isChecked());
    EXPECT_TRUE(menu.items["N13"]->isChecked());
    // a name that is no file name keeps the settings in memory
    shell.LoadUserSettings(dir.path(), QStringLiteral("../x"));
    EXPECT_TRUE(shell.Store.Path().isEmpty());
}

TEST_F(MainShellTest, TheExitSavesLeavesClearsOrStays)
{
    const QByteArray original = "[Params]\r\nPanel=1\r\n";
    // Each pass rewrites the original file and reloads it into the same shell, so every choice
    // starts from identical content.
    for (int item : {ecDontSave, ecCancelExit, ecClear, ecSave}) {
        SCOPED_TRACE(item);
        dir.write(QStringLiteral("trader1.ini"), original);
        shell.LoadUserSettings(dir.path(), QStringLiteral("trader1"));
        bool freed = false;
        answerExit(item);
        // ConfirmExit returns true when the exit goes ahead, and the free callback runs in exactly
        // those cases; only the cancel leaves both false.
        EXPECT_EQ(shell.ConfirmExit(false, [&] { freed = true; }), item != ecCancelExit);
        EXPECT_EQ(freed, item != ecCancelExit);
        const QByteArray after = dir.read(QStringLiteral("trader1.ini"));
        // Clear leaves an empty file, Save writes the session settings with top_color 65280 under
        // main_color, and the other two leave the file byte for byte as written.
        if (item == ecClear) {
            EXPECT_TRUE(after.isEmpty());
        } else if (item == ecSave) {
            EXPECT_TRUE(after.contains("[main_color]\r\ntop_color=65280\r\n")) << after.toStdString();
        } else {
            EXPECT_EQ(after, original);
        }
    }
}
