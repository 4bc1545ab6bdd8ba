// The off-system orders and offers window acts only on the row the trader
// selected and sees: with none selected (and none made current when the
// focus came back from the pop-up menu) the row items are off, the Delete
// key does nothing and "Добавить оферту" opens an empty offer; once the grid
// has the keyboard back its current row is the row selected; a selected row
// is acted on, and the question names it.
#include "orders/negotiated/NegotiatedWindows.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"

#include "orders/OrderDialogs.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace workstation;
using orders::negotiated::TfrmOfferts;
using orders::negotiated::TOff_in;

namespace {

// The demo's rows that trader1 of MC0001 sees; 900001 is another firm's
// order, 900004 trader1's own.
constexpr int32_t OtherFirmsSale = 900001, OwnOrder = 900004;

class OffersSelectionE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override
    {
        orders::InstallOrderEntry(main);
        orders::negotiated::InstallNegotiated(main);
    }
    TfrmOfferts *open()
    {
        QAction *item = w->Item(QStringLiteral("N64")); // "Внесистемные заявки/&оферты"
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        return qobject_cast<TfrmOfferts *>(w->Shell()->Windows.Find(QStringLiteral("frmOfferts")));
    }
    static GridRow *rowOf(TfrmOfferts *f, int32_t number)
    {
        for (int i = 0; i < f->Rows->TopCount(); ++i)
            if (f->Rows->Top(i)->Data == number)
                return f->Rows->Top(i);
        return nullptr;
    }
    QString state(int32_t number)
    {
        QString s;
        sim().runOnSimThread([&] {
            const auto r = sim().db().query(QStringLiteral("SELECT state FROM offers WHERE offer_no = ?"), {number});
            s = r.ok() && !r.value().isEmpty() ? r.value()[0][0].toString() : QString();
        });
        return s;
    }
    // The pop-up menu as the right button opens it, closed again; its items
    // keep the states it gave them.
    // No row marked: no current row and none selected (once a shown window
    // has the keyboard back, which marks its grid's row).
    void noRow(TfrmOfferts *f)
    {
        if (w->isVisible())
            QTRY_VERIFY(QApplication::activeWindow() == w.get());
        f->ElTree->selectionModel()->clear();
    }
    static void popUp(TfrmOfferts *f)
    {
        f->PMenu->popup(f->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
        f->PMenu->hide();
    }
    struct Items {
        bool add, change, remove, addOffer, view;
        bool operator==(const Items &) const = default;
    };
    static Items items(TfrmOfferts *f)
    {
        return {f->N11->isEnabled(), f->N16->isEnabled(), f->N13->isEnabled(), f->N17->isEnabled(),
                f->N18->isEnabled()};
    }
    // Runs the action; the offer dialog it opens is handed to `look` from
    // inside the dialog's own loop and then cancelled. False when none opened.
    static bool offerDialog(QAction *action, const std::function<void(TOff_in &)> &look)
    {
        bool shown = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            auto *d = qobject_cast<TOff_in *>(QApplication::activeModalWidget());
            if (shown || !d || !d->isVisible())
                return;
            shown = true;
            look(*d);
            d->BotCn->click();
        });
        QTimer::singleShot(3000, &timer, [&timer] { timer.stop(); });
        timer.start();
        action->trigger();
        return shown;
    }
};

} // namespace

