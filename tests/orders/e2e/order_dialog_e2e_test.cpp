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

// Issue ids in the simulated exchange's reference data. Each test opens the dialog on one of them,
// so changing an id moves the test to another instrument, and usually to another tab.
constexpr int32_t Bond = 1009, Dollar = 1017, OtcGazp = 1021, IndexFut = 1024, RepoOfz = 1016, MkrWeek = 1028,
                  MkrNight = 1029, MkrDemand = 1130, DollarGo = 2701, DollarClearing = 1841;

// Each test gets a fresh dialog. Before any open(), the dialog's exchange hooks are wired to the
// session's connection and the repo lists and issue lists are loaded.
class OrderDialogE2E : public orderstest::TraderSessionFixture {
protected:
    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        // If the base SetUp fails fatally, dlg stays null. TearDown's reset accepts that.
        if (HasFatalFailure())
            return;
        dlg = std::make_unique<orders::TOrd_in>();
        // The symbol is bound as a parameter. Fields 0 to 2 of the row are read as the count, the
        // flag code and the list, each trimmed of padding. The hook returns true whenever the
        // query ran, so tests check the values it fills in.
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
        // Collects field 1 of every row the procedure returns for this participant. The currency
        // tab's client box is filled from this, which is why the test further down sees two codes.
        dlg->ClientCodes = [this] {
            QStringList codes;
            xlink::TZAQQuery q;
            q.SetDODConnection(conn.get());
            q.SetSQL(QStringLiteral("execute procedure GetClient2Ord(%1, \"V\")").arg(WsSession.PartId));
            q.Open();
            for (; !q.Eof(); q.Next())
                codes << q.Field(1)->AsString().trimmed();
            return codes;
        };
        // Routed through quantRepo, so the estimate the dialog shows and the one tested directly
        // go through the same query.
        dlg->QuantRepoIss = [this](int64_t amount, int32_t contract, int32_t collateral) {
            return quantRepo(amount, contract, collateral);
        };
        // The contracts and pairs are set before the issue lists are refreshed, and before any
        // FormShow preselects the first contract and pair for a repo order.
        dlg->SetRepoLists(loader->RepoContracts, loader->RepoContractCount, loader->RepoPairs, loader->RepoPairCount);
        dlg->RefreshAllIssueLists();
    }
    // get_quant_repo_iss as the main window runs it: numbers in the text.
    std::optional<orders::TOrd_in::TQuantRepo> quantRepo(int64_t amount, int32_t contract, int32_t collateral)
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn.get());
        q.SetSQL(QStringLiteral("execute procedure get_quant_repo_iss(%1, %2, %3 )").arg(amount).arg(contract).arg(collateral));
        q.Open();
        // No row gives nullopt. A refused contract still answers with a row whose flag is "-" and
        // quantity is 0, which the foreign-contract test relies on.
        if (q.Eof())
            return std::nullopt;
        // Fields 0, 1, 2 and 4 fill the struct in order; field 3 is not read.
        return orders::TOrd_in::TQuantRepo{q.Field(0)->AsString(), q.Field(1)->AsString(), q.Field(2)->AsInteger(),
                                           q.Field(4)->AsFloat()};
    }
    // The stream's row of an own order, once the stream has it.
    bool orderRow(int32_t number, TOrderRec &r)
    {
        return QTest::qWaitFor(
            [&] {
                // Asking the stream on every poll makes a new order appear within the wait. On
                // success r holds the matching row; on timeout its contents are whatever was read
                // last.
                stream->RequestNow();
                for (int i = 0; i < stream->OrderCount(); ++i)
                    if (stream->GetOrder(i, r) && r._id == number)
                        return true;
                return false;
            },
            5000);
    }
    void TearDown() override
    {
        // The dialog goes first because its hooks use this fixture's conn, which the base TearDown
        // takes down.
        dlg.reset();
        TraderSessionFixture::TearDown();
    }

    void open(int32_t issueId, char kind)
    {
        // Clears the shared OrderParams so one step's client code or side cannot carry into the
        // next; FormShow reads IssueId and Kind to pick the tab. Steps that need more fields
        // repeat these lines by hand and set those fields before FormShow.
        ResetOrderRecord();
        OrderParams.IssueId = issueId;
        OrderParams.Kind = kind;
        dlg->show();
        dlg->FormShow();
    }
    // Null when no child of that name exists; callers dereference it without checking.
    QLineEdit *edit(const char *name) { return dlg->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // OK in the dialog, then the record sent as the entry loop sends it.
    int32_t okAndSend()
    {
        // done runs the dialog's own checks. A failed check shows a box and keeps the dialog open,
        // so visibility and the result tell the two apart, and boxes holds the texts.
        dlg->done(QDialog::Accepted);
        if (dlg->isVisible() || dlg->result() != QDialog::Accepted) {
            ADD_FAILURE() << "the dialog stayed open: " << boxes.join('|').toStdString();
            return 0;
        }
        // Sent on the sector of the issue's market; false means nothing went to the exchange.
        if (!SendOrder(SectorOfIssue(OrderParams.IssueId))) {
            ADD_FAILURE() << "not sent: " << boxes.join('|').toStdString();
            return 0;
        }
        stream->RequestNow();
        // A timeout returns 0, which every caller treats as a failure through its
        // greater-than-zero check.
        if (!QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000))
            return 0;
        // The flag is cleared here as the entry loop would clear it after handling the answer; no
        // loop runs in this fixture.
        stream->SetTxResultPending(false);
        // A positive result is the new order's number; a negative one is the exchange's refusal
        // code, as -26 below.
        return stream->LastResult();
    }

    std::unique_ptr<orders::TOrd_in> dlg;
};

} // namespace

