/*
 * Provides two table windows that keep their look in the user settings. TkwCustomForm shows a tree
 * grid over its own row model (Rows) or, after SetVirtualSource, over a virtual model; rows,
 * groups and their styles come from AddItem and ApplyRowStyle. LoadConfigFile reads the look after
 * the base form and creates TopStyle and UsualStyle, which AddItem hands to new rows.
 * SaveConfigFile writes the same keys back. TkwDbCustomForm shows a read-only table view over a
 * query model and keeps its lines, font, column positions and widths per field name.
 */
#include "workstation/shell/kwCustomForm.h"

#include "platform/soft_assert.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/ElSetColumns.h"
#include "workstation/shell/NSetFormState.h"
#include "workstation/shell/font_chooser.h"
#include "workstation/shell/selected_row.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <utility>

namespace workstation {

namespace {

// Suffix that joins a window's settings key to its tree subsection.
const QString kTree = QStringLiteral("\\Tree\\");

void readFontStyle(const UserSettings &s, const QString &section, QFont &font)
{
    QByteArray style;
    // The style byte is applied only when exactly one byte is stored; a missing section or value
    // of another length leaves the font as read.
    if (s.SectionExists(section) && s.ReadBinary(section, QStringLiteral("Style"), style, 1) && style.size() == 1)
        ApplyFontStyleBits(font, std::uint8_t(style[0]));
}

} // namespace

// ---- the tree window ---------------------------------------------------------------------

TkwCustomForm::TkwCustomForm(const QString &name, UserSettings *settings, QWidget *parent)
    : TkwForm(name, settings, parent)
{
    // Rows is the model until SetVirtualSource replaces it on the grid; Rows itself is kept and
    // still receives columns.
    ElTree = new TreeGrid(this);
    Rows = new TreeGridModel(this);
    ElTree->SetGridModel(Rows);
    setWidget(ElTree);

    PMenu = new QMenu(this);
    PMenu->setObjectName(QStringLiteral("PMenu"));
    N100 = PMenu->addMenu(QStringLiteral("Вид"));
    N100->setObjectName(QStringLiteral("N100"));
    ActColumn = new QAction(QStringLiteral("Настройка колонок"), this);
    ActColumn->setObjectName(QStringLiteral("ActColumn"));
    ActSetFilter = new QAction(QStringLiteral("Фильтр"), this);
    ActSetFilter->setObjectName(QStringLiteral("ActSetFilter"));
    ActSetFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Disabled and added to the window itself, so Ctrl+F does nothing until a subclass enables it
    // and provides its dialog.
    ActSetFilter->setEnabled(false);
    ActSetFormState = new QAction(QStringLiteral("Настройка вида окна"), this);
    ActSetFormState->setObjectName(QStringLiteral("ActSetFormState"));
    N100->addAction(ActColumn);
    N100->addAction(ActSetFormState);
    addAction(ActSetFilter);
    ElTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ElTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PMenu->popup(ElTree->viewport()->mapToGlobal(p)); });
    connect(ActColumn, &QAction::triggered, this, &TkwCustomForm::ActColumnExecute);
    connect(ActSetFormState, &QAction::triggered, this, &TkwCustomForm::ActSetFormStateExecute);
    connect(ActSetFilter, &QAction::triggered, this, &TkwCustomForm::ActSetFilterExecute);
    connect(ElTree, &TreeGrid::itemExpanded, this, &TkwCustomForm::ElTreeItemExpand);
    connect(ElTree, &TreeGrid::itemCollapsed, this, &TkwCustomForm::ElTreeItemCollapse);
}

TkwCustomForm::~TkwCustomForm() = default;

void TkwCustomForm::SetColumns(std::vector<GridColumn> columns)
{
    Rows->SetColumns(columns);
    if (m_virtual)
        m_virtual->SetColumns(std::move(columns));
    // Runs after both models hold the new columns and hands the grid whichever model it shows now.
    ElTree->SetGridModel(ElTree->GridModel());
}

