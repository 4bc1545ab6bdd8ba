// The register by market against the simulated exchange: list, add, change,
// view and removal through the card, the result codes' messages and the card
// shown again, remove all, refresh, and the faults of the bases load.
#include "client_fixture.h"

#include "clients/DBGridSS.h"
#include "clients/PartClients2015.h"
#include "clients/PartClientsEdit2015.h"
#include "clients/client_sql.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <QTest>

using namespace clients;

namespace {

class RegisterE2E : public clienttest::ClientE2E {
protected:
    void open(const QString &market = QStringLiteral("F"))
    {
        logOn();
        hookBoxes();
        w = std::make_unique<TPartClientsForm2015>(market, QStringLiteral("Клиенты на фондовом рынке"));
        w->FormCreate();
        w->ExecCard = [this](TPartClientsEditForm2015 &card) {
            ++shown;
            if (cards.isEmpty())
                return int(QDialog::Rejected);
            return cards.takeFirst()(card.Model);
        };
    }
    void TearDown() override
    {
        w.reset();
        ClientE2E::TearDown();
    }
    QString shownCode() const { return RowText(w->CurrentClient(), 8).trimmed(); }
    void select(const QString &code)
    {
        for (int r = 0; r < w->RowCount(); ++r)
            if (RowText(w->Row(r), 8).trimmed() == code)
                w->Grid->setCurrentIndex(w->Grid->model()->index(r, 8));
        ASSERT_EQ(shownCode(), code);
    }
    // A card answer that types a new client.
    static std::function<int(CardModel &)> typeClient(const QString &code, const QString &doc)
    {
        return [code, doc](CardModel &m) {
            m.FormShow();
            m.cl_codeChange(code);
            m.NaturalPerson = true;
            m.LegalPerson = false;
            m.ListChanged("CBcl_doc", 0);
            m.setText("cl_doc_num", doc);
            return m.FormCloseOk().isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }

    std::unique_ptr<TPartClientsForm2015> w;
    QList<std::function<int(CardModel &)>> cards;
    int shown = 0;
};

} // namespace

TEST_F(RegisterE2E, ListsAndAddsOnBothMarkets)
{
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Клиенты и учредители доверительного управления -  \"F\" - "
                                               "Клиенты на фондовом рынке"));
    ASSERT_EQ(w->RowCount(), 3);
    EXPECT_EQ(w->Grid->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Торговый Код Клиента"));
    EXPECT_TRUE(w->Grid->isColumnHidden(0));
    EXPECT_FALSE(w->Grid->isColumnHidden(53));
    cards << typeClient("00100", "4600 000100");
    w->AddClientExecute();
    EXPECT_EQ(TPartClientsForm2015::Card()->windowTitle(),
              QStringLiteral("Информация о клиенте (учредителе ДУ)  - ") + w->FTitle);
    ASSERT_EQ(w->RowCount(), 4);
    EXPECT_EQ(shownCode(), "00100"); // the last row after an add
    EXPECT_EQ(value("SELECT resum_adddel || '|' || user_id || '|' || cl_country FROM part_clients2015 "
                    "WHERE cl_code = '00100'"),
              QStringLiteral("договор с клиентом|101|643"));
    w->UpdBtnClick();
    EXPECT_EQ(shownCode(), "00010"); // the first row after the refresh button
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    w.reset();
    auto currency = std::make_unique<TPartClientsForm2015>("C", QStringLiteral("Клиенты на валютном рынке"));
    currency->FormCreate();
    EXPECT_EQ(currency->RowCount(), 1);
    currency->ExecCard = [this](TPartClientsEditForm2015 &card) { return cards.takeFirst()(card.Model); };
    cards << typeClient("00100", "4600 000100");
    currency->AddClientExecute();
    EXPECT_EQ(currency->RowCount(), 2);
    EXPECT_EQ(count("market = 'C' AND cl_code = '00100'"), 1);
}

