/*
 * Provides the sortable grid used by the shell, in two item-model forms that share column, header
 * and style handling. One form is a tree that owns its rows. The other is a flat view over a row
 * source, shown through a permutation. Both sort by a column, parsing numbers, dates and times
 * from cell text when no value is stored. TreeGrid is the view over either form. It draws grid
 * lines, keeps the header sized to its font, and saves and restores the column layout as text.
 * Before a model reset it records the current row by key, then selects that row again once the
 * reset ends.
 */
#include "workstation/shell/tree_grid.h"

#include "workstation/shell/selected_row.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace workstation {

namespace {

// Item-data role through which a row's style passes its height to the delegate's sizeHint.
constexpr int RowHeightRole = Qt::UserRole + 1;
// Key for text that does not parse. Negative infinity puts such rows first when ascending and last
// when descending.
constexpr double NoKey = -std::numeric_limits<double>::infinity();

} // namespace

// ---- sort keys ---------------------------------------------------------------------

double NumberKey(const QString &text)
{
    // Drops spaces and no-break spaces and reads a comma as the decimal point, so "1 234,5 %"
    // becomes "1234.5" and gives 1234.5. A text with both separators, such as "1,234.5", becomes
    // "1.234.5" and gets NoKey.
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0))
            continue;
        t += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    }
    // a percentage sorts by its number
    if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : NoKey;
}

// Builds a key from "day.month.year" dates, optionally followed by a time, or from times alone.
// For "05.03.2024 14:07" the date part gives 20240305 × 100000. The time part gives (14×60+7)×60 =
// 50820 seconds, which is added. A day has fewer than 100000 seconds, so the time never reaches
// the date's digits.
double DateTimeKey(const QString &text, SortKind kind)
{
    const QString t = text.trimmed();
    double key = 0;
    qsizetype timeAt = 0;
    if (kind == SortKind::Date) {
        // Only the first ten characters can hold the date; the time is looked for after the first
        // space.
        const QStringList d = t.left(10).split(QLatin1Char('.'));
        if (d.size() != 3)
            return NoKey;
        bool o1 = false, o2 = false, o3 = false;
        const int day = d[0].toInt(&o1), month = d[1].toInt(&o2), year = d[2].toInt(&o3);
        if (!o1 || !o2 || !o3)
            return NoKey;
        key = (year * 10000.0 + month * 100.0 + day) * 100000.0;
        timeAt = t.indexOf(QLatin1Char(' '));
        if (timeAt < 0)
            return key;
    }
    // For a Time column timeAt stays 0, so the whole text is read as "h:m" or "h:m:s".
    const QStringList p = t.mid(timeAt).trimmed().split(QLatin1Char(':'));
    if (p.size() < 2 || p.size() > 3)
        return kind == SortKind::Date ? key : NoKey;
    double secs = 0;
    for (int i = 0; i < 3; ++i) {
        // A missing seconds field counts as a parsed 0, so "7:05" gives (7×60+5)×60 = 25500.
        bool ok = i >= p.size();
        const int v = i < p.size() ? p[i].toInt(&ok) : 0;
        if (!ok)
            return kind == SortKind::Date ? key : NoKey;
        secs = secs * 60 + v;
    }
    return key + secs;
}

namespace {

// Text columns get 0 here, since they are sorted by comparing strings instead.
double keyOf(const QString &text, SortKind kind)
{
    switch (kind) {
    case SortKind::Number:
        return NumberKey(text);
    case SortKind::Date:
    case SortKind::Time:
        return DateTimeKey(text, kind);
    case SortKind::Text:
        break;
    }
    return 0;
}

} // namespace

// Reads "section:width:shown" entries joined by ';', for example "2:120:1;0:80:0;1:50:1" when
// there are 3 sections. It accepts the text only when it holds one entry per section, every
// section appears exactly once, and each width lies in 0..10000. Empty parts are skipped, so a
// trailing ';' is allowed.
std::optional<std::vector<SectionLayout>> ParseSectionOrder(const QString &text, int sections)
{
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() != sections)
        return std::nullopt;
    std::vector<SectionLayout> entries;
    std::vector<bool> seen(size_t(sections), false);
    for (const QString &p : parts) {
        const QStringList f = p.split(QLatin1Char(':'));
        if (f.size() != 3)
            return std::nullopt;
        bool o1 = false, o2 = false, o3 = false;
        // Any non-zero third field counts as shown.
        const SectionLayout e{f[0].toInt(&o1), f[1].toInt(&o2), f[2].toInt(&o3) != 0};
        if (!o1 || !o2 || !o3 || e.Section < 0 || e.Section >= sections || seen[size_t(e.Section)] || e.Width < 0 ||
            e.Width > 10000)
            return std::nullopt;
        seen[size_t(e.Section)] = true;
        entries.push_back(e);
    }
    return entries;
}

// ---- the shared part ------------------------------------------------------------------

void GridModelBase::SetColumns(std::vector<GridColumn> columns)
{
    // New columns drop the sort, since the old sort section may not exist any more.
    beginResetModel();
    m_columns = std::move(columns);
    m_sortSection = -1;
    m_sortMode = SortMode::None;
    endResetModel();
}

// Only a look mode of 0 lets row styles supply fonts and colours; see styleData.
void GridModelBase::SetLookMode(int tag)
{
    m_lookMode = tag;
    RepaintAll();
}

