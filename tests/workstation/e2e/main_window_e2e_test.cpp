// The main window as the program builds it, against the simulated exchange:
// every menu title opens its menu where the mouse clicks it, new windows
// cascade, "Мозаика" keeps the windows inside the main window, the chief
// trader's options ask for the deals at once, the totals export says when its
// filter chose nothing, the order dialog shows all its tabs. With
// TARVO_SCREENSHOT_DIR set the menu, the tiled windows and the order dialog
// leave pictures.
#include "market/deals/NSh_dl.h"
#include "orders/Inp_or.h"
#include "orders/NZav_w.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/exports/Wrinfil.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/main_shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace workstation;

namespace {

// The items of the table windows the menu opens without a dialog first.
const char *const kTableItems[] = {"N4", "N2", "N9", "N70", "N64", "N33", "N10", "N35", "N40", "N11",
                                   "N29", "N19", "N59", "N15", "N66", "N67", "N36", "N39", "N25"};

class MainWindowE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }

    // Logs in as user and shows the main window at that size.
    bool start(const QString &user, const QString &password, QSize size)
    {
        if (!logIn(user, password))
            return false;
        w->resize(size);
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
    // The item as the user chooses it: false when the menu does not offer it.
    bool choose(const char *item)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a || !a->isVisible() || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    QList<QMdiSubWindow *> shownWindows() const
    {
        QList<QMdiSubWindow *> r;
        for (QMdiSubWindow *s : w->MdiArea->subWindowList(QMdiArea::CreationOrder))
            if (!s->isHidden() && !s->isMinimized())
                r << s;
        return r;
    }
    // With TARVO_SCREENSHOT_DIR set: the picture of widget, with the popups
    // drawn where they stand on the screen.
    void shot(QWidget *widget, const char *name, const QList<QWidget *> &popups = {})
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        QPixmap picture = widget->grab();
        QPainter painter(&picture);
        for (QWidget *p : popups)
            painter.drawPixmap(widget->mapFromGlobal(p->mapToGlobal(QPoint(0, 0))), p->grab());
        painter.end();
        const QString file = QStringLiteral("%1/%2.png").arg(dir, QString::fromLatin1(name));
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
};

} // namespace

TEST_F(MainWindowE2E, EveryMenuTitleOpensItsMenuWhereTheMouseClicksIt)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1024, 700)))
        << script->boxes.join(" | ").toStdString();
    QMenuBar *bar = w->menuBar();
    // the status bar's strip lies below the windows' area, clear of the menu
    EXPECT_GE(w->Panel->geometry().top(), w->centralWidget()->geometry().bottom());
    int titles = 0;
    for (QAction *title : bar->actions()) {
        if (!title->isVisible() || !title->menu())
            continue;
        SCOPED_TRACE(title->text().toStdString());
        ++titles;
        ASSERT_TRUE(title->isEnabled());
        QMenu *menu = title->menu();
        // the click goes to whatever the window shows at the title's place
        const QPoint at = bar->mapTo(w.get(), bar->actionGeometry(title).center());
        QWidget *under = w->childAt(at);
        ASSERT_NE(under, nullptr);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(w->mapToGlobal(at)));
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
        if (title->objectName() == QLatin1String("N3"))
            shot(w.get(), "menu_opened_by_click", {menu});
        menu->hide();
        QTRY_VERIFY(!menu->isVisible());
    }
    EXPECT_EQ(titles, 6); // "Справочники" to "Справка"
}

TEST_F(MainWindowE2E, NewWindowsCascadeFromTheLastOne)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1600, 1000)))
        << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->MdiArea->subWindowList().isEmpty()); // nothing saved for this user
    for (const char *item : {"N10", "N36", "N4"})
        ASSERT_TRUE(choose(item)) << item;
    const QList<QMdiSubWindow *> windows = shownWindows();
    ASSERT_EQ(windows.size(), 3);
    const QRect room = w->MdiArea->viewport()->rect();
    const int step = windows[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows[0]);
    EXPECT_EQ(windows[0]->pos(), QPoint(0, 0));
    for (int i = 1; i < windows.size(); ++i) {
        SCOPED_TRACE(windows[i]->objectName().toStdString());
        EXPECT_EQ(windows[i]->pos(), windows[i - 1]->pos() + QPoint(step, step));
        EXPECT_TRUE(room.contains(windows[i]->geometry()));
    }
}

