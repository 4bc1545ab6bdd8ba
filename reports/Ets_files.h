#pragma once

// The text files and DBF tables of the unified trading session's reports:
// pure functions from a report's rows to lines or records. Column k is the
// result column "(expression)_k" (column 0 "(expression)").

#include "platform/report/report_engine.h"
#include "platform/result.h"
#include "reports/Arep_files.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace reports {

// The clock of the last lines ("Дата : ...  Время : ..."); tests fix it.
extern std::function<QDateTime()> EtsNow;

// The first trading date of the current layouts.
inline const QDate kEtsMinDate(2009, 4, 13);
inline bool CheckMinDate(const QDate &d)
{
    return d >= kEtsMinDate;
}

// "понедельник, 13 апреля 2009 г.": the report forms' trading-date caption.
QString EtsDateCaption(const QDate &d);

// ---- the grouping walk of the deal register extracts --------------------------------

// What decides the groups of one row: the instrument (column 12), the session
// date (column 15) and the swap mark (column 36), as they come.
struct ExtractKey {
    QString Instrument;
    QString SessionDate;
    QString Swap;
};

enum class ExtractStep { GroupHead,
                         SwapHead,
                         Row,
                         Totals };
struct ExtractEvent {
    ExtractStep Step;
    int Row;
    bool Last = false; // Totals of the last group
    bool operator==(const ExtractEvent &o) const = default;
};

// The order in which an extract writes its parts. current: the groups also
// change with the session date (not in the group named "Итого") and a change
// of the swap mark inside a group repeats the table head; the older extracts
// group on the instrument alone.
std::vector<ExtractEvent> ExtractWalk(const std::vector<ExtractKey> &rows, bool current);

// ---- text files (lines without line ends) ---------------------------------------------
// A "#,##0.00;" column that is null makes the writers fail: the files are then
// not written.

using LinesResult = platform::Result<QStringList>;

// Deal register extracts: main session "Vp", session "Vps", and the older
// concluded "Vp" and settled "Vps".
LinesResult MainSessionExtractLines(const DataSource &d, const QString &dateCaption);
LinesResult SessionExtractLines(const DataSource &d, const QString &dateCaption);
LinesResult ConcludedExtractLines(const DataSource &d, const QString &dateCaption);
LinesResult SettledExtractLines(const DataSource &d, const QString &dateCaption);

// Certificates "Bs" (current, older) and the additional-session certificate.
LinesResult ClearingCertificateLines(const DataSource &d, const QString &dateCaption);
LinesResult OldClearingCertificateLines(const DataSource &d, const QString &dateCaption);
LinesResult AdditionalCertificateLines(const DataSource &d, const QString &dateCaption);
// Blocked funds "Bl" (current, older).
LinesResult BlockedFundsLines(const DataSource &d, const QString &dateCaption);
LinesResult OldBlockedFundsLines(const DataSource &d, const QString &dateCaption);

// The additional-session certificate's proposal (without the folder): the
// first row's column 0 reduced to one file-name component, "_", today as
// ddmmyy, "SVID_NKCUKOFD" and the participant.
QString AdditionalCertificateName(const DataSource &d, const QDate &today, int partId);

// ---- DBF tables of the deal registers --------------------------------------------------

enum class EtsDbf { F1UKO,
                    F2UKO,
                    F1,
                    F2 };
QString EtsDbfInfix(EtsDbf layout);
// The records; an error for a value that is not a number or a time.
platform::Result<DbfLayout> EtsRegisterDbf(const DataSource &d, EtsDbf layout);

} // namespace reports
