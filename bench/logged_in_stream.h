#pragma once

// A trading stream of the benchmarks: the log-in reply of trader 101 of
// participant 1 with the given count of instruments already processed, the
// cache in the temporary folder.
#include "platform/byte_order.h"
#include "workstation/TradeStream.h"

#include <QByteArray>
#include <QDir>

namespace benchsupport {

class LoggedInStream : public workstation::TTradeStream {
public:
    LoggedInStream(const QString &baseName, int issues) : TTradeStream(nullptr, baseName, QDir::tempPath())
    {
        QByteArray d(16, '\0');
        auto *p = reinterpret_cast<uint8_t *>(d.data());
        platform::putBE32(p, 101);
        platform::putBE32(p + 4, 1);
        platform::putBE32(p + 8, 1);
        platform::putBE32(p + 12, uint32_t(issues));
        int err = 0;
        ProcessPacket(tradeproto::rcLogin | uint32_t(d.size()) << 16, p, err, true);
    }
};

} // namespace benchsupport
