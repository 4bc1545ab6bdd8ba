#pragma once

// TfrmDepo "Значения по умолчанию": the default depositor and money account
// per sector and the sectors' trading pairs that order entry prefills. The
// values live in the privilege rows for the session and in the section
// "Sectors" of the user's settings, written on OK so that the section holds
// exactly the stored set.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <vector>

class QComboBox;
class QMenu;
class QPushButton;

namespace workstation {
class TreeGrid;
class TreeGridModel;
struct GridRow;
class UserSettings;
} // namespace workstation

namespace market {

// The sectors whose defaults cannot be chosen here.
bool SectorOffered(std::int32_t sectorId);

// One entry of an edit list: its text and, for a sector, its privilege row.
struct DepoChoice {
    QString Text;
    int PrivIndex = -1;
};

// An edited row: its group (1 defaults, 2 pairs), privilege row (-1: none
// chosen) and texts.
struct DepoRow {
    int Group = 1;
    int PrivIndex = -1;
    QString Depo;
    QString Account;
};

// The sector list of a row: every privilege row's sector but 16, 18 and 26;
// under the defaults without the sectors other default rows already carry.
std::vector<DepoChoice> SectorChoices(int group, int ownPrivIndex, const std::vector<int> &otherDefaults);
// Depositors of the sector with status 'A' or 'j'; money accounts of the
// sector's market with status 'J'; sorted.
QStringList DepositorChoices(int privIndex);
QStringList AccountChoices(int privIndex);
// OK: the privilege rows and the section "Sectors" take the rows (grid order,
// defaults first); rows without a sector are left out.
void StoreDefaults(const std::vector<DepoRow> &rows, workstation::UserSettings &store);

class TfrmDepo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDepo(workstation::UserSettings &store, QWidget *parent = nullptr);
    ~TfrmDepo() override;

    workstation::TreeGrid *ElTree;
    workstation::TreeGridModel *Rows;
    QMenu *PMenu;
    QAction *ActAdd; // "Добавить "
    QAction *ActDel; // "Удалить"
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    // The in-place drop-down list while an edit runs.
    QPointer<QComboBox> Editor;

    static constexpr int ArrowWidth = 10;

    workstation::GridRow *DefaultsGroup() const;
    workstation::GridRow *PairsGroup() const;
    std::vector<DepoRow> EditedRows() const;

    // A click at pos of the grid's viewport: an edit starts on a cell's arrow.
    void ElTreeClick(const QPoint &pos);
    // Starts the in-place edit of a cell; false when there is nothing to choose.
    bool StartEdit(workstation::GridRow *row, int column);
    // Stores the editor's choice (the list's entry at index).
    void StoreEdit(int index);
    void AddRow();
    void DeleteRow();
    void OKBtnClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill();
    void closeEditor();
    workstation::UserSettings &m_store;
    workstation::GridRow *m_editRow = nullptr;
    int m_editColumn = -1;
    std::vector<DepoChoice> m_choices;
    bool m_clicking = false;
};

} // namespace market
