// The order dialog and the windows around it worked by keys, as the
// workstation installs them, against the simulated exchange: the tab keys
// wherever the focus is, a bunch's contract and a changed hedge order with
// their own marks and dates, the date pickers' calendars, the price control
// window's buttons and file dialogs, the МКР limits grid.
#include "order_day_fixture.h"

#include "orders/Cntr_or.h"
#include "orders/Inp_cntr.h"
#include "orders/Mkr_lim.h"
#include "orders/negotiated/NegotiatedWindows.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/bnch_ord.h"
#include "orders/price_limits.h"
#include "orders/radio_group.h"
#include "link/trading/order_tx.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "support/file_dialog_answer.h"
#include "support/date_edits.h"
#include "support/date_way_in.h"
#include "support/key_walk.h"
#include "support/keyboard.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>

#include <gmock/gmock.h>

using namespace orderstest;

namespace {

class OrderKeysE2E : public OrderDayFixture {
protected:
    // The bunches' window and dialog come in front of the order entry, as
    // the program installs them.
    void install(TRal_mn &main) override
    {
        OrderDayFixture::install(main);
        orders::negotiated::InstallNegotiated(main);
    }
    // "Контроль заявки", then "Добавить": `act` plays the new limit's
    // "Пределы" dialog, which is then closed with the window. False when the
    // window never showed.
    bool onNewLimit(const std::function<void(orders::TIp_cnt *)> &act)
    {
        bool shown = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *control = qobject_cast<orders::TContr_ord *>(m);
            if (!control) {
                m->close();
                return;
            }
            shown = true;
            testsupport::answerNextModal([&](QWidget *m) {
                auto *limit = qobject_cast<orders::TIp_cnt *>(m);
                if (!limit) {
                    m->close();
                    return;
                }
                QTRY_VERIFY(QApplication::activeWindow() == limit);
                act(limit);
                if (limit->isVisible())
                    limit->reject();
            });
            QTest::mouseClick(control->Button1, Qt::LeftButton); // "Добавить"
            control->reject();
        });
        w->Item(QStringLiteral("N23"))->trigger(); // "Контроль заявки"
        return shown;
    }
    orders::TfrmZav *ownOrders()
    {
        return qobject_cast<orders::TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    }
    static QDate sessionDate() { return platform::toQDateTime(WsSession.SessionDate).date(); }
    // A date as the days after the session day ("+8").
    static QString daysOf(const QDate &date)
    {
        return QStringLiteral("%1%2").arg(sessionDate().daysTo(date) >= 0 ? "+" : "").arg(sessionDate().daysTo(date));
    }
    static QString focusName(QWidget *window)
    {
        QWidget *f = window->focusWidget();
        return f ? f->objectName() : QStringLiteral("<нет>");
    }
    static QString state(QWidget *c) { return c->isEnabled() ? QStringLiteral("открыт") : QStringLiteral("закрыт"); }
    // "Неконкурентная" and "Покупка" clicked in a 'd' auction: the order is
    // given by its amount, "Сумма"
    static void nonCompetitivePurchase(TOrd_in &d)
    {
        for (QAbstractButton *b : {d.RGtypAuk->Button(1), d.RGTyp->Button(0)})
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    // "Изменить заявку" on the order in the own orders window, a dialog act
    // queued for the dialog it opens.
    bool change(orders::TfrmZav *own, int32_t number, std::function<void(TOrd_in &)> act)
    {
        if (!shows(own, number, true))
            return false;
        own->ElTree->setCurrentIndex(own->Rows->IndexOf(orderRow(own, number)));
        const int expected = answered + 1;
        acts.push_back(std::move(act));
        own->N6->trigger();
        return QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled();
    }
    // The hedge date chosen by keys: F4 opens the picker's calendar (the
    // date stays), the arrows walk to the day, Enter takes it.
    void chooseHedgeDate(TOrd_in &d, const QDate &date)
    {
        QDateEdit *picker = d.EditSrokFut;
        picker->setFocus();
        const QDate before = picker->date();
        QTest::keyClick(picker, Qt::Key_F4);
        QCalendarWidget *calendar = picker->calendarWidget();
        const bool open = calendar && calendar->isVisible();
        see(QStringLiteral("F4: календарь %1, дата %2")
                .arg(open ? "открыт" : "закрыт", picker->date() == before ? "та же" : daysOf(picker->date())));
        auto *days = open ? calendar->findChild<QTableView *>() : nullptr;
        if (!days) {
            picker->setDate(date); // no calendar: the rest of the way goes on
            return;
        }
        for (QDate at = before; at != date; at = at.addDays(at < date ? 1 : -1))
            QTest::keyClick(days, at < date ? Qt::Key_Right : Qt::Key_Left);
        QTest::keyClick(days, Qt::Key_Return);
        see(QStringLiteral("календарь %1, дата %2").arg(calendar->isVisible() ? "открыт" : "закрыт", daysOf(picker->date())));
    }
    // Within [first, last]: a day of a month of fewer than 31 days (of
    // February where the range has one), and the 31st of another month of the
    // same year; invalid dates where the range has none.
    static std::pair<QDate, QDate> shortAndLong(const QDate &first, const QDate &last)
    {
        QDate shorter, longer;
        for (QDate d = first; d <= last; d = d.addDays(1))
            if (d.daysInMonth() < 31 && (!shorter.isValid() || (d.month() == 2 && shorter.month() != 2)))
                shorter = d;
        for (QDate d = first; shorter.isValid() && d <= last; d = d.addDays(1))
            if (d.day() == 31 && d.year() == shorter.year())
                longer = d;
        return {shorter, longer};
    }
    // An exchange order's hedge letter and date.
    QString hedgeOf(int32_t number)
    {
        return QStringLiteral("%1 %2").arg(
            simValue(QStringLiteral("SELECT op_letter FROM orders WHERE order_no = ?"), {number}).toString(),
            simValue(QStringLiteral("SELECT client_code FROM orders WHERE order_no = ?"), {number}).toString().trimmed());
    }
    // The last trading day of the futures contract the date tests order.
    QDate contractLastDay()
    {
        return QDate::fromString(
            simValue(QStringLiteral("SELECT last_trade_date FROM instruments WHERE issue_id = ?"), {IndexFut}).toString(),
            QStringLiteral("dd.MM.yyyy"));
    }
    int32_t lastOfferNo() { return simValue(QStringLiteral("SELECT COALESCE(MAX(offer_no), 0) FROM offers")).toInt(); }
    // The date the exchange holds for what the dialog sent after orderBefore
    // and offerBefore: "h <date>" of a hedge order, the settlement date of an
    // offer; empty when nothing came.
    QString sentDate(bool futures, int32_t orderBefore, int32_t offerBefore)
    {
        if (futures) {
            const int32_t number = lastOrderNo();
            return number > orderBefore ? hedgeOf(number) : QString();
        }
        const int32_t offer = lastOfferNo();
        return offer > offerBefore
                   ? simValue(QStringLiteral("SELECT settle_date FROM offers WHERE offer_no = ?"), {offer}).toString().trimmed()
                   : QString();
    }
    // The volume the exchange holds for what the dialog sent after
    // orderBefore and offerBefore; -1 when nothing came.
    int sentVolume(bool futures, int32_t orderBefore, int32_t offerBefore)
    {
        const int32_t number = futures ? lastOrderNo() : lastOfferNo();
        if (number <= (futures ? orderBefore : offerBefore))
            return -1;
        return simValue(futures ? QStringLiteral("SELECT qty FROM orders WHERE order_no = ?")
                                : QStringLiteral("SELECT volume FROM offers WHERE offer_no = ?"),
                        {number})
            .toInt();
    }
    // An order that waits, typed into the futures tab ("Хеджевая", below every
    // sale) or the off-system one ("Объём" 10); its date picker then has the
    // keyboard.
    QDateEdit *fillForADate(TOrd_in &d, bool futures)
    {
        QDateEdit *picker = d.Edit_Srok;
        if (futures) {
            QAbstractButton *hedged = d.RGHed->Button(0); // "Хеджевая"
            QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
            type(d.VolFut, "1");
            type(d.PrFut, "100000");
            picker = d.EditSrokFut;
        } else {
            type(d.Edit_Vol, "10");
            type(d.Edit_price, "99");
        }
        d.activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &d; }))
            return nullptr;
        picker->setFocus();
        return picker;
    }
    // The ways into a picker's day, month and year (DayByTab, MonthByTab ...).
    using enum testsupport::DateWayIn;
};

} // namespace

// With the focus in a drop-down list ("Контракт" of "Репо", "Инструмент" of
// "Внебирж."), Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp bring the
// next tab or the one before forward, run its filler as a click does (its
// first field takes the focus) and leave the list as it was. A dollar order
// typed on the tab the key brought forward reaches the exchange as a
// currency order of no client.
TEST_F(OrderKeysE2E, TabKeysInAListChangeTheTabNotTheList)
{
    prepareMarket();
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char *name;
        int page;
        const char *list;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *expected; // the tab brought forward and its focused field
    };
    const Case cases[] = {
        {"Ctrl+Tab in Контракт", TOrd_in::pgRepo, "CBrep", Qt::Key_Tab, ctrl, "Валюта VolVal"},
        {"Ctrl+Shift+Tab in Контракт", TOrd_in::pgRepo, "CBrep", Qt::Key_Backtab, ctrlShift, "ЦБ Vol"},
        {"Ctrl+PgDn in Контракт", TOrd_in::pgRepo, "CBrep", Qt::Key_PageDown, ctrl, "Валюта VolVal"},
        {"Ctrl+PgUp in Контракт", TOrd_in::pgRepo, "CBrep", Qt::Key_PageUp, ctrl, "ЦБ Vol"},
        {"Ctrl+Tab in Инструмент", TOrd_in::pgOffSystem, "CBVneb", Qt::Key_Tab, ctrl, "Сроч. Контракты VolFut"},
        {"Ctrl+Shift+Tab in Инструмент", TOrd_in::pgOffSystem, "CBVneb", Qt::Key_Backtab, ctrlShift, "Валюта VolVal"},
        {"Ctrl+PgDn in Инструмент", TOrd_in::pgOffSystem, "CBVneb", Qt::Key_PageDown, ctrl, "Сроч. Контракты VolFut"},
        {"Ctrl+PgUp in Инструмент", TOrd_in::pgOffSystem, "CBVneb", Qt::Key_PageUp, ctrl, "Валюта VolVal"},
    };
    const int32_t before = lastOrderNo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const bool last = &c == &cases[std::size(cases) - 1];
        ASSERT_TRUE(enter(-1, ' ', [&](TOrd_in &d) {
            clickTab(d, c.page);
            auto *list = d.findChild<QComboBox *>(QString::fromLatin1(c.list));
            ASSERT_NE(list, nullptr);
            const QString was = list->currentText();
            list->setFocus();
            QTest::keyClick(list, c.key, c.mods);
            see(QStringLiteral("%1 %2").arg(d.TN1->tabText(d.TN1->currentIndex()), focusName(&d)));
            if (list->currentText() != was)
                see(QStringLiteral("%1: %2 -> %3").arg(c.list, was, list->currentText()));
            if (last) {
                // back to the list, and by Ctrl+PgUp to the dollars
                clickTab(d, c.page);
                list->setFocus();
                QTest::keyClick(list, Qt::Key_PageUp, ctrl);
                type(d.VolVal, "1");
                type(d.PrVal, "92");
                d.BBOk->click();
            }
        })) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(seen.join(" | ").toStdString(), c.expected);
    }
    const QList<Held> held = ordersSince(before);
    ASSERT_EQ(held.size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(held[0].issueId, UsdTom);
    EXPECT_EQ(held[0].qty, 1);
    EXPECT_EQ(held[0].clientId, -1);
    EXPECT_EQ(held[0].accountId, 0);
}

