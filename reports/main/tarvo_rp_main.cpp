// tarvo_rp: the exchange report module.
#include "clients/client_windows.h"
#include "link/dialogs/guarded_application.h"
#include "platform/desktop_keys.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "reports/Ral_Main.h"
#include "reports/RepFrame.h"
#include "reports/main/tarvo_rp_start.h"

#include <QApplication>

// Sets up the guarded application, translations, desktop keys and names. It then builds the main
// window, registers the client windows with its MDI area, and hands a hidden wait box to the
// report code before the start-up and the event loop.
int main(int argc, char **argv)
{
    xlink::TGuardedApplication app(argc, argv);
    platform::installQtTranslations();
    platform::installDesktopKeys();
    QApplication::setApplicationName(QStringLiteral("tarvo_rp"));
    platform::setApplicationTitle(QString());

    reports::TRal_mn mainWindow;
    clients::RegisterClientWindows(mainWindow.MdiArea, mainWindow.Openers, mainWindow.Folders);
    // Declared after the window it is parented to, so it is destroyed first on return.
    reports::TWtBox waitBox(&mainWindow);
    reports::SetWtBox(&waitBox);
    waitBox.hide();
    // a refused second copy ends here without showing its window
    if (!reports::StartReportModule(mainWindow, QApplication::arguments().mid(1)))
        return 1;
    return QApplication::exec();
}