TEST_F(OffersSelectionE2E, RowActionsFollowTheSelectedRowOnly)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    w->resize(1100, 700);
    w->show();
    TfrmOfferts *f = open();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return poll() && rowOf(f, OtherFirmsSale) && rowOf(f, OwnOrder);
        },
        10000));

    // the focus comes back from the pop-up menu to a grid without a marked
    // row: it makes no row current and selects nothing
    noRow(f);
    popUp(f);
    QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
    QApplication::sendEvent(f->ElTree, &back);
    QCoreApplication::processEvents();
    ASSERT_FALSE(f->ElTree->currentIndex().isValid());
    ASSERT_FALSE(f->ElTree->selectionModel()->hasSelection());

    popUp(f);
    EXPECT_EQ(items(f), (Items{true, false, false, true, false})) << "nothing selected";
    if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty()) {
        f->setGeometry(0, 0, 1000, 260);
        f->PMenu->popup(f->ElTree->viewport()->mapToGlobal(QPoint(40, 40)));
        QApplication::processEvents();
        f->PMenu->grab().save(out + QStringLiteral("/offers_menu_nothing_selected.png"));
        f->grab().save(out + QStringLiteral("/offers_window_nothing_selected.png"));
        f->PMenu->hide();
    }

    // the Delete key and "Удалить" withdraw nothing
    {
        testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
        QTest::keyClick(f->ElTree, Qt::Key_Delete);
        f->N13->trigger();
        f->N16->trigger(); // "Изменить заявку": a silent withdrawal when it acts
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
        EXPECT_FALSE(w->Stream()->TxToSend());
    }
    EXPECT_EQ(state(OtherFirmsSale), QStringLiteral("N"));
    // "Добавить оферту": an empty offer, not one prefilled from the first row
    ASSERT_TRUE(offerDialog(f->N17, [](TOff_in &d) {
        EXPECT_EQ(d.Mode, 1);
        EXPECT_TRUE(d.Vol->text().isEmpty());
        EXPECT_TRUE(d.pr->text().isEmpty());
        EXPECT_TRUE(d.Com->text().isEmpty());
    }));
    // the grid has the keyboard back: its current row, the first, is the one marked
    QTRY_VERIFY(QApplication::activeWindow() == w.get() && f->ElTree->hasFocus());
    EXPECT_EQ(f->SelectedRow(), f->Rows->RowOf(f->ElTree->currentIndex()));
    EXPECT_EQ(f->SelectedRow(), f->Rows->Top(0));

    // the trader selects his own order: it is the one acted on
    const QModelIndex at = f->Rows->IndexOf(rowOf(f, OwnOrder));
    QTest::mouseClick(f->ElTree->viewport(), Qt::LeftButton, {}, f->ElTree->visualRect(at).center());
    popUp(f);
    EXPECT_EQ(items(f), (Items{true, true, true, true, false})) << "an order of the trader's own";
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    f->N13->trigger(); // "Удалить"
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Удалить заявку ?"));
    EXPECT_EQ(boxes.boxes[0].detail, QStringLiteral("Заявка %1, OTC_EURBOND").arg(OwnOrder));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return poll() && !rowOf(f, OwnOrder) && !w->Stream()->TxResultPending();
        },
        10000))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_NE(state(OwnOrder), QStringLiteral("N"));
    EXPECT_EQ(state(OtherFirmsSale), QStringLiteral("N"));
}

// "Добавить оферту", and a price typed with the decimal key of either layout:
// each key recalculates the amounts once, so a price that cannot be read
// shows its error box once, and a readable one none.
TEST_F(OffersSelectionE2E, ADecimalKeyRecalculatesOnce)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    TfrmOfferts *f = open();
    ASSERT_NE(f, nullptr);
    noRow(f);
    popUp(f);
    ASSERT_TRUE(f->N17->isEnabled());
    struct Case {
        const char *keys; // typed into "Цена" after the volume
        QString price;
        QStringList boxes;
    } cases[] = {
        {"1..", QStringLiteral("1.."), {QStringLiteral("\"1..\" не является числом")}},
        {"2,,", QStringLiteral("2.."), {QStringLiteral("\"2..\" не является числом")}},
        {"150,5", QStringLiteral("150.5"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        noRow(f); // the offer is a new one, not one like a row's
        testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
        QString price;
        ASSERT_TRUE(offerDialog(f->N17, [&](TOff_in &d) {
            QTest::keyClicks(d.Vol, QStringLiteral("5"));
            QTest::keyClicks(d.pr, QString::fromLatin1(c.keys));
            price = d.pr->text();
        }));
        EXPECT_EQ(price, c.price);
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
}
