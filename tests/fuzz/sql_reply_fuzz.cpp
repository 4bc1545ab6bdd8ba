// The SQL relay client's reply parser over arbitrary bytes. The first byte
// picks the request type, compressed transfer and code-page conversion; the
// second the chunk size; the rest is the reply.
#include "link/sqlrelay/DODQuery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const char types[] = {xlink::zaq_wire::Describe, xlink::zaq_wire::DescribeAndFetch, xlink::zaq_wire::Fetch};
    const char type = types[data[0] % 3];
    const bool zdata = data[0] & 4;
    const bool convert = data[0] & 8;
    const std::size_t chunk = std::size_t(data[1]) + 1;
    const char *p = reinterpret_cast<const char *>(data + 2);
    std::size_t left = size - 2;

    xlink::TZAQDataStorage storage;
    if (data[0] & 16) // a fetch onto fields described before
        storage.AddField("f", 0, 8);
    xlink::TZAQReplyParser parser(storage, type, zdata, convert, nullptr, std::size_t(1) << 20);
    try {
        while (left > 0) {
            const std::size_t n = left < chunk ? left : chunk;
            if (parser.Feed(p, n))
                break;
            p += n;
            left -= n;
        }
    } catch (const xlink::EZAQException &) {
    }
    // whatever was stored must read back without going out of its records
    for (int r = 0; r < storage.RecordCount; ++r)
        for (int f = 1; f <= storage.FieldCount(); ++f)
            (void)storage.GetFieldValue(f, r);
    return 0;
}
