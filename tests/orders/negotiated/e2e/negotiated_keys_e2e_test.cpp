// The negotiated markets' windows and dialogs worked by keys, in the main
// window as the workstation builds it: Tab, Enter and Esc in the swap and offer
// dialogs' filtered fields do what they do in the rest of the dialog; the keys
// the pop-ups show work on their windows with the pop-up closed, only while
// their entries are on; the bunch dialog's date picker opens its calendar.
#include "orders/negotiated/NInputSwapOrder.h"
#include "orders/negotiated/NSwapOrder.h"
#include "orders/negotiated/NegotiatedWindows.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/bnch_ord.h"
#include "orders/radio_group.h"

#include "orders/OrderDialogs.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/date_edits.h"
#include "support/date_way_in.h"
#include "support/key_walk.h"
#include "support/keyboard.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <map>

using namespace workstation;
using namespace orders::negotiated;

namespace {

class NegotiatedKeysE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override
    {
        orders::InstallOrderEntry(main);
        InstallNegotiated(main);
    }
    bool start(const QString &user = QStringLiteral("trader1"), const QString &password = QStringLiteral("secret"))
    {
        if (!logIn(user, password))
            return false;
        w->resize(1200, 800);
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    // The window of the main menu's item, as the item opens it.
    template <class Form>
    Form *open(const char *item, const char *name)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a)
            return nullptr;
        a->trigger();
        auto *f = qobject_cast<Form *>(w->Shell()->Windows.Find(QString::fromLatin1(name)));
        if (f)
            f->ElTree->setFocus();
        return f;
    }
    static GridRow *rowOf(TkwCustomForm *f, int32_t number)
    {
        GridRow *found = nullptr;
        f->Rows->ForEachRow([&](GridRow *r) {
            if (!found && r->Data == number)
                found = r;
        });
        return found;
    }
    static void clickRow(TkwCustomForm *f, GridRow *row)
    {
        const QModelIndex at = f->Rows->IndexOf(row);
        f->ElTree->scrollTo(at);
        QTest::mouseClick(f->ElTree->viewport(), Qt::LeftButton, {}, f->ElTree->visualRect(at).center());
    }
    // The window gets the keyboard, as the window manager gives it to the
    // window the user works in.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 1000))
            QApplication::setActiveWindow(window);
    }
    // A key pressed in a window's widget, the window having the keyboard.
    static void keyIn(QWidget *widget, Qt::Key key)
    {
        activate(widget->window());
        widget->setFocus();
        QTest::keyClick(widget, key);
    }
    // trader3, whose firm holds the demo swap orders 700001 and 700002, with
    // the trading right in their sector; the swap orders window shows both.
    TfrmSwapOrder *swapsOfTrader3()
    {
        db(QStringLiteral("INSERT INTO priv_user(trader_id, sector_id, role, note, since, category, trade, flag15, "
                          "flag16, money, secur) VALUES (201, 1, 3, '', '2026-03-01', 0, 'Y', 'N', 'N', 'N', 'N')"));
        if (!start(QStringLiteral("trader3"), QStringLiteral("secret3")))
            return nullptr;
        auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
        if (!swaps || !QTest::qWaitFor(
                          [&] {
                              return poll() && rowOf(swaps, 700001) && rowOf(swaps, 700002);
                          },
                          10000))
            return nullptr;
        return swaps;
    }
    // The number of the row a window's grid shows selected and current (0: none).
    static int32_t markedNumber(TkwCustomForm *f)
    {
        const GridRow *row = f->SelectedRow();
        return row && f->Rows->IndexOf(row) == f->ElTree->currentIndex().siblingAtColumn(0) ? row->Data : 0;
    }
    // The arrows walk the grid from its first row to the order's row.
    static bool walkTo(TkwCustomForm *f, int32_t number)
    {
        keyIn(f->ElTree, Qt::Key_Home);
        for (int i = 0; i < 10 && markedNumber(f) != number; ++i)
            QTest::keyClick(f->ElTree, Qt::Key_Down);
        return markedNumber(f) == number;
    }
    // The exchange's answer to the last transaction handled (never while the
    // session has no stream).
    bool settled() const
    {
        TTradeStream *s = w->Stream();
        return s && !s->TxToSend() && !s->TxResultPending();
    }
    QString swapState(int32_t number)
    {
        return db("SELECT state FROM swap_orders WHERE order_no = ?", {number}).value(0).value(0).toString();
    }
    // With TARVO_SCREENSHOT_DIR set, a picture of the window as it stands.
    static void shot(QWidget *widget, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    // Keys typed where the focus is, as a user types them.
    static void type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    // Presses `key` in the dialog, which it should close; a dialog left open
    // fails the test and is cancelled, so that the test goes on.
    static void pressClosing(QDialog *d, Qt::Key key, const char *what)
    {
        press(key);
        if (d->isVisible()) {
            ADD_FAILURE() << what << " left the dialog open";
            d->reject();
        }
    }
    // Runs `act` (which opens a modal dialog of class D) and plays `keys`
    // inside the dialog's own loop; false when no such dialog opened. The
    // watch ends with the call.
    template <class D>
    bool inDialog(const std::function<void()> &act, const std::function<void(D &)> &keys)
    {
        bool shown = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
            if (shown || !d || !d->isVisible())
                return;
            shown = true;
            watch.stop();
            // the keys go to the dialog once it has the keyboard
            activate(d);
            keys(*d);
            if (d->isVisible())
                d->reject();
        });
        watch.start();
        act();
        return shown;
    }
    // The ways into a picker's day, month and year (DayByTab, MonthByTab ...).
    using enum testsupport::DateWayIn;
    // A new bunch ("Новая", "Хеджевая") or a new offer ("Добавить оферту" of
    // the pop-up with no offer marked, its volume and price typed), the date
    // then played by `typeDate` (given the dialog's OK and Cancel); false when
    // the dialog did not open.
    bool enterDated(bool bunch, Tbunch_ord *bunches, TfrmOfferts *offers,
                    const std::function<void(QDialog &, QDateEdit *, QPushButton *, QPushButton *)> &typeDate)
    {
        if (bunch)
            return inDialog<Tbunch_in>([&] { QTest::mouseClick(bunches->BBNew, Qt::LeftButton); },
                                       [&](Tbunch_in &d) {
                                           d.CBag->setCurrentIndex(0);
                                           d.RGHed->Button(0)->click(); // "Хеджевая"
                                           typeDate(d, d.Edit_Srok, d.BBOk, d.BBCn);
                                       });
        offers->ElTree->clearSelection();
        offers->PMenu->popup(offers->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
        offers->PMenu->hide();
        if (!offers->N17->isEnabled())
            return false;
        return inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                 [&](TOff_in &d) {
                                     d.CBag->setCurrentIndex(0); // the counterparty
                                     d.Vol->setFocus();
                                     type(QStringLiteral("5"));
                                     press(Qt::Key_Tab);
                                     type(QStringLiteral("150"));
                                     typeDate(d, d.Edit_Srok, d.BotOk, d.BotCn);
                                 });
    }
    // The newest bunch or offer at the exchange.
    int newestDated(bool bunch)
    {
        return db(bunch ? QStringLiteral("SELECT COALESCE(MAX(order_no), 0) FROM bunch_orders WHERE kind = 'b'")
                        : QStringLiteral("SELECT COALESCE(MAX(offer_no), 0) FROM offers"))
            .value(0)
            .value(0)
            .toInt();
    }
    // The hedge date of the bunch, or the settlement date of the offer, that
    // came to the exchange after `before`, once the workstation has handled
    // the answer; empty when none came.
    QString sentDate(bool bunch, int before)
    {
        if (!QTest::qWaitFor([&] { return newestDated(bunch) > before; }, 10000))
            return {};
        const QString sent = db(bunch ? QStringLiteral("SELECT hedge_date FROM bunch_orders WHERE order_no = ?")
                                      : QStringLiteral("SELECT settle_date FROM offers WHERE offer_no = ?"),
                                {newestDated(bunch)})
                                 .value(0)
                                 .value(0)
                                 .toString()
                                 .trimmed();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !w->Stream()->TxToSend() && !w->Stream()->TxResultPending(); }, 10000));
        return sent;
    }
};

} // namespace

