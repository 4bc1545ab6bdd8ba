// A trader's day with the order dialog as the workstation installs it,
// against the simulated exchange: a share order right after the log-on, the
// next order that carries nothing of the last one, the dialog reopened after
// a refusal, and "Удалять в пакет" for the withdrawals.
#include "orders/Inp_or.h"

#include "orders/NZav_w.h"
#include "orders/packages/NOrder_a.h"
#include "orders/OrderDialogs.h"
#include "link/gate/CGKernel.h"
#include "link/trading/trade_codes.h"
#include "orders/order_calc.h"
#include "orders/radio_group.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "order_day_fixture.h"
#include "order_dialog_script.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <QTimer>

#include <cmath>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace orderstest;

namespace {

class OrderDayE2E : public OrderDayFixture {};

} // namespace

// Right after the log-on the trader enters a share order from the own orders
// window's "Добавить заявку": the stock tab offers the participant's
// deponents and accounts, and the order reaches the exchange.
TEST_F(OrderDayE2E, ShareOrderFromTheDialogRightAfterLogOnReachesTheExchange)
{
    prepareMarket();
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    const int32_t before = lastOrderNo();
    int32_t deponent = 0;
    acts.push_back([&](TOrd_in &d) {
        EXPECT_EQ(d.TN1->currentIndex(), TOrd_in::pgSecurities);
        choose(d.CBIs, Sber);
        EXPECT_GT(d.CBCli->count(), 0) << "the sector's deponents";
        EXPECT_FALSE(d.CBKodAcc->currentText().isEmpty());
        deponent = d.CBCli->currentData().toInt();
        type(d.Vol, "3");
        type(d.Pr, "285.3");
        EXPECT_FALSE(d.Sum->text().isEmpty());
        shoot(&d, "order_share_after_logon.png");
        d.BBOk->click();
    });
    own->ElTree->setCurrentIndex({});
    own->N1->trigger(); // "Добавить заявку"
    ASSERT_EQ(answered, 1);
    ASSERT_TRUE(settled());
    const QList<Held> held = ordersSince(before);
    ASSERT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(held[0].issueId, Sber);
    EXPECT_EQ(held[0].qty, 3);
    EXPECT_DOUBLE_EQ(held[0].price, 285.3);
    EXPECT_EQ(held[0].clientId, deponent);
}

// The order dialog takes its size before it is shown: the size and the place
// of OK that the trader sees as it appears are those of its filled tabs, on
// whichever market it opens, so that nothing moves under the mouse.
TEST_F(OrderDayE2E, TheOrderDialogAppearsAtTheSizeOfItsFilledTabs)
{
    prepareMarket();
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    TOrd_in *dialog = dialogs->OrderDialog();
    // The dialog's size and OK's place, as the trader sees them.
    const auto lookOf = [](TOrd_in &d) {
        const QPoint ok = d.BBOk->mapTo(&d, QPoint());
        return QStringLiteral("%1x%2, OK at %3,%4").arg(d.width()).arg(d.height()).arg(ok.x()).arg(ok.y()).toStdString();
    };
    struct ShowWatch : QObject {
        std::function<std::string(TOrd_in &)> look;
        std::vector<std::string> shown;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                shown.push_back(look(*static_cast<TOrd_in *>(o)));
            return false;
        }
    } watch;
    watch.look = lookOf;
    dialog->installEventFilter(&watch);
    std::vector<std::string> filled;
    const auto look = [&](TOrd_in &d) {
        QApplication::processEvents(); // the layout's pending work
        filled.push_back(lookOf(d));
    };
    // While shown, the trader's own choices leave it as it is too.
    std::vector<std::string> whileShown;
    acts.push_back([&](TOrd_in &d) {
        look(d);
        shoot(&d, "order_dialog_first_show.png");
        choose(d.CBIs, Bond);
        choose(d.CBIs, Sber);
        for (const int page : {TOrd_in::pgFutures, TOrd_in::pgRepo, TOrd_in::pgSecurities}) {
            clickTab(d, page);
            QApplication::processEvents();
            whileShown.push_back(lookOf(d));
        }
    });
    own->ElTree->setCurrentIndex({});
    own->N1->trigger(); // "Добавить заявку" with no row: the first tab's first instrument
    ASSERT_EQ(answered, 1);
    ASSERT_TRUE(enter({{Sber, 'p', look}, {IndexFut, 'g', look}, {RepoOfz, 'R', look}, {MkrWeek, 'c', look}, {Gazp, 'p', look}}));
    dialog->removeEventFilter(&watch);
    const char *const names[] = {"the first show", "SBER", "RIZ6", "RP26207_1D", "MKR_1W", "GAZP"};
    for (const std::string &seen : whileShown)
        EXPECT_EQ(seen, filled.front());
    ASSERT_EQ(watch.shown.size(), filled.size());
    ASSERT_EQ(filled.size(), std::size(names));
    for (size_t i = 0; i < filled.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(watch.shown[i], filled[i]);
    }
}

