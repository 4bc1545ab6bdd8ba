// The registers behind the report module's menu: one window per market,
// brought to the front by its item; and pictures of the register and the card
// for the closing note when TARVO_SCREENSHOTS names a folder.
#include "client_fixture.h"

#include "clients/PartClients2015.h"
#include "clients/PartClientsEdit2015.h"
#include "clients/client_windows.h"
#include "reports/Ral_Main.h"

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTableView>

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
