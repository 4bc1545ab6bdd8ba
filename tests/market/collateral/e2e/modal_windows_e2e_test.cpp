// The modal reference windows "Депоненты" and "Переводы между разделами" as
// the main window opens them from its menu: centred on the main window with
// the title bar on the screen, and closed by Esc.
#include "market/collateral/NClient.h"
#include "market/collateral/Ndiv_acc.h"
#include "market/market_windows.h"
#include "support/main_window_fixture.h"
#include "workstation/Ral_main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace workstation;

namespace {

class ModalWindowsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }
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
