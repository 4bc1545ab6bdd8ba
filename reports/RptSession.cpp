#include "reports/RptSession.h"

#include "platform/format.h"

namespace reports {

std::int32_t UserId = 0;
std::int32_t PartId = 0;
QDate SessionDate;
QString FirmCode;
std::vector<TRptSectorRec> RptSectors;
std::int32_t LoginFailures = 0;
TRptForms RptForms;

void ClearSession()
{
    UserId = 0;
    PartId = 0;
    SessionDate = QDate();
    FirmCode.clear();
    RptSectors.clear();
    LoginFailures = 0;
}

void SetReportFormats()
{
    platform::FormatSettings fs; // the fixed month and day names
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(' ');
    fs.shortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.dateSeparator = QLatin1Char('.');
    platform::formatSettings() = fs;
}

} // namespace reports
