// Client position limits end to end: a user with the clearing role sets
// limits through the dialog, for all clients and from a DBF file, and sees
// them come back with the positions reply; writes the limits the exchange
// gave to a file. The exchange refuses a user without the role and another
// participant's client; the client refuses a client code it does not know.
#include "market/positions/Fot_Lim_form.h"
#include "market/positions/NFut_Cl.h"
#include "market/positions/client_limit_dbf.h"
#include "market/positions/e2e/positions_fixture.h"
#include "support/modal_answer.h"
#include "support/qtry_gtest.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

using namespace workstation;
using namespace market;

namespace {

class ClientLimitsE2E : public positionstest::PositionsE2E {
protected:
    void TearDown() override
    {
        TfrmFut_Pos_Cl::ChooseSaveFile = m_save;
        TfrmFut_Pos_Cl::ChooseOpenFile = m_open;
        TfrmFut_Pos_Cl::AskGroupLimit = m_ask;
        PositionsE2E::TearDown();
    }
    TfrmFut_Pos_Cl *openWindow()
    {
        auto *w = qobject_cast<TfrmFut_Pos_Cl *>(registry->ShowOrCreate("frmFut_Pos_Cl"));
        EXPECT_TRUE(w);
        if (w) {
            EXPECT_TRUE(QTest::qWaitFor([w] { return w->Rows->TopCount() == 4; }, 5000));
        }
        return w;
    }
    GridRow *row(TfrmFut_Pos_Cl *w, const QString &contract, const QString &client)
    {
        for (int i = 0; i < w->Rows->TopCount(); ++i)
            if (GridRow *r = w->Rows->Top(i); r->Texts[0] == contract && w->Rows->Text(r, 1) == client)
                return r;
        return nullptr;
    }
    QString limitText(TfrmFut_Pos_Cl *w, const QString &contract, const QString &client)
    {
        GridRow *r = row(w, contract, client);
        return r ? w->Rows->Text(r, TfrmFut_Pos_Cl::colLimit) : QStringLiteral("<no row>");
    }
    double storedLimit(int issue, int client)
    {
        const QVariant v = simValue("SELECT limit_value FROM client_position_limits WHERE part_id = 1 AND "
                                    "issue_id = ? AND client_id = ?",
                                    {issue, client});
        return v.isValid() ? v.toDouble() : -1;
    }
    // A double click on the row, the dialog answered with the limit.
    void changeLimit(TfrmFut_Pos_Cl *w, GridRow *r, const QString &limit)
    {
        const QModelIndex at = w->Rows->IndexOf(r);
        w->ElTree->setCurrentIndex(at);
        testsupport::answerNextModal([limit](QWidget *m) {
            auto *d = qobject_cast<TFot_Lim_Frm *>(m);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->windowTitle(), "Лимит");
            EXPECT_EQ(d->focusWidget(), d->EdLimit); // the field the dialog gave the focus, active or not
            d->EdLimit->setText(limit);
            d->OKBtn->click();
        });
        const QPoint p = w->ElTree->visualRect(at).center();
        QTest::mouseClick(w->ElTree->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {}, p);
    }

    testsupport::TempDir files;

private:
    std::function<QString(QWidget *)> m_save = TfrmFut_Pos_Cl::ChooseSaveFile, m_open = TfrmFut_Pos_Cl::ChooseOpenFile;
    std::function<bool(QWidget *, QString &)> m_ask = TfrmFut_Pos_Cl::AskGroupLimit;
};

} // namespace

