// F10 in the trading window as the program builds it, logged in against the
// simulated exchange, with no window in its main area: right after the
// log-in and after the last window has closed. The keys go through the
// window system to whatever has the keyboard, as a user's keys go.
#include "support/main_window_fixture.h"
#include "workstation/main/tarvo_tw_modules.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

using namespace workstation;

namespace {

class MenuBarKeysE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }

    QList<QAction *> barItems() const
    {
        QList<QAction *> items;
        for (QAction *a : w->menuBar()->actions())
            if (a->isVisible() && !a->isSeparator())
                items << a;
        return items;
    }
    void key(Qt::Key k) { QTest::keyClick(w->windowHandle(), k); }
};

} // namespace

// F10 marks the bar's first item, Right the next one; Down opens the first
// item's menu, Esc closes it and Esc again ends the marking; after a window
// has opened and closed the same. (Before, F10 marked nothing while the main
// area held no window: no control had the keyboard to hear it.)
TEST_F(MenuBarKeysE2E, F10WorksWithNoWindowInTheMainArea)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    w->resize(1100, 750);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QMenuBar *bar = w->menuBar();
    const QList<QAction *> items = barItems();
    ASSERT_GE(items.size(), 2);
    ASSERT_NE(items[0]->menu(), nullptr);

    for (const bool afterAWindow : {false, true}) {
        SCOPED_TRACE(afterAWindow ? "after the last window closed" : "after the log-in");
        if (afterAWindow) {
            QAction *open = w->Item(QStringLiteral("N4"));
            ASSERT_TRUE(open && open->isVisible() && open->isEnabled());
            open->trigger();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->MdiArea->activeSubWindow() != nullptr; }));
            w->MdiArea->closeAllSubWindows();
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QMdiSubWindow *s : w->MdiArea->subWindowList())
                    if (s->isVisible())
                        return false;
                return true;
            }));
        }
        ASSERT_FALSE(bar->hasFocus());
        key(Qt::Key_F10);
        ASSERT_TRUE(bar->hasFocus());
        EXPECT_EQ(bar->activeAction(), items[0]);
        key(Qt::Key_Right);
        EXPECT_EQ(bar->activeAction(), items[1]);
        key(Qt::Key_Left);
        key(Qt::Key_Down);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == items[0]->menu(); }));
        key(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !items[0]->menu()->isVisible(); }));
        key(Qt::Key_Escape); // the bar marks nothing (no control had the keyboard to get it back)
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == nullptr; }));
    }
}