// Marks every cell of the top rows and of their direct children as changed, so views fetch styles
// and texts again. Rows deeper than that get no signal here.
void GridModelBase::RepaintAll()
{
    const int rows = rowCount();
    if (rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    // children of the top-level rows
    for (int r = 0; r < rows; ++r) {
        const QModelIndex p = index(r, 0);
        const int n = rowCount(p);
        if (n > 0)
            emit dataChanged(index(0, 0, p), index(n - 1, columnCount() - 1, p));
    }
}

int GridModelBase::columnCount(const QModelIndex &) const { return int(m_columns.size()); }

// Only horizontal headers within the column range have data; the caption is vertically centred
// with the column's own horizontal alignment.
QVariant GridModelBase::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    const GridColumn &c = m_columns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        return c.Caption;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.Alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Qt's sort entry point maps onto SortBy, which each model implements.
void GridModelBase::sort(int column, Qt::SortOrder order)
{
    SortBy(column, order == Qt::AscendingOrder ? SortMode::Ascending : SortMode::Descending);
}

// Answers the style-driven roles for a cell. Alignment and row height are answered whatever the
// look mode, and the height is 0 without a style. Font and colours come only from an existing
// style while the look mode is 0. Colours apply only when the style sets OwnColors.
QVariant GridModelBase::styleData(const CellStyle *style, int column, int role) const
{
    switch (role) {
    case Qt::TextAlignmentRole:
        if (column >= 0 && column < int(m_columns.size()))
            return QVariant::fromValue(m_columns[size_t(column)].Alignment | Qt::AlignVCenter);
        return {};
    case RowHeightRole:
        return style ? style->RowHeight : 0;
    default:
        break;
    }
    if (!style || m_lookMode != 0)
        return {};
    switch (role) {
    case Qt::FontRole:
        return style->Font();
    case Qt::ForegroundRole:
        return style->OwnColors ? QVariant(ColorFromStored(style->TextColor)) : QVariant();
    case Qt::BackgroundRole:
        return style->OwnColors ? QVariant(ColorFromStored(style->CellBkColor)) : QVariant();
    default:
        return {};
    }
}

// ---- stored rows ---------------------------------------------------------------------

namespace {

// Finds a row's place among its siblings. It trusts the cached At when that slot really holds this
// row. Otherwise it searches the siblings and refreshes the cache, which heals the stale places
// left after a removal. It returns -1 if the row is not among its parent's children.
int rowNumber(const GridRow *row)
{
    const auto &siblings = row->Parent->Children;
    if (row->At >= 0 && size_t(row->At) < siblings.size() && siblings[size_t(row->At)].get() == row)
        return row->At;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == row)
            return row->At = int(i);
    return -1;
}

// A row with its sort key and its place before the sort: rows of equal keys
// keep their order.
struct Keyed {
    // Not owned; the row stays in its parent's Children.
    GridRow *Row;
    // Sort key for non-text columns.
    double Number;
    // Sort key for text columns.
    QString Text;
    // Place among the siblings before the sort, used to break ties.
    int Before;
};

// A row keyed for the sort: its text in a text column, else its number.
template <class NumberOf>
Keyed keyedRow(GridRow *r, int at, size_t column, bool text, const NumberOf &number)
{
    // A column beyond the row's texts sorts as an empty string.
    if (text)
        return Keyed{r, 0, column < r->Texts.size() ? r->Texts[column] : QString(), at};
    return Keyed{r, number(r), {}, at};
}

// Puts a level's rows in a new order: order[i] is the place before of the row
// that goes to place i.
void reorderChildren(GridRow *parent, const std::vector<int> &order)
{
    // Moves the owning pointers into the new order; each entry of order must name a distinct old
    // place. For order [2,0,1] the old third row comes first. At is then rewritten so rowNumber
    // finds each row directly again.
    auto &children = parent->Children;
    std::vector<std::unique_ptr<GridRow>> sorted;
    sorted.reserve(children.size());
    for (const int i : order)
        sorted.push_back(std::move(children[size_t(i)]));
    children = std::move(sorted);
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->At = int(i);
}

} // namespace

TreeGridModel::TreeGridModel(QObject *parent) : GridModelBase(parent) {}

TreeGridModel::~TreeGridModel() = default;

// Updates nest: only the outermost BeginUpdate starts a model reset. Until the matching EndUpdate,
// per-row insert, remove and change signals are left out because the reset covers them.
void TreeGridModel::BeginUpdate()
{
    if (m_updateDepth++ == 0)
        beginResetModel();
}

// An EndUpdate without a BeginUpdate is ignored. The outermost one re-sorts the whole tree before
// ending the reset, since rows added meanwhile were only appended.
void TreeGridModel::EndUpdate()
{
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    if (m_sortSection >= 0 && m_sortMode != SortMode::None)
        sortChildren(&m_root);
    endResetModel();
}

// Destroys every row, so any GridRow pointer held elsewhere is dangling afterwards.
void TreeGridModel::Clear()
{
    if (!Updating())
        beginResetModel();
    m_root.Children.clear();
    if (!Updating())
        endResetModel();
}

// Appends a row at the end of its level under parent, or at the top level for null, and returns a
// pointer that stays owned by the model. The row is not put in sort order here; ResortRows or
// EndUpdate does that.
GridRow *TreeGridModel::AddRow(GridRow *parent, const QString &text)
{
    GridRow *p = parent ? parent : &m_root;
    auto row = std::make_unique<GridRow>();
    row->Parent = p;
    // At least one text slot, so Texts[0] is valid even before any columns are set.
    row->Texts.resize(std::max<size_t>(1, m_columns.size()));
    row->Texts[0] = text;
    GridRow *r = row.get();
    const int at = int(p->Children.size());
    // At is set before the insert so IndexOf works for the new row at once.
    r->At = at;
    if (!Updating())
        beginInsertRows(parent ? IndexOf(parent) : QModelIndex(), at, at);
    p->Children.push_back(std::move(row));
    if (!Updating())
        endInsertRows();
    return r;
}

