// freshen: brings the installation in the current folder up to date from the
// exchange's update server. Arguments: AUTO (unattended), RUN=<command>
// (started when the program ends).
#include "platform/message_box.h"
#include "update/FreshenMainFrm.h"
#include "update/command_line.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("freshen"));
    platform::setApplicationTitle(QStringLiteral("Программа обновления ПО ДОРН"));

    const freshen::TCommandLine commandLine = freshen::ParseCommandLine(QApplication::arguments().mid(1));
    freshen::TFreshenMainForm form(commandLine, QDir::currentPath());
    if (!form.FormCreate()) {
        form.FormDestroy();
        return form.ExitCode();
    }
    QObject::connect(
        &form, &freshen::TFreshenMainForm::terminateRequested, &app,
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    if (!commandLine.AutoMode)
        form.show();
    const int rc = QApplication::exec();
    form.FormDestroy();
    return rc != 0 ? rc : form.ExitCode();
}
