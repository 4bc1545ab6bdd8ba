// A trader's day with the workstation as its program builds it, against an
// exchange whose gate ends a relay session idle for a short while: the log-on,
// an idle spell, the windows of the tables, the reference lists and the
// analytics, a share order from the own orders window's dialog and one from
// the order book's, both through the order dialog the program installs, a
// counter-order of the other firm (trader3) that trades with one of them, and
// the positions windows that the deal moves. With TARVO_SCREENSHOT_DIR set
// each step leaves a picture, numbered in the order of the day.
#include "market/collateral/NMoney.h"
#include "market/deals/NOwn_deal.h"
#include "market/deals/NSh_dl.h"
#include "market/quotes/Gr_iss1.h"
#include "market/positions/Nobesp.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"
#include "orders/Inp_or.h"
#include "orders/NZav_w.h"
#include "orders/OrderDialogs.h"
#include "orders/radio_group.h"
#include "platform/sanitizer_build.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/window_registry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <memory>

using namespace workstation;

namespace {

// The gate ends a session that has sent nothing for this long. The
// workstation polls every second, but a window it opens holds it meanwhile:
// under AddressSanitizer, whose allocations are slow, that hold outlasts two
// seconds, and the trading link itself would end.
constexpr int kIdleSeconds = platform::kAddressSanitizer ? 10 : 2;
constexpr int32_t Sber = 1002;

class TradingDayE2E : public testsupport::MainWindowFixture {
protected:
    void adjust(sim::SimConfig &cfg) override
    {
        MainWindowFixture::adjust(cfg);
        cfg.gateIdleSeconds = kIdleSeconds;
    }
    void install(TRal_mn &main) override { InstallModules(main); }