TEST_F(ClientLimitsE2E, TheClearingRoleSetsLimitsByDialogForAllAndFromAFileAndSeesThemBack)
{
    logIn(positionstest::kChief1);
    TfrmFut_Pos_Cl *w = openWindow();
    ASSERT_TRUE(w);
    w->FormShow();
    EXPECT_TRUE(w->N1->isVisible() && w->N2->isVisible() && w->N4->isVisible() && w->N5->isVisible());

    // one client by the dialog (a double click runs "Изменить")
    changeLimit(w, row(w, "RIZ6", "FC01"), "33");
    QTRY_COMPARE_WITH_TIMEOUT(limitText(w, "RIZ6", "FC01"), QString("33"), 5000);
    EXPECT_EQ(storedLimit(1024, 7001), 33);
    EXPECT_EQ(storedLimit(1024, 7002), 15);

    // all clients of the first active futures contract, shown with thousands groups
    TfrmFut_Pos_Cl::AskGroupLimit = [](QWidget *, QString &answer) {
        answer = QStringLiteral("1500000");
        return true;
    };
    w->VolumeTriadFormat = true;
    w->N2->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(limitText(w, "RIZ6", "FC02"), QString("1 500 000"), 5000);
    EXPECT_EQ(limitText(w, "RIZ6", "FC01"), "1 500 000");
    EXPECT_EQ(storedLimit(1025, 7001), 10);

    // the file takes the limits as the exchange gave them, not the shown text
    const QString out = files.file("out.dbf");
    TfrmFut_Pos_Cl::ChooseSaveFile = [out](QWidget *) { return out; };
    w->N4->trigger();
    auto written = ReadClientPosLimitDbf(out);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written.value().size(), 4u);
    int riz6 = 0;
    for (const ClientLimitRecord &r : written.value())
        if (r.Contract == "RIZ6") {
            EXPECT_EQ(r.Limit, 1500000);
            ++riz6;
        }
    EXPECT_EQ(riz6, 2);

    // from a file: unknown contracts and clients are skipped, the rest sent one at a time
    const QString in = files.file("in.dbf");
    ASSERT_TRUE(WriteClientPosLimitDbf(in, {{"SiZ6", "FC01", 77},
                                            {"NOSUCH", "FC01", 5},
                                            {"RIZ6", "ZZ999", 6},
                                            {"GZZ6", "FC02", 88}})
                    .ok());
    TfrmFut_Pos_Cl::ChooseOpenFile = [in](QWidget *) { return in; };
    w->N5->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(limitText(w, "GZZ6", "FC02"), QString("88"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(limitText(w, "SiZ6", "FC01"), QString("77"), 5000);
    EXPECT_EQ(simValue("SELECT count(*) FROM client_position_limits WHERE part_id = 1").toInt(), 4);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
}

TEST_F(ClientLimitsE2E, AnUnknownClientCodeIsRefusedInsteadOfSettingClientZero)
{
    logIn(positionstest::kChief1);
    TfrmFut_Pos_Cl *w = openWindow();
    ASSERT_TRUE(w);
    GridRow *r = row(w, "RIZ6", "FC01");
    // the futures sector's client list no longer knows the code
    w->Rows->SetText(r, TfrmFut_Pos_Cl::colClient, "ZZ999");
    changeLimit(w, r, "12");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "Клиент с кодом ZZ999 не найден среди клиентов срочного рынка !");
    EXPECT_EQ(captions[0], "Внимание");
    EXPECT_FALSE(stream->TransactionPending());
    QTest::qWait(200);
    EXPECT_EQ(storedLimit(1024, 0), -1);
    EXPECT_EQ(storedLimit(1024, 7001), 20);

    // a client code longer than the file's field is written cut, and the user is told
    const QString cutFile = files.file("cut.dbf");
    TfrmFut_Pos_Cl::ChooseSaveFile = [cutFile](QWidget *) { return cutFile; };
    w->Rows->SetText(row(w, "SiZ6", "FC01"), TfrmFut_Pos_Cl::colClient, "LONGCODE1");
    w->SaveToFileClick();
    EXPECT_EQ(boxes.last(), "Коды клиентов длиннее 5 знаков записаны в файл не полностью: LONGCODE1");
    auto cut = ReadClientPosLimitDbf(cutFile);
    ASSERT_TRUE(cut.ok());
    ASSERT_EQ(cut.value().size(), 4u);
    EXPECT_EQ(std::count_if(cut.value().begin(), cut.value().end(),
                            [](const ClientLimitRecord &r) { return r.Client == "LONGC"; }),
              1);

    // an empty grid is not written
    w->Rows->Clear();
    TfrmFut_Pos_Cl::ChooseSaveFile = [this](QWidget *) { return files.file("none.dbf"); };
    w->SaveToFileClick();
    EXPECT_EQ(boxes.last(), "А чего писать-то будем ? Записей то нет ! ");
    EXPECT_FALSE(QFile::exists(files.file("none.dbf")));
}

TEST_F(ClientLimitsE2E, TheExchangeRefusesAUserWithoutTheRoleWhateverTheClientShows)
{
    logIn(positionstest::kTrader1);
    TfrmFut_Pos_Cl *w = openWindow();
    ASSERT_TRUE(w);
    w->FormShow();
    EXPECT_FALSE(w->N1->isVisible()); // the menu follows the role
    // a client that shows the items anyway (a forged rights row)
    for (TPrivRec &p : WsSession.PrivTable)
        if (p.SectorId == 3)
            p.Role = 5;
    changeLimit(w, row(w, "RIZ6", "FC01"), "99");
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 5000);
    EXPECT_EQ(boxes[0], "Недостаточно прав для операции");
    EXPECT_EQ(storedLimit(1024, 7001), 20);
}

TEST_F(ClientLimitsE2E, TheExchangeRefusesAnotherParticipantsClientAndFirm)
{
    logIn(positionstest::kChief1);
    const struct {
        const char *name;
        int32_t firm;
        int32_t client;
        const char *text;
    } cases[] = {
        {"client of participant 2", 1, 7004, "Клиент не принадлежит участнику"},
        {"firm of participant 2", 2, 7001, "Участник не соответствует пользователю сеанса"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        ASSERT_TRUE(SendCommand(-1010, 1024, c.firm, false, 2, c.client, 'g', 5));
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 5000);
        EXPECT_EQ(boxes[0], c.text);
        QTRY_VERIFY_WITH_TIMEOUT(!stream->ResultPending(), 5000);
    }
    EXPECT_EQ(simValue("SELECT count(*) FROM client_position_limits WHERE limit_value = 5").toInt(), 0);
    EXPECT_EQ(simValue("SELECT limit_value FROM client_position_limits WHERE part_id = 2 AND client_id = 7004").isValid(),
              false);
}