// The swap dialog, kept for the session, opens on its first field ("ЦБ" of
// the sale) at every showing: after a use that left the keyboard on "Клиент"
// and one that left it on "Комментарий", "Tab, 7, Tab, 980" at the third
// showing types the sale volume and the sale price. (Before, the dialog opened
// where it was left, and "980" went into "Клиент".)
TEST_F(NegotiatedKeysE2E, TheSwapDialogOpensOnItsFirstFieldAtEveryShowing)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? f->objectName() : QStringLiteral("(none)");
    };
    QStringList opened;
    for (const char *leaveOn : {"SubKod", "Com"}) {
        ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                                 [&](TfrmInputSwapOrder &d) {
                                                     opened << focusName();
                                                     for (int i = 0; i < 20 && focusName() != leaveOn; ++i)
                                                         press(Qt::Key_Tab);
                                                     EXPECT_EQ(focusName(), leaveOn);
                                                     pressClosing(&d, Qt::Key_Escape, "Esc");
                                                 }));
    }
    QString vol, price, client, clientBefore;
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 opened << focusName();
                                                 clientBefore = d.SubKod->text();
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("7"));
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("980"));
                                                 vol = d.VolSale->text();
                                                 price = d.PriceSale->text();
                                                 client = d.SubKod->text();
                                                 pressClosing(&d, Qt::Key_Escape, "Esc");
                                             }));
    EXPECT_EQ(opened.join(", ").toStdString(), "CBIsSale, CBIsSale, CBIsSale");
    EXPECT_EQ(vol.toStdString(), "7");
    EXPECT_EQ(price.toStdString(), "980");
    EXPECT_EQ(client.toStdString(), clientBefore.toStdString());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// "Принять заявку" opens the swap dialog with both "ЦБ" and the prices locked
// and the keyboard on the sale "Кол-во", its text selected; Enter accepts the
// order at the exchange. The next Insert, a new order, opens on its first
// field ("ЦБ" of the sale, open again): "Tab, 7, Tab, 99.7, Tab, Tab, 97.2,
// Enter" typed at once is the order the exchange gets. (Before, the new order
// opened on "Кол-во" as the acceptance had, and 7 went into the sale price.)
TEST_F(NegotiatedKeysE2E, ANewSwapOrderAfterAnAcceptanceOpensOnItsFirstField)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return poll() && rowOf(swaps, 700001) != nullptr;
        },
        10000));
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto focused = [] {
        QWidget *f = QApplication::focusWidget();
        if (!f)
            return QStringLiteral("(none)");
        auto *e = qobject_cast<QLineEdit *>(f);
        if (e && e->hasSelectedText())
            return QStringLiteral("%1 [%2]").arg(f->objectName(), e->selectedText());
        return f->objectName();
    };
    QStringList opened;
    ASSERT_TRUE(walkTo(swaps, 700001));
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { swaps->ActAcceptSwapOrder->trigger(); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 opened << focused();
                                                 opened << (d.CBIsSale->isEnabled() ? "ЦБ открыта" : "ЦБ закрыта");
                                                 pressClosing(&d, Qt::Key_Return, "Enter");
                                             }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapState(700001) == QStringLiteral("M"); }, 10000))
        << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));

    const auto ownSwaps = [&] {
        return db("SELECT rest, price, price_swap FROM swap_orders WHERE trader_id = 101 AND state = 'N'");
    };
    ASSERT_TRUE(ownSwaps().isEmpty());
    boxes.boxes.clear();
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 opened << focused();
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("7"));
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("99.7"));
                                                 press(Qt::Key_Tab);
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("97.2"));
                                                 pressClosing(&d, Qt::Key_Return, "Enter");
                                             }));
    EXPECT_EQ(opened.join(", ").toStdString(), "VolSale [10], ЦБ закрыта, CBIsSale");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ownSwaps().isEmpty(); }, 10000))
        << boxes.texts().join(" | ").toStdString();
    const auto sent = ownSwaps();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].toInt(), 7);
    EXPECT_DOUBLE_EQ(sent[0][1].toDouble(), 99.7);
    EXPECT_DOUBLE_EQ(sent[0][2].toDouble(), 97.2);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Добавить заявку ?")});
}

// The bunch dialog after "Просмотреть" (a bunch another firm proposed: its
// instrument and counterparty locked) opens a new bunch, by Insert, on its
// first field, "Инструмент", open again.
TEST_F(NegotiatedKeysE2E, ANewBunchAfterAViewOpensOnItsFirstField)
{
    // participant 2 proposes a bunch of two contracts to participant 1
    db(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1"));
    db(QStringLiteral("INSERT INTO bunch_orders(order_no, bunch_no, kind, trader_id, owner_part, counter_part, "
                      "issue_id, side, price, qty, state, seq) VALUES "
                      "(800901, 0, 'b', 201, 2, 1, 1030, 'X', 0, 0, 'Y', (SELECT seq FROM market_seq WHERE id = 1)), "
                      "(800902, 800901, 'g', 201, 2, 1, 1024, 'B', 110000, 2, 'Y', (SELECT seq FROM market_seq WHERE id = 1)), "
                      "(800903, 800901, 'g', 201, 2, 1, 1024, 'S', 110500, 2, 'Y', (SELECT seq FROM market_seq WHERE id = 1))"));
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    auto *bunches = open<Tbunch_ord>("N74", "bunch_ord");
    ASSERT_NE(bunches, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            const GridRow *b = bunches->TopRowOf(800901);
            return b && b->Children.size() == 2;
        },
        10000));
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? f->objectName() : QStringLiteral("(none)");
    };
    QStringList opened;
    ASSERT_TRUE(walkTo(bunches, 800901));
    ASSERT_TRUE(bunches->ActView->isEnabled());
    ASSERT_TRUE(inDialog<Tbunch_in>([&] { keyIn(bunches->BBView, Qt::Key_Return); },
                                    [&](Tbunch_in &d) {
                                        opened << (d.CB_Finstr->isEnabled() ? "Инструмент открыт" : "Инструмент закрыт");
                                        pressClosing(&d, Qt::Key_Escape, "Esc");
                                    }));
    ASSERT_TRUE(inDialog<Tbunch_in>([&] { keyIn(bunches->ElTree, Qt::Key_Insert); },
                                    [&](Tbunch_in &d) {
                                        opened << focusName();
                                        pressClosing(&d, Qt::Key_Escape, "Esc");
                                    }));
    EXPECT_EQ(opened.join(", ").toStdString(), "Инструмент закрыт, CB_Finstr");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// "Своп-заявки": Insert opens the swap dialog; "10", Tab, "975" fill the sale
