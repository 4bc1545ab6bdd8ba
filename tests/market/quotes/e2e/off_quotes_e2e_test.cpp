// The off-system quote window against the simulated exchange: the quote
// list, an order entered at a quote, its withdrawal at the price, and the
// refusals of "Изменить".

#include "market/quotes/NWinOffer.h"

#include "quote_fixture.h"

using namespace workstation;

namespace {

constexpr int32_t OtcGazp = 1021;

class OffQuotesE2E : public quotestest::QuotesE2E {
protected:
    // Setting regime 't1' on instrument 1021 lets an order be entered at a quote.
    // OffQuotesRefusalE2E replaces this step, so without it the instrument keeps the demo's own
    // regime.
    void prepare() override { sql(QStringLiteral("UPDATE instruments SET regime = 't1' WHERE issue_id = ?"), {OtcGazp}); }
    market::TfrmWn_Offer *open()
    {
        const int index = indexOf(OtcGazp);
        market::OpenQuoteWindow(index);
        // The slot holds the window by its index in the instrument table. qobject_cast yields
        // nullptr if the slot is empty or holds another widget type, which the callers assert
        // against.
        return qobject_cast<market::TfrmWn_Offer *>(WsWindows.OffQuoteWindows[size_t(index)].data());
    }
    GridRow *rowAt(market::TfrmWn_Offer *w, const QString &price, const QString &side)
    {
        // Only top-level rows are scanned. Column 0 holds the price with a comma decimal
        // ("162,5"), and column 2 holds the side text produced by SideText, so both must match.
        for (int i = 0; i < w->Rows->TopCount(); ++i)
            if (w->Rows->Text(w->Rows->Top(i), 0) == price && w->Rows->Text(w->Rows->Top(i), 2) == side)
                return w->Rows->Top(i);
        return nullptr;
    }
    int simCount(const QString &text)
    {
        // -1 marks a failed or empty query, which keeps it apart from a real count of 0. n is
        // written only inside the lambda handed to runOnSimThread.
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text);
            n = rows.ok() && !rows.value().isEmpty() ? rows.value()[0][0].toInt() : -1;
        });
        return n;
    }
};

TEST_F(OffQuotesE2E, OrderAtAQuoteAndItsWithdrawalAtThePrice)
{
    market::TfrmWn_Offer *w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("frmWn_Offer_1021"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("OTC_GAZP ("))) << w->windowTitle().toStdString();
    QString sell, buy;
    SideText('S', sell);
    SideText('B', buy);
    // The comma operator calls RequestNow on every poll before checking for the row, so each retry
    // within the 5000 ms asks the stream for fresh data.
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), rowAt(w, QStringLiteral("162,5"), sell) != nullptr), 5000);

    // a quote to sell: the order buys its volume at its price and date
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("162,5"), sell)));
    dialogs.send = true;
    // ShowOrderDialog records OrderParams before it calls edit. So shown keeps the preset volume
    // of 100, while the order actually goes out with a volume of 7.
    dialogs.edit = [] { OrderParams.Volume = 7; };
    w->ElTreeDblClick();
    ASSERT_FALSE(dialogs.shown.isEmpty());
    const TOrderParams p = dialogs.shown.last();
    // The selected quote is a sell, so the expression yields 'B': the preset order buys.
    EXPECT_EQ(p.Side, 'S' == 'S' ? 'B' : 'S');
    EXPECT_EQ(p.Volume, 100);
    EXPECT_DOUBLE_EQ(p.Price, 162.5);
    EXPECT_EQ(p.ValidDate, QStringLiteral("05.01.2027"));
    EXPECT_EQ(p.Kind, 'z');
    QTRY_VERIFY_WITH_TIMEOUT(!stream->TxResultPending(), 5000);
    // A non-positive result fails here, and the message boxes raised so far are printed to explain
    // why.
    ASSERT_GT(stream->LastResult(), 0) << boxes.join('|').toStdString();
    // After the buy at 162.5, exactly one offer of participant 1 at that price must be in one of
    // the three listed states.
    QTRY_VERIFY_WITH_TIMEOUT(simCount(QStringLiteral("SELECT COUNT(*) FROM offers WHERE owner_part = 1 AND "
                                                     "price = 162.5 AND state IN ('J', 'N', 'R')")) == 1,
                             5000);
    // Our own offer now shows as a buy row at 162.5. The withdrawal below selects that row.
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), rowAt(w, QStringLiteral("162,5"), buy) != nullptr), 5000);

    // withdrawn at the price with -3: our offer goes, the other participant's stays
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("162,5"), buy)));
    w->ActOrderDelPrice->trigger();
    EXPECT_EQ(stream->SentOffer().OrderNo, -3);
    QTRY_VERIFY_WITH_TIMEOUT(simCount(QStringLiteral("SELECT COUNT(*) FROM offers WHERE owner_part = 1 AND "
                                                     "price = 162.5 AND state IN ('J', 'N', 'R')")) == 0,
                             5000);
    // The other participant's offer 900001 at the same price is still in state 'N' after the
    // withdrawal at the price.
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM offers WHERE offer_no = 900001 AND state = 'N'")), 1);

    // "Удалить все" sends -1 whatever row is selected
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), !stream->TxResultPending() && stream->OfferCount() > 0), 5000);
    w->ActOrderDelAll->trigger();
    EXPECT_EQ(stream->SentOffer().OrderNo, -1);
}

