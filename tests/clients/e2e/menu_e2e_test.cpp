// The registers behind the report module's menu: one window per market,
// brought to the front by its item; and pictures of the register and the card
// for the closing note when TARVO_SCREENSHOTS names a folder; the removal
// through the register's button, its boxes and its card.
#include "client_fixture.h"

#include "clients/PartClients2015.h"
#include "clients/PartClientsEdit2015.h"
#include "clients/client_windows.h"
#include "reports/Ral_Main.h"
#include "reports/e2e/scoped_answer.h"
#include "support/modal_answer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace clients;

namespace {

class MenuE2E : public clienttest::ClientE2E {
protected:
    // The report module's main window, logged on, with the stock market's
    // register opened by its menu item (boxes answered by the fixture when
    // hookTheBoxes); null, with the reason, when the register does not open.
    TPartClientsForm2015 *openStockRegister(std::unique_ptr<reports::TRal_mn> &main, bool hookTheBoxes)
    {
        main = std::make_unique<reports::TRal_mn>();
        main->WorkDir = dir().path();
        logOn();
        if (hookTheBoxes)
            hookBoxes();
        RegisterClientWindows(main->MdiArea, main->Openers, main->Folders);
        main->resize(1280, 800);
        main->show();
        main->Item("N_F")->setVisible(true);
        main->Item("N_F")->trigger();
        QMdiSubWindow *sub = main->MdiArea->activeSubWindow();
        auto *reg = sub ? qobject_cast<TPartClientsForm2015 *>(sub->widget()) : nullptr;
        if (!reg)
            ADD_FAILURE() << "the stock market's register did not open";
        return reg;
    }
};

} // namespace

TEST_F(MenuE2E, OneRegisterPerMarketBroughtToTheFront)
{
    auto main = std::make_unique<reports::TRal_mn>();
    main->WorkDir = dir().path(); // the program's files go to the test's own folder
    logOn();
    hookBoxes();
    RegisterClientWindows(main->MdiArea, main->Openers, main->Folders);
    main->resize(1280, 800);
    main->show();
    main->Item("N_F")->setVisible(true);
    main->Item("N_V")->setVisible(true);
    main->Item("N_F")->trigger();
    main->Item("N_V")->trigger();
    main->Item("N_F")->trigger();
    const auto subs = main->MdiArea->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    auto *stock = qobject_cast<TPartClientsForm2015 *>(main->MdiArea->activeSubWindow()->widget());
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->FMarket, "F");
    EXPECT_EQ(stock->windowTitle(), QStringLiteral("Клиенты и учредители доверительного управления -  \"F\" - "
                                                   "Клиенты на фондовом рынке"));
    EXPECT_EQ(stock->RowCount(), 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOTS");
    if (shots.isEmpty())
        return;
    main->MdiArea->activeSubWindow()->resize(1100, 420);
    stock->Grid->setCurrentIndex(stock->Grid->model()->index(1, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->grab().save(shots + "/clients_register.png"));
    stock->ExecCard = [&shots](TPartClientsEditForm2015 &card) {
        card.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(card.grab().save(shots + "/clients_card.png"));
        card.hide();
        return int(QDialog::Rejected);
    };
    stock->ViewClientExecute();
    // the register maximised in a main window as large as the screen, every item of the menu shown
    for (const char *item : {"N5", "N2", "N3", "XML1", "N6"})
        main->Item(item)->setVisible(true);
    main->resize(1600, 1000);
    main->MdiArea->activeSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->grab().save(shots + "/clients_register_maximised.png"));
    main->resize(1024, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->grab().save(shots + "/clients_register_maximised_1024.png"));
}

