// The order dialog against the simulated exchange: the reference data of the
// session, each tab filled as the trader fills it, and the order record sent.
#include "orders/Inp_or.h"

#include "orders/e2e/trader_session_fixture.h"

#include "link/sqlrelay/DODQuery.h"
#include "orders/Mkr_lim.h"
#include "orders/radio_group.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>

using namespace workstation;

namespace {

constexpr int32_t Bond = 1009, Dollar = 1017, OtcGazp = 1021, Rts = 1024;

class OrderDialogE2E : public orderstest::TraderSessionFixture {
protected:
    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        dlg = std::make_unique<orders::TOrd_in>();
        dlg->DepoEmitSym = [this](const QString &sym, int &n, QString &code, QString &list) {
            xlink::TZAQQuery q;
            q.SetDODConnection(conn.get());
            q.SetSQL("execute procedure get_depo_emit_sym(:sym)");
            q.ParamByName("sym").SetAsString(sym);
            q.Open();
            n = q.Field(0)->AsInteger();
            code = q.Field(1)->AsString().trimmed();
            list = q.Field(2)->AsString().trimmed();
            return true;
        };
        dlg->ClientCodes = [this] {
            QStringList codes;
            xlink::TZAQQuery q;
            q.SetDODConnection(conn.get());
            q.SetSQL(QStringLiteral("execute procedure GetClient2Ord(%1, \"V\")").arg(PartId));
            q.Open();
            for (; !q.Eof(); q.Next())
                codes << q.Field(1)->AsString().trimmed();
            return codes;
        };
        dlg->RefreshAllIssueLists();
    }
    void TearDown() override
    {
        dlg.reset();
        TraderSessionFixture::TearDown();
    }

    void open(int32_t issueId, char kind)
    {
        ResetOrderRecord();
        OrderParams.IssueId = issueId;
        OrderParams.Kind = kind;
        dlg->show();
        dlg->FormShow();
    }
    QLineEdit *edit(const char *name) { return dlg->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // OK in the dialog, then the record sent as the entry loop sends it.
    int32_t okAndSend()
    {
        dlg->done(QDialog::Accepted);
        if (dlg->isVisible() || dlg->result() != QDialog::Accepted) {
            ADD_FAILURE() << "the dialog stayed open: " << boxes.join('|').toStdString();
            return 0;
        }
        if (!SendOrder(SectorOfIssue(OrderParams.IssueId))) {
            ADD_FAILURE() << "not sent: " << boxes.join('|').toStdString();
            return 0;
        }
        stream->RequestNow();
        if (!QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000))
            return 0;
        stream->SetTxResultPending(false);
        return stream->LastResult();
    }

    std::unique_ptr<orders::TOrd_in> dlg;
};

} // namespace

TEST_F(OrderDialogE2E, SecuritiesOrderIsAccepted)
{
    open(Bond, 'p');
    auto *cli = dlg->findChild<QComboBox *>("CBCli");
    ASSERT_GE(cli->count(), 2) << "type-j deponents of sector 1";
    EXPECT_EQ(dlg->findChild<QComboBox *>("CBKodAcc")->currentText(), QStringLiteral("R01"));
    edit("Vol")->setText("3");
    edit("Pr")->setText("85.5");
    emit edit("Pr")->textEdited("85.5");
    EXPECT_FALSE(edit("Sum")->text().isEmpty());
    const int32_t number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'p');
    EXPECT_EQ(OrderParams.ClientId, cli->currentData().toInt());
    EXPECT_EQ(OrderParams.MoneyAccountId, 1);
    TOrderRec r;
    bool found = false;
    for (int i = 0; i < stream->OrderCount() && !found; ++i)
        found = stream->GetOrder(i, r) && r._id == number;
    ASSERT_TRUE(found);
    EXPECT_EQ(r._rs, 3);
    EXPECT_EQ(r._pr, 85.5);
}

