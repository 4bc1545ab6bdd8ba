// uuencoded template lines from the exchange: the decoder refuses or decodes,
// and what decodes encodes back to lines that decode to the same bytes.
#include "platform/files/uue.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray out;
    if (!reportfiles::UUDecodeLines(text.split(QLatin1Char('\n')), out).ok())
        return 0;
    QByteArray again;
    if (!reportfiles::UUDecodeLines(reportfiles::UUEncodeBytes(out), again).ok() || again != out)
        std::abort();
    return 0;
}
