// The negotiated windows' gates that need no exchange: the off-system keys
// follow the rights of sector 19, an empty offers window offers only the new
// entries, and the bunches window refuses every action while a result is
// awaited and everything without bunch rights.
#include "orders/negotiated/NInputSwapOrder.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/bnch_ord.h"
#include "orders/radio_group.h"

#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>

using namespace workstation;
using namespace orders::negotiated;

namespace {

// Counts the dialogs the entry loops ask for; every one is cancelled.
class CountingDialogs : public TOrderEntryDialogs {
public:
    int Orders = 0, Bunches = 0, Swaps = 0, Offers = 0;
    int ShowOrderDialog(bool) override { return ++Orders, mrCancel; }
    int ShowBunchDialog() override { return ++Bunches, mrCancel; }
    int ShowSwapDialog() override { return ++Swaps, mrCancel; }
    int ShowOfferDialog() override { return ++Offers, mrCancel; }
    void PrepareChange(int32_t, bool) override {}
    void RestoreAfterChange() override {}
};

class NegotiatedWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetOrderEntryDialogs(&dialogs);
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
    }
    void TearDown() override
    {
        SetOrderEntryDialogs(nullptr);
        SetOrderStream(nullptr);
        platform::setMessageBoxHook(nullptr);
        ClearGlobalData();
    }
    static void allowSector19(bool on)
    {
        WsSession.PrivTable.clear();
        allow(19, on);
    }
    static void allow(int32_t sector, bool on = true)
    {
        TPrivRec r;
        r.SectorId = sector;
        r.Role = 3;
        r.TradeRight = on ? 1 : 0;
        WsSession.PrivTable.push_back(r);
    }
    // An instrument row of the table being built.
    static TIssueRec issue(int32_t id, int32_t sector, char mode, const char *code)
    {
        TIssueRec r = zeroRow<TIssueRec>();
        r.IssueId = id;
        r.SectorId = sector;
        r.Mode = mode;
        r.Regime.set(QStringLiteral("t1"));
        r.Code.set(QString::fromLatin1(code));
        r.LotSize = 1;
        r.Precision = 6;
        r.Decimals = 2;
        r.Active = 1;
        return r;
    }

    CountingDialogs dialogs;
    QStringList boxes;
};

} // namespace

TEST_F(NegotiatedWindowsTest, OffSystemKeysFollowTheRightsOfSector19)
{
    std::unique_ptr<TfrmOfferts> w(CreateForm<TfrmOfferts>(nullptr));
    w->show();
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        allowSector19(allowed);
        dialogs.Orders = 0;
        QTest::keyClick(w->ElTree, Qt::Key_Insert);
        EXPECT_EQ(dialogs.Orders, allowed ? 1 : 0);
    }
    // without rows: only the two new entries
    w->PMenuPopup();
    EXPECT_TRUE(w->N11->isEnabled());
    EXPECT_TRUE(w->N17->isEnabled());
    EXPECT_FALSE(w->N16->isEnabled());
    EXPECT_FALSE(w->N13->isEnabled());
    EXPECT_FALSE(w->N18->isEnabled());
    EXPECT_FALSE(w->N15->isEnabled());
    // "Добавить оферту" without a row: an empty offer in the offer dialog
    w->N17Click();
    EXPECT_EQ(dialogs.Offers, 1);
    EXPECT_EQ(OrderParams.IssueId, 0);
    // the show switches are kept by the window's filter
    w->N21->trigger();
    EXPECT_FALSE(w->Filter->ShowOtcOrders);
    w->PMenuPopup();
    EXPECT_FALSE(w->N21->isChecked());
}

TEST_F(NegotiatedWindowsTest, BunchActionsWaitForTheLastResult)
{
    TTradeStream stream(nullptr, "tarvo_tw");
    SetOrderStream(&stream);
    std::unique_ptr<Tbunch_ord> w(CreateForm<Tbunch_ord>(nullptr));
    w->Stream = &stream;
    // no bunch rights: nothing, not even a new bunch
    w->UpdateActions();
    EXPECT_FALSE(w->ActNew->isEnabled());
    EXPECT_FALSE(w->BBNew->isEnabled());
    w->BunchParty = true;
    w->UpdateActions();
    ASSERT_TRUE(w->ActNew->isEnabled());
    // a result awaited: the action is refused with the system's text
    stream.SetTxResultPending(true);
    w->ActNew->trigger();
    EXPECT_EQ(dialogs.Bunches, 0);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Подождите. Обрабатывается другая ваша заявка !")});
    stream.SetTxResultPending(false);
    QTest::mouseClick(w->BBNew, Qt::LeftButton);
    EXPECT_EQ(dialogs.Bunches, 1);
}

