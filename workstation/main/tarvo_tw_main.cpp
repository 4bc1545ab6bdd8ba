// tarvo_tw: the trader workstation.
#include "link/dialogs/guarded_application.h"
#include "platform/desktop_keys.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "workstation/Ral_main.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/main/tarvo_tw_start.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The application object comes first. Translations, keys and names are set up before the main
    // window is built.
    xlink::TGuardedApplication app(argc, argv);
    platform::installQtTranslations();
    platform::installDesktopKeys();
    QApplication::setApplicationName(QStringLiteral("tarvo_tw"));
    platform::setApplicationTitle(QStringLiteral("Торговая система ДОРН v.11"));

    workstation::TRal_mn mainWindow;
    workstation::InstallModules(mainWindow);
    // a refused second copy ends here without showing its window
    if (!workstation::StartWorkstation(mainWindow, QApplication::arguments().mid(1)))
        return 1;
    // Runs the event loop; its return value becomes the exit code.
    return QApplication::exec();
}