// Each tab writes the order from its own fields: nothing of the order
// before, of another tab or of another instrument's regime goes with the
// next one, and the dialog reopened after a refusal shows what was sent.
TEST_F(OrderDayE2E, NextOrderCarriesNothingOfTheLastOne)
{
    prepareMarket();
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    // GAZP's trading data, whose closing-period price the dialog fixes
    TTradeStream *stream = w->Stream();
    WsSession.IssFilter.SetBit(Gazp, fbInstrumentTable, true);
    stream->SubscribeTotals(true);
    stream->SetWant(wtTools, true);
    TToolsRec tools{};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stream->RequestNow();
            return stream->GetTools(FindIssueIndex(Gazp), tools) && tools.Regime.length() > 0;
        },
        5000));
    struct Case {
        const char *name;
        std::vector<Dialog> dialogs;
        QStringList seen;
        QList<Held> held; // the orders the exchange took, in order
    };
    const auto repoOrder = [](TOrd_in &d) {
        type(d.SumRep, "100");
        type(d.PrRep, "14.5");
        d.BBOk->click();
    };
    const Case cases[] = {
        {"a credit after a REPO order",
         {{RepoOfz, 'R', repoOrder},
          {MkrWeek, 'c',
           [](TOrd_in &d) {
               type(d._KFSumma, "1000000");
               type(d.KFPrice, "15.25");
               d.BBOk->click();
           }}},
         {},
         {Held{RepoOfz, 14.5, 0, QStringLiteral("RP26207_1D"), 0}, Held{MkrWeek, 15.25, 0, QString(), 0}}},
        {"a credit after a futures price that was not sent",
         {{IndexFut, 'g',
           [this, &boxes](TOrd_in &d) {
               type(d.VolFut, "1");
               type(d.PrFut, "110000");
               boxes.queueAnswer(platform::BoxButton::Cancel); // "Добавить заявку ?"
               d.BBOk->click();
               clickTab(d, TOrd_in::pgMkr);
               see(QStringLiteral("ставки=%1|%2").arg(d.KFPrice->text(), d.KFStav->text()));
               choose(d.CBKFIs, MkrWeek);
               see(QStringLiteral("ставки=%1|%2").arg(d.KFPrice->text(), d.KFStav->text()));
               shoot(&d, "order_mkr_after_futures.png");
               type(d._KFSumma, "500000");
               type(d.KFPrice, "15.5");
               d.BBOk->click();
           }}},
         {QStringLiteral("ставки=|"), QStringLiteral("ставки=|")},
         {Held{MkrWeek, 15.5, 0, QString(), 0}}},
        {"a bond chosen after a share in its closing period",
         {{Gazp, 'p',
           [this](TOrd_in &d) {
               seePrice(d);
               choose(d.CBIs, Bond);
               seePrice(d);
               type(d.Vol, "2");
               type(d.Pr, "99.5");
               d.BBOk->click();
           }}},
         {QStringLiteral("Цена=162.5 закрыта"), QStringLiteral("Цена= открыта")},
         {Held{Bond, 99.5, 2, QString(), 0}}},
        {"the dialog after a refusal",
         {{Bond, 'p',
           [](TOrd_in &d) {
               type(d.Vol, "7");
               type(d.Pr, "150"); // above the bond's price limit
               d.BBOk->click();
           }},
          {0, 0,
           [this](TOrd_in &d) {
               double price = 0;
               orders::ReadNumber(d.Pr->text(), price);
               see(QStringLiteral("Объем=%1 Цена=%2").arg(d.Vol->text()).arg(price));
               shoot(&d, "order_after_refusal.png");
           }}},
         {QStringLiteral("Объем=7 Цена=150")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(c.dialogs)) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(seen, c.seen);
        const QList<Held> held = ordersSince(before);
        ASSERT_EQ(held.size(), c.held.size()) << boxes.texts().join(" | ").toStdString();
        for (int i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(held[i].issueId, c.held[i].issueId);
            EXPECT_DOUBLE_EQ(held[i].price, c.held[i].price);
            if (c.held[i].qty) {
                EXPECT_EQ(held[i].qty, c.held[i].qty);
            }
            // the client name field: the REPO contract's code on its own order only
            if (c.held[i].issueId != Bond) {
                EXPECT_EQ(held[i].tradeAccount.trimmed(), c.held[i].tradeAccount);
            }
        }
    }
}