// The register opens at the size it asks for, 900 x 500, widened to its
// seven columns side by side in view (before, the main area gave it the few
// hundred pixels its layout asks for: one and a half columns shown); in a
// main area too small for it, it stays inside the area. A picture of it as it
// opens when TARVO_SCREENSHOT_DIR names a folder.
TEST_F(MenuE2E, TheRegisterOpensAtTheSizeItAsksForWithItsColumnsInView)
{
    std::unique_ptr<reports::TRal_mn> main;
    TPartClientsForm2015 *reg = openStockRegister(main, true);
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg->RowCount(), 3);
    EXPECT_EQ(reg->height(), 500);
    EXPECT_GE(reg->width(), 900);
    EXPECT_TRUE(main->MdiArea->viewport()->rect().contains(reg->parentWidget()->geometry()));
    const int shown = reg->Grid->viewport()->width();
    QStringList cut;
    for (int c = 0; c < reg->Grid->model()->columnCount(); ++c)
        if (!reg->Grid->isColumnHidden(c) && reg->Grid->columnViewportPosition(c) + reg->Grid->columnWidth(c) > shown)
            cut << reg->Grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
    // a main area smaller than the register: the window stays inside it
    main->resize(700, 450);
    main->Item("N_V")->setVisible(true);
    main->Item("N_V")->trigger();
    QMdiSubWindow *currency = main->MdiArea->activeSubWindow();
    ASSERT_NE(currency, nullptr);
    EXPECT_TRUE(main->MdiArea->viewport()->rect().contains(currency->geometry())) << currency->width() << "x" << currency->height();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    currency->close();
    main->resize(1280, 800);
    reg->Grid->setCurrentIndex(reg->Grid->model()->index(1, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->grab().save(shots + "/clients_register_as_opened.png"));
}

// A maximised register leaves the main window's menu bar its whole width: in
// a main window just wide enough for every item of the menu, "Выход" stays in
// view when the register is maximised, and in one of 1600x1000 (before, the
// register's window buttons went into the menu bar and pushed "Выход" behind
// the menu bar's overflow button).
TEST_F(MenuE2E, AMaximisedRegisterLeavesExitInTheMenuBar)
{
    auto main = std::make_unique<reports::TRal_mn>();
    main->WorkDir = dir().path();
    logOn();
    hookBoxes();
    RegisterClientWindows(main->MdiArea, main->Openers, main->Folders);
    for (const char *item : {"N5", "N2", "N3", "N_F", "N_V", "XML1", "N6"})
        main->Item(item)->setVisible(true);
    main->resize(1600, 1000);
    main->show();
    main->Item("N_F")->trigger();
    ASSERT_NE(main->MdiArea->activeSubWindow(), nullptr);
    QMenuBar *bar = main->menuBar();
    const auto exitShown = [&]() -> std::string {
        QCoreApplication::processEvents();
        const QRect exit = bar->actionGeometry(main->Item("N8"));
        const auto *more = bar->findChild<QWidget *>(QStringLiteral("qt_menubar_ext_button"));
        if (more && more->isVisible())
            return "the overflow button shows";
        if (!exit.isValid() || !bar->rect().contains(exit))
            return "\"Выход\" outside the menu bar";
        for (const Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner})
            if (const QWidget *c = bar->cornerWidget(corner); c && c->isVisible() && c->geometry().intersects(exit))
                return "\"Выход\" under a corner widget";
        return {};
    };
    main->resize(bar->sizeHint().width() + 4, 700);
    ASSERT_EQ(exitShown(), "");
    main->MdiArea->activeSubWindow()->showMaximized();
    EXPECT_EQ(exitShown(), "");
    main->resize(1600, 1000);
    EXPECT_EQ(exitShown(), "");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// "Удалить" in the register as the menu opens it, with the boxes and the card