// Erasing the owning pointer destroys the row and its subtree, so the pointer passed in must not
// be used after this returns. Later siblings keep stale At values until rowNumber corrects them.
void TreeGridModel::RemoveRow(GridRow *row)
{
    if (!row || !row->Parent)
        return;
    const int at = rowNumber(row);
    if (at < 0)
        return;
    GridRow *p = row->Parent;
    if (!Updating())
        beginRemoveRows(p == &m_root ? QModelIndex() : IndexOf(p), at, at);
    p->Children.erase(p->Children.begin() + at);
    if (!Updating())
        endRemoveRows();
}

// Any stored value for the column is cleared first, so the sort then parses this text. The value
// is cleared even when the text is unchanged, in which case no signal is sent. Texts grows to
// cover the column.
void TreeGridModel::SetText(GridRow *row, int column, const QString &text)
{
    if (!row || column < 0)
        return;
    if (size_t(column) < row->Values.size())
        row->Values[size_t(column)] = std::numeric_limits<double>::quiet_NaN();
    if (size_t(column) >= row->Texts.size())
        row->Texts.resize(size_t(column) + 1);
    if (row->Texts[size_t(column)] == text)
        return;
    row->Texts[size_t(column)] = text;
    if (!Updating()) {
        const QModelIndex i = IndexOf(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

// SetText clears the column's value, and it is then set here, so the value always matches the
// latest text. Only a text change is signalled; a new value alone sends no dataChanged.
void TreeGridModel::SetCell(GridRow *row, int column, const QString &text, double value)
{
    if (!row || column < 0)
        return;
    SetText(row, column, text);
    if (size_t(column) >= row->Values.size())
        row->Values.resize(size_t(column) + 1, std::numeric_limits<double>::quiet_NaN());
    row->Values[size_t(column)] = value;
}

// NaN means the cell has no stored value.
double TreeGridModel::Value(const GridRow *row, int column)
{
    if (!row || column < 0 || size_t(column) >= row->Values.size())
        return std::numeric_limits<double>::quiet_NaN();
    return row->Values[size_t(column)];
}

// Tells views that all of the row's cells changed. It does not re-sort; use ResortRows for that.
void TreeGridModel::RowChanged(GridRow *row)
{
    if (!row || Updating() || columnCount() == 0)
        return;
    emit dataChanged(IndexOf(row, 0), IndexOf(row, columnCount() - 1));
}

QString TreeGridModel::Text(const GridRow *row, int column) const
{
    if (!row || column < 0 || size_t(column) >= row->Texts.size())
        return {};
    return row->Texts[size_t(column)];
}

void TreeGridModel::SetRowStyle(GridRow *row, std::shared_ptr<const CellStyle> style)
{
    if (!row)
        return;
    row->Style = std::move(style);
    if (!Updating() && columnCount() > 0)
        emit dataChanged(IndexOf(row, 0), IndexOf(row, columnCount() - 1));
}

// Visits every row depth first, each parent before its children. The invisible root is left out.
void TreeGridModel::ForEachRow(const std::function<void(GridRow *)> &f) const
{
    std::function<void(const GridRow &)> walk = [&](const GridRow &r) {
        for (const auto &c : r.Children) {
            f(c.get());
            walk(*c);
        }
    };
    walk(m_root);
}

// Every index of this model carries its GridRow as the internal pointer.
GridRow *TreeGridModel::RowOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<GridRow *>(index.internalPointer()) : nullptr;
}

namespace {

// A row's own part of its key: data values where the window gave them, else its text.
QVariantList ownRowKey(const GridRow *r)
{
    // The row's own key is [Group, Data, Data2, text]. The first text is included only when Data
    // and Data2 are both 0, so rows that carry data keep their key when their text changes.
    const bool data = r->Data != 0 || r->Data2 != 0;
    return {r->Group, r->Data, r->Data2, data || r->Texts.empty() ? QString() : r->Texts[0]};
}

} // namespace

// The key is the list of own keys from the top-level ancestor down to the row. It therefore names
// the row even after rows around it are added, removed or re-sorted.
QVariant TreeGridModel::RowKey(const QModelIndex &index) const
{
    QVariantList path;
    for (const GridRow *r = RowOf(index); r && r->Parent; r = r->Parent)
        path.prepend(QVariant(ownRowKey(r)));
    return path.isEmpty() ? QVariant() : QVariant(path);
}

// Follows the key's path down from the root, taking the first child whose own key matches at each
// level, so of two equal siblings the first wins. An unmatched step, or an empty key, gives an
// invalid index.
QModelIndex TreeGridModel::IndexOfKey(const QVariant &key) const
{
    const QVariantList path = key.toList();
    const GridRow *at = &m_root;
    for (const QVariant &part : path) {
        const GridRow *next = nullptr;
        for (const auto &c : at->Children)
            if (QVariant(ownRowKey(c.get())) == part) {
                next = c.get();
                break;
            }
        if (!next)
            return {};
        at = next;
    }
    return at == &m_root ? QModelIndex() : IndexOf(at);
}

// The root and rows without a parent have no index.
QModelIndex TreeGridModel::IndexOf(const GridRow *row, int column) const
{
    if (!row || row == &m_root || !row->Parent)
        return {};
    const int at = rowNumber(row);
    return at < 0 ? QModelIndex() : createIndex(at, column, const_cast<GridRow *>(row));
}

// A stored value wins; otherwise the key is parsed from the cell text by the column's sort kind.
// Callers must have a sort section set, since it indexes m_columns.
double TreeGridModel::key(const GridRow *row) const
{
    const size_t c = size_t(m_sortSection);
    if (c < row->Values.size() && !std::isnan(row->Values[c]))
        return row->Values[c];
    return keyOf(c < row->Texts.size() ? row->Texts[c] : QString(), m_columns[c].Sort);
}

namespace {

// The sort order of two keyed rows: by key in the sort's direction, then by
// their place before the sort.
bool sortsBefore(const Keyed &a, const Keyed &b, bool text, bool descending)
{
    // Ties fall back to the old place ascending in both directions, which makes std::sort behave
    // as a stable sort.
    int cmp = 0;
    if (text)
        cmp = a.Text.compare(b.Text, Qt::CaseInsensitive);
    else
        cmp = a.Number < b.Number ? -1 : (b.Number < a.Number ? 1 : 0);
    if (descending)
        cmp = -cmp;
    return cmp != 0 ? cmp < 0 : a.Before < b.Before;
}

} // namespace

// Sorts every level below row separately, so rows never leave their parent.
void TreeGridModel::sortChildren(GridRow *row)
{
    // the keys are read once per row, not once per comparison
    const size_t c = size_t(m_sortSection);
    const bool text = m_columns[c].Sort == SortKind::Text;
    const bool desc = m_sortMode == SortMode::Descending;
    auto &children = row->Children;
    std::vector<Keyed> keys;
    keys.reserve(children.size());
    const auto number = [this](const GridRow *r) { return key(r); };
    for (size_t i = 0; i < children.size(); ++i)
        keys.push_back(keyedRow(children[i].get(), int(i), c, text, number));
    std::sort(keys.begin(), keys.end(), [&](const Keyed &a, const Keyed &b) { return sortsBefore(a, b, text, desc); });
    std::vector<int> order;
    order.reserve(keys.size());
    for (const Keyed &k : keys)
        order.push_back(k.Before);
    reorderChildren(row, order);
    for (auto &child : children)
        if (!child->Children.empty())
            sortChildren(child.get());
}

// Wraps a reorder in layout signals and moves persistent indexes, which the selection and current
// row use, to the rows' new places. Each persistent index is remembered as its row pointer and
// column, so reorder must not delete rows. After the reorder, IndexOf finds each row's new place
// through the refreshed At values.
void TreeGridModel::relayoutRows(const std::function<void()> &reorder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<GridRow *, int>> rows;
    rows.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        rows.emplace_back(RowOf(i), i.column());
    reorder();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[row, column] : rows)
        after << IndexOf(row, column);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A section outside the columns turns sorting off. Turning it off leaves the rows in their current
// order. While an update is open only the setting is recorded, and EndUpdate applies it.
void TreeGridModel::SortBy(int section, SortMode mode)
{
    if (section < 0 || section >= columnCount())
        mode = SortMode::None;
    m_sortSection = mode == SortMode::None ? -1 : section;
    m_sortMode = mode;
    if (m_sortSection < 0 || Updating())
        return;
    relayoutRows([this] { sortChildren(&m_root); });
}

// Moves only the given changed rows to their sorted places, without re-sorting whole levels. Null,
// parentless and repeated rows are ignored. The unchanged rows of each level must already be in
// sort order, because the merge below searches them with partition_point.
void TreeGridModel::ResortRows(const std::vector<GridRow *> &changed)
{
    if (m_sortSection < 0 || m_sortMode == SortMode::None || Updating() || changed.empty())
        return;
    const size_t c = size_t(m_sortSection);
    const bool text = m_columns[c].Sort == SortKind::Text;
    const bool desc = m_sortMode == SortMode::Descending;
    const auto number = [this](const GridRow *r) { return key(r); };
    const auto keyed = [&](GridRow *r, int at) { return keyedRow(r, at, c, text, number); };
    const auto before = [&](const Keyed &a, const Keyed &b) { return sortsBefore(a, b, text, desc); };
    // the changed rows by their parent, as places among the siblings
    std::unordered_map<GridRow *, std::vector<int>> places;
    for (GridRow *r : changed)
        if (r && r->Parent)
            if (const int at = rowNumber(r); at >= 0)
                places[r->Parent].push_back(at);
    // each level's new order: the unchanged rows keep theirs, the changed ones
    // go where the sort puts them
    std::vector<std::pair<GridRow *, std::vector<int>>> orders;
    // Repeated places are dropped so a row listed twice moves once.
    for (auto &[parent, at] : places) {
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        const auto &children = parent->Children;
        std::vector<Keyed> moved;
        moved.reserve(at.size());
        for (int i : at)
            moved.push_back(keyed(children[size_t(i)].get(), i));
        std::sort(moved.begin(), moved.end(), before);
        std::vector<int> kept;
        kept.reserve(children.size() - at.size());
        // kept lists the unchanged places in their current order; at is sorted, so one pass splits
        // the two.
        for (size_t i = 0, m = 0; i < children.size(); ++i) {
            if (m < at.size() && at[m] == int(i))
                ++m;
            else
                kept.push_back(int(i));
        }
        std::vector<int> order;
        order.reserve(children.size());
        auto from = kept.begin();
        for (const Keyed &k : moved) {
            // Each moved row goes before the first kept row that does not sort before it. For kept
            // keys 1, 3, 5 at places 0, 2, 3 and a moved key 9 from place 1, no kept row stops it,
            // so the order becomes [0,2,3,1].
            const auto to = std::partition_point(from, kept.end(), [&](int i) {
                return before(keyed(children[size_t(i)].get(), i), k);
            });
            order.insert(order.end(), from, to);
            order.push_back(k.Before);
            from = to;
        }
        order.insert(order.end(), from, kept.end());
        // Levels whose order comes out unchanged are skipped; if none changed, views get no layout
        // signals at all.
        bool same = true;
        for (size_t i = 0; i < order.size() && same; ++i)
            same = order[i] == int(i);
        if (!same)
            orders.emplace_back(parent, std::move(order));
    }
    if (orders.empty())
        return;
    relayoutRows([&] {
        for (const auto &[parent, order] : orders)
            reorderChildren(parent, order);
    });
}

// An index's internal pointer is the child row itself, not its parent; parent() then climbs
// through GridRow::Parent.
QModelIndex TreeGridModel::index(int row, int column, const QModelIndex &parent) const
{
    const GridRow *p = parent.isValid() ? RowOf(parent) : &m_root;
    if (!p || row < 0 || row >= int(p->Children.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, p->Children[size_t(row)].get());
}

QModelIndex TreeGridModel::parent(const QModelIndex &child) const
{
    const GridRow *r = RowOf(child);
    // Top-level rows, whose parent is the root, have an invalid parent index, as Qt expects.
    if (!r || !r->Parent || r->Parent == &m_root)
        return {};
    return IndexOf(r->Parent, 0);
}

int TreeGridModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.column() > 0)
        return 0;
    const GridRow *p = parent.isValid() ? RowOf(parent) : &m_root;
    return p ? int(p->Children.size()) : 0;
}

// Display and edit show the cell text, UserRole gives the row's Data, GridValueRole gives the
// stored value (invalid when there is none), and other roles come from the row's style.
QVariant TreeGridModel::data(const QModelIndex &index, int role) const
{
    const GridRow *r = RowOf(index);
    if (!r)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return Text(r, index.column());
    if (role == Qt::UserRole)
        return r->Data;
    if (role == GridValueRole) {
        const double v = Value(r, index.column());
        return std::isnan(v) ? QVariant() : QVariant(v);
    }
    return styleData(r->Style.get(), index.column(), role);
}

// Stores edits as text only; the row is not re-sorted. cellEdited is emitted even when the text
// was already the same.
bool TreeGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    GridRow *r = RowOf(index);
    if (!r || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    SetText(r, index.column(), text);
    emit cellEdited(index, text);
    return true;
}

// Only columns with a list of choices are editable, and those edit through the drop-down from
// GridDelegate. Rows without children are marked so views skip the expand check.
Qt::ItemFlags TreeGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() < columnCount() && !m_columns[size_t(index.column())].Choices.isEmpty())
        f |= Qt::ItemIsEditable;
    const GridRow *r = RowOf(index);
    if (r && r->Children.empty())
        f |= Qt::ItemNeverHasChildren;
    return f;
}