// "Связки Ф.И." › "Добавить СК" on a hedge bunch opens the futures tab with
// the bunch's client, marks and comment fixed and the bunch's hedge date in
// the picker; the contract goes to the exchange with them.
TEST_F(OrderKeysE2E, ABunchsContractGoesWithTheBunchsMarksAndDate)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    testsupport::BoxRecorder boxes;
    QAction *item = w->Item(QStringLiteral("N74")); // "Связки ФИ"
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    auto *bunches = qobject_cast<orders::negotiated::Tbunch_ord *>(w->Shell()->Windows.Find(QStringLiteral("bunch_ord")));
    ASSERT_NE(bunches, nullptr);

    // a hedge bunch, 20 days after the session day, through "Новая"
    const QDate hedgeDate = sessionDate().addDays(20);
    int32_t client = 0;
    bool proposed = false;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *b = qobject_cast<orders::negotiated::Tbunch_in *>(m);
        if (!b) {
            m->close();
            return;
        }
        proposed = true;
        b->CBag->setCurrentIndex(b->CBag->count() > 0 ? 0 : -1);
        QAbstractButton *hedged = b->RGHed->Button(0); // "Хеджевая"
        QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
        b->Edit_Srok->setDate(hedgeDate);
        b->ECom->setText(QStringLiteral("связка"));
        client = b->CBCli->currentData().toInt();
        QTest::mouseClick(b->BBOk, Qt::LeftButton);
    });
    QTest::mouseClick(bunches->BBNew, Qt::LeftButton);
    ASSERT_TRUE(proposed);
    ASSERT_TRUE(settled());
    const int32_t bunch =
        simValue(QStringLiteral("SELECT MAX(order_no) FROM bunch_orders WHERE kind = 'b' AND hedge = 'h'")).toInt();
    ASSERT_GT(bunch, 0) << boxes.texts().join(" | ").toStdString();
    QTRY_VERIFY_WITH_TIMEOUT((poll() && bunches->TopRowOf(bunch) != nullptr), 5000);
    bunches->ElTree->setCurrentIndex(bunches->Rows->IndexOf(bunches->TopRowOf(bunch)));
    bunches->UpdateActions();
    ASSERT_TRUE(bunches->ActAdd->isEnabled());

    const int expected = answered + 1;
    acts.push_back([&](TOrd_in &d) {
        see(d.TN1->tabText(d.TN1->currentIndex()));
        QStringList controls;
        for (QWidget *c : std::initializer_list<QWidget *>{d.CBCliFut, d.CBCliNameFut, d.RGMarket, d.RGHed, d.ComFut, d.RGvidFut})
            controls << QStringLiteral("%1=%2").arg(c->objectName(), state(c));
        see(controls.join(' '));
        see(QStringLiteral("%1 %2 %3").arg(d.RGHed->ItemIndex() == 0 ? "Хеджевая" : "Спекулятивная", d.EditSrokFut->isVisible() ? "дата" : "нет даты", daysOf(d.EditSrokFut->date())));
        type(d.VolFut, "2");
        type(d.PrFut, "110000");
        d.BBOk->click();
    });
    QTest::mouseClick(bunches->BBAddOrder, Qt::LeftButton); // "Добавить СК"
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled());
    EXPECT_EQ(seen.join(" | ").toStdString(),
              QStringList({QStringLiteral("Сроч. Контракты"),
                           QStringLiteral("CBCliFut=закрыт CBCliNameFut=закрыт RGMarket=закрыт RGHed=закрыт "
                                          "ComFut=закрыт RGvidFut=закрыт"),
                           QStringLiteral("Хеджевая дата +20")})
                  .join(" | ")
                  .toStdString());
    // what the workstation sent for the contract (the exchange copies the
    // bunch's marks onto its row whatever comes)
    const tradeproto::TOrderTx &sent = OrderTx;
    EXPECT_EQ(sent.Kind, 'g');
    EXPECT_EQ(sent.OrderType, 'X');
    EXPECT_EQ(+sent.LinkedIssue, bunch);
    EXPECT_EQ(sent.OpLetter, 'h');
    EXPECT_EQ(tradeproto::fieldText(sent.ClientCode, sizeof sent.ClientCode).trimmed().toStdString(),
              hedgeDate.toString(QStringLiteral("dd.MM.yyyy")).toStdString());
    EXPECT_EQ(+sent.ClientId, client);
    EXPECT_EQ(platform::fromCp1251(tradeproto::fieldText(sent.Comment, sizeof sent.Comment)).trimmed(),
              QStringLiteral("связка"));
    EXPECT_EQ(simValue(QStringLiteral("SELECT COUNT(*) FROM bunch_orders WHERE bunch_no = ? AND kind = 'g' AND qty = 2"),
                       {bunch})
                  .toInt(),
              1)
        << boxes.texts().join(" | ").toStdString();
}

// "Связки Ф.И." › "Добавить СК" opens the order dialog on the futures tab
// alone: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn, Ctrl+PgUp and a click where the
// other tabs stand bring no other market forward, so that nothing but a
// futures contract can be typed for the bunch. The contract goes into the
// bunch at the exchange, no order into a book, and the next order dialog has
// its tabs again. A contract the exchange refuses opens again as a contract.
TEST_F(OrderKeysE2E, ABunchsContractIsEnteredOnTheFuturesTabAlone)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    testsupport::BoxRecorder boxes;
    w->Item(QStringLiteral("N74"))->trigger(); // "Связки ФИ"
    auto *bunches = qobject_cast<orders::negotiated::Tbunch_ord *>(w->Shell()->Windows.Find(QStringLiteral("bunch_ord")));
    ASSERT_NE(bunches, nullptr);
    testsupport::answerNextModal([&](QWidget *m) {
        auto *b = qobject_cast<orders::negotiated::Tbunch_in *>(m);
        if (b) {
            b->CBag->setCurrentIndex(b->CBag->count() > 0 ? 0 : -1);
            QTest::mouseClick(b->BBOk, Qt::LeftButton);
        } else {
            m->close();
        }
    });
    QTest::mouseClick(bunches->BBNew, Qt::LeftButton);
    ASSERT_TRUE(settled());
    const int32_t bunch = simValue(QStringLiteral("SELECT MAX(order_no) FROM bunch_orders WHERE kind = 'b'")).toInt();
    ASSERT_GT(bunch, 0) << boxes.texts().join(" | ").toStdString();
    QTRY_VERIFY_WITH_TIMEOUT((poll() && bunches->TopRowOf(bunch) != nullptr), 5000);
    bunches->ElTree->setCurrentIndex(bunches->Rows->IndexOf(bunches->TopRowOf(bunch)));
    bunches->UpdateActions();
    ASSERT_TRUE(bunches->BBAddOrder->isEnabled());

    const auto shownTabs = [](TOrd_in &d) {
        QStringList tabs;
        for (int i = 0; i < d.TN1->count(); ++i)
            if (d.TN1->isTabVisible(i))
                tabs << d.TN1->tabText(i);
        return tabs.join(", ");
    };
    const QString tabsBefore = shownTabs(*dialogs->OrderDialog());
    ASSERT_TRUE(tabsBefore.contains(QStringLiteral("ЦБ"))) << tabsBefore.toStdString();
    const int32_t ordersBefore = lastOrderNo();
    const int expected = answered + 1;
    acts.push_back([&](TOrd_in &d) {
        see(shownTabs(d));
        shoot(&d, "bunch_contract_dialog.png");
        const auto current = [&] { return d.TN1->tabText(d.TN1->currentIndex()); };
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        } keys[] = {{Qt::Key_Tab, Qt::ControlModifier},
                    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                    {Qt::Key_PageDown, Qt::ControlModifier},
                    {Qt::Key_PageUp, Qt::ControlModifier}};
        for (const auto &k : keys) {
            d.VolFut->setFocus();
            QTest::keyClick(d.VolFut, k.key, k.mods);
            if (current() != QStringLiteral("Сроч. Контракты"))
                see(QStringLiteral("%1 by a key").arg(current()));
        }
        for (int page = 0; page < d.TN1->count(); ++page) {
            clickTab(d, page);
            if (current() != QStringLiteral("Сроч. Контракты"))
                see(QStringLiteral("%1 by a click").arg(current()));
        }
        type(d.VolFut, "3");
        type(d.PrFut, "110000");
        d.BBOk->click();
    });
    QTest::mouseClick(bunches->BBAddOrder, Qt::LeftButton); // "Добавить СК"
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled());
    EXPECT_EQ(seen.join(" | ").toStdString(), "Сроч. Контракты");
    EXPECT_EQ(simValue(QStringLiteral("SELECT COUNT(*) FROM bunch_orders WHERE bunch_no = ? AND kind = 'g' AND qty = 3"),
                       {bunch})
                  .toInt(),
              1)
        << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(lastOrderNo(), ordersBefore);
    EXPECT_EQ(shownTabs(*dialogs->OrderDialog()).toStdString(), tabsBefore.toStdString());

    // a contract the exchange refuses (the futures right taken away meanwhile)
    // opens again, to be corrected, on the futures tab alone
    sql(QStringLiteral("UPDATE trade_rights SET can_trade = 0 WHERE trader_id = 101 AND sector_id = 3"));
    seen.clear();
    boxes.boxes.clear();
    const int again = answered + 2;
    acts.push_back([&](TOrd_in &d) {
        type(d.VolFut, "4");
        type(d.PrFut, "110000");
        d.BBOk->click();
    });
    acts.push_back([&](TOrd_in &d) { see(QStringLiteral("%1: %2").arg(shownTabs(d), d.VolFut->text())); });
    QTest::mouseClick(bunches->BBAddOrder, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == again; }, 5000) && settled())
        << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "Добавить заявку ? | Нет права торговли в секторе");
    EXPECT_EQ(seen.join(" | ").toStdString(), "Сроч. Контракты: 4");
    EXPECT_EQ(shownTabs(*dialogs->OrderDialog()).toStdString(), tabsBefore.toStdString());
}

// "Внебирж." computes "Сумма" from the volume and the price typed; brought
// forward again (from "ЦБ", or with the next order), it shows this order's
// fields: "Объём" and "Цена" empty, and "Сумма" empty with them, not the last
// order's sum.
TEST_F(OrderKeysE2E, TheOffSystemSumIsThisOrdersOnly)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    constexpr int32_t OtcGazp = 1021; // settlement key 1: volume, price and sum
    const auto fields = [](TOrd_in &d) {
        return QStringLiteral("%1: Объём=%2 Цена=%3 Сумма=%4")
            .arg(d.TN1->tabText(d.TN1->currentIndex()), d.Edit_Vol->text(), d.Edit_price->text(), d.Edit_summ->text());
    };
    QString typedSum;
    ASSERT_TRUE(enter({{OtcGazp, 'z',
                        [&](TOrd_in &d) {
                            type(d.Edit_Vol, "5");
                            type(d.Edit_price, "150");
                            typedSum = d.Edit_summ->text();
                            clickTab(d, TOrd_in::pgSecurities);
                            clickTab(d, TOrd_in::pgOffSystem);
                            see(fields(d));
                            type(d.Edit_Vol, "5");
                            type(d.Edit_price, "150");
                            QTest::keyClick(d.Edit_price, Qt::Key_Escape);
                        }},
                       {OtcGazp, 'z', [&](TOrd_in &d) { see(fields(d)); }}}))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_GT(amountOf(typedSum), 0) << typedSum.toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(),
              "Внебирж.: Объём= Цена= Сумма= | Внебирж.: Объём= Цена= Сумма=");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// The order dialog opens on the field its tab's filling names, else on the
// tab's first field, whatever field the use before it left the keyboard on: a
// REPO order of an instrument with no contract of the firm ("РЕПО Сбербанк
// 7 дней") opens on "Контракт", not on the comment where the REPO order
// before it was left.
TEST_F(OrderKeysE2E, TheOrderDialogOpensOnItsFirstFieldAfterAnotherUse)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    constexpr int32_t RepoSber = 1015; // its contract is another firm's
    const auto opened = [&](TOrd_in &d) {
        see(QStringLiteral("%1 %2").arg(d.TN1->tabText(d.TN1->currentIndex()), focusName(&d)));
    };
    ASSERT_TRUE(enter({{RepoOfz, 'R',
                        [&](TOrd_in &d) {
                            opened(d);
                            d.ComRep->setFocus();
                            QTest::keyClicks(d.ComRep, QStringLiteral("x"));
                        }},
                       {RepoSber, 'R', opened}}))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(), "Репо SumRep | Репо CBrep");
}

