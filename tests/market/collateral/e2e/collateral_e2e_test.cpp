// The collateral windows against the simulated exchange, as chief1 of MC0001
// (roles 5, 6 and 47, the trading right in the currency swaps): a transfer
// order and a section transfer move money and the money window follows the
// status word; a refused section transfer keeps its dialog; the guarantee
// adjustment stores and both windows refresh; traders' limits are added,
// set, removed and brought back from their file; a depositor given to a
// trader reaches order entry's lists when the window closes.
#include "market/collateral/Acc_lim.h"
#include "market/collateral/NClient.h"
#include "market/collateral/NMoney.h"
#include "market/collateral/NPosVal.h"
#include "market/collateral/Ndiv_acc.h"
#include "market/collateral/e2e/collateral_fixture.h"
#include "support/modal_answer.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

using namespace workstation;
using namespace market;
using collateraltest::CollateralE2E;

namespace {

TfrmMone *openMoney(WindowRegistry &reg)
{
    auto *w = qobject_cast<TfrmMone *>(reg.ShowOrCreate(kMoneyWindow));
    return w;
}

QString amount(const TkwCustomForm &w, double v) { return w.VolumeText(v, 2); }

// "Текущие" of a section row of an account in the money window; empty when none.
QString sectionCur(TfrmMone &w, const QString &code, const QString &section)
{
    GridRow *account = nullptr;
    w.Rows->ForEachRow([&](GridRow *r) {
        if (!account && !r->Group && w.Rows->Text(r, TfrmMone::colCode) == code && r->Texts[0] == "RUR")
            account = r;
    });
    if (account)
        for (auto &c : account->Children)
            if (c->Texts[0].startsWith(section)) // the money query's section names are cut to 25
                return w.Rows->Text(c.get(), TfrmMone::colCur);
    return {};
}

} // namespace

TEST_F(CollateralE2E, TransferOrderMovesMoneyAndTheMoneyWindowFollows)
{
    TfrmMone *w = openMoney(*registry);
    ASSERT_TRUE(w);
    QTRY_VERIFY(findRow(*w->Rows, TfrmMone::colCode, "P1"));
    GridRow *main = findRow(*w->Rows, TfrmMone::colCode, "P1");
    EXPECT_EQ(w->Rows->Text(main, TfrmMone::colCur), amount(*w, 100000));
    EXPECT_EQ(main->Texts[0], "Основная");
    // chief1 may transfer: the popup offers it
    w->PMenuPopup();
    EXPECT_TRUE(w->ActTransfer->isVisible());

    QStringList instruments;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmInputTransferOrder *>(m);
        ASSERT_TRUE(d);
        for (int i = 0; i < d->CBIssue->count(); ++i)
            instruments << d->CBIssue->itemText(i);
        d->EdSum->setText("25000");
        const int src = d->CBSrcCode->findText("MC0001_MAIN"), dst = d->CBDstCode->findText("MC0001_CLNT");
        d->CBSrcCode->setCurrentIndex(src);
        d->CBSrcName->setCurrentIndex(src);
        d->CBDstCode->setCurrentIndex(dst);
        d->CBDstName->setCurrentIndex(dst);
        d->OKBtn->click();
    });
    w->ActTransferExecute();
    EXPECT_EQ(instruments, QStringList({"RUB_TRAN", "USD_TRAN"}));
    // the exchange moved the money; its status word makes the window read it again
    QTRY_COMPARE_WITH_TIMEOUT(w->Rows->Text(findRow(*w->Rows, TfrmMone::colCode, "P1"), TfrmMone::colCur),
                              amount(*w, 75000), 10000);
    EXPECT_EQ(w->Rows->Text(findRow(*w->Rows, TfrmMone::colCode, "P2"), TfrmMone::colCur), amount(*w, 45000));
    EXPECT_EQ(simReal("SELECT cur FROM currency_money WHERE part_id = 1 AND position = 'MC0001_CLNT'"), 45000.0);

    const QString shots = qEnvironmentVariable("TARVO_SHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        w->ElTree->expandAll();
        w->showMaximized();
        QTest::qWait(100);
        area.grab().save(shots + "/money_collateral.png");
    }
}