// ---- rows on demand ----------------------------------------------------------------------

double GridSource::SortValue(int row, int column, SortKind kind) const { return keyOf(Text(row, column), kind); }

// By default a source is read-only, so edits in VirtualGridModel fail.
bool GridSource::SetText(int, int, const QString &) { return false; }

// The first Reset builds the row mapping from the source's current row count.
VirtualGridModel::VirtualGridModel(const GridSource *source, QObject *parent)
    : GridModelBase(parent), m_source(source)
{
    Reset();
}

// Rebuilds the mapping from scratch: m_order gives the source row shown at each place, and
// m_shownAt is its inverse. Both are sized to the source's row count, and views see a full reset.
void VirtualGridModel::Reset()
{
    beginResetModel();
    const int n = m_source ? m_source->RowCount() : 0;
    m_order.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_order[size_t(i)] = i;
    if (m_sortSection >= 0 && m_sortMode != SortMode::None)
        applySort();
    m_shownAt.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_shownAt[size_t(m_order[size_t(i)])] = i;
    endResetModel();
}

// Turns changed source rows into shown rows and signals each run of adjacent shown rows once.
// Shown rows 7, 3, 4, 5, 9 become the ranges 3–5, 7 and 9; repeated rows merge into their run.
// Rows out of range are ignored, and the rows are not re-sorted.
void VirtualGridModel::RowsChanged(std::vector<int> sourceRows)
{
    const int cols = columnCount();
    if (cols == 0)
        return;
    std::vector<int> shown;
    shown.reserve(sourceRows.size());
    for (int s : sourceRows)
        if (s >= 0 && size_t(s) < m_shownAt.size())
            shown.push_back(m_shownAt[size_t(s)]);
    std::sort(shown.begin(), shown.end());
    size_t i = 0;
    while (i < shown.size()) {
        size_t j = i;
        while (j + 1 < shown.size() && shown[j + 1] <= shown[j] + 1)
            ++j;
        emit dataChanged(createIndex(shown[i], 0), createIndex(shown[j], cols - 1), {Qt::DisplayRole});
        i = j + 1;
    }
}