// as the user meets them: whatever the exchange's bases procedure gives, the
// user sees the card, after the box that tells of a failed load; with one
// basis or none the card's basis list is empty and nothing is chosen; its
// "Удалить" and "Yes" then remove the client. Pictures of the box and the
// card go to TARVO_SCREENSHOTS when it names a folder.
TEST_F(MenuE2E, RemoveShowsTheCardWhateverTheBasesGive)
{
    std::unique_ptr<reports::TRal_mn> main;
    auto *reg = openStockRegister(main, false);
    ASSERT_NE(reg, nullptr);
    auto *remove = reg->findChild<QPushButton *>(QStringLiteral("DelClientBtn"));
    ASSERT_NE(remove, nullptr);
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOTS");

    struct CardSeen {
        bool seen = false;
        QString code, label;
        QStringList bases;
        int chosen = -2;
        bool removeShown = false, okShown = true;
    };
    const struct {
        const char *name;
        bool fail;
        const char *keptBases; // ids of the demo bases the exchange keeps
        bool removeOnCard;
    } cases[] = {
        {"bases_fail", true, "1, 2, 3, 4", false},
        {"one_basis", false, "3", false},
        {"no_basis", false, "0", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearFaults();
        if (c.fail)
            fault("part_client_basis", -100);
        ASSERT_NO_FATAL_FAILURE(keepBases(QString::fromLatin1(c.keptBases)));
        reg->UpdBtn->click();
        for (int r = 0; r < reg->RowCount(); ++r)
            if (RowText(reg->Row(r), 8).trimmed() == QLatin1String("00011"))
                reg->Grid->setCurrentIndex(reg->Grid->model()->index(r, 8));
        ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), "00011");

        auto card = std::make_shared<CardSeen>();
        auto question = std::make_shared<testsupport::SeenBox>();
        const auto answerCard = [&, card, question, c](QWidget *w) {
            auto *form = qobject_cast<TPartClientsEditForm2015 *>(w);
            if (!form) {
                w->close();
                return;
            }
            card->seen = true;
            card->code = form->findChild<QLineEdit *>(QStringLiteral("cl_code"))->text();
            card->label = form->findChild<QLabel *>(QStringLiteral("Label_ResAdd"))->text();
            auto *list = form->findChild<QComboBox *>(QStringLiteral("CB_ResAdd"));
            for (int i = 0; i < list->count(); ++i)
                card->bases << list->itemText(i);
            card->chosen = list->currentIndex();
            card->removeShown = form->BitBtnDel->isVisible() && form->BitBtnDel->isEnabled();
            card->okShown = form->BitBtn1->isVisible();
            if (!shots.isEmpty()) {
                EXPECT_TRUE(form->grab().save(shots + QStringLiteral("/clients_remove_%1_card.png").arg(c.name)));
            }
            if (!c.removeOnCard) {
                form->CancelBtn->click();
                return;
            }
            // "Удалить" asks, and "Yes" removes
            testsupport::answerNextModal([question](QWidget *box) {
                question->seen = true;
                question->caption = box->windowTitle();
                if (auto *b = qobject_cast<QMessageBox *>(box))
                    question->text = b->text();
                if (auto *yes = box->findChild<QAbstractButton *>(QStringLiteral("buttonYes")))
                    yes->click();
                else
                    box->close();
            });
            form->BitBtnDel->click();
        };
        auto failure = std::make_shared<testsupport::SeenBox>();
        if (c.fail) {
            testsupport::answerNextModal([&, failure, answerCard, c](QWidget *box) {
                failure->seen = true;
                failure->caption = box->windowTitle();
                if (auto *b = qobject_cast<QMessageBox *>(box)) {
                    failure->text = b->text();
                    for (QAbstractButton *button : b->buttons())
                        failure->buttons << button->objectName();
                }
                if (!shots.isEmpty()) {
                    EXPECT_TRUE(box->grab().save(shots + QStringLiteral("/clients_remove_%1_box.png").arg(c.name)));
                }
                testsupport::answerNextModal(answerCard); // the card comes after the box
                if (auto *cancel = box->findChild<QAbstractButton *>(QStringLiteral("buttonCancel")))
                    cancel->click();
                else
                    box->close();
            });
        } else {
            testsupport::answerNextModal(answerCard);
        }
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(card->seen && !QApplication::activeModalWidget(), 20000);

        EXPECT_EQ(failure->seen, c.fail);
        if (c.fail) {
            EXPECT_EQ(failure->caption, "Error");
            EXPECT_EQ(failure->text.toStdString(), "Не корректные данные в Basis !!!");
            EXPECT_EQ(failure->buttons, QStringList{"buttonCancel"});
        }
        EXPECT_EQ(card->code, "00011");
        EXPECT_EQ(card->label.toStdString(), "Основания для удаления");
        EXPECT_EQ(card->bases.join('\n').toStdString(), "");
        EXPECT_EQ(card->chosen, -1);
        EXPECT_TRUE(card->removeShown);
        EXPECT_FALSE(card->okShown);
        if (c.removeOnCard) {
            EXPECT_EQ(question->caption, "Confirm");
            EXPECT_EQ(question->text.toStdString(), "Удалить клиента с торговым кодом \"00011\" ?");
            EXPECT_EQ(count("cl_code = '00011'"), 0);
            EXPECT_EQ(reg->RowCount(), 2);
        } else {
            EXPECT_FALSE(question->seen);
            EXPECT_EQ(count("cl_code = '00011'"), 1);
        }
    }
}