TEST_F(CollateralE2E, SectionTransferMovesMoneyAndARefusalKeepsTheDialog)
{
    TfrmMone *money = openMoney(*registry);
    ASSERT_TRUE(money);
    money->ElTree->SetShowRootButtons(true);
    money->RefreshData();
    std::unique_ptr<TfrmDvacc> w(CreateForm<TfrmDvacc>(&store));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->ElTree->SetShowRootButtons(true);
    w->show();
    GridRow *trading = findRow(*w->Rows, TfrmDvacc::colSection, "Торги");
    ASSERT_TRUE(trading);
    EXPECT_EQ(trading->Texts[0], "R01");
    EXPECT_EQ(w->Rows->Text(trading, TfrmDvacc::colName), "Основной торговый счёт");

    // a transfer the exchange takes: from the trading section to the government bonds
    QString prefill;
    bool editable = true;
    w->BeforeTransferDialog = [&](TCh_acc &d) {
        prefill = d.Ed->text();
        editable = d.CBx1->isEditable() || d.CBx2->isEditable();
        EXPECT_EQ(d.CBx1->currentText(), "Торги");
        EXPECT_EQ(d.Edit1->text(), "R01");
        CollateralE2E::inModal([&d] {
            d.CBx2->setCurrentIndex(d.CBx2->findData(1));
            d.Ed->setText("250000");
            d.OKBtn->click();
        });
    };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(trading));
    w->OpenTransfer();
    // the shown amount without separators, with the point the field reads
    EXPECT_EQ(prefill, amount(*w, 1250000).remove(' ').remove(QChar(0xA0)).replace(',', '.'));
    EXPECT_FALSE(editable);
    trading = findRow(*w->Rows, TfrmDvacc::colSection, "Торги");
    EXPECT_EQ(w->Rows->Text(trading, TfrmDvacc::colCur), amount(*w, 1000000));
    EXPECT_EQ(simReal("SELECT cur FROM money_sections WHERE acc_id = 1 AND entry = 1"), 750000.0);
    // the money window follows the status word
    QTRY_COMPARE_WITH_TIMEOUT(sectionCur(*money, "R01", "Торги"), amount(*money, 1000000), 10000);
    EXPECT_EQ(sectionCur(*money, "R01", "Государственные ценные"), amount(*money, 750000));

    // more than the section holds: refused, the dialog stays open with its amount
    bool stayedOpen = false;
    boxes.clear();
    w->BeforeTransferDialog = [&](TCh_acc &d) {
        CollateralE2E::inModal([&d, &stayedOpen] {
            d.Ed->setText("99999999");
            d.OKBtn->click();
            stayedOpen = d.isVisible() && d.result() == 0 && d.Ed->text() == "99999999";
            d.CancelBtn->click();
        });
    };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(findRow(*w->Rows, TfrmDvacc::colSection, "Торги")));
    w->OpenTransfer();
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(boxes.isEmpty()); // the refusal's text
    EXPECT_EQ(simReal("SELECT cur FROM money_sections WHERE acc_id = 1 AND entry = 8"), 1000000.0);

    // without groups no row is a section: nothing opens
    w->ElTree->SetShowRootButtons(false);
    w->Rows->Clear();
    w->RefreshData();
    bool opened = false;
    w->BeforeTransferDialog = [&](TCh_acc &) { opened = true; };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
    w->OpenTransfer();
    EXPECT_FALSE(opened);
}