TEST_F(OrderDialogE2E, SecuritiesOrderIsAccepted)
{
    open(Bond, 'p');
    auto *cli = dlg->findChild<QComboBox *>("CBCli");
    // CBCli lists the type-j deponents of sector 1 that the session prepared.
    ASSERT_GE(cli->count(), 2) << "type-j deponents of sector 1";
    EXPECT_EQ(dlg->findChild<QComboBox *>("CBKodAcc")->currentText(), QStringLiteral("R01"));
    edit("Vol")->setText("3");
    edit("Pr")->setText("85.5");
    // setText emits no textEdited signal, so the signal is raised by hand to make the dialog
    // recompute Sum.
    emit edit("Pr")->textEdited("85.5");
    EXPECT_FALSE(edit("Sum")->text().isEmpty());
    const int32_t number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'p');
    EXPECT_EQ(OrderParams.ClientId, cli->currentData().toInt());
    EXPECT_EQ(OrderParams.MoneyAccountId, 1);
    TOrderRec r;
    bool found = false;
    // Searched once, without orderRow's polling, since okAndSend has already asked the stream.
    for (int i = 0; i < stream->OrderCount() && !found; ++i)
        found = stream->GetOrder(i, r) && r._id == number;
    ASSERT_TRUE(found);
    // Unary plus hands EXPECT_EQ a plain value instead of a reference to the record's field.
    EXPECT_EQ(+r._rs, 3);
    EXPECT_EQ(+r._pr, 85.5);
}

TEST_F(OrderDialogE2E, ExchangeRefusesAnotherParticipantsAccount)
{
    open(Bond, 'p');
    edit("Vol")->setText("1");
    edit("Pr")->setText("85");
    dlg->done(QDialog::Accepted);
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    // Changed after the dialog accepted and before sending, so the dialog's checks never see it
    // and only the exchange judges it.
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
    // With no client code set, the own order goes out with "@" as its client code.
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("@"));

    // A client order: the box opens checked with the participant's clients.
    ResetOrderRecord();
    OrderParams.IssueId = Dollar;
    OrderParams.Kind = 's';
    // Set before FormShow so the client box opens checked, with this code selected.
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
    // An off-system order needs at least one entry in this box.
    ASSERT_GT(dlg->findChild<QComboBox *>("CBCC_Vneb")->count(), 0);
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'z');

    open(IndexFut, 'g');
    edit("VolFut")->setText("1");
    edit("PrFut")->setText("100000");
    EXPECT_GT(okAndSend(), 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'g');
    // The futures tab fills in client 7001 itself.
    EXPECT_EQ(OrderParams.ClientId, 7001);
}

