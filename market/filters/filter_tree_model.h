#pragma once

// The instrument chooser's two trees without widgets: sector, issuer and
// instrument rows, each row present in both trees ("Скрыты" on the left,
// "Видимы" on the right) with a hidden, selected and expanded state per
// tree. An instrument shows in exactly one tree; a sector or issuer row is
// hidden in a tree exactly when none of its children shows there. Moving rows
// sets or clears the instrument filter's bit of the window code.

#include "link/common/kwFilters.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace market {

enum class FilterSide : int { Left = 0,    // "Скрыты : "
                              Right = 1 }; // "Видимы : "

inline FilterSide Twin(FilterSide s) { return s == FilterSide::Left ? FilterSide::Right : FilterSide::Left; }

class FilterTreeModel {
public:
    enum Level { SectorLevel = 0,
                 IssuerLevel = 1,
                 InstrumentLevel = 2 };

    struct Node {
        int Parent = -1;
        int Level = SectorLevel;
        QString Text;
        std::int32_t IssueId = 0; // instrument rows
        std::vector<int> Children;
        bool Hidden[2] = {false, false};
        bool Selected[2] = {false, false};
        bool Expanded[2] = {false, false};
        int VisibleChildren[2] = {0, 0};
    };

    // One change of a row's hidden state, for the view that mirrors the model.
    struct Change {
        FilterSide Side;
        int Row;
    };

    void Clear();
    // Adds an instrument under its sector and issuer rows (found by text,
    // made in both trees when missing); visible: the filter's bit, which puts
    // the instrument on the right. Returns the instrument's row.
    int AddInstrument(const QString &sector, const QString &issuer, const QString &code, std::int32_t issueId,
                      bool visible);
    // The end of a fill: the parents' hidden states from their children, and
    // both trees sorted by text.
    void FinishFill();

    int RowCount() const { return int(m_nodes.size()); }
    const Node &Row(int i) const { return m_nodes[std::size_t(i)]; }
    const std::vector<int> &Roots() const { return m_roots; }
    // The rows of a parent (-1: the top level).
    const std::vector<int> &ChildrenOf(int parent) const
    {
        return parent < 0 ? m_roots : m_nodes[std::size_t(parent)].Children;
    }
    // Rows of the tree by text path ("sector", "sector/issuer", ...); -1 when none.
    int Find(const QString &sector, const QString &issuer = {}, const QString &code = {}) const;
    // Instrument row of an id; -1 when none.
    int FindIssue(std::int32_t issueId) const { return m_byIssue.value(issueId, -1); }

    bool IsHidden(FilterSide s, int row) const { return m_nodes[std::size_t(row)].Hidden[int(s)]; }
    // Hides or shows one row: a focused row that is hidden passes the focus to
    // its nearest visible sibling (following ones first), else to its parent;
    // a hidden row is deselected; the parents follow.
    void SetHidden(FilterSide s, int row, bool hidden);

    int Focused(FilterSide s) const { return m_focus[int(s)]; }
    void SetFocused(FilterSide s, int row) { m_focus[int(s)] = row; }
    bool IsSelected(FilterSide s, int row) const { return m_nodes[std::size_t(row)].Selected[int(s)]; }
    void SetSelected(FilterSide s, int row, bool on);
    void ClearSelection(FilterSide s);
    // Every row of the tree that shows.
    void SelectAll(FilterSide s);
    std::vector<int> SelectedRows(FilterSide s) const;
    bool HasSelection(FilterSide s) const { return m_selected[int(s)] > 0; }
    // Rows that show in the tree.
    bool HasRows(FilterSide s) const;
    bool IsExpanded(FilterSide s, int row) const { return m_nodes[std::size_t(row)].Expanded[int(s)]; }
    void SetExpanded(FilterSide s, int row, bool on) { m_nodes[std::size_t(row)].Expanded[int(s)] = on; }

    // ">" and "<": the selected rows of the left (right) tree go over; their
    // instruments' bit of code becomes true (false). False when the tree had
    // no selected row.
    bool MoveToRight(xlink::TIssFilter &filter, int code) { return move(FilterSide::Left, filter, code); }
    bool MoveToLeft(xlink::TIssFilter &filter, int code) { return move(FilterSide::Right, filter, code); }
    // ">>" and "<<".
    bool MoveToRightAll(xlink::TIssFilter &filter, int code);
    bool MoveToLeftAll(xlink::TIssFilter &filter, int code);

    // Drag and drop: a tree takes rows only from the other tree of the same
    // chooser. source identifies the chooser the rows come from.
    bool AcceptsDrop(FilterSide target, const FilterTreeModel *source, FilterSide sourceSide) const
    {
        return source == this && sourceSide != target;
    }
    // Moves the dragged (selected) rows of the source tree onto target; false
    // when the drop is refused or nothing moved.
    bool Drop(FilterSide target, const FilterTreeModel *source, FilterSide sourceSide, xlink::TIssFilter &filter,
              int code);

    // The hidden-state changes since the last call, in order.
    std::vector<Change> TakeChanges() { return std::exchange(m_changes, {}); }

private:
    bool move(FilterSide from, xlink::TIssFilter &filter, int code);
    void moveLeaf(FilterSide from, int leaf, xlink::TIssFilter &filter, int code, bool bit);
    void leavesOf(int row, std::vector<int> &out) const;
    void setHiddenRaw(FilterSide s, int row, bool hidden);
    void moveFocusFrom(FilterSide s, int row);
    void updateParents(FilterSide s, int row);
    int addNode(int parent, int level, const QString &text);
    void sortChildren(std::vector<int> &rows);

    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    QHash<QString, int> m_sectors;
    QHash<std::pair<int, QString>, int> m_issuers;
    QHash<std::int32_t, int> m_byIssue;
    int m_focus[2] = {-1, -1};
    int m_selected[2] = {0, 0};
    std::vector<Change> m_changes;
};

} // namespace market
