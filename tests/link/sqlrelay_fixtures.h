#pragma once
// Reply text of the SQL relay as the server sends it, and a dataset that
// answers from such text instead of a connection.

#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/ZAQDB.h"
#include "platform/codepage.h"

#include <QByteArray>

#include <cstddef>
#include <initializer_list>

namespace testsupport {

// Tokens in the wire's code page (CP866), each followed by NUL.
inline QByteArray tokens(std::initializer_list<const char *> list)
{
    QByteArray out;
    for (const char *t : list) {
        out += platform::toCp866(QString::fromUtf8(t));
        out += '\0';
    }
    return out;
}

// A dataset whose "server" answers from canned reply text; it counts the
// describe and fetch requests it is asked.
class CannedDataSet : public xlink::TZAQDataSet {
public:
    QByteArray fields; // the <fields> section
    QByteArray data;   // the <data> section
    int describes = 0, fetches = 0;

protected:
    void Execute(bool DescribeOnly, bool ValuesOnly) override
    {
        const QByteArray reply = DescribeOnly ? fields : ValuesOnly ? data
                                                                    : fields + data;
        describes += DescribeOnly || !ValuesOnly;
        fetches += !DescribeOnly;
        xlink::TZAQReplyParser p(Storage(), xlink::zaq_wire::requestType(DescribeOnly, ValuesOnly), false, true,
                                 this);
        p.Feed(reply.constData(), std::size_t(reply.size()));
    }
};

} // namespace testsupport