void TkwCustomForm::SetVirtualSource(const GridSource *source)
{
    // The virtual model copies the current columns and look mode, so SetColumns and LoadConfigFile
    // should run first or be repeated.
    m_virtual = new VirtualGridModel(source, this);
    m_virtual->SetColumns(Rows->Columns());
    m_virtual->SetLookMode(ElTree->Tag);
    m_virtual->Reset();
    ElTree->SetGridModel(m_virtual);
}

bool TkwCustomForm::Grouped() const { return ElTree->ShowRootButtons(); }

GridRow *TkwCustomForm::SelectedRow() const
{
    // Null in virtual mode: the rows live in the source, not in Rows.
    return m_virtual ? nullptr : Rows->RowOf(SelectedIndex(*ElTree));
}

void TkwCustomForm::FormCreate() { TkwForm::FormCreate(); }

// Closing writes to the window's regular key (open false, no key).
void TkwCustomForm::FormClose() { SaveConfigFile(false, {}); }

void TkwCustomForm::LoadConfigFile()
{
    TkwForm::LoadConfigFile();
    ElTree->GridModel()->SetLookMode(ElTree->Tag);
    Rows->SetLookMode(ElTree->Tag);
    // The styles are created even without settings, so AddItem and ApplyRowStyle always have one
    // to hand out after this call.
    TopStyle = std::make_shared<CellStyle>(DefaultCellStyle(ElTree->font(), ElTree->LineHeight));
    UsualStyle = std::make_shared<CellStyle>(*TopStyle);
    m_headerColor = ElTree->HeaderTextColor();
    if (!FElIniFile)
        return;
    const UserSettings &s = *FElIniFile;
    const QString k = LoadKey();
    const QString tree = k + kTree;
    ElTree->SetShowRootButtons(s.ReadBool(tree, QStringLiteral("ShowRootButtons"), ElTree->ShowRootButtons()));
    ElTree->SetHorizontalLines(s.ReadBool(tree, QStringLiteral("HorizontalLines"), ElTree->HorizontalLines()));
    // Look mode 0 keeps group and data cell styles on file, mode 1 a single font and text colour;
    // each branch reads only its own.
    if (ElTree->Tag == 0) {
        loadCellStyle(QStringLiteral("TopStyle"), *TopStyle);
        loadCellStyle(QStringLiteral("UsualStyle"), *UsualStyle);
    }
    const QString headerSection = k + QStringLiteral("\\Tree\\ELHeader");
    if (s.ValueExists(headerSection, QStringLiteral("SectionOrder")))
        (void)ElTree->ApplySectionOrder(s.ReadString(headerSection, QStringLiteral("SectionOrder")));
    if (ElTree->Tag == 1 && s.SectionExists(tree + QStringLiteral("Font\\"))) {
        QFont f = ElTree->font();
        QColor c = ElTree->TextColor();
        s.ReadFont(tree + QStringLiteral("Font\\"), f, &c);
        readFontStyle(s, tree + QStringLiteral("Font\\Style"), f);
        ElTree->setFont(f);
        ElTree->SetTextColor(c);
    }
    QFont hf = ElTree->font();
    if (s.SectionExists(tree + QStringLiteral("Header\\Font\\"))) {
        QColor c = m_headerColor;
        s.ReadFont(tree + QStringLiteral("Header\\Font\\"), hf, &c);
        readFontStyle(s, tree + QStringLiteral("Header\\Font\\Style"), hf);
        m_headerColor = c;
        ElTree->SetHeaderTextColor(c);
    }
    ElTree->header()->setFont(hf);
    // Default widths are fitted only when no column order was ever saved, so a saved layout is
    // never widened.
    if (!s.ValueExists(headerSection, QStringLiteral("SectionOrder")))
        ElTree->FitDefaultWidths();
    if (s.ValueExists(tree, QStringLiteral("SortSectionTree"))) {
        const int section = s.ReadInteger(tree, QStringLiteral("SortSectionTree"), -1);
        const int dir = s.ReadInteger(tree, QStringLiteral("SortDirTree"), 0);
        // A direction outside 0..2 leaves the sort unchanged.
        if (dir >= 0 && dir <= 2)
            ElTree->SetSort(section, SortMode(dir));
    }
    // The four format flags default to false when absent.
    PriceFixedFormat = s.ReadBool(k, QStringLiteral("PriceFixedFormat"), false);
    VolumeFixedFormat = s.ReadBool(k, QStringLiteral("VolumeFixedFormat"), false);
    PriceTriadFormat = s.ReadBool(k, QStringLiteral("PriceTriadFormat"), false);
    VolumeTriadFormat = s.ReadBool(k, QStringLiteral("VolumeTriadFormat"), false);
}

