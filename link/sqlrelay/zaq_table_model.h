#pragma once

#include "link/sqlrelay/ZAQDB.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace xlink {

// A read-only table model over a dataset: one row per record that passes the
// dataset's filter, one column per field. It reads the dataset's storage in
// place (nothing is copied) and rebuilds when the dataset opens, closes,
// refreshes or changes its filter.
class ZAQTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The field's value as the dataset gives it (numbers, dates) for sorting.
    static constexpr int RawValueRole = Qt::UserRole + 1;
    // The record index in the dataset's storage (a bookmark).
    static constexpr int RecordRole = Qt::UserRole + 2;

    explicit ZAQTableModel(TZAQDataSet *dataSet, QObject *parent = nullptr);

    TZAQDataSet *dataSet() const { return m_ds.data(); }
    // The storage record shown in a row, -1 when there is none.
    int recordOfRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void begin();
    void end();
    void rebuild();

    QPointer<TZAQDataSet> m_ds;
    bool m_filtered = false;
    std::vector<int> m_rows; // record per row when filtered
    int m_count = 0;
    int m_columns = 0;
    int m_depth = 0;
};

} // namespace xlink