void VirtualGridModel::RowsAppended(int count)
{
    const int n = int(m_order.size());
    if (count <= 0)
        return;
    // Appending in place only fits an unsorted view whose source grew by exactly count rows;
    // anything else rebuilds the whole mapping.
    if (!m_source || m_source->RowCount() != n + count || (m_sortSection >= 0 && m_sortMode != SortMode::None)) {
        Reset();
        return;
    }
    beginInsertRows(QModelIndex(), n, n + count - 1);
    m_order.reserve(size_t(n + count));
    m_shownAt.reserve(size_t(n + count));
    for (int i = n; i < n + count; ++i) {
        m_order.push_back(i);
        m_shownAt.push_back(i);
    }
    endInsertRows();
}

// One style serves every row of this model.
void VirtualGridModel::SetRowStyle(std::shared_ptr<const CellStyle> style)
{
    m_style = std::move(style);
    RepaintAll();
}

// A row's key is the source's RowData for it, so it survives the source reordering rows. Rows with
// equal data cannot be told apart.
QVariant VirtualGridModel::RowKey(const QModelIndex &index) const
{
    const int source = index.isValid() ? SourceRow(index.row()) : -1;
    return source >= 0 && m_source ? QVariant(m_source->RowData(source)) : QVariant();
}

// Scans the shown rows in order and returns the first whose source data equals the key.
QModelIndex VirtualGridModel::IndexOfKey(const QVariant &key) const
{
    if (!key.isValid() || !m_source)
        return {};
    const std::int32_t data = key.toInt();
    for (size_t shown = 0; shown < m_order.size(); ++shown)
        if (m_source->RowData(m_order[shown]) == data)
            return index(int(shown), 0);
    return {};
}