// Each control of the dialog runs its own handler, not a refill of its tab:
// a contract or a credit chosen stays chosen with what was typed for it, the
// hedge group follows the chosen contract's last day and the rate fields its
// credit type, the side of a 'd' auction decides which of "Объем" and
// "Сумма" the trader types, each tab focuses its first field, a new order
// starts on a tab's first instrument, a click on the tab shown changes
// nothing, and a change order shows again as it was prepared on its own tab.
// Pick by pick as a trader makes them, keyboard and mouse, and the orders the
// exchange then holds.
TEST_F(OrderDayE2E, EachPickRunsItsOwnHandler)
{
    prepareMarket();
    // the second bond in a 'd' auction; one contract long past its last
    // day, one far from it
    sql(QStringLiteral("UPDATE instruments SET regime = 'd1' WHERE issue_id = %1").arg(Bond2));
    sql(QStringLiteral("UPDATE instruments SET last_trade_date = '15.12.2019' WHERE issue_id = %1").arg(Si));
    sql(QStringLiteral("UPDATE instruments SET last_trade_date = '15.12.2039' WHERE issue_id = %1").arg(Gz));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);

    // What the trader does: keys into the field that has the focus (none:
    // they are lost), a pick in a list by the arrow keys, a side by its mark.
    const auto typeHere = [](TOrd_in &d, const char *text) {
        if (auto *e = qobject_cast<QLineEdit *>(d.focusWidget()))
            QTest::keyClicks(e, QString::fromLatin1(text));
    };
    const auto key = [](QComboBox *cb, Qt::Key k) { QTest::keyClick(cb, k); };
    const auto side = [](orders::RadioGroup *g, int item) {
        QAbstractButton *b = g->Button(item);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    };
    const auto focus = [](TOrd_in &d) { return d.focusWidget() ? d.focusWidget()->objectName() : QString(); };
    const auto state = [](QWidget *e) { return e->isEnabled() ? QStringLiteral("открыт") : QStringLiteral("закрыт"); };
    // The futures tab as the trader sees it.
    const auto futures = [&](TOrd_in &d) {
        see(QStringLiteral("%1 Объем=%2 Цена=%3 Хедж=%4 %5")
                .arg(d.CBFut->currentText(), d.VolFut->text(), d.PrFut->text(), state(d.RGHed),
                     d.RGHed->ItemIndex() == 0 ? "Хеджевая" : "Спекулятивная"));
    };
    const auto credit = [&](TOrd_in &d) {
        see(QStringLiteral("%1 Сумма=%2 на срок=%3 до востребования=%4")
                .arg(d.CBKFIs->currentText(), d._KFSumma->text(), state(d.KFPrice), state(d.KFStav)));
    };
    const auto auction = [&](TOrd_in &d) {
        see(QStringLiteral("%1 Объем=%2 '%3' Сумма=%4 '%5' фокус=%6")
                .arg(d.RGTyp->ItemIndex() == 0 ? "Покупка" : "Продажа", state(d.Vol), d.Vol->text(), state(d.Sum),
                     d.Sum->text(), focus(d)));
    };
    const auto fields = [&](TOrd_in &d) {
        double price = 0;
        orders::ReadNumber(d.Pr->text(), price);
        see(QStringLiteral("%1 Объем=%2 Цена=%3 Комментарий=%4")
                .arg(d.CBIs->currentText().section(QLatin1Char(' '), 0, 0), d.Vol->text())
                .arg(price)
                .arg(d.Com->text()));
    };

    struct Case {
        const char *name;
        std::vector<Dialog> dialogs;
        // run in the dialog that "Изменить заявку" opens for the last order
        std::function<void(TOrd_in &)> change;
        QStringList seen;
        QList<Held> held;
    };
    const Case cases[] = {
        {"another futures contract, by the arrow keys",
         {{IndexFut, 'g',
           [&](TOrd_in &d) {
               see(QStringLiteral("фокус=") + focus(d));
               typeHere(d, "2");
               type(d.PrFut, "100000");
               key(d.CBFut, Qt::Key_Down);
               futures(d);
               key(d.CBFut, Qt::Key_Down);
               futures(d);
               side(d.RGHed, 0);
               key(d.CBFut, Qt::Key_Up);
               futures(d);
               key(d.CBFut, Qt::Key_Down);
               futures(d);
               type(d.PrFut, "15000");
               shoot(&d, "order_futures_contract_chosen.png");
               d.BBOk->click();
           }}},
         {},
         {QStringLiteral("фокус=VolFut"), QStringLiteral("SiZ6 Объем=2 Цена= Хедж=закрыт Спекулятивная"),
          QStringLiteral("GZZ6 Объем=2 Цена= Хедж=открыт Спекулятивная"),
          QStringLiteral("SiZ6 Объем=2 Цена= Хедж=закрыт Спекулятивная"),
          QStringLiteral("GZZ6 Объем=2 Цена= Хедж=открыт Спекулятивная")},
         {Held{Gz, 15000, 2, {}, 0, 0}}},
        {"another credit, its rates with it",
         {{MkrWeek, 'c',
           [&](TOrd_in &d) {
               see(QStringLiteral("фокус=") + focus(d));
               typeHere(d, "500000");
               credit(d);
               key(d.CBKFIs, Qt::Key_Down);
               credit(d);
               shoot(&d, "order_credit_chosen.png");
               type(d.KFPrice, "15.5");
               type(d.KFStav, "12.5");
               d.BBOk->click();
           }}},
         {},
         {QStringLiteral("фокус=_KFSumma"), QStringLiteral("MKR_1W Сумма=500000 на срок=открыт до востребования=закрыт"),
          QStringLiteral("MKR_ON Сумма=500000 на срок=открыт до востребования=открыт")},
         {Held{MkrNight, 15.5, 0, {}, 0, 0}}},
        {"a new order starts on the first credit and the first off-system instrument",
         {{MkrNight, 'c', [](TOrd_in &) {}},
          {OtcEurbond, 'z', [](TOrd_in &) {}},
          {-1, ' ',
           [&](TOrd_in &d) {
               clickTab(d, TOrd_in::pgMkr);
               see(QStringLiteral("%1 фокус=%2").arg(d.CBKFIs->currentText(), focus(d)));
               clickTab(d, TOrd_in::pgOffSystem);
               see(QStringLiteral("%1 фокус=%2").arg(d.CBVneb->currentText(), focus(d)));
               typeHere(d, "4");
               see(QStringLiteral("Кол-во лотов=") + d.Edit_Vol->text());
           }}},
         {},
         {QStringLiteral("MKR_1W фокус=_KFSumma"), QStringLiteral("OTC_GAZP фокус=Edit_Vol"),
          QStringLiteral("Кол-во лотов=4")},
         {}},
        {"a click on the tab shown",
         {{Sber, 'p',
           [&](TOrd_in &d) {
               type(d.Vol, "3");
               type(d.Pr, "285.3");
               type(d.Com, "LURA-0");
               clickTab(d, TOrd_in::pgSecurities);
               fields(d);
           }}},
         {},
         {QStringLiteral("SBER Объем=3 Цена=285.3 Комментарий=LURA-0")},
         {}},
        {"a change order back on its own tab",
         {{Bond, 'p',
           [&](TOrd_in &d) {
               type(d.Vol, "2");
               type(d.Pr, "85.5"); // below every sale of the book: it waits
               type(d.Com, "LURA-1");
               d.BBOk->click();
           }}},
         [&](TOrd_in &d) {
             fields(d);
             clickTab(d, TOrd_in::pgFutures);
             clickTab(d, TOrd_in::pgSecurities);
             fields(d);
             type(d.Vol, "4");
             d.BBOk->click();
         },
         {QStringLiteral("SU26207RMFS Объем=2 Цена=85.5 Комментарий=LURA-1"),
          QStringLiteral("SU26207RMFS Объем=2 Цена=85.5 Комментарий=LURA-1")},
         {Held{Bond, 85.5, 2, {}, 0, 0}, Held{Bond, 85.5, 4, {}, 0, 0}}},
        {"the side of a 'd' auction",
         {{Bond2, 'p',
           [&](TOrd_in &d) {
               side(d.RGTyp, 0);
               typeHere(d, "50000");
               auction(d);
               side(d.RGTyp, 1);
               auction(d);
               typeHere(d, "3");
               shoot(&d, "order_auction_sale_by_volume.png");
               side(d.RGTyp, 0);
               auction(d);
               typeHere(d, "40000");
               d.BBOk->click();
           }},
          {Sber, 'p',
           [&](TOrd_in &d) {
               see(QStringLiteral("Объем=%1 фокус=%2").arg(state(d.Vol), focus(d)));
               typeHere(d, "1");
               type(d.Pr, "285.3");
               d.BBOk->click();
           }}},
         {},
         {QStringLiteral("Покупка Объем=закрыт '' Сумма=открыт '50000' фокус=Sum"),
          QStringLiteral("Продажа Объем=открыт '' Сумма=закрыт '' фокус=Vol"),
          QStringLiteral("Покупка Объем=закрыт '' Сумма=открыт '' фокус=Sum"), QStringLiteral("Объем=открыт фокус=Vol")},
         {Held{Bond2, 0, 0, {}, 0, 40000}, Held{Sber, 285.3, 1, {}, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        boxes.boxes.clear();
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(c.dialogs)) << boxes.texts().join(" | ").toStdString();
        if (c.change) {
            const int32_t number = lastOrderNo();
            ASSERT_TRUE(shows(own, number, true));
            own->ElTree->setCurrentIndex(own->Rows->IndexOf(orderRow(own, number)));
            const int expected = answered + 1;
            acts.push_back(c.change);
            own->N6->trigger(); // "Изменить заявку"
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled())
                << boxes.texts().join(" | ").toStdString();
        }
        EXPECT_EQ(seen.join(" | ").toStdString(), c.seen.join(" | ").toStdString());
        const QList<Held> held = ordersSince(before);
        EXPECT_EQ(held.size(), c.held.size()) << boxes.texts().join(" | ").toStdString();
        if (held.size() != c.held.size())
            continue;
        for (int i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(held[i].issueId, c.held[i].issueId);
            EXPECT_DOUBLE_EQ(held[i].price, c.held[i].price);
            if (c.held[i].qty) {
                EXPECT_EQ(held[i].qty, c.held[i].qty);
            }
            if (c.held[i].amount) {
                EXPECT_DOUBLE_EQ(held[i].amount, c.held[i].amount);
            }
        }
    }
}

