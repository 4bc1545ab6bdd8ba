// The negotiated windows' gates that need no exchange: the off-system keys
// follow the rights of sector 19, an empty offers window offers only the new
// entries, and the bunches window refuses every action while a result is
// awaited and everything without bunch rights.
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/bnch_ord.h"

#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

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
