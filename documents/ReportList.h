#pragma once

// The report list of the report server (r_get_reports_list), the tree the
// main window builds from it, and the template cache's decisions.

#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

namespace xlink {
class TZAQDataSet;
}

namespace documents {

// Report kinds of column 1.
namespace report_kind {
inline constexpr int TreasuryXml = 9;
inline constexpr int PensionFundXml = 10;
} // namespace report_kind

struct ReportListRow {
    std::int32_t Id = 0;
    std::int32_t Kind = 0;
    QString Name;
    QString File; // the template's file name in the cache folder
    QString Version;
    QDateTime Changed;
    std::int32_t Crc = 0; // as the server lists it (32 bits)
    std::int32_t Size = 0;
    QString Group;
    bool Dbf = false;
    QString DbfPrefix;
    bool Print = false;
    bool Text = false;
    std::int32_t MarketId = 0;
    QString SubGroup;
    bool InGroup = false;
    bool InSubGroup = false;
    bool PerParticipant = false;
    bool Xml = false;
    bool Excel = false;
};

// A flag column: its text begins with "Y".
bool FlagSet(const QString &text);
// The current record of an open r_get_reports_list result.
ReportListRow ReadReportListRow(const xlink::TZAQDataSet &list);

// The data of a tree node: the report id (0 for group nodes).
std::int32_t NodeReportId(const QTreeWidgetItem *node);
// Rebuilds the tree: groups and sub-groups found by their text, one node per
// report id under a parent, every level sorted by text, every node expanded.
void BuildReportTree(QTreeWidget *tree, const QVector<ReportListRow> &rows);

// A template name the cache accepts: a bare file name ending in ".fr3".
bool SafeTemplateName(const QString &name);
// The cached file of a row (folder + name), or empty for an unsafe name.
QString TemplatePath(const QString &folder, const QString &name);

// Why a cached template is fetched again (None: it is current).
enum class CacheVerdict { Current,
                          Missing,
                          DoesNotLoad,
                          OtherVersion,
                          OtherTime,
                          OtherSize,
                          OtherCrc };
CacheVerdict CheckCachedTemplate(const QString &path, const ReportListRow &row);

} // namespace documents