// The tab keys change the tab as a click does: Ctrl+Tab, Ctrl+Shift+Tab and
// the arrows on the focused tab bar run the new tab's filler, from a fresh
// order on another market's tab; the tabs a change order hides stay out of
// reach; an arrow key on the side of a 'd' auction puts the focus where a
// click puts it.
TEST_F(OrderDayE2E, TabKeysRunTheTabsFillerAsAClickDoes)
{
    prepareMarket();
    sql(QStringLiteral("UPDATE instruments SET regime = 'd1' WHERE issue_id = %1").arg(Bond2));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);

    const auto focus = [](TOrd_in &d) { return d.focusWidget() ? d.focusWidget()->objectName() : QString(); };
    const auto state = [](QWidget *e) { return e->isEnabled() ? QStringLiteral("открыт") : QStringLiteral("закрыт"); };
    // The ways to another tab: a key where the focus is, an arrow on the
    // focused tab bar, a click; each brings the next tab (or the one before)
    // forward until the page is there, at most once round the tabs.
    struct Way {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool onBar;
    };
    const Way ways[] = {{"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false},
                        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
                        {"Right on the tab bar", Qt::Key_Right, Qt::NoModifier, true},
                        {"a click", Qt::Key_unknown, Qt::NoModifier, false}};
    const auto goTo = [](TOrd_in &d, const Way &way, int page) {
        if (way.key == Qt::Key_unknown) {
            clickTab(d, page);
            return;
        }
        // The keys go to the modal dialog the trader looks at, where its
        // focus is. Its activation comes as an event: on a loaded machine
        // it can come after a key sent at once, and it can be taken again
        // (a window activated back after the last dialog closed), so each
        // key waits for the dialog to have the keyboard.
        d.activateWindow();
        for (int i = 0; i < d.TN1->count() && d.TN1->currentIndex() != page; ++i) {
            QTRY_VERIFY(d.isActiveWindow() && d.focusWidget());
            QWidget *at = d.focusWidget();
            if (way.onBar) {
                at = d.TN1->tabBar();
                at->setFocus();
            }
            QTest::keyClick(at, way.key, way.mods);
        }
    };

    // "Изменить заявку" on the order, a dialog act queued for it.
    const auto change = [&](int32_t number, std::function<void(TOrd_in &)> act) {
        if (!shows(own, number, true))
            return false;
        own->ElTree->setCurrentIndex(own->Rows->IndexOf(orderRow(own, number)));
        const int expected = answered + 1;
        acts.push_back(std::move(act));
        own->N6->trigger();
        return QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled();
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        seen.clear();
        boxes.boxes.clear();
        // A bond order of deponent D008 waits in the book; the trader
        // changes it, turns to the currency tab and orders dollars there: a
        // fresh order of that market, no deponent, no account.
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(Bond, 'p', [&](TOrd_in &d) {
            d.CBCli->setCurrentIndex(d.CBCli->findText(QStringLiteral("D008")));
            emit d.CBCli->activated(d.CBCli->currentIndex());
            type(d.Vol, "2");
            type(d.Pr, "85.5"); // below every sale of the book: it waits
            d.BBOk->click();
        })) << boxes.texts().join(" | ").toStdString();
        ASSERT_TRUE(change(lastOrderNo(), [&](TOrd_in &d) {
            goTo(d, way, TOrd_in::pgCurrency);
            see(QStringLiteral("%1 %2 фокус=%3").arg(d.TN1->tabText(d.TN1->currentIndex()), d.CBVal->currentText(), focus(d)));
            type(d.VolVal, "1");
            type(d.PrVal, "92");
            d.BBOk->click();
        })) << boxes.texts().join(" | ").toStdString();
        const QList<Held> held = ordersSince(before);
        ASSERT_EQ(held.size(), 2) << (boxes.texts() + seen).join(" | ").toStdString();
        EXPECT_EQ(held[0].clientId, 8);
        EXPECT_EQ(held[1].issueId, UsdTom);
        EXPECT_EQ(held[1].qty, 1);
        EXPECT_EQ(held[1].clientId, -1);
        EXPECT_EQ(held[1].accountId, 0);

        // A new order after a credit: the credit tab reached from the
        // securities tab starts on its first credit, with nothing of the
        // last credit order, and focuses the amount.
        ASSERT_TRUE(enter({{MkrNight, 'c',
                            [&](TOrd_in &d) {
                                type(d._KFSumma, "1000000");
                                type(d.KFPrice, "15.5");
                                type(d.KFStav, "12.5");
                                d.BBOk->click();
                            }},
                           {-1, ' ',
                            [&](TOrd_in &d) {
                                goTo(d, way, TOrd_in::pgMkr);
                                see(QStringLiteral("%1 %2 Количество=%3 на срок=%4 '%5' до востребования=%6 фокус=%7")
                                        .arg(d.TN1->tabText(d.TN1->currentIndex()), d.CBKFIs->currentText(),
                                             d._KFSumma->text(), state(d.KFPrice), d.KFPrice->text(), state(d.KFStav),
                                             focus(d)));
                                if (way.key == Qt::Key_Tab)
                                    shoot(&d, "order_mkr_by_ctrl_tab.png");
                            }}}))
            << boxes.texts().join(" | ").toStdString();
        // Changing the credit order shows the credit tab only: no key
        // brings another forward.
        ASSERT_TRUE(change(lastOrderNo(), [&](TOrd_in &d) {
            for (const int page : {TOrd_in::pgCurrency, TOrd_in::pgSecurities})
                if (way.key != Qt::Key_unknown) {
                    goTo(d, way, page);
                    see(QStringLiteral("изменение: %1").arg(d.TN1->tabText(d.TN1->currentIndex())));
                }
        })) << boxes.texts().join(" | ").toStdString();

        QStringList expected{QStringLiteral("Валюта USD000UTSTOM фокус=VolVal"),
                             QStringLiteral("МКР MKR_1W Количество= на срок=открыт '' до востребования=закрыт "
                                            "фокус=_KFSumma")};
        if (way.key != Qt::Key_unknown)
            expected << QStringLiteral("изменение: МКР") << QStringLiteral("изменение: МКР");
        EXPECT_EQ(seen.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }

    // The side of a 'd' auction by the arrow keys: the field the side opens
    // takes the focus, as after a click.
    seen.clear();
    const int32_t before = lastOrderNo();
    ASSERT_TRUE(enter(Bond2, 'p', [&](TOrd_in &d) {
        const auto auction = [&] {
            see(QStringLiteral("%1 Объем=%2 Сумма=%3 фокус=%4")
                    .arg(d.RGTyp->ItemIndex() == 0 ? "Покупка" : "Продажа", state(d.Vol), state(d.Sum), focus(d)));
        };
        // the trader tabs to the side's marked button and moves it
        const auto arrow = [&](Qt::Key key) {
            QAbstractButton *marked = d.RGTyp->Button(d.RGTyp->ItemIndex());
            marked->setFocus();
            QTest::keyClick(marked, key);
            auction();
        };
        QTest::mouseClick(d.RGTyp->Button(0), Qt::LeftButton, {}, QPoint(6, d.RGTyp->Button(0)->height() / 2));
        arrow(Qt::Key_Down);
        arrow(Qt::Key_Up);
        QTest::keyClicks(d.focusWidget(), "40000");
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(),
              QStringList({QStringLiteral("Продажа Объем=открыт Сумма=закрыт фокус=Vol"),
                           QStringLiteral("Покупка Объем=закрыт Сумма=открыт фокус=Sum")})
                  .join(" | ")
                  .toStdString());
    const QList<Held> held = ordersSince(before);
    ASSERT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(held[0].issueId, Bond2);
    EXPECT_DOUBLE_EQ(held[0].amount, 40000);
}

// A non-competitive auction order given by its volume (a sale in regime
// 'd', any order in regime 'o'), typed in the order dialog, reaches the
// exchange as an order and as a draft of the auction package.
TEST_F(OrderDayE2E, VolumeOnlyAuctionOrdersReachTheExchange)
{
    prepareMarket();
    sql(QStringLiteral("UPDATE instruments SET regime = 'd1' WHERE issue_id = %1").arg(Bond2));
    sql(QStringLiteral("UPDATE instruments SET regime = 'o1' WHERE issue_id = %1").arg(Ofz26224));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    auto *package = qobject_cast<orders::TfrmOrde_A *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmOrde_A")));
    ASSERT_NE(package, nullptr);
    const auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); };
    struct Case {
        const char *name;
        int32_t issueId;
        bool chooseSale; // 'd': the trader marks "Продажа"; 'o' sells by itself
    };
    const Case cases[] = {{"a sale in regime 'd'", Bond2, true}, {"an order in regime 'o'", Ofz26224, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        const auto act = [&](TOrd_in &d) {
            choose(d.CBIsAuk, c.issueId);
            click(d.RGtypAuk->Button(1)); // "Неконкурентная"
            if (c.chooseSale)
                click(d.RGTyp->Button(1));
            type(d.Vol, "5");
            d.BBOk->click();
        };
        // an order
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(c.issueId, 'p', act)) << boxes.texts().join(" | ").toStdString();
        const QList<Held> held = ordersSince(before);
        ASSERT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(held[0].issueId, c.issueId);
        EXPECT_EQ(held[0].qty, 5);
        EXPECT_DOUBLE_EQ(held[0].price, 0);
        EXPECT_EQ(simValue(QStringLiteral("SELECT side FROM orders WHERE order_no = ?"), {lastOrderNo()}).toString(),
                  QStringLiteral("S"));
        // a draft of the auction package
        const int expected = answered + 1;
        acts.push_back(act);
        QTest::mouseClick(package->Button1, Qt::LeftButton); // "Добавить"
        ASSERT_EQ(answered, expected);
        const QVariant draft = simValue(QStringLiteral("SELECT MAX(draft_id) FROM trade_book WHERE md = 'a' AND "
                                                       "issue_id = ? AND vol = 5 AND side = 'S' AND price IS NULL "
                                                       "AND sm IS NULL"),
                                        {c.issueId});
        EXPECT_FALSE(draft.isNull()) << boxes.texts().join(" | ").toStdString();
        // the dialog's question before each, nothing else
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "Добавить заявку ? | Добавить заявку ?");
    }
}

