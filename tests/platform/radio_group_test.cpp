// The project's radio group by keys: one Tab stop on the checked button, an
// arrow that chooses and reports the choice once.
#include "platform/radio_group.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct Window {
    QWidget w;
    QLineEdit *before = new QLineEdit(&w);
    platform::RadioGroup *group =
        new platform::RadioGroup(QStringLiteral("RGOut"), QStringLiteral("Устройство вывода"),
                                 {QStringLiteral("Printer"), QStringLiteral("PreView"), QStringLiteral("File")}, &w);
    QPushButton *after = new QPushButton(QStringLiteral("OK"), &w);

    Window()
    {
        auto *lay = new QVBoxLayout(&w);
        lay->addWidget(before);
        lay->addWidget(group);
        lay->addWidget(after);
    }
    void show()
    {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // The control Tab from the field before the group lands on.
    QWidget *tabIn()
    {
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        return QApplication::focusWidget();
    }
};

} // namespace

TEST(RadioGroup, TabLandsOnTheCheckedButtonOrTheFirstWhileNoneIsChecked)
{
    Window none;
    ASSERT_NO_FATAL_FAILURE(none.show());
    EXPECT_EQ(none.tabIn(), none.group->Button(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), none.after); // one stop for the whole group
    QTest::keyClick(none.after, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), none.group->Button(0));

    Window checked;
    checked.group->SetItemIndex(1);
    ASSERT_NO_FATAL_FAILURE(checked.show());
    EXPECT_EQ(checked.tabIn(), checked.group->Button(1));
    checked.after->setFocus();
    QTest::keyClick(checked.after, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), checked.group->Button(1));

    // the index set from code moves the stop, and reports nothing
    QSignalSpy clicked(checked.group, &platform::RadioGroup::clicked);
    checked.group->SetItemIndex(2);
    EXPECT_EQ(checked.tabIn(), checked.group->Button(2));
    EXPECT_TRUE(clicked.isEmpty());
}

TEST(RadioGroup, AnArrowChoosesAndReportsOnce)
{
    for (const int start : {-1, 1}) {
        SCOPED_TRACE(start);
        Window win;
        win.group->SetItemIndex(start);
        ASSERT_NO_FATAL_FAILURE(win.show());
        QSignalSpy clicked(win.group, &platform::RadioGroup::clicked);
        QWidget *in = win.tabIn();
        const int from = start < 0 ? 0 : start;
        ASSERT_EQ(in, win.group->Button(from));

        QTest::keyClick(in, Qt::Key_Down);
        EXPECT_EQ(win.group->ItemIndex(), from + 1);
        EXPECT_EQ(QApplication::focusWidget(), win.group->Button(from + 1));
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked[0][0].toInt(), from + 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(win.group->ItemIndex(), from);
        ASSERT_EQ(clicked.size(), 2);
        EXPECT_EQ(clicked[1][0].toInt(), from);
        // and Tab comes back to the button chosen last
        EXPECT_EQ(win.tabIn(), win.group->Button(from));
    }
}

TEST(RadioGroup, AnArrowChoosesInAWindowWithoutTheKeyboardAndStopsAtTheEnds)
{
    // the window has not got the keyboard yet (another one still has it)
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Window win;
    win.group->SetItemIndex(0);
    win.w.show();
    ASSERT_NE(QApplication::activeWindow(), &win.w);
    QSignalSpy clicked(win.group, &platform::RadioGroup::clicked);
    win.group->Button(0)->setFocus();

    QTest::keyClick(win.group->Button(0), Qt::Key_Down);
    EXPECT_EQ(win.group->ItemIndex(), 1);
    QTest::keyClick(win.group->Button(1), Qt::Key_Right);
    EXPECT_EQ(win.group->ItemIndex(), 2);
    QTest::keyClick(win.group->Button(2), Qt::Key_Down); // the last: nothing further
    EXPECT_EQ(win.group->ItemIndex(), 2);
    QTest::keyClick(win.group->Button(2), Qt::Key_Left);
    EXPECT_EQ(win.group->ItemIndex(), 1);
    ASSERT_EQ(clicked.size(), 3);
    EXPECT_EQ(clicked[2][0].toInt(), 1);
    EXPECT_EQ(win.w.focusWidget(), win.group->Button(1));
}
