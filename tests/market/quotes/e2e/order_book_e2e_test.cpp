// The order-book window against the simulated exchange: levels and own
// volumes, the presets of a double click, the change of an own order, the
// withdrawals at a price, a refused withdrawal, the auction caption, the
// selection rules and the quote window limit.

#include "market/quotes/NWin_con.h"

#include "quote_fixture.h"

#include <QHeaderView>
#include <QMenu>
#include <QTimer>

using namespace workstation;

namespace {

constexpr int32_t Gazp = 1001, Bond = 1009, MkrOn = 1029;

class OrderBookE2E : public quotestest::QuotesE2E {
protected:
    void prepare() override
    {
        // the bond trades as a share of type 1 here: its withdrawals at a price go one by one
        sql(QStringLiteral("UPDATE instruments SET issue_type = 1 WHERE issue_id = ?"), {Bond});
        otherOrder(990001, Bond, 201, 2, 'B', 101.5, 15);
        otherOrder(990002, Bond, 201, 2, 'S', 117, 20);
        // an order of trader2 of the same firm: trader1 sees it but may not withdraw it
        otherOrder(990003, Bond, 102, 1, 'S', 116, 5);
    }
    market::TfrmWn_cn *open(int32_t issueId)
    {
        const int index = indexOf(issueId);
        market::OpenQuoteWindow(index);
        auto *w = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(index)].data());
        EXPECT_NE(w, nullptr);
        return w;
    }
    GridRow *level(market::TfrmWn_cn *w, const QString &price)
    {
        for (int i = 0; i < w->Rows->TopCount(); ++i)
            if (w->Rows->Text(w->Rows->Top(i), 1) == price)
                return w->Rows->Top(i);
        return nullptr;
    }
    bool hasLevel(market::TfrmWn_cn *w, const QString &price, int column = -1, const QString &text = {})
    {
        stream->RequestNow();
        GridRow *r = level(w, price);
        return r && (column < 0 || w->Rows->Text(r, column) == text);
    }
    void select(market::TfrmWn_cn *w, const QString &price)
    {
        GridRow *r = level(w, price);
        ASSERT_NE(r, nullptr) << price.toStdString();
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(r));
    }
    int simCount(const QString &text, const QVector<QVariant> &params = {})
    {
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : -1;
        });
        return n;
    }
};

TEST_F(OrderBookE2E, LevelsPresetsAndOwnVolume)
{
    market::TfrmWn_cn *w = open(Bond);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("frmWn_Ch_1009"));
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("101,5"), 0, QStringLiteral("15")), 5000);
    QStringList captions;
    for (const auto &c : w->Rows->Columns())
        captions << c.Caption;
    EXPECT_EQ(captions.join('|'), QStringLiteral("Покупка|Цена|Продажа|Свои|Заявок|Доходность"));
    EXPECT_EQ(w->ElTree->header()->sectionSize(2), 64);

    // a double click on a buy level of 15 at 101.5 presets a sale of 15 at that price
    select(w, QStringLiteral("101,5"));
    w->show();
    QTest::mouseClick(w->ElTree->viewport(), Qt::LeftButton, {},
                      w->ElTree->visualRect(w->ElTree->currentIndex()).center());
    QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {},
                       w->ElTree->visualRect(w->ElTree->currentIndex()).center());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().Side, 'S');
    EXPECT_EQ(dialogs.shown.last().Volume, 15);
    EXPECT_DOUBLE_EQ(dialogs.shown.last().Price, 101.5);
    EXPECT_EQ(dialogs.shown.last().IssueId, Bond);

    // on a sell level the preset is a purchase; the trader joins the level instead
    select(w, QStringLiteral("117"));
    w->ActNewOrderPrice->trigger();
    EXPECT_EQ(dialogs.shown.last().Side, 'B');
    EXPECT_EQ(dialogs.shown.last().Volume, 20);
    dialogs.send = true;
    dialogs.edit = [] {
        OrderParams.Side = 'S';
        OrderParams.Volume = 4;
    };
    w->ActNewOrderPrice->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("117"), 3, QStringLiteral("4")), 5000);
    EXPECT_EQ(w->Rows->Text(level(w, QStringLiteral("117")), 2), QStringLiteral("24"));
}

TEST_F(OrderBookE2E, ChangeWithdrawsAndReenters)
{
    market::TfrmWn_cn *w = open(Bond);
    const int32_t own = place(Bond, 'S', 110, 3);
    ASSERT_GT(own, 0) << boxes.join('|').toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("110"), 3, QStringLiteral("3")), 5000);
    select(w, QStringLiteral("110"));
    dialogs.shown.clear();
    w->ActOrderEdit->trigger();
    // the silent withdrawal goes first; its confirmation reopens the dialog with the order
    QTRY_VERIFY_WITH_TIMEOUT(!dialogs.shown.isEmpty(), 5000);
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE order_no = ? AND state = 'W'"), {own}), 1);
    EXPECT_DOUBLE_EQ(dialogs.shown.last().Price, 110);
    EXPECT_EQ(dialogs.shown.last().Volume, 3);
    EXPECT_EQ(dialogs.shown.last().Side, 'S');
    // a level without own orders refuses
    select(w, QStringLiteral("101,5"));
    w->ActOrderEdit->trigger();
    EXPECT_EQ(boxes.last(), QStringLiteral("Ваших заявок в строке нет !"));
}

