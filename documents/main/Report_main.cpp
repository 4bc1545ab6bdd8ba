// Report: the exchange's report program.
#include "documents/Main.h"
#include "link/dialogs/guarded_application.h"
#include "platform/desktop_keys.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "platform/startup_abort.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The application object comes first; the Qt calls after it need one.
    xlink::TGuardedApplication app(argc, argv);
    platform::installQtTranslations();
    platform::installDesktopKeys();
    QApplication::setApplicationName(QStringLiteral("Report"));
    platform::setApplicationTitle(QStringLiteral("Отчетный модуль ДОРН"));
    documents::TfrmMain mainWindow;
    mainWindow.show();
    // The window is shown before StartUp; a failed start-up or an abort requested during it ends
    // the program with 1 without entering the event loop.
    if (!mainWindow.StartUp() || platform::startupAborted())
        return 1;
    return QApplication::exec();
}