void TkwCustomForm::loadCellStyle(const QString &name, CellStyle &style)
{
    const QString section = LoadKey() + QStringLiteral("\\Tree\\Style");
    QByteArray bytes;
    // a value of the wrong length leaves the style as created
    if (FElIniFile->ReadBinary(section, name, bytes, 84))
        DecodeCellStyle(bytes, style);
}

void TkwCustomForm::saveCellStyle(const QString &name, const CellStyle &style)
{
    FElIniFile->WriteBinary(SaveKey({}) + QStringLiteral("\\Tree\\Style"), name, EncodeCellStyle(style));
}

void TkwCustomForm::SaveConfigFile(bool open, const QString &key)
{
    TkwForm::SaveConfigFile(open, key);
    if (!FElIniFile)
        return;
    UserSettings &s = *FElIniFile;
    const QString k = SaveKey(key);
    const QString tree = k + kTree;
    s.WriteBool(tree, QStringLiteral("ShowRootButtons"), ElTree->ShowRootButtons());
    s.WriteBool(tree, QStringLiteral("HorizontalLines"), ElTree->HorizontalLines());
    if (ElTree->Tag == 0) {
        s.WriteBinary(k + QStringLiteral("\\Tree\\Style"), QStringLiteral("TopStyle"), EncodeCellStyle(*TopStyle));
        s.WriteBinary(k + QStringLiteral("\\Tree\\Style"), QStringLiteral("UsualStyle"), EncodeCellStyle(*UsualStyle));
    }
    // Sort keys are written only while a column is sorted.
    if (ElTree->SortSection() >= 0) {
        s.WriteInteger(tree, QStringLiteral("SortSectionTree"), ElTree->SortSection());
        s.WriteInteger(tree, QStringLiteral("SortDirTree"), int(ElTree->SortDirection()));
    }
    s.WriteString(k + QStringLiteral("\\Tree\\ELHeader"), QStringLiteral("SectionOrder"), ElTree->SectionOrder());
    const QString items = k + QStringLiteral("\\Tree\\Items");
    // The expanded list is rebuilt from scratch: collapsed groups drop out, and AddItem then falls
    // back to its default for them.
    s.EraseSection(items);
    s.WriteFont(tree + QStringLiteral("Font\\"), ElTree->font(), ElTree->TextColor());
    s.WriteBinary(tree + QStringLiteral("Font\\Style"), QStringLiteral("Style"),
                  QByteArray(1, char(FontStyleBits(ElTree->font()))));
    const QFont hf = ElTree->header()->font();
    s.WriteFont(tree + QStringLiteral("Header\\Font\\"), hf, m_headerColor);
    s.WriteBinary(tree + QStringLiteral("Header\\Font\\Style"), QStringLiteral("Style"),
                  QByteArray(1, char(FontStyleBits(hf))));
    // Only top-level groups of the own row model are listed; a virtual source has no GridRow to
    // test.
    if (Grouped() && !IsVirtual()) {
        for (int r = 0; r < Rows->TopCount(); ++r)
            if (ElTree->IsExpanded(Rows->Top(r)))
                s.WriteBool(items, UserSettings::EscapeKey(Rows->Text(Rows->Top(r), 0)), true);
    }
    s.WriteBool(k, QStringLiteral("PriceFixedFormat"), PriceFixedFormat);
    s.WriteBool(k, QStringLiteral("VolumeFixedFormat"), VolumeFixedFormat);
    s.WriteBool(k, QStringLiteral("PriceTriadFormat"), PriceTriadFormat);
    s.WriteBool(k, QStringLiteral("VolumeTriadFormat"), VolumeTriadFormat);
}