// volume and price; Esc closes the dialog; Enter presses OK and the order
// reaches the exchange. In "Котировки своп" of its pair, Delete withdraws it
// (the pop-up shows "Удалить заявку   Del").
TEST_F(NegotiatedKeysE2E, SwapDialogAndQuotesWorkByKeys)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);

    QString vol, price;
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 d.VolSale->setFocus();
                                                 type(QStringLiteral("10"));
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("975"));
                                                 vol = d.VolSale->text();
                                                 price = d.PriceSale->text();
                                                 pressClosing(&d, Qt::Key_Escape, "Esc");
                                             }));
    EXPECT_EQ(vol, QStringLiteral("10"));
    EXPECT_EQ(price, QStringLiteral("975"));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();

    const auto ownSwaps = [&] {
        return db("SELECT order_no, rest, price, price_swap FROM swap_orders WHERE trader_id = 101 AND state = 'N'");
    };
    ASSERT_TRUE(ownSwaps().isEmpty());
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 d.CBIsSale->setCurrentIndex(d.CBIsSale->findText("SU26207RMFS"));
                                                 d.CBIsSaleChange();
                                                 d.CBIsBuy->setCurrentIndex(d.CBIsBuy->findText("SU26212RMFS"));
                                                 d.CBIsBuyChange();
                                                 d.VolSale->setFocus();
                                                 type(QStringLiteral("10"));
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("99.5"));
                                                 d.PriceBuy->setFocus();
                                                 type(QStringLiteral("97.2"));
                                                 press(Qt::Key_Tab);
                                                 EXPECT_NE(QApplication::focusWidget(), d.PriceBuy) << "Tab left the buy price";
                                                 d.PriceBuy->setFocus();
                                                 pressClosing(&d, Qt::Key_Return, "Enter");
                                             }));
    int32_t mine = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            const auto rows = ownSwaps();
            mine = rows.isEmpty() ? 0 : rows[0][0].toInt();
            return mine > 0 && rowOf(swaps, mine);
        },
        10000))
        << boxes.texts().join(" | ").toStdString();
    const auto sent = ownSwaps();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][1].toInt(), 10);
    EXPECT_DOUBLE_EQ(sent[0][2].toDouble(), 99.5);
    EXPECT_DOUBLE_EQ(sent[0][3].toDouble(), 97.2);

    // the quotes of the pair, by the pop-up's "Котировки"
    clickRow(swaps, rowOf(swaps, mine));
    swaps->ActShowQuot->trigger();
    ASSERT_EQ(swaps->SwapQuoteMatrix.size(), 1u);
    QPointer<TfrmSwapQuot> quotes = swaps->SwapQuoteMatrix.begin()->second;
    ASSERT_TRUE(quotes);
    EXPECT_EQ(quotes->N6->shortcut(), QKeySequence(Qt::Key_Delete));
    GridRow *row = rowOf(quotes, mine);
    ASSERT_NE(row, nullptr);
    clickRow(quotes, row);
    boxes.boxes.clear();
    keyIn(quotes->ElTree, Qt::Key_Delete);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Удалить заявку ?")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return poll() && ownSwaps().isEmpty() && !rowOf(swaps, mine);
        },
        10000));
    EXPECT_EQ(db("SELECT state FROM swap_orders WHERE order_no = ?", {mine}).value(0).value(0).toString(),
              QStringLiteral("W"));
}

// The offer dialog ("Добавить оферту"): "5", Tab, "150" fill the volume and
// the price; Esc closes the dialog; Enter presses OK and the offer reaches the
// exchange.
TEST_F(NegotiatedKeysE2E, OfferDialogWorksByKeys)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    // no row marked: "Добавить оферту" proposes a new offer, not one like the
    // row's (the grid marks its row again whenever it gets the keyboard back)
    const auto noRow = [&] {
        QTRY_VERIFY(QApplication::activeWindow() == w.get());
        offers->ElTree->selectionModel()->clear();
    };
    noRow();
    offers->PMenu->popup(offers->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
    offers->PMenu->hide();
    ASSERT_TRUE(offers->N17->isEnabled());
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto count = [&] {
        return db("SELECT COUNT(*) FROM offers WHERE trader_id = 101 AND volume = 5 AND price = 150").value(0).value(0).toInt();
    };
    const int before = count();

    QString vol, price;
    ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                  [&](TOff_in &d) {
                                      // Tab from the counterparty passes the side and lands on
                                      // the checked "Отзывная"; an arrow chooses "Безотзывная"
                                      // and shows its time
                                      d.CBag->setFocus();
                                      press(Qt::Key_Tab);
                                      EXPECT_EQ(QApplication::focusWidget(), d.RGTyp->Button(d.RGTyp->ItemIndex()));
                                      press(Qt::Key_Tab);
                                      EXPECT_EQ(QApplication::focusWidget(), d.RG_Exit->Button(0));
                                      press(Qt::Key_Down);
                                      EXPECT_EQ(d.RG_Exit->ItemIndex(), 1);
                                      EXPECT_TRUE(d.Panel_Srok->isVisible());
                                      d.Vol->setFocus();
                                      type(QStringLiteral("5"));
                                      press(Qt::Key_Tab);
                                      type(QStringLiteral("150"));
                                      vol = d.Vol->text();
                                      price = d.pr->text();
                                      pressClosing(&d, Qt::Key_Escape, "Esc");
                                  }));
    EXPECT_EQ(vol, QStringLiteral("5"));
    EXPECT_EQ(price, QStringLiteral("150"));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(count(), before);

    noRow();
    ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                  [&](TOff_in &d) {
                                      d.CBag->setCurrentIndex(0); // the counterparty
                                      d.Vol->setFocus();
                                      type(QStringLiteral("5"));
                                      press(Qt::Key_Tab);
                                      type(QStringLiteral("150"));
                                      pressClosing(&d, Qt::Key_Return, "Enter");
                                  }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == before + 1; }, 10000)) << boxes.texts().join(" | ").toStdString();
}

// The offer dialog, kept for the session, opens on the field its filling
// names at every showing, wherever the showing before left the keyboard: a
// new offer ("Добавить оферту") on "Объём", an offer addressed to the firm
// ("Посмотреть оферту") on "Комментарий". After a new offer left on
// "Комментарий" and a view left on "Акцепт", "5" typed at once as a new offer
// opens is its volume.
TEST_F(NegotiatedKeysE2E, TheOfferDialogOpensOnTheFieldItsFillingNames)
{
    // participant 2 offers to participant 1
    db(QStringLiteral("INSERT INTO offers(offer_no, issue_id, trader_id, owner_part, addressee_part, side, price, volume, "
                      "condition_id, settle_date, accept_time, time, state, comment, text, seq) VALUES (900905, 1022, "
                      "201, 2, 1, 'S', 99.2, 500, 1, '16.12.2026', '', '10:20:00', 'N', 'Для MC0001', '', 1)"));
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return poll() && rowOf(offers, 900905) != nullptr; }, 10000));
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? f->objectName() : QStringLiteral("(none)");
    };
    // the pop-up's entry as it stands for the row marked (none: no row)
    const auto entry = [&](QAction *item, int32_t offer) {
        if (offer)
            EXPECT_TRUE(walkTo(offers, offer));
        else
            offers->ElTree->selectionModel()->clear();
        offers->PMenu->popup(offers->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
        offers->PMenu->hide();
        return item->isEnabled();
    };
    QStringList opened;
    QString volume;
    ASSERT_TRUE(entry(offers->N17, 0));
    ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                  [&](TOff_in &d) {
                                      opened << focusName();
                                      QTest::mouseClick(d.Com, Qt::LeftButton); // the keyboard left on "Комментарий"
                                      EXPECT_EQ(focusName(), "Com");
                                      pressClosing(&d, Qt::Key_Escape, "Esc");
                                  }));
    ASSERT_TRUE(entry(offers->N18, 900905));
    ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N18->trigger(); },
                                  [&](TOff_in &d) {
                                      opened << focusName();
                                      d.BotOk->setFocus(Qt::TabFocusReason); // the keyboard left on "Акцепт"
                                      pressClosing(&d, Qt::Key_Escape, "Esc");
                                  }));
    ASSERT_TRUE(entry(offers->N17, 0));
    ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                  [&](TOff_in &d) {
                                      opened << focusName();
                                      type(QStringLiteral("5"));
                                      volume = d.Vol->text();
                                      pressClosing(&d, Qt::Key_Escape, "Esc");
                                  }));
    EXPECT_EQ(opened.join(", ").toStdString(), "Vol, Com, Vol");
    EXPECT_EQ(volume.toStdString(), "5");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// A key held with Alt, Ctrl or Meta types nothing into the number fields of