int VirtualGridModel::SourceRow(int shownRow) const
{
    return shownRow >= 0 && size_t(shownRow) < m_order.size() ? m_order[size_t(shownRow)] : -1;
}

int VirtualGridModel::ShownRow(int sourceRow) const
{
    return sourceRow >= 0 && size_t(sourceRow) < m_shownAt.size() ? m_shownAt[size_t(sourceRow)] : -1;
}

// Reads each source row's key once into a table indexed by source row, then stable-sorts the
// permutation. Rows with equal keys therefore keep their source order. A sort section must be set.
void VirtualGridModel::applySort()
{
    const int c = m_sortSection;
    const SortKind kind = m_columns[size_t(c)].Sort;
    const bool desc = m_sortMode == SortMode::Descending;
    const size_t n = m_order.size();
    if (kind == SortKind::Text) {
        std::vector<QString> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = m_source->Text(int(i), c);
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            const int r = keys[size_t(a)].compare(keys[size_t(b)], Qt::CaseInsensitive);
            return desc ? r > 0 : r < 0;
        });
    } else {
        std::vector<double> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = m_source->SortValue(int(i), c, kind);
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            return desc ? keys[size_t(a)] > keys[size_t(b)] : keys[size_t(a)] < keys[size_t(b)];
        });
    }
}

// Unlike the tree model, this always rebuilds the order from source order, so turning the sort off
// restores it. Persistent indexes are remembered by source row and mapped back to their new shown
// rows.
void VirtualGridModel::SortBy(int section, SortMode mode)
{
    if (section < 0 || section >= columnCount())
        mode = SortMode::None;
    m_sortSection = mode == SortMode::None ? -1 : section;
    m_sortMode = mode;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<int, int>> rows;
    rows.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        rows.emplace_back(SourceRow(i.row()), i.column());
    const size_t n = m_order.size();
    for (size_t i = 0; i < n; ++i)
        m_order[i] = int(i);
    if (m_sortSection >= 0)
        applySort();
    for (size_t i = 0; i < n; ++i)
        m_shownAt[size_t(m_order[i])] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[src, column] : rows)
        after << (src >= 0 ? createIndex(ShownRow(src), column) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex VirtualGridModel::index(int row, int column, const QModelIndex &parent) const
{
    // The model is flat: only the invisible root has rows.
    if (parent.isValid() || row < 0 || size_t(row) >= m_order.size() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex VirtualGridModel::parent(const QModelIndex &) const { return {}; }

int VirtualGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

QVariant VirtualGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_order.size())
        return {};
    // Roles are answered from the source row shown at this place.
    const int src = m_order[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_source->Text(src, index.column());
    if (role == Qt::UserRole)
        return m_source->RowData(src);
    return styleData(m_style.get(), index.column(), role);
}

bool VirtualGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    // The source decides whether the edit is taken; on refusal nothing is signalled.
    if (!const_cast<GridSource *>(m_source)->SetText(SourceRow(index.row()), index.column(), text))
        return false;
    emit dataChanged(index, index, {Qt::DisplayRole});
    emit cellEdited(index, text);
    return true;
}

Qt::ItemFlags VirtualGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable only through a column's list of choices, as in the tree model.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() < columnCount() && !m_columns[size_t(index.column())].Choices.isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- painting and editing -------------------------------------------------------------------

int RowTextHeight(const QFont &font)
{
    // the text's whole line (its underscores lie within the descent) and the
    // row's line below it
    return QFontMetrics(font).height() + 1;
}

int HeaderTextHeight(const QHeaderView *header)
{
    // the caption's whole line between the section's border lines
    return header->fontMetrics().height() + 2;
}

// Draws grid lines over the standard cell painting and edits choice columns through a drop-down.
GridDelegate::GridDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Lines use the palette's Mid colour, the same one TreeGrid::paintEvent uses to carry column lines
// below the last row.
void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // every cell draws its column line; its row line as the grid is set (on
    // in a view of another kind)
    const auto *grid = qobject_cast<const TreeGrid *>(option.widget);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    if (!grid || grid->HorizontalLines())
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

// Row height is the style's height, or else the grid's LineHeight. It is never smaller than the
// text line in the cell's font, so with a LineHeight of 16 and a font 18 pixels high the row is
// 19. If neither height is set, the standard hint stays.
QSize GridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // the row's style gives its height; a row without one takes the grid's
    // line height
    int h = index.data(RowHeightRole).toInt();
    if (h <= 0)
        if (const auto *grid = qobject_cast<const TreeGrid *>(option.widget))
            h = grid->LineHeight;
    if (h > 0) {
        const QVariant font = index.data(Qt::FontRole);
        s.setHeight(std::max(h, RowTextHeight(font.isValid() ? font.value<QFont>() : option.font)));
    }
    return s;
}

// Columns without choices get the standard editor.
QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const auto *model = qobject_cast<const GridModelBase *>(index.model());
    if (!model || index.column() >= int(model->Columns().size()) ||
        model->Columns()[size_t(index.column())].Choices.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("GridDropDown"));
    box->addItems(model->Columns()[size_t(index.column())].Choices);
    // Picking an item commits and closes at once, so a single choice ends the edit.
    connect(box, &QComboBox::activated, this, [this, box] {
        emit const_cast<GridDelegate *>(this)->commitData(box);
        emit const_cast<GridDelegate *>(this)->closeEditor(box);
    });
    return box;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // On a non-editable combo box this selects the item whose text matches the cell.
        box->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// ---- the view -------------------------------------------------------------------------------

