#pragma once

// The futures reports' forms, text files and DBF tables, and the central
// bank's fixed-width files: pure functions from a report's rows to a form,
// lines, records or bytes. Column k is the result column "(expression)_k"
// (column 0 "(expression)").

#include "platform/report/report_engine.h"
#include "reports/Arep_files.h"

#include <QByteArray>
#include <QDate>
#include <QStringList>

namespace reports {

// ---- futures ------------------------------------------------------------------------------

// The register of deals (v2_r_fut_all4) and the participant's extract
// (v2_r_fut_tr_dil3), grouped per contract.
class TR_fut_tr {
public:
    static reportengine::ReportForm Form();
};
class TTrans_fut_dil {
public:
    static reportengine::ReportForm Form();
};

// The register as a framed DOS text (box characters, stored as CP866).
QStringList FutRegistryLines(const DataSource &d);
// The extract as the paired files' lines.
QStringList FutExtractLines(const DataSource &d);
// The proposals: "fo" + the first row's report date as ddmmyy + "t", and the
// extract's ddmmyy + "f_tr"; the extract DBF's "r" + ddmmyyyy + ".dbf".
QString FutRegistryTextName(const DataSource &d);
QString FutExtractTextName(const DataSource &d);
QString FutExtractDbfName(const DataSource &d);
DbfLayout FutRegistryDbf(const DataSource &d);
DbfLayout FutExtractDbf(const DataSource &d);

// ---- central bank -------------------------------------------------------------------------

// A futures file's line: kind "6" (exactly) takes column 4 into field 6 and
// adds column 5 as field 10. date is the typed report date.
QString CbFuturesLine(const DataSource &d, int row, const QDate &date);
// A day-session line (cb_iss2 and cb_val2 rows).
QString CbDaySessionLine(const DataSource &d, int row, const QDate &date);
// Lines as CP866 bytes, each ended by CR LF; no lines give no bytes.
QByteArray CbFileBytes(const QStringList &lines);
// "017f" / "017_" + ddmm + ".afr".
QString CbFileName(bool futures, const QDate &date);

} // namespace reports
