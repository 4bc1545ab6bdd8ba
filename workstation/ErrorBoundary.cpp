/*
 * Writes each handled error as one Qt warning line, "where: reason".
 */
#include "workstation/ErrorBoundary.h"

#include <QtGlobal>

namespace workstation {

void logError(const QString &where, const QString &reason)
{
    qWarning("%s", qPrintable(QStringLiteral("%1: %2").arg(where, reason)));
}

} // namespace workstation
