#pragma once

// The start of the report module's main window, as its main runs it.
// Header-only: the program and its tests include it.

#include "link/common/ConfigDef.h"
#include "platform/startup_abort.h"
#include "reports/Ral_Main.h"

#include <QStringList>

namespace reports {

// The single-instance guard first: a copy refused because another runs shows
// no main window at all (it hands over to the running copy, or says
// "Программа уже запущена !" when that copy cannot be reached, and ends).
// Then the main window, maximised, and its start-up (the log-on and the
// session). False when the program is to end.
inline bool StartReportModule(TRal_mn &mainWindow, const QStringList &arguments)
{
    xlink::CheckSingleInstance(xlink::StopIfRunningFor(arguments));
    if (platform::startupAborted()) {
        mainWindow.Shell()->StopQuietly();
        return false;
    }
    mainWindow.showMaximized();
    // the start-up asks the guard again: this copy holds it by now
    return mainWindow.StartUp(arguments) && !platform::startupAborted();
}

} // namespace reports
