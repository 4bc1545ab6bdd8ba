#pragma once

// A trading stream that takes reply records straight from a test, as the
// socket layer would hand them over.
#include "link/trading/trade_frames.h"
#include "platform/byte_order.h"
#include "workstation/TradeStream.h"

#include <QByteArray>

#include <vector>

namespace streamtest {

class FeedStream : public workstation::TTradeStream {
public:
    explicit FeedStream(const QString &dir = QString()) : TTradeStream(nullptr, QStringLiteral("tarvo_tw"), dir) {}

    struct Ev {
        int type, a, b;
        bool operator==(const Ev &o) const { return type == o.type && a == o.a && b == o.b; }
    };
    std::vector<Ev> events;
    // Keeps every data event in `events`.
    void recordEvents()
    {
        OnData = [this](uint8_t t, int32_t a, int32_t b) { events.push_back({t, a, b}); };
    }

    // Hands one record to the stream.
    int feed(uint8_t type, QByteArray data, bool last = true, uint8_t kind = 0)
    {
        int err = -1;
        ProcessPacket(uint32_t(type) | uint32_t(kind) << 8 | uint32_t(data.size()) << 16,
                      reinterpret_cast<uint8_t *>(data.data()), err, last);
        return err;
    }
    // A log-in reply.
    int login(int32_t trader, int32_t part, int32_t session, int32_t issues = 4)
    {
        QByteArray d(16, '\0');
        auto *p = reinterpret_cast<uint8_t *>(d.data());
        platform::putBE32(p, uint32_t(trader));
        platform::putBE32(p + 4, uint32_t(part));
        platform::putBE32(p + 8, uint32_t(session));
        platform::putBE32(p + 12, uint32_t(issues));
        return feed(128, d);
    }
    // The demo trader's log-in into session 777.
    int login(int issues) { return login(101, 1, 777, issues); }
};

} // namespace streamtest
