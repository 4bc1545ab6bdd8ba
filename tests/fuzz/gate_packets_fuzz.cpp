// Feeds arbitrary bytes to the gate's packet cutters as a stream: every cut
// packet must lie inside the buffer and advance it, and a decode of a
// compressed-only packet must stay within the class's payload limit.
#include "link/gate/Packets.h"
#include "link/gate/TransPackets.h"

#include <cstdlib>

using namespace xlink;

namespace {

void cutAll(TPacket &p, const char *data, qint32 size)
{
    qint32 used = 0;
    while (used < size) {
        qint32 len = size - used;
        const TCutResult r = p.Cut(data + used, len, false);
        if (r != TCutResult::Complete)
            return;
        if (len <= 0 || len > size - used)
            std::abort();
        auto copy = p.CreateSame();
        copy->SetBytes(data + used, len);
        (void)copy->Description();
        for (int n = 1; n <= 9; ++n)
            (void)copy->GetFlag(n);
        // only plain and compressed-only packets decode without keys
        auto *t = dynamic_cast<TTransmitPacketBase *>(copy.get());
        if (t && !(t->FlagByte() & 0x03) && copy->Decode("", "", "") == 0 && copy->DataSize() > t->MaxPayload())
            std::abort();
        used += len;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const char *p = reinterpret_cast<const char *>(data + 1);
    const qint32 n = qint32(size - 1);
    switch (data[0] % 3) {
    case 0: {
        TTSPacket t;
        cutAll(t, p, n);
        break;
    }
    case 1: {
        TUntypedLargeTransmitPacket l;
        cutAll(l, p, n);
        break;
    }
    default: {
        TZAQClientPacket z;
        cutAll(z, p, n);
        break;
    }
    }
    return 0;
}
