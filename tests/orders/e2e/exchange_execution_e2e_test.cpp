// What the exchange does with what the workstation sends, seen in the
// workstation's own windows: the order types of the order dialog, the
// off-system amount of the exchange's published face values, a REPO order's
// counterparty, and the depositors the demo gives for the sectors it trades.
#include "orders/Inp_or.h"

#include "link/trading/trade_codes.h"
#include "orders/NZav_w.h"
#include "orders/OrderDialogs.h"
#include "orders/radio_group.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "order_dialog_script.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

using namespace workstation;
using orders::TfrmZav;
using orders::TOrd_in;

namespace {

constexpr int32_t Gazp = 1001, Sber = 1002, RepoOfz = 1016, OtcGazp = 1021, OtcOfz = 1022;

class ExchangeExecutionE2E : public testsupport::MainWindowFixture, public testsupport::OrderDialogScript {
protected:
    void install(TRal_mn &main) override { orders::InstallOrderEntry(main); }

    void sql(const QString &text)
    {
        sim().runOnSimThread([&] {
            const auto st = sim().db().exec(text);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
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
    // An order of participant 2 (trader3) straight into the book.
    void counterOrder(int32_t issueId, char side, double price, int qty)
    {
        sim().runOnSimThread([&] {
            sim::MatchingEngine engine(sim().db());
            sim::NewOrder o;
            o.issueId = issueId;
            o.partId = 2;
            o.traderId = 201;
            o.side = side;
            o.price = price;
            o.qty = qty;
            o.kind = issueId == RepoOfz ? 'R' : 'p';
            o.accountId = 6;
            const sim::OrderResult r = engine.addOrder(o);
            ASSERT_TRUE(r.ok()) << r.text.toStdString();
        });
    }
    // The main session for the shares and the deponents of the type the
    // order dialog offers; trader1 logs in and the exchange announces its
    // reference lists, so the deponents are there whatever the log-on loaded.
    bool logInTrader()
    {
        sql(QStringLiteral("UPDATE instruments SET regime = 't1' WHERE issue_id IN (%1, %2)").arg(Gazp).arg(Sber));
        sql(QStringLiteral("UPDATE deponents SET typ = 'j' WHERE part_id = 1 AND sect_id IN (1, 5)"));
        if (!logIn(QStringLiteral("trader1"), QStringLiteral("secret")))
            return false;
        startScript(w.get());
        sql(QStringLiteral("INSERT INTO collateral_notices(part_id, flags) VALUES (1, %1)")
                .arg(int(tradeproto::sfReferenceLists)));
        return QTest::qWaitFor(
            [this] {
                return poll() && !WsSession.Deponents[5].empty();
            },
            10000);
    }
    TfrmZav *ownOrders()
    {
        return qobject_cast<TfrmZav *>(w->Shell()->Windows.ShowOrCreate(QStringLiteral("frmZav")));
    }
    static GridRow *orderRow(TfrmZav *own, int32_t number)
    {
        GridRow *row = nullptr;
        own->Rows->ForEachRow([&](GridRow *r) {
            if (!r->Group && r->Data == number)
                row = r;
        });
        return row;
    }
    bool shows(TfrmZav *own, int32_t number)
    {
        return QTest::qWaitFor(
            [&] {
                return poll() && orderRow(own, number) != nullptr;
            },
            5000);
    }
    int32_t lastOrderNo() { return simValue(QStringLiteral("SELECT COALESCE(MAX(order_no), 0) FROM orders")).toInt(); }
    int lotsTraded(int32_t since)
    {
        return simValue(QStringLiteral("SELECT COALESCE(SUM(qty), 0) FROM deals WHERE buy_trader = 101 AND "
                                       "buy_order > ?"),
                        {since})
            .toInt();
    }
    bool settled()
    {
        return QTest::qWaitFor(
            [this] {
                TTradeStream *s = w->Stream();
                return s && !s->TxToSend() && !s->TxResultPending();
            },
            5000);
    }
    // Opens the dialog for the instrument with the acts queued (the dialogs
    // the workstation reopens by itself take the later ones) and waits until
    // every act ran and the answers were handled.
    bool enter(int32_t issueId, char kind, std::vector<std::function<void(TOrd_in &)>> steps)
    {
        const int expected = answered + int(steps.size());
        for (auto &step : steps)
            acts.push_back(std::move(step));
        EnterOrder(issueId, false, 0, kind);
        return QTest::qWaitFor([&] { return answered == expected; }, 5000) && settled();
    }
    static void type(QLineEdit *e, const QString &text)
    {
        e->clear();
        QTest::keyClicks(e, text);
    }
    static void choose(QComboBox *cb, int32_t issueId)
    {
        const int at = cb->findData(FindIssueIndex(issueId));
        ASSERT_GE(at, 0) << issueId;
        cb->setCurrentIndex(at);
        emit cb->activated(at);
    }
    // A shown amount as a number (digit groups, either decimal point).
    static double amountOf(QString text)
    {
        text.remove(QChar(0xA0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? v : -1e300;
    }
    static void shoot(QWidget *w, const char *name)
    {
        const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (out.isEmpty())
            return;
        QApplication::processEvents();
        w->grab().save(out + QLatin1Char('/') + QString::fromLatin1(name));
    }
};

} // namespace

// "Обычная" leaves its rest in the book; "Снять остаток" trades what it meets
// and its rest leaves the book at once, so the orders window never shows it;
// "Все и немедленно" trades whole, or the exchange refuses it with its text,
// trades nothing, and the dialog comes back with the order as it was.
TEST_F(ExchangeExecutionE2E, OrderTypesOfTheDialogAreExecutedAsTheyAsk)
{
    // an empty GAZP book: each order meets only the offers put against it
    sql(QStringLiteral("UPDATE orders SET state = 'W' WHERE issue_id = %1 AND state IN ('N', 'O')").arg(Gazp));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    TTradeStream *stream = w->Stream();
    WsSession.IssFilter.SetBit(Gazp, fbInstrumentTable, true);
    stream->SubscribeTotals(true);
    stream->SetWant(wtTools, true);
    TfrmZav *own = ownOrders();
    ASSERT_NE(own, nullptr);

    struct Case {
        const char *name;
        int typeItem;             // "Обычная", "Снять остаток", "Все и немедленно"
        std::vector<int> offered; // trader3's offers at 160
        int volume;               // trader1's purchase at 161
        int traded;
        int rests; // lots of trader1's order left in the book (-1: refused, no order)
        int offersLeft;
    };
    const Case cases[] = {
        {"Обычная: 1 of 5 offered", 0, {1}, 5, 1, 4, 0},
        {"Снять остаток: 1 of 5 offered", 1, {1}, 5, 1, 0, 0},
        {"Все и немедленно: 8 of 10 offered", 2, {5, 3}, 10, 0, -1, 8},
        {"Все и немедленно: 10 offered", 2, {5, 3, 2}, 10, 10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("UPDATE orders SET state = 'W' WHERE issue_id = %1 AND state IN ('N', 'O')").arg(Gazp));
        for (int qty : c.offered)
            counterOrder(Gazp, 'S', 160.0, qty);
        boxes.boxes.clear();
        const int32_t before = lastOrderNo();
        QString reopened;
        std::vector<std::function<void(TOrd_in &)>> steps{[&](TOrd_in &d) {
            ASSERT_EQ(d.TN1->currentIndex(), TOrd_in::pgSecurities);
            ASSERT_TRUE(d.RGVid->isVisible() && d.RGVid->isEnabled());
            QTest::mouseClick(d.RGVid->Button(c.typeItem), Qt::LeftButton);
            type(d.Vol, QString::number(c.volume));
            type(d.Pr, QStringLiteral("161"));
            d.BBOk->click();
        }};
        if (c.rests < 0) // the workstation shows the dialog again after the refusal
            steps.push_back([&](TOrd_in &d) {
                reopened = QStringLiteral("%1 %2").arg(d.Vol->text()).arg(d.RGVid->ItemIndex());
            });
        ASSERT_TRUE(enter(Gazp, 'p', std::move(steps))) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(lotsTraded(before), c.traded);
        EXPECT_EQ(simValue(QStringLiteral("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND "
                                          "part_id = 2 AND state IN ('N', 'O')"),
                           {Gazp})
                      .toInt(),
                  c.offersLeft);
        if (c.rests < 0) {
            EXPECT_EQ(lastOrderNo(), before) << "no order";
            EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Заявка не может быть исполнена немедленно и полностью")))
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(reopened, QStringLiteral("10 2"));
            continue;
        }
        const int32_t number = lastOrderNo();
        ASSERT_GT(number, before) << boxes.texts().join(" | ").toStdString();
        // a later order: once the exchange's own row of it has been applied
        // (the workstation's echo carries no amount), so have its rows before
        ASSERT_TRUE(enter(Sber, 'p', {[](TOrd_in &d) {
                              type(d.Vol, QStringLiteral("1"));
                              type(d.Pr, QStringLiteral("230"));
                              d.BBOk->click();
                          }}));
        const int32_t later = lastOrderNo();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                stream->RequestNow();
                for (int i = 0; i < stream->OrderCount(); ++i) {
                    TOrderRec r{};
                    if (stream->GetOrder(i, r) && r._id == later && r._sm > 0)
                        return true;
                }
                return false;
            },
            5000));
        ASSERT_TRUE(shows(own, later));
        GridRow *row = orderRow(own, number);
        if (c.rests > 0) {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(own->Rows->Text(row, TfrmZav::colRest), QString::number(c.rests));
        } else {
            EXPECT_EQ(row, nullptr) << "nothing of the order stays in the book";
        }
        // the exchange's book and the trading data the workstation shows of it
        EXPECT_EQ(simValue(QStringLiteral("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND "
                                          "trader_id = 101 AND state IN ('N', 'O')"),
                           {Gazp})
                      .toInt(),
                  c.rests);
        const int demand =
            simValue(QStringLiteral("SELECT total_demand FROM tools WHERE issue_id = ?"), {Gazp}).toInt();
        TToolsRec tools{};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                stream->RequestNow();
                return stream->GetTools(FindIssueIndex(Gazp), tools) && tools.TotalDemand == demand;
            },
            5000));
        EXPECT_EQ(+tools.TotalDemand, c.rests);
        own->ElTree->setCurrentIndex({});
        if (c.typeItem < 2)
            shoot(own, c.typeItem ? "withdraw_rest_order_gone_from_the_book.png" : "ordinary_order_rest_in_the_book.png");
        // trader1's orders leave the book before the next case, as the exchange withdraws them
        sim().runOnSimThread([&] {
            sim::MatchingEngine engine(sim().db());
            const auto rows = sim().db().query(
                QStringLiteral("SELECT order_no FROM orders WHERE trader_id = 101 AND state IN ('N', 'O')"));
            ASSERT_TRUE(rows.ok());
            for (const auto &r : rows.value())
                ASSERT_TRUE(engine.withdrawOrder(r[0].toInt(), 1).ok());
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                stream->RequestNow();
                return !orderRow(own, number) && !orderRow(own, later);
            },
            5000));
    }
}

