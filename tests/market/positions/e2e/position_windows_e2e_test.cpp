// The futures position windows and the securities collateral window against
// the simulated exchange: the statements they send, the rows they show, the
// single-instrument refresh on the positions reply, the filters' link, and
// the positions data they keep or give up.
#include "market/positions/Nobesp.h"
#include "market/positions/NFut_Cl.h"
#include "market/positions/NFut_Own.h"
#include "market/positions/cl_obes.h"
#include "market/positions/position_queries.h"
#include "market/filters/kwFilterFrame.h"
#include "market/positions/NFilterFutOwnPos.h"
#include "market/positions/e2e/positions_fixture.h"
#include "sim/positions/position_statements.h"
#include "support/modal_answer.h"
#include "support/qtry_gtest.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableView>

using namespace workstation;
using namespace market;
using positionstest::rowTexts;

namespace {

// Fixture over the positions login fixture that adds row lookups and a short wait. Every test logs
// in first, because the registry, dispatcher and stream exist only after logIn.
class PositionWindowsE2E : public positionstest::PositionsE2E {
protected:
    // Returns the first row whose first text equals text and, when cell1 is given, whose second
    // column equals cell1 too. It returns null when nothing matches, which the tests use to prove
    // that a row is absent.
    GridRow *rowOf(TreeGridModel *m, const QString &text, const QString &cell1 = {})
    {
        GridRow *found = nullptr;
        m->ForEachRow([&](GridRow *r) {
            // ForEachRow visits every row, so the !found check keeps the first match. For example,
            // with "RIZ6" and "FC01" a RIZ6 row of another client is passed over.
            if (!found && r->Texts[0] == text && (cell1.isEmpty() || m->Text(r, 1) == cell1))
                found = r;
        });
        return found;
    }
    // The positions reply has reached the windows at least once more.
    void letStreamPoll() { QTest::qWait(300); }
};

} // namespace

TEST_F(PositionWindowsE2E, TheWindowsSendTheirStatementsAndShowTheExchangesRows)
{
    logIn(positionstest::kTrader1);
    auto *own = qobject_cast<TfrmFut_Pos_Own *>(registry->ShowOrCreate("frmFut_Pos_Own"));
    auto *cl = qobject_cast<TfrmFut_Pos_Cl *>(registry->ShowOrCreate("frmFut_Pos_Cl"));
    ASSERT_TRUE(own && cl);
    // Opening the futures windows must switch on the stream's positions wish; without it no
    // positions reply would ever fill the rows.
    EXPECT_TRUE(stream->Wants(wtPositions));
    EXPECT_EQ(own->StPr_FO->SQL().join("\n"), "execute procedure v3_shft_acc(:p_id, :i_id)");
    EXPECT_EQ(cl->StPr_FC->SQL().join("\n"), "execute  procedure v3_shft_acl( :p_id,  :i_id, :cl_id)");
    // The own statement is sent with no compression options set.
    EXPECT_EQ(own->StPr_FO->CompressionOptions, 0u);
    // both are read whole at the next positions replies
    QTRY_COMPARE_WITH_TIMEOUT(own->Rows->TopCount(), 4, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->TopCount(), 4, 5000);

    // Collects the header captions in column order, so the whole column layout, down to the
    // currency column, is checked in one comparison.
    QStringList headers;
    for (int c = 0; c < own->Rows->columnCount(); ++c)
        headers << own->Rows->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, QStringList({"Код контр.", "Вх.Нетто", "Вх.Брутто_К", "Вх.Брутто_П", "НМ", "Вх.СС", "Тек.Нетто",
                                    "Тек.Брутто_К", "Тек.Брутто_П", "Тек.СС", "ННМ", "Сум.Ден.Лим", "Блокировано",
                                    "ЛОП", "Валюта"}));
    // sorted by "НМ" as numbers: the option (9100), GZZ6 (0) ... ascending
    EXPECT_EQ(own->Rows->Top(0)->Texts[0], "GZZ6");
    EXPECT_EQ(own->Rows->Top(3)->Texts[0], "RIZ6");
    // The whole RIZ6 row in column order. The amounts show "." as the decimal point because the
    // fixture keeps the session's formats.
    EXPECT_EQ(rowTexts(*own->Rows, rowOf(own->Rows, "RIZ6")),
              QStringList({"RIZ6", "10", "25", "15", "182000.25", "1200000", "12", "27", "15", "1250000.5", "150000",
                           "5000000", "218000", "100", "RUR"}));
    // A contract appears once per client, so client rows are found by contract and client code
    // together; the last text is the client's name.
    EXPECT_EQ(rowTexts(*cl->Rows, rowOf(cl->Rows, "RIZ6", "FC01")),
              QStringList({"RIZ6", "FC01", "5", "6", "6", "20", "18000", "0", "Фролов Фёдор Фомич"}));
}