void TkwCustomForm::ActColumnExecute()
{
    TfrmSetColumns dlg(this);
    const QHeaderView *h = ElTree->header();
    const auto &columns = ElTree->GridModel()->Columns();
    // Columns are offered in their visual order, so the dialog shows them as the user sees them.
    for (int v = 0; v < h->count(); ++v) {
        const int s = h->logicalIndex(v);
        dlg.AddColumn(columns[size_t(s)].Caption, !h->isSectionHidden(s), s, ElTree->Tag == 0 && s == 0);
    }
    if (dlg.exec() != QDialog::Accepted)
        return;
    QHeaderView *hv = ElTree->header();
    for (int i = 0; i < dlg.ColumnsList->count(); ++i) {
        const int s = dlg.EntrySection(i);
        hv->setSectionHidden(s, !dlg.EntryShown(i));
        // A section shown again at width 0 gets the model's column width back.
        if (hv->sectionSize(s) == 0 && dlg.EntryShown(i))
            hv->resizeSection(s, columns[size_t(s)].Width);
        // Moving each chosen section to position i in turn leaves the header in the dialog's
        // order: with [2, 0, 1], section 2 moves from 2 to 0, then 0 from 1 to 1 needs nothing,
        // then 1 is already at 2.
        if (hv->visualIndex(s) != i)
            hv->moveSection(hv->visualIndex(s), i);
    }
}

void TkwCustomForm::ActSetFormStateExecute()
{
    TfrmSetFormState dlg(this);
    dlg.SetLookMode(ElTree->Tag);
    if (ElTree->Tag == 1) {
        dlg.ElTree->setFont(ElTree->font());
        dlg.ElTree->SetTextColor(ElTree->TextColor());
        dlg.CBSectors->setEnabled(false);
        dlg.PBGroupFont->setEnabled(false);
    } else {
        dlg.GroupStyle = *TopStyle;
        dlg.DataStyle = *UsualStyle;
        dlg.ElTree->SetShowRootButtons(Grouped());
        dlg.CBSectors->setChecked(Grouped());
    }
    // A window whose class name ends in "Tbunch_ord" cannot switch grouping.
    if (QString::fromLatin1(metaObject()->className()).endsWith(QLatin1String("Tbunch_ord")))
        dlg.CBSectors->setEnabled(false);
    dlg.CBPriceFixed->setChecked(PriceFixedFormat);
    dlg.CBPriceTriad->setChecked(PriceTriadFormat);
    dlg.CBVolumeFixed->setChecked(VolumeFixedFormat);
    dlg.CBVolumeTriad->setChecked(VolumeTriadFormat);
    dlg.CBHorLine->setChecked(ElTree->HorizontalLines());
    dlg.ElTree->SetHorizontalLines(ElTree->HorizontalLines());
    dlg.ElTree->header()->setFont(ElTree->header()->font());
    dlg.HeaderColor = m_headerColor;
    if (dlg.exec() != QDialog::Accepted)
        return;
    // the expanded groups go on file before the rows are rebuilt
    if (Grouped())
        SaveConfigFile(true, {});
    const QFont headerFont = dlg.ElTree->header()->font();
    // As in LoadConfigFile, mode 1 takes a single font and colour, the other mode the two cell
    // styles and the grouping.
    if (ElTree->Tag == 1) {
        ElTree->setFont(dlg.ElTree->font());
        ElTree->SetTextColor(dlg.ElTree->TextColor());
    } else {
        TopStyle = std::make_shared<CellStyle>(dlg.GroupStyle);
        UsualStyle = std::make_shared<CellStyle>(dlg.DataStyle);
        ElTree->SetShowRootButtons(dlg.ElTree->ShowRootButtons());
    }
    ElTree->header()->setFont(headerFont);
    m_headerColor = dlg.HeaderColor;
    ElTree->SetHeaderTextColor(m_headerColor);
    ElTree->SetHorizontalLines(dlg.CBHorLine->isChecked());
    PriceFixedFormat = dlg.CBPriceFixed->isChecked();
    PriceTriadFormat = dlg.CBPriceTriad->isChecked();
    VolumeFixedFormat = dlg.CBVolumeFixed->isChecked();
    VolumeTriadFormat = dlg.CBVolumeTriad->isChecked();
    // Mode 0 reaches rows directly under the root. When grouped, mode 1 then gives children
    // UsualStyle; when not, mode 0 runs again and all rows, being top rows, end with UsualStyle.
    ApplyRowStyle(0, TopStyle);
    ApplyRowStyle(Grouped() ? 1 : 0, UsualStyle);
    if (IsVirtual())
        m_virtual->RepaintAll();
    else
        RefreshData();
}