// "Связки Ф.И." by keys, with two bunches: the arrows choose the first,
// "Добавить СК" by Enter adds a contract to it, and after the window refills
// the bunch is still the row marked. "Удалить" by Enter withdraws it: the
// button goes off and the keyboard waits in the grid, no bunch chosen for the
// user; an arrow there chooses the other bunch and the keyboard stays in the
// grid, so Enter there withdraws nothing.
TEST_F(OrderKeysE2E, TheBunchRowStaysChosenAndTheGridKeepsTheKeys)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->BunchParty);
    testsupport::BoxRecorder boxes;
    w->Item(QStringLiteral("N74"))->trigger(); // "Связки ФИ"
    auto *bunches = qobject_cast<orders::negotiated::Tbunch_ord *>(w->Shell()->Windows.Find(QStringLiteral("bunch_ord")));
    ASSERT_NE(bunches, nullptr);
    const auto newBunch = [&] {
        testsupport::answerNextModal([&](QWidget *m) {
            auto *b = qobject_cast<orders::negotiated::Tbunch_in *>(m);
            if (b)
                b->CBag->setCurrentIndex(b->CBag->count() > 0 ? 0 : -1);
            if (b)
                QTest::mouseClick(b->BBOk, Qt::LeftButton);
            else
                m->close();
        });
        QTest::mouseClick(bunches->BBNew, Qt::LeftButton);
        return settled();
    };
    ASSERT_TRUE(newBunch() && newBunch());
    const auto bunchState = [&](int32_t number) {
        return simValue(QStringLiteral("SELECT state FROM bunch_orders WHERE order_no = ?"), {number}).toString();
    };
    const int32_t last = simValue(QStringLiteral("SELECT MAX(order_no) FROM bunch_orders WHERE kind = 'b'")).toInt();
    const int32_t chosen = last - 1, other = last;
    ASSERT_EQ(bunchState(chosen), QStringLiteral("X")) << boxes.texts().join(" | ").toStdString();
    QTRY_VERIFY_WITH_TIMEOUT((poll() && bunches->TopRowOf(chosen) && bunches->TopRowOf(other)), 5000);

    // the row the user sees marked, by its number (0: none)
    const auto marked = [&]() -> int32_t {
        const GridRow *row = bunches->SelectedRow();
        return row && bunches->Rows->IndexOf(row) == bunches->ElTree->currentIndex().siblingAtColumn(0) ? row->Data
                                                                                                        : 0;
    };
    const auto focused = [&] { return focusName(bunches->window()); };
    w->activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == w.get());
    bunches->ElTree->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bunches->ElTree, Qt::Key_Home);
    for (int i = 0; i < 4 && marked() != chosen; ++i)
        QTest::keyClick(bunches->ElTree, Qt::Key_Down);
    ASSERT_EQ(marked(), chosen);
    const auto tabTo = [](QWidget *to) { return testsupport::tabTo(to, 10); };

    // "Добавить СК": a contract of two lots
    ASSERT_TRUE(tabTo(bunches->BBAddOrder));
    const int expected = answered + 1;
    acts.push_back([&](TOrd_in &d) {
        type(d.VolFut, "2");
        type(d.PrFut, "110000");
        d.BBOk->click();
    });
    QTest::keyClick(bunches->BBAddOrder, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled());
    QTRY_VERIFY_WITH_TIMEOUT(
        (poll() && bunches->TopRowOf(chosen) && !bunches->TopRowOf(chosen)->Children.empty()), 5000);
    EXPECT_EQ(marked(), chosen) << "after the refill";

    // "Удалить": the bunch goes, the button goes off, the grid holds the keyboard
    QTRY_VERIFY(QApplication::activeWindow() == w.get());
    ASSERT_TRUE(tabTo(bunches->BBDel));
    boxes.boxes.clear();
    QTest::keyClick(bunches->BBDel, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT((poll() && !bunches->TopRowOf(chosen)), 5000);
    EXPECT_NE(bunchState(chosen), QStringLiteral("X"));
    EXPECT_EQ(boxes.texts().value(0), QStringLiteral("Удалить заявку ?")) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(focused(), QStringLiteral("ElTree")) << "after the button went off";
    // the grid holds the keyboard as a place to wait: it chooses no bunch for the user
    EXPECT_EQ(marked(), 0);
    EXPECT_FALSE(bunches->BBDel->isEnabled());

    // an arrow in the grid chooses the other bunch; the keys stay in the grid
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(marked(), other);
    EXPECT_TRUE(bunches->BBDel->isEnabled());
    EXPECT_EQ(focused(), QStringLiteral("ElTree")) << "after the arrow";
    boxes.boxes.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(bunchState(other), QStringLiteral("X"));
}

// Two RIZ6 hedge orders dated the session day + 8 and + 12, their dates
// chosen in the picker's calendar by keys (F4 opens it and changes no
// date); "Изменить заявку" on the first shows "Хеджевая" with its own date
// and sends it with that date.
TEST_F(OrderKeysE2E, AChangedHedgeOrderShowsAndSendsItsOwnDate)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    orders::TfrmZav *own = ownOrders();
    ASSERT_NE(own, nullptr);
    const auto hedgeOrder = [&](int days) {
        return [&, days](TOrd_in &d) {
            QAbstractButton *hedged = d.RGHed->Button(0); // "Хеджевая"
            QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
            chooseHedgeDate(d, sessionDate().addDays(days));
            type(d.VolFut, "1");
            type(d.PrFut, "100000"); // below every sale: it waits in the book
            d.BBOk->click();
        };
    };
    int32_t first = 0;
    for (const int days : {8, 12}) {
        SCOPED_TRACE(days);
        seen.clear();
        ASSERT_TRUE(enter(IndexFut, 'g', hedgeOrder(days))) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(seen.join(" | ").toStdString(),
                  QStringLiteral("F4: календарь открыт, дата та же | календарь закрыт, дата +%1").arg(days).toStdString());
        const int32_t number = lastOrderNo();
        EXPECT_EQ(hedgeOf(number).toStdString(),
                  QStringLiteral("h %1").arg(sessionDate().addDays(days).toString(QStringLiteral("dd.MM.yyyy"))).toStdString());
        if (!first)
            first = number;
    }

    seen.clear();
    ASSERT_TRUE(change(own, first, [&](TOrd_in &d) {
        see(QStringLiteral("%1 %2").arg(d.RGHed->ItemIndex() == 0 ? "Хеджевая" : "Спекулятивная", daysOf(d.EditSrokFut->date())));
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(), "Хеджевая +8");
    const int32_t changed = lastOrderNo();
    ASSERT_GT(changed, first + 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(hedgeOf(changed).toStdString(),
              QStringLiteral("h %1").arg(sessionDate().addDays(8).toString(QStringLiteral("dd.MM.yyyy"))).toStdString());
    EXPECT_EQ(simValue(QStringLiteral("SELECT state FROM orders WHERE order_no = ?"), {first}).toString(),
              QStringLiteral("W"));
}

// F4 and Alt+Down on the order dialog's two date pickers ("Дата
// исполнения" of "Внебирж.", "Дата хеджирования") open their calendars and
// change no date.
TEST_F(OrderKeysE2E, TheOrderDialogsDatePickersOpenTheirCalendarsByKeys)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Case keys[] = {{"F4", Qt::Key_F4, Qt::NoModifier}, {"Alt+Down", Qt::Key_Down, Qt::AltModifier}};
    for (const Case &k : keys) {
        SCOPED_TRACE(k.name);
        seen.clear();
        ASSERT_TRUE(enter(OtcEurbond, 'z', [&](TOrd_in &d) {
            const auto open = [&](QDateEdit *picker) {
                picker->setFocus();
                const QDate before = picker->date();
                QTest::keyClick(picker, k.key, k.mods);
                QCalendarWidget *calendar = picker->calendarWidget();
                see(QStringLiteral("%1: календарь %2, дата %3")
                        .arg(picker->objectName(), calendar && calendar->isVisible() ? "открыт" : "закрыт",
                             picker->date() == before ? "та же" : daysOf(picker->date())));
                if (calendar && calendar->isVisible())
                    QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Escape);
            };
            open(d.Edit_Srok);
            clickTab(d, TOrd_in::pgFutures);
            QAbstractButton *hedged = d.RGHed->Button(0); // "Хеджевая"
            QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
            open(d.EditSrokFut);
        })) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(seen.join(" | ").toStdString(),
                  "Edit_Srok: календарь открыт, дата та же | EditSrokFut: календарь открыт, дата та же");
    }
}

// A date typed into the order dialog's pickers ("Дата исполнения" of
// "Внебирж.", from the session day; "Дата хеджирования" of "Сроч.
// Контракты", from the session day + 8 to the contract's last day), entered
// by Tab (on the day) or by Shift+Tab (on the year), is the date the
// exchange gets: with or without separators, whatever the part the keyboard
// stands in, and typed part by part with Tab or Shift+Tab between the parts,
// the order's volume untouched. A date outside the range is refused with a
// box naming it, and OK then sends the date the picker kept. (Before, "20",
// Tab, "7", Tab, "2027", Enter on the off-system day sent 20.12.2027 and a
// volume of 2027: the second Tab had left the picker for "Объём".)
TEST_F(OrderKeysE2E, ADateTypedIntoTheOrderDialogIsTheDateSent)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    const QDate session = sessionDate();
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QDate contract = contractLastDay();
    ASSERT_TRUE(contract.isValid());
    // the first of a month two months on: a day before the range's first day
    // in a later month
    const auto firstOfMonthAfterNext = [](const QDate &d) { return QDate(d.year(), d.month(), 1).addMonths(2); };
    const QDate offDay = firstOfMonthAfterNext(session), hedgeDay = firstOfMonthAfterNext(session.addDays(8));
    ASSERT_LE(hedgeDay, contract);
    // typed part by part: dates of the next year off-system; in the hedge
    // range a day of two digits, of a month of one where the range has one
    const int next = session.year() + 1;
    QDate hedgeParts;
    for (QDate d = session.addDays(8); d.addDays(3) <= contract; d = d.addDays(1))
        if (d.day() >= 10 && (!hedgeParts.isValid() || (hedgeParts.month() >= 10 && d.month() < 10)))
            hedgeParts = d;
    ASSERT_TRUE(hedgeParts.isValid());
    const QDate hedgeBack = hedgeParts.addDays(3); // not the date the picker keeps from the row before
    struct Case {
        const char *name;
        bool futures;
        testsupport::DateWayIn way;
        QString typed;
        QDate sent; // invalid: the date the picker showed before the keys
        bool refused;
    };
    const Case cases[] = {
        {"off-system, a later month", false, DayByTab, offDay.toString(dmy), offDay, false},
        {"off-system, from the year", false, YearByShiftTab, session.addDays(2).toString(dmy), session.addDays(2), false},
        {"off-system, digits from the year", false, YearByShiftTab, offDay.toString(QStringLiteral("ddMMyyyy")), offDay,
         false},
        {"off-system, the day before the session", false, DayByTab, session.addDays(-1).toString(dmy), {}, true},
        {"off-system, 2013 from the year", false, YearByShiftTab, QStringLiteral("15.01.2013"), {}, true},
        {"off-system, the day, Tab, a month of one digit, Tab, the year", false, DayByTab, QStringLiteral("20⇥7⇥%1").arg(next), QDate(next, 7, 20), false},
        {"off-system, a day half typed, Tab, a month of two digits, Tab, the year", false, DayByTab, QStringLiteral("3⇥03⇥%1").arg(next), QDate(next, 3, 3), false},
        {"off-system, the year, Shift+Tab, the month, Shift+Tab, the day", false, YearByShiftTab, QStringLiteral("%1⇤03⇤15").arg(next), QDate(next, 3, 15), false},
        {"hedge, the day, Tab, the month, Tab, the year", true, DayByTab, hedgeParts.toString(QStringLiteral("dd⇥M⇥yyyy")), hedgeParts, false},
        {"hedge, the year, Shift+Tab, the month, Shift+Tab, the day", true, YearByShiftTab, hedgeBack.toString(QStringLiteral("yyyy⇤MM⇤dd")), hedgeBack, false},
        {"hedge, a later month", true, DayByTab, hedgeDay.toString(dmy), hedgeDay, false},
        {"hedge, from the year", true, YearByShiftTab, session.addDays(10).toString(dmy), session.addDays(10), false},
        {"hedge, 7 days on", true, DayByTab, session.addDays(7).toString(dmy), {}, true},
        {"hedge, after the contract, from the year", true, YearByShiftTab, contract.addDays(1).toString(dmy), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        const int32_t before = lastOrderNo(), offersBefore = lastOfferNo();
        QDate shown;
        QString refusal;
        ASSERT_TRUE(enter(c.futures ? IndexFut : OtcEurbond, c.futures ? 'g' : 'z', [&](TOrd_in &d) {
            QDateEdit *picker = fillForADate(d, c.futures);
            ASSERT_NE(picker, nullptr);
            shown = picker->date();
            ASSERT_TRUE(testsupport::enterDatePicker(picker, c.way)) << testsupport::wayName(c.way);
            testsupport::typeKeys(c.typed);
            refusal = boxes.texts().join(" | ");
            // the date shown (a typing is read when it ends, and shows its parts meanwhile)
            see(picker->text() == (c.sent.isValid() ? c.sent : shown).toString(dmy) ? QStringLiteral("дата как надо")
                                                                                    : picker->text());
            // Enter presses OK, unless the date was refused and is to be seen
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (d.isVisible())
                d.BBOk->click();
        })) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(seen.takeFirst().toStdString(), "дата как надо");
        const QDate expected = c.sent.isValid() ? c.sent : shown;
        EXPECT_EQ(sentDate(c.futures, before, offersBefore).toStdString(),
                  ((c.futures ? "h " : "") + expected.toString(dmy)).toStdString())
            << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(sentVolume(c.futures, before, offersBefore), c.futures ? 1 : 10);
        if (c.refused) {
            const QString range = c.futures ? QStringLiteral("с %1 по %2").arg(session.addDays(8).toString(dmy), contract.toString(dmy))
                                            : QStringLiteral("не ранее %1").arg(session.toString(dmy));
            EXPECT_EQ(refusal.toStdString(),
                      QStringLiteral("Дата %1 вне допустимого диапазона: %2.").arg(c.typed, range).toStdString());
        } else {
            EXPECT_EQ(refusal.toStdString(), "");
        }
    }
}