TEST_F(PositionWindowsE2E, AGroupsCurrentCollateralReachesEveryRowOfTheGroupAndAnEmptyReadNone)
{
    logIn(positionstest::kTrader1);
    auto *own = qobject_cast<TfrmFut_Pos_Own *>(registry->ShowOrCreate("frmFut_Pos_Own"));
    QTRY_COMPARE_WITH_TIMEOUT(own->Rows->TopCount(), 4, 5000);
    // RIZ6 is filtered out of the window; the option of its group stays
    WsSession.IssFilter.SetBit(1024, kOwnFutFilterCode, false);
    own->Rows->Clear();
    own->RefreshData();
    ASSERT_EQ(own->Rows->TopCount(), 3);
    // a contract of group 0 that the exchange no longer reports
    sql("UPDATE fut_positions SET grp = 0 WHERE part_id = 1 AND issue_id = 1026");
    // The group's value is changed only in the group table. The change record for 1024, the
    // contract filtered out of the window, is what triggers the single-contract refresh.
    sql("UPDATE fut_groups SET cur_ss = 777 WHERE part_id = 1 AND grp = 1");
    sql("INSERT INTO position_changes(part_id, issue_id) VALUES (1, 1024)");
    // RI110000BL6 shows 777 although its own record was never flagged, so the refresh of 1024
    // carries the group value to every shown row of that group.
    QTRY_COMPARE_WITH_TIMEOUT(own->Rows->Text(rowOf(own->Rows, "RI110000BL6"), TfrmFut_Pos_Own::colCurSS),
                              QString("777"), 5000);
    // SiZ6 keeps its old value: rows of another group are not touched.
    EXPECT_EQ(own->Rows->Text(rowOf(own->Rows, "SiZ6"), TfrmFut_Pos_Own::colCurSS), "310000");

    // Keeps GZZ6's value so it can be compared after the empty single read.
    const QString gzz6 = own->Rows->Text(rowOf(own->Rows, "GZZ6"), TfrmFut_Pos_Own::colCurSS);
    sql("DELETE FROM fut_positions WHERE part_id = 1 AND issue_id = 1027");
    own->RefreshIssue(1027); // nothing came back: no group is touched
    EXPECT_EQ(own->Rows->Text(rowOf(own->Rows, "GZZ6"), TfrmFut_Pos_Own::colCurSS), gzz6);
    // the own window keeps a row that dropped out of the exchange's answer
    own->RefreshData();
    EXPECT_NE(rowOf(own->Rows, "RI110000BL6"), nullptr);
}

TEST_F(PositionWindowsE2E, AClientPositionNewSinceTheFullReadIsNotAddedByTheContractsRefresh)
{
    logIn(positionstest::kTrader1);
    auto *cl = qobject_cast<TfrmFut_Pos_Cl *>(registry->ShowOrCreate("frmFut_Pos_Cl"));
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->TopCount(), 4, 5000);
    // Adds a client row for issue 1026 that the earlier full read never saw.
    sql("INSERT INTO fut_client_positions(part_id, issue_id, client_id, incoming, planned, current) "
        "VALUES (1, 1026, 7001, 1, 1, 1)");
    // An existing client row is changed too, so the refresh has a visible result to wait for.
    sql("UPDATE fut_client_positions SET current = 9 WHERE part_id = 1 AND issue_id = 1026 AND client_id = 7002");
    sql("INSERT INTO position_changes(part_id, issue_id) VALUES (1, 1026)");
    // Once FC02 shows 9 the refresh has run. The unchanged count of four, with no GZZ6/FC01 row,
    // then shows that the new client row was not added.
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->Text(rowOf(cl->Rows, "GZZ6", "FC02"), TfrmFut_Pos_Cl::colCurrent),
                              QString("9"), 5000);
    EXPECT_EQ(cl->Rows->TopCount(), 4);
    EXPECT_EQ(rowOf(cl->Rows, "GZZ6", "FC01"), nullptr);
    // every contract of the futures sector changed: both windows are read whole
    sim().runOnSimThread([&] { sim::markSectorPositionsChanged(sim().db(), 1, 3); });
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->TopCount(), 5, 5000);
}

