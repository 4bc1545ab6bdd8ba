#pragma once

// The session values of the report module: set at log-on and read by every
// report and register window for the whole run.

#include <QDate>
#include <QString>

#include <cstdint>
#include <vector>

namespace reports {

struct TRptSectorRec {
    std::int32_t SectorId = 0;
    QString SectorName; // up to 50 characters
    std::int32_t MarketType = 0;
};

extern std::int32_t UserId;
extern std::int32_t PartId;
extern QDate SessionDate;
extern QString FirmCode;
extern std::vector<TRptSectorRec> RptSectors;
extern std::int32_t LoginFailures;

// Every value back to its state before the log-on (tests, a new start).
void ClearSession();

// The process-wide number and date texts of the report module: decimal ".",
// thousands separator a blank, short date "dd.mm.yyyy", fixed month and day
// names.
void SetReportFormats();

} // namespace reports