// A date typed in part into the order dialog's pickers is the date the
// exchange gets: over a month without the day typed ("31.01" over a February
// date is the 31st of January, a day the month lacks is refused naming the
// date), and with a year of two digits (the year ending in them nearest to the
// date shown). A whole date is that date whatever part the keyboard came into
// (the month by Tab, Shift+Tab, Right or a click on either digit), with any
// separator, in one-digit parts, in eight or six digits; the year typed in the
// year and ended by a separator is the year; a day and a month typed from the year
// are refused, no part standing after the year. Between the parts: a
// separator before the first digit goes on a part (".3" in the day is March,
// "..28" the year 2028); the Tab after a part that ended by itself adds no
// second step, so "15", Tab, "03", Tab, Tab keeps the year and leaves the
// picker for the next field, which keeps what it holds; Right over a part
// selected whole goes to the next part. Enter presses OK, which sends the
// date shown; a click on "Cancel" in the middle of a typing cancels quietly
// and sends nothing. (Before, "5.3.2027" from the month was 17.05.3202, "27."
// in the year the 27th of the month shown, and "15", Tab, "03", Tab, Tab put
// "03" into the year and took the keyboard past "Объём".)
TEST_F(OrderKeysE2E, ADateTypedInPartIntoTheOrderDialogIsTheDateMeant)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    const QDate session = sessionDate();
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QDate contract = contractLastDay();
    ASSERT_TRUE(contract.isValid());
    const auto [hedgeShort, hedgeLong] = shortAndLong(session.addDays(8), contract);
    const auto [offShort, offLong] = shortAndLong(session, session.addDays(100));
    ASSERT_TRUE(hedgeLong.isValid() && offLong.isValid()) << hedgeShort.toString(dmy).toStdString();
    const QDate hedgeDay = session.addDays(20), offDay = session.addYears(1).addDays(3);
    const QDate yearBack = session.addYears(-1);
    const QString dayMonth = QStringLiteral("dd.MM"), twoDigitYear = QStringLiteral("dd.MM.yy");
    const auto lacking = [](const QDate &d) { return d.daysInMonth() == 30 ? 31 : 30; };
    const auto noSuchDay = [&](const QDate &d) {
        return QStringLiteral("Дата \"%1.%2\" введена неверно: такого дня нет.").arg(lacking(d)).arg(d.toString(QStringLiteral("MM.yyyy")));
    };
    // the 5th of March of the next year (off-system), the first 5th of a
    // month in the hedge range
    const int next = session.year() + 1;
    const QDate offWhole(next, 3, 5), offJune(next, 6, 5), offDecember(next, 12, 20), offLater(next + 1, 6, 5);
    QDate hedgeWhole;
    for (QDate d = session.addDays(8); !hedgeWhole.isValid() && d <= contract; d = d.addDays(1))
        if (d.day() == 5)
            hedgeWhole = d;
    ASSERT_TRUE(hedgeWhole.isValid());
    const QString hedgeRange = QStringLiteral("с %1 по %2").arg(session.addDays(8).toString(dmy), contract.toString(dmy));
    // keys between the parts: over the 30th of January of the next year
    // off-system; in the hedge range over a day of two digits with the same
    // day a month on in the same year
    const QDate offJanuary(next, 1, 30);
    const auto twoDigits = [](int year) { return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')); };
    QDate hedgeFrom;
    for (QDate d = session.addDays(8); !hedgeFrom.isValid() && d <= contract; d = d.addDays(1))
        if (d.day() >= 10 && d.day() <= 27 && d.addMonths(1).addDays(1) <= contract && d.addMonths(1).year() == d.year())
            hedgeFrom = d;
    ASSERT_TRUE(hedgeFrom.isValid());
    const QDate hedgeOn = hedgeFrom.addMonths(1);
    struct Case {
        const char *name;
        bool futures;
        QDate before; // typed whole first: the date the picker shows; invalid: as it opens
        testsupport::DateWayIn way;
        QString typed;
        QDate sent; // invalid: the date shown before
        QString box;
        const char *leavesTo = nullptr; // the field the keys leave the picker for, its text kept
        bool cancel = false;            // a click on "Cancel" after the keys: nothing sent
    };
    const Case cases[] = {
        {"hedge, the 31st over a shorter month", true, hedgeShort, DayByTab, hedgeLong.toString(dayMonth), hedgeLong, {}},
        {"hedge, a day and a month typed from the year", true, hedgeShort, YearByShiftTab, hedgeLong.toString(dayMonth), {}, QStringLiteral("Дата \"%1.%2\" введена неверно: после года частей нет.").arg(hedgeShort.toString(dayMonth), hedgeLong.toString(dayMonth))},
        {"hedge, a day the month lacks", true, hedgeShort, DayByTab, QString::number(lacking(hedgeShort)), {}, noSuchDay(hedgeShort)},
        {"hedge, a two-digit year from the year", true, {}, YearByShiftTab, hedgeDay.toString(twoDigitYear), hedgeDay, {}},
        {"off-system, the 31st over a shorter month", false, offShort, DayByTab, offLong.toString(dayMonth), offLong, {}},
        {"off-system, a two-digit year", false, {}, DayByTab, offDay.toString(twoDigitYear), offDay, {}},
        {"off-system, a year back in two digits", false, {}, YearByShiftTab, yearBack.toString(twoDigitYear), {}, QStringLiteral("Дата %1 вне допустимого диапазона: не ранее %2.").arg(yearBack.toString(dmy), session.toString(dmy))},
        // whole dates typed from the month
        {"off-system, one-digit parts from a click on the month", false, {}, MonthByClickFirst, offWhole.toString(QStringLiteral("d.M.yyyy")), offWhole, {}},
        {"off-system, slashes from the month by Tab", false, {}, MonthByTab, offWhole.toString(QStringLiteral("dd/MM/yyyy")), offWhole, {}},
        {"off-system, dashes from the month by Shift+Tab", false, {}, MonthByShiftTabs, offWhole.toString(QStringLiteral("dd-MM-yyyy")), offWhole, {}},
        {"off-system, spaces from the month by Right", false, {}, MonthByRight, offWhole.toString(QStringLiteral("dd MM yyyy")), offWhole, {}},
        {"off-system, eight digits from the month's second digit", false, {}, MonthByClickSecond, offWhole.toString(QStringLiteral("ddMMyyyy")), offWhole, {}},
        {"off-system, six digits from the month", false, {}, MonthByTab, offWhole.toString(QStringLiteral("ddMMyy")), offWhole, {}},
        {"off-system, a whole date after a click into the month", false, offJune, MonthByClickSecond, offDecember.toString(dmy), offDecember, {}},
        {"hedge, one-digit parts from the month by Tab", true, {}, MonthByTab, hedgeWhole.toString(QStringLiteral("d.M.yyyy")), hedgeWhole, {}},
        {"hedge, a two-digit year from a click on the month", true, {}, MonthByClickFirst, hedgeWhole.toString(twoDigitYear), hedgeWhole, {}},
        {"hedge, eight digits from the month by Shift+Tab", true, {}, MonthByShiftTabs, hedgeWhole.toString(QStringLiteral("ddMMyyyy")), hedgeWhole, {}},
        {"hedge, one-digit parts from the month by Right", true, {}, MonthByRight, hedgeWhole.toString(QStringLiteral("d.M.yyyy")), hedgeWhole, {}},
        // the year alone, ended by a separator
        {"off-system, two digits of the year and a dot", false, offJune, YearByShiftTab, offLater.toString(QStringLiteral("yy.")), offLater, {}},
        {"off-system, four digits of the year and a dot", false, offJune, YearByShiftTab, offLater.toString(QStringLiteral("yyyy.")), offLater, {}},
        {"hedge, two digits of the next year and a dot", true, session.addDays(8), YearByShiftTab, session.addDays(8).addYears(1).toString(QStringLiteral("yy.")), {}, QStringLiteral("Дата %1 вне допустимого диапазона: %2.").arg(session.addDays(8).addYears(1).toString(dmy), hedgeRange)},
        // keys between the parts
        {"off-system, a dot and the month from the day", false, offJanuary, DayByTab, QStringLiteral(".3"), QDate(next, 3, 30), {}},
        {"off-system, two dots and the year from the day", false, offJanuary, DayByTab, ".." + twoDigits(next + 1), QDate(next + 1, 1, 30), {}},
        {"off-system, the day, Tab, the month, Tab, Tab", false, offJanuary, DayByTab, QStringLiteral("15⇥03⇥⇥"), QDate(next, 3, 15), {}, "Edit_Vol"},
        {"off-system, Right from the day, the month and the year", false, offJanuary, DayByTab, "→4." + twoDigits(next), QDate(next, 4, 30), {}},
        {"hedge, a dot and the month from the day", true, hedgeFrom, DayByTab, hedgeOn.toString(QStringLiteral(".M")), hedgeOn, {}},
        {"hedge, the day, Tab, the month, Tab, Tab", true, hedgeFrom, DayByTab, hedgeOn.addDays(1).toString(QStringLiteral("dd⇥MM⇥⇥")), hedgeOn.addDays(1), {}, "CBCliFut"},
        {"hedge, Right from the day, the month and the year", true, hedgeFrom, DayByTab, hedgeOn.toString(QStringLiteral("→M.yy")), hedgeOn, {}},
        // Cancel clicked in the middle of a typing
        {"hedge, Cancel after a day and a month typed from the month", true, {}, MonthByClickFirst, hedgeWhole.toString(QStringLiteral("d.M")), {}, {}, nullptr, true},
        {"off-system, Cancel after a day typed from the month", false, {}, MonthByTab, QStringLiteral("5."), {}, {}, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        seen.clear();
        const int32_t before = lastOrderNo(), offersBefore = lastOfferNo();
        QDate shown;
        QString refusal, keyboard, meant;
        bool closed = false;
        ASSERT_TRUE(enter(c.futures ? IndexFut : OtcEurbond, c.futures ? 'g' : 'z', [&](TOrd_in &d) {
            QDateEdit *picker = fillForADate(d, c.futures);
            ASSERT_NE(picker, nullptr);
            if (c.before.isValid())
                QTest::keyClicks(picker, c.before.toString(dmy));
            shown = picker->date();
            QWidget *field = c.leavesTo ? d.findChild<QWidget *>(QString::fromLatin1(c.leavesTo)) : picker;
            ASSERT_NE(field, nullptr) << c.leavesTo;
            meant = QStringLiteral("%1 \"%2\"").arg(field->objectName(), testsupport::fieldText(field));
            ASSERT_TRUE(testsupport::enterDatePicker(picker, c.way)) << testsupport::wayName(c.way);
            testsupport::typeKeys(c.typed);
            keyboard = QStringLiteral("%1 \"%2\"").arg(focusName(&d), testsupport::fieldText(d.focusWidget()));
            if (c.cancel) {
                QTest::mouseClick(d.BBCancel, Qt::LeftButton);
                closed = !d.isVisible();
            } else {
                // Enter presses OK, unless the date was refused and is to be seen
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
            refusal = boxes.texts().filter(QStringLiteral("Дата")).join(" | "); // not the question of OK
            if (d.isVisible())
                c.cancel ? d.reject() : d.BBOk->click();
        })) << boxes.texts().join(" | ").toStdString();
        if (c.before.isValid()) {
            EXPECT_EQ(shown, c.before);
        }
        EXPECT_EQ(keyboard.toStdString(), meant.toStdString()) << "where the keyboard is after the keys";
        if (c.cancel) {
            EXPECT_TRUE(closed);
            EXPECT_EQ(sentDate(c.futures, before, offersBefore).toStdString(), "");
            EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
            continue;
        }
        const QDate expected = c.sent.isValid() ? c.sent : shown;
        EXPECT_EQ(sentDate(c.futures, before, offersBefore).toStdString(),
                  ((c.futures ? "h " : "") + expected.toString(dmy)).toStdString())
            << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(sentVolume(c.futures, before, offersBefore), c.futures ? 1 : 10);
        EXPECT_EQ(refusal.toStdString(), c.box.toStdString());
    }
}

// What the order dialog's pickers show after an edit is the date the exchange
// gets ("Дата исполнения" of "Внебирж.", the offer's settlement date; "Дата
// хеджирования" of "Сроч. Контракты", the hedge order's date): a digit of the
// day deleted or replaced at the caret, then Tab, a dot or Right; a part typed
// again after Shift+Tab or Left; the parts typed with no separator. Enter
// presses OK. (Before, over 15.03 Home, Delete, Tab pushed the "5" left in the
// day into the month, sending the 15th of May, and a date shown whole was
// refused as another: "17" Tab "03" Shift+Tab "18" ... as "17.03.18..",
// "1532027" as seven digits in a row.)
TEST_F(OrderKeysE2E, WhatTheOrderDialogsPickersShowAfterAnEditIsTheDateSent)
{
    // the contract runs past the dates typed, which lie in the session's next year
    const QDate contract(QDate::currentDate().year() + 3, 12, 31);
    sql(QStringLiteral("UPDATE instruments SET last_trade_date = '%1' WHERE issue_id = %2")
            .arg(contract.toString(QStringLiteral("dd.MM.yyyy")))
            .arg(IndexFut));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    const int year = sessionDate().year() + 1;
    ASSERT_LT(QDate(year, 12, 31), contract);
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    for (const bool futures : {false, true}) {
        for (const testsupport::DateEdit &c : testsupport::dateEdits(year)) {
            SCOPED_TRACE(std::string(futures ? "hedge, " : "off-system, ") + c.name);
            boxes.boxes.clear();
            const int32_t before = lastOrderNo(), offersBefore = lastOfferNo();
            QString shown;
            ASSERT_TRUE(enter(futures ? IndexFut : OtcEurbond, futures ? 'g' : 'z', [&](TOrd_in &d) {
                QDateEdit *picker = fillForADate(d, futures);
                ASSERT_NE(picker, nullptr);
                QTest::keyClicks(picker, c.before.toString(dmy));
                ASSERT_TRUE(testsupport::enterDatePicker(picker, DayByTab));
                ASSERT_EQ(picker->date(), c.before);
                if (!c.paste.isEmpty())
                    QApplication::clipboard()->setText(c.paste);
                testsupport::typeKeys(c.typed);
                shown = picker->text();
                // Enter presses OK, unless a date was refused and is to be seen
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                if (d.isVisible())
                    d.BBOk->click();
            })) << boxes.texts().join(" | ").toStdString();
            // the date shown (a two-digit year may show as typed)
            EXPECT_THAT(shown.toStdString(), testing::AnyOf(c.meant.toString(dmy).toStdString(),
                                                            c.meant.toString(QStringLiteral("dd.MM.yy")).toStdString()));
            EXPECT_EQ(sentDate(futures, before, offersBefore).toStdString(),
                      ((futures ? "h " : "") + c.meant.toString(dmy)).toStdString())
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(sentVolume(futures, before, offersBefore), futures ? 1 : 10);
            EXPECT_EQ(boxes.texts().filter(QStringLiteral("Дата")).join(" | ").toStdString(), "");
        }
    }
}

// "Дата исполнения" left by Tab with the year before the session's: the box
// closes and the keyboard is back in the picker, also where the dialog gets
// the keyboard back only a moment after the box has gone (as a window manager
// gives it). The next digits typed are the date, "Объём" keeps its 3, and the
// exchange gets the offer with them.
TEST_F(OrderKeysE2E, AfterADateRefusedOnTabTheNextDigitsAreTheDate)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    ASSERT_NE(ownOrders(), nullptr);
    const QDate session = sessionDate();
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QDate meant = QDate(session.year(), session.month(), 7).addMonths(1);
    QStringList told;
    const platform::MessageBoxHook previous = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        told << r.text;
        // the box had the keyboard, and the dialog has not got it back yet
        QApplication::setActiveWindow(nullptr);
        return platform::BoxButton::Ok;
    });
    const auto restore = qScopeGuard([&] { platform::setMessageBoxHook(previous); });
    const int32_t offersBefore = lastOfferNo();
    ASSERT_TRUE(enter(OtcEurbond, 'z', [&](TOrd_in &d) {
        type(d.Edit_Vol, "3");
        type(d.Edit_price, "99");
        d.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &d);
        d.Edit_Srok->setFocus(); // on the day; Tab, Tab: on the year
        QTest::keyClick(d.Edit_Srok, Qt::Key_Tab);
        QTest::keyClick(d.Edit_Srok, Qt::Key_Tab);
        QTest::keyClicks(d.Edit_Srok, QString::number(session.year() - 1));
        QTest::keyClick(d.Edit_Srok, Qt::Key_Tab);
        see(QStringLiteral("after Tab: %1").arg(focusName(&d)));
        QTRY_COMPARE(told.size(), 1);
        see(QStringLiteral("active: %1").arg(d.isActiveWindow() ? "yes" : "no"));
        QApplication::setActiveWindow(&d);
        QTRY_VERIFY(d.isActiveWindow());
        QWidget *to = QApplication::focusWidget();
        see(QStringLiteral("back: %1").arg(to ? to->objectName() : QStringLiteral("<нет>")));
        if (!to)
            return;
        QTest::keyClicks(to, meant.toString(dmy));
        see(QStringLiteral("%1 %2").arg(d.Edit_Vol->text(), d.Edit_Srok->text()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (d.isVisible())
            d.BBOk->click();
    })) << told.join(" | ").toStdString();
    EXPECT_EQ(seen.join(" | ").toStdString(),
              ("after Tab: Edit_Vol | active: no | back: Edit_Srok | 3 " + meant.toString(dmy)).toStdString());
    const QDate typed(session.year() - 1, session.month(), session.day()); // none on a 29 February
    EXPECT_EQ(told.filter(QStringLiteral("Дата")).join(" | ").toStdString(),
              (typed.isValid() ? QStringLiteral("Дата %1 вне допустимого диапазона: не ранее %2.")
                                     .arg(typed.toString(dmy), session.toString(dmy))
                               : QStringLiteral("Дата \"29.02.%1\" введена неверно: такого дня нет.").arg(session.year() - 1))
                  .toStdString());
    const int32_t offer = lastOfferNo();
    ASSERT_GT(offer, offersBefore);
    EXPECT_EQ(simValue(QStringLiteral("SELECT volume FROM offers WHERE offer_no = ?"), {offer}).toInt(), 3);
    EXPECT_EQ(simValue(QStringLiteral("SELECT settle_date FROM offers WHERE offer_no = ?"), {offer}).toString().trimmed().toStdString(),
              meant.toString(dmy).toStdString());
}