TEST_F(PositionWindowsE2E, TheLinkedFilterSetsBothConditionsAndRefreshesTheOtherWindow)
{
    logIn(positionstest::kTrader1);
    auto *own = qobject_cast<TfrmFut_Pos_Own *>(registry->ShowOrCreate("frmFut_Pos_Own"));
    auto *cl = qobject_cast<TfrmFut_Pos_Cl *>(registry->ShowOrCreate("frmFut_Pos_Cl"));
    QTRY_COMPARE_WITH_TIMEOUT(own->Rows->TopCount(), 4, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->TopCount(), 4, 5000);
    // The link starts off, so the later check proves that the dialog's checkbox turned it on.
    LinkFuturesFilters = false;
    // The handler runs when the next modal dialog opens. ActSetFilterExecute blocks inside that
    // dialog, so the answer must be registered before the call.
    testsupport::answerNextModal([](QWidget *m) {
        auto *dlg = qobject_cast<FutPosFilterDialog *>(m);
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), "Фильтр позиций КЧ");
        EXPECT_EQ(dlg->LinkFiltersCB->text(), "установить фильтр для окна \"Позиции клиентские'");
        dlg->LinkFiltersCB->setChecked(true);
        // The change goes to the dialog's own filter copy; it reaches the session only through OK.
        dlg->FilterFrame->IssFilter.SetBit(1024, kOwnFutFilterCode, false);
        dlg->findChild<QPushButton *>("OKBtn")->click();
    });
    own->ActSetFilterExecute();
    EXPECT_TRUE(LinkFuturesFilters);
    // With the link on, clearing 1024 for the own window also clears it under the client-window
    // code.
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1024, kClientFutFilterCode));
    EXPECT_EQ(own->Rows->TopCount(), 3);
    EXPECT_EQ(cl->Rows->TopCount(), 2); // the two RIZ6 clients are gone
    EXPECT_EQ(rowOf(cl->Rows, "RIZ6"), nullptr);

    // from the client window: both conditions equal again
    testsupport::answerNextModal([](QWidget *m) {
        auto *dlg = qobject_cast<FutPosFilterDialog *>(m);
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), "Фильтр клиентских позиций");
        // The checkbox opens already checked, so the link state carries over from the other
        // window's dialog.
        EXPECT_TRUE(dlg->LinkFiltersCB->isChecked());
        // Sets 1024 again and clears 1025 under the client code; the link copies both changes to
        // the own-window code.
        dlg->FilterFrame->IssFilter.SetBit(1024, kClientFutFilterCode, true);
        dlg->FilterFrame->IssFilter.SetBit(1025, kClientFutFilterCode, false);
        dlg->findChild<QPushButton *>("OKBtn")->click();
    });
    cl->ActSetFilterExecute();
    EXPECT_TRUE(WsSession.IssFilter.GetBit(1024, kOwnFutFilterCode));
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1025, kOwnFutFilterCode));
    // RIZ6 comes back and SiZ6 goes, so the own window still has three rows.
    EXPECT_EQ(own->Rows->TopCount(), 3);
    EXPECT_EQ(rowOf(own->Rows, "SiZ6"), nullptr);
    EXPECT_EQ(cl->Rows->TopCount(), 3);
    // Resets the global link flag so that later tests start with it off.
    LinkFuturesFilters = false;
}

TEST_F(PositionWindowsE2E, SecuritiesCollateralByRoleGroupedAndWithItsDepositors)
{
    // One case per role: the statements the window picks, its flat row count and GAZP's
    // current-clients text.
    const struct {
        const char *name;
        positionstest::User user;
        const char *all;
        const char *one;
        int rows;
        const char *gazpCurrentClients;
    } cases[] = {
        {"participant's securities", positionstest::kTrader1, "execute procedure v1show_iss(:i, :j)",
         "execute procedure v1_sh_one_iss(:i, :j)", 4, "43 100"},
        {"role 48: the trader's clients", positionstest::kTrader2, "execute procedure v1_shcl_iss(:i, :j)",
         "execute procedure v1_cl_one_iss(:i, :j)", 2, "12 500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // stream exists only after a login, so every case after the first starts with a fresh
        // fixture and a new login.
        if (stream) {
            TearDown();
            SetUp();
        }
        logIn(c.user);
        auto *w = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->StPr->SQL().join(""), c.all);
        EXPECT_EQ(w->StPris->SQL().join(""), c.one);
        // read at once on opening; rows without groups
        EXPECT_GT(w->Rows->TopCount(), 0);
        // Root buttons off selects the flat layout, and RefreshData reads again in that layout so
        // the row count can be exact.
        w->ElTree->SetShowRootButtons(false);
        w->RefreshData();
        ASSERT_EQ(w->Rows->TopCount(), c.rows);
        GridRow *gazp = rowOf(w->Rows, "GAZP");
        ASSERT_TRUE(gazp);
        // The expected text holds a non-ASCII grouping space, hence fromUtf8 on the literal.
        EXPECT_EQ(w->Rows->Text(gazp, TfrmObes::colCurCl), QString::fromUtf8(c.gazpCurrentClients));
        EXPECT_EQ(w->Rows->Text(gazp, TfrmObes::colSector), "ФР");

        // the depositors of the selected security
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(gazp));
        w->ShowDepositors();
        ASSERT_TRUE(MarketForms.cl_ob);
        EXPECT_EQ(MarketForms.cl_ob->windowTitle(), "GAZP - Позиции депонентов ");
        EXPECT_EQ(MarketForms.cl_ob->Qu->SQL().join(""), "execute procedure v7_get_depo_acc(:t_id, :f_id, :t_cl) ");
        EXPECT_GT(MarketForms.cl_ob->DBGrid->model()->rowCount(), 0);
        // both reads keep the selected security, and the depositors follow it
        w->RefreshIssue(1001);
        w->RefreshData();
        const GridRow *selected = w->Rows->RowOf(w->ElTree->currentIndex());
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->Texts[0], "GAZP");
        EXPECT_EQ(MarketForms.cl_ob->windowTitle(), "GAZP - Позиции депонентов ");
        // Deleting the window is deferred. Posting the deferred deletes removes it, and with it
        // the depositors window, so the guarded pointer is null when checked.
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(MarketForms.cl_ob);
    }
}

