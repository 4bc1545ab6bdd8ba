// The modal reference windows "Депоненты" and "Переводы между разделами" as
// the main window opens them from its menu: centred on the main window with
// the title bar on the screen, and closed by Esc. The modal table windows
// "Лимиты ", "Значения по умолчанию", the instrument chooser and the swap
// orders' filter: Enter on a row presses none of their buttons.
#include "market/collateral/NClient.h"
#include "market/collateral/Ndiv_acc.h"
#include "market/market_windows.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "workstation/Ral_main.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace workstation;

namespace {

class ModalWindowsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }
    int simCount(const QString &text)
    {
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, {});
            if (rows.ok() && !rows.value().isEmpty())
                n = rows.value()[0][0].toInt();
        });
        return n;
    }
};

} // namespace

TEST_F(ModalWindowsE2E, ReferenceWindowsOpenCentredOnTheMainWindowAndEscClosesThem)
{
    ASSERT_TRUE(startAs(QStringLiteral("chief1"), QStringLiteral("chief")));
    w->resize(1000, 700);
    w->move(300, 200);
    w->show();
    ASSERT_TRUE(waitForLoad());
    const QPoint centre = w->frameGeometry().center();
    const struct {
        const char *item;
        const char *title;
    } cases[] = {{"N5", "Депоненты"}, {"N44", "Переводы между разделами"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        QAction *a = w->Item(QString::fromLatin1(c.item));
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->isEnabled());
        QString title;
        QRect frame;
        bool escClosed = false;
        testsupport::answerNextModal(
            [&](QWidget *m) {
                title = m->windowTitle();
                frame = m->frameGeometry();
                // Esc where the user types: the window's focused field or table
                QWidget *focus = m->focusWidget() ? m->focusWidget() : m;
                QTest::keyClick(focus, Qt::Key_Escape);
                escClosed = !m->isVisible();
                if (!escClosed)
                    m->close(); // the test goes on
            },
            60000);
        a->trigger(); // returns once the window closed
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_TRUE(escClosed);
        EXPECT_LE((frame.center() - centre).manhattanLength(), 4) << frame.x() << "," << frame.y();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(frame.topLeft())) << "the title bar is on the screen";
    }
}

// Whichever button had the focus last (as Tab or a click leaves it), a click
// on a row and Enter leave the window open, open no other window and send
// nothing: these windows act only on a pressed button, and none of their
// buttons is the default one.
TEST_F(ModalWindowsE2E, EnterOnATableWindowsRowPressesNoButton)
{
    ASSERT_TRUE(startAs(QStringLiteral("chief1"), QStringLiteral("chief")));
    w->show();
    ASSERT_TRUE(waitForLoad());
    const QString limitsSql = QStringLiteral("SELECT count(*) FROM proxy_account");
    const int limits = simCount(limitsSql);
    ASSERT_GT(limits, 0);
    const struct {
        const char *item, *title, *grid;
    } cases[] = {{"N6", "Лимиты ", "DBGrid"},
                 {"N72", "Значения по умолчанию", "ElTree"},
                 {"N38", "Выбор финансовых инструментов", "ElTreeLeft"},
                 {"N38", "Выбор финансовых инструментов", "ElTreeLeft"}, // the chooser is kept: a second use
                 {"N17", "Фильтр своп-заявок", "ElTreeLeft"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        QAction *a = w->Item(QString::fromLatin1(c.item));
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->isEnabled());
        QString title;
        QStringList pressed; // the buttons Enter pressed, and the windows it opened
        testsupport::answerNextModal(
            [&](QWidget *m) {
                title = m->windowTitle();
                auto *grid = m->findChild<QAbstractItemView *>(QString::fromLatin1(c.grid));
                if (!grid || grid->model()->rowCount() == 0) {
                    pressed << QStringLiteral("no rows");
                    m->close();
                    return;
                }
                const QList<QPushButton *> buttons = m->findChildren<QPushButton *>();
                QObject context;
                for (QPushButton *b : buttons)
                    QObject::connect(b, &QPushButton::clicked, &context, [&pressed, b] { pressed << b->text(); });
                // a window that Enter opens is recorded and closed at once
                QTimer other;
                QObject::connect(&other, &QTimer::timeout, &context, [&pressed, m] {
                    QWidget *o = QApplication::activeModalWidget();
                    if (o && o != m) {
                        pressed << QStringLiteral("opened ") + o->windowTitle();
                        o->close();
                    }
                });
                other.start(5);
                const QRect row = grid->visualRect(grid->model()->index(0, 0));
                for (QPushButton *b : buttons) {
                    if (!b->isVisible() || b->focusPolicy() == Qt::NoFocus)
                        continue;
                    SCOPED_TRACE(b->text().toStdString());
                    b->setFocus(Qt::TabFocusReason); // as Tab or a click leaves it
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
                    QTest::keyClick(grid, Qt::Key_Return);
                    if (!m->isVisible()) {
                        pressed << QStringLiteral("closed");
                        return;
                    }
                }
                m->close();
            },
            60000);
        a->trigger(); // returns once the window closed
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_TRUE(pressed.isEmpty()) << pressed.join(" | ").toStdString();
        EXPECT_EQ(simCount(limitsSql), limits) << "no limit was removed";
    }
}