// the swap dialog ("Кол-во" and the two prices) and of the offer dialog
// ("Объём", "Цена"): Alt with the Russian layout's letters, with a digit and
// with the decimal key, Ctrl+Alt and Meta with a letter or a digit leave the
// field as it was, while the field's own commands still act (Ctrl+A selects
// it, Ctrl+V pastes over the selection, Shift+Insert pastes at the caret).
// Neither dialog gives these keys a mnemonic and a modal dialog leaves the
// main menu shut, so they do nothing there. (Before, Alt+5 typed "5",
// Ctrl+Alt+Ц typed "ц" into the swap dialog's fields and Alt+Ю a point into
// the offer's price.)
TEST_F(NegotiatedKeysE2E, AKeyHeldWithAltTypesNothingIntoTheNumberFields)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    clipboard->setText(QStringLiteral("34"));
    // the field after its digits and the held keys, what Ctrl+A selects, and
    // the field after Ctrl+V and Shift+Insert with "34" on the clipboard
    const auto held = [](QLineEdit *e, const char *digits) {
        e->setFocus();
        type(QString::fromLatin1(digits));
        const struct {
            int key;
            const char *text;
            Qt::KeyboardModifiers mods;
        } keys[] = {
            {0x0426, "ц", Qt::AltModifier},
            {0x0420, "р", Qt::AltModifier},
            {0x0410, "а", Qt::AltModifier | Qt::ShiftModifier},
            {Qt::Key_5, "5", Qt::AltModifier},
            {0x042E, "ю", Qt::AltModifier},
            {Qt::Key_Period, ".", Qt::AltModifier},
            {0x0426, "ц", Qt::ControlModifier | Qt::AltModifier},
            {Qt::Key_5, "5", Qt::ControlModifier | Qt::AltModifier},
            {0x0426, "ц", Qt::MetaModifier},
            {Qt::Key_5, "5", Qt::MetaModifier},
        };
        for (const auto &k : keys)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key(k.key), QString::fromUtf8(k.text), k.mods);
        const QString after = e->text();
        testsupport::keyboardClick(e, Qt::Key_A, Qt::ControlModifier);
        const QString selected = e->selectedText();
        testsupport::keyboardClick(e, Qt::Key_V, Qt::ControlModifier);
        testsupport::keyboardClick(e, Qt::Key_Insert, Qt::ShiftModifier);
        return QStringLiteral("%1 [%2] %3").arg(after, selected, e->text());
    };
    const struct {
        bool swap; // the swap dialog, else the offer dialog
        const char *field;
        const char *digits;
    } cases[] = {
        {true, "VolSale", "10"},
        {true, "PriceSale", "99.5"},
        {true, "PriceBuy", "97.2"},
        {false, "Vol", "5"},
        {false, "pr", "150"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.swap ? "the swap dialog's " : "the offer dialog's ") + c.field);
        QString seen = QStringLiteral("(no field)");
        const auto play = [&](QDialog &d) {
            auto *e = d.findChild<QLineEdit *>(QString::fromLatin1(c.field));
            if (e && e->isEnabled())
                seen = held(e, c.digits);
            pressClosing(&d, Qt::Key_Escape, "Esc");
        };
        if (c.swap) {
            ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                                     [&](TfrmInputSwapOrder &d) { play(d); }));
        } else {
            offers->ElTree->selectionModel()->clear(); // a new offer, not one like a row's
            offers->PMenu->popup(offers->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
            offers->PMenu->hide();
            ASSERT_TRUE(offers->N17->isEnabled());
            ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); }, [&](TOff_in &d) { play(d); }));
        }
        EXPECT_EQ(seen.toStdString(), std::string(c.digits) + " [" + c.digits + "] 3434");
    }
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// A paste into a number field of the swap or the offer dialog is typed key
// by key through the field's key filter: a number goes in whole, as if typed
// (a decimal comma as the point), and goes to the exchange; a text the field
// cannot hold whole, or with a key the filter drops (a blank between digit
// groups), is refused whole, the field keeping its text, with no box; OK
// then sends what the fields hold. Ctrl+V and Shift+Insert paste alike, over
// the field's selection. (Before, a decimal comma stood in the field until
// the amounts and OK refused it, "1 000" pasted into the offer's volume made
// the amounts name the price ("150" не является числом) and OK say "Объем
// не определен !" with a volume typed, and a number too long was cut.)
TEST_F(NegotiatedKeysE2E, APasteIsTypedThroughTheFieldsFilterWholeOrNotAtAll)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    const QKeyCombination ctrlV = Qt::ControlModifier | Qt::Key_V, shiftInsert = Qt::ShiftModifier | Qt::Key_Insert;
    const struct {
        bool swap;         // the swap dialog, else the offer dialog
        const char *field; // typed, selected by Ctrl+A, then pasted over
        QKeyCombination key;
        const char *pasted;
        const char *after; // the field, the boxes of the paste, those of OK, the field with the keyboard, what was sent
    } cases[] = {
        {true, "PriceSale", ctrlV, "99,5", "PriceSale=99.5 |  | Добавить заявку ? | - | 10 x 99.5 x 97.2"},
        {true, "PriceBuy", shiftInsert, "97,2", "PriceBuy=97.2 |  | Добавить заявку ? | - | 10 x 99.5 x 97.2"},
        {true, "VolSale", shiftInsert, "10", "VolSale=10 |  | Добавить заявку ? | - | 10 x 99.5 x 97.2"},
        {true, "VolSale", ctrlV, "12345678", "VolSale=10 |  | Добавить заявку ? | - | 10 x 99.5 x 97.2"},
        {true, "PriceSale", ctrlV, "1 000", "PriceSale=99.5 |  | Добавить заявку ? | - | 10 x 99.5 x 97.2"},
        {false, "pr", shiftInsert, "150,5", "pr=150.5 |  | Добавить офферту ? | - | 5 x 150.5"},
        {false, "pr", ctrlV, "150.5", "pr=150.5 |  | Добавить офферту ? | - | 5 x 150.5"},
        {false, "pr", ctrlV, "1234567890", "pr=150 |  | Добавить офферту ? | - | 5 x 150.0"},
        // a second point, as the offer's price takes it typed, for its checks to refuse
        {false, "pr", ctrlV, "150.5.5", "pr=150.5.5 | \"150.5.5\" не является числом | Ошибка ввода цены | pr | -"},
        {false, "Vol", ctrlV, "1 000", "Vol=5 |  | Добавить офферту ? | - | 5 x 150.0"},
        {false, "Vol", shiftInsert, "12345678", "Vol=5 |  | Добавить офферту ? | - | 5 x 150.0"},
    };
    const auto newestSwap = [&] {
        return db("SELECT COALESCE(MAX(order_no), 0) FROM swap_orders").value(0).value(0).toInt();
    };
    // the swap order or the offer that came after `before`: its volume and prices
    const auto sent = [&](bool swap, int before) {
        const QString text =
            (swap ? db("SELECT rest || ' x ' || price || ' x ' || price_swap FROM swap_orders WHERE order_no > ?", {before})
                  : db("SELECT volume || ' x ' || price FROM offers WHERE offer_no > ?", {before}))
                .value(0)
                .value(0)
                .toString();
        return text.isEmpty() ? QStringLiteral("-") : text;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.pasted);
        const int before = c.swap ? newestSwap() : newestDated(false);
        QString seen = QStringLiteral("(no field)");
        // the dialog's number fields typed, the field selected and pasted over, and OK
        const auto play = [&](QDialog &d, QPushButton *ok, const std::map<QString, const char *> &typed) {
            for (const auto &[name, text] : typed)
                if (auto *e = d.findChild<QLineEdit *>(name)) {
                    e->setFocus();
                    e->clear();
                    type(QString::fromLatin1(text));
                }
            auto *e = d.findChild<QLineEdit *>(QString::fromLatin1(c.field));
            if (!e)
                return;
            e->setFocus();
            testsupport::keyboardPress(Qt::Key_A, Qt::ControlModifier);
            boxes.boxes.clear();
            clipboard->setText(QString::fromUtf8(c.pasted));
            testsupport::keyboardPress(c.key.key(), c.key.keyboardModifiers());
            seen = QStringLiteral("%1=%2 | %3").arg(e->objectName(), e->text(), boxes.texts().join(" | "));
            boxes.boxes.clear();
            ok->click();
            QWidget *focus = d.isVisible() ? d.focusWidget() : nullptr;
            seen += QStringLiteral(" | %1 | %2").arg(boxes.texts().join(" | "), focus ? focus->objectName() : QStringLiteral("-"));
            if (d.isVisible())
                d.reject();
        };
        if (c.swap) {
            ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                                     [&](TfrmInputSwapOrder &d) {
                                                         d.CBIsSale->setCurrentIndex(d.CBIsSale->findText("SU26207RMFS"));
                                                         d.CBIsSaleChange();
                                                         d.CBIsBuy->setCurrentIndex(d.CBIsBuy->findText("SU26212RMFS"));
                                                         d.CBIsBuyChange();
                                                         play(d, d.BBOk, {{"VolSale", "10"}, {"PriceSale", "99.5"}, {"PriceBuy", "97.2"}});
                                                     }));
        } else {
            offers->ElTree->selectionModel()->clear(); // a new offer, not one like a row's
            offers->PMenu->popup(offers->ElTree->viewport()->mapToGlobal(QPoint(5, 5)));
            offers->PMenu->hide();
            ASSERT_TRUE(offers->N17->isEnabled());
            ASSERT_TRUE(inDialog<TOff_in>([&] { offers->N17->trigger(); },
                                          [&](TOff_in &d) {
                                              d.CBag->setCurrentIndex(0); // the counterparty
                                              play(d, d.BotOk, {{"Vol", "5"}, {"pr", "150"}});
                                          }));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));
        EXPECT_EQ((seen + QStringLiteral(" | ") + sent(c.swap, before)).toStdString(), c.after);
    }
}