TEST_F(CollateralE2E, GuaranteeAdjustmentStoresAndBothWindowsRefresh)
{
    TfrmMone *money = openMoney(*registry);
    ASSERT_TRUE(money);
    QTRY_VERIFY(findRow(*money->Rows, TfrmMone::colCode, "USDGO"));
    auto *w = qobject_cast<TfrmPosVal *>(registry->ShowOrCreate(kCurrencyPositionsWindow));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->ActChgGO->isEnabled()); // no row selected
    GridRow *go = findRow(*w->Rows, 0, "USDRUB_GO");
    ASSERT_TRUE(go);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(go));
    EXPECT_TRUE(w->ActChgGO->isEnabled());

    QString caption, currency;
    w->BeforeDialog = [&](TChange_go_form &d) {
        caption = d.windowTitle();
        currency = d.LCurrency->text();
        CollateralE2E::inModal([&d] {
            d.ElEdit4->setText("2000");
            d.Recompute();
            d.OKBtn->click();
        });
    };
    w->ActChgGOExecute();
    EXPECT_EQ(caption, "Корректировка гарантийного обеспечения по USDRUB_GO");
    EXPECT_EQ(currency, "USD");
    EXPECT_EQ(simReal("SELECT rub_blocked FROM go_positions WHERE part_id = 1 AND issue_id = 2701"), 50000.0);
    EXPECT_EQ(simReal("SELECT cur_avail FROM go_positions WHERE part_id = 1 AND issue_id = 2701"), 4000.0);
    // both windows at once; the selection survived the refresh
    go = findRow(*w->Rows, 0, "USDRUB_GO");
    ASSERT_TRUE(go);
    EXPECT_EQ(w->Rows->Text(go, 5), amount(*w, 2000));
    EXPECT_EQ(w->Rows->RowOf(w->ElTree->currentIndex()), go);
    EXPECT_EQ(money->Rows->Text(findRow(*money->Rows, TfrmMone::colCode, "USDGO"), TfrmMone::colCur),
              amount(*money, 4000));

    // active orders: the box, no dialog
    bool shown = false;
    w->BeforeDialog = [&](TChange_go_form &) { shown = true; };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(findRow(*w->Rows, 0, "USD000UTSTOM")));
    boxes.clear();
    w->ActChgGOExecute();
    EXPECT_FALSE(shown);
    EXPECT_EQ(boxes, QStringList({"Невозможна корректировка гарантийного обеспечения, т.к. есть активные заявки"}));

    // the exchange checks on its own figures: a forged rouble change is refused
    xlink::TZAQQuery q;
    q.SetSQL("execute procedure nod_trad_go_set (:p, :f, :r, :c);");
    q.ParamByName("p").SetAsInteger(1);
    q.ParamByName("f").SetAsInteger(2701);
    q.ParamByName("r").SetAsFloat(-100000);
    q.ParamByName("c").SetAsFloat(0);
    EXPECT_ANY_THROW(q.ExecSQL());
    q.ParamByName("r").SetAsFloat(-50000);
    q.ParamByName("c").SetAsFloat(500); // not a whole lot
    EXPECT_ANY_THROW(q.ExecSQL());
    EXPECT_EQ(simReal("SELECT rub_blocked FROM go_positions WHERE part_id = 1 AND issue_id = 2701"), 50000.0);
}