TEST_F(OffQuotesE2E, ChangeRefusesRowsWithoutOrWithTwoOwnOffers)
{
    market::TfrmWn_Offer *w = open();
    ASSERT_NE(w, nullptr);
    QString buy;
    SideText('B', buy);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), rowAt(w, QStringLiteral("161,5"), buy) != nullptr), 5000);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("161,5"), buy)));
    ASSERT_TRUE(w->ElTree->currentIndex().isValid());
    // A valid view index alone is not enough: the row must also map to an entry before "Изменить"
    // is tried.
    ASSERT_GE(w->SelectedEntry(), 0);
    w->ActOrderEdit->trigger();
    ASSERT_FALSE(boxes.isEmpty());
    // The row at 161.5 holds no offer of ours yet, so the edit is refused with this box.
    EXPECT_EQ(boxes.last(), QStringLiteral("Ваших заявок в строке нет !"));
    // two own offers at the price
    for (int i = 0; i < 2; ++i) {
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("161,5"), buy)));
        dialogs.send = true;
        dialogs.edit = [] { OrderParams.Volume = 3; };
        // Each pass sends a buy of volume 3 at 161.5. After two passes our row holds two own
        // offers.
        w->ElTreeDblClick();
        QTRY_VERIFY_WITH_TIMEOUT(!stream->TxResultPending(), 5000);
        ASSERT_GT(stream->LastResult(), 0) << boxes.join('|').toStdString();
    }
    // At least three offers are expected: the two just sent plus the one already quoted at 161.5.
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), stream->OfferCount() >= 3), 5000);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("161,5"), buy)));
    w->ActOrderEdit->trigger();
    EXPECT_EQ(boxes.last(), QStringLiteral("Заявку изменить нельзя !"));
}

TEST_F(OffQuotesE2E, WithdrawalAtAPriceIsCheckedByTheExchange)
{
    // the window sends without a right check of its own; the exchange refuses
    // a trader without the trading right in the sector
    sql(QStringLiteral("UPDATE trade_rights SET can_trade = 0 WHERE trader_id = 101 AND sector_id = 19"));
    // Instrument 1023 is opened directly because prepare changes only 1021's regime.
    const int index = indexOf(1023);
    market::OpenQuoteWindow(index);
    auto *w = qobject_cast<market::TfrmWn_Offer *>(WsWindows.OffQuoteWindows[size_t(index)].data());
    ASSERT_NE(w, nullptr);
    QString buy;
    SideText('B', buy);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), rowAt(w, QStringLiteral("98,4"), buy) != nullptr), 5000);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(rowAt(w, QStringLiteral("98,4"), buy)));
    w->ActOrderDelPrice->trigger();
    EXPECT_EQ(stream->SentOffer().OrderNo, -3);
    QTRY_VERIFY_WITH_TIMEOUT(!stream->TxResultPending(), 5000);
    EXPECT_LT(stream->LastResult(), 0);
    // Offer 900004 stays in state 'N', since the exchange refused the withdrawal.
    EXPECT_EQ(simCount(QStringLiteral("SELECT COUNT(*) FROM offers WHERE offer_no = 900004 AND state = 'N'")), 1);
}