TEST_F(MainWindowE2E, TilingFitsTheWindowsIntoTheAreaAndKeepsTheMainWindowsSize)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1000, 640)))
        << script->boxes.join(" | ").toStdString();
    for (const char *item : kTableItems)
        choose(item);
    ASSERT_GE(shownWindows().size(), 12);
    w->MdiArea->subWindowList().constFirst()->showMinimized(); // an icon keeps its row
    ASSERT_TRUE(w->Item(QStringLiteral("Tile1"))->isEnabled());
    // in a small main window the windows overlap rather than go below their
    // minimum, every title bar in view; in a large one they share the area
    const QSize sizes[] = {QSize(1000, 640), QSize(1600, 1000)};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        QApplication::processEvents();
        w->Item(QStringLiteral("Tile1"))->trigger();
        QApplication::processEvents();
        EXPECT_EQ(w->size(), size);
        const QRect room = w->MdiArea->viewport()->rect();
        const QList<QMdiSubWindow *> windows = shownWindows();
        const QList<QMdiSubWindow *> stacked = w->MdiArea->subWindowList(QMdiArea::StackingOrder);
        for (int i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(windows[i]->objectName().toStdString());
            const QRect g = windows[i]->geometry();
            EXPECT_TRUE(room.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
            EXPECT_GE(g.height(), windows[i]->minimumSizeHint().height());
            EXPECT_GE(g.width(), windows[i]->minimumSizeHint().width());
            const int title = windows[i]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows[i]);
            const QRect titleBar(g.topLeft(), QSize(g.width(), title));
            for (int j = i + 1; j < windows.size(); ++j) {
                if (size.width() == 1600) {
                    EXPECT_FALSE(g.intersects(windows[j]->geometry())) << windows[j]->objectName().toStdString();
                }
            }
            for (auto k = stacked.indexOf(windows[i]) + 1; k < stacked.size(); ++k) {
                if (!stacked[k]->isMinimized() && !stacked[k]->isHidden()) {
                    EXPECT_FALSE(stacked[k]->geometry().contains(titleBar))
                        << "title bar under " << stacked[k]->objectName().toStdString();
                }
            }
        }
    }
    shot(w.get(), "windows_tiled");
}

TEST_F(MainWindowE2E, ChiefTraderOptionsAskTheExchangeForTheDealsAtOnce)
{
    ASSERT_TRUE(start(QStringLiteral("chief1"), QStringLiteral("chief"), QSize(1024, 700)))
        << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(choose("N10"));
    TTradeStream *s = w->Stream();
    ASSERT_NE(s, nullptr);
    // a poll interval far beyond the test: only a request of the program's own fetches data
    constexpr int kHour = 3600 * 1000;
    s->SetPollInterval(kHour);
    s->RequestNow();
    ASSERT_TRUE(QTest::qWaitFor([s] { return s->CurrentPollInterval() == kHour && s->PollTimerActive(); }, 5000));
    QTest::qWait(300); // the last reply in flight lands
    const int before = s->DealCount();
    // a trader of the firm buys from the other firm's offer meanwhile
    sim().runOnSimThread([this] {
        sim::MatchingEngine engine(sim().db());
        sim::NewOrder o;
        o.issueId = 1002;
        o.partId = 1;
        o.traderId = 102;
        o.side = 'B';
        o.price = 285.31;
        o.qty = 1;
        const sim::OrderResult r = engine.addOrder(o);
        ASSERT_FALSE(r.deals.empty()) << r.code << " " << r.text.toStdString();
    });
    ASSERT_EQ(s->DealCount(), before);

    bool answered = false;
    testsupport::answerNextModal([&](QWidget *m) {
        answered = m->objectName() == QLatin1String("Who_dl");
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    ASSERT_TRUE(choose("N49"));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->DealCount() > before; }, 5000)) << "no request after OK";
}

TEST_F(MainWindowE2E, TheTotalsExportSaysWhenItsFilterChoseNoInstrument)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1024, 700)))
        << script->boxes.join(" | ").toStdString();
    const QString file = work.file("exports/total.txt");
    const auto setTotals = [file](QWidget *m) {
        auto *d = qobject_cast<Twr_in_fl *>(m);
        ASSERT_NE(d, nullptr) << m->metaObject()->className();
        d->FICB->setChecked(true);
        d->Edfi->setText(file);
        d->BitBtn1->click();
    };
    const int boxesBefore = int(script->boxes.size());
    testsupport::answerNextModal(setTotals);
    ASSERT_TRUE(choose("N34"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return script->boxes.size() > boxesBefore; }, 3000));
    ASSERT_GT(script->boxes.size(), boxesBefore);
    EXPECT_TRUE(script->boxes.last().contains(QStringLiteral("не выбран ни один инструмент")))
        << script->boxes.last().toStdString();
    EXPECT_TRUE(script->boxes.last().contains(QStringLiteral("total.txt")));
    EXPECT_TRUE(WsSession.ExportSettings.Totals); // the export runs all the same

    // with an instrument chosen for the file: no box
    WsSession.IssFilter.SetBit(w->Stream()->Issues()[0].IssueId, fbTotalsExport, true);
    const int boxesNow = int(script->boxes.size());
    bool shown = false;
    testsupport::answerNextModal([&](QWidget *m) {
        shown = true;
        setTotals(m);
    });
    ASSERT_TRUE(choose("N34"));
    EXPECT_TRUE(shown);
    QTest::qWait(100);
    EXPECT_EQ(script->boxes.size(), boxesNow) << script->boxes.last().toStdString();
}

TEST_F(MainWindowE2E, TheOrderDialogShowsEveryTabOfTheTradersSectors)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1600, 1000)))
        << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(choose("N9"));
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.Find(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    QStringList tabs, cut;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<orders::TOrd_in *>(m);
        ASSERT_NE(d, nullptr) << m->metaObject()->className();
        // every sector the trader trades in has its tab; each one shows whole
        // in the tab bar, with no scroll arrows to reach it
        QTabBar *bar = d->TN1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            tabs << bar->tabText(i);
            if (!bar->rect().contains(bar->tabRect(i)))
                cut << bar->tabText(i);
        }
        shot(d, "order_dialog_tabs");
        d->reject();
    });
    own->ElTree->setCurrentIndex({});
    own->N1->trigger();
    EXPECT_TRUE(tabs.contains(QStringLiteral("МКР"))) << tabs.join(' ').toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(' ').toStdString();
}
