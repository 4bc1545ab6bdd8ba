// tarvo_tw: the trader workstation.
#include "link/dialogs/guarded_application.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "platform/startup_abort.h"
#include "workstation/Ral_main.h"
#include "workstation/main/tarvo_tw_modules.h"

#include <QApplication>

int main(int argc, char **argv)
{
    xlink::TGuardedApplication app(argc, argv);
    platform::installQtTranslations();
    QApplication::setApplicationName(QStringLiteral("tarvo_tw"));
    platform::setApplicationTitle(QStringLiteral("Торговая система ДОРН v.11"));

    workstation::TRal_mn mainWindow;
    workstation::InstallModules(mainWindow);
    mainWindow.showMaximized();
    // the start-up of the first show; "terminate" sets the abort flag
    if (!mainWindow.StartUp(QApplication::arguments().mid(1)) || platform::startupAborted())
        return 1;
    return QApplication::exec();
}
