// DBF tables the trader imports (draft packages, own price limits, client
// position limits, trader limits): a hostile or damaged file is refused or
// read, never read past its end. Every record read lies inside the file.
#include "fuzz_file.h"

#include "market/collateral/collateral_logic.h"
#include "market/positions/client_limit_dbf.h"
#include "orders/packages/package_dbf.h"
#include "orders/price_limits.h"

#include <QFileInfo>

namespace {

// The records the file can hold by its header's lengths.
std::size_t recordsThatFit(const uint8_t *data, std::size_t size)
{
    if (size < 12)
        return 0;
    const std::size_t header = std::size_t(data[8] | data[9] << 8), record = std::size_t(data[10] | data[11] << 8);
    return record == 0 || header > size ? 0 : (size - header) / record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzfile::write(QStringLiteral("in.dbf"), data, size);
    const std::size_t fit = recordsThatFit(data, size);

    if (auto drafts = orders::ReadDraftDbf(path); drafts && drafts.value().size() > fit)
        std::abort();
    if (auto limits = market::ReadClientPosLimitDbf(path); limits && limits.value().size() > fit)
        std::abort();
    if (auto traders = market::ReadTraderLimitDbf(path); traders && traders.value().size() > fit)
        std::abort();

    // The limits file starts empty for every input.
    const QString user = QStringLiteral("fuzz");
    orders::PriceLimitFile file(fuzzfile::folder().path(), user);
    QFile::remove(file.LimPath());
    auto boxes = orders::ImportLimitsDbf(path, file, [](const QString &code) {
        return code == QLatin1String("GAZP") ? 1001 : code == QLatin1String("SU26207RMFS") ? 1009
                                                                                           : 0;
    });
    if (boxes && std::size_t(boxes.value().size()) > fit + 1)
        std::abort();
    return 0;
}