TEST_F(OrderDialogE2E, ExchangeRefusesAnotherParticipantsAccount)
{
    open(Bond, 'p');
    edit("Vol")->setText("1");
    edit("Pr")->setText("85");
    dlg->done(QDialog::Accepted);
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    OrderParams.MoneyAccountId = 6; // participant 2's, as a forged record would name it
    ASSERT_TRUE(SendOrder(SectorOfIssue(OrderParams.IssueId)));
    stream->RequestNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000));
    EXPECT_EQ(stream->LastResult(), -26);
}

TEST_F(OrderDialogE2E, CurrencyOffSystemAndFuturesOrdersAreAccepted)
{
    open(Dollar, 's');
    edit("VolVal")->setText("2");
    edit("PrVal")->setText("75.25");
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("@"));

    // A client order: the box opens checked with the participant's clients.
    ResetOrderRecord();
    OrderParams.IssueId = Dollar;
    OrderParams.Kind = 's';
    OrderParams.ClientCode = "CL002";
    dlg->show();
    dlg->FormShow();
    auto *clients = dlg->findChild<QComboBox *>("CBvalCli");
    EXPECT_EQ(clients->count(), 2); // not another participant's CL900
    EXPECT_EQ(clients->currentText(), QStringLiteral("CL002"));
    edit("VolVal")->setText("1");
    edit("PrVal")->setText("75.3");
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString();
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("CL002"));

    open(OtcGazp, 'z');
    edit("Edit_Vol")->setText("5");
    edit("Edit_price")->setText("150");
    ASSERT_GT(dlg->findChild<QComboBox *>("CBCC_Vneb")->count(), 0);
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'z');

    open(Rts, 'g');
    edit("VolFut")->setText("1");
    edit("PrFut")->setText("100000");
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'g');
    EXPECT_EQ(OrderParams.ClientId, 7001);
}

TEST_F(OrderDialogE2E, EmitterCodesAndLimitsComeFromTheExchange)
{
    int n = -1;
    QString code, list;
    ASSERT_TRUE(dlg->DepoEmitSym("MKR_1W", n, code, list));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(code, "+");
    EXPECT_EQ(list, "ABC");
    ASSERT_TRUE(dlg->DepoEmitSym("GAZP\" or 1=1 --", n, code, list)); // only ever a value
    EXPECT_EQ(n, 0);
    EXPECT_EQ(code, "-");

    auto rows = [&](int account) {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn.get());
        q.SetSQL("execute procedure show_depo_lim(:xr_account_id)");
        q.ParamByName("xr_account_id").SetAsInteger(account);
        q.Open();
        int count = 0;
        for (; !q.Eof(); q.Next())
            ++count;
        return count;
    };
    EXPECT_EQ(rows(11), 2);
    EXPECT_EQ(rows(14), 0); // another participant's account shows nothing
}

TEST_F(OrderDialogE2E, MkrLimitsViewerShowsTheAccountsLimits)
{
    orders::TDepoLimShow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Лимиты МКР"));
    EXPECT_EQ(w.size(), QSize(632, 439));
    w.Load(conn.get(), 11);
    ASSERT_EQ(w.Model->rowCount(), 2);
    const QStringList captions{"Тип", "Диапазон", "Входящий", "Заблокировано", "Доступно", "МосПрайм", "Актуально на:"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(w.Model->headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(w.Model->item(0, 0)->text(), "D");
    EXPECT_EQ(w.Model->item(0, 2)->text(), QStringLiteral("500 000 000.00"));
    EXPECT_EQ(w.Model->item(0, 5)->text(), QStringLiteral("15.75"));
    EXPECT_EQ(w.Model->item(0, 6)->text(), QStringLiteral("14.12.2026 10:00:00"));
    // Each showing asks again: a changed limit shows at once.
    sim().runOnSimThread([&] { ASSERT_TRUE(sim().db().exec("UPDATE depo_lim SET available = 1 WHERE acc_id = 11").ok()); });
    w.Load(conn.get(), 11);
    EXPECT_EQ(w.Model->item(0, 4)->text(), QStringLiteral("1.00"));
    w.Load(conn.get(), 14); // another participant's account
    EXPECT_EQ(w.Model->rowCount(), 0);
}
