#pragma once

// TfrmSh_dl "Все сделки": the tape of the day's deals over the stream's
// all-deals table. A row is only the deal's position in that table; its
// texts are made when the grid paints them, so a refresh costs what the new
// deals cost, whatever the length of the tape.

#include "market/deals/deal_rows.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace workstation {
struct FilterRecords;
}

namespace market {

class TfrmSh_dl : public workstation::TkwCustomForm, public workstation::GridSource {
    Q_OBJECT
public:
    explicit TfrmSh_dl(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmSh_dl() override;

    const TDealTables *Tables = nullptr;
    // The main window's filter records: the rebuild flag (null: the
    // window's own).
    workstation::FilterRecords *Filters = nullptr;
    // The filter dialog of all deals: true when the window is to rebuild
    // ("Установить" pressed and nobody rebuilt it yet); Cancel gives false.
    std::function<bool()> ExecFilter;
    // Runs when the window is freed (the main window's reference, then the
    // release of the all-deals want bit).
    std::function<void()> OnDestroy;

    // How long the grid waits before it shows and repaints appended rows: a
    // millisecond per thousand rows, within these bounds.
    static constexpr int RepaintDelayMs = 50;
    static constexpr int MaxRepaintDelayMs = 500;

    int ReadCount() const { return m_read; }
    // The deal position of a row.
    int Position(int row) const { return m_positions[size_t(row)]; }
    std::int32_t RebuildFlag() const;
    void SetRebuildFlag(std::int32_t v);
    bool RepaintPending() const { return m_repaint.isActive(); }

    void FormCreate() override;
    void RefreshData() override;
    void ActSetFilterExecute() override;

    // GridSource: the texts on demand.
    int RowCount() const override { return int(m_positions.size()); }
    QString Text(int row, int column) const override;
    std::int32_t RowData(int row) const override;

    static const QString Key;

private:
    QString cellText(int row, int column) const;
    void repaintLater();
    // The grid takes the rows it does not show yet (all of them anew with
    // reset); it follows the last row when told to, when it showed none, or
    // when its current row was the last.
    void showRows(bool reset, bool follow);

    std::vector<int> m_positions;
    int m_read = 0;
    std::int32_t m_ownRebuild = 0;
    QTimer m_repaint;
};

} // namespace market