TEST_F(RegisterE2E, EachResultCodeShowsItsMessageAndTheCardAgain)
{
    open();
    struct Case {
        int code;
        QString box;
    };
    const Case cases[] = {
        {result::TradeCodeExists, "Error: Ошибка: клиент (учредитель ДУ) с таким торговым кодом уже существует!"},
        {result::IdentExists, "Error: Ошибка: клиент (учредитель ДУ) с такими идентификационными данными уже существует!"},
        {result::DuplicateIndex,
         "Error: Ошибка: клиент (учредитель ДУ) с такими идентификационными данными уже существует!"},
        {result::BadData, "Error: Ошибка: не корректно заполнены данные!!!"},
        {result::NotStored, "Error: Ошибка: не удалось внести данные!"},
        {-77, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        fault("part_client_add2015", c.code);
        boxes.clear();
        shown = 0;
        QString again;
        cards << typeClient("00110", "4600 000110") << [&again](CardModel &m) {
            again = m.text("cl_code"); // the card comes back with the entries as typed
            return int(QDialog::Rejected);
        };
        w->AddClientExecute();
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(again, "00110");
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
    clearFaults();
    EXPECT_EQ(w->RowCount(), 3);
    // a refused change rereads the list on the same client and shows the card again
    select("00011");
    QString code;
    cards << [](CardModel &m) {
        m.setText("cl_doc_num", "4500 123456"); // the document of 00010
        m.setListCode("CBcl_doc", "P");
        m.LegalPerson = false;
        m.NaturalPerson = true;
        return int(QDialog::Accepted);
    } << [&code](CardModel &m) {
        code = m.text("cl_code");
        return int(QDialog::Rejected);
    };
    boxes.clear();
    w->EditClientExecute();
    EXPECT_EQ(code, "00011");
    EXPECT_EQ(shownCode(), "00011");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("идентификационными")));
}

// The register just opened marks its first client, current and selected,
// and "Изменить" takes that client: the row the actions take is the row the
// user sees marked.
TEST_F(RegisterE2E, TheOpenedRegisterMarksTheClientItsActionsTake)
{
    open();
    ASSERT_GT(w->RowCount(), 1);
    const QModelIndexList marked = w->Grid->selectionModel()->selectedRows();
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked[0].row(), 0);
    EXPECT_EQ(w->Grid->currentIndex().row(), 0);
    const QString first = RowText(w->Row(0), 8).trimmed();
    QString taken;
    cards << [&](CardModel &m) {
        taken = m.text("cl_code");
        return int(QDialog::Rejected);
    };
    w->EditClientExecute();
    EXPECT_EQ(taken, first);
}

TEST_F(RegisterE2E, ChangeAndViewFillTheCardFromTheChosenRow)
{
    open();
    select("00011");
    cards << [](CardModel &m) {
        EXPECT_EQ(m.text("cl_code"), "00011");
        EXPECT_TRUE(m.LegalPerson);
        EXPECT_TRUE(m.box("ElGB_trustee"));
        EXPECT_EQ(m.OkCaption, QStringLiteral("Изменить"));
        EXPECT_FALSE(m.Enabled("cl_code"));
        EXPECT_EQ(m.listText("CB_ResAdd"), QStringLiteral("договор с клиентом"));
        EXPECT_EQ(m.text("Ed_Aggr"), QStringLiteral("Договор 11/15"));
        m.setText("CommentsEdit", QStringLiteral("Новый комментарий"));
        return int(QDialog::Accepted);
    };
    w->EditClientExecute();
    EXPECT_EQ(value("SELECT comments || '|' || upd_count FROM part_clients2015 WHERE cl_code = '00011'"),
              QStringLiteral("Новый комментарий|1"));

    // a client without a document type shows none, whatever the card showed before
    ASSERT_TRUE(sim().db().exec("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, cl_type, cl_cit, "
                                "cl_country) VALUES (1, 'F', 'MC0001', '00013', 'I', 'R', '643')")
                    .ok());
    w->UpdBtnClick();
    int docOfView = -2;
    bool okShown = true;
    cards << [](CardModel &) { return int(QDialog::Rejected); }
          << [&](CardModel &m) {
                 docOfView = m.list("CBcl_doc");
                 okShown = m.OkVisible;
                 return int(QDialog::Rejected);
             };
    select("00011");
    w->ViewClientExecute();
    select("00013");
    emit w->Grid->doubleClicked(w->Grid->currentIndex());
    EXPECT_EQ(docOfView, -1);
    EXPECT_FALSE(okShown);
}