// "Сумма" of the off-system tab follows the published face value under
// settlement key 1: volume × price % × face value, plus the buy commission
// (none is published for these instruments).
TEST_F(ExchangeExecutionE2E, OffSystemAmountFollowsThePublishedFaceValue)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    const struct {
        int32_t issueId;
        const char *price;
        double amount; // 10 lots
    } cases[] = {
        {OtcOfz, "99.5", 10 * 99.5 * 1000 / 100},
        {OtcGazp, "162", 10 * 162.0 * 5 / 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.issueId);
        QString shown;
        ASSERT_TRUE(enter(c.issueId, 'z', {[&](TOrd_in &d) {
                              ASSERT_EQ(d.TN1->currentIndex(), TOrd_in::pgOffSystem);
                              choose(d.CBVneb, c.issueId);
                              type(d.Edit_Vol, QStringLiteral("10"));
                              type(d.Edit_price, QString::fromLatin1(c.price));
                              shown = d.Edit_summ->text();
                              if (c.issueId == OtcOfz)
                                  shoot(&d, "off_system_amount.png");
                          }}));
        EXPECT_DOUBLE_EQ(amountOf(shown), c.amount) << shown.toStdString();
    }
}

// A REPO order's "Клиент/Контрагент" is the firm on the other side once the
// order has traded, and empty while it has not: never the dialog's sub-code.
TEST_F(ExchangeExecutionE2E, RepoOrderShowsItsCounterpartyNotTheSubCode)
{
    sql(QStringLiteral("UPDATE orders SET state = 'W' WHERE issue_id = %1 AND state IN ('N', 'O')").arg(RepoOfz));
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    TfrmZav *own = ownOrders();
    ASSERT_NE(own, nullptr);
    const struct {
        const char *name;
        int offered; // participant 2's REPO lots at 14.5 on the other side
        const char *counterparty;
    } cases[] = {
        {"no deal yet", 0, ""},
        {"traded in part with MC0002", 40, "MC0002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("UPDATE orders SET state = 'W' WHERE trader_id = 101 AND state IN ('N', 'O')"));
        if (c.offered)
            counterOrder(RepoOfz, 'S', 14.5, c.offered);
        const int32_t before = lastOrderNo();
        ASSERT_TRUE(enter(RepoOfz, 'R', {[](TOrd_in &d) {
                              ASSERT_EQ(d.TN1->currentIndex(), TOrd_in::pgRepo);
                              type(d.SumRep, QStringLiteral("100"));
                              type(d.PrRep, QStringLiteral("14.5"));
                              d.BBOk->click();
                          }}))
            << boxes.texts().join(" | ").toStdString();
        const int32_t number = lastOrderNo();
        ASSERT_GT(number, before) << boxes.texts().join(" | ").toStdString();
        ASSERT_TRUE(shows(own, number));
        GridRow *row = orderRow(own, number);
        EXPECT_EQ(own->Rows->Text(row, TfrmZav::colKind), QStringLiteral("РЕПО"));
        EXPECT_EQ(own->Rows->Text(row, TfrmZav::colClient), QString::fromUtf8(c.counterparty));
        if (c.offered)
            shoot(own, "repo_order_counterparty.png");
    }
}

// Every sector that "Значения по умолчанию" offers to trader1 (all of its
// sectors but 16, 18 and 26) has a depositor the window can choose (status
// 'A' or 'j').
TEST_F(ExchangeExecutionE2E, EverySectorOfTheDefaultsHasADepositor)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret")));
    QStringList offered, without;
    for (const TPrivRec &p : WsSession.PrivTable) {
        if (p.SectorId == 16 || p.SectorId == 18 || p.SectorId == 26)
            continue;
        offered << QString::number(p.SectorId);
        bool any = false;
        TDeponentRec d;
        for (int i = 0;; ++i) {
            GetDeponent(p.SectorId, i, d);
            if (d.Id == 0 && d.Code.isEmpty())
                break;
            any = any || d.Status == QLatin1String("A") || d.Status == QLatin1String("j");
        }
        if (!any)
            without << QString::number(p.SectorId);
    }
    EXPECT_EQ(offered, (QStringList{"1", "3", "5", "11", "19", "27"}));
    EXPECT_TRUE(without.isEmpty()) << without.join(' ').toStdString();
}
