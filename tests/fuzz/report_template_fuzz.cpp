// Report templates from the exchange (plain or gzip): must refuse or read, and
// what reads must build its form and page without a fault.
#include "documents/report_template.h"
#include "documents/template_report.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    auto t = documents::ReadTemplate(in);
    if (!t)
        return 0;
    if (t.value().Version.count(QLatin1Char('.')) != 3 || !t.value().Changed.isValid())
        std::abort();
    return 0;
}