void TkwCustomForm::ActSetFilterExecute()
{
    // a window that enables the filter action gives its own dialog
    TARVO_SOFT_ASSERT(!"ActSetFilterExecute of a window without a filter");
}

void TkwCustomForm::ElTreeItemExpand(GridRow *row)
{
    // The group is keyed by its first column's text, escaped for use as a settings key; two groups
    // with the same text share one entry.
    if (FElIniFile && row)
        FElIniFile->WriteBool(objectName() + QStringLiteral("\\Tree\\Items"),
                              UserSettings::EscapeKey(Rows->Text(row, 0)), true);
}

void TkwCustomForm::ElTreeItemCollapse(GridRow *row)
{
    if (FElIniFile && row)
        FElIniFile->WriteBool(objectName() + QStringLiteral("\\Tree\\Items"),
                              UserSettings::EscapeKey(Rows->Text(row, 0)), false);
}

void TkwCustomForm::UnhookItemEvents()
{
    // After this, expanding or collapsing rows writes nothing to the settings.
    disconnect(ElTree, &TreeGrid::itemExpanded, this, &TkwCustomForm::ElTreeItemExpand);
    disconnect(ElTree, &TreeGrid::itemCollapsed, this, &TkwCustomForm::ElTreeItemCollapse);
}

GridRow *TkwCustomForm::AddItem(GridRow *parent, const QString &text, bool grouped, std::int32_t data)
{
    GridRow *row = nullptr;
    // A child row is made only in a grouped window with a parent; otherwise the row goes directly
    // under the root.
    if (parent && grouped) {
        row = Rows->AddRow(parent, text);
        row->Style = UsualStyle;
    } else {
        row = Rows->AddRow(nullptr, text);
        if (grouped) {
            row->Group = true;
            row->Style = TopStyle;
            // The saved state decides whether a group opens; a group with nothing on file opens
            // only in look mode 1.
            row->InitiallyExpanded =
                FElIniFile ? FElIniFile->ReadBool(ConfigKey + QStringLiteral("\\Tree\\Items"),
                                                  UserSettings::EscapeKey(text), Tag == 1)
                           : Tag == 1;
        } else {
            row->Style = UsualStyle;
        }
    }
    row->Data = data;
    return row;
}

// mode 0 restyles rows directly under the root, mode 1 all others; a virtual model takes the one
// style for every row and ignores mode.
void TkwCustomForm::ApplyRowStyle(int mode, const std::shared_ptr<CellStyle> &style)
{
    if (IsVirtual()) {
        m_virtual->SetRowStyle(style);
        return;
    }
    // the rows keep their place and their expanded state: no reset
    Rows->ForEachRow([&](GridRow *r) {
        // The root row has no parent, so a top row is one whose parent is the root.
        const bool top = r->Parent && !r->Parent->Parent;
        if ((mode == 0 && top) || (mode == 1 && !top))
            r->Style = style;
    });
    Rows->RepaintAll();
}

QString TkwCustomForm::PriceText(double value, int decimals) const
{
    QString t;
    // Formatting follows the window's price flags; VolumeText below uses the volume flags in the
    // same way.
    FormatNumber(PriceFixedFormat, PriceTriadFormat, t, decimals, value);
    return t;
}