TEST_F(PositionWindowsE2E, GroupedRefreshUpdatesOnlySecuritiesOfAGroupOnScreen)
{
    logIn(positionstest::kTrader1);
    auto *w = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
    ASSERT_TRUE(w);
    w->ElTree->SetShowRootButtons(true);
    WsSession.IssFilter.SetBit(1009, kObesFilterCode, false); // the bond's sector has no group then
    w->RefreshData();
    // With the bond filtered out, the remaining securities sit under a single group row with three
    // children.
    ASSERT_EQ(w->Rows->TopCount(), 1);
    EXPECT_TRUE(w->Rows->Top(0)->Group);
    EXPECT_EQ(w->Rows->Top(0)->Children.size(), 3u);
    // Both securities change in the table, but only GAZP has a group row on screen.
    sql("UPDATE sec_positions SET cur_own = 99 WHERE part_id = 1 AND trader_id = 0 AND issue_id IN (1001, 1009)");
    w->RefreshIssue(1009); // no group row of its sector: nothing
    w->RefreshIssue(1001);
    EXPECT_EQ(w->Rows->Text(rowOf(w->Rows, "GAZP"), TfrmObes::colCurOwn), "99");
    // the filter applies to the full read only: a row that exists is updated
    WsSession.IssFilter.SetBit(1001, kObesFilterCode, false);
    sql("UPDATE sec_positions SET cur_own = 98 WHERE issue_id = 1001 AND part_id = 1 AND trader_id = 0");
    // GAZP is now filtered out but still shown, so its single read updates it to 98.
    w->RefreshIssue(1001);
    EXPECT_EQ(w->Rows->Text(rowOf(w->Rows, "GAZP"), TfrmObes::colCurOwn), "98");
}

TEST_F(PositionWindowsE2E, TheSecuritiesWindowGivesUpThePositionsDataOnlyWhenNoFuturesWindowIsOpen)
{
    logIn(positionstest::kTrader1);
    // Both windows open, then the securities one closes, to check that the positions wish stays on
    // while a futures window is open.
    auto *obes = registry->ShowOrCreate("frmObes");
    auto *own = registry->ShowOrCreate("frmFut_Pos_Own");
    ASSERT_TRUE(obes && own);
    obes->close();
    EXPECT_TRUE(stream->Wants(wtPositions));
    // a change of a futures contract still reaches the open futures window
    sql("UPDATE fut_positions SET lop = 555 WHERE part_id = 1 AND issue_id = 1025");
    sql("INSERT INTO position_changes(part_id, issue_id) VALUES (1, 1025)");
    // The change reaches the window only at a later positions reply, hence the polling compare.
    QTRY_COMPARE_WITH_TIMEOUT(
        static_cast<TfrmFut_Pos_Own *>(own)->Rows->Text(rowOf(static_cast<TfrmFut_Pos_Own *>(own)->Rows, "SiZ6"),
                                                        TfrmFut_Pos_Own::colLOP),
        QString("555"), 5000);
    // the securities window's refresh leaves the futures' changed bits alone
    stream->SetPositionChanged(24, true);
    stream->SetPositionChanged(0, true);
    auto *again = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
    ASSERT_TRUE(again);
    again->RefreshData();
    EXPECT_TRUE(stream->PositionChanged(24));
    EXPECT_FALSE(stream->PositionChanged(0));
    // Closing the last positions windows must switch the stream's positions wish off.
    own->close();
    again->close();
    EXPECT_FALSE(stream->Wants(wtPositions));
}

