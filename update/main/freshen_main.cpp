// freshen: brings the installation in the current folder up to date from the
// exchange's update server. Arguments: AUTO (unattended: no window, so no
// display is needed), RUN=<command> (started when the program ends).
#include "platform/desktop_keys.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "update/FreshenMainFrm.h"
#include "update/command_line.h"
#include "update/freshen_engine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const freshen::TCommandLine commandLine = freshen::ParseCommandLine(args);
    if (commandLine.AutoMode) {
        // no window system at all: the run reports on the standard error
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("freshen"));
        return freshen::RunUnattended(commandLine, QDir::currentPath());
    }

    QApplication app(argc, argv);
    platform::installQtTranslations();
    platform::installDesktopKeys();
    QApplication::setApplicationName(QStringLiteral("freshen"));
    platform::setApplicationTitle(QStringLiteral("Программа обновления ПО ДОРН"));
    freshen::TFreshenMainForm form(commandLine, QDir::currentPath());
    if (!form.FormCreate()) {
        form.FormDestroy();
        return form.ExitCode();
    }
    QObject::connect(
        &form, &freshen::TFreshenMainForm::terminateRequested, &app,
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    form.show();
    const int rc = QApplication::exec();
    form.FormDestroy();
    return rc != 0 ? rc : form.ExitCode();
}