QString TkwCustomForm::VolumeText(double value, int decimals) const
{
    QString t;
    FormatNumber(VolumeFixedFormat, VolumeTriadFormat, t, decimals, value);
    return t;
}

// ---- the data-grid window --------------------------------------------------------------------

namespace {

// The data grid: a key moves from the row the user sees with the focus, as
// in the tree grid, and a refill of its query keeps the user's row (the row
// whose first column reads as before) current and selected.
class DataGrid : public QTableView {
public:
    using QTableView::QTableView;

    void setModel(QAbstractItemModel *model) override
    {
        QTableView::setModel(model);
        if (!model)
            return;
        // a query closed and opened again is two resets: the key waits for the rows
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, model] {
            const QModelIndex at = currentIndex();
            if (model != this->model() || !at.isValid())
                return;
            // The first column's value identifies the row after the refill; the column keeps the
            // cursor in the same column.
            m_key = at.siblingAtColumn(0).data();
            m_column = at.column();
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
            // A refill with no rows keeps the key waiting, so the second reset of a close-and-open
            // pair can still find the row.
            if (model != this->model() || !m_key.isValid() || !selectionModel() ||
                model->rowCount(rootIndex()) == 0)
                return;
            // The key is used once: if no row matches it is dropped and the grid keeps whatever Qt
            // chose.
            const QVariant key = std::exchange(m_key, QVariant());
            for (int r = 0; r < model->rowCount(rootIndex()); ++r)
                if (model->index(r, 0, rootIndex()).data() == key) {
                    selectionModel()->setCurrentIndex(model->index(r, m_column, rootIndex()),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    return;
                }
        });
    }

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override
    {
        // With no current cell, End goes to the last shown row instead of doing nothing.
        if (cursorAction == MoveEnd && !currentIndex().isValid())
            if (const QModelIndex to = LastShownIndex(*this); to.isValid())
                return to;
        return QTableView::moveCursor(cursorAction, modifiers);
    }

private:
    QVariant m_key; // the first column of the current row while the query refills
    int m_column = 0;
};

// The grid's font is that of its rows: the column titles keep their own,
// which only "Шрифт заголовка" changes.
void setGridFont(QTableView *grid, const QFont &f)
{
    QHeaderView *titles = grid->horizontalHeader();
    // Marking every property resolved stops the titles inheriting the grid's font, which the next
    // line changes.
    QFont own = titles->font();
    own.setResolveMask(QFont::AllPropertiesResolved);
    titles->setFont(own);
    grid->setFont(f);
}

} // namespace

TkwDbCustomForm::TkwDbCustomForm(const QString &name, UserSettings *settings, QWidget *parent)
    : TkwForm(name, settings, parent)
{
    DBGrid = new DataGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    // Read-only, one whole row at a time, columns movable by the user, no row numbers.
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->horizontalHeader()->setSectionsMovable(true);
    DBGrid->verticalHeader()->hide();
    setWidget(DBGrid);
    PMenu = new QMenu(this);
    PMenu->setObjectName(QStringLiteral("PMenu"));
    QMenu *view = PMenu->addMenu(QStringLiteral("Вид"));
    ActUsualStyleFont = view->addAction(QStringLiteral("Шрифт"));
    ActUsualStyleFont->setObjectName(QStringLiteral("ActUsualStyleFont"));
    ActSetHeaderFont = view->addAction(QStringLiteral("Шрифт заголовка"));
    ActSetHeaderFont->setObjectName(QStringLiteral("ActSetHeaderFont"));
    view->addSeparator();
    ActSetHorLine = view->addAction(QStringLiteral("Разметка"));
    ActSetHorLine->setObjectName(QStringLiteral("ActSetHorLine"));
    ActSetHorLine->setCheckable(true);
    DBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PMenu->popup(DBGrid->viewport()->mapToGlobal(p)); });
    connect(ActUsualStyleFont, &QAction::triggered, this, &TkwDbCustomForm::ActUsualStyleFontExecute);
    connect(ActSetHeaderFont, &QAction::triggered, this, &TkwDbCustomForm::ActSetHeaderFontExecute);
    connect(ActSetHorLine, &QAction::triggered, this, &TkwDbCustomForm::ActSetHorLineExecute);
}

