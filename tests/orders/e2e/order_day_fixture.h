#pragma once

// The workstation's main window with order entry as the program installs it,
// trader1 logged in to the simulated exchange, and the order dialog answered
// by a script of acts: the helpers the order-day tests share.
#include "orders/Inp_or.h"

#include "link/trading/trade_codes.h"
#include "order_dialog_script.h"
#include "orders/NZav_w.h"
#include "orders/OrderDialogs.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <vector>

namespace orderstest {

using namespace workstation;
using orders::TOrd_in;

constexpr int32_t Gazp = 1001, Sber = 1002, Ofz26224 = 1012, UsdTom = 1017, Bond = 1009, Bond2 = 1010, RepoOfz = 1016, OtcEurbond = 1023, IndexFut = 1024, Si = 1025, Gz = 1026, MkrWeek = 1028, MkrNight = 1029;

// An order as the exchange holds it.
struct Held {
    int32_t issueId = 0;
    double price = 0;
    int qty = 0;
    QString tradeAccount;
    int32_t clientId = 0;
    double amount = 0;
    int32_t accountId = 0;
};

class OrderDayFixture : public testsupport::MainWindowFixture, public testsupport::OrderDialogScript {
protected:
    void install(TRal_mn &main) override { dialogs = orders::InstallOrderEntry(main); }

    void sql(const QString &text)
    {
        sim().runOnSimThread([&] {
            const auto st = sim().db().exec(text);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    // The day's market as these tests need it, whatever the demo's regimes:
    // GAZP in its closing period, SBER and the bond in the main session, the
    // participant's deponents of the type the order dialog offers.
    void prepareMarket()
    {
        sql(QStringLiteral("UPDATE instruments SET regime = 't4' WHERE issue_id = %1").arg(Gazp));
        sql(QStringLiteral("UPDATE instruments SET regime = 't1' WHERE issue_id IN (%1, %2)").arg(Sber).arg(Bond));
        sql(QStringLiteral("UPDATE deponents SET typ = 'j' WHERE part_id = 1"));
    }
    // Logs trader1 in; the exchange then announces its reference lists, as it
    // does when they change, so the deponents are there whatever the log-on
    // loaded.
    bool logInTrader()
    {
        if (!logIn(QStringLiteral("trader1"), QStringLiteral("secret")))
            return false;
        startScript(w.get());
        sql(QStringLiteral("INSERT INTO collateral_notices(part_id, flags) VALUES (1, %1)")
                .arg(int(tradeproto::sfReferenceLists)));
        return QTest::qWaitFor(
            [this] {
                return poll() && !WsSession.Deponents[1].empty() && !WsSession.Deponents[5].empty();
            },
            10000);
    }
    QVariant simValue(const QString &text, const QVariantList &params = {})
    {
        QVariant v;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(text, QVector<QVariant>(params.begin(), params.end()));
            v = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0] : QVariant();
        });
        return v;
    }
    // The own orders window's row of the order; null when it shows none.
    static GridRow *orderRow(orders::TfrmZav *own, int32_t number)
    {
        GridRow *row = nullptr;
        own->Rows->ForEachRow([&](GridRow *r) {
            if (!r->Group && r->Data == number)
                row = r;
        });
        return row;
    }
    bool shows(orders::TfrmZav *own, int32_t number, bool shown)
    {
        return QTest::qWaitFor(
            [&] {
                return poll() && (orderRow(own, number) != nullptr) == shown;
            },
            5000);
    }
    // A shown amount as a number (digit groups, either decimal point).
    static double amountOf(QString text)
    {
        text.remove(QChar(0xA0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? v : -1e300;
    }
    int32_t lastOrderNo()
    {
        int32_t n = 0;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(QStringLiteral("SELECT COALESCE(MAX(order_no), 0) FROM orders"));
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : 0;
        });
        return n;
    }
    // trader1's orders after the order number since, oldest first.
    QList<Held> ordersSince(int32_t since)
    {
        QList<Held> out;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(
                QStringLiteral("SELECT issue_id, price, qty, trd_acc, client_id, amount, account_id FROM orders WHERE "
                               "trader_id = 101 AND order_no > ? ORDER BY order_no"),
                {since});
            if (rows.ok())
                for (const auto &r : rows.value())
                    out << Held{r[0].toInt(), r[1].toDouble(), r[2].toInt(), r[3].toString(), r[4].toInt(),
                                r[5].toDouble(), r[6].toInt()};
        });
        return out;
    }
    // Until the exchange's answer to the last transaction has been handled.
    bool settled()
    {
        return QTest::qWaitFor(
            [this] {
                TTradeStream *s = w->Stream();
                return s && !s->TxToSend() && !s->TxResultPending();
            },
            5000);
    }
    // Queues the acts, opens the dialog as a window does for the first (its
    // instrument 0: nothing opens it but the workstation; -1: a new order of
    // no instrument), and waits until every act ran and the exchange's
    // answers were handled.
    struct Dialog {
        int32_t issueId;
        char kind;
        std::function<void(TOrd_in &)> act;
    };
    bool enter(const std::vector<Dialog> &steps)
    {
        const int expected = answered + int(steps.size());
        for (const Dialog &step : steps)
            acts.push_back(step.act);
        for (const Dialog &step : steps) {
            if (step.issueId != 0)
                EnterOrder(step.issueId, false, 0, step.kind);
            if (!settled())
                return false;
        }
        return QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled();
    }
    bool enter(int32_t issueId, char kind, std::function<void(TOrd_in &)> act)
    {
        return enter({Dialog{issueId, kind, std::move(act)}});
    }

    // What a trader does in the dialog.
    static void type(QLineEdit *e, const char *text)
    {
        e->clear();
        QTest::keyClicks(e, QString::fromLatin1(text));
    }
    static void choose(QComboBox *cb, int32_t issueId)
    {
        const int at = cb->findData(FindIssueIndex(issueId));
        ASSERT_GE(at, 0) << issueId;
        cb->setCurrentIndex(at);
        emit cb->activated(at);
    }
    static void clickTab(TOrd_in &d, int page)
    {
        QTabBar *bar = d.TN1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
    }
    void see(const QString &what) { seen << what; }
    void seePrice(TOrd_in &d)
    {
        see(QStringLiteral("Цена=%1 %2").arg(d.Pr->text(), d.Pr->isEnabled() ? "открыта" : "закрыта"));
    }
    static void shoot(QWidget *w, const char *name)
    {
        const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (out.isEmpty())
            return;
        QApplication::processEvents();
        w->grab().save(out + QLatin1Char('/') + QString::fromLatin1(name));
    }

    orders::TOrderDialogs *dialogs = nullptr;
    QStringList seen;
};

} // namespace orderstest