TEST_F(NegotiatedWindowsTest, OfferDialogChecksShowTheirTextAndFocus)
{
    TIssueBuf issues;
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueId = 1021;
    r.SectorId = 19;
    r.Mode = 'z';
    r.Regime.set(QStringLiteral("t0"));
    r.Code.set(QStringLiteral("OTC_GAZP"));
    r.OptionKey = 1;
    r.LotSize = 1;
    r.Nominal = 1000;
    r.Accrued = 5;
    r.Commission1 = 0.1;
    r.Commission2 = 0.1;
    r.Active = 1;
    issues.Append(r);
    SetIssueTable(&issues);
    allowSector19(true);
    WsSession.CalcConditions = {{11, 1, QStringLiteral("DVP1"), QString(), QStringLiteral("--"), QChar(' ')}};
    WsSession.OtcParts = {{2, 19, QStringLiteral("ДРУГОЙ УЧАСТНИК")}};
    ResetOrderRecord();

    TOff_in d;
    d.Mode = 1;
    d.show();
    d.FormShow();
    ASSERT_EQ(d.CBis->currentText(), QStringLiteral("OTC_GAZP"));
    EXPECT_EQ(d.CBCC->currentText(), QStringLiteral("DVP1"));
    EXPECT_TRUE(d.Panel_Cond->isVisibleTo(&d)); // "--" shows the special conditions
    // the key filters: digits only in the volume, the decimal keys type the point
    QTest::keyClicks(d.Vol, "1x0");
    QTest::keyClicks(d.pr, "1a00,");
    EXPECT_EQ(d.Vol->text(), "10");
    EXPECT_EQ(d.pr->text(), "100.");
    EXPECT_EQ(d.Edit_summ->text(), QStringLiteral("10 060.00")); // a purchase of key 1
    struct Step {
        const char *price;
        const char *party;
        const char *text;
        QWidget *focus;
    };
    const Step steps[] = {
        {"0.009", "ДРУГОЙ УЧАСТНИК", "Цена должна быть больше 0.009 !", d.pr},
        {"0.01", "", "Контрагент не определен !", d.CBag},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.text);
        boxes.clear();
        d.pr->setText(QString::fromUtf8(st.price));
        d.CBag->setEditText(QString::fromUtf8(st.party));
        d.done(mrOk);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(boxes.last(), QString::fromUtf8(st.text));
        EXPECT_EQ(boxes.first(), QStringLiteral("Добавить офферту ?"));
        EXPECT_EQ(d.focusWidget(), st.focus);
    }
    boxes.clear();
    d.Vol->clear();
    d.done(mrOk);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Объем не определен !")});
    EXPECT_EQ(d.focusWidget(), d.Vol);
    // all filled: the dialog closes and the record holds the offer
    QTest::keyClicks(d.Vol, "10");
    d.CBag->setCurrentIndex(0);
    d.done(mrOk);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), int(mrOk));
    EXPECT_EQ(OrderParams.Side, 'B');
    EXPECT_EQ(OrderParams.Kind, 'z');
    EXPECT_EQ(OrderParams.PartnerId, 2);
    EXPECT_EQ(OrderParams.ConditionId, 11);
    EXPECT_EQ(OrderParams.Volume, 10);
    EXPECT_DOUBLE_EQ(OrderParams.Price, 0.01);
}

