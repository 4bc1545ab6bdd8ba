// The client register's import: a DBF table from the user, read by field names
// and put through the field rules and the first-record test. A damaged or
// hostile table is refused or gives its log lines, never a fault.
#include "fuzz_file.h"

#include "clients/client_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzfile::write(QStringLiteral("clients.dbf"), data, size);
    auto table = clients::ReadDbf(path, 1000);
    if (!table)
        return 0;
    const clients::DbfTable &t = table.value();
    if (t.records.size() > 1000)
        std::abort();
    for (const clients::DbfRecord &r : t.records)
        for (int c = 0; c < t.fields.size(); ++c)
            (void)r.at(c);
    for (const QString &f : clients::ImportFields())
        if (!t.fields.contains(f))
            return 0;
    if (!t.records.isEmpty())
        (void)clients::FirstRecordTest(t.records.front(), t.records.front().value(QStringLiteral("market")),
                                       QStringLiteral("MC0001900000"));
    for (const clients::DbfRecord &r : t.records) {
        const clients::ImportRecord out = clients::ApplyImportRules(r);
        (void)out.params.values();
    }
    return 0;
}
