#pragma once

// The grid of every table window: a model/view pair standing in for the tree
// grid the windows were designed on. Header sections are columns (caption,
// width, alignment, sort kind, an optional list of choices for the in-place
// drop-down editor); rows carry their texts, a data value and a second
// integer, and may be group rows with child rows. Rows take the look of a
// cell style (the window's "TopStyle" for group rows, "UsualStyle" for data
// rows) unless the grid is in plain mode, where the grid's font and text
// colour apply.
//
// Two models: TreeGridModel keeps its rows (windows fill it in RefreshData
// inside one update, or update the rows they keep in place); VirtualGridModel
// keeps none and asks a GridSource for each text when it is painted, for
// tables of hundreds of thousands of rows: a change of k rows costs k,
// whatever the table's size.

#include "workstation/shell/cell_style.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHeaderView;

namespace workstation {

enum class SortKind { Text,
                      Number,
                      Date,   // "dd.mm.yyyy"
                      Time }; // "hh:mm:ss" (or "hh:mm")

// Sort modes as the settings file stores them ("SortDirTree").
enum class SortMode { None = 0,
                      Ascending = 1,
                      Descending = 2 };

struct GridColumn {
    QString Caption;
    int Width = 80;
    Qt::Alignment Alignment = Qt::AlignLeft;
    SortKind Sort = SortKind::Text;
    QStringList Choices; // not empty: cells are edited with a drop-down list
};

// One header section in a saved section order.
struct SectionLayout {
    int Section = 0;
    int Width = 0;
    bool Shown = true;
};
// Reads a saved section order ("<section>:<width>:<1|0>;..." in display
// order) for a header of that many sections: every section exactly once,
// widths 0 to 10000; nothing for a text that does not fit.
std::optional<std::vector<SectionLayout>> ParseSectionOrder(const QString &text, int sections);

// The raw value of a cell (a double) where the window gave one, for sorting
// and copying; no value: the cell sorts by its text.
constexpr int GridValueRole = Qt::UserRole + 2;

// The sort key of a cell text by its column's kind.
double NumberKey(const QString &text); // "1 006 700", "32,89", "-5.5", "1.00%"; not a number: -inf
double DateTimeKey(const QString &text, SortKind kind);

// The part every grid model shares: columns, look, sort.
class GridModelBase : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    void SetColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn> &Columns() const { return m_columns; }
    GridColumn &Column(int section) { return m_columns[size_t(section)]; }

    // 1: plain look (the grid's font and colours); 0: rows take their styles.
    void SetLookMode(int tag);
    int LookMode() const { return m_lookMode; }

    // Sorts by section (-1 or SortMode::None: unsorted, insertion order).
    virtual void SortBy(int section, SortMode mode) = 0;
    int SortSection() const { return m_sortSection; }
    SortMode SortDirection() const { return m_sortMode; }

    // Repaints every row (after a change of look or of number formats).
    void RepaintAll();

    // What tells a row from the others across a refill (its data values, and
    // its group's), and the row a key names now; invalid for none.
    virtual QVariant RowKey(const QModelIndex &index) const = 0;
    virtual QModelIndex IndexOfKey(const QVariant &key) const = 0;

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    // A cell was changed through the in-place editor.
    void cellEdited(const QModelIndex &index, const QString &text);

protected:
    QVariant styleData(const CellStyle *style, int column, int role) const;

    std::vector<GridColumn> m_columns;
    int m_lookMode = 1;
    int m_sortSection = -1;
    SortMode m_sortMode = SortMode::None;
};

// A row of a TreeGridModel. Handles stay valid until the row is removed or the
// model cleared; windows keep none across a refresh.
struct GridRow {
    std::vector<QString> Texts;
    // The raw values of number, date and time cells (NaN or missing: none; the
    // cell sorts by its text). Whoever writes Texts directly keeps them in step.
    std::vector<double> Values;
    std::int32_t Data = 0;
    std::int32_t Data2 = 0;
    bool Group = false;
    bool InitiallyExpanded = false;
    std::shared_ptr<const CellStyle> Style; // null: the grid's plain look
    GridRow *Parent = nullptr;
    std::vector<std::unique_ptr<GridRow>> Children;
    mutable int At = -1; // the last known place among the siblings (a hint)
};

