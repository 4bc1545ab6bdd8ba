#pragma once

// TkwCustomForm: a table window whose rows live in one grid (TreeGrid). It
// keeps the grid's look in the user settings (root buttons, row lines, the two
// row styles, sort, section order, expanded groups, grid and header fonts,
// the four number formats), offers the popup "Вид" with the column and the
// look dialog, and leaves RefreshData (and the filter) to the window.
//
// A window built on it adds its columns in its constructor (SetColumns), sets
// ElTree->Tag (1 plain look, 0 row styles) and the form's Tag (1 expands
// never-saved groups), and is made with CreateForm<T>(...). RefreshData
// refills the grid inside one update with AddItem. A window with a large
// table may give the grid a VirtualGridModel instead (SetVirtualSource).

#include "workstation/shell/cell_style.h"
#include "workstation/shell/kwForm.h"

#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QTableView;

namespace workstation {

class TreeGrid;
class TreeGridModel;
class VirtualGridModel;
class GridSource;
struct GridColumn;
struct GridRow;

class TkwCustomForm : public TkwForm {
    Q_OBJECT
public:
    TkwCustomForm(const QString &name, UserSettings *settings, QWidget *parent = nullptr);
    ~TkwCustomForm() override;

    TreeGrid *ElTree;
    TreeGridModel *Rows; // the stored rows (unless the window is virtual)
    QMenu *PMenu;
    QMenu *N100; // "Вид"
    QAction *ActColumn;
    QAction *ActSetFilter;
    QAction *ActSetFormState;

    bool PriceFixedFormat = false;
    bool PriceTriadFormat = false;
    bool VolumeFixedFormat = false;
    bool VolumeTriadFormat = false;
    std::shared_ptr<CellStyle> TopStyle;
    std::shared_ptr<CellStyle> UsualStyle;

    void SetColumns(std::vector<GridColumn> columns);
    // The grid takes its rows from source on demand (virtual mode).
    void SetVirtualSource(const GridSource *source);
    VirtualGridModel *VirtualRows() const { return m_virtual; }
    bool IsVirtual() const { return m_virtual != nullptr; }

    void FormCreate() override;
    void FormClose() override;
    void LoadConfigFile() override;
    void SaveConfigFile(bool open, const QString &key = {}) override;

    void ActColumnExecute();
    void ActSetFormStateExecute();
    virtual void ActSetFilterExecute();
    virtual void RefreshData() = 0;

    void ElTreeItemExpand(GridRow *row);
    void ElTreeItemCollapse(GridRow *row);
    // A window that keeps its groups' state itself stops the two above.
    void UnhookItemEvents();
    // Adds a row with the window's look (group rows take TopStyle, data rows
    // UsualStyle; a group row is expanded as saved).
    GridRow *AddItem(GridRow *parent, const QString &text, bool grouped, std::int32_t data);
    // mode 0: every top-level row, 1: every row below the top level.
    void ApplyRowStyle(int mode, const std::shared_ptr<CellStyle> &style);
    // Whether the window shows groups (the grid's root buttons).
    bool Grouped() const;
    // The row the user selected and sees highlighted, or none. Row actions
    // act on it alone: the grid's current row does not count by itself, as
    // the view makes its first row current, unselected, when it takes the
    // focus (back from a pop-up menu, for one). A row hidden or inside a
    // closed group is not seen either.
    GridRow *SelectedRow() const;
    // The text of a number in the window's formats.
    QString PriceText(double value, int decimals) const;
    QString VolumeText(double value, int decimals = 0) const;

protected:
    // The header's font colour (the grid's own is its text colour).
    QColor m_headerColor;

private:
    void loadCellStyle(const QString &name, CellStyle &style);
    void saveCellStyle(const QString &name, const CellStyle &style);
    VirtualGridModel *m_virtual = nullptr;
};

// TkwDbCustomForm: a table window over a dataset shown in a data grid (any
// table model whose header gives the field names). Keeps the grid font, row
// lines and each field's position and width.
class TkwDbCustomForm : public TkwForm {
    Q_OBJECT
public:
    TkwDbCustomForm(const QString &name, UserSettings *settings, QWidget *parent = nullptr);

    QTableView *DBGrid;
    QMenu *PMenu;
    QAction *ActUsualStyleFont; // "Шрифт"
    QAction *ActSetHeaderFont;  // "Шрифт заголовка"
    QAction *ActSetHorLine;     // "Разметка"

    void FormCreate() override;
    void FormClose() override;
    void SaveConfigFile(bool open, const QString &key = {}) override;
    void ActSetHorLineExecute();
    void ActUsualStyleFontExecute();
    void ActSetHeaderFontExecute();
    // The field name of a column: the header's Qt::UserRole, else its caption.
    QString FieldName(int column) const;
};

} // namespace workstation