TEST_F(OrderBookE2E, DeleteAtPriceWithdrawsEveryOwnOrderOnce)
{
    market::TfrmWn_cn *w = open(Bond);
    const int32_t a = place(Bond, 'S', 115, 1), b = place(Bond, 'S', 115, 2), c = place(Bond, 'S', 115, 3);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("115"), 3, QStringLiteral("6")), 5000);
    select(w, QStringLiteral("115"));
    const int before = boxes.size();
    w->ActOrderDelPrice->trigger();
    EXPECT_EQ(w->SentWithdrawals(), (QList<std::int32_t>{a, b, c}));
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE price = 115 AND state = 'W'")), 3);
    EXPECT_EQ(boxes.size(), before) << boxes.join('|').toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(!hasLevel(w, QStringLiteral("115")), 5000);
}

TEST_F(OrderBookE2E, RefusedWithdrawalStopsAfterOneMessage)
{
    market::TfrmWn_cn *w = open(Bond);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("116"), 2, QStringLiteral("5")), 5000);
    // trader2's order is in trader1's table, but the exchange keeps it
    select(w, QStringLiteral("116"));
    const int before = boxes.size();
    w->ActOrderDelPrice->trigger();
    EXPECT_EQ(w->SentWithdrawals(), (QList<std::int32_t>{990003}));
    QTest::qWait(300);
    EXPECT_EQ(boxes.size(), before + 1) << boxes.join('|').toStdString();
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE order_no = 990003 AND state = 'N'")), 1);
    // the same for the whole instrument: one refusal, no second try of the number
    w->ActOrderDelIssue->trigger();
    EXPECT_EQ(w->SentWithdrawals().count(990003), 1);
}

TEST_F(OrderBookE2E, SelectionKeptWhileActiveElseFirstSellLevel)
{
    market::TfrmWn_cn *w = open(Bond);
    w->resize(300, 400);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("101,5")), 5000);
    // the anchor: the first level with a sell volume
    int anchor = -1;
    for (int i = 0; i < w->Rows->TopCount() && anchor < 0; ++i)
        if (!w->Rows->Text(w->Rows->Top(i), 2).isEmpty())
            anchor = i;
    ASSERT_GE(anchor, 0);
    market::Quotes().ActiveQuoteIndex = -1;
    w->RefreshData();
    EXPECT_EQ(w->ElTree->currentIndex().row(), anchor);
    select(w, QStringLiteral("101,5"));
    const int chosen = w->ElTree->currentIndex().row();
    ASSERT_NE(chosen, anchor);
    market::Quotes().ActiveQuoteIndex = w->IssueIndex();
    w->RefreshData();
    EXPECT_EQ(w->ElTree->currentIndex().row(), chosen);
    market::Quotes().ActiveQuoteIndex = -1;
    w->RefreshData();
    EXPECT_EQ(w->ElTree->currentIndex().row(), anchor);
}

TEST_F(OrderBookE2E, AuctionCaptionAndMenu)
{
    market::Quotes().LastAuctionOrderTime = [this](std::int32_t id) { return loader->LastAuctionOrderTime(id); };
    market::TfrmWn_cn *w = open(MkrOn);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(),
              (stream->Issues()[indexOf(MkrOn)].Caption.str().trimmed() + QStringLiteral("    12:05:33")).toStdString());
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), w->Rows->TopCount() > 0), 5000);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
    w->PMenuPopup();
    EXPECT_FALSE(w->N2->isVisible());
    EXPECT_TRUE(w->ActOrderEdit->isVisible());
    EXPECT_FALSE(w->ActOrderDelPrice->isVisible());
    EXPECT_FALSE(w->ActOrderDelIssue->isVisible());
    EXPECT_EQ(w->N2->text(), QStringLiteral("Добавить заявку    "));
}

TEST_F(OrderBookE2E, FiveHundredAndFirstWindowRefused)
{
    WsWindows.OpenQuoteWindows = MaxQuoteWindows;
    const int index = indexOf(Bond);
    market::OpenQuoteWindow(index);
    EXPECT_EQ(boxes.last(), QStringLiteral("Открыто слишком много окон !"));
    EXPECT_FALSE(WsWindows.QuoteWindows[size_t(index)]);
    EXPECT_EQ(stream->Issues()[index].QuoteWindowOpen, 0);
    EXPECT_EQ(WsWindows.OpenQuoteWindows, MaxQuoteWindows);
    EXPECT_FALSE(stream->BookWanted(index));
}

