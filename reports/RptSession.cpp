/*
 * Defines the session and window globals, resets the session to its defaults and installs the
 * report number and date texts.
 */
#include "reports/RptSession.h"

#include "platform/format.h"

namespace reports {

TRptSession RptSession;
TRptForms RptForms;

void ClearSession() { RptSession = TRptSession{}; }

void SetReportFormats()
{
    platform::FormatSettings fs; // the fixed month and day names
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(' ');
    fs.shortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.dateSeparator = QLatin1Char('.');
    // The whole settings are replaced, so every field not set above takes its FormatSettings
    // default.
    platform::formatSettings() = fs;
}

} // namespace reports