TEST_F(RegisterE2E, SpaceOpensTheClientForChangeInACardThatFitsTheScreen)
{
    open();
    w->resize(1000, 500);
    w->show();
    select("00011");
    w->Grid->setFocus();
    QString opened;
    QStringList outside;
    w->ExecCard = [&](TPartClientsEditForm2015 &card) {
        ++shown;
        opened = card.Model.text("cl_code");
        card.show();
        QCoreApplication::processEvents();
        // the card fits a 1280x800 screen and the screen it is on, buttons in view
        const QRect screen = card.screen()->availableGeometry();
        EXPECT_LE(card.minimumSizeHint().width(), 1280);
        EXPECT_LE(card.minimumSizeHint().height(), 800 - 48);
        EXPECT_LE(card.width(), screen.width());
        EXPECT_LE(card.height(), screen.height());
        for (QWidget *b : {static_cast<QWidget *>(card.BitBtn1), static_cast<QWidget *>(card.CancelBtn)})
            if (!card.rect().contains(QRect(b->mapTo(&card, QPoint(0, 0)), b->size())))
                outside << b->objectName();
        card.hide();
        return int(QDialog::Rejected);
    };
    QTest::keyClick(w->Grid, Qt::Key_Space);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(opened, "00011");
    EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
    EXPECT_FALSE(w->Searcher->Searching());
    // typing still searches
    QTest::keyClicks(w->Grid, "0001");
    EXPECT_TRUE(w->Searcher->Searching());
    QTest::keyClick(w->Searcher, Qt::Key_Escape);
    EXPECT_EQ(shown, 1);
}