TEST_F(OrderBookE2E, CloseReleasesTheBook)
{
    market::TfrmWn_cn *w = open(Bond);
    const int index = indexOf(Bond);
    EXPECT_TRUE(stream->BookWanted(index));
    EXPECT_EQ(WsWindows.OpenQuoteWindows, 1);
    EXPECT_TRUE(stream->Wants(wtBooks));
    w->close();
    EXPECT_FALSE(stream->BookWanted(index));
    EXPECT_EQ(stream->Issues()[index].QuoteWindowOpen, 0);
    EXPECT_EQ(WsWindows.OpenQuoteWindows, 0);
    EXPECT_FALSE(stream->Wants(wtBooks));
}

TEST_F(OrderBookE2E, ClosingTheWindowEndsAWaitingLoop)
{
    market::TfrmWn_cn *w = open(Bond);
    const int32_t a = place(Bond, 'S', 114, 1), b = place(Bond, 'S', 114, 2);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("114"), 3, QStringLiteral("3")), 5000);
    select(w, QStringLiteral("114"));
    QPointer<market::TfrmWn_cn> alive(w);
    // the window goes while the first withdrawal waits for its result
    QTimer::singleShot(0, w, [w] { w->close(); });
    w->ActOrderDelPrice->trigger();
    // the loop ended with the window: once the exchange withdrew what it had
    // been sent and its answer came back, nothing more goes out
    const auto withdrawn = [&] {
        return simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE price = 114 AND state = 'W'"));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return withdrawn() > 0 && !stream->TxToSend() && !stream->TxResultPending(); }, 10000));
    EXPECT_EQ(withdrawn(), 1);
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE order_no = ? AND state = 'N'"), {b}), 1);
}

TEST_F(OrderBookE2E, WithdrawalWithoutTheSectorRightIsRefusedByTheExchange)
{
    market::TfrmWn_cn *w = open(Bond);
    const int32_t own = place(Bond, 'S', 113, 2);
    ASSERT_GT(own, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("113"), 3, QStringLiteral("2")), 5000);
    // the right is taken away after the session's rights were read: the client
    // still offers the withdrawal, the exchange refuses it
    sql(QStringLiteral("UPDATE trade_rights SET can_trade = 0 WHERE trader_id = 101 AND sector_id = 1"));
    select(w, QStringLiteral("113"));
    const int before = boxes.size();
    w->ActOrderDelPrice->trigger();
    EXPECT_EQ(w->SentWithdrawals(), (QList<std::int32_t>{own}));
    EXPECT_LT(stream->LastResult(), 0);
    EXPECT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE order_no = ? AND state = 'N'"), {own}), 1);
}

TEST_F(OrderBookE2E, KeysOfTheBook)
{
    market::TfrmWn_cn *w = open(Bond);
    const int32_t own = place(Bond, 'S', 112, 2);
    ASSERT_GT(own, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasLevel(w, QStringLiteral("112"), 3, QStringLiteral("2")), 5000);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->ElTree->setFocus();
    select(w, QStringLiteral("112"));
    // Insert: a new order
    dialogs.shown.clear();
    QTest::keyClick(w->ElTree, Qt::Key_Insert);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.last().IssueId, Bond);
    // Del: the own orders at the level's price
    select(w, QStringLiteral("112"));
    QTest::keyClick(w->ElTree, Qt::Key_Delete);
    QTRY_COMPARE_WITH_TIMEOUT(
        simCount(QStringLiteral("SELECT COUNT(*) FROM orders WHERE order_no = ? AND state = 'W'"), {own}), 1, 5000);
}

// A share in its closing period takes no new orders from the book: the
// pop-up menu's item, Insert and the double click each say why instead of
// doing nothing.
class BookRegimeE2E : public OrderBookE2E {
protected:
    void prepare() override
    {
        OrderBookE2E::prepare();
        sql(QStringLiteral("UPDATE instruments SET regime = 't4' WHERE issue_id = ?"), {Gazp});
    }
};

TEST_F(BookRegimeE2E, AnOrderTheRegimeForbidsSaysWhy)
{
    market::TfrmWn_cn *w = open(Gazp);
    ASSERT_NE(w, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), w->Rows->TopCount() > 0), 5000);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->ElTree->setFocus();
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
    w->PMenuPopup();
    ASSERT_TRUE(w->N2->isVisible());
    ASSERT_TRUE(w->ActNewOrder->isEnabled());
    const QString why =
        QStringLiteral("Постановка заявки по данному инструменту невозможна: режим торгов t4 (период закрытия).");
    dialogs.shown.clear();
    boxes.clear();
    w->N2->trigger();
    QTest::keyClick(w->ElTree, Qt::Key_Insert);
    const QPoint at = w->ElTree->visualRect(w->ElTree->currentIndex()).center();
    QTest::mouseClick(w->ElTree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(boxes, (QStringList{why, why, why}));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        w->grab().save(out + QStringLiteral("/book_closing_period.png"));
}

} // namespace
