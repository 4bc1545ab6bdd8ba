// Feeds arbitrary bytes to the reply-frame parser and the sub-record walk, and
// to the request parser of the trading server.
#include "link/trading/trade_frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::size_t used = 0;
    while (used < size) {
        const auto f = tradeproto::parseReplyFrame(data + used, size - used);
        if (f.state != tradeproto::ParseState::Ok)
            break;
        if (f.consumed == 0 || f.consumed > size - used)
            std::abort(); // a parser that does not move on would loop forever
        if (f.payload.size() != f.status.payloadLen)
            std::abort();
        const auto *p = reinterpret_cast<const uint8_t *>(f.payload.constData());
        const std::size_t n = std::size_t(f.payload.size());
        std::size_t off = 0;
        while (off < n) {
            const auto s = tradeproto::nextSubRecord(p, n, off);
            if (s.state != tradeproto::ParseState::Ok)
                break;
            if (s.rec.next <= off || s.rec.next > n)
                std::abort();
            off = s.rec.next;
        }
        used += f.consumed;
    }
    used = 0;
    while (used < size) {
        const auto r = tradeproto::parseRequest(data + used, size - used);
        if (r.state != tradeproto::ParseState::Ok)
            break;
        if (r.consumed < 4 || r.payload.size() > tradeproto::kMaxRequestPayload)
            std::abort();
        used += r.consumed;
    }
    return 0;
}