// "Контроль заявки" as the menu opens it, worked by Enter on its focused
// buttons: "Экспорт" writes the limits under the name typed into the save
// dialog ("pl", no extension added), "Очистить" empties the list, "Импорт"
// reads the same name back, "Cancel" closes the window.
TEST_F(OrderKeysE2E, PriceLimitsExportAndImportUnderTheNameTypedByEnterOnTheButtons)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    workstation::MainShell *shell = w->Shell();
    orders::PriceLimitFile file(shell->WorkDir, shell->LoginName);
    ASSERT_TRUE(file.SaveLimit(Sber, 280, 290, 10).ok());
    const QString folder = work.path() + QStringLiteral("/limits");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/pl");

    const auto rows = [](orders::TContr_ord *c) {
        QStringList out;
        for (int i = 0; i < c->ElTree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *it = c->ElTree->topLevelItem(i);
            out << QStringLiteral("%1 %2 %3 %4").arg(it->text(0), it->text(1), it->text(2), it->text(3));
        }
        return out.join(" | ");
    };
    QStringList titles;
    bool shown = false;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *c = qobject_cast<orders::TContr_ord *>(m);
        if (!c) {
            m->close();
            return;
        }
        shown = true;
        // Enter on the focused button; a file dialog it opens gets the name
        // (seen again, the name was not taken: the test fails)
        const auto press = [&](QPushButton *b, bool fileDialog) {
            QString title;
            QTimer user;
            user.setInterval(10);
            QObject::connect(&user, &QTimer::timeout,
                             [&] { testsupport::typeIntoFileDialog(QApplication::activeModalWidget(), path, title); });
            if (fileDialog)
                user.start();
            // the keys go to the window again once a box or file dialog closed
            QTRY_VERIFY(QApplication::activeWindow() == c);
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Return);
            user.stop();
            if (fileDialog)
                titles << title;
        };
        see(rows(c));
        // "Изменить" on the row: in "Пределы" Ctrl+A and a new minimum
        // replace the old one, Enter is OK
        c->ElTree->setCurrentItem(c->ElTree->topLevelItem(0));
        bool limitShown = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *limit = qobject_cast<orders::TIp_cnt *>(m);
            if (!limit) {
                m->close();
                return;
            }
            limitShown = true;
            QTRY_VERIFY(QApplication::activeWindow() == limit);
            limit->mn_pr->setFocus();
            QTest::keyClick(limit->mn_pr, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(limit->mn_pr, QStringLiteral("281"));
            QTest::keyClick(limit->mn_pr, Qt::Key_Return);
            if (limit->isVisible()) {
                ADD_FAILURE() << "Enter left \"Пределы\" open";
                limit->reject();
            }
        });
        press(c->Button3, false); // "Изменить"
        EXPECT_TRUE(limitShown);
        see(rows(c));
        press(c->Button5, true);  // "Экспорт"
        press(c->Button4, false); // "Очистить"
        see(rows(c));
        press(c->Button6, true); // "Импорт"
        see(rows(c));
        press(c->BitBtn2, false); // "Cancel"
        if (c->isVisible()) {
            ADD_FAILURE() << "Enter on \"Cancel\" left the window open";
            c->reject();
        }
    });
    w->Item(QStringLiteral("N23"))->trigger(); // "Контроль заявки"
    ASSERT_TRUE(shown);
    EXPECT_EQ(seen.join(" || ").toStdString(), "SBER 280 290 10 || SBER 281 290 10 ||  || SBER 281 290 10");
    ASSERT_EQ(titles.size(), 2); // the save and the open dialog
    EXPECT_EQ(titles[0], QStringLiteral("Экспорт пределов цен"));
    EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "Экспортировано  1 записей. | Очистить таблицу ?");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).join(" | ").toStdString(), "pl");
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// "Контроль заявки" with one limit, by keys alone: Tab into the list selects
// its row, Tab on to "Изменить" and Enter open "Пределы" with that row's
// values and the old minimum selected, so that "282" typed at once is the new
// minimum; after the list refills its row is still the one marked, and
// "Удалить" erases it from the file.
TEST_F(OrderKeysE2E, PriceControlButtonsActOnTheRowTheKeyboardEntered)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    workstation::MainShell *shell = w->Shell();
    orders::PriceLimitFile file(shell->WorkDir, shell->LoginName);
    ASSERT_TRUE(file.SaveLimit(Sber, 280, 290, 10).ok());

    const auto marked = [](orders::TContr_ord *c) {
        const QList<QTreeWidgetItem *> items = c->ElTree->selectedItems();
        return items.size() == 1 && items[0] == c->ElTree->currentItem() ? items[0]->text(0) : QStringLiteral("<нет>");
    };
    bool shown = false;
    QString minSeen;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *c = qobject_cast<orders::TContr_ord *>(m);
        if (!c) {
            m->close();
            return;
        }
        shown = true;
        QTRY_VERIFY(QApplication::activeWindow() == c);
        // Tab walks the window to the control; when it never gets there the test fails and the window closes
        const auto tabTo = [&](QWidget *to) {
            if (testsupport::tabTo(to, 20))
                return true;
            ADD_FAILURE() << "Tab never reached " << to->objectName().toStdString();
            c->reject();
            return false;
        };
        c->RGc->Button(c->RGc->ItemIndex())->setFocus();
        if (!tabTo(c->ElTree))
            return;
        see(QStringLiteral("в списке: %1").arg(marked(c)));
        QString values;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *limit = qobject_cast<orders::TIp_cnt *>(m);
            if (!limit) {
                m->close();
                return;
            }
            values = QStringLiteral("%1 %2 %3 %4")
                         .arg(limit->CBIs->currentText().section(QLatin1Char(' '), 0, 0), limit->mn_pr->text(),
                              limit->mx_pr->text(), limit->_vol->text());
            QTRY_VERIFY(QApplication::activeWindow() == limit);
            // a new minimum typed at once replaces the old one
            QWidget *opened = QApplication::focusWidget();
            if (opened)
                values += QStringLiteral(", открыты на %1").arg(opened->objectName());
            QTest::keyClicks(opened, QStringLiteral("282"));
            QTest::keyClick(opened, Qt::Key_Return);
            if (limit->isVisible())
                limit->reject();
        });
        if (!tabTo(c->Button3))
            return; // "Изменить"
        QTest::keyClick(c->Button3, Qt::Key_Return);
        see(QStringLiteral("Пределы: %1").arg(values.isEmpty() ? QStringLiteral("<не открыты>") : values));
        QTRY_VERIFY(QApplication::activeWindow() == c);
        minSeen = platform::IniFile(file.LimPath()).readString(QString::number(Sber), QStringLiteral("min"), {});
        see(QStringLiteral("после: %1").arg(marked(c)));
        if (!tabTo(c->Button2))
            return; // "Удалить"
        QTest::keyClick(c->Button2, Qt::Key_Return);
        see(QStringLiteral("строк: %1").arg(c->ElTree->topLevelItemCount()));
        c->reject();
    });
    w->Item(QStringLiteral("N23"))->trigger(); // "Контроль заявки"
    ASSERT_TRUE(shown);
    EXPECT_EQ(seen.join(" | ").toStdString(),
              "в списке: SBER | Пределы: SBER 280 290 10, открыты на mn_pr | после: SBER | строк: 0");
    EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "Удалить запись ?");
    // the file: the limit was changed, then erased
    EXPECT_EQ(minSeen, QStringLiteral("282"));
    EXPECT_FALSE(platform::IniFile(file.LimPath()).sectionExists(QString::number(Sber)));
}