// A new order the window cannot take says why, from "Добавить заявку", Insert
// and a double click alike: the demo's off-system instruments outside their
// main session, and a trader without the sector's trading right.
class OffQuotesRefusalE2E : public OffQuotesE2E {
protected:
    void prepare() override
    {
        // the demo's own regime (t0); trader1 loses the right in the second case
        if (withoutRight) {
            // The base prepare's regime change is applied first, so the regime does not produce
            // its own refusal and the missing sector right is what the window reports.
            OffQuotesE2E::prepare();
            sql(QStringLiteral("UPDATE priv_user SET trade = 'N' WHERE trader_id = 101 AND sector_id = 19"));
        }
    }
    // Each way of asking for a new order; the boxes they raised.
    QStringList askForNewOrders(market::TfrmWn_Offer *w)
    {
        // The test waits until at least one quote row exists, so that row 0 can be selected and
        // clicked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (stream->RequestNow(), w->Rows->TopCount() > 0); }, 5000))
            << "no quotes";
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        w->ElTree->setFocus();
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
        // Both lists are cleared so that only the four actions below are counted. The action,
        // Insert and the double click each raise one box, while the single click raises none,
        // which gives the three expected entries.
        boxes.clear();
        dialogs.shown.clear();
        w->ActNewOrder->trigger();
        QTest::keyClick(w->ElTree, Qt::Key_Insert);
        const QPoint at = w->ElTree->visualRect(w->ElTree->currentIndex()).center();
        QTest::mouseClick(w->ElTree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {}, at);
        // Every request is refused before the order dialog opens, so no record is recorded.
        EXPECT_TRUE(dialogs.shown.isEmpty());
        return boxes;
    }
    // The flag is read by prepare. OffQuotesNoRightE2E sets it before the base SetUp runs.
    bool withoutRight = false;
};

TEST_F(OffQuotesRefusalE2E, OutsideTheMainSessionTheWindowSaysWhy)
{
    market::TfrmWn_Offer *w = open();
    ASSERT_NE(w, nullptr);
    const QString why = QStringLiteral("Постановка заявки по данному инструменту невозможна: режим торгов t0.");
    EXPECT_EQ(askForNewOrders(w), (QStringList{why, why, why}));
    // A screenshot of the refusal is saved only when this environment variable names a directory.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        w->grab().save(out + QStringLiteral("/offers_regime_refusal.png"));
}

class OffQuotesNoRightE2E : public OffQuotesRefusalE2E {
protected:
    void SetUp() override
    {
        withoutRight = true;
        OffQuotesRefusalE2E::SetUp();
    }
};

TEST_F(OffQuotesNoRightE2E, WithoutTheSectorsTradingRightTheWindowSaysWhy)
{
    // This confirms that the priv_user change took effect for sector 19 before the window is asked
    // for orders.
    ASSERT_FALSE(SectorTradeAllowed(19));
    market::TfrmWn_Offer *w = open();
    ASSERT_NE(w, nullptr);
    const QString why = QStringLiteral(
        "Постановка заявки по данному инструменту невозможна: нет права торговли в секторе \"Внебиржевой рынок\".");
    EXPECT_EQ(askForNewOrders(w), (QStringList{why, why, why}));
}

} // namespace