// A date typed into the bunch dialog's "Дата хеджирования" (from the session
// day + 8) and the offer dialog's "Дата исполнения" (from the session day),
// entered by Tab (on the day) or by Shift+Tab (on the year), is the date the
// exchange gets, also typed part by part with Tab or Shift+Tab between the
// parts; a date outside the range is refused with a box naming it, and OK
// sends the date the picker kept. (Before, "20", Tab, "7", Tab, "2027" on the
// day sent the 20th of December, the second Tab having left the picker before
// the year was typed, and "2027", Shift+Tab, "03", Shift+Tab, "15" from the
// year was refused: no month 15.)
TEST_F(NegotiatedKeysE2E, ADateTypedIntoTheBunchAndOfferDialogsIsTheDateSent)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    auto *bunches = open<Tbunch_ord>("N74", "bunch_ord");
    ASSERT_NE(bunches, nullptr);
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const QDate session = platform::toQDateTime(WsSession.SessionDate).date();
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    // the first of a month two months on: a day before the range's first day
    // in a later month
    const auto firstOfMonthAfterNext = [](const QDate &d) { return QDate(d.year(), d.month(), 1).addMonths(2); };
    struct Case {
        const char *name;
        bool bunch;
        testsupport::DateWayIn way;
        QString typed;
        QDate sent;        // invalid: the date the picker showed before the keys
        const char *range; // of a refusal; empty when the date is taken
    };
    const QString hedgeRange = QStringLiteral("не ранее ") + session.addDays(8).toString(dmy);
    const QString offerRange = QStringLiteral("не ранее ") + session.toString(dmy);
    const QByteArray hedgeRangeText = hedgeRange.toUtf8(), offerRangeText = offerRange.toUtf8();
    const QDate hedgeDay = firstOfMonthAfterNext(session.addDays(8)), offerDay = firstOfMonthAfterNext(session);
    const int next = session.year() + 1; // the year of the dates typed part by part
    const Case cases[] = {
        {"bunch, a later month", true, DayByTab, hedgeDay.toString(dmy), hedgeDay, ""},
        {"bunch, a later month from the year", true, YearByShiftTab, hedgeDay.toString(dmy), hedgeDay, ""},
        {"bunch, digits from the year", true, YearByShiftTab, session.addDays(9).toString(QStringLiteral("ddMMyyyy")),
         session.addDays(9), ""},
        {"bunch, 2 days on", true, DayByTab, session.addDays(2).toString(dmy), {}, hedgeRangeText.constData()},
        {"bunch, 2013 from the year", true, YearByShiftTab, QStringLiteral("15.01.2013"), {}, hedgeRangeText.constData()},
        {"offer, a later month", false, DayByTab, offerDay.toString(dmy), offerDay, ""},
        {"offer, 2 days on from the year", false, YearByShiftTab, session.addDays(2).toString(dmy), session.addDays(2), ""},
        {"offer, the day before", false, YearByShiftTab, session.addDays(-1).toString(dmy), {}, offerRangeText.constData()},
        {"offer, 2013", false, DayByTab, QStringLiteral("15.01.2013"), {}, offerRangeText.constData()},
        // part by part, with Tab or Shift+Tab between the parts
        {"bunch, the day, Tab, a month of one digit, Tab, the year", true, DayByTab, QStringLiteral("20⇥7⇥%1").arg(next), QDate(next, 7, 20), ""},
        {"bunch, the year, Shift+Tab, the month, Shift+Tab, the day", true, YearByShiftTab, QStringLiteral("%1⇤03⇤15").arg(next), QDate(next, 3, 15), ""},
        {"offer, the day, Tab, a month of one digit, Tab, the year", false, DayByTab, QStringLiteral("20⇥7⇥%1").arg(next), QDate(next, 7, 20), ""},
        {"offer, a day half typed, Tab, a month of two digits, Tab, the year", false, DayByTab, QStringLiteral("3⇥03⇥%1").arg(next), QDate(next, 3, 3), ""},
        {"offer, the year, Shift+Tab, the month, Shift+Tab, the day", false, YearByShiftTab, QStringLiteral("%1⇤03⇤15").arg(next), QDate(next, 3, 15), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        const int before = newestDated(c.bunch);
        QDate shown;
        QString refusal, seen;
        // the keyboard comes into the picker from the control before it
        // (Tab) or after it (Shift+Tab); the date typed; Enter (OK unless the
        // date was refused), OK
        const auto typeDate = [&](QDialog &d, QDateEdit *picker, QPushButton *ok, QPushButton *) {
            shown = picker->date();
            picker->setFocus();
            ASSERT_TRUE(testsupport::enterDatePicker(picker, c.way)) << testsupport::wayName(c.way);
            testsupport::typeKeys(c.typed);
            refusal = boxes.texts().join(" | ");
            seen = picker->text(); // a typing is read when it ends, and shows its parts meanwhile
            press(Qt::Key_Return);
            if (d.isVisible())
                ok->click();
        };
        ASSERT_TRUE(enterDated(c.bunch, bunches, offers, typeDate));
        const QDate expected = c.sent.isValid() ? c.sent : shown;
        EXPECT_EQ(seen.toStdString(), expected.toString(dmy).toStdString());
        if (*c.range)
            EXPECT_EQ(refusal.toStdString(),
                      QStringLiteral("Дата %1 вне допустимого диапазона: %2.").arg(c.typed, QString::fromUtf8(c.range)).toStdString());
        else
            EXPECT_EQ(refusal.toStdString(), "");
        // what the exchange got
        EXPECT_EQ(sentDate(c.bunch, before).toStdString(), expected.toString(dmy).toStdString())
            << boxes.texts().join(" | ").toStdString();
    }
}

