/*
 * Turns the exchange's report-list rows into ReportListRow values, builds the report tree from
 * them, and decides where a report's template lives and whether the cached copy still matches its
 * row. BuildReportTree places each row under its group and, optionally, its subgroup, creating
 * those nodes on first use. Each node keeps its report id in Qt::UserRole, which NodeReportId
 * reads back; group and subgroup nodes carry 0. TemplatePath returns an empty path for any name
 * SafeTemplateName rejects, and CheckCachedTemplate compares a cached file against its row.
 */
#include "documents/ReportList.h"

#include "documents/report_template.h"
#include "link/sqlrelay/ZAQDB.h"
#include "platform/files/RepUtils.h"

#include <QFileInfo>
#include <QTreeWidget>

namespace documents {

namespace {

// Milliseconds are dropped so that 10:15:30.250 and 10:15:30.000 compare equal as 10:15:30.
QDateTime withoutMs(QDateTime t)
{
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

bool below(const QTreeWidgetItem *node, const QTreeWidgetItem *parent)
{
    // The walk starts at node's parent, so a node is never below itself. Any ancestor counts, not
    // only the direct parent.
    for (const QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        if (p == parent)
            return true;
    return false;
}

// The first node with that text among the descendants of parent (the whole
// tree without a parent), in tree order.
QTreeWidgetItem *findText(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((!parent || below(*it, parent)) && (*it)->text(0) == text)
            return *it;
    return nullptr;
}

QTreeWidgetItem *findId(QTreeWidget *tree, QTreeWidgetItem *parent, std::int32_t id)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((!parent || below(*it, parent)) && NodeReportId(*it) == id)
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem *addNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &text, std::int32_t id)
{
    auto *n = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    n->setText(0, text);
    n->setData(0, Qt::UserRole, id);
    return n;
}

} // namespace

bool FlagSet(const QString &text)
{
    // Only a leading capital Y counts: "Y" and "Yes" are set, while "y" and an empty text are not.
    return text.startsWith(QLatin1Char('Y'));
}

ReportListRow ReadReportListRow(const xlink::TZAQDataSet &q)
{
    ReportListRow r;
    // Text columns are trimmed; columns 2, 4, 7, 12 and 22 are not read.
    const auto s = [&](int c) { return q.Field(c)->AsString().trimmed(); };
    r.Id = q.Field(0)->AsInteger();
    r.Kind = q.Field(1)->AsInteger();
    r.Name = s(3);
    r.File = s(5);
    r.Version = s(6);
    r.Changed = q.Field(8)->AsDateTime();
    r.Crc = std::int32_t(q.Field(9)->AsInteger());
    r.Size = q.Field(10)->AsInteger();
    r.Group = s(11);
    r.Dbf = FlagSet(s(13));
    r.DbfPrefix = s(14);
    r.Print = FlagSet(s(15));
    r.Text = FlagSet(s(16));
    r.MarketId = q.Field(17)->AsInteger();
    r.SubGroup = s(18);
    r.InGroup = FlagSet(s(19));
    r.InSubGroup = FlagSet(s(20));
    r.PerParticipant = FlagSet(s(21));
    r.Xml = FlagSet(s(23));
    r.Excel = FlagSet(s(24));
    return r;
}

std::int32_t NodeReportId(const QTreeWidgetItem *node)
{
    return node ? node->data(0, Qt::UserRole).toInt() : 0;
}

void BuildReportTree(QTreeWidget *tree, const QVector<ReportListRow> &rows)
{
    tree->setUpdatesEnabled(false);
    tree->clear();
    for (const ReportListRow &r : rows) {
        QTreeWidgetItem *parent = nullptr;
        // A row outside a group sits at the top level. A subgroup node is used only when the row
        // is in a subgroup and its market id is above 0. It is searched under the group node, or
        // in the whole tree when the row has no group.
        if (r.InGroup) {
            parent = findText(tree, nullptr, r.Group);
            if (!parent)
                parent = addNode(tree, nullptr, r.Group, 0);
        }
        if (r.InSubGroup && r.MarketId > 0) {
            QTreeWidgetItem *sub = findText(tree, parent, r.SubGroup);
            parent = sub ? sub : addNode(tree, parent, r.SubGroup, 0);
        }
        // A report whose id is already under the same parent is not added again, so rows repeating
        // an id leave one node.
        if (!findId(tree, parent, r.Id))
            addNode(tree, parent, r.Name, r.Id);
    }
    // Sorting after all nodes exist orders every level alphabetically; updates stay off until
    // then.
    tree->sortItems(0, Qt::AscendingOrder);
    tree->setUpdatesEnabled(true);
    tree->expandAll();
}

bool SafeTemplateName(const QString &name)
{
    // The name must be a bare file name ending in .fr3 in any case, with a stem, no slash of
    // either kind, no "..", and no NUL. "a.fr3" passes; "sub/a.fr3" and "x..fr3" fail.
    return !name.isEmpty() && name.endsWith(QLatin1String(".fr3"), Qt::CaseInsensitive) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && !name.contains(QChar(0)) && name != QLatin1String(".fr3");
}

QString TemplatePath(const QString &folder, const QString &name)
{
    if (!SafeTemplateName(name))
        return {};
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + name;
}

CacheVerdict CheckCachedTemplate(const QString &path, const ReportListRow &row)
{
    // The checks run in order and the first mismatch decides: existence, header load, version,
    // time to the second, size, then CRC.
    if (!QFileInfo::exists(path))
        return CacheVerdict::Missing;
    // the header only: the whole template is read on the report thread
    const auto t = ReadTemplateHeader(path);
    if (!t)
        return CacheVerdict::DoesNotLoad;
    if (t.value().Version != row.Version)
        return CacheVerdict::OtherVersion;
    if (withoutMs(t.value().Changed) != withoutMs(row.Changed))
        return CacheVerdict::OtherTime;
    if (reportfiles::GetFileSizeByName(path) != row.Size)
        return CacheVerdict::OtherSize;
    // The row's signed CRC is compared as unsigned, so a stored -1 matches a file CRC of
    // 4294967295.
    if (reportfiles::GetFileCRC32(path) != std::uint32_t(row.Crc))
        return CacheVerdict::OtherCrc;
    return CacheVerdict::Current;
}

} // namespace documents