TEST_F(NegotiatedWindowsTest, SwapDialogFiltersKeysAndLocksAnAcceptance)
{
    TIssueBuf issues;
    for (const TIssueRec &r : {issue(1009, 1, 'p', "BOND_A"), issue(1010, 1, 'p', "BOND_B")}) {
        TIssueRec row = r;
        row.IssueIndex = issues.Count();
        issues.Append(row);
    }
    SetIssueTable(&issues);
    allow(1);
    WsSession.Deponents[1] = {TDeponentRec{8, "D101", QStringLiteral("АО Своп"), 1, "j", "J", ""},
                              TDeponentRec{9, "D102", QStringLiteral("Не для свопов"), 1, "A", "j", ""}};
    WsSession.Sectors = {{1, 1}};
    WsSession.MoneyAccounts[1] = {TMoneyAccountRec{7, "S01", QStringLiteral("Своп-счёт"), 1, "3060", "J", "A"}};
    ResetOrderRecord();

    TfrmInputSwapOrder d;
    d.ConfirmActions = false;
    d.show();
    d.FormShow();
    EXPECT_EQ(d.CBIsSale->currentText(), "BOND_A");
    EXPECT_EQ(d.CBIsBuy->currentText(), "BOND_A"); // the first of the sector until one is chosen
    EXPECT_EQ(d.CBCli->count(), 1);                // deponents of status "j" only
    EXPECT_EQ(d.SubKod->text(), "D101");
    EXPECT_EQ(d.AccName->text(), QStringLiteral("Своп-счёт"));
    struct Key {
        const char *before;
        int caret;
        const char *typed;
        const char *after;
    };
    const Key keys[] = {
        {"", 0, "б", "."},            // the Cyrillic decimal key types the point
        {"1.5", 3, ".", "1.5"},       // a second point is dropped
        {"1.25", 4, "7", "1.25"},     // a third decimal is dropped
        {"123456", 6, "7", "123456"}, // the precision is full
        {"12", 2, "x", "12"},         // not a number key
    };
    for (const Key &k : keys) {
        SCOPED_TRACE(k.before + std::string(" + ") + k.typed);
        d.PriceSale->setText(QString::fromUtf8(k.before));
        d.PriceSale->setCursorPosition(k.caret);
        // a key by its text: the test library knows no Cyrillic key codes
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(k.typed));
        QApplication::sendEvent(d.PriceSale, &press);
        EXPECT_EQ(d.PriceSale->text(), QString::fromUtf8(k.after));
    }
    // the amounts follow the typing; the buy volume is shown only
    d.CBIsBuy->setCurrentIndex(d.CBIsBuy->findText("BOND_B"));
    d.CBIsBuyChange();
    d.PriceSale->clear();
    QTest::keyClicks(d.VolSale, "10");
    QTest::keyClicks(d.PriceSale, "100");
    QTest::keyClicks(d.PriceBuy, "98");
    EXPECT_EQ(d.SumSale->text(), QStringLiteral("1 000.00"));
    EXPECT_EQ(d.VolBuy->text(), "10");
    d.done(mrOk);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(OrderParams.Side, 'W');
    EXPECT_EQ(OrderParams.IssueId, 1009);
    EXPECT_EQ(OrderParams.LinkedIssueId, 1010);
    EXPECT_EQ(OrderParams.MoneyAccountId, 7);
    EXPECT_EQ(OrderParams.ClientId, 8);

    // an acceptance: the instruments and prices are locked, the volume rounds up
    ResetOrderRecord();
    OrderParams.IssueId = 1010;
    OrderParams.LinkedIssueId = 1009;
    OrderParams.Price = 100;
    OrderParams.Price2 = 98;
    OrderParams.Volume = 10;
    OrderParams.OrderType = 'A';
    d.show();
    d.FormShow();
    EXPECT_EQ(d.CBIsSale->currentText(), "BOND_B");
    EXPECT_EQ(d.CBIsBuy->currentText(), "BOND_A");
    EXPECT_FALSE(d.CBIsSale->isEnabled());
    EXPECT_FALSE(d.PriceSale->isEnabled());
    EXPECT_FALSE(d.PriceBuy->isEnabled());
    EXPECT_EQ(d.VolBuy->text(), "11");
    d.done(mrCancel);
}

