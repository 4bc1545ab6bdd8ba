// The simulated SQL relay's statement normaliser over arbitrary request text.
#include "platform/codepage.h"
#include "sim/sql_registry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = platform::decode(reinterpret_cast<const char *>(data), size, platform::CodePage::Cp866);
    const sim::ParsedSql p = sim::normaliseSql(text);
    int bound = 0;
    // Bound arguments must carry indices 0, 1, 2 and so on, in order; arguments with a negative
    // bound are skipped, since && stops before bound++. For example, bounds 0, -1, 1 leave bound
    // at 2, which must then equal p.placeholders.
    for (const sim::SqlArg &a : p.args)
        if (a.bound >= 0 && a.bound != bound++)
            __builtin_trap();
    if (bound != p.placeholders)
        __builtin_trap();
    return 0;
}
