// The deals cache is a file the workstation finds on disk at start: damaged,
// left by another build, or planted. Half the inputs go in as the whole file
// (the header checks); the other half as deal rows under a header and a CRC
// that fit the log-in, so the rows themselves reach the tables and the texts
// of the deal windows.
#include "fuzz_file.h"

#include "link/common/CRC32.h"
#include "market/deals/deal_rows.h"
#include "platform/byte_order.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QCoreApplication>

#include <memory>

namespace {

constexpr int32_t kTrader = 101, kPart = 1, kSession = 1, kIssues = 20;

class CacheStream : public workstation::TTradeStream {
public:
    CacheStream() : TTradeStream(nullptr, "fuzz", fuzzfile::folder().path() + '/')
    {
        uint8_t d[16];
        platform::putBE32(d, kTrader);
        platform::putBE32(d + 4, kPart);
        platform::putBE32(d + 8, kSession);
        platform::putBE32(d + 12, kIssues);
        int err = 0;
        ProcessPacket(128 | 16u << 16, d, err, true);
    }
};

// A cache file of the log-in holding the input's bytes as rows.
QByteArray fittedCache(const uint8_t *data, std::size_t size)
{
    const std::size_t dealSize = sizeof(workstation::TAllTransRec), ownSize = sizeof(workstation::TOwnTransRec);
    const std::size_t deals = size ? std::min<std::size_t>(data[0], (size - 1) / dealSize) : 0;
    const std::size_t own = size ? (size - 1 - deals * dealSize) / ownSize : 0;
    QByteArray image(qsizetype(32 + deals * dealSize + own * ownSize + 4), '\0');
    auto *p = reinterpret_cast<uint8_t *>(image.data());
    platform::putLE32(p, kTrader);
    platform::putLE32(p + 4, kPart);
    platform::putLE32(p + 8, kSession);
    platform::putLE32(p + 12, kIssues);
    platform::putLE32(p + 16, uint32_t(deals));
    platform::putLE32(p + 20, uint32_t(own));
    platform::putLEDouble(p + 24, workstation::WsSession.SessionDate);
    if (deals + own)
        std::memcpy(p + 32, data + 1, deals * dealSize + own * ownSize);
    const qint64 body = image.size() - 4;
    platform::putLE32(p + body, xlink::UpdateCRC32(uint32_t(kTrader * kPart), p, body));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "deals_cache_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static CacheStream stream;

    if (size && (data[0] & 1)) {
        fuzzfile::write(stream.CachePath(), data + 1, size - 1);
    } else {
        const QByteArray image = fittedCache(data, size);
        fuzzfile::write(stream.CachePath(), reinterpret_cast<const uint8_t *>(image.constData()),
                        std::size_t(image.size()));
    }
    if (!stream.LoadDealsCache())
        return 0;
    const market::TDealFormats formats;
    workstation::TAllTransRec d;
    for (int i = 0; i < stream.DealCount(); ++i) {
        if (!stream.GetDeal(i, d))
            std::abort();
        (void)market::AllDealShown(d);
        for (int c = 0; c < market::AllDealColumnCount; ++c)
            (void)market::AllDealText(d, c, formats);
    }
    workstation::TOwnTransRec o;
    for (int i = 0; i < stream.OwnDealCount(); ++i) {
        if (!stream.GetOwnDeal(i, o))
            std::abort();
        (void)market::OwnDealCollateral(o, 'B');
        (void)market::OwnDealCash(o, 'S', 'p');
    }
    return 0;
}
