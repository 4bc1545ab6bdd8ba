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
        card.resize(1200, 700);
        card.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(card.grab().save(shots + "/clients_card.png"));
        card.hide();
        return int(QDialog::Rejected);
    };
    stock->ViewClientExecute();
}