TEST_F(CollateralE2E, TradersLimitsAddSetRemoveAndComeBackFromTheFile)
{
    TPr_Lim w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Лимиты ");
    ASSERT_EQ(w.Rows().size(), 1u) << boxes.join('|').toStdString(); // trader2 on R03
    EXPECT_EQ(w.Rows()[0].Name, "Петров");

    w.BeforeAddDialog = [](TTr_Pr_Lim &d) {
        d.CBTrader->setCurrentIndex(d.CBTrader->findText("Иванов"));
        d.CBAccount->setCurrentIndex(d.CBAccount->findText("30601810000000000001"));
        CollateralE2E::inModal([&d] { d.OKBtn->click(); });
    };
    w.BtnAddClick();
    ASSERT_EQ(w.Rows().size(), 2u);
    int ivanov = -1;
    for (size_t i = 0; i < w.Rows().size(); ++i)
        if (w.Rows()[i].TraderKey == 101)
            ivanov = int(i);
    ASSERT_GE(ivanov, 0);
    w.DBGrid->setCurrentIndex(w.DBGrid->model()->index(ivanov, 0));

    w.BeforeLimitDialog = [](TFAccLim &d) {
        EXPECT_EQ(d.EdTrader->text(), "Иванов");
        d.EdLimit->setText("50000.5");
        CollateralE2E::inModal([&d] { d.OKBtn->click(); });
    };
    w.BtnChangeClick();
    ASSERT_TRUE(w.Current());
    EXPECT_EQ(w.Current()->TraderKey, 101); // back on the same trader
    EXPECT_DOUBLE_EQ(w.Current()->Cur, 50000.5);
    EXPECT_EQ(simReal("SELECT cur_own FROM proxy_account WHERE acc_id = 1 AND proxy_id = 101"), 50000.5);

    const QString file = dir().file("limits.dbf");
    w.AskFile = [file](bool) { return file; };
    w.BtnWriteClick();
    const auto written = ReadTraderLimitDbf(file);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written.value().size(), 2u);

    w.BtnDeleteClick(); // Иванов leaves R01
    ASSERT_EQ(w.Rows().size(), 1u);
    EXPECT_EQ(simReal("SELECT count(*) FROM proxy_account WHERE acc_id = 1"), 0.0);
    w.DBGrid->setCurrentIndex(w.DBGrid->model()->index(0, 0));
    w.BtnDeleteAllClick(); // "Удалить лимиты ?" answered Yes: R03 empty
    EXPECT_TRUE(w.Rows().empty());
    EXPECT_FALSE(w.BtnChange->isEnabled());

    w.BtnReadClick(); // both traders come back with their limits
    ASSERT_EQ(w.Rows().size(), 2u);
    EXPECT_EQ(simReal("SELECT cur_own FROM proxy_account WHERE acc_id = 1 AND proxy_id = 101"), 50000.5);
    EXPECT_EQ(simReal("SELECT cur_own FROM proxy_account WHERE acc_id = 3 AND proxy_id = 102"), 180000.0);
}

TEST_F(CollateralE2E, DepositorAssignmentReachesOrderEntryAfterClose)
{
    ASSERT_EQ(WsSession.Deponents[5].size(), 3u);
    std::unique_ptr<TfrmClient> w(CreateForm<TfrmClient>(&store));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->LoadDeponents = [this] { loader->LoadDeponents(); };
    QStringList statements;
    const auto run = w->RunStatement;
    w->RunStatement = [&statements, run](const QString &s) {
        statements << s;
        run(s);
    };
    w->show();
    GridRow *d001 = findRow(*w->Rows, 0, "D001");
    ASSERT_TRUE(d001);
    EXPECT_EQ(w->Rows->Text(d001, TfrmClient::colStatus), "Активный");
    EXPECT_EQ(w->Rows->Text(findRow(*w->Rows, 0, "D003"), TfrmClient::colStatus), "102");

    QString first;
    w->BeforeDialog = [&first](TIn_cl &d) {
        first = d.CBTrader->currentText();
        EXPECT_TRUE(d.CBTrader->isVisibleTo(&d));
        d.CBTrader->setCurrentIndex(d.CBTrader->findData(103));
        CollateralE2E::inModal([&d] { d.OKBtn->click(); });
    };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(d001));
    w->Button1Click();
    EXPECT_EQ(first, "Все");
    EXPECT_EQ(statements, QStringList({"execute procedure for_trader(1,2,\"j\",103)"}));
    d001 = findRow(*w->Rows, 0, "D001");
    EXPECT_EQ(w->Rows->Text(d001, TfrmClient::colStatus), "103");

    // opened again: the dialog shows the trader it is given to
    w->BeforeDialog = [&first](TIn_cl &d) {
        first = d.CBTrader->currentText();
        CollateralE2E::inModal([&d] { d.CancelBtn->click(); });
    };
    w->Button1Click();
    EXPECT_EQ(first, "Сидоров");

    // an active one is toggled
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(findRow(*w->Rows, 0, "D002")));
    w->ElTreeDblClick();
    EXPECT_EQ(statements.value(1), "execute procedure for_trader(2,1,\"n\",0)");
    EXPECT_EQ(w->Rows->Text(findRow(*w->Rows, 0, "D002"), TfrmClient::colStatus), "Неактивный");

    // order entry's lists still hold the old state until the window closes
    EXPECT_EQ(WsSession.Deponents[5].size(), 3u);
    w->close();
    ASSERT_EQ(WsSession.Deponents[5].size(), 1u);
    EXPECT_EQ(WsSession.Deponents[5][0].Code, "D001");
}