// A date typed in part into the bunch dialog's "Дата хеджирования" and the
// offer dialog's "Дата исполнения" is the date the exchange gets: over a
// month without the day typed ("31.01" over a February date is the 31st of
// January; "30" over February is refused naming 30 February, and OK sends the
// date shown), and with a year of two digits, the year ending in them nearest
// to the date shown. A whole date is that date whatever part the keyboard
// came into (the month by Tab, Shift+Tab, Right or a click on either digit),
// with any separator, in one-digit parts, in eight or six digits; the year
// typed in the year and ended by a separator is the year; a day and a
// month typed from the year are refused, no part standing after the year.
// Between the parts: a separator before the first digit goes on a part
// (".3" in the day is March, "..28" the year 2028); the Tab after a part that
// ended by itself adds no second step, so "15", Tab, "03", Tab, Tab keeps the
// year and leaves the picker for the next field, which keeps what it holds;
// Right over a part selected whole goes to the next part. Left by Enter; a
// click on "Cancel" in the middle of a typing cancels quietly. (Before,
// "5.3.2027" from the bunch dialog's month was 25.05.3202, and Tab, Right,
// "4.27" on its day was the 4th of the month shown.)
TEST_F(NegotiatedKeysE2E, ADateTypedInPartIntoTheBunchAndOfferDialogsIsTheDateMeant)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    auto *bunches = open<Tbunch_ord>("N74", "bunch_ord");
    ASSERT_NE(bunches, nullptr);
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const QDate session = platform::toQDateTime(WsSession.SessionDate).date();
    const QString dmy = QStringLiteral("dd.MM.yyyy"), dayMonth = QStringLiteral("dd.MM"), yy = QStringLiteral("dd.MM.yy");
    // from the range's first day on: a day of a month of fewer than 31 days
    // (of February where it can), and the 31st of another month of its year
    const auto shortAndLong = [](const QDate &first) {
        QDate shorter, longer;
        for (QDate d = first; d <= first.addDays(100); d = d.addDays(1))
            if (d.daysInMonth() < 31 && (!shorter.isValid() || (d.month() == 2 && shorter.month() != 2)))
                shorter = d;
        for (QDate d = first; shorter.isValid() && d <= first.addDays(100); d = d.addDays(1))
            if (d.day() == 31 && d.year() == shorter.year())
                longer = d;
        return std::pair{shorter, longer};
    };
    const auto [hedgeShort, hedgeLong] = shortAndLong(session.addDays(8));
    const auto [offerShort, offerLong] = shortAndLong(session);
    ASSERT_TRUE(hedgeLong.isValid() && offerLong.isValid());
    const auto lacking = [](const QDate &d) { return d.daysInMonth() == 30 ? 31 : 30; };
    // whole dates, and years ended by a separator, of the next year
    const int next = session.year() + 1;
    const QDate whole(next, 3, 5), june(next, 6, 5), december(next, 12, 20), later(next + 1, 6, 5);
    struct Case {
        const char *name;
        bool bunch;
        QDate before; // typed whole first; invalid: the date the picker opens with
        testsupport::DateWayIn way;
        QString typed;
        QDate sent; // invalid: the date shown before
        QString box;
        const char *leavesTo = nullptr; // the field the keys leave the picker for, its text kept
        bool cancel = false;            // a click on "Cancel" after the keys: nothing sent
    };
    const QDate hedgeDay = session.addDays(40), offerDay = session.addYears(1).addDays(5);
    // keys between the parts, over the 30th of January of the next year
    const QDate january(next, 1, 30);
    const auto twoDigits = [](int year) { return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')); };
    const Case cases[] = {
        {"bunch, the 31st over a shorter month", true, hedgeShort, DayByTab, hedgeLong.toString(dayMonth), hedgeLong, {}},
        {"bunch, a day the month lacks", true, hedgeShort, DayByTab, QString::number(lacking(hedgeShort)), {}, QStringLiteral("Дата \"%1.%2\" введена неверно: такого дня нет.").arg(lacking(hedgeShort)).arg(hedgeShort.toString(QStringLiteral("MM.yyyy")))},
        {"bunch, a two-digit year from the year", true, {}, YearByShiftTab, hedgeDay.toString(yy), hedgeDay, {}},
        {"offer, a day and a month typed from the year", false, offerShort, YearByShiftTab, offerLong.toString(dayMonth), {}, QStringLiteral("Дата \"%1.%2\" введена неверно: после года частей нет.").arg(offerShort.toString(dayMonth), offerLong.toString(dayMonth))},
        {"offer, a two-digit year", false, {}, DayByTab, offerDay.toString(yy), offerDay, {}},
        // whole dates typed from the month
        {"bunch, one-digit parts from the month by Tab", true, {}, MonthByTab, whole.toString(QStringLiteral("d.M.yyyy")), whole, {}},
        {"bunch, dashes from a click on the month", true, {}, MonthByClickFirst, whole.toString(QStringLiteral("dd-MM-yyyy")), whole, {}},
        {"bunch, spaces from the month by Right", true, {}, MonthByRight, whole.toString(QStringLiteral("dd MM yyyy")), whole, {}},
        {"bunch, six digits from the month by Shift+Tab", true, {}, MonthByShiftTabs, whole.toString(QStringLiteral("ddMMyy")), whole, {}},
        {"offer, one-digit parts and two of the year from a click on the month", false, {}, MonthByClickSecond, whole.toString(QStringLiteral("d.M.yy")), whole, {}},
        {"offer, slashes from the month by Shift+Tab", false, {}, MonthByShiftTabs, whole.toString(QStringLiteral("dd/MM/yyyy")), whole, {}},
        {"offer, eight digits from the month by Right", false, {}, MonthByRight, whole.toString(QStringLiteral("ddMMyyyy")), whole, {}},
        {"offer, a whole date after a click into the month", false, june, MonthByClickFirst, december.toString(dmy), december, {}},
        // the year alone, ended by a separator
        {"bunch, two digits of the year and a dot", true, june, YearByShiftTab, later.toString(QStringLiteral("yy.")), later, {}},
        {"offer, four digits of the year and a dot", false, june, YearByShiftTab, later.toString(QStringLiteral("yyyy.")), later, {}},
        // keys between the parts
        {"bunch, Right from the day, the month and the year", true, january, DayByTab, "→4." + twoDigits(next), QDate(next, 4, 30), {}},
        {"bunch, a dot and the month from the day", true, january, DayByTab, QStringLiteral(".3"), QDate(next, 3, 30), {}},
        {"bunch, the day, Tab, the month, Tab, Tab", true, january, DayByTab, QStringLiteral("15⇥03⇥⇥"), QDate(next, 3, 15), {}, "ECom"},
        {"offer, two dots and the year from the day", false, january, DayByTab, ".." + twoDigits(next + 1), QDate(next + 1, 1, 30), {}},
        {"offer, the day, Tab, the month, Tab, Tab", false, january, DayByTab, QStringLiteral("15⇥03⇥⇥"), QDate(next, 3, 15), {}, "Vol"},
        {"offer, Right from the day, the month and the year", false, january, DayByTab, "→4." + twoDigits(next), QDate(next, 4, 30), {}},
        // Cancel clicked in the middle of a typing
        {"bunch, Cancel after a day and a month typed from the month", true, {}, MonthByClickSecond, QStringLiteral("5.3"), {}, {}, nullptr, true},
        {"offer, Cancel after a day typed from the month", false, {}, MonthByTab, QStringLiteral("5."), {}, {}, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        const int before = newestDated(c.bunch);
        QDate shown;
        QString refusal, keyboard, meant;
        bool closed = false;
        const auto typeDate = [&](QDialog &d, QDateEdit *picker, QPushButton *ok, QPushButton *cancel) {
            picker->setFocus();
            if (c.before.isValid())
                type(c.before.toString(dmy));
            shown = picker->date();
            QWidget *field = c.leavesTo ? d.findChild<QWidget *>(QString::fromLatin1(c.leavesTo)) : picker;
            ASSERT_NE(field, nullptr) << c.leavesTo;
            meant = QStringLiteral("%1 \"%2\"").arg(field->objectName(), testsupport::fieldText(field));
            ASSERT_TRUE(testsupport::enterDatePicker(picker, c.way)) << testsupport::wayName(c.way);
            testsupport::typeKeys(c.typed);
            QWidget *at = d.focusWidget();
            keyboard = QStringLiteral("%1 \"%2\"").arg(at ? at->objectName() : QStringLiteral("<нет>"), testsupport::fieldText(at));
            if (c.cancel) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                closed = !d.isVisible();
            } else {
                press(Qt::Key_Return); // OK, unless the date was refused
            }
            refusal = boxes.texts().filter(QStringLiteral("Дата")).join(" | "); // not the question of OK
            if (d.isVisible())
                c.cancel ? d.reject() : ok->click();
        };
        ASSERT_TRUE(enterDated(c.bunch, bunches, offers, typeDate));
        if (c.before.isValid()) {
            EXPECT_EQ(shown, c.before);
        }
        EXPECT_EQ(keyboard.toStdString(), meant.toStdString()) << "where the keyboard is after the keys";
        if (c.cancel) {
            EXPECT_TRUE(closed);
            EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
            EXPECT_TRUE(QTest::qWaitFor([&] { return settled(); }, 10000));
            EXPECT_EQ(newestDated(c.bunch), before);
            continue;
        }
        EXPECT_EQ(refusal.toStdString(), c.box.toStdString());
        // what the exchange got
        EXPECT_EQ(sentDate(c.bunch, before).toStdString(), (c.sent.isValid() ? c.sent : shown).toString(dmy).toStdString())
            << boxes.texts().join(" | ").toStdString();
    }
}

