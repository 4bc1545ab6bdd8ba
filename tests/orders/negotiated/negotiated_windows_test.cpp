// The negotiated windows' gates that need no exchange: the off-system keys
// follow the rights of sector 19, an empty offers window offers only the new
// entries, and the bunches window refuses every action while a result is
// awaited and everything without bunch rights.
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/bnch_ord.h"
#include "orders/radio_group.h"

#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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
        PrivTable.clear();
        TPrivRec r;
        r.SectorId = 19;
        r.Role = 3;
        r.TradeRight = on ? 1 : 0;
        PrivTable.push_back(r);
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
    CalcConditions = {{11, 1, QStringLiteral("DVP1"), QString(), QStringLiteral("--"), QChar(' ')}};
    OtcParts = {{2, 19, QStringLiteral("ДРУГОЙ УЧАСТНИК")}};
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
