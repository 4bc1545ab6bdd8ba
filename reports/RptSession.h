#pragma once

// The session values of the report module: set at log-on and read by every
// report and register window for the whole run.

#include <QDate>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

namespace reports {

class TARep_main;
class TCBRep_mn;
class TETC_MAin;
class TFut_Rep_Mn;
class TTARVOFil_mn;
class TWtBox;

struct TRptSectorRec {
    std::int32_t SectorId = 0;
    QString SectorName; // up to 50 characters
    std::int32_t MarketType = 0;
};

// Who is logged on and for which day: set by the log-on, read everywhere.
struct TRptSession {
    std::int32_t UserId = 0;
    std::int32_t PartId = 0;
    QDate SessionDate;
    QString FirmCode;
    std::vector<TRptSectorRec> RptSectors;
    std::int32_t LoginFailures = 0;
};
extern TRptSession RptSession;

// The module's windows that exist once (the units' form variables), in one
// place: each is null until it is made and again once it is gone.
struct TRptForms {
    QPointer<TARep_main> ARep_main;
    QPointer<TCBRep_mn> CBRep_mn;
    QPointer<TETC_MAin> ETC_MAin;
    QPointer<TFut_Rep_Mn> Fut_Rep_Mn;
    QPointer<TTARVOFil_mn> TARVOFil_mn;
    QPointer<TWtBox> WtBox; // the wait box of the report runs
};
extern TRptForms RptForms;

// Every value back to its state before the log-on (tests, a new start).
void ClearSession();

// The process-wide number and date texts of the report module: decimal ".",
// thousands separator a blank, short date "dd.mm.yyyy", fixed month and day
// names.
void SetReportFormats();

} // namespace reports