// The card opens at the size its inputs need, as far as the screen has room:
// in each direction its inputs are whole, or the card takes the screen's
// height or width and only then scrolls that way. Before, the card opened at
// 526x386 with both scroll bars and its right column cut on any screen.
TEST_F(RegisterE2E, TheCardOpensAtTheSizeOfItsInputsWithinTheScreen)
{
    open();
    w->resize(1000, 500);
    w->show();
    select("00011");
    QStringList faults;
    w->ExecCard = [&](TPartClientsEditForm2015 &card) {
        ++shown;
        card.show();
        QCoreApplication::processEvents();
        auto *scroll = card.findChild<QScrollArea *>("CardScroll");
        EXPECT_NE(scroll, nullptr);
        if (!scroll)
            return int(QDialog::Rejected);
        const QSize need = scroll->widget()->sizeHint();
        const QSize has = scroll->widget()->size();
        const QRect screen = card.screen()->availableGeometry();
        const QSize room = screen.size() - QSize(24, 48);
        if (!screen.contains(card.geometry()))
            faults << QStringLiteral("the card at %1,%2 %3x%4 leaves the screen")
                          .arg(card.x())
                          .arg(card.y())
                          .arg(card.width())
                          .arg(card.height());
        if (has.width() < need.width() && card.width() < room.width())
            faults << QStringLiteral("inputs cut to a width of %1 of %2, card %3 wide")
                          .arg(has.width())
                          .arg(need.width())
                          .arg(card.width());
        if (has.height() < need.height() && card.height() < room.height())
            faults << QStringLiteral("inputs cut to a height of %1 of %2, card %3 high")
                          .arg(has.height())
                          .arg(need.height())
                          .arg(card.height());
        if (scroll->horizontalScrollBar()->isVisible() && card.width() < room.width())
            faults << QStringLiteral("a horizontal scroll bar in a card narrower than the screen");
        if (scroll->verticalScrollBar()->isVisible() && card.height() < room.height())
            faults << QStringLiteral("a vertical scroll bar in a card lower than the screen");
        card.hide();
        return int(QDialog::Rejected);
    };
    w->ViewClientExecute();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// In the register's grid of whole rows Down and Up go from record to record:
// each row's dealer code and registration code both begin with "MC", and
// Down goes to the next client, not to the same row's second match.
TEST_F(RegisterE2E, SearchDownAndUpGoFromRecordToRecord)
{
    open();
    w->resize(1000, 500);
    w->show();
    select("00012");
    w->Grid->setFocus();
    QTest::keyClicks(w->Grid, "mc");
    QTRY_COMPARE(shownCode(), QStringLiteral("00010"));
    EXPECT_EQ(w->Grid->currentIndex().column(), 7);
    QTest::keyClick(w->Searcher, Qt::Key_Down);
    EXPECT_EQ(shownCode().toStdString(), "00011");
    QTest::keyClick(w->Searcher, Qt::Key_PageDown);
    EXPECT_EQ(shownCode().toStdString(), "00012");
    QTest::keyClick(w->Searcher, Qt::Key_Down); // no record after the last
    EXPECT_EQ(shownCode().toStdString(), "00012");
    // Up takes the previous record from its last column
    QTest::keyClick(w->Searcher, Qt::Key_Up);
    EXPECT_EQ(shownCode().toStdString(), "00011");
    EXPECT_EQ(w->Grid->currentIndex().column(), 53);
    QTest::keyClick(w->Searcher, Qt::Key_Return);
    EXPECT_FALSE(w->Searcher->Searching());
    EXPECT_EQ(shownCode().toStdString(), "00011");
}

TEST_F(RegisterE2E, RemovesWithABasisAndRemovesAll)
{
    open();
    select("00012");
    QStringList bases;
    cards << [&bases](CardModel &m) {
        bases = m.Bases;
        EXPECT_EQ(m.list("CB_ResAdd"), int(m.Bases.size()) - 1);
        EXPECT_FALSE(m.OkVisible);
        return int(TPartClientsEditForm2015::Abort);
    };
    answers << platform::BoxButton::No; // the card again
    cards << [](CardModel &) { return int(TPartClientsEditForm2015::Abort); };
    w->DelClient->trigger();
    EXPECT_EQ(bases, (QStringList{QStringLiteral("иное"), QStringLiteral("расторжение договора с клиентом"),
                                  QStringLiteral("решение контролирующего органа")}));
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Confirm: Удалить клиента с торговым кодом \"00012\" ?"),
                                  QStringLiteral("Confirm: Удалить клиента с торговым кодом \"00012\" ?")}));
    EXPECT_EQ(w->RowCount(), 2);
    EXPECT_EQ(count("cl_code = '00012'"), 0);

    boxes.clear();
    w->DelAllClients->trigger();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Confirm: Удалить всех клиентов?")});
    EXPECT_EQ(w->RowCount(), 0);
    EXPECT_EQ(count("part_id = 1 AND market = 'F'"), 0);
    EXPECT_EQ(count("market = 'C'"), 1);
    // an empty list leaves add, import and refresh
    for (QAction *a : {w->EditClient, w->ViewClient, w->DelClient, w->DelAllClients, w->Export, w->SearchAction})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->AddClient->isEnabled());
    EXPECT_TRUE(w->Import->isEnabled());
    EXPECT_TRUE(w->UpdBtn->isEnabled());
}

TEST_F(RegisterE2E, AFailedBasesLoadActsOnTheChosenClient)
{
    open();
    fault("part_client_basis", -100);
    select("00010");
    QString carded;
    cards << [&carded](CardModel &m) {
        carded = m.text("cl_code");
        m.setText("CommentsEdit", QStringLiteral("выбранный"));
        return int(QDialog::Accepted);
    };
    w->EditClientExecute();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Не корректные данные в Basis !!!")});
    EXPECT_EQ(carded, "00010");
    EXPECT_EQ(value("SELECT comments FROM part_clients2015 WHERE cl_code = '00010'"), QStringLiteral("выбранный"));
    EXPECT_EQ(value("SELECT comments FROM part_clients2015 WHERE cl_code = '00012'"), QStringLiteral("Нерезидент"));
}

