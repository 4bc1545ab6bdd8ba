// Feeds arbitrary reply frames to a logged-in trading stream with a few
// instruments: every market reply handler sees outside bytes.
//
// Logging a stream in sizes all its tables, which costs fifty times more than
// a typical input, so the stream is set up once per process and takes the
// inputs one after another, as it takes a session's replies. It starts afresh
// after a number of inputs or when its tables have grown past a bound, so
// memory stays bounded. An input may thus meet rows that earlier inputs left:
// a crash that does not come back from its file alone needs the inputs run
// before it (libFuzzer's log lists them).
#include "workstation/TradeStream.h"

#include "platform/byte_order.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class FuzzStream : public workstation::TTradeStream {
public:
    FuzzStream() : TTradeStream(nullptr, "fuzz", QDir::tempPath())
    {
        uint8_t d[16];
        platform::putBE32(d, 101);
        platform::putBE32(d + 4, 1);
        platform::putBE32(d + 8, 1);
        platform::putBE32(d + 12, 20);
        int err = 0;
        ProcessPacket(128 | 16u << 16, d, err, true);
        SetWant(workstation::wtOrders | workstation::wtOfferts | workstation::wtAllDeals | workstation::wtTools |
                    workstation::wtBooks,
                true);
    }
    void feed(const uint8_t *data, std::size_t size) { dispatchRecorded(data, size); }
    int rows() const { return OrderCount() + OfferCount() + DealCount() + OwnDealCount(); }
};

constexpr int kInputsPerStream = 10000;
constexpr int kMaxRows = 20000;

// The stream the next input goes to.
FuzzStream &stream()
{
    static std::unique_ptr<FuzzStream> s;
    static int inputs = 0;
    if (!s || ++inputs > kInputsPerStream || s->rows() > kMaxRows) {
        s.reset();
        s = std::make_unique<FuzzStream>();
        inputs = 0;
    }
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "trade_stream_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    FuzzStream &s = stream();
    s.feed(data, size);
    // Every row the accessors hand out lies inside its table.
    workstation::TOrderRec o;
    for (int i = 0; i < s.OrderCount(); ++i)
        s.GetOrder(i, o);
    workstation::TQuoteLevel l;
    for (int i = 0; i < s.IssueCount(); ++i)
        for (int k = 0; k < s.QuoteLevelCount(i); ++k)
            s.GetQuoteLevel(i, k, l);
    return 0;
}
