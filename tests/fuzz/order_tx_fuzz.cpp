// Feeds arbitrary bytes to the decoders of the order transactions (the
// trading server's side). A decoded record must encode to the same bytes it
// came from, up to the texts' code-page round trip.
#include "link/trading/order_tx.h"

#include <cstdlib>
#include <cstring>

using namespace tradeproto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto o = orderTxFromWire(in); o.ok()) {
        const QByteArray again = toWire(o.value());
        if (again.size() != 122 || std::memcmp(again.constData(), data, 60) != 0)
            std::abort(); // the numbers and letters come back unchanged
    }
    if (auto f = offertTxFromWire(in); f.ok()) {
        const QByteArray again = toWire(f.value());
        if (again.size() != 294 || std::memcmp(again.constData(), data, 50) != 0)
            std::abort();
    }
    return 0;
}