// "Лимиты" on the "МКР" tab, pressed by Enter, shows the account's limits;
// Tab leaves the grid (it does not walk its cells), Esc closes the window.
TEST_F(OrderKeysE2E, TabLeavesTheMkrLimitsGrid)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    ASSERT_NE(ownOrders(), nullptr);
    ASSERT_TRUE(enter(MkrWeek, 'c', [&](TOrd_in &d) {
        bool shown = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *limits = qobject_cast<orders::TDepoLimShow *>(m);
            if (!limits) {
                m->close();
                return;
            }
            shown = true;
            QTableView *grid = limits->DBGrid1;
            see(QStringLiteral("строк %1").arg(grid->model()->rowCount()));
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            QTest::keyClick(grid, Qt::Key_Tab);
            see(QStringLiteral("после Tab: ячейка %1,%2").arg(grid->currentIndex().row()).arg(grid->currentIndex().column()));
            QTest::keyClick(limits->focusWidget() ? limits->focusWidget() : limits, Qt::Key_Escape);
            see(limits->isVisible() ? QStringLiteral("открыто") : QStringLiteral("закрыто"));
        });
        d.ButtonLimDep->setFocus();
        QTest::keyClick(d.ButtonLimDep, Qt::Key_Return);
        see(shown ? QStringLiteral("Лимиты МКР показаны") : QStringLiteral("Лимиты МКР не показаны"));
        see(d.isVisible() ? QStringLiteral("заявка открыта") : QStringLiteral("заявка закрыта"));
    })) << boxes.texts().join(" | ").toStdString();
    ASSERT_EQ(seen.size(), 5) << seen.join(" | ").toStdString();
    EXPECT_NE(seen[0], QStringLiteral("строк 0"));
    EXPECT_EQ(QStringList(seen.mid(1)).join(" | ").toStdString(),
              "после Tab: ячейка 0,0 | закрыто | Лимиты МКР показаны | заявка открыта");
}

namespace {

// The program's modal windows as they show and hide, in order.
class ModalLog : public QObject {
public:
    ModalLog() { qApp->installEventFilter(this); }
    ~ModalLog() override { qApp->removeEventFilter(this); }
    QStringList log;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType()) {
            auto *wgt = static_cast<QWidget *>(o);
            QString what;
            if (auto *box = qobject_cast<QMessageBox *>(wgt))
                what = QStringLiteral("окно \"%1\"").arg(box->text());
            else if (qobject_cast<TOrd_in *>(wgt))
                what = QStringLiteral("Заявка");
            if (!what.isEmpty())
                log << QStringLiteral("%1 %2").arg(e->type() == QEvent::Show ? "+" : "-", what);
        }
        return false;
    }
};

} // namespace

// An МКР order the exchange refuses ("Цена вне допустимых пределов"): the
// box comes first, and the entry dialog opens again only after the trader
// closed it by Enter, every time.
TEST_F(OrderKeysE2E, ARefusedOrdersBoxComesBeforeTheReopenedDialog)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    script.reset(); // the boxes are the trader's
    ASSERT_NE(ownOrders(), nullptr);
    ModalLog modals;
    QTimer trader; // Enter on each box as it comes
    trader.setInterval(5);
    QObject::connect(&trader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->property("answered").toBool()) {
            box->setProperty("answered", true);
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        }
    });
    trader.start();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        modals.log.clear();
        ASSERT_TRUE(enter({{MkrWeek, 'c',
                            [&](TOrd_in &d) {
                                type(d._KFSumma, "1000000");
                                type(d.KFPrice, "99"); // beyond the credit's rates
                                d.BBOk->click();
                            }},
                           {0, 0, [&](TOrd_in &) { modals.log << QStringLiteral("снова"); }}}));
        EXPECT_EQ(modals.log.join(" | ").toStdString(),
                  "+ Заявка | - Заявка | + окно \"Цена вне допустимых пределов\" | - окно \"Цена вне допустимых "
                  "пределов\" | + Заявка | снова | - Заявка");
    }
}

// A box of the program that stands open when a refused МКР order comes back
// (here the exchange's "Постановка заявок запрещена !", shown while the
// order was on its way): the refusal's box comes above it, and the entry
// dialog opens again only after the trader has closed both.
TEST_F(OrderKeysE2E, TheReopenedDialogWaitsForABoxOpenBeforeTheRefusal)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    script.reset(); // the boxes are the trader's
    ASSERT_NE(ownOrders(), nullptr);
    const QString forbidden = QStringLiteral("Постановка заявок запрещена !");
    ModalLog modals;
    QTimer trader; // Enter on each box as it comes; the one below the refusal's once that is read
    trader.setInterval(5);
    QObject::connect(&trader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        if (box->text() == forbidden && !modals.log.contains(QStringLiteral("- окно \"Цена вне допустимых пределов\"")))
            return;
        box->setProperty("answered", true);
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    trader.start();
    const int expected = answered + 2;
    acts.push_back([&](TOrd_in &d) {
        type(d._KFSumma, "1000000");
        type(d.KFPrice, "99"); // beyond the credit's rates
        d.BBOk->click();
    });
    acts.push_back([&](TOrd_in &) { modals.log << QStringLiteral("снова"); });
    EnterOrder(MkrWeek, false, 0, 'c'); // the order leaves; its answer is not read yet
    platform::showWarning(forbidden);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled());
    EXPECT_EQ(modals.log.join(" | ").toStdString(),
              "+ Заявка | - Заявка | + окно \"Постановка заявок запрещена !\" | + окно \"Цена вне допустимых "
              "пределов\" | - окно \"Цена вне допустимых пределов\" | - окно \"Постановка заявок запрещена !\" | + "
              "Заявка | снова | - Заявка");
}

// After an order dialog closes, its window has the keyboard again, also
// when the dialog showed an error box: "Репо" with a rate below the
// contract's minimum, Enter on the box, the rate corrected, Enter, Enter on
// "Добавить заявку ?"; and a hedge order entered by keys. The keys go where
// the focus is, as a trader's do.
TEST_F(OrderKeysE2E, TheOrdersWindowHasTheKeyboardAfterTheDialog)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    script.reset(); // the boxes are the trader's
    orders::TfrmZav *own = ownOrders();
    ASSERT_NE(own, nullptr);
    QStringList texts;
    QTimer trader; // Enter on each box as it comes
    trader.setInterval(5);
    QObject::connect(&trader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->property("answered").toBool()) {
            box->setProperty("answered", true);
            texts << box->text();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        }
    });
    trader.start();
    // the trader's next keys, typed into the dialog once it has the
    // keyboard, where its focus is
    const auto keys = [](TOrd_in &d, const QString &text, Qt::Key last) {
        QTRY_VERIFY(QApplication::activeWindow() == &d && QApplication::focusWidget() != nullptr);
        if (!text.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
        QTest::keyClick(QApplication::focusWidget(), last);
    };
    struct Case {
        const char *name;
        int32_t issueId;
        char kind;
        std::function<void(TOrd_in &)> act;
        const char *boxes;
    };
    const Case cases[] = {
        {"a REPO order after an error box", RepoOfz, 'R',
         [&](TOrd_in &d) {
             type(d.SumRep, "100");
             d.PrRep->setFocus();
             keys(d, QStringLiteral("0.01"), Qt::Key_Return); // below the contract's minimum rate
             keys(d, QStringLiteral("14.5"), Qt::Key_Return);
         },
         "Добавить заявку ?"},
        {"a hedge order", IndexFut, 'g',
         [&](TOrd_in &d) {
             QAbstractButton *hedged = d.RGHed->Button(0); // "Хеджевая"
             QTest::mouseClick(hedged, Qt::LeftButton, {}, QPoint(6, hedged->height() / 2));
             d.VolFut->setFocus();
             keys(d, QStringLiteral("1"), Qt::Key_Tab);
             keys(d, QStringLiteral("100000"), Qt::Key_Return);
         },
         "Добавить заявку ?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        texts.clear();
        // the trader is in the own orders' grid of the main window
        w->activateWindow();
        own->setFocus();
        own->ElTree->setFocus();
        QTRY_VERIFY(QApplication::activeWindow() == w.get());
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(c.issueId, c.kind, c.act));
        EXPECT_GT(lastOrderNo(), before) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.endsWith(QString::fromUtf8(c.boxes))) << texts.join(" | ").toStdString();
        QTRY_VERIFY(QApplication::activeWindow() == w.get());
        EXPECT_EQ(QApplication::focusWidget(), own->ElTree);
    }
}

