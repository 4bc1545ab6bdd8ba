// Armour decoding of received packet bytes: must refuse or decode, never overrun.
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/Text6.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto out = xlink::DecodeText6(in)) {
        // what decodes must armour back to the same text when the unused bits are clear
        if (xlink::EncodeText6(*out).size() != in.size())
            std::abort();
    }
    QByteArray copy = in;
    if (xlink::TCryptoPro::UnarmourBuffer(copy)) {
        QByteArray again = xlink::TCryptoPro::ArmourBuffer(copy);
        if (!xlink::TCryptoPro::UnarmourBuffer(again) || again != copy)
            std::abort();
    }
    return 0;
}