class TreeGridModel : public GridModelBase {
    Q_OBJECT
public:
    explicit TreeGridModel(QObject *parent = nullptr);
    ~TreeGridModel() override;

    // Changes between BeginUpdate and EndUpdate reach the views as one reset.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateDepth > 0; }

    void Clear();
    // Adds a row below parent (null: at the top level) with the first text.
    GridRow *AddRow(GridRow *parent, const QString &text);
    void RemoveRow(GridRow *row);
    // A new text drops the cell's raw value.
    void SetText(GridRow *row, int column, const QString &text);
    QString Text(const GridRow *row, int column) const;
    // The text and the raw value it shows.
    void SetCell(GridRow *row, int column, const QString &text, double value);
    // The raw value of a cell (NaN: none).
    static double Value(const GridRow *row, int column);
    void SetRowStyle(GridRow *row, std::shared_ptr<const CellStyle> style);

    int TopCount() const { return int(m_root.Children.size()); }
    GridRow *Top(int i) const { return m_root.Children[size_t(i)].get(); }
    // Calls f for every row, parents before their children.
    void ForEachRow(const std::function<void(GridRow *)> &f) const;
    GridRow *RowOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const GridRow *row, int column = 0) const;

    void SortBy(int section, SortMode mode) override;
    QVariant RowKey(const QModelIndex &index) const override;
    QModelIndex IndexOfKey(const QVariant &key) const override;
    // Puts back in the sort order the rows whose sort cells may have changed
    // since the last sort (the others keep their order): costs the changed
    // rows, not the table; the views hear of it only when a row moves.
    void ResortRows(const std::vector<GridRow *> &changed);
    // One dataChanged over the row's cells (after a change of Texts in place).
    void RowChanged(GridRow *row);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void sortChildren(GridRow *row);
    double key(const GridRow *row) const;
    void relayoutRows(const std::function<void()> &reorder);

    GridRow m_root;
    int m_updateDepth = 0;
    bool m_sortOnAdd = false;
};

// One update of the grid that ends however the scope ends (a return, an
// exception): first the window's closing steps (its query closed), then the
// update's end, then what needs the rows shown (groups expanded).
class TreeGridUpdate {
public:
    explicit TreeGridUpdate(TreeGridModel &model, std::function<void()> beforeEnd = {},
                            std::function<void()> afterEnd = {})
        : m_model(model), m_beforeEnd(std::move(beforeEnd)), m_afterEnd(std::move(afterEnd))
    {
        m_model.BeginUpdate();
    }
    ~TreeGridUpdate()
    {
        if (m_beforeEnd)
            m_beforeEnd();
        m_model.EndUpdate();
        if (m_afterEnd)
            m_afterEnd();
    }
    TreeGridUpdate(const TreeGridUpdate &) = delete;
    TreeGridUpdate &operator=(const TreeGridUpdate &) = delete;

private:
    TreeGridModel &m_model;
    std::function<void()> m_beforeEnd;
    std::function<void()> m_afterEnd;
};

// Where a VirtualGridModel takes its rows: the window's own table.
class GridSource {
public:
    virtual ~GridSource() = default;
    virtual int RowCount() const = 0;
    virtual QString Text(int row, int column) const = 0;
    // The raw value a number, date or time column sorts by; the default parses
    // the text.
    virtual double SortValue(int row, int column, SortKind kind) const;
    virtual std::int32_t RowData(int row) const { return row; }
    // A change through the in-place editor; false refuses it.
    virtual bool SetText(int row, int column, const QString &text);
};

class VirtualGridModel : public GridModelBase {
    Q_OBJECT
public:
    explicit VirtualGridModel(const GridSource *source, QObject *parent = nullptr);

