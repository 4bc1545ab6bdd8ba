/*
 * Writes and reads the client position limits table through the platform dBase helpers. The writer
 * declares the three fixed fields and writes each record's contract, client code and limit. It
 * stops at the first failed write and hands that result back to WriteDbfFile, cutting overlong
 * client codes and collecting them. The reader finds the fields by name and skips deleted records.
 * It checks every limit with ClientLimitError, so a file passes only with limits that obey the
 * same rules as typed ones.
 */
#include "market/positions/client_limit_dbf.h"

#include "market/positions/limit_input.h"
#include "platform/codepage.h"
#include "platform/dbf_file.h"

#include <cmath>

namespace market {

namespace {

// Field widths of the fixed layout; longer text is cut to these before it is written.
constexpr int kContractWidth = 12;
constexpr int kClientWidth = 5;
constexpr int kLimitWidth = 10;

platform::Error dbfError(const QString &text) { return platform::Error{1, text}; }

} // namespace

platform::Status WriteClientPosLimitDbf(const QString &path, const std::vector<ClientLimitRecord> &records,
                                        QStringList *cut)
{
    return platform::WriteDbfFile(path, [&](DBFHandle h) {
        bool ok = platform::AddDbfFields(h, {{"KOD_KONTR", FTString, kContractWidth, 0},
                                             {"KOD_KLIENT", FTString, kClientWidth, 0},
                                             {"LOP", FTInteger, kLimitWidth, 0}});
        // Records are numbered from 0 in the order given. A failed field write leaves ok false,
        // and the loop stops before the next record.
        int record = 0;
        for (const ClientLimitRecord &r : records) {
            if (!ok)
                break;
            // Contract codes are cut to 12 characters without being reported; only client codes go
            // into cut.
            const QByteArray contract = platform::toCp866(r.Contract.left(kContractWidth));
            const QString client = r.Client.trimmed();
            // The code is trimmed first, so blanks around it never count toward the five
            // characters. cut receives each code once: 'ABCDEF' is listed and written as 'ABCDE'.
            if (client.size() > kClientWidth && cut && !cut->contains(client))
                *cut << client;
            const QByteArray code = platform::toCp866(client.left(kClientWidth));
            ok = DBFWriteStringAttribute(h, record, 0, contract.constData()) &&
                 DBFWriteStringAttribute(h, record, 1, code.constData()) &&
                 DBFWriteIntegerAttribute(h, record, 2, r.Limit);
            ++record;
        }
        return ok;
    });
}

platform::Result<std::vector<ClientLimitRecord>> ReadClientPosLimitDbf(const QString &path)
{
    // A failure to open is passed on as this result's error.
    auto table = platform::OpenDbfFile(path);
    if (!table)
        return table.error();
    DBFHandle h = table.value().get();
    int contract = -1, client = -1, limit = -1;
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
        const QString n = platform::DbfFieldName(h, i);
        if (n == QLatin1String("KOD_KONTR"))
            contract = i;
        else if (n == QLatin1String("KOD_KLIENT"))
            client = i;
        else if (n == QLatin1String("LOP"))
            limit = i;
    }
    // All three fields must be present. Their order, and any extra fields, do not matter.
    if (contract < 0 || client < 0 || limit < 0)
        return dbfError(QStringLiteral("Неверный формат dbf файла!"));
    std::vector<ClientLimitRecord> out;
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        if (DBFIsRecordDeleted(h, r))
            continue;
        ClientLimitRecord rec;
        rec.Contract = platform::DbfText(h, r, contract);
        rec.Client = platform::DbfText(h, r, client);
        const double v = platform::DbfNumber(h, r, limit);
        // A limit that is negative, fractional, not finite or above the 32-bit maximum fails the
        // whole read. The error names the first such record by its 1-based number and its codes:
        // 12.5 in the third record reports 'запись 3'.
        const QString error = ClientLimitError(v);
        if (!error.isEmpty())
            return dbfError(QStringLiteral("%1: запись %2 (%3, %4)").arg(error).arg(r + 1).arg(rec.Contract, rec.Client));
        // The check above guarantees v is whole and in range, so this conversion loses nothing.
        rec.Limit = std::int32_t(v);
        out.push_back(rec);
    }
    return out;
}

} // namespace market
