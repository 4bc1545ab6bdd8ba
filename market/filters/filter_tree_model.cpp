/*
 * Keeps the instrument chooser's row tree as plain data, with separate hidden, selected and
 * expanded states for each side. A fill runs Clear, then AddInstrument for each instrument, then
 * FinishFill. Each move hides leaves on one side and shows them on the other through SetHidden.
 * SetHidden adjusts the VisibleChildren counts and hidden flags of the ancestors and logs each
 * change for TakeChanges. A row's index in m_nodes is its id, and sorting never changes it because
 * only the Children and m_roots lists are reordered.
 */
#include "market/filters/filter_tree_model.h"

#include <algorithm>

namespace market {

// The lookup tables are emptied together with the rows, so a refill finds no old sector or issuer
// and row ids start again from 0.
void FilterTreeModel::Clear()
{
    m_nodes.clear();
    m_roots.clear();
    m_sectors.clear();
    m_issuers.clear();
    m_byIssue.clear();
    m_focus[0] = m_focus[1] = -1;
    m_selected[0] = m_selected[1] = 0;
    m_changes.clear();
}

int FilterTreeModel::addNode(int parent, int level, const QString &text)
{
    // The id is read before the push, so it equals the new row's index.
    const int id = int(m_nodes.size());
    Node n;
    n.Parent = parent;
    n.Level = level;
    n.Text = text;
    m_nodes.push_back(std::move(n));
    if (parent < 0)
        m_roots.push_back(id);
    else
        m_nodes[std::size_t(parent)].Children.push_back(id);
    return id;
}

// Sector rows are found by text and issuer rows by sector row and text, so instruments that share
// them hang under one row. Example: two instruments in sector "A" with issuer "B" give rows 0 (A),
// 1 (B), 2 and 3.
int FilterTreeModel::AddInstrument(const QString &sector, const QString &issuer, const QString &code,
                                   std::int32_t issueId, bool visible)
{
    int s = m_sectors.value(sector, -1);
    if (s < 0) {
        s = addNode(-1, SectorLevel, sector);
        m_sectors.insert(sector, s);
    }
    int issuerRow = m_issuers.value({s, issuer}, -1);
    if (issuerRow < 0) {
        issuerRow = addNode(s, IssuerLevel, issuer);
        m_issuers.insert({s, issuer}, issuerRow);
    }
    const int leaf = addNode(issuerRow, InstrumentLevel, code);
    Node &n = m_nodes[std::size_t(leaf)];
    n.IssueId = issueId;
    // the left row is hidden when the instrument is visible, the right one
    // when the left row shows
    n.Hidden[int(FilterSide::Left)] = visible;
    n.Hidden[int(FilterSide::Right)] = !visible;
    // Only the issuer's count for the side where the instrument shows is raised. The issuer's own
    // flags and the sector counts are left for FinishFill.
    ++m_nodes[std::size_t(issuerRow)].VisibleChildren[visible ? int(FilterSide::Right) : int(FilterSide::Left)];
    // With a repeated id, FindIssue keeps returning the first leaf.
    if (!m_byIssue.contains(issueId))
        m_byIssue.insert(issueId, leaf);
    return leaf;
}

void FilterTreeModel::sortChildren(std::vector<int> &rows)
{
    // stable_sort keeps insertion order among texts that compare equal ignoring case.
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        return QString::compare(m_nodes[std::size_t(a)].Text, m_nodes[std::size_t(b)].Text, Qt::CaseInsensitive) < 0;
    });
}

void FilterTreeModel::FinishFill()
{
    // issuers first (their counts are complete), then sectors
    for (int level : {IssuerLevel, SectorLevel}) {
        // Issuers are settled before sectors because a sector's count comes from its issuers'
        // hidden flags.
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            Node &n = m_nodes[i];
            if (n.Level != level)
                continue;
            for (int s = 0; s < 2; ++s) {
                // A parent shows on a side exactly when some child shows there. Example: an issuer
                // with counts {0, 2} is hidden on the left, shown on the right, and adds 1 to its
                // sector's right count.
                n.Hidden[s] = n.VisibleChildren[s] == 0;
                if (!n.Hidden[s] && n.Parent >= 0)
                    ++m_nodes[std::size_t(n.Parent)].VisibleChildren[s];
            }
        }
    }
    sortChildren(m_roots);
    for (Node &n : m_nodes)
        if (n.Children.size() > 1)
            sortChildren(n.Children);
    // Changes made during the fill are dropped, because the trees are built from the final states.
    m_changes.clear();
}

int FilterTreeModel::Find(const QString &sector, const QString &issuer, const QString &code) const
{
    const int s = m_sectors.value(sector, -1);
    if (s < 0 || issuer.isEmpty())
        return s;
    const auto it = m_issuers.constFind({s, issuer});
    if (it == m_issuers.constEnd())
        return -1;
    if (code.isEmpty())
        return it.value();
    // Codes are compared exactly and only among the found issuer's children; the first match wins.
    for (int c : m_nodes[std::size_t(it.value())].Children)
        if (m_nodes[std::size_t(c)].Text == code)
            return c;
    return -1;
}

void FilterTreeModel::SetSelected(FilterSide s, int row, bool on)
{
    bool &sel = m_nodes[std::size_t(row)].Selected[int(s)];
    // Skipping an unchanged flag keeps m_selected an exact count, which HasSelection relies on.
    if (sel == on)
        return;
    sel = on;
    m_selected[int(s)] += on ? 1 : -1;
}

void FilterTreeModel::ClearSelection(FilterSide s)
{
    for (Node &n : m_nodes)
        n.Selected[int(s)] = false;
    m_selected[int(s)] = 0;
}

