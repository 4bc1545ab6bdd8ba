// The package windows worked by keys in the main window as the workstation
// builds it, with "Заявки на торги" open beside them: a button that switches
// the package's buttons off while it runs ("Импорт", "Ввести ", the auction's
// "Поставить") keeps the keyboard in the package window and gets it back, so
// the next Delete or Ctrl+A never reaches the orders window; a delete button
// that goes off with the last draft leaves the focus in the package and takes
// it back when it is on again.
#include "orders/NZav_w.h"
#include "orders/OrderDialogs.h"
#include "orders/packages/NOrder_a.h"
#include "orders/packages/Order_t.h"
#include "orders/packages/package_dbf.h"

#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/file_dialog_answer.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace workstation;

namespace {

class PackageKeysE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { orders::InstallOrderEntry(main); }
    bool start()
    {
        if (!logIn(QStringLiteral("trader1"), QStringLiteral("secret")))
            return false;
        w->resize(1200, 800);
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    template <class Form>
    Form *open(const char *item, const char *name)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a)
            return nullptr;
        a->trigger();
        return qobject_cast<Form *>(w->Shell()->Windows.Find(QString::fromLatin1(name)));
    }
    QString orderState(int32_t number)
    {
        return db("SELECT state FROM orders WHERE order_no = ?", {number}).value(0).value(0).toString();
    }
    // An own order of trader1 in "Заявки на торги", selected there, so that
    // a Delete or Ctrl+A reaching that window acts on it.
    int32_t ownOrderSelected(orders::TfrmZav *zav)
    {
        testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
        ResetOrderRecord();
        OrderParams.IssueId = 1009; // SU26207RMFS
        OrderParams.Kind = 'p';
        OrderParams.Side = 'B';
        OrderParams.Price = 85.5;
        OrderParams.Volume = 3;
        TDeponentRec d;
        GetDeponent(SectorOfIssue(OrderParams.IssueId), 0, d);
        OrderParams.ClientId = d.Id;
        OrderParams.TradeAccount = d.Code;
        OrderParams.MoneyAccountId = 1;
        if (!SendOrder(SectorOfIssue(OrderParams.IssueId)))
            return 0;
        TTradeStream *s = w->Stream();
        s->RequestNow();
        if (!QTest::qWaitFor([&] { return !s->TxResultPending(); }, 10000))
            return 0;
        const int32_t number = s->LastResult();
        GridRow *row = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                s->RequestNow();
                zav->Rows->ForEachRow([&](GridRow *r) {
                    if (!r->Group && r->Data == number)
                        row = r;
                });
                return row != nullptr;
            },
            10000);
        if (!row)
            return 0;
        zav->ElTree->setCurrentIndex(zav->Rows->IndexOf(row));
        return number;
    }
    QMdiSubWindow *activeWindow() const
    {
        auto *area = w->findChild<QMdiArea *>();
        return area ? area->activeSubWindow() : nullptr;
    }
};

} // namespace

