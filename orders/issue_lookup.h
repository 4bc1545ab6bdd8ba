#pragma once

// The order windows' look-up of an instrument in today's table.

#include <QString>

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {
using tradeproto::TIssueRec;
} // namespace workstation

namespace orders {

// The instrument at an index of today's table; null when there is none.
const workstation::TIssueRec *IssueAt(int index);

// An instrument's code as text (the table keeps it in Windows-1251), trimmed.
QString IssueCode(const workstation::TIssueRec &r);

} // namespace orders
