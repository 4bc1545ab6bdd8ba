// The registers behind the report module's menu: one window per market,
// brought to the front by its item; and pictures of the register and the card
// for the closing note when TARVO_SCREENSHOTS names a folder; the removal
// through the register's button, its boxes and its card.
#include "client_fixture.h"

#include "clients/PartClients2015.h"
#include "clients/PartClientsEdit2015.h"
#include "clients/client_windows.h"
#include "reports/Ral_Main.h"
#include "support/modal_answer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace clients;

using MenuE2E = clienttest::ClientE2E;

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
    auto main = std::make_unique<reports::TRal_mn>();
    main->WorkDir = dir().path();
    logOn();
    RegisterClientWindows(main->MdiArea, main->Openers, main->Folders);
    main->resize(1280, 800);
    main->show();
    main->Item("N_F")->setVisible(true);
    main->Item("N_F")->trigger();
    ASSERT_NE(main->MdiArea->activeSubWindow(), nullptr);
    auto *reg = qobject_cast<TPartClientsForm2015 *>(main->MdiArea->activeSubWindow()->widget());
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