    // With TARVO_SCREENSHOT_DIR set, the widget as it shows now, under the
    // next number of the day.
    void shot(QWidget *widget, const char *name)
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty() || !widget)
            return;
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2_%3.png").arg(dir).arg(++shots, 2, 10, QLatin1Char('0')).arg(name);
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
    }
    // The main window with the MDI window as the active one.
    void shotWindow(QWidget *mdiChild, const char *name)
    {
        for (QMdiSubWindow *s : w->MdiArea->subWindowList())
            if (s == mdiChild || s->isAncestorOf(mdiChild)) {
                w->MdiArea->setActiveSubWindow(s);
                s->showMaximized();
                shot(w.get(), name);
                s->showNormal();
            }
    }
    template <class T>
    T *window() const
    {
        for (TkwForm *f : w->Shell()->Windows.WindowsBackToFront())
            if (auto *t = qobject_cast<T *>(f); t && t->metaObject() == &T::staticMetaObject)
                return t;
        return nullptr;
    }
    int relaySessions()
    {
        int n = -1;
        sim().runOnSimThread([&] {
            if (sim::SqlServer *s = sim::SqlServer::listeningOn(sim().port(sim::SimCore::Service::Sql)))
                n = s->connectionCount();
        });
        return n;
    }
    QVariant simValue(const QString &text, const QVector<QVariant> &params = {})
    {
        QVariant v;
        sim().runOnSimThread([&] {
            const auto rows = sim().db().query(text, params);
            if (rows.ok() && !rows.value().isEmpty())
                v = rows.value()[0][0];
        });
        return v;
    }
    // A menu item as the user chooses it (shown and enabled); a modal window
    // it opens is pictured and closed. False when the item is not offered.
    bool choose(const QString &item, const char *picture)
    {
        QAction *a = w->Item(item);
        if (!a || !a->isVisible() || !a->isEnabled())
            return false;
        auto modal = std::make_shared<bool>(false);
        auto waiting = std::make_shared<bool>(true);
        testsupport::answerNextModal(
            [this, modal, waiting, picture](QWidget *m) {
                if (!*waiting)
                    return; // a window of a later step
                *modal = true;
                shot(m, picture);
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
                else
                    m->close();
            },
            1500);
        const int before = int(w->MdiArea->subWindowList().size());
        a->trigger();
        QTest::qWait(50);
        *waiting = false;
        if (!*modal && int(w->MdiArea->subWindowList().size()) > before)
            if (QMdiSubWindow *s = w->MdiArea->activeSubWindow())
                shotWindow(s, picture);
        return true;
    }
    // What a trader does in the order dialog's stock tab: the volume and the
    // price typed, the amount read, the picture taken, OK.
    void fillAndSend(orders::TOrd_in *d, const char *volume, const char *price, const char *picture)
    {
        EXPECT_EQ(d->TN1->currentIndex(), orders::TOrd_in::pgSecurities);
        EXPECT_GT(d->CBCli->count(), 0) << "the sector's deponents";
        EXPECT_FALSE(d->CBKodAcc->currentText().isEmpty()) << "the money accounts";
        // a share of the stock sector: "Вид" offered, on "Системная" for a new order
        EXPECT_FALSE(d->RGOb->isHidden());
        EXPECT_EQ(d->RGOb->ItemIndex(), 0);
        d->Vol->clear();
        QTest::keyClicks(d->Vol, QString::fromLatin1(volume));
        d->Pr->clear();
        QTest::keyClicks(d->Pr, QString::fromLatin1(price));
        amount = d->Sum->text();
        deponent = d->CBCli->currentText();
        shot(d, picture);
        d->BBOk->click();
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
    int32_t lastOwnOrder()
    {
        return simValue(QStringLiteral("SELECT COALESCE(MAX(order_no), 0) FROM orders WHERE trader_id = 101")).toInt();
    }
    static double number(QString text)
    {
        text.remove(QChar(0xA0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? v : -1e300;
    }
    // The number in a column of the first data row that shows the text in another.
    static double cell(TreeGridModel &m, const QString &rowText, int column)
    {
        double v = -1e300;
        bool found = false;
        m.ForEachRow([&](GridRow *r) {
            for (int c = 0; !found && !r->Group && c < m.columnCount(); ++c)
                if (m.Text(r, c).trimmed() == rowText) {
                    found = true;
                    v = number(m.Text(r, column));
                }
        });
        return v;
    }

    // The captions the columns of the window's grids cut short.
    static QStringList cutCaptions(QWidget *window)
    {
        QStringList cut;
        for (TreeGrid *g : window->findChildren<TreeGrid *>()) {
            const QHeaderView *h = g->header();
            const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            for (int i = 0; i < h->count(); ++i) {
                const QString caption = g->model()->headerData(i, Qt::Horizontal).toString();
                if (!h->isSectionHidden(i) && h->sectionSize(i) > 0 &&
                    h->fontMetrics().horizontalAdvance(caption) + margins > h->sectionSize(i))
                    cut << caption;
            }
        }
        return cut;
    }
    // The text of a column in the first row of a grid's model whose column
    // "code" reads code.
    static QString textOf(QAbstractItemModel *m, int codeColumn, const QString &code, int column)
    {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, codeColumn).data().toString().trimmed() == code)
                return m->index(r, column).data().toString();
        return QStringLiteral("<no row>");
    }

    int shots = 0;
    QString amount;
    QString deponent;
};

} // namespace