// A double click toggles a depositor given to a trader too: the one active
// before it was given is deactivated and stays given; one seen only as
// given has no status to toggle and the exchange says so.
TEST_F(CollateralE2E, ADoubleClickTogglesADepositorGivenToATrader)
{
    std::unique_ptr<TfrmClient> w(CreateForm<TfrmClient>(&store));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // a field of a depositor as the exchange holds it
    const auto depo = [this](const char *column, int id) {
        QString v;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(QStringLiteral("SELECT %1 FROM deponents WHERE id = ?").arg(QLatin1String(column)),
                                         {id});
            if (rows.ok() && !rows.value().isEmpty())
                v = rows.value()[0][0].toString();
        });
        return v;
    };
    const auto doubleClick = [&w](const char *code) {
        GridRow *r = collateraltest::CollateralE2E::findRow(*w->Rows, 0, QString::fromLatin1(code));
        ASSERT_TRUE(r) << code;
        const QModelIndex at = w->Rows->IndexOf(r);
        w->ElTree->setCurrentIndex(at);
        w->ElTree->scrollTo(at);
        const QPoint centre = w->ElTree->visualRect(at).center();
        QTest::mouseClick(w->ElTree->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {}, centre);
    };

    // D001, active, given to chief1 through "Назначить"
    w->BeforeDialog = [](TIn_cl &d) {
        d.CBTrader->setCurrentIndex(d.CBTrader->findData(103));
        CollateralE2E::inModal([&d] { d.OKBtn->click(); });
    };
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(findRow(*w->Rows, 0, "D001")));
    w->Button1Click();
    ASSERT_EQ(depo("trader_id", 1), "103");
    ASSERT_EQ(depo("stat", 1), "j");
    doubleClick("D001");
    EXPECT_EQ(depo("stat", 1), "n");
    EXPECT_EQ(depo("trader_id", 1), "103");
    EXPECT_EQ(w->Rows->Text(findRow(*w->Rows, 0, "D001"), TfrmClient::colStatus), "103");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // D003 came given to trader2: a blank status, refused
    const int rows = w->Rows->TopCount();
    doubleClick("D003");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Неверный статус депонента."))) << boxes[0].toStdString();
    EXPECT_EQ(depo("trader_id", 3), "102");
    EXPECT_EQ(w->Rows->TopCount(), rows);
    EXPECT_EQ(w->Rows->Text(findRow(*w->Rows, 0, "D003"), TfrmClient::colStatus), "102");
    w->close();
}

// "Запись в файл" reads the limits again first: a limit changed meanwhile
// (another workstation of the firm) goes to the file as the exchange has it,
// and the grid shows it too.
TEST_F(CollateralE2E, TradersLimitsWrittenToTheFileAreReadAgainFirst)
{
    TPr_Lim w;
    w.show();
    ASSERT_EQ(w.Rows().size(), 1u) << boxes.join('|').toStdString(); // trader2 on R03
    EXPECT_DOUBLE_EQ(w.Rows()[0].Cur, 180000.0);
    sql(QStringLiteral("UPDATE proxy_account SET cur_own = 123456.78 WHERE proxy_id = 102 AND acc_id = 3"));
    sql(QStringLiteral("INSERT INTO proxy_account(acc_id, proxy_id, sector_id, cur_own) VALUES (1, 101, 8, 5000)"));

    const QString file = dir().file("limits.dbf");
    w.AskFile = [file](bool) { return file; };
    w.BtnWrite->click();
    const auto written = ReadTraderLimitDbf(file);
    ASSERT_TRUE(written.ok()) << written.error().text.toStdString();
    ASSERT_EQ(written.value().size(), 2u);
    for (const TraderLimitRow &r : written.value())
        EXPECT_DOUBLE_EQ(r.Val, r.Id == 102 ? 123456.78 : 5000.0) << r.Id;
    ASSERT_EQ(w.Rows().size(), 2u);
    EXPECT_EQ(w.DBGrid->model()->rowCount(), 2);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}