TEST_F(NegotiatedWindowsTest, BunchDialogWritesTheHedgeAndTheAnswer)
{
    TIssueBuf issues;
    TIssueRec b = issue(1030, 3, 'b', "BNDL_LURA");
    b.Regime.set(QStringLiteral("t2"));
    issues.Append(b);
    SetIssueTable(&issues);
    allow(3);
    WsSession.PartId = 1;
    WsSession.SessionDate = platform::encodeDate(2026, 12, 14);
    WsSession.BunchParts = {{1, 11, QStringLiteral("ДЕМО-БРОКЕР")}, {2, 12, QStringLiteral("ДРУГОЙ УЧАСТНИК")}};
    WsSession.Deponents[3] = {TDeponentRec{7001, "FC01", QStringLiteral("Фролов"), 3, "A", "F", ""}};
    ResetOrderRecord();

    Tbunch_in d;
    d.show();
    d.FormShow();
    EXPECT_EQ(d.CB_Finstr->currentText(), "BNDL_LURA");
    EXPECT_EQ(d.CBag->count(), 1); // the other parties
    EXPECT_EQ(d.CliName->text(), QStringLiteral("Фролов"));
    EXPECT_FALSE(d.BBNo->isVisibleTo(&d));
    EXPECT_EQ(d.Edit_Srok->minimumDate(), QDate(2026, 12, 22));
    // speculative: no date
    d.done(mrOk);
    EXPECT_EQ(OrderParams.OrderType, 'X');
    EXPECT_EQ(OrderParams.OpLetter, 's');
    EXPECT_TRUE(OrderParams.ClientCode.isEmpty());
    EXPECT_EQ(OrderParams.MoneyAccountId, 2);
    EXPECT_EQ(OrderParams.ClientId, 7001);
    EXPECT_EQ(OrderParams.Side, 'X');
    EXPECT_EQ(OrderParams.Kind, 'b');
    // hedging: the date goes as the client code
    ResetOrderRecord();
    d.show();
    d.FormShow();
    d.RGHed->Button(0)->click();
    EXPECT_TRUE(d.Edit_Srok->isVisibleTo(&d));
    d.Edit_Srok->setDate(QDate(2026, 12, 25));
    d.done(mrOk);
    EXPECT_EQ(OrderParams.OpLetter, 'h');
    EXPECT_EQ(OrderParams.ClientCode, "25.12.2026");
    // viewing an incoming bunch: "Отказ" refuses it
    ResetOrderRecord();
    OrderParams.IssueId = 1030;
    OrderParams.OrderType = 'I';
    OrderParams.MoneyAccountId = 2;
    d.show();
    d.FormShow();
    EXPECT_TRUE(d.BBNo->isVisibleTo(&d));
    EXPECT_EQ(d.BBOk->text(), QStringLiteral("Акцепт"));
    EXPECT_FALSE(d.CBag->isEnabled());
    QTest::mouseClick(d.BBNo, Qt::LeftButton);
    EXPECT_EQ(OrderParams.OrderType, 'R');
    EXPECT_EQ(d.result(), int(mrNo));
}

// A new bunch: the instrument chosen in "Инструмент" changes only the
// instrument; the client the trader chose before stays, and both go out.
TEST_F(NegotiatedWindowsTest, BunchInstrumentChosenKeepsTheChosenClient)
{
    TIssueBuf issues;
    for (const auto &[id, code] : {std::pair{1101, "LURA_B1"}, std::pair{1102, "LURA_B2"}}) {
        TIssueRec b = issue(id, 3, 'b', code);
        b.Regime.set(QStringLiteral("t2"));
        issues.Append(b);
    }
    SetIssueTable(&issues);
    allow(3);
    WsSession.PartId = 1;
    WsSession.SessionDate = platform::encodeDate(2026, 12, 14);
    WsSession.BunchParts = {{1, 11, QStringLiteral("ДЕМО-БРОКЕР")}, {2, 12, QStringLiteral("ДРУГОЙ УЧАСТНИК")}};
    WsSession.Deponents[3] = {TDeponentRec{7001, "FC01", QStringLiteral("Фролов"), 3, "A", "F", ""},
                              TDeponentRec{7002, "FC02", QStringLiteral("Лосев"), 3, "A", "F", ""}};
    ResetOrderRecord();
    OrderParams.OrderType = 'X';

    Tbunch_in d;
    d.show();
    d.FormShow();
    ASSERT_EQ(d.CB_Finstr->currentText(), "LURA_B1");
    ASSERT_TRUE(d.CB_Finstr->isEnabled());
    QTest::keyClick(d.CBCli, Qt::Key_Down); // the second client
    ASSERT_EQ(d.CBCli->currentText(), "FC02");
    QTest::keyClick(d.CB_Finstr, Qt::Key_Down); // the second instrument
    EXPECT_EQ(d.CB_Finstr->currentText(), "LURA_B2");
    EXPECT_EQ(d.CBCli->currentText(), "FC02");
    EXPECT_EQ(d.CliName->text(), QStringLiteral("Лосев"));
    d.done(mrOk);
    EXPECT_EQ(d.result(), int(mrOk)) << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.IssueId, 1102);
    EXPECT_EQ(OrderParams.ClientId, 7002);
}