TEST_F(TradingDayE2E, ShareOrdersFromTheDialogAndTheBookTradeAndMoveThePositions)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    w->resize(1600, 1000);
    w->show();
    shot(w.get(), "logon");

    // past the gate's idle limit: the exchange ends the relay session
    QTest::qWait(kIdleSeconds * 1000 + 600);
    ASSERT_TRUE(QTest::qWaitFor([this] { return relaySessions() == 0; }, 5000));

    // every window of the reference lists, the tables and the analytics
    const struct {
        const char *item, *picture;
    } items[] = {{"N4", "instruments_list"}, {"N5", "deponents"}, {"N6", "trader_limits"}, {"N44", "transfers"}, {"N2", "instrument_table"}, {"N9", "own_orders"}, {"N70", "swap_orders"}, {"N64", "offers"}, {"N33", "own_deals"}, {"N10", "all_deals"}, {"N35", "repo_contracts"}, {"N40", "repo_rejected"}, {"N11", "trading_package"}, {"N29", "auction_package"}, {"N19", "money_collateral"}, {"N59", "securities_collateral"}, {"N15", "currency_positions"}, {"N66", "clearing_positions"}, {"N67", "client_positions"}, {"N36", "messages"}, {"N38", "price_charts"}, {"N39", "yield_chart"}, {"N25", "indices"}};
    QStringList opened;
    for (const auto &i : items)
        if (choose(QString::fromLatin1(i.item), i.picture))
            opened << QString::fromLatin1(i.item);
    EXPECT_TRUE(opened.contains(QStringLiteral("N19")) && opened.contains(QStringLiteral("N59")))
        << opened.join(' ').toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    boxes.boxes.clear();
    w->Item(QStringLiteral("Tile1"))->trigger(); // "Окна" › "Мозаика"
    shot(w.get(), "windows_tiled");

    auto *money = window<market::TfrmMone>();
    auto *securities = window<market::TfrmObes>();
    auto *own = window<orders::TfrmZav>();
    auto *table = window<market::TfrmRalTotal>();
    ASSERT_TRUE(money && securities && own && table) << opened.join(' ').toStdString();
    // every grid's columns show their whole captions
    for (TkwForm *f : w->Shell()->Windows.WindowsBackToFront())
        EXPECT_EQ(cutCaptions(f).join(" | ").toStdString(), "") << f->windowTitle().toStdString();

    // the yield chart draws the day's traded bonds, though the instrument
    // table's filter chooses none of them (nor does the table show them)
    auto *yield = window<market::TfrmGraphDoh>();
    ASSERT_NE(yield, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return poll() && yield->PointCount() == 5; }, 5000))
        << yield->PointCount() << " " << yield->Chart->chart()->title().toStdString();
    EXPECT_TRUE(yield->Chart->chart()->title().isEmpty()) << yield->Chart->chart()->title().toStdString();
    EXPECT_TRUE(yield->PointOf(QStringLiteral("SU26218RMFS")).has_value());
    EXPECT_EQ(table->RowOfIssue(FindIssueIndex(1011)), nullptr);
    shotWindow(yield, "yield_chart_bonds");

    // "Все сделки": the demo's bond deals at their yields
    auto *tape = window<market::TfrmSh_dl>();
    ASSERT_NE(tape, nullptr);
    const double bondYield = number(textOf(tape->ElTree->model(), market::adCode, QStringLiteral("SU26218RMFS"),
                                           market::adYield));
    EXPECT_GT(bondYield, 5.0) << "a bond deal's yield";
    EXPECT_LT(bondYield, 30.0);
    // the securities window grouped by sector, as it opens
    const double sberBefore = cell(*securities->Rows, QStringLiteral("SBER"), market::TfrmObes::colCurCl);
    const double moneyBefore =
        cell(*money->Rows, QStringLiteral("30601810000000000001"), market::TfrmMone::colCur);
    ASSERT_GT(sberBefore, -1e300);
    ASSERT_GT(moneyBefore, -1e300);

    // a share order from the own orders window's "Добавить заявку": SBER, 3 lots at 285.20
    int32_t before = lastOwnOrder();
    testsupport::answerNextModal([this](QWidget *m) {
        auto *d = qobject_cast<orders::TOrd_in *>(m);
        ASSERT_NE(d, nullptr) << m->metaObject()->className();
        const int at = d->CBIs->findData(FindIssueIndex(Sber));
        ASSERT_GE(at, 0);
        d->CBIs->setCurrentIndex(at);
        emit d->CBIs->activated(at);
        fillAndSend(d, "3", "285.2", "order_dialog_share");
    });
    own->ElTree->setCurrentIndex({});
    own->N1->trigger();
    ASSERT_TRUE(settled());
    ASSERT_GT(lastOwnOrder(), before) << boxes.texts().join(" | ").toStdString();
    // the amount of a share: price x volume x lot, with the buyer's commission of 0.01 %
    EXPECT_NEAR(number(amount), 285.2 * 3 * 10 * 1.0001, 0.006) << amount.toStdString();
    EXPECT_EQ(simValue(QStringLiteral("SELECT issue_id || ' ' || qty || ' ' || price FROM orders WHERE order_no = ?"),
                       {lastOwnOrder()})
                  .toString(),
              QStringLiteral("1002 3 285.2"));
    // the row as it first shows (the stream's own echo of the order, ahead
    // of the exchange's orders reply): its amount
    GridRow *ownRow = nullptr;
    QString firstAmount;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            own->Rows->ForEachRow([&](GridRow *r) {
                if (!r->Group && r->Data == lastOwnOrder())
                    ownRow = r;
            });
            if (ownRow && firstAmount.isNull())
                firstAmount = own->Rows->Text(ownRow, orders::TfrmZav::colAmount);
            return ownRow != nullptr;
        },
        5000));
    EXPECT_NEAR(number(firstAmount), 285.2 * 3 * 10, 0.9) << firstAmount.toStdString();
    // ... and after the exchange's reply: the amount it counted, the deponent's code
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            return std::abs(number(own->Rows->Text(ownRow, orders::TfrmZav::colAmount)) - 285.2 * 3 * 10) < 0.9;
        },
        5000))
        << own->Rows->Text(ownRow, orders::TfrmZav::colAmount).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->Rows->Text(ownRow, orders::TfrmZav::colDepo) == deponent; }, 5000))
        << own->Rows->Text(ownRow, orders::TfrmZav::colDepo).toStdString();
    EXPECT_EQ(simValue(QStringLiteral("SELECT trd_acc FROM orders WHERE order_no = ?"), {lastOwnOrder()}).toString(),
              deponent);
    shotWindow(own, "own_orders_after_dialog");

    // the book of SBER from the instrument table (Enter on its row), once the
    // instrument filter shows it there as "Установить" of the filter does
    const int sberIndex = FindIssueIndex(Sber);
    WsSession.IssFilter.SetBit(Sber, fbInstrumentTable, true);
    ASSERT_NE(w->Stream(), nullptr) << boxes.texts().join(" | ").toStdString();
    w->Stream()->SubscribeTotals(true);
    GridRow *sberRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            table->RefreshData();
            table->Rows->ForEachRow([&](GridRow *r) {
                if (!r->Group && r->Data == sberIndex)
                    sberRow = r;
            });
            TToolsRec t{};
            return sberRow != nullptr && w->Stream()->GetTools(sberIndex, t) && t.Regime.length() > 0;
        },
        5000));
    shotWindow(table, "instrument_table_sber");
    table->ElTree->setCurrentIndex(table->Rows->IndexOf(sberRow));
    QTest::keyClick(table->ElTree, Qt::Key_Return);
    auto *book = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(sberIndex)].data());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(cutCaptions(book).join(" | ").toStdString(), "") << "the book's captions";
    const auto level = [&](const QString &price) -> GridRow * {
        for (int i = 0; i < book->Rows->TopCount(); ++i)
            if (book->Rows->Text(book->Rows->Top(i), 1) == price)
                return book->Rows->Top(i);
        return nullptr;
    };
    const auto levels = [&] {
        QStringList out;
        for (int i = 0; i < book->Rows->TopCount(); ++i)
            out << book->Rows->Text(book->Rows->Top(i), 1);
        return out.join(' ').toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return poll() && level(QStringLiteral("285.2")) != nullptr; },
                                5000))
        << levels();
    EXPECT_EQ(book->Rows->Text(level(QStringLiteral("285.2")), 3), QStringLiteral("3")) << "own volume";

    // a double click on trader3's offer of 5 at 285.31 presets a purchase of it; the
    // trader bids 2 at 285.30, above trader3's best bid, instead
    book->show();
    book->activateWindow();
    book->ElTree->setFocus();
    GridRow *offer = level(QStringLiteral("285.31"));
    ASSERT_NE(offer, nullptr);
    book->ElTree->setCurrentIndex(book->Rows->IndexOf(offer));
    // Insert on it presets the same purchase; the trader cancels that one
    QString preset;
    testsupport::answerNextModal([&preset](QWidget *m) {
        auto *d = qobject_cast<orders::TOrd_in *>(m);
        ASSERT_NE(d, nullptr) << m->metaObject()->className();
        preset = QStringLiteral("%1 %2 %3").arg(d->CBIs->currentText().left(4), d->Vol->text(), d->Pr->text());
        d->reject();
    });
    QTest::keyClick(book->ElTree, Qt::Key_Insert);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preset.isEmpty(); }, 3000));
    EXPECT_EQ(preset.toStdString(), "SBER 5 285.31");
    preset.clear();
    before = lastOwnOrder();
    testsupport::answerNextModal([this, &preset](QWidget *m) {
        auto *d = qobject_cast<orders::TOrd_in *>(m);
        ASSERT_NE(d, nullptr) << m->metaObject()->className();
        preset = QStringLiteral("%1 %2 %3").arg(d->CBIs->currentText().left(4), d->Vol->text(), d->Pr->text());
        fillAndSend(d, "2", "285.3", "order_dialog_from_book");
    });
    const QPoint at = book->ElTree->visualRect(book->ElTree->currentIndex()).center();
    QTest::mouseClick(book->ElTree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(book->ElTree->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(settled());
    EXPECT_EQ(preset.toStdString(), "SBER 5 285.31");
    ASSERT_GT(lastOwnOrder(), before) << boxes.texts().join(" | ").toStdString();
    EXPECT_NEAR(number(amount), 285.3 * 2 * 10 * 1.0001, 0.006) << amount.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            GridRow *r = level(QStringLiteral("285.3"));
            return r && book->Rows->Text(r, 3) == QStringLiteral("2");
        },
        5000));
    shotWindow(book, "book_with_own_orders");

    // trader3 sells 2 lots into the bid for the other firm's deponent X001
    sim().runOnSimThread([this] {
        sim::MatchingEngine engine(sim().db());
        sim::NewOrder o;
        o.issueId = Sber;
        o.partId = 2;
        o.traderId = 201;
        o.side = 'S';
        o.price = 285.3;
        o.qty = 2;
        o.clientId = 6;
        o.accountId = 6;
        ASSERT_TRUE(engine.addOrder(o).ok());
    });
    EXPECT_EQ(simValue(QStringLiteral("SELECT COUNT(*) FROM deals WHERE issue_id = ? AND buy_trader = 101 AND "
                                      "sell_trader = 201 AND qty = 2"),
                       {Sber})
                  .toInt(),
              1);

    // the deal moves the positions: 20 shares to the clients, the money off
    // R01 in "Обеспечение по деньгам" as it comes
    EXPECT_EQ(simValue(QStringLiteral("SELECT cur_cl FROM sec_positions WHERE part_id = 1 AND trader_id = 0 AND "
                                      "issue_id = ?"),
                       {Sber})
                  .toDouble(),
              sberBefore + 20);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            const double now = cell(*money->Rows, QStringLiteral("30601810000000000001"), market::TfrmMone::colCur);
            return std::abs(now - (moneyBefore - 5706 - 0.57)) < 0.006;
        },
        5000))
        << cell(*money->Rows, QStringLiteral("30601810000000000001"), market::TfrmMone::colCur);
    // the securities window as the positions replies move it, and as it reads its rows again
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            return cell(*securities->Rows, QStringLiteral("SBER"), market::TfrmObes::colCurCl) == sberBefore + 20;
        },
        5000))
        << cell(*securities->Rows, QStringLiteral("SBER"), market::TfrmObes::colCurCl);
    securities->RefreshData();
    EXPECT_EQ(cell(*securities->Rows, QStringLiteral("SBER"), market::TfrmObes::colCurCl), sberBefore + 20);
    shotWindow(securities, "securities_collateral_after_deal");
    shotWindow(money, "money_collateral_after_deal");
    // the deal among the own deals with the deponent's code, as the demo's own rows have it
    auto *ownDeals = window<market::TfrmOwn_dl>();
    ASSERT_NE(ownDeals, nullptr);
    const int32_t dealNo = simValue(QStringLiteral("SELECT MAX(deal_no) FROM deals WHERE buy_trader = 101")).toInt();
    EXPECT_EQ(simValue(QStringLiteral("SELECT buy_depo FROM deals WHERE deal_no = ?"), {dealNo}).toString(), deponent);
    QString dealDepo;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!poll())
                return false;
            ownDeals->Rows->ForEachRow([&](GridRow *r) {
                if (!r->Group && r->Data == dealNo)
                    dealDepo = ownDeals->Rows->Text(r, market::odDepo);
            });
            return !dealDepo.isEmpty();
        },
        5000));
    EXPECT_EQ(dealDepo, deponent);
    shotWindow(ownDeals, "own_deals_after_deal");
    shotWindow(tape, "all_deals_after_deal");
    // nothing but the questions before the orders
    for (const platform::BoxRequest &b : boxes.boxes)
        EXPECT_EQ(b.text.toStdString(), "Добавить заявку ?");
    EXPECT_FALSE(w->Terminated());
}
