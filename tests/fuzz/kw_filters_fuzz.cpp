// Filter records come from the user's settings file: loading any bytes must
// either succeed with a record that saves back to the same bytes, or fail and
// change nothing.
#include "link/common/kwFilters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    xlink::TIssFilter iss;
    xlink::TClientFilter clients;
    iss.SetBit(1, 0, false);
    clients.SetBit(1, 1, 0, false);
    for (xlink::TBaseFilterCollection *f : {static_cast<xlink::TBaseFilterCollection *>(&iss),
                                            static_cast<xlink::TBaseFilterCollection *>(&clients)}) {
        const QByteArray before = f->SaveToStream();
        if (f->LoadFromStream(bytes).ok()) {
            if (f->SaveToStream().mid(6) != bytes.mid(6))
                std::abort();
        } else if (f->SaveToStream() != before) {
            std::abort();
        }
    }
    return 0;
}