TreeGrid::TreeGrid(QWidget *parent) : QTreeView(parent)
{
    // Rows are selected whole, one at a time. Headers can be moved, including the first, and
    // clicking them sorts.
    setObjectName(QStringLiteral("ElTree"));
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    setIndentation(12);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::NoFrame);
    header()->setSectionsMovable(true);
    header()->setFirstSectionMovable(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    FitHeaderHeight();
    header()->installEventFilter(this);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A click on the sorted section while ascending switches it to descending; any other click
    // sorts ascending.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (!m_model)
            return;
        const SortMode next = m_model->SortSection() == section && m_model->SortDirection() == SortMode::Ascending
                                  ? SortMode::Descending
                                  : SortMode::Ascending;
        SetSort(section, next);
    });
    // Widths are written back to the columns so FitDefaultWidths and SectionOrder see the user's
    // sizes; a size of 0 from hiding a section is not stored.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (m_model && size > 0 && section < int(m_model->Columns().size()))
            m_model->Column(section).Width = size;
    });
    // Expand and collapse are passed on as rows only for the tree model.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        if (auto *tm = qobject_cast<TreeGridModel *>(m_model))
            if (GridRow *r = tm->RowOf(i))
                emit itemExpanded(r);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (auto *tm = qobject_cast<TreeGridModel *>(m_model))
            if (GridRow *r = tm->RowOf(i))
                emit itemCollapsed(r);
    });
}

// Widths are refitted on every call, but the model is set and its signals are connected only when
// it changes.
void TreeGrid::SetGridModel(GridModelBase *model)
{
    const bool same = m_model == model;
    m_model = model;
    if (!same)
        setModel(model);
    if (!model)
        return;
    FitDefaultWidths();
    if (same)
        return;
    // The current row is kept across model resets by key; see keepRowBeforeReset.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &TreeGrid::keepRowBeforeReset,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::modelReset, this, &TreeGrid::restoreRowAfterReset, Qt::UniqueConnection);
    if (auto *tm = qobject_cast<TreeGridModel *>(model)) {
        // Group rows added at the top level that ask to start expanded are expanded as they
        // arrive. Rows added inside an update come through the reset instead, handled by
        // ApplyInitialExpansion.
        connect(tm, &QAbstractItemModel::rowsInserted, this, [this, tm](const QModelIndex &parent, int first, int last) {
            if (parent.isValid())
                return;
            for (int r = first; r <= last; ++r)
                if (tm->Top(r)->Group && tm->Top(r)->InitiallyExpanded)
                    setExpanded(tm->index(r, 0), true);
        });
    }
}

void TreeGrid::FitDefaultWidths()
{
    if (!m_model)
        return;
    // a column is at least as wide as its caption in the header's font (a
    // right-aligned caption cut short loses its beginning)
    QHeaderView *h = header();
    // For example, with a margin metric of 3 a column needs 8 pixels more than its caption text.
    const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 2;
    for (int i = 0; i < int(m_model->Columns().size()) && i < h->count(); ++i) {
        GridColumn &c = m_model->Column(i);
        if (c.Width > 0 && !c.Caption.isEmpty())
            c.Width = std::max(c.Width, h->fontMetrics().horizontalAdvance(c.Caption) + margins);
        h->resizeSection(i, c.Width);
    }
}

void TreeGrid::FitHeaderHeight()
{
    // HeaderHeight is the least height; a larger font makes the header taller.
    header()->setFixedHeight(std::max(HeaderHeight, HeaderTextHeight(header())));
}

// With no current row, End goes to the index LastShownIndex gives instead of Qt's default.
QModelIndex TreeGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveEnd && !currentIndex().isValid())
        if (const QModelIndex to = LastShownIndex(*this); to.isValid())
            return to;
    return QTreeView::moveCursor(cursorAction, modifiers);
}

bool TreeGrid::eventFilter(QObject *watched, QEvent *event)
{
    // a new header font (the look dialog, the saved layout) gets a header it fits in
    if (watched == header() && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        FitHeaderHeight();
    return QTreeView::eventFilter(watched, event);
}

// Root buttons are the expand decorations of top-level rows.
void TreeGrid::SetShowRootButtons(bool on) { setRootIsDecorated(on); }

// Cells read this flag in GridDelegate::paint, so the whole viewport is repainted.
void TreeGrid::SetHorizontalLines(bool on)
{
    m_horizontalLines = on;
    viewport()->update();
}

bool TreeGrid::HorizontalLines() const { return m_horizontalLines; }

// Column lines are drawn at each visible section's right edge minus one, matching the cells' own
// right border.
void TreeGrid::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // Each cell draws its own column line; without row lines the columns are
    // marked below the last row too, down to the grid's bottom.
    if (m_horizontalLines)
        return;
    QWidget *area = viewport();
    // the colour the cells draw their lines in
    QPalette palette = this->palette();
    // The colour group follows the widget's state so these lines match the ones cells draw from
    // their option's palette.
    palette.setCurrentColorGroup(!isEnabled()       ? QPalette::Disabled
                                 : isActiveWindow() ? QPalette::Active
                                                    : QPalette::Inactive);
    QPainter p(area);
    p.setPen(palette.color(QPalette::Mid));
    const QHeaderView *h = header();
    for (int v = 0; v < h->count(); ++v) {
        const int section = h->logicalIndex(v);
        if (h->isSectionHidden(section) || h->sectionSize(section) <= 0)
            continue;
        const int x = h->sectionViewportPosition(section) + h->sectionSize(section) - 1;
        if (x >= 0 && x < area->width())
            p.drawLine(x, 0, x, area->height() - 1);
    }
}

// An invalid colour restores the application's default text colour.
void TreeGrid::SetTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color.isValid() ? color : QApplication::palette().color(QPalette::Text));
    setPalette(p);
}

