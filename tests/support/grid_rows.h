#pragma once

// Reading the rows of the workstation's tree grids in tests. Header-only:
// include it only from test programs that link the workstation library.
#include "workstation/shell/tree_grid.h"

#include <QStringList>

namespace testsupport {

// The texts of a grid row.
inline QStringList rowTexts(const workstation::TreeGridModel &m, const workstation::GridRow *r)
{
    QStringList t;
    for (int c = 0; c < m.columnCount(); ++c)
        t << m.Text(r, c);
    return t;
}

} // namespace testsupport