TEST_F(OrderDialogE2E, EmitterCodesAndLimitsComeFromTheExchange)
{
    // Preset to -1 so a call that left n untouched would fail the check.
    int n = -1;
    QString code, list;
    ASSERT_TRUE(dlg->DepoEmitSym("MKR_1W", n, code, list));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(code, "+");
    EXPECT_EQ(list, "ABC");
    ASSERT_TRUE(dlg->DepoEmitSym("GAZP\" or 1=1 --", n, code, list)); // only ever a value
    EXPECT_EQ(n, 0);
    EXPECT_EQ(code, "-");

    // Counts the rows show_depo_lim returns for an account, with the id bound as a parameter.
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

TEST_F(OrderDialogE2E, RepoOrderIsAccepted)
{
    ASSERT_EQ(loader->RepoContractCount, 2);
    open(RepoOfz, 'R');
    // The first contract, its collateral and the first clearing pair are preselected when the repo
    // tab opens.
    EXPECT_EQ(dlg->CBrep->currentText(), QStringLiteral("RP26207_1D"));
    EXPECT_EQ(dlg->CBissRep->currentText(), QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(dlg->CBCliRep_portfolio->currentText(), QStringLiteral("MC0001-R01"));
    EXPECT_EQ(dlg->DepoACC->text(), QStringLiteral("Код Депонента в НРД: DEP-1001"));
    EXPECT_EQ(edit("LengthRep")->text(), QStringLiteral("1"));
    edit("SumRep")->setText("100");
    emit edit("SumRep")->textEdited("100");
    // 100 lots show as 100 000 rubles, so one lot is 1000 rubles here.
    EXPECT_EQ(dlg->sum_in_rub->text(), QStringLiteral("100 000 руб."));
    // 100 lots of 1000 rubles against 1000 * 98.5% + 12.3 less 10%: 112 bonds.
    dlg->ButtonShowObes->click();
    EXPECT_EQ(dlg->LabelcalcQobes->text(),
              QStringLiteral("расчетное кол-во обеспечения: Код ЦБ = SU26207RMFS / количество = 112\n / дисконт = 10"));
    edit("PrRep")->setText("14.5");

    // The second pair belongs to another REPO sector.
    dlg->CBCliRep_portfolio->setCurrentIndex(1);
    // Cleared so the check sees only this message. done leaves the dialog open, so the pair goes
    // back to 0 and okAndSend calls done again.
    boxes.clear();
    dlg->done(QDialog::Accepted);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Выбранная клиринговая пара не совпадает по сектору с контрактом!")});
    dlg->CBCliRep_portfolio->setCurrentIndex(0);

    const int32_t number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'R');
    // Client 8 comes from the chosen clearing pair.
    EXPECT_EQ(OrderParams.ClientId, 8);
    EXPECT_EQ(OrderParams.MoneyAccountId, 1);
    TOrderRec r;
    ASSERT_TRUE(orderRow(number, r));
    EXPECT_EQ(r._ob, 'R');
    EXPECT_EQ(+r._pr, 14.5);
    // The repo order records its collateral issue, the bond 1009.
    EXPECT_EQ(+r._isid_repo, Bond);
}

TEST_F(OrderDialogE2E, ExchangeEstimatesOnlyTheParticipantsOwnContracts)
{
    // Contract 501 is the participant's own, with the bond as its collateral.
    const auto own = quantRepo(100, 501, Bond);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Flag.trimmed(), QStringLiteral("+"));
    EXPECT_EQ(own->Quantity, 112);
    // Participant 2's contract and a collateral that is not the contract's.
    for (const auto &[contract, collateral] : {std::pair{601, 1002}, std::pair{501, 1001}, std::pair{501, 1010}}) {
        SCOPED_TRACE(contract);
        const auto a = quantRepo(100, contract, collateral);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Flag.trimmed(), QStringLiteral("-"));
        EXPECT_EQ(a->Quantity, 0);
    }
}