// Settings are keyed by this name, so a column keeps its width and place if the query orders its
// columns differently; the UserRole name wins over the title.
QString TkwDbCustomForm::FieldName(int column) const
{
    const QAbstractItemModel *m = DBGrid->model();
    if (!m)
        return {};
    const QVariant field = m->headerData(column, Qt::Horizontal, Qt::UserRole);
    return field.isValid() ? field.toString() : m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

void TkwDbCustomForm::FormCreate()
{
    TkwForm::FormCreate();
    if (!FElIniFile)
        return;
    const UserSettings &s = *FElIniFile;
    const QString db = LoadKey() + QStringLiteral("\\DBGrid\\");
    const bool lines = s.ReadBool(db, QStringLiteral("HorizontalLines"), true);
    DBGrid->setShowGrid(lines);
    ActSetHorLine->setChecked(lines);
    // Without a saved font the grid takes the window's font.
    QFont f = font();
    s.ReadFont(LoadKey() + QStringLiteral("\\DBGrid\\Font\\"), f);
    setGridFont(DBGrid, f);
    const QAbstractItemModel *m = DBGrid->model();
    if (!m)
        return;
    QHeaderView *h = DBGrid->horizontalHeader();
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString field = FieldName(c);
        // -100 marks a value that is absent; only positions 0..count-1 and widths 1..9999 are
        // applied.
        const int pos = s.ReadInteger(db, QStringLiteral("ColPos.") + field, -100);
        const int width = s.ReadInteger(db, QStringLiteral("ColWidths.") + field, -100);
        if (pos >= -99 && pos >= 0 && pos < h->count())
            h->moveSection(h->visualIndex(c), pos);
        if (width >= -99 && width > 0 && width < 10000)
            DBGrid->setColumnWidth(c, width);
    }
}

void TkwDbCustomForm::FormClose() { SaveConfigFile(false, {}); }

void TkwDbCustomForm::SaveConfigFile(bool open, const QString &key)
{
    TkwForm::SaveConfigFile(open, key);
    if (!FElIniFile)
        return;
    UserSettings &s = *FElIniFile;
    const QString k = SaveKey(key);
    const QString db = k + QStringLiteral("\\DBGrid\\");
    s.WriteBool(db, QStringLiteral("HorizontalLines"), DBGrid->showGrid());
    // The table grid has no text colour of its own, so an invalid colour is written.
    s.WriteFont(k + QStringLiteral("\\DBGrid\\Font\\"), DBGrid->font(), QColor());
    const QAbstractItemModel *m = DBGrid->model();
    if (!m)
        return;
    for (int c = 0; c < m->columnCount(); ++c) {
        // Position and width are stored per field name under ColPos. and ColWidths., the keys
        // FormCreate reads.
        s.WriteInteger(db, QStringLiteral("ColPos.") + FieldName(c), DBGrid->horizontalHeader()->visualIndex(c));
        s.WriteInteger(db, QStringLiteral("ColWidths.") + FieldName(c), DBGrid->columnWidth(c));
    }
}

void TkwDbCustomForm::ActSetHorLineExecute()
{
    // The check mark follows the grid's state rather than the action's own toggle.
    DBGrid->setShowGrid(!DBGrid->showGrid());
    ActSetHorLine->setChecked(DBGrid->showGrid());
}

void TkwDbCustomForm::ActUsualStyleFontExecute()
{
    QFont f = DBGrid->font();
    QColor c;
    // The table keeps no text colour: only the font chosen is applied, and the header keeps its
    // own through setGridFont.
    if (ChooseFont(f, c, this))
        setGridFont(DBGrid, f);
}

void TkwDbCustomForm::ActSetHeaderFontExecute()
{
    QFont f = DBGrid->horizontalHeader()->font();
    QColor c;
    // Only the column titles change; the rows keep their font.
    if (ChooseFont(f, c, this))
        DBGrid->horizontalHeader()->setFont(f);
}

} // namespace workstation