// The card as "Добавить" of the register opens it from the menu, used with
// the keyboard: every list, text and inner box of a box is live exactly while
// the box is ticked, so a choice cannot be made in an unticked box, and
// unticking a box empties what was chosen in it. The add then stores what the
// inputs hold: nothing the user chose in an unticked box, but the
// second-level client's citizenship and country that the citizenship rule
// fills while "Брокер" is unticked, and the broker's incapacity box with its
// passport, which keeps its tick when "Брокер" is unticked.
TEST_F(MenuE2E, TheCardsListsAreLiveOnlyInATickedBox)
{
    std::unique_ptr<reports::TRal_mn> main;
    auto *reg = openStockRegister(main, true);
    ASSERT_NE(reg, nullptr);
    auto *add = reg->findChild<QPushButton *>(QStringLiteral("AddClientBtn"));
    ASSERT_NE(add, nullptr);

    // every box with the boxes around it, and what it holds
    struct Box {
        const char *name;
        QStringList around; // outermost first
    };
    const Box cardBoxes[] = {
        {"ElGB_bank", {}},
        {"ElGB_invalid", {}},
        {"ElGB_trustee", {}},
        {"ElGB_tr_uk_pfr", {"ElGB_trustee"}},
        {"ElGB_tr_cl_npf", {"ElGB_trustee"}},
        {"ElGB_tr_type", {"ElGB_trustee"}},
        {"ElGB_broker", {}},
        {"ElGB_broker_trustee_type", {"ElGB_broker"}},
        {"ElGB_b_tr_uk_pfr", {"ElGB_broker", "ElGB_broker_trustee_type"}},
        {"ElGB_b_tr_cl_npf", {"ElGB_broker", "ElGB_broker_trustee_type"}},
        {"ElGB_b_tr_type", {"ElGB_broker", "ElGB_broker_trustee_type"}},
        {"ElGB_br_invalid", {"ElGB_broker"}},
    };
    QStringList faults;
    bool seen = false;
    rptest::ScopedAnswers watch; // the watches of the card's end end with the test
    testsupport::answerNextModal([&](QWidget *w) {
        auto *card = qobject_cast<TPartClientsEditForm2015 *>(w);
        if (!card) {
            w->close();
            return;
        }
        seen = true;
        const auto group = [card](const QString &name) { return card->findChild<QGroupBox *>(name); };
        // a click on a box's tick, as Space on the focused box gives it
        const auto tick = [&](const QString &name, bool on) {
            QGroupBox *g = group(name);
            if (g->isChecked() != on)
                QTest::keyClick(g, Qt::Key_Space);
            if (g->isChecked() != on)
                faults << QStringLiteral("%1 could not be %2").arg(name, on ? "ticked" : "unticked");
        };
        // the inputs a box holds directly
        const auto held = [card](const QString &box) {
            QList<QWidget *> out;
            for (const CardModel::Input &in : CardModel::Inputs())
                if (in.parent == box)
                    out << card->Inputs.value(in.name);
            return out;
        };
        const auto expectLive = [&](const Box &b, bool live, const char *when) {
            for (QWidget *in : held(QString::fromLatin1(b.name)))
                if (in->isEnabled() != live)
                    faults << QStringLiteral("%1 %2: %3 %4").arg(b.name, when, in->objectName(), live ? "greyed" : "live");
        };
        // a user's pick in each list: Down on the list
        const auto pick = [&](const Box &b) {
            for (QWidget *in : held(QString::fromLatin1(b.name)))
                if (auto *c = qobject_cast<QComboBox *>(in))
                    QTest::keyClick(c, Qt::Key_Down);
        };
        // the lists' choices (the citizenship rule may have put one into an
        // unticked box's list; the user cannot)
        const auto choices = [&](const Box &b) {
            QStringList out;
            for (QWidget *in : held(QString::fromLatin1(b.name)))
                if (auto *c = qobject_cast<QComboBox *>(in))
                    out << c->objectName() + QLatin1Char('=') + c->currentText();
            return out;
        };
        const auto chosen = [&](const Box &b) {
            QStringList out;
            for (QWidget *in : held(QString::fromLatin1(b.name)))
                if (auto *c = qobject_cast<QComboBox *>(in); c && c->currentIndex() >= 0)
                    out << c->objectName();
            return out;
        };
        for (const Box &b : cardBoxes) {
            for (const QString &outer : b.around)
                tick(outer, true);
            expectLive(b, false, "unticked");
            const QStringList before = choices(b);
            pick(b);
            if (choices(b) != before)
                faults << QStringLiteral("%1 unticked: chosen %2").arg(b.name, choices(b).join(", "));
            tick(b.name, true);
            expectLive(b, true, "ticked");
            pick(b);
            tick(b.name, false);
            expectLive(b, false, "unticked again");
            if (!chosen(b).isEmpty())
                faults << QStringLiteral("%1 unticked again: kept %2").arg(b.name, chosen(b).join(", "));
            for (auto o = b.around.rbegin(); o != b.around.rend(); ++o)
                tick(*o, false);
        }
        // a client with "Брокер" unticked after its lists were picked, and the
        // trust manager ticked around an unticked pension-fund box
        tick("ElGB_broker", true);
        QTest::keyClick(card->Inputs.value("CBb_cl_type"), Qt::Key_Down); // "I "
        QTest::keyClick(card->Inputs.value("CBb_cl_type"), Qt::Key_Down); // "E"
        QTest::keyClick(card->Inputs.value("CBbr_bank"), Qt::Key_Down);
        QTest::keyClick(card->Inputs.value("CBbr_bank"), Qt::Key_Down); // "1"
        tick("ElGB_br_invalid", true);
        QTest::keyClicks(card->Inputs.value("br_invalid_passport"), "BR1");
        tick("ElGB_broker", false);
        QTest::keyClick(card->Inputs.value("CBb_cl_type"), Qt::Key_Down);
        QTest::keyClick(card->Inputs.value("CBbr_bank"), Qt::Key_Down);
        tick("ElGB_trustee", true);
        QTest::keyClick(card->Inputs.value("CBtr_clnpf_cod"), Qt::Key_Down);
        QTest::keyClick(card->Inputs.value("CBtrustee_type"), Qt::Key_Down);
        QTest::keyClicks(card->Inputs.value("cl_code"), "00120");
        QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
        QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
        QTest::keyClicks(card->Inputs.value("cl_doc_num"), "4600 000120");
        if (const QString shots = qEnvironmentVariable("TARVO_SCREENSHOTS"); !shots.isEmpty()) {
            card->resize(1280, 760);
            if (auto *scroll = card->findChild<QScrollArea *>(QStringLiteral("CardScroll")))
                scroll->ensureWidgetVisible(card->Inputs.value("CBbr_bank"));
            QCoreApplication::processEvents();
            EXPECT_TRUE(card->grab().save(shots + "/clients_card_unticked_boxes.png"));
        }
        // the add closes the card; a card kept open (a refused OK) or shown
        // again (a refused add) is told and closed, while the test runs
        watch.next([&faults](QWidget *again) {
            faults << QStringLiteral("the card came again");
            again->close();
        });
        QTimer::singleShot(5000, watch.owner(), [card, &faults] {
            if (card->isVisible()) {
                faults << QStringLiteral("the card stayed open");
                card->reject();
            }
        });
        QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(add, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(seen && !QApplication::activeModalWidget(), 20000);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(value("SELECT broker || '|' || coalesce(b_cl_type, '-') || '|' || coalesce(b_bank, '-') || '|' || "
                    "coalesce(b_cl_cit, '-') || '|' || coalesce(b_cl_country, '-') || '|' || "
                    "b_invalid || '|' || coalesce(b_i_inv_pass, '-') || '|' || trustee || '|' || "
                    "coalesce(tr_cl_npf, '-') || '|' || coalesce(tr_clnpf_cod, '-') || '|' || coalesce(tr_type, '-') "
                    "FROM part_clients2015 WHERE cl_code = '00120'")
                  .toStdString(),
              "0|-|-|R|643|1|BR1|1|0|-|-");
}

// A client whose broker's incapacity box is ticked while "Брокер" is not
// (the card keeps that box and its passport when "Брокер" is unticked),
// opened for a change with Space and changed with "Изменить" as it stands:
// the exchange keeps the incapacity flag and passport, as the card sends the
// inputs of its boxes whatever the boxes around them. (Before, the change
// sent the flag "0" and no passport, and the exchange's row lost both.)
TEST_F(MenuE2E, AChangeSendsTheBoxesInputsWhateverTheBoxesAroundThem)
{
    ASSERT_TRUE(sim().db().exec("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, cl_type, cl_doc, "
                                "cl_doc_num, cl_cit, cl_country, trustee, broker, b_invalid, b_i_inv_pass) VALUES (1, 'F', "
                                "'MC0001', '00014', 'I', 'P', '4600 000014', 'R', '643', '0', '0', '1', 'BR7')")
                    .ok());
    std::unique_ptr<reports::TRal_mn> main;
    auto *reg = openStockRegister(main, true);
    ASSERT_NE(reg, nullptr);
    for (int r = 0; r < reg->RowCount(); ++r)
        if (RowText(reg->Row(r), 8).trimmed() == QLatin1String("00014"))
            reg->Grid->setCurrentIndex(reg->Grid->model()->index(r, 8));
    ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), "00014");
    QStringList seen;
    testsupport::answerNextModal([&](QWidget *w) {
        auto *card = qobject_cast<TPartClientsEditForm2015 *>(w);
        if (!card) {
            w->close();
            return;
        }
        const auto *broker = card->findChild<QGroupBox *>(QStringLiteral("ElGB_broker"));
        const auto *incapacity = card->findChild<QGroupBox *>(QStringLiteral("ElGB_br_invalid"));
        const auto *passport = card->findChild<QLineEdit *>(QStringLiteral("br_invalid_passport"));
        seen << QStringLiteral("%1|%2|%3|%4")
                    .arg(broker->isChecked())
                    .arg(incapacity->isChecked())
                    .arg(incapacity->isEnabled())
                    .arg(passport->text());
        QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
    });
    reg->Grid->setFocus();
    QTest::keyClick(reg->Grid, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
    // the card shows the box ticked and greyed inside the unticked "Брокер"
    EXPECT_EQ(seen.join(", ").toStdString(), "0|1|0|BR7");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(value("SELECT upd_count || '|' || broker || '|' || coalesce(b_invalid, '-') || '|' || "
                    "coalesce(b_i_inv_pass, '-') FROM part_clients2015 WHERE cl_code = '00014'")
                  .toStdString(),
              "1|0|1|BR7");
}