// What the bunch dialog's "Дата хеджирования" and the offer dialog's "Дата
// исполнения" show after an edit is the date the exchange gets: a digit of
// the day deleted or replaced at the caret, then Tab, a dot or Right; a part
// typed again after Shift+Tab or Left; the parts typed with no separator.
// Enter presses OK. (Before, Home, Delete, Tab over 15.03 pushed the "5" left
// in the day on into the month, and dates shown whole were refused as typed
// keys: "5..11.4.2027", "7 цифр подряд".)
TEST_F(NegotiatedKeysE2E, WhatTheBunchAndOfferPickersShowAfterAnEditIsTheDateSent)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    auto *bunches = open<Tbunch_ord>("N74", "bunch_ord");
    ASSERT_NE(bunches, nullptr);
    auto *offers = open<TfrmOfferts>("N64", "frmOfferts");
    ASSERT_NE(offers, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    // the dates lie in the session's next year, past the first hedge day
    const int year = platform::toQDateTime(WsSession.SessionDate).date().year() + 1;
    for (const bool bunch : {true, false}) {
        for (const testsupport::DateEdit &c : testsupport::dateEdits(year)) {
            SCOPED_TRACE(std::string(bunch ? "bunch, " : "offer, ") + c.name);
            boxes.boxes.clear();
            const int before = newestDated(bunch);
            QString shown;
            const auto typeDate = [&](QDialog &d, QDateEdit *picker, QPushButton *ok, QPushButton *) {
                picker->setFocus();
                type(c.before.toString(dmy));
                ASSERT_TRUE(testsupport::enterDatePicker(picker, DayByTab));
                ASSERT_EQ(picker->date(), c.before);
                if (!c.paste.isEmpty())
                    QApplication::clipboard()->setText(c.paste);
                testsupport::typeKeys(c.typed);
                shown = picker->text();
                press(Qt::Key_Return); // OK, unless a date was refused
                if (d.isVisible())
                    ok->click();
            };
            ASSERT_TRUE(enterDated(bunch, bunches, offers, typeDate));
            // the date shown (a two-digit year may show as typed)
            EXPECT_THAT(shown.toStdString(), testing::AnyOf(c.meant.toString(dmy).toStdString(),
                                                            c.meant.toString(QStringLiteral("dd.MM.yy")).toStdString()));
            EXPECT_EQ(boxes.texts().filter(QStringLiteral("Дата")).join(" | ").toStdString(), "");
            EXPECT_EQ(sentDate(bunch, before).toStdString(), c.meant.toString(dmy).toStdString())
                << boxes.texts().join(" | ").toStdString();
        }
    }
}

