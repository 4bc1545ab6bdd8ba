// A button an operation disables keeps the keyboard in its window.
#include "platform/focus_keeper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace {

// "Установить" and "Закрыть" in a panel under a list that holds the focus
// meanwhile, as the updater's and the packages' windows have them.
struct Window {
    // Members are built in declaration order, so w must come first and panel before install: each
    // later widget takes an earlier one as its Qt parent, which also deletes it with w.
    QWidget w;
    QListWidget *list = new QListWidget(&w);
    QWidget *panel = new QWidget(&w);
    QPushButton *install = new QPushButton(QStringLiteral("Установить"), panel);
    QPushButton *close = new QPushButton(QStringLiteral("Закрыть"), &w);

    // The widgets are created as list, install, close, which is also their Tab order. The Tab test
    // relies on Tab from the list skipping a disabled install and landing on close.
    Window()
    {
        list->addItems({QStringLiteral("freshen"), QStringLiteral("tarvo_tw")});
        auto *p = new QHBoxLayout(panel);
        p->addWidget(install);
        auto *lay = new QVBoxLayout(&w);
        lay->addWidget(list);
        lay->addWidget(panel);
        lay->addWidget(close);
    }
    // ASSERT_TRUE in this void helper returns only from show(), so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test when the window never becomes active.
    void show()
    {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

} // namespace

// Runs once disabling the button itself and once disabling its parent panel, which leaves install
// disabled only through its parent. In both runs the disable happens inside the button's own
// click, while it holds the focus.
TEST(FocusKeeper, ADisabledControlLeavesTheFocusOnTheHolderAndTakesItBack)
{
    struct Case {
        const char *name;
        bool panel; // the whole panel is disabled, not the button
    };
    for (const Case &c : {Case{"button", false}, Case{"panel", true}}) {
        SCOPED_TRACE(c.name);
        Window win;
        ASSERT_NO_FATAL_FAILURE(win.show());
        QWidget *control = c.panel ? win.panel : static_cast<QWidget *>(win.install);
        int closed = 0;
        // Counting Close clicks shows that the focus leaving install did not fall to the next
        // enabled button and press it.
        QObject::connect(win.close, &QPushButton::clicked, [&closed] { ++closed; });
        QObject::connect(win.install, &QPushButton::clicked,
                         [&] { platform::setEnabledKeepingFocus(control, false, win.list); });
        win.install->setFocus();

        // The key click sends a press and a release, and the button clicks on the release, so the
        // handler disables the focused button in the middle of that key event.
        QTest::keyClick(win.install, Qt::Key_Space);
        EXPECT_FALSE(win.install->isEnabled());
        EXPECT_EQ(QApplication::activeWindow(), &win.w);
        EXPECT_EQ(QApplication::focusWidget(), win.list);
        EXPECT_EQ(closed, 0);

        // Enabling again while the list still holds the focus it got from the disable hands the
        // focus back to install.
        platform::setEnabledKeepingFocus(control, true, win.list);
        EXPECT_TRUE(win.install->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), win.install);
    }
}

// The user works in the holder meanwhile (a key, a click): the keyboard
// stays there when the control comes back, and the next Space presses
// nothing by surprise.
TEST(FocusKeeper, AKeyOrAClickInTheHolderEndsItsClaim)
{
    struct Case {
        const char *name;
        std::function<void(QListWidget *)> use;
    };
    const Case cases[] = {
        {"Space", [](QListWidget *l) { QTest::keyClick(l, Qt::Key_Space); }},
        {"Down", [](QListWidget *l) { QTest::keyClick(l, Qt::Key_Down); }},
        {"click", [](QListWidget *l) {
             // Mouse events go to the list's viewport at the centre of the second item, so the
             // click lands on an item.
             QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(1)).center());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window win;
        ASSERT_NO_FATAL_FAILURE(win.show());
        int installed = 0;
        QObject::connect(win.install, &QPushButton::clicked, [&installed] { ++installed; });
        win.install->setFocus();
        platform::setEnabledKeepingFocus(win.install, false, win.list);
        ASSERT_EQ(QApplication::focusWidget(), win.list);
        c.use(win.list);
        platform::setEnabledKeepingFocus(win.install, true, win.list);
        EXPECT_EQ(QApplication::focusWidget(), win.list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(installed, 0);
    }
}

// Tab from the list skips the disabled install and reaches close, and enabling must not pull the
// focus back. The second disable is made while install lacks the focus, so it must leave no claim
// behind.
TEST(FocusKeeper, EnablingStealsNoFocusTheUserMoved)
{
    Window win;
    ASSERT_NO_FATAL_FAILURE(win.show());
    win.install->setFocus();
    platform::setEnabledKeepingFocus(win.install, false, win.list);
    ASSERT_EQ(QApplication::focusWidget(), win.list);
    QTest::keyClick(win.list, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), win.close);
    platform::setEnabledKeepingFocus(win.install, true, win.list);
    EXPECT_EQ(QApplication::focusWidget(), win.close);
    // and a later disable without the focus remembers nothing stale
    platform::setEnabledKeepingFocus(win.install, false, win.list);
    platform::setEnabledKeepingFocus(win.install, true, win.list);
    EXPECT_EQ(QApplication::focusWidget(), win.close);
}

TEST(FocusKeeper, AWindowWithoutTheKeyboardKeepsItsFocusOnTheHolderToo)
{
    Window win;
    ASSERT_NO_FATAL_FAILURE(win.show());
    win.install->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    // Another top-level window takes the activation, so win.w keeps only its own remembered focus
    // widget, which the checks read through win.w.focusWidget().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // the run ends while another window has the keyboard
    platform::setEnabledKeepingFocus(win.install, false, win.list);
    EXPECT_EQ(win.w.focusWidget(), win.list);
    platform::setEnabledKeepingFocus(win.install, true, win.list);
    EXPECT_EQ(win.w.focusWidget(), win.install);
    win.w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win.w));
    EXPECT_EQ(QApplication::focusWidget(), win.install);
}