QColor TreeGrid::TextColor() const { return palette().color(QPalette::Text); }

void TreeGrid::SetHeaderTextColor(const QColor &color)
{
    QPalette p = header()->palette();
    p.setColor(QPalette::ButtonText, color.isValid() ? color : QApplication::palette().color(QPalette::ButtonText));
    // WindowText gets the same colour as ButtonText, so the captions take it whichever of the two
    // roles the style draws them with.
    p.setColor(QPalette::WindowText, p.color(QPalette::ButtonText));
    header()->setPalette(p);
}

QColor TreeGrid::HeaderTextColor() const { return header()->palette().color(QPalette::ButtonText); }

// If the model turns the sort off, for example for a section out of range, the header's indicator
// is hidden too.
void TreeGrid::SetSort(int section, SortMode mode)
{
    if (!m_model)
        return;
    m_model->SortBy(section, mode);
    if (m_model->SortSection() < 0) {
        header()->setSortIndicatorShown(false);
        return;
    }
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(section, mode == SortMode::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int TreeGrid::SortSection() const { return m_model ? m_model->SortSection() : -1; }

SortMode TreeGrid::SortDirection() const { return m_model ? m_model->SortDirection() : SortMode::None; }

// Writes the layout in visual order as "section:width:shown" entries that ApplySectionOrder reads
// back. A hidden section has no size in the header, so the width stored in its column is written
// instead.
QString TreeGrid::SectionOrder() const
{
    QStringList parts;
    const QHeaderView *h = header();
    for (int v = 0; v < h->count(); ++v) {
        const int s = h->logicalIndex(v);
        const bool hidden = h->isSectionHidden(s);
        const int width = hidden && m_model && s < int(m_model->Columns().size()) ? m_model->Columns()[size_t(s)].Width
                                                                                  : h->sectionSize(s);
        parts << QStringLiteral("%1:%2:%3").arg(s).arg(width).arg(hidden ? 0 : 1);
    }
    return parts.join(QLatin1Char(';'));
}

// Invalid text leaves the header untouched and returns false. Each entry is moved to its visual
// place in turn; earlier places are already filled, so later moves do not disturb them. A width of
// 0 keeps the section's current size.
bool TreeGrid::ApplySectionOrder(const QString &text)
{
    QHeaderView *h = header();
    const auto entries = ParseSectionOrder(text, h->count());
    if (!entries)
        return false;
    for (int v = 0; v < int(entries->size()); ++v) {
        const SectionLayout &e = (*entries)[size_t(v)];
        h->moveSection(h->visualIndex(e.Section), v);
        if (e.Width > 0)
            h->resizeSection(e.Section, e.Width);
        h->setSectionHidden(e.Section, !e.Shown);
    }
    return true;
}

// Does nothing for a flat model, which has no rows to expand.
void TreeGrid::SetExpanded(const GridRow *row, bool on)
{
    if (auto *tm = qobject_cast<TreeGridModel *>(m_model))
        setExpanded(tm->IndexOf(row), on);
}

bool TreeGrid::IsExpanded(const GridRow *row) const
{
    auto *tm = qobject_cast<TreeGridModel *>(m_model);
    return tm && isExpanded(tm->IndexOf(row));
}

// The key is recorded as a row becomes current, except during a reset, so it names the row as it
// was before the model changed.
void TreeGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    if (!m_resetting && m_model && current.isValid())
        m_currentKey = m_model->RowKey(current.siblingAtColumn(0));
}

// Runs as the model is about to reset. If there is no current row, a single selected row is used.
// The tree model's rows are still intact, so their key is read now. For a virtual model the source
// may already have changed, so the key recorded when the row became current is used when there is
// one.
void TreeGrid::keepRowBeforeReset()
{
    m_rowKey = {};
    // Stops currentChanged from overwriting the stored key while the reset moves the current
    // index.
    m_resetting = true;
    if (!m_model || m_model != model())
        return;
    QModelIndex row = currentIndex();
    if (!row.isValid() && selectionModel()) {
        const QModelIndexList chosen = selectionModel()->selectedRows();
        if (chosen.size() == 1)
            row = chosen.first();
    }
    if (!row.isValid())
        return;
    // a model that keeps its rows still shows them as they were; a virtual
    // one reads a table that may have changed already: the key of the row as
    // it became current
    m_rowKey = qobject_cast<TreeGridModel *>(m_model) || !m_currentKey.isValid()
                   ? m_model->RowKey(row.siblingAtColumn(0))
                   : m_currentKey;
}

// A reset loses expansion state, so start-expanded groups are opened again before the kept row is
// looked up and selected.
void TreeGrid::restoreRowAfterReset()
{
    m_resetting = false;
    if (qobject_cast<TreeGridModel *>(m_model))
        ApplyInitialExpansion();
    const QVariant key = std::exchange(m_rowKey, QVariant());
    if (!m_model || !key.isValid())
        return;
    if (const QModelIndex row = m_model->IndexOfKey(key); row.isValid())
        SelectRow(row);
}

// Expands every ancestor so the row can be seen, then makes it current and the only selected row.
void TreeGrid::SelectRow(const QModelIndex &index)
{
    if (!index.isValid() || !selectionModel())
        return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        setExpanded(p, true);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Expands each top-level group row that asks to start expanded; does nothing for a flat model.
void TreeGrid::ApplyInitialExpansion()
{
    auto *tm = qobject_cast<TreeGridModel *>(m_model);
    if (!tm)
        return;
    for (int r = 0; r < tm->TopCount(); ++r)
        if (tm->Top(r)->Group && tm->Top(r)->InitiallyExpanded)
            setExpanded(tm->index(r, 0), true);
}

} // namespace workstation