void FilterTreeModel::SelectAll(FilterSide s)
{
    // Rows hidden on the side end up deselected, so only visible rows are selected.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        SetSelected(s, int(i), !m_nodes[i].Hidden[int(s)]);
}

std::vector<int> FilterTreeModel::SelectedRows(FilterSide s) const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].Selected[int(s)])
            rows.push_back(int(i));
    return rows;
}

bool FilterTreeModel::HasRows(FilterSide s) const
{
    // Checking the top-level rows is enough: after FinishFill, a sector shows exactly when some
    // instrument under it shows.
    return std::any_of(m_roots.begin(), m_roots.end(), [&](int r) { return !m_nodes[std::size_t(r)].Hidden[int(s)]; });
}

void FilterTreeModel::moveFocusFrom(FilterSide s, int row)
{
    const int parent = m_nodes[std::size_t(row)].Parent;
    const std::vector<int> &siblings = ChildrenOf(parent);
    const auto at = std::find(siblings.begin(), siblings.end(), row);
    // The parent is the fallback; for a top-level row it is -1, which means no focus.
    int next = parent;
    for (auto it = at + 1; it < siblings.end(); ++it)
        if (!m_nodes[std::size_t(*it)].Hidden[int(s)]) {
            next = *it;
            break;
        }
    if (next == parent)
        for (auto it = at; it != siblings.begin();) {
            --it;
            if (!m_nodes[std::size_t(*it)].Hidden[int(s)]) {
                next = *it;
                break;
            }
        }
    m_focus[int(s)] = next;
}

void FilterTreeModel::setHiddenRaw(FilterSide s, int row, bool hidden)
{
    Node &n = m_nodes[std::size_t(row)];
    if (n.Hidden[int(s)] == hidden)
        return;
    // A row being hidden gives up its focus and its selection.
    if (hidden && m_focus[int(s)] == row)
        moveFocusFrom(s, row);
    n.Hidden[int(s)] = hidden;
    if (hidden)
        SetSelected(s, row, false);
    // The parent's count changes here, but its flag is left to updateParents.
    if (n.Parent >= 0)
        m_nodes[std::size_t(n.Parent)].VisibleChildren[int(s)] += hidden ? -1 : 1;
    // Each real flag change is logged, ancestors included, so the view can replay them in order.
    m_changes.push_back({s, row});
}

void FilterTreeModel::updateParents(FilterSide s, int row)
{
    for (int p = m_nodes[std::size_t(row)].Parent; p >= 0; p = m_nodes[std::size_t(p)].Parent) {
        const Node &n = m_nodes[std::size_t(p)];
        const bool hide = n.VisibleChildren[int(s)] == 0;
        // The walk stops at the first ancestor whose flag already matches its count; its count
        // change went no higher, so the ancestors above cannot change.
        if (n.Hidden[int(s)] == hide)
            break;
        setHiddenRaw(s, p, hide);
    }
}

void FilterTreeModel::SetHidden(FilterSide s, int row, bool hidden)
{
    setHiddenRaw(s, row, hidden);
    updateParents(s, row);
}

void FilterTreeModel::leavesOf(int row, std::vector<int> &out) const
{
    const Node &n = m_nodes[std::size_t(row)];
    if (n.Level == InstrumentLevel) {
        out.push_back(row);
        return;
    }
    for (int c : n.Children)
        leavesOf(c, out);
}

void FilterTreeModel::moveLeaf(FilterSide from, int leaf, xlink::TIssFilter &filter, int code, bool bit)
{
    filter.SetBit(m_nodes[std::size_t(leaf)].IssueId, code, bit);
    // Hiding the leaf on the source side and showing it on the other keeps it in exactly one tree.
    SetHidden(from, leaf, true);
    SetHidden(Twin(from), leaf, false);
}

bool FilterTreeModel::move(FilterSide from, xlink::TIssFilter &filter, int code)
{
    // With nothing selected, no bit changes and no row moves.
    if (!HasSelection(from))
        return false;
    const std::vector<int> rows = SelectedRows(from);
    ClearSelection(from);
    // Moving out of the left ("Скрыты") tree sets the bit; moving out of the right tree clears it.
    const bool bit = from == FilterSide::Left;
    std::vector<int> leaves;
    for (int r : rows) {
        leaves.clear();
        leavesOf(r, leaves);
        // A sector or issuer row moves every leaf under it, including leaves already on the other
        // side. For those leaves the bit already has the target value and SetHidden finds no
        // change, so selecting both a parent and its children is harmless.
        for (int leaf : leaves)
            moveLeaf(from, leaf, filter, code, bit);
        Node &n = m_nodes[std::size_t(r)];
        // The moved row opens in the other tree the way it was open in the source tree.
        n.Expanded[int(Twin(from))] = n.Expanded[int(from)];
    }
    return true;
}

bool FilterTreeModel::MoveToRightAll(xlink::TIssFilter &filter, int code)
{
    SelectAll(FilterSide::Left);
    return MoveToRight(filter, code);
}

bool FilterTreeModel::MoveToLeftAll(xlink::TIssFilter &filter, int code)
{
    SelectAll(FilterSide::Right);
    return MoveToLeft(filter, code);
}

// The rows that move are the source tree's selected ones; target only takes part in the acceptance
// check.
bool FilterTreeModel::Drop(FilterSide target, const FilterTreeModel *source, FilterSide sourceSide,
                           xlink::TIssFilter &filter, int code)
{
    if (!AcceptsDrop(target, source, sourceSide))
        return false;
    return move(sourceSide, filter, code);
}

} // namespace market