// "Связки Ф.И.": Insert runs "Новая" (the pop-up shows "Новая   Ins") only
// while it is on: for a participant that takes no part in bunches every
// action is off and Insert opens nothing. In the bunch dialog F4 opens the
// hedge date's calendar and changes no date.
TEST_F(NegotiatedKeysE2E, BunchKeysRunOnlyWhatIsOnAndTheDateOpensItsCalendar)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    auto *bunches = open<Tbunch_ord>("N74", "bunch_ord");
    ASSERT_NE(bunches, nullptr);
    for (bool party : {false, true}) {
        SCOPED_TRACE(party);
        bunches->BunchParty = party; // as the session's rights give it
        bunches->RefreshData();
        bunches->ElTree->setFocus();
        EXPECT_EQ(bunches->ActNew->isEnabled(), party);
        EXPECT_EQ(bunches->ActNew->shortcut(), QKeySequence(Qt::Key_Insert));
        EXPECT_EQ(bunches->ActDel->shortcut(), QKeySequence(Qt::Key_Delete));
        bool calendar = false;
        QDate before, after;
        const bool shown = inDialog<Tbunch_in>([&] { keyIn(bunches->ElTree, Qt::Key_Insert); },
                                               [&](Tbunch_in &d) {
                                                   // Tab lands on the checked "Спекулятивная",
                                                   // an arrow chooses "Хеджевая" and shows the date
                                                   d.CliName->setFocus();
                                                   press(Qt::Key_Tab);
                                                   EXPECT_EQ(QApplication::focusWidget(), d.RGHed->Button(1));
                                                   press(Qt::Key_Up);
                                                   EXPECT_EQ(d.RGHed->ItemIndex(), 0);
                                                   EXPECT_TRUE(d.Edit_Srok->isVisible());
                                                   d.Edit_Srok->setFocus();
                                                   before = d.Edit_Srok->date();
                                                   press(Qt::Key_F4);
                                                   calendar = d.Edit_Srok->calendarWidget() &&
                                                              d.Edit_Srok->calendarWidget()->isVisible();
                                                   if (QWidget *popup = QApplication::activePopupWidget())
                                                       popup->close();
                                                   after = d.Edit_Srok->date();
                                                   pressClosing(&d, Qt::Key_Escape, "Esc");
                                               });
        EXPECT_EQ(shown, party);
        if (party) {
            EXPECT_TRUE(calendar);
            EXPECT_EQ(after, before);
        }
    }
}

// "Котировки своп" just opened from "Своп-заявки" has the keyboard on its
// first row, and that row is the one its keys act on: Shift+F10 shows the
// pop-up with the row's entries, Delete asks about it and withdraws its
// order at the exchange, and the other order stays.
TEST_F(NegotiatedKeysE2E, SwapQuotesJustOpenedActOnTheirFirstRow)
{
    TfrmSwapOrder *swaps = swapsOfTrader3();
    ASSERT_NE(swaps, nullptr) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(walkTo(swaps, 700001));
    swaps->ActShowQuot->trigger(); // "Котировки" of the pop-up
    ASSERT_EQ(swaps->SwapQuoteMatrix.size(), 1u);
    QPointer<TfrmSwapQuot> quotes = swaps->SwapQuoteMatrix.begin()->second;
    ASSERT_TRUE(quotes);
    ASSERT_EQ(quotes->Rows->TopCount(), 2);
    const int32_t first = quotes->Rows->Top(0)->Data;
    const int32_t second = quotes->Rows->Top(1)->Data;
    // the window the user works in gives its grid the keyboard
    activate(quotes->window());
    quotes->ElTree->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(markedNumber(quotes), first);
    shot(w.get(), QStringLiteral("swap_quotes_just_opened"));

    press(Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == quotes->PMenu);
    QStringList entries;
    for (QAction *a : quotes->PMenu->actions())
        if (a->isVisible() && !a->menu() && !a->isSeparator())
            entries << a->text();
    QTest::keyClick(quotes->PMenu, Qt::Key_Escape);
    EXPECT_TRUE(entries.contains(quotes->N4->text()) && entries.contains(quotes->N6->text()))
        << entries.join(" | ").toStdString();

    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    keyIn(quotes->ElTree, Qt::Key_Delete);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Удалить заявку ?")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return swapState(first) == QStringLiteral("W"); }, 10000));
    EXPECT_EQ(swapState(second), QStringLiteral("N"));
}

// "Своп-заявки" as trader3: the row the arrows chose stays current and
// selected while the orders replies refill the window, and Delete withdraws
// that order at the exchange, not the other one.
TEST_F(NegotiatedKeysE2E, SwapOrdersKeepTheChosenRowAcrossOrdersReplies)
{
    TfrmSwapOrder *swaps = swapsOfTrader3();
    ASSERT_NE(swaps, nullptr) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(walkTo(swaps, 700001));
    // the other order changes at the exchange: the next orders reply carries it
    db(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1"));
    db(QStringLiteral("UPDATE swap_orders SET rest = 4, seq = (SELECT seq FROM market_seq WHERE id = 1) "
                      "WHERE order_no = 700002"));
    constexpr int saleVolume = 6; // "Кол-во прод."
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            const GridRow *other = rowOf(swaps, 700002);
            return other && swaps->Rows->Text(other, saleVolume) == QStringLiteral("4");
        },
        10000))
        << script->boxes.join(" | ").toStdString();
    EXPECT_EQ(markedNumber(swaps), 700001);

    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    keyIn(swaps->ElTree, Qt::Key_Delete);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Удалить заявку ?")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return swapState(700001) == QStringLiteral("W"); }, 10000));
    EXPECT_EQ(swapState(700002), QStringLiteral("N"));
}

// A swap order of one instrument against itself (the first new swap of a
// session offers the sale's instrument as the buy one) is refused by the
// exchange for that reason, and nothing is entered: the dialog opens again
// for the trader to correct it. (Before, the refusal said the instruments
// were of two sectors.)
TEST_F(NegotiatedKeysE2E, ASwapOfAnInstrumentAgainstItselfIsRefusedForThatReason)
{
    ASSERT_TRUE(start()) << script->boxes.join(" | ").toStdString();
    auto *swaps = open<TfrmSwapOrder>("N70", "frmSwapOrder");
    ASSERT_NE(swaps, nullptr);
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    const auto ownSwaps = [&] { return db("SELECT buy_issue FROM swap_orders WHERE trader_id = 101 AND state = 'N'"); };
    QString legs;
    ASSERT_TRUE(inDialog<TfrmInputSwapOrder>([&] { keyIn(swaps->ElTree, Qt::Key_Insert); },
                                             [&](TfrmInputSwapOrder &d) {
                                                 legs = d.CBIsSale->currentText() + QStringLiteral(" / ") +
                                                        d.CBIsBuy->currentText();
                                                 d.VolSale->setFocus();
                                                 type(QStringLiteral("10"));
                                                 press(Qt::Key_Tab);
                                                 type(QStringLiteral("99.5"));
                                                 d.PriceBuy->setFocus();
                                                 type(QStringLiteral("97.2"));
                                                 pressClosing(&d, Qt::Key_Return, "Enter");
                                             }));
    ASSERT_EQ(legs.section(QStringLiteral(" / "), 0, 0), legs.section(QStringLiteral(" / "), 1, 1)) << legs.toStdString();
    // the refusal's box, and the dialog opened again to correct the order,
    // which the trader cancels
    bool again = false;
    inDialog<TfrmInputSwapOrder>(
        [&] {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return poll() && again &&
                           boxes.texts().join(QLatin1Char('\n')).contains(QStringLiteral("Инструменты своп-заявки"));
                },
                10000))
                << boxes.texts().join(" | ").toStdString();
        },
        [&](TfrmInputSwapOrder &d) {
            again = true;
            pressClosing(&d, Qt::Key_Escape, "Esc");
        });
    const QString told = boxes.texts().join(QStringLiteral(" | "));
    EXPECT_TRUE(told.contains(QStringLiteral("Инструменты своп-заявки совпадают"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("из разных секторов"))) << told.toStdString();
    EXPECT_TRUE(ownSwaps().isEmpty());
}