// The removal shows the card whatever the bases procedure gives: after its
// failure (its box first, the list empty), with one basis (the first entry
// goes, none is left to choose) and with none; the basis that the removal
// records is the one chosen, none when the list is empty.
TEST_F(RegisterE2E, TheRemovalCardComesWhateverTheBasesGive)
{
    const struct {
        const char *name;
        bool fail;
        const char *keptBases; // ids of the demo bases the exchange keeps
        QStringList boxes, bases;
        int chosen;
        const char *recorded;
    } cases[] = {
        {"the bases fail", true, "1, 2, 3, 4", {QStringLiteral("Error: Не корректные данные в Basis !!!")}, {}, -1, "<null>"},
        {"one basis", false, "3", {}, {}, -1, "<null>"},
        {"no basis", false, "0", {}, {}, -1, "<null>"},
        {"two bases", false, "2, 4", {}, {QStringLiteral("решение контролирующего органа")}, 0, "решение контролирующего органа"},
    };
    open();
    const QString ask = QStringLiteral("Confirm: Удалить клиента с торговым кодом \"00011\" ?");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearFaults();
        if (c.fail)
            fault("part_client_basis", -100);
        ASSERT_NO_FATAL_FAILURE(keepBases(QString::fromLatin1(c.keptBases)));
        w->UpdBtnClick();
        select("00011");
        boxes.clear();
        shown = 0;
        QStringList bases;
        int chosen = -2;
        QString label;
        bool deleteShown = false;
        // the card closed with "Отмена" removes nothing
        cards << [&](CardModel &m) {
            bases = m.Bases;
            chosen = m.list("CB_ResAdd");
            label = w->Card()->Label_ResAdd->text();
            deleteShown = !w->Card()->BitBtnDel->isHidden() && w->Card()->BitBtnDel->isEnabled();
            return int(QDialog::Rejected);
        };
        w->DelClient->trigger();
        EXPECT_EQ(shown, 1); // the card, every time
        EXPECT_EQ(boxes.join('\n').toStdString(), c.boxes.join('\n').toStdString());
        EXPECT_EQ(bases.join('\n').toStdString(), c.bases.join('\n').toStdString());
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(label.toStdString(), "Основания для удаления");
        EXPECT_TRUE(deleteShown);
        EXPECT_EQ(count("cl_code = '00011'"), 1);

        // "Удалить" on the card and "Yes" record the basis shown (the delete
        // fails here, so that the record stays to be read)
        fault("part_client_del2015", -101);
        boxes.clear();
        cards << [](CardModel &) { return int(TPartClientsEditForm2015::Abort); };
        w->DelClient->trigger();
        EXPECT_EQ(boxes.join('\n').toStdString(),
                  (QStringList(c.boxes) << ask << QStringLiteral("Error: Не удалось удалить запись !!!"))
                      .join('\n')
                      .toStdString());
        EXPECT_EQ(value("SELECT coalesce(resum_del, '<null>') FROM part_clients2015 WHERE cl_code = '00011'")
                      .toStdString(),
                  c.recorded);
    }
}

TEST_F(RegisterE2E, FailedRemovalStepsAreReportedAndTheListReread)
{
    open();
    fault("part_client_updresum2015", -100);
    fault("part_client_del2015", -101);
    select("00011");
    cards << [](CardModel &) { return int(TPartClientsEditForm2015::Abort); };
    w->RemoveClient();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Confirm: Удалить клиента с торговым кодом \"00011\" ?"),
                                  QStringLiteral("Error: Не удалось обновить запись !!!"),
                                  QStringLiteral("Error: Не удалось удалить запись !!!")}));
    EXPECT_EQ(w->RowCount(), 3);
    EXPECT_EQ(shownCode(), "00012"); // reread, on the last row
}