// The demo's futures contracts end some days after the session day: the
// hedge group opens for a contract months from its end, with the hedge date
// between the session day plus 8 days and the contract's last day, and
// stays closed ("Спекулятивная") for one that ends within the week. A hedge
// order reaches the exchange.
TEST_F(OrderDayE2E, DemoContractsOpenTheHedgeGroupByTheirLastDay)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    const QDate session = QDate::currentDate();
    // the group, and the days from the session day a hedge date may take
    const auto hedge = [&](TOrd_in &d) {
        QString text = QStringLiteral("%1 %2 %3 дата=%4")
                           .arg(d.CBFut->currentText(), d.RGHed->isEnabled() ? "открыт" : "закрыт",
                                d.RGHed->ItemIndex() == 0 ? "Хеджевая" : "Спекулятивная",
                                d.EditSrokFut->isVisible() ? "видна" : "скрыта");
        if (d.RGHed->isEnabled())
            text += QStringLiteral(" %1..%2")
                        .arg(session.daysTo(d.EditSrokFut->minimumDate()))
                        .arg(session.daysTo(d.EditSrokFut->maximumDate()));
        see(text);
    };
    const int32_t before = lastOrderNo();
    ASSERT_TRUE(enter(IndexFut, 'g', [&](TOrd_in &d) {
        hedge(d);
        choose(d.CBFut, Si);
        hedge(d);
        choose(d.CBFut, IndexFut);
        QAbstractButton *hedged = d.RGHed->Button(0);
        QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
        hedge(d);
        shoot(&d, "order_futures_hedge.png");
        type(d.VolFut, "1");
        type(d.PrFut, "110000");
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(),
              QStringList({QStringLiteral("RIZ6 открыт Спекулятивная дата=скрыта 8..91"),
                           QStringLiteral("SiZ6 закрыт Спекулятивная дата=скрыта"),
                           QStringLiteral("RIZ6 открыт Хеджевая дата=видна 8..91")})
                  .join(" | ")
                  .toStdString());
    const QList<Held> held = ordersSince(before);
    ASSERT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(held[0].issueId, IndexFut);
    EXPECT_EQ(simValue(QStringLiteral("SELECT op_letter FROM orders WHERE order_no = ?"), {lastOrderNo()}).toString(),
              QStringLiteral("h"));
}

// "Удалять в пакет" is the saved setting "Delst", the menu item and the
// sender's flag at once: a withdrawal goes into the draft package exactly
// while the item is on.
TEST_F(OrderDayE2E, DeleteToPackageItemDecidesWhereWithdrawalsGo)
{
    prepareMarket();
    work.write(QStringLiteral("trader1.ini"), "[Params]\r\nDelst=1\r\n");
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    QAction *item = w->Item(QStringLiteral("N58"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->isChecked()) << "restored from Delst";
    EXPECT_TRUE(DeleteToPackage());

    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    const auto placeAndWithdraw = [&](const char *price) {
        const int32_t before = lastOrderNo();
        EXPECT_TRUE(enter(Bond, 'p', [price](TOrd_in &d) {
            type(d.Vol, "1");
            type(d.Pr, price);
            d.BBOk->click();
        }));
        const QList<Held> held = ordersSince(before);
        EXPECT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
        const int32_t number = lastOrderNo();
        GridRow *row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (!poll())
                    return false;
                row = nullptr;
                own->Rows->ForEachRow([&](GridRow *r) {
                    if (!r->Group && r->Data == number)
                        row = r;
                });
                return row != nullptr;
            },
            5000));
        if (!row)
            return 0;
        own->ElTree->setCurrentIndex(own->Rows->IndexOf(row));
        own->N12->trigger(); // "Удалить заявку"
        EXPECT_TRUE(settled());
        return number;
    };
    const auto withdrawn = [&](int32_t number) {
        QString state;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(QStringLiteral("SELECT state FROM orders WHERE order_no = ?"), {number});
            state = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toString() : QString();
        });
        return state == QLatin1String("W");
    };
    const auto inPackage = [&](int32_t number) {
        int n = -1;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(QStringLiteral("SELECT COUNT(*) FROM draft_package WHERE order_no = ?"),
                                               {number});
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : -1;
        });
        return n;
    };

    const int32_t kept = placeAndWithdraw("85");
    ASSERT_GT(kept, 0);
    EXPECT_TRUE(withdrawn(kept)) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(inPackage(kept), 1);

    item->trigger(); // off
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w->Shell()->Settings.Options.DeleteToPackage);
    EXPECT_FALSE(DeleteToPackage());
    const int32_t gone = placeAndWithdraw("86");
    ASSERT_GT(gone, 0);
    EXPECT_TRUE(withdrawn(gone));
    EXPECT_EQ(inPackage(gone), 0);

    item->trigger(); // on again
    EXPECT_TRUE(w->Shell()->Settings.Options.DeleteToPackage);
    const int32_t keptAgain = placeAndWithdraw("87");
    ASSERT_GT(keptAgain, 0);
    EXPECT_TRUE(withdrawn(keptAgain));
    EXPECT_EQ(inPackage(keptAgain), 1);
}

