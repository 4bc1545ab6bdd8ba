#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The columns of a report procedure from one letter each: I integer, F float,
// D date, T time of day, X date and time, anything else text of charWidth.
// They are named as unnamed expressions are: "(expression)", "(expression)_1"...
inline QVector<SqlColumn> reportColumns(const QString &types, int charWidth)
{
    using namespace col;
    QVector<SqlColumn> out;
    for (int i = 0; i < types.size(); ++i) {
        const QString n = i == 0 ? Expr : Expr + QStringLiteral("_%1").arg(i);
        switch (types[i].unicode()) {
        case 'I': out << Integer(n); break;
        case 'F': out << Float(n); break;
        case 'D': out << Date(n); break;
        case 'T': out << DateTime(n, ifx::HourToSecond); break;
        case 'X': out << DateTime(n, ifx::YearToSecond); break;
        default: out << Char(n, charWidth); break;
        }
    }
    return out;
}

} // namespace sim