// An МКР order changed from the own orders window ("Изменить заявку", the
// rate raised): the change names the amount as the МКР tab gives it and no
// volume, and the exchange changes the order. A change the exchange refuses
// shows its box and opens the change again as it was typed: the МКР tab
// alone, the credit and the amount fixed, the refused rate in its field;
// the corrected rate changes the same order, and no other order is made.
TEST_F(OrderKeysE2E, AnMkrOrderIsChangedAtTheExchangeAndARefusedChangeCanBeCorrected)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    orders::TfrmZav *own = ownOrders();
    ASSERT_NE(own, nullptr);
    // trader1's open orders of the credit: rate x lots
    const auto held = [&] {
        QStringList out;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(QStringLiteral("SELECT price, qty FROM orders WHERE trader_id = 101 "
                                                              "AND issue_id = ? AND state IN ('N', 'O') ORDER BY "
                                                              "order_no"),
                                               {MkrWeek});
            if (rows.ok())
                for (const auto &r : rows.value())
                    out << QStringLiteral("%1 x %2").arg(r[0].toDouble()).arg(r[1].toInt());
        });
        return out.join(QStringLiteral(", ")).toStdString();
    };
    const auto openOrder = [&] {
        return simValue(QStringLiteral("SELECT MAX(order_no) FROM orders WHERE trader_id = 101 AND issue_id = ? AND "
                                       "state IN ('N', 'O')"),
                        {MkrWeek})
            .toInt();
    };
    ASSERT_TRUE(enter(MkrWeek, 'c', [&](TOrd_in &d) {
        type(d._KFSumma, "1000000");
        type(d.KFPrice, "13"); // below every sale of the book: it waits
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    ASSERT_EQ(held(), "13 x 1000000") << boxes.texts().join(" | ").toStdString();
    // "Изменить заявку" on the open order, an act for its dialog and for
    // each time it opens again; a showing more than these is cancelled
    const auto changeOpen = [&](std::vector<std::function<void(TOrd_in &)>> steps) {
        const int32_t number = openOrder();
        if (!shows(own, number, true))
            return false;
        own->ElTree->setCurrentIndex(own->Rows->IndexOf(orderRow(own, number)));
        for (auto &step : steps)
            acts.push_back(std::move(step));
        acts.push_back([&](TOrd_in &) { see(QStringLiteral("снова")); });
        own->N6->trigger();
        const bool done = QTest::qWaitFor([&] { return acts.size() <= 1; }, 5000) && settled();
        acts.clear();
        return done;
    };

    ASSERT_TRUE(changeOpen({[&](TOrd_in &d) {
        type(d.KFPrice, "13.5");
        d.BBOk->click();
    }}));
    EXPECT_EQ(held(), "13.5 x 1000000");
    EXPECT_EQ((boxes.texts() + seen).join(" | ").toStdString(), "");

    // a rate beyond the credit's: refused, the change opens again
    const auto dialogState = [&](TOrd_in &d) {
        QStringList tabs;
        for (int i = 0; i < d.TN1->count(); ++i)
            if (d.TN1->isTabVisible(i))
                tabs << d.TN1->tabText(i);
        see(QStringLiteral("вкладки: %1; %2 %3; Количество=%4 %5; ставка=%6")
                .arg(tabs.join(','), d.CBKFIs->currentText(), state(d.CBKFIs), d._KFSumma->text(),
                     state(d._KFSumma), d.KFPrice->text()));
    };
    seen.clear();
    ASSERT_TRUE(changeOpen({[&](TOrd_in &d) {
                                dialogState(d);
                                type(d.KFPrice, "99");
                                d.BBOk->click();
                            },
                            [&](TOrd_in &d) {
                                dialogState(d);
                                type(d.KFPrice, "14");
                                d.BBOk->click();
                            }}))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "Цена вне допустимых пределов");
    const std::string shown = "вкладки: МКР; MKR_1W закрыт; Количество=1000000 закрыт; ставка=";
    EXPECT_EQ(seen.join(" | ").toStdString(), shown + "13.5 | " + shown + "99");
    EXPECT_EQ(held(), "14 x 1000000");
}

// "Связки Ф.И." › "Удалить" on a bunch's contract, then on the bunch: each
// is withdrawn at the exchange, and the workstation says nothing but its
// question ("Заявки нет в очереди !" is for a withdrawal that found nothing).
TEST_F(OrderKeysE2E, ABunchOrItsContractDeletedIsWithdrawnWithoutANoOrderBox)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    QAction *item = w->Item(QStringLiteral("N74")); // "Связки ФИ"
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    auto *bunches = qobject_cast<orders::negotiated::Tbunch_ord *>(w->Shell()->Windows.Find(QStringLiteral("bunch_ord")));
    ASSERT_NE(bunches, nullptr);
    const auto polledUntil = [&](const std::function<bool()> &done) {
        return QTest::qWaitFor([&] { return poll() && done(); }, 5000);
    };
    // a bunch through "Новая", and a contract in it through "Добавить СК"
    testsupport::answerNextModal([](QWidget *m) {
        if (auto *b = qobject_cast<orders::negotiated::Tbunch_in *>(m)) {
            b->CBag->setCurrentIndex(b->CBag->count() > 0 ? 0 : -1);
            QTest::mouseClick(b->BBOk, Qt::LeftButton);
        } else {
            m->close();
        }
    });
    QTest::mouseClick(bunches->BBNew, Qt::LeftButton);
    ASSERT_TRUE(settled());
    const int32_t bunch = simValue(QStringLiteral("SELECT MAX(order_no) FROM bunch_orders WHERE kind = 'b'")).toInt();
    ASSERT_GT(bunch, 0) << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(polledUntil([&] { return bunches->TopRowOf(bunch) != nullptr; }));
    bunches->ElTree->setCurrentIndex(bunches->Rows->IndexOf(bunches->TopRowOf(bunch)));
    bunches->UpdateActions();
    const int expected = answered + 1;
    acts.push_back([&](TOrd_in &d) {
        type(d.VolFut, "2");
        type(d.PrFut, "110000");
        d.BBOk->click();
    });
    QTest::mouseClick(bunches->BBAddOrder, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled());
    const int32_t contract =
        simValue(QStringLiteral("SELECT MAX(order_no) FROM bunch_orders WHERE bunch_no = ?"), {bunch}).toInt();
    ASSERT_GT(contract, bunch) << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(polledUntil([&] { return bunches->TopRowOf(bunch) && bunches->TopRowOf(bunch)->Children.size() == 1; }));

    struct Case {
        const char *name;
        int32_t number;
        std::function<workstation::GridRow *()> row;
    };
    const Case cases[] = {
        {"the contract", contract, [&] { return bunches->TopRowOf(bunch)->Children.front().get(); }},
        {"the bunch", bunch, [&] { return bunches->TopRowOf(bunch); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        bunches->ElTree->setCurrentIndex(bunches->Rows->IndexOf(c.row()));
        bunches->UpdateActions();
        ASSERT_TRUE(bunches->BBDel->isEnabled());
        QTest::mouseClick(bunches->BBDel, Qt::LeftButton); // "Удалить"
        ASSERT_TRUE(settled());
        EXPECT_EQ(simValue(QStringLiteral("SELECT state FROM bunch_orders WHERE order_no = ?"), {c.number}).toString(),
                  QStringLiteral("D"));
        EXPECT_FALSE(boxes.texts().contains(QStringLiteral("Заявки нет в очереди !")))
            << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.texts().join(" | ").toStdString(); // the question
    }
}

// A key held with Alt, Ctrl or Meta types nothing into the number fields of
// the order dialog ("Объем" and "Цена" of "ЦБ", the auction's "Сумма" of a
// non-competitive purchase, "Объём" of "Внебирж.") and of "Пределы" ("Мин.
// цена", "Кол-во"): Alt with the Russian layout's letters and with a digit,
// Ctrl+Alt and Meta with a letter or a digit leave the field as it was,
// while the field's own commands still act (Ctrl+A selects it, Ctrl+V pastes
// over the selection, Shift+Insert pastes at the caret). Neither dialog
// gives a letter a mnemonic and a modal dialog leaves the main menu shut, so
// these keys do nothing there. (Before, Alt+Ц and Alt+Р typed "цр" into
// "Объем" and Alt+М, Alt+А "ма" into "Мин. цена", and Alt+5 "5" into the
// auction's "Сумма".)
TEST_F(OrderKeysE2E, AKeyHeldWithAltTypesNothingIntoTheNumberFields)
{
    sql(QStringLiteral("UPDATE instruments SET regime = 'd1' WHERE issue_id = %1").arg(Bond2));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    constexpr int32_t OtcGazp = 1021;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    clipboard->setText(QStringLiteral("34"));
    // the field after its digits and the held keys, what Ctrl+A selects, and
    // the field after Ctrl+V and Shift+Insert with "34" on the clipboard
    const auto held = [](QLineEdit *e, const char *digits) {
        e->setFocus();
        type(e, digits);
        const struct {
            int key;
            const char *text;
            Qt::KeyboardModifiers mods;
        } keys[] = {
            {0x0426, "ц", Qt::AltModifier},
            {0x0420, "р", Qt::AltModifier},
            {0x041C, "м", Qt::AltModifier},
            {0x0410, "а", Qt::AltModifier | Qt::ShiftModifier},
            {Qt::Key_5, "5", Qt::AltModifier},
            {0x0426, "ц", Qt::ControlModifier | Qt::AltModifier},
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
        return QStringLiteral("%1=%2 [%3] %4").arg(e->objectName(), after, selected, e->text());
    };
    ASSERT_TRUE(enter({{Sber, 'p',
                        [&](TOrd_in &d) {
                            see(held(d.Vol, "12"));
                            see(held(d.Pr, "280.5"));
                            QTest::keyClick(d.Pr, Qt::Key_Escape);
                        }},
                       {Bond2, 'p',
                        [&](TOrd_in &d) {
                            nonCompetitivePurchase(d);
                            see(held(d.Sum, "1000"));
                            QTest::keyClick(d.Sum, Qt::Key_Escape);
                        }},
                       {OtcGazp, 'z', [&](TOrd_in &d) {
                            see(held(d.Edit_Vol, "5"));
                            QTest::keyClick(d.Edit_Vol, Qt::Key_Escape);
                        }}}))
        << boxes.texts().join(" | ").toStdString();

    ASSERT_TRUE(onNewLimit([&](orders::TIp_cnt *limit) {
        see(held(limit->mn_pr, "28"));
        see(held(limit->_vol, "10"));
    }));
    EXPECT_EQ(seen.join(" | ").toStdString(),
              "Vol=12 [12] 3434 | Pr=280.5 [280.5] 3434 | Sum=1000 [1000] 3434 | Edit_Vol=5 [5] 3434 | mn_pr=28 [28] 3434 | "
              "_vol=10 [10] 3434");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
}

// A paste into a number field is typed key by key through the field's key
// filter: a number that fits goes in whole, as if typed (a decimal comma as
// the point, the blanks and line end around a copied cell dropped), and a
// text the field cannot hold whole ("12345678" in "Объем" of "Валюта", 7
// characters; twenty digits in "Цена" of "ЦБ", 10), or one with a key the
// filter drops (a blank between digit groups, a second point), is refused
// whole: the field keeps its text and OK sends it. Ctrl+V and Shift+Insert
// alike, over the field's selection, into "ЦБ", "Валюта", "Внебирж." and
// "Пределы". (Before, the long numbers were cut to the field's length and
// sent ten or ten billion times smaller, and a text with a comma or a blank
// stood in the field until OK refused it.) The auction's "Сумма" of a
// non-competitive purchase has no filter of its own: a paste goes in whole
// as it is, the blanks around it dropped, unless longer than its 14
// characters, and OK's check reads it.
TEST_F(OrderKeysE2E, APasteIsTypedThroughTheFieldsFilterWholeOrNotAtAll)
{
    prepareMarket();
    sql(QStringLiteral("UPDATE instruments SET regime = 'd1' WHERE issue_id = %1").arg(Bond2));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    enum Where { Securities,
                 Auction,
                 Currency,
                 OffSystem,
                 Limits };
    const QKeyCombination ctrlV = Qt::ControlModifier | Qt::Key_V, shiftInsert = Qt::ShiftModifier | Qt::Key_Insert;
    const struct {
        Where where;
        const char *field; // typed, selected by Ctrl+A, then pasted into
        QKeyCombination key;
        const char *pasted;
        const char *after; // the field and the amount, the boxes of OK, the field with the keyboard, what was sent
    } cases[] = {
        {Securities, "Pr", ctrlV, "85,5", "Pr=85.5 Сумма=+ | Добавить заявку ? | - | 85.5 x 2"},
        {Securities, "Pr", shiftInsert, "85.5", "Pr=85.5 Сумма=+ | Добавить заявку ? | - | 85.5 x 2"},
        {Securities, "Pr", ctrlV, " 86\r\n", "Pr=86 Сумма=+ | Добавить заявку ? | - | 86.0 x 2"},
        {Securities, "Pr", ctrlV, "12345678901234567890", "Pr=85 Сумма=+ | Добавить заявку ? | - | 85.0 x 2"},
        {Securities, "Pr", shiftInsert, "85.5.5", "Pr=85 Сумма=+ | Добавить заявку ? | - | 85.0 x 2"},
        {Securities, "Vol", ctrlV, "3", "Vol=3 Сумма=+ | Добавить заявку ? | - | 85.0 x 3"},
        {Securities, "Vol", ctrlV, "12345678901", "Vol=2 Сумма=+ | Добавить заявку ? | - | 85.0 x 2"},
        {Securities, "Vol", shiftInsert, "1 000", "Vol=2 Сумма=+ | Добавить заявку ? | - | 85.0 x 2"},
        {Auction, "Sum", ctrlV, " 40000\r\n", "Sum=40000 | Добавить заявку ? | - | 40000"},
        {Auction, "Sum", shiftInsert, " 1 000", "Sum=1 000 | Ошибка ввода суммы | Sum | -"},
        {Auction, "Sum", ctrlV, "123456789012345", "Sum=1000 | Добавить заявку ? | - | 1000"},
        {Currency, "VolVal", ctrlV, "12345678", "VolVal=1 Сумма=+ | Добавить заявку ? | - | 92.0 x 1"},
        {Currency, "VolVal", ctrlV, "12", "VolVal=12 Сумма=+ | Добавить заявку ? | - | 92.0 x 12"},
        {Currency, "PrVal", shiftInsert, "92,5", "PrVal=92.5 Сумма=+ | Добавить заявку ? | - | 92.5 x 1"},
        {OffSystem, "Edit_price", shiftInsert, "99,5", "Edit_price=99.5 Сумма=+ | Добавить заявку ? | - | 99.5 x 5"},
        {OffSystem, "Edit_price", ctrlV, "99.5", "Edit_price=99.5 Сумма=+ | Добавить заявку ? | - | 99.5 x 5"},
        {OffSystem, "Edit_Vol", ctrlV, "12345678", "Edit_Vol=5 Сумма=+ | Добавить заявку ? | - | 99.0 x 5"},
        {Limits, "mn_pr", ctrlV, "28,5", "mn_pr=28.5 |  | - | -"},
        {Limits, "mn_pr", ctrlV, "12345678901", "mn_pr=28 |  | - | -"},
        // a second point, as "Пределы" takes it typed, for its check to refuse
        {Limits, "mn_pr", ctrlV, "28.5.5", "mn_pr=28.5.5 | Минимальная цена  определена неверно! | mn_pr | -"},
        {Limits, "_vol", shiftInsert, "1 000", "_vol=10 |  | - | -"},
    };
    // the dialog's number fields typed, the field selected and pasted over, and OK
    const auto pasteAndOk = [&](QDialog &d, const char *field, QKeyCombination key, const char *pasted,
                                QLineEdit *sum, const std::map<QString, const char *> &typed) -> QString {
        for (const auto &[name, text] : typed)
            if (auto *e = d.findChild<QLineEdit *>(name))
                type(e, text);
        auto *e = d.findChild<QLineEdit *>(QString::fromLatin1(field));
        if (!e)
            return QStringLiteral("no field");
        e->setFocus();
        testsupport::keyboardClick(e, Qt::Key_A, Qt::ControlModifier);
        clipboard->setText(QString::fromUtf8(pasted));
        testsupport::keyboardClick(e, key.key(), key.keyboardModifiers());
        QString out = QStringLiteral("%1=%2").arg(e->objectName(), e->text());
        if (sum)
            out += QStringLiteral(" Сумма=%1").arg(sum->text().isEmpty() ? "" : "+");
        boxes.boxes.clear();
        auto *ok = d.findChild<QPushButton *>(QStringLiteral("BBOk"));
        if (!ok)
            return out + QStringLiteral(" no OK");
        ok->click();
        QWidget *focus = d.isVisible() ? d.focusWidget() : nullptr;
        out += QStringLiteral(" | %1 | %2").arg(boxes.texts().join(" | "), focus ? focus->objectName() : QStringLiteral("-"));
        if (d.isVisible())
            d.reject();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.pasted);
        const int32_t orderBefore = lastOrderNo(), offerBefore = lastOfferNo();
        QString seenHere;
        if (c.where == Limits) {
            ASSERT_TRUE(onNewLimit([&](orders::TIp_cnt *limit) {
                seenHere = pasteAndOk(*limit, c.field, c.key, c.pasted, nullptr,
                                      {{"mn_pr", "28"}, {"mx_pr", "30"}, {"_vol", "10"}});
            }));
            seenHere += QStringLiteral(" | -");
        } else {
            const bool offSystem = c.where == OffSystem;
            const int32_t issue = c.where == Securities ? Bond : c.where == Auction ? Bond2
                                                             : c.where == Currency  ? UsdTom
                                                                                    : OtcEurbond;
            const char kind = c.where == Securities || c.where == Auction ? 'p' : c.where == Currency ? 't'
                                                                                                      : 'z';
            ASSERT_TRUE(enter(issue, kind, [&](TOrd_in &d) {
                if (c.where == Auction) {
                    nonCompetitivePurchase(d);
                    seenHere = pasteAndOk(d, c.field, c.key, c.pasted, nullptr, {{"Sum", "1000"}});
                } else if (c.where == Securities)
                    seenHere = pasteAndOk(d, c.field, c.key, c.pasted, d.Sum, {{"Vol", "2"}, {"Pr", "85"}});
                else if (c.where == Currency)
                    seenHere = pasteAndOk(d, c.field, c.key, c.pasted, d.sumVal, {{"VolVal", "1"}, {"PrVal", "92"}});
                else
                    seenHere = pasteAndOk(d, c.field, c.key, c.pasted, d.Edit_summ, {{"Edit_Vol", "5"}, {"Edit_price", "99"}});
            })) << boxes.texts().join(" | ").toStdString();
            // what reached the exchange: its price and volume (an auction's amount)
            const QString held = c.where == Auction ? QStringLiteral("SELECT amount FROM orders WHERE order_no = ?")
                                                    : QStringLiteral("SELECT price || ' x ' || qty FROM orders WHERE order_no = ?");
            const QString sent =
                !offSystem ? (lastOrderNo() > orderBefore ? simValue(held, {lastOrderNo()}).toString() : QStringLiteral("-"))
                           : (lastOfferNo() > offerBefore
                                  ? simValue(QStringLiteral("SELECT price || ' x ' || volume FROM offers WHERE offer_no = ?"), {lastOfferNo()}).toString()
                                  : QStringLiteral("-"));
            seenHere += QStringLiteral(" | ") + sent;
        }
        EXPECT_EQ(seenHere.toStdString(), c.after);
    }
}

// A paste into a number field is one undo step of its own, as in any line
// edit: in "Объем" of "Валюта", "999", End, three Backspaces and "123"
// typed, then "45" pasted by Ctrl+V show "12345"; Ctrl+Z takes the paste
// back alone, "123" stays, and OK sends 123. (Before, the paste joined the
// digits typed before it and one Ctrl+Z emptied the field.)
TEST_F(OrderKeysE2E, APasteIsAnUndoStepOfItsOwn)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    const int32_t before = lastOrderNo();
    QStringList shown;
    ASSERT_TRUE(enter(UsdTom, 't', [&](TOrd_in &d) {
        type(d.PrVal, "92");
        d.VolVal->setFocus();
        testsupport::keyboardKeys(d.VolVal, QStringLiteral("⌃a999⇲⌫⌫⌫123"));
        clipboard->setText(QStringLiteral("45"));
        testsupport::keyboardClick(d.VolVal, Qt::Key_V, Qt::ControlModifier);
        shown << d.VolVal->text();
        testsupport::keyboardClick(d.VolVal, Qt::Key_Z, Qt::ControlModifier);
        shown << d.VolVal->text();
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(), "12345 | 123");
    ASSERT_GT(lastOrderNo(), before) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(simValue(QStringLiteral("SELECT price || ' x ' || qty FROM orders WHERE order_no = ?"), {lastOrderNo()})
                  .toString()
                  .toStdString(),
              "92.0 x 123");
}

// A change of an off-system order, by "Изменить заявку" in the window of
// the trader's off-system orders ("Внесистемные заявки/оферты"), opens on
// the order's volume and price with "Сумма" and "Цена в USD" empty, as
// every off-system order starts; a price typed then shows them. (Before, the
// change opened with the sums of its volume and price.)
TEST_F(OrderKeysE2E, AChangedOffSystemOrderOpensWithItsSumsEmpty)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    const auto fields = [](TOrd_in &d) {
        return QStringLiteral("%1: Объём=%2 Цена=%3 Сумма=%4 USD=%5")
            .arg(d.TN1->tabText(d.TN1->currentIndex()), d.Edit_Vol->text(), d.Edit_price->text(), d.Edit_summ->text(),
                 d.Edit_USD->text());
    };
    const int32_t before = lastOfferNo();
    ASSERT_TRUE(enter(OtcEurbond, 'z', [&](TOrd_in &d) {
        type(d.Edit_Vol, "5");
        type(d.Edit_price, "99");
        see(fields(d));
        d.BBOk->click();
    })) << boxes.texts().join(" | ").toStdString();
    const int32_t number = lastOfferNo();
    ASSERT_GT(number, before) << boxes.texts().join(" | ").toStdString();

    w->Item(QStringLiteral("N64"))->trigger(); // "Внесистемные заявки/оферты"
    auto *offers = qobject_cast<orders::negotiated::TfrmOfferts *>(w->Shell()->Windows.Find(QStringLiteral("frmOfferts")));
    ASSERT_NE(offers, nullptr);
    workstation::GridRow *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            offers->Rows->ForEachRow([&](workstation::GridRow *r) {
                if (r->Data == number)
                    row = r;
            });
            return poll() && row;
        },
        10000));
    offers->ElTree->setCurrentIndex(offers->Rows->IndexOf(row));
    const int expected = answered + 1;
    acts.push_back([&](TOrd_in &d) {
        see(fields(d));
        type(d.Edit_price, "100");
        see(fields(d));
        QTest::keyClick(d.Edit_price, Qt::Key_Escape);
    });
    offers->N16->trigger(); // "Изменить заявку"
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled())
        << boxes.texts().join(" | ").toStdString();
    ASSERT_EQ(seen.size(), 3) << seen.join(" | ").toStdString();
    const QString typed = seen[0];
    EXPECT_FALSE(typed.contains(QStringLiteral("Сумма= ")) || typed.endsWith(QStringLiteral("USD=")))
        << typed.toStdString();
    EXPECT_EQ(seen[1].toStdString(), "Внебирж.: Объём=5 Цена=99 Сумма= USD=");
    EXPECT_TRUE(seen[2].startsWith(QStringLiteral("Внебирж.: Объём=5 Цена=100 Сумма=")) &&
                !seen[2].contains(QStringLiteral("Сумма= ")) && !seen[2].endsWith(QStringLiteral("USD=")))
        << seen[2].toStdString();
}
