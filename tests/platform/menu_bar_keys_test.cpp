// The menu bar by keys, as every window program has it (the tests' main
// installs the desktop keys, and with them these), on a window whose bar
// holds a pop-up menu and a plain command, as the trading window's and the
// report module's bars do.
#include "platform/menu_bar_keys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

struct BarWindow {
    BarWindow()
    {
        file = w.menuBar()->addMenu(QStringLiteral("Файл"));
        open = file->addAction(QStringLiteral("Открыть"));
        exit = w.menuBar()->addAction(QStringLiteral("Выход"));
        field = new QLineEdit(&w);
        w.setCentralWidget(field);
        w.resize(400, 200);
        w.show();
        w.activateWindow();
        field->setFocus();
    }
    QImage look(QAction *a) { return w.menuBar()->grab(w.menuBar()->actionGeometry(a)).toImage(); }
    void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, k); }

    QMainWindow w;
    QMenu *file = nullptr;
    QAction *open = nullptr, *exit = nullptr;
    QLineEdit *field = nullptr;
};

} // namespace

// F10 marks the first item as Alt does, the arrows move the mark (a pop-up's
// item and a plain command alike drawn marked), Down opens the pop-up, Esc
// closes it and Esc again gives the keyboard back to the field; F10 on the
// bar gives it back as well.
TEST(MenuBarKeys, F10WalksTheBarAndMarksTheItemTheKeyboardStandsOn)
{
    BarWindow b;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b.w));
    QMenuBar *bar = b.w.menuBar();
    const QImage plainFile = b.look(b.file->menuAction()), plainExit = b.look(b.exit);
    b.key(Qt::Key_F10);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(bar->activeAction(), b.file->menuAction());
    EXPECT_NE(b.look(b.file->menuAction()), plainFile);
    b.key(Qt::Key_Right);
    EXPECT_EQ(bar->activeAction(), b.exit);
    EXPECT_NE(b.look(b.exit), plainExit);
    EXPECT_EQ(b.look(b.file->menuAction()), plainFile);
    b.key(Qt::Key_Left);
    b.key(Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.file->isVisible(); }));
    QTest::keyClick(b.file, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.file->isVisible(); }));
    b.key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.field->hasFocus(); }));
    EXPECT_EQ(b.look(b.file->menuAction()), plainFile);
    // F10 twice: the bar takes the keyboard and gives it back
    b.key(Qt::Key_F10);
    EXPECT_TRUE(bar->hasFocus());
    b.key(Qt::Key_F10);
    EXPECT_TRUE(b.field->hasFocus());
    EXPECT_EQ(b.look(b.file->menuAction()), plainFile);
}