// The windows as a user sees them, as PNG files in TARVO_SCREENSHOT_DIR (run
// under Xvfb for real fonts).
TEST_F(PositionWindowsE2E, Screenshot)
{
    // The test is skipped unless the folder variable is set, so normal runs write no files.
    const QString folder = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    logIn(positionstest::kTrader1);
    auto *own = qobject_cast<TfrmFut_Pos_Own *>(registry->ShowOrCreate("frmFut_Pos_Own"));
    auto *cl = qobject_cast<TfrmFut_Pos_Cl *>(registry->ShowOrCreate("frmFut_Pos_Cl"));
    auto *obes = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
    ASSERT_TRUE(own && cl && obes);
    QTRY_COMPARE_WITH_TIMEOUT(own->Rows->TopCount(), 4, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cl->Rows->TopCount(), 4, 5000);
    obes->ElTree->SetShowRootButtons(true);
    obes->RefreshData();
    obes->ElTree->expandAll();
    obes->ElTree->setCurrentIndex(obes->Rows->IndexOf(rowOf(obes->Rows, "GAZP")));
    obes->ShowDepositors();
    ASSERT_TRUE(MarketForms.cl_ob);
    // Windows narrower than 700 are widened and every height is set to 260, so the images share
    // one size rule.
    for (TkwForm *w : std::initializer_list<TkwForm *>{own, cl, obes, MarketForms.cl_ob})
        w->resize(std::max(w->width(), 700), 260);
    // The short wait lets the resizes and repaints run before the windows are grabbed.
    QTest::qWait(100);
    const std::pair<QWidget *, const char *> shots[] = {
        {own, "futures_own_positions.png"}, {cl, "futures_client_positions.png"}, {obes, "securities_collateral.png"}, {MarketForms.cl_ob.data(), "securities_depositors.png"}};
    for (const auto &[w, file] : shots) {
        const QPixmap p = w->grab();
        // mkpath creates the folder if needed and does nothing if it already exists, so calling it
        // on each pass is harmless.
        QDir().mkpath(folder);
        EXPECT_TRUE(p.save(folder + "/" + file));
    }
}

// The exchange binds the participant and trader of every positions statement
// to the session: another participant's or trader's data are refused.
TEST_F(PositionWindowsE2E, TheExchangeRefusesPositionsOfAnotherParticipantOrTrader)
{
    logIn(positionstest::kTrader1);
    // Each case is a statement with integer arguments given by position.
    const struct {
        const char *name;
        QString sql;
        QVector<int> args;
    } cases[] = {
        {"own futures positions of participant 2", kOwnFutPosSql, {2, 0}},
        {"client futures positions of participant 2", kClientFutPosSql, {2, 1024, 0}},
        {"securities of participant 2", kObesAllSql, {2, 101}},
        {"securities with another trader", kObesAllSql, {1, 201}},
        {"one security of participant 2", kObesOneSql, {1001, 2}},
        {"one security of another trader's clients", kObesOneSql48, {1001, 102}},
        {"depositors of participant 2", kDepoAccSql, {2, 1001, 0}},
        {"depositors of another trader", kDepoAccSql, {102, 1001, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xlink::TZAQQuery q;
        q.SetSQL(c.sql);
        // Arguments fill the parameters in statement order; for example, {2, 0} sets p_id to 2 and
        // i_id to 0 in the own statement.
        for (int i = 0; i < c.args.size(); ++i)
            q.Params.Items(i).SetAsInteger(c.args[i]);
        bool refused = false;
        try {
            // Open must throw. A case that opens without error leaves refused false and fails the
            // check below.
            q.Open();
        } catch (const xlink::EZAQException &e) {
            refused = true;
            // Every refusal must carry the error code -9010.
            EXPECT_EQ(e.ErrorCode, -9010);
        }
        EXPECT_TRUE(refused);
    }
    // and the session's own are read
    xlink::TZAQQuery own;
    // The same statement with the session's participant 1 opens and returns the four contracts the
    // windows show.
    own.SetSQL(kOwnFutPosSql);
    own.ParamByName("p_id").SetAsInteger(1);
    own.ParamByName("i_id").SetAsInteger(0);
    own.Open();
    EXPECT_EQ(own.RecordCount(), 4);
}
