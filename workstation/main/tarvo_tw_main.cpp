// tarvo_tw: the trader workstation.
#include "market/market_windows.h"
#include "orders/OrderDialogs.h"
#include "orders/negotiated/NegotiatedWindows.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"
#include "workstation/Ral_main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvo_tw"));
    platform::setApplicationTitle(QStringLiteral("Торговая система ДОРН v.11"));

    workstation::TRal_mn mainWindow;
    market::Install(mainWindow);
    orders::InstallOrderEntry(mainWindow);
    orders::negotiated::InstallNegotiated(mainWindow);
    mainWindow.showMaximized();
    // the start-up of the first show; "terminate" sets the abort flag
    if (!mainWindow.StartUp(QApplication::arguments().mid(1)) || platform::startupAborted())
        return 1;
    return QApplication::exec();
}