TEST_F(OrderDialogE2E, CurrencyGuaranteeAndPartnerOrdersAreAccepted)
{
    open(DollarGo, 's');
    // isVisibleTo checks the box relative to the dialog, whatever the top window's state.
    ASSERT_TRUE(dlg->GOCB->isVisibleTo(dlg.get()));
    ASSERT_EQ(dlg->GOCB->count(), 3);
    // The third guarantee entry gives money account 3 in the record.
    dlg->GOCB->setCurrentIndex(2);
    edit("VolVal")->setText("1");
    edit("PrVal")->setText("75.5");
    int32_t number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.MoneyAccountId, 3);

    // Off-system with an outside firm: kind 'N', the firm's code as sub-code.
    ASSERT_TRUE(loader->LoadExtFirms());
    ResetOrderRecord();
    OrderParams.IssueId = DollarClearing;
    OrderParams.Kind = 'N';
    dlg->show();
    dlg->FormShow();
    ASSERT_TRUE(dlg->GBPartner->isVisibleTo(dlg.get()));
    ASSERT_EQ(dlg->CBPartnerKod->count(), 3);
    dlg->CBPartnerKod->setCurrentIndex(1);
    // setCurrentIndex alone does not call the handler, so it is called directly to fill in the
    // firm's name.
    dlg->CBPartnerChange(dlg->CBPartnerKod);
    EXPECT_EQ(dlg->CBPartner->currentText(), QStringLiteral("ООО Столичные инвестиции"));
    edit("VolVal")->setText("2");
    edit("PrVal")->setText("75.4");
    number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Kind, 'N');
    EXPECT_EQ(OrderParams.ClientCode, QStringLiteral("MC0200700000"));
    TOrderRec r;
    ASSERT_TRUE(orderRow(number, r));
    EXPECT_EQ(r._ob, 'N');
}

TEST_F(OrderDialogE2E, MkrOrdersAreAccepted)
{
    // Sector 11 must allow trading, or the credit orders below would be refused.
    ASSERT_TRUE(SectorTradeAllowed(11));
    open(MkrWeek, 'c');
    EXPECT_EQ(dlg->TN1->currentIndex(), orders::TOrd_in::pgMkr);
    ASSERT_GT(dlg->CBKFKodAcc->count(), 0);
    edit("_KFSumma")->setText("1000000");
    edit("KFPrice")->setText("15.25");
    int32_t number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    // A credit order goes out as kind 'p' with volume 0; the sum and the rate carry it.
    EXPECT_EQ(OrderParams.Kind, 'p');
    EXPECT_EQ(OrderParams.Volume, 0);
    TOrderRec r;
    ASSERT_TRUE(orderRow(number, r));
    EXPECT_EQ(+r._pr, 15.25);

    // Credit type 'K': the term rate and the on-demand rate.
    ResetOrderRecord();
    OrderParams.IssueId = MkrNight;
    OrderParams.Kind = 'c';
    // Side is set before FormShow, which reads it when laying out the tab.
    OrderParams.Side = 'S';
    dlg->show();
    dlg->FormShow();
    EXPECT_TRUE(edit("KFStav")->isEnabled());
    edit("_KFSumma")->setText("500000");
    edit("KFPrice")->setText("14");
    edit("KFStav")->setText("13.5");
    number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    // The on-demand rate travels as the record's second price.
    EXPECT_EQ(OrderParams.Price2, 13.5);

    // Credit type 'V': the on-demand rate is the order's price.
    ResetOrderRecord();
    OrderParams.IssueId = MkrDemand;
    OrderParams.Kind = 'c';
    dlg->show();
    dlg->FormShow();
    // For type 'V' the price field is closed, and the on-demand rate becomes the order's price.
    EXPECT_FALSE(edit("KFPrice")->isEnabled());
    EXPECT_TRUE(edit("KFStav")->isEnabled());
    edit("_KFSumma")->setText("250000");
    edit("KFStav")->setText("12.75");
    number = okAndSend();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    EXPECT_EQ(OrderParams.Price, 12.75);
    ASSERT_TRUE(orderRow(number, r));
    EXPECT_EQ(+r._pr, 12.75);
}
