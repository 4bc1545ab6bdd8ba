#pragma once

// The trader's own price and volume limits: the per-user limits file
// "<data folder><user>.lim" (read from "<user>.res" while no .lim exists)
// and their DBF export and import. The file is an INI file: one section per
// instrument id with the keys min, max (reals) and vol (integer); a missing
// key means no limit (-1).

#include "platform/result.h"
#include "workstation/TradeTables.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace orders {

// One row of the limits list.
struct OwnLimitRow {
    int32_t IssueId = 0;
    QString Code;
    double Min = -1;
    double Max = -1;
    int32_t Vol = -1;
};

class PriceLimitFile {
public:
    PriceLimitFile(QString dataFolder, QString user);
    QString LimPath() const;
    QString ResPath() const;
    // The file the readers read: .lim, or .res while there is no .lim.
    QString ReadPath() const;

    // Reads every active instrument's limits into its record and gives the
    // rows the window lists (both prices set). A min or max that is not a
    // number stops the reading with the conversion error: the instruments
    // before it have their new limits, it and the ones after keep theirs, and
    // rows holds the rows read so far.
    platform::Status Load(workstation::TIssueBuf &issues, std::vector<OwnLimitRow> &rows) const;
    // The same for the order checks after the window closed: every instrument
    // is read; a min or max that is not a number is no limit (-1) and is
    // named in the log.
    void Reload(workstation::TIssueBuf &issues) const;
    // Writes one instrument's limits (only the values above 0).
    platform::Status SaveLimit(int32_t issueId, double min, double max, int32_t vol);
    // Writes the records of an import in one go: for each, min and max as
    // given, vol when above 0. Nothing is written when the file cannot be.
    platform::Status ImportLimits(const std::vector<OwnLimitRow> &rows);
    platform::Status Erase(const std::vector<int32_t> &issueIds);

private:
    // The first write starts the .lim file from the .res file, so that no
    // limit read from .res is lost once .lim is read instead.
    platform::Status seed() const;

    QString m_folder, m_user;
};

// The real as the file writes it ("." as the decimal point).
QString LimitText(double v);

// The DBF table of the limits: ISIN C12, MIN_PRICE N18.4, MAX_PRICE N18.4,
// VOL N10 (dBase III, language driver 0, CP866 text). Unset values (-1) stay
// empty. Written to a temporary file and renamed.
platform::Status ExportLimitsDbf(const QString &path, const std::vector<OwnLimitRow> &rows);

// Reads the table and writes the valid records into the file (once, after the
// last record; a table cut short or with a forged record count is refused
// whole, naming the first missing record); the returned
// texts are the boxes to show, in order ("Неверный формат dbf файла!" alone
// when the table is not of the four fields). codeToId gives 0 (or less) for
// an unknown code.
platform::Result<QStringList> ImportLimitsDbf(const QString &path, PriceLimitFile &file,
                                              const std::function<int32_t(const QString &)> &codeToId);

} // namespace orders