    // The source's rows changed in number or all at once: rebuilds the order.
    void Reset();
    // Only these source rows changed: one dataChanged per run of adjacent
    // shown rows; the sort order is kept until the next SortBy or Reset.
    void RowsChanged(std::vector<int> sourceRows);
    // The source gained count rows at its end: one insert at the end while
    // the rows are unsorted (else the order is rebuilt).
    void RowsAppended(int count);
    // The look of every row.
    void SetRowStyle(std::shared_ptr<const CellStyle> style);

    int SourceRow(int shownRow) const;
    int ShownRow(int sourceRow) const;

    void SortBy(int section, SortMode mode) override;
    QVariant RowKey(const QModelIndex &index) const override;
    QModelIndex IndexOfKey(const QVariant &key) const override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Reorders the rows by the current sort.
    void applySort();

private:
    const GridSource *m_source;
    std::vector<int> m_order;   // shown row -> source row
    std::vector<int> m_shownAt; // source row -> shown row
    std::shared_ptr<const CellStyle> m_style;
};

// The least row height that shows a text of that font whole, underscores
// included, above the row's line.
int RowTextHeight(const QFont &font);
// The least header height that shows a caption in the header's font whole.
int HeaderTextHeight(const QHeaderView *header);

// Paints the cells (row lines, column lines, styles) and edits cells of a
// column with choices in a drop-down list. The lines are the grid's: a window
// that gives its grid a delegate of its own (derived from this one) keeps
// following the grid's look settings.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The grid: a tree view over a grid model with movable header sections, sort
// on header click, root buttons as the grouping switch, row lines, and a
// layout that reads back what it wrote.
class TreeGrid : public QTreeView {
    Q_OBJECT
public:
    explicit TreeGrid(QWidget *parent = nullptr);

    void SetGridModel(GridModelBase *model);
    GridModelBase *GridModel() const { return m_model; }

    // The look mode of the window (1 plain, 0 row styles).
    int Tag = 1;
    // The height of a row without a style of its own, and of the header;
    // either grows where its font needs more to show a text whole.
    int LineHeight = 16;
    static constexpr int HeaderHeight = 17;

    // Widens the columns whose default width cuts their caption (in the
    // header's font); wider ones keep theirs.
    void FitDefaultWidths();
    // The header takes its height, or what its font needs.
    void FitHeaderHeight();
    void SetShowRootButtons(bool on);
    bool ShowRootButtons() const { return rootIsDecorated(); }
    // Row lines; column lines are drawn full length exactly when row lines are off.
    void SetHorizontalLines(bool on);
    bool HorizontalLines() const;
    void SetTextColor(const QColor &color);
    QColor TextColor() const;
    // The header's text colour; an invalid colour gives the system's.
    void SetHeaderTextColor(const QColor &color);
    QColor HeaderTextColor() const;

    void SetSort(int section, SortMode mode);
    int SortSection() const;
    SortMode SortDirection() const;

    // The header's sections in display order with width and visibility:
    // "<section>:<width>:<1 shown|0 hidden>" joined by ";".
    QString SectionOrder() const;
    // False (and nothing changed) for a text that does not fit the sections.
    bool ApplySectionOrder(const QString &text);

    // Expanded state of a top-level row by its handle (TreeGridModel only).
    void SetExpanded(const GridRow *row, bool on);
    bool IsExpanded(const GridRow *row) const;
    // Applies each row's initial expanded state (after a refill).
    void ApplyInitialExpansion();
    // Makes the row current and selected, the groups above it open.
    void SelectRow(const QModelIndex &index);

signals:
    void itemExpanded(GridRow *row);
    void itemCollapsed(GridRow *row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A key moves from the row the user sees with the focus: without a
    // current row End goes to the last row, not to the first.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // The rows, then the column lines down to the grid's bottom while the
    // row lines are off.
    void paintEvent(QPaintEvent *event) override;

private:
    // A refill keeps the user's row: its key before, the row with that key after.
    void keepRowBeforeReset();
    void restoreRowAfterReset();

    GridModelBase *m_model = nullptr;
    QVariant m_rowKey;     // the current row's key while the model refills
    QVariant m_currentKey; // the key of the current row as it became current
    bool m_resetting = false;
    // the look setting, whichever delegate paints the cells
    bool m_horizontalLines = true;
};

} // namespace workstation
