/*
 * Presents a TZAQDataSet to Qt item views as a flat read-only table. The dataset's paired
 * resetStarting and resetFinished signals drive begin and end, which bracket one model reset and
 * rebuild the row map only when the outermost pair closes. While a reset is open the model reports
 * no rows or columns. Each cell is read in place through ValueAt, after recordOfRow maps the row
 * to a storage record.
 */
#include "link/sqlrelay/zaq_table_model.h"

namespace xlink {

ZAQTableModel::ZAQTableModel(TZAQDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent), m_ds(dataSet)
{
    if (dataSet) {
        connect(dataSet, &TZAQDataSet::resetStarting, this, &ZAQTableModel::begin);
        connect(dataSet, &TZAQDataSet::resetFinished, this, &ZAQTableModel::end);
        // When the dataset is destroyed, the cached counts are emptied in a reset of their own so
        // that views stop asking for its rows.
        connect(dataSet, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_rows.clear();
            m_count = m_columns = 0;
            endResetModel();
        });
    }
    rebuild();
}

void ZAQTableModel::begin()
{
    // the views still read the rows as they were while they hear of the reset
    if (m_depth == 0)
        beginResetModel();
    ++m_depth;
}

void ZAQTableModel::end()
{
    // An end without a matching begin is ignored, so the depth can never go below zero.
    if (m_depth == 0)
        return;
    // Nested pairs such as depth 2 to 1 to 0 rebuild once, at the outermost end.
    if (--m_depth == 0) {
        rebuild();
        endResetModel();
    }
}

void ZAQTableModel::rebuild()
{
    m_rows.clear();
    m_count = 0;
    m_columns = 0;
    if (!m_ds || !m_ds->Active())
        return;
    m_columns = m_ds->FieldCount();
    m_filtered = m_ds->Filtered();
    // A filtered dataset needs an explicit row-to-record list; unfiltered rows map one-to-one to
    // storage records, so only their count is kept.
    if (m_filtered) {
        m_rows = m_ds->VisibleRecords();
        m_count = int(m_rows.size());
    } else {
        m_count = m_ds->Storage().RecordCount;
    }
}

int ZAQTableModel::recordOfRow(int row) const
{
    if (row < 0 || row >= m_count)
        return -1;
    return m_filtered ? m_rows[std::size_t(row)] : row;
}

int ZAQTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_depth > 0 ? 0 : m_count;
}

int ZAQTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_depth > 0 ? 0 : m_columns;
}

QVariant ZAQTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds || m_depth > 0 || index.column() >= m_columns)
        return {};
    const int record = recordOfRow(index.row());
    if (record < 0)
        return {};
    // RecordRole answers before any field is fetched, so it works in every valid column.
    if (role == RecordRole)
        return record;
    const TField *f = m_ds->Field(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return formatFieldValue(m_ds->ValueAt(record, f), f->DataType, f->DisplayFormat);
    case RawValueRole:
        return m_ds->ValueAt(record, f);
    case Qt::TextAlignmentRole:
        switch (f->DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant ZAQTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_ds)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns)
            return {};
        return m_ds->Field(section)->DisplayName();
    }
    // Vertical headers number rows from 1, whichever record the row shows.
    return section + 1;
}

Qt::ItemFlags ZAQTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace xlink