TEST_F(PackageKeysE2E, AButtonThatSwitchesThePanelOffKeepsTheKeyboardInThePackage)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *zav = open<orders::TfrmZav>("N9", "frmZav");
    ASSERT_NE(zav, nullptr);
    const int32_t order = ownOrderSelected(zav);
    ASSERT_GT(order, 0);
    ASSERT_EQ(orderState(order), QStringLiteral("N"));
    auto *trade = open<orders::TfrmOrde_T>("N11", "frmOrde_T");
    auto *auction = open<orders::TfrmOrde_A>("N29", "frmOrde_A");
    ASSERT_TRUE(trade && auction);
    const QString file = work.path() + QStringLiteral("/drafts.dbf");
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::TradePacketDbf,
                                      {{"SU26207RMFS", "B", 99, 1, 0, "", "", "keys", "", "", "t"}})
                    .ok());

    struct Case {
        const char *name;
        TkwCustomForm *window;
        QPushButton *button;
        bool fileDialog;
    } cases[] = {
        {"Импорт", trade, trade->Button7, true},
        {"Ввести ", trade, trade->Button4, false},
        {"Поставить", auction, auction->Button4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
        c.window->showNormal();
        if (auto *area = w->findChild<QMdiArea *>())
            area->setActiveSubWindow(c.window);
        c.window->ElTree->setCurrentIndex(c.window->Rows->IndexOf(c.window->Rows->Top(0)));
        c.window->ElTree->selectionModel()->select(c.window->ElTree->currentIndex(),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        c.button->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.button);
        QString title;
        QTimer trader;
        if (c.fileDialog) {
            trader.setInterval(10);
            QObject::connect(&trader, &QTimer::timeout,
                             [&] { testsupport::typeIntoFileDialog(QApplication::activeModalWidget(), file, title); });
            trader.start();
        }
        QTest::keyClick(c.button, Qt::Key_Space);
        trader.stop();
        if (c.fileDialog) {
            EXPECT_EQ(db("SELECT COUNT(*) FROM trade_book WHERE comm = 'keys'").value(0).value(0).toInt(), 1);
        }
        // the keyboard is back where it was, in the package's window (the
        // main window's focus, which it has as soon as it is active again)
        QWidget *focus = w->focusWidget();
        EXPECT_TRUE(focus && c.window->isAncestorOf(focus)) << (focus ? focus->objectName().toStdString() : "none");
        if (c.button->isEnabled()) {
            EXPECT_EQ(focus, c.button) << (focus ? focus->objectName().toStdString() : "none");
        }
        EXPECT_EQ(activeWindow(), c.window);
        // the window manager gives the main window the keyboard back
        w->activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == w.get(); }, 1000))
            QApplication::setActiveWindow(w.get());
        focus = QApplication::focusWidget();
        // the next Delete and Ctrl+A do not reach the orders window
        boxes.boxes.clear();
        if (focus) {
            QTest::keyClick(focus, Qt::Key_Delete);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        }
        w->Stream()->RequestNow();
        QTest::qWait(0);
        for (const platform::BoxRequest &b : boxes.boxes)
            ADD_FAILURE() << "a box: " << b.text.toStdString() << " " << b.detail.toStdString();
        EXPECT_FALSE(w->Stream()->TxToSend());
        EXPECT_EQ(orderState(order), QStringLiteral("N"));
    }
}

// "Удалить все" with the focus: the list empties and the button goes off; the
// focus stays in the package's grid, and comes back to the button when a
// draft is there again.
TEST_F(PackageKeysE2E, ADeleteButtonThatGoesOffKeepsTheFocusInThePackage)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *trade = open<orders::TfrmOrde_T>("N11", "frmOrde_T");
    ASSERT_NE(trade, nullptr);
    ASSERT_GT(trade->Rows->TopCount(), 0);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    trade->Button5->setFocus();
    QTest::keyClick(trade->Button5, Qt::Key_Space);
    ASSERT_EQ(trade->Rows->TopCount(), 0) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(trade->Button5->isEnabled());
    EXPECT_EQ(w->focusWidget(), trade->ElTree);
    EXPECT_EQ(activeWindow(), trade);

    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim()
                        .db()
                        .exec("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob) "
                              "VALUES (1, 101, 't', 1002, 'B', 250, 1, 'S', 'p')")
                        .ok());
    });
    ASSERT_TRUE(w->Dispatcher()->RefreshPackage);
    w->Dispatcher()->RefreshPackage();
    ASSERT_EQ(trade->Rows->TopCount(), 1);
    EXPECT_TRUE(trade->Button5->isEnabled());
    EXPECT_EQ(w->focusWidget(), trade->Button5);
}

// The auction package's "Снять", then "Ok" for an instrument whose queue
// cannot be withdrawn: the choice closes with the focus in it; the focus
// goes to the package's grid, not on to "Добавить", where the next Space
// would open a new draft.
TEST_F(PackageKeysE2E, AClosedWithdrawalChoiceLeavesTheFocusInTheGrid)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *auction = open<orders::TfrmOrde_A>("N29", "frmOrde_A");
    ASSERT_NE(auction, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    auction->Button6->setFocus();
    QTest::keyClick(auction->Button6, Qt::Key_Space); // "Снять"
    ASSERT_TRUE(auction->Panel2->isVisibleTo(auction));
    int sale = -1; // the sale auction SU26302OAUK, regime o0
    QStringList items;
    for (int i = 0; i < auction->CBIss->count(); ++i) {
        items << auction->CBIss->itemText(i);
        if (auction->CBIss->itemText(i).contains(QStringLiteral("26302")))
            sale = i;
    }
    ASSERT_GE(sale, 0) << items.join(" | ").toStdString();
    auction->CBIss->setCurrentIndex(sale);
    auction->Button10->setFocus();
    QTest::keyClick(auction->Button10, Qt::Key_Space); // "Ok"
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("В этом режиме заявки снимать нельзя !")});
    EXPECT_FALSE(auction->Panel2->isVisibleTo(auction));
    EXPECT_EQ(w->focusWidget(), auction->ElTree) << (w->focusWidget() ? w->focusWidget()->objectName().toStdString() : "none");
}
