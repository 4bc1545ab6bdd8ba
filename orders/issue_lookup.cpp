/*
 * Looks up an instrument by index in today's table, null when there is none, and converts its
 * stored code to trimmed text.
 */
#include "orders/issue_lookup.h"

#include "platform/codepage.h"
#include "workstation/GlobalData.h"

namespace orders {

const workstation::TIssueRec *IssueAt(int index)
{
    const workstation::TIssueBuf *t = workstation::IssueTable();
    return t && t->Valid(index) ? &(*t)[index] : nullptr;
}

QString IssueCode(const workstation::TIssueRec &r) { return platform::fromCp1251(r.Code.bytes()).trimmed(); }

} // namespace orders