// A REPO order from the dialog is one of the trader's orders like any other:
// the exchange holds the amount the dialog sends ("Сумма РЕПО", in lots), the
// own orders window shows the order, and "Удалить заявку" withdraws it.
TEST_F(OrderDayE2E, RepoOrderFromTheDialogShowsInTheOrdersWindowAndIsWithdrawn)
{
    prepareMarket();
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    const int32_t before = lastOrderNo();
    ASSERT_TRUE(enter(RepoOfz, 'R', [](TOrd_in &d) {
        EXPECT_EQ(d.TN1->currentIndex(), TOrd_in::pgRepo);
        type(d.SumRep, "100");
        type(d.PrRep, "14.5");
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    const int32_t number = lastOrderNo();
    ASSERT_GT(number, before) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(simValue(QStringLiteral("SELECT issue_id || ' ' || price || ' ' || qty || ' ' || rest || ' ' || amount "
                                      "FROM orders WHERE order_no = ?"),
                       {number})
                  .toString(),
              QStringLiteral("1016 14.5 100 100 100.0"));

    ASSERT_TRUE(shows(own, number, true)) << "the REPO order in the own orders window";
    GridRow *row = orderRow(own, number);
    EXPECT_EQ(own->Rows->Text(row, orders::TfrmZav::colIssue), QStringLiteral("RP26207_1D"));
    EXPECT_EQ(own->Rows->Text(row, orders::TfrmZav::colRest), QStringLiteral("100"));
    EXPECT_EQ(own->Rows->Text(row, orders::TfrmZav::colKind), QStringLiteral("РЕПО"));
    own->ElTree->setCurrentIndex(own->Rows->IndexOf(row));
    shoot(own, "repo_order_in_orders_window.png");

    own->PMenuPopup();
    ASSERT_TRUE(own->N12->isVisible()) << "\"Удалить заявку\" for the REPO order";
    own->N12->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(simValue(QStringLiteral("SELECT state FROM orders WHERE order_no = ?"), {number}).toString(),
              QStringLiteral("W"))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(shows(own, number, false)) << "the withdrawn order leaves the window";
}

// The amount "Сумма" that the dialog shows before OK is the money the deal
// then moves on the order's account: the buyer pays the buy commission and
// the seller the sell commission that the exchange publishes to the firm.
TEST_F(OrderDayE2E, DialogAmountIsTheMoneyTheDealMoves)
{
    prepareMarket();
    sql(QStringLiteral("UPDATE instruments SET regime = 't1' WHERE issue_id = %1").arg(Gazp));
    // an empty book: each order meets only the one put against it
    sql(QStringLiteral("UPDATE orders SET state = 'W' WHERE issue_id = %1 AND state IN ('N', 'O')").arg(Gazp));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    struct Case {
        const char *name;
        char side;         // trader1's side
        const char *price; // the price of trader3's order, and of trader1's
    } cases[] = {
        {"a purchase", 'B', "135.1"},
        {"a sale", 'S', "190.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // participant 2 waits on the other side, alone at that price
        sim().runOnSimThread([&] {
            sim::MatchingEngine engine(sim().db());
            sim::NewOrder o;
            o.issueId = Gazp;
            o.partId = 2;
            o.traderId = 201;
            o.side = c.side == 'B' ? 'S' : 'B';
            o.price = QString::fromLatin1(c.price).toDouble();
            o.qty = 3;
            o.accountId = 6;
            ASSERT_TRUE(engine.addOrder(o).ok());
        });
        const QString money = QStringLiteral("SELECT SUM(b.cur) FROM money_balance b JOIN accounts a ON "
                                             "a.acc_id = b.acc_id WHERE a.part_id = 1");
        const double held = simValue(money).toDouble();
        const int32_t before = lastOrderNo();
        QString shown;
        ASSERT_TRUE(enter(Gazp, 'p', [&](TOrd_in &d) {
            // on the button's mark: a click beside its text does not choose it
            QAbstractButton *b = d.RGTyp->Button(c.side == 'B' ? 0 : 1);
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
            EXPECT_TRUE(b->isChecked());
            type(d.Vol, "3");
            type(d.Pr, c.price);
            shown = d.Sum->text();
            if (c.side == 'S')
                shoot(&d, "sell_order_amount.png");
            d.BBOk->click();
        })) << boxes.texts().join(" | ").toStdString();
        const int32_t number = lastOrderNo();
        ASSERT_GT(number, before) << boxes.texts().join(" | ").toStdString();
        ASSERT_EQ(simValue(QStringLiteral("SELECT state FROM orders WHERE order_no = ?"), {number}).toString(),
                  QStringLiteral("M"))
            << "the order traded at once: "
            << simValue(QStringLiteral("SELECT side || ' ' || price || ' ' || rest FROM orders WHERE order_no = ?"),
                        {number})
                   .toString()
                   .toStdString();
        // what the firm's money accounts paid or received
        const double moved = std::abs(simValue(money).toDouble() - held);
        EXPECT_NEAR(amountOf(shown), moved, 0.001) << shown.toStdString();
    }
}

// In a fresh session, before any order dialog was opened, a withdrawal from
// the own orders window asks as "Подтверждение действий" says ("Подтверждать"
// unless the user chose otherwise), names the order it is about, and
// "Отмена" keeps the order: the menu's "Удалить заявку", the Delete key and
// the group withdrawal "Удалить все ОР&ЦБ". OK then withdraws.
TEST_F(OrderDayE2E, FreshSessionWithdrawalAsksAndCancelKeepsTheOrder)
{
    constexpr int32_t OwnGazp = 100183; // trader1's GAZP purchase of the demo day
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->Shell()->Settings.Options.ConfirmActions);
    w->resize(1100, 700);
    w->show();
    QAction *menuItem = w->Item(QStringLiteral("N9")); // "Заявки на &торги "
    ASSERT_TRUE(menuItem && menuItem->isEnabled());
    menuItem->trigger();
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.Find(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(shows(own, OwnGazp, true));
    const auto state = [&] {
        return simValue(QStringLiteral("SELECT state FROM orders WHERE order_no = ?"), {OwnGazp}).toString();
    };
    const auto select = [&] {
        const QModelIndex at = own->Rows->IndexOf(orderRow(own, OwnGazp));
        own->ElTree->scrollTo(at);
        QTest::mouseClick(own->ElTree->viewport(), Qt::LeftButton, {}, own->ElTree->visualRect(at).center());
    };
    struct Case {
        const char *name;
        bool selected;
        std::function<void()> act;
        QString question, detail;
    };
    const Case cases[] = {
        {"\"Удалить заявку\"", true,
         [&] {
             own->PMenuPopup();
             ASSERT_TRUE(own->N12->isVisible() && own->N12->isEnabled());
             own->N12->trigger();
         },
         QStringLiteral("Удалить заявку ?"), QStringLiteral("Заявка %1, GAZP").arg(OwnGazp)},
        {"the Delete key", true, [&] { QTest::keyClick(own->ElTree, Qt::Key_Delete); },
         QStringLiteral("Удалить заявку ?"), QStringLiteral("Заявка %1, GAZP").arg(OwnGazp)},
        {"\"Удалить все ОР&ЦБ\"", false,
         [&] {
             own->PMenuPopup();
             ASSERT_TRUE(own->N8->menuAction()->isVisible() && own->N5->isEnabled());
             own->N5->trigger();
         },
         QStringLiteral("Удалить заявки ?"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selected)
            select();
        else
            own->ElTree->clearSelection();
        testsupport::BoxRecorder boxes(platform::BoxButton::Cancel);
        c.act();
        ASSERT_EQ(boxes.boxes.size(), 1u) << "the question, asked once";
        EXPECT_EQ(boxes.boxes[0].text, c.question);
        EXPECT_EQ(boxes.boxes[0].detail, c.detail);
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Внимание"));
        EXPECT_FALSE(w->Stream()->TxToSend()) << "nothing sent";
        EXPECT_TRUE(settled());
        EXPECT_EQ(state(), QStringLiteral("N")) << "the order stays in the book";
        EXPECT_TRUE(orderRow(own, OwnGazp) != nullptr);
    }
    if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty()) {
        select();
        script.reset(); // the log-on's answers would take the box first
        QTimer shot;
        shot.setInterval(5);
        QObject::connect(&shot, &QTimer::timeout, &shot, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shot.stop();
            box->grab().save(out + QStringLiteral("/withdrawal_question.png"));
            box->findChild<QAbstractButton *>(QStringLiteral("buttonCancel"))->click();
        });
        shot.start();
        own->N12->trigger();
        EXPECT_EQ(state(), QStringLiteral("N"));
    }

    select();
    testsupport::BoxRecorder boxes(platform::BoxButton::Ok);
    own->N12->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u) << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(state(), QStringLiteral("W")) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(shows(own, OwnGazp, false));
}

// A broken link closes the order dialog the trader is typing into as
// cancelled: its prices no longer hold, and nothing is sent, before or after
// the link comes back.
TEST_F(OrderDayE2E, BrokenLinkClosesTheOpenOrderDialogAndSendsNothing)
{
    prepareMarket();
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    script->answerReconnect = true;
    script->reconnectButton = QStringLiteral("buttonYes");
    const int32_t before = lastOrderNo();
    w->Item(QStringLiteral("N9"))->trigger();
    auto *own = qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.Find(QStringLiteral("frmZav")));
    ASSERT_NE(own, nullptr);
    // Inside the dialog's own loop: the trader types an order, then the local
    // relay goes away and comes back, and the stream's link breaks. A dialog
    // still open long after is cancelled here, so that the loop ends.
    bool typed = false, closedByLink = true;
    QElapsedTimer sinceBreak;
    auto *timer = new QTimer(w.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [&] {
        auto *d = qobject_cast<TOrd_in *>(QApplication::activeModalWidget());
        if (!typed) {
            if (!d || !d->isVisible())
                return;
            typed = true;
            choose(d->CBIs, Sber);
            type(d->Vol, "3");
            type(d->Pr, "285.3");
            sinceBreak.start();
            w->CryptoKernel->SetActive(false);
            w->CryptoKernel->SetActive(true);
            return;
        }
        if (d && d->isVisible() && sinceBreak.elapsed() > 10000) {
            closedByLink = false;
            d->BBCancel->click();
        }
    });
    timer->start();
    own->ElTree->setCurrentIndex({});
    own->N1->trigger(); // "Добавить заявку": returns when the dialog's loop ended
    timer->stop();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(closedByLink) << "the dialog is closed by the broken link";
    EXPECT_FALSE(script->boxes.filter(QStringLiteral("Восстановить соединение?")).isEmpty())
        << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Stream() && w->Stream()->LoggedIn(); }, 10000));
    EXPECT_FALSE(w->Stream()->TxToSend());
    EXPECT_TRUE(settled());
    EXPECT_EQ(lastOrderNo(), before) << "nothing was sent";
    EXPECT_TRUE(ordersSince(before).isEmpty());
}
