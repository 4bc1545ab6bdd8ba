/*
 * Keeps the trader's own limits in a per-user INI file. Reads come from .lim, or from .res while
 * no .lim exists; writes go only to .lim, which is first seeded from .res. Load and Reload fill
 * the active instrument records: Load stops at the first price that is not a number, while Reload
 * logs it and treats it as -1. Every writer turns off auto flush, keeps only the first failure
 * through keep, and writes the file once with updateFile. ExportLimitsDbf and ImportLimitsDbf move
 * rows between the file and a four-field DBF table; the import checks each record and returns the
 * messages to show.
 */
#include "orders/price_limits.h"

#include "orders/order_calc.h"
#include "platform/codepage.h"
#include "platform/dbf_file.h"
#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>

namespace orders {

namespace {

// Keeps the first failure of a run of changes.
void keep(platform::Status &first, platform::Status next)
{
    // A Status is true while it holds no error, so only the first failure is stored. If an erase
    // fails and a later write also fails, the erase's error is the one returned.
    if (first && !next)
        first = std::move(next);
}

} // namespace

// DialogFormat decides the decimal separator used for both writing and reading.
QString LimitText(double v) { return platform::floatToStr(v, DialogFormat()); }

PriceLimitFile::PriceLimitFile(QString dataFolder, QString user) : m_folder(std::move(dataFolder)), m_user(std::move(user))
{
    // The slash lets the paths be joined by plain concatenation; an empty folder leaves the paths
    // relative.
    if (!m_folder.isEmpty() && !m_folder.endsWith('/'))
        m_folder += '/';
}

QString PriceLimitFile::LimPath() const { return m_folder + m_user + QStringLiteral(".lim"); }
QString PriceLimitFile::ResPath() const { return m_folder + m_user + QStringLiteral(".res"); }
// ReadPath is checked on each call, so once seed creates .lim every later read switches to it.
QString PriceLimitFile::ReadPath() const { return QFileInfo::exists(LimPath()) ? LimPath() : ResPath(); }

namespace {

// A price of the file: "-1" when the key is missing; a text that is not a
// number (an empty value too) is the conversion error.
platform::Result<double> readPrice(const platform::IniFile &ini, const QString &section, const QString &key)
{
    // The default "-1" turns a missing key into -1, meaning no limit. An empty value present in
    // the file does not parse and becomes an error.
    const QString text = ini.readString(section, key, QStringLiteral("-1"));
    double v = 0;
    if (!platform::tryStrToFloat(text, &v, DialogFormat()))
        return platform::Error{1, platform::invalidFloatText(text)};
    return v;
}

} // namespace

platform::Status PriceLimitFile::Load(workstation::TIssueBuf &issues, std::vector<OwnLimitRow> &rows) const
{
    // rows is cleared first, so after an error it holds only the rows of the instruments before
    // the bad one.
    rows.clear();
    const platform::IniFile ini(ReadPath());
    for (int i = 0; i < issues.Count(); ++i) {
        workstation::TIssueRec &r = issues[i];
        if (!r.Active)
            continue;
        const QString section = QString::number(r.IssueId);
        const auto min = readPrice(ini, section, QStringLiteral("min"));
        if (!min)
            return min.error();
        const auto max = readPrice(ini, section, QStringLiteral("max"));
        if (!max)
            return max.error();
        r.OwnMinPrice = min.value();
        r.OwnMaxPrice = max.value();
        r.OwnMaxVolume = ini.readInteger(section, QStringLiteral("vol"), -1);
        // A row needs both prices set, while vol may be -1. For example, min 10 with max missing
        // updates the record but lists no row.
        if (r.OwnMinPrice != -1 && r.OwnMaxPrice != -1)
            rows.push_back({r.IssueId, r.Code.str().trimmed(), r.OwnMinPrice, r.OwnMaxPrice, r.OwnMaxVolume});
    }
    return {};
}

void PriceLimitFile::Reload(workstation::TIssueBuf &issues) const
{
    const platform::IniFile ini(ReadPath());
    for (int i = 0; i < issues.Count(); ++i) {
        workstation::TIssueRec &r = issues[i];
        if (!r.Active)
            continue;
        const QString section = QString::number(r.IssueId);
        const auto price = [&](const QString &key) {
            const auto v = readPrice(ini, section, key);
            if (v)
                return v.value();
            qWarning("%s", qPrintable(QStringLiteral("%1 [%2] %3: %4, read as no limit")
                                          .arg(ReadPath(), section, key, v.error().text)));
            // A bad value counts as no limit, so one broken section cannot stop the rest from
            // loading.
            return -1.0;
        };
        r.OwnMinPrice = price(QStringLiteral("min"));
        r.OwnMaxPrice = price(QStringLiteral("max"));
        r.OwnMaxVolume = ini.readInteger(section, QStringLiteral("vol"), -1);
    }
}

platform::Status PriceLimitFile::seed() const
{
    // Seeding happens only when .lim is missing and .res exists; in every other case there is
    // nothing to copy and the call succeeds.
    if (QFileInfo::exists(LimPath()) || !QFileInfo::exists(ResPath()))
        return {};
    if (!QFile::copy(ResPath(), LimPath()))
        return platform::Error{1, QStringLiteral("Не удалось создать файл %1").arg(LimPath())};
    // The result of setPermissions is ignored, so a failure here does not fail the write.
    QFile::setPermissions(LimPath(), QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

platform::Status PriceLimitFile::SaveLimit(int32_t issueId, double min, double max, int32_t vol)
{
    if (auto st = seed(); !st)
        return st;
    platform::IniFile ini(LimPath());
    const QString section = QString::number(issueId);
    // With auto flush off, the changes collect in memory and reach the file together in
    // updateFile.
    ini.setAutoFlush(false);
    platform::Status st;
    // The section is erased first, so a value not written again disappears and reads as no limit.
    // For example, SaveLimit(id, 10, 0, 0) leaves only min=10.
    keep(st, ini.eraseSection(section));
    if (min > 0)
        keep(st, ini.writeString(section, QStringLiteral("min"), LimitText(min)));
    if (max > 0)
        keep(st, ini.writeString(section, QStringLiteral("max"), LimitText(max)));
    if (vol > 0)
        keep(st, ini.writeInteger(section, QStringLiteral("vol"), vol));
    keep(st, ini.updateFile());
    return st;
}

platform::Status PriceLimitFile::ImportLimits(const std::vector<OwnLimitRow> &rows)
{
    // An empty import returns before seed, so no .lim file is created.
    if (rows.empty())
        return {};
    if (auto st = seed(); !st)
        return st;
    platform::IniFile ini(LimPath());
    ini.setAutoFlush(false);
    platform::Status st;
    for (const OwnLimitRow &r : rows) {
        const QString section = QString::number(r.IssueId);
        keep(st, ini.eraseSection(section));
        // Unlike SaveLimit, min and max are always written, even when 0.
        keep(st, ini.writeString(section, QStringLiteral("min"), LimitText(r.Min)));
        keep(st, ini.writeString(section, QStringLiteral("max"), LimitText(r.Max)));
        if (r.Vol > 0)
            keep(st, ini.writeInteger(section, QStringLiteral("vol"), r.Vol));
    }
    keep(st, ini.updateFile());
    return st;
}

platform::Status PriceLimitFile::Erase(const std::vector<int32_t> &issueIds)
{
    if (auto st = seed(); !st)
        return st;
    platform::IniFile ini(LimPath());
    ini.setAutoFlush(false);
    platform::Status st;
    for (int32_t id : issueIds)
        keep(st, ini.eraseSection(QString::number(id)));
    keep(st, ini.updateFile());
    return st;
}

platform::Status ExportLimitsDbf(const QString &path, const std::vector<OwnLimitRow> &rows)
{
    return platform::WriteDbfFile(path, [&](DBFHandle h) {
        // ok carries the first failure: once it is false the loop stops, and the callback returns
        // false.
        bool ok = platform::AddDbfFields(h, {{"ISIN", FTString, 12, 0},
                                             {"MIN_PRICE", FTDouble, 18, 4},
                                             {"MAX_PRICE", FTDouble, 18, 4},
                                             {"VOL", FTInteger, 10, 0}});
        int record = 0;
        for (const OwnLimitRow &r : rows) {
            if (!ok)
                break;
            // The code is cut to 12 characters before encoding, so a best-fit substitute longer
            // than one byte can still make the bytes exceed 12.
            const QByteArray code = platform::toCp866(r.Code.left(12));
            ok = DBFWriteStringAttribute(h, record, 0, code.constData());
            // Unset values are left blank as a new record starts.
            if (ok && r.Min > -1)
                ok = DBFWriteDoubleAttribute(h, record, 1, r.Min);
            // Only -1 and below stay blank; a min or max of 0 is written as 0. Vol is written from
            // 0 upward.
            if (ok && r.Max > -1)
                ok = DBFWriteDoubleAttribute(h, record, 2, r.Max);
            if (ok && r.Vol >= 0)
                ok = DBFWriteIntegerAttribute(h, record, 3, r.Vol);
            ++record;
        }
        return ok;
    });
}

platform::Result<QStringList> ImportLimitsDbf(const QString &path, PriceLimitFile &file,
                                              const std::function<int32_t(const QString &)> &codeToId)
{
    auto table = platform::OpenDbfFile(path);
    if (!table)
        return table.error();
    DBFHandle h = table.value().get();
    QStringList boxes;
    // -1 marks a field not found yet.
    int isin = -1, mn = -1, mx = -1, vol = -1;
    // exactly the four fields, each of them once, in any order
    if (DBFGetFieldCount(h) == 4)
        for (int i = 0; i < 4; ++i) {
            const QString n = platform::DbfFieldName(h, i);
            // Names match exactly. An unknown name leaves slot null, and a name that appears twice
            // keeps its later index, so another field stays -1 and the table is refused.
            int *slot = n == QLatin1String("ISIN")        ? &isin
                        : n == QLatin1String("MIN_PRICE") ? &mn
                        : n == QLatin1String("MAX_PRICE") ? &mx
                        : n == QLatin1String("VOL")       ? &vol
                                                          : nullptr;
            if (slot)
                *slot = i;
        }
    // The format message comes back as a successful result, not an error, and nothing is written.
    if (isin < 0 || mn < 0 || mx < 0 || vol < 0)
        return QStringList{QStringLiteral("Неверный формат dbf файла!")};
    std::vector<OwnLimitRow> valid;
    for (int r = 0; r < DBFGetRecordCount(h); ++r) {
        if (DBFIsRecordDeleted(h, r))
            continue;
        const QString code = platform::DbfText(h, r, isin);
        // An id of 0 or less means the code is unknown; the record is skipped with a message.
        const int32_t id = codeToId(code);
        if (id <= 0) {
            boxes << QStringLiteral("Бумаги %1 среди финансовых инструментов нет !").arg(code);
            continue;
        }
        // A blank number reads as 0, as the table's own reader gives it.
        const double min = platform::DbfNumber(h, r, mn);
        const double max = platform::DbfNumber(h, r, mx);
        // A NULL vol is taken as -1, meaning no limit.
        const int32_t v = DBFIsAttributeNULL(h, r, vol) ? -1 : DBFReadIntegerAttribute(h, r, vol);
        // For example, min 5 with max 5 is accepted, min 0 with max 0 is refused, and a blank min
        // reads 0 and is accepted as 0.
        if (min >= 0 && max > 0 && max >= min)
            valid.push_back({id, code, min, max, v});
        else
            boxes << QStringLiteral("Лимиты для инструмента %1 определены неверно !").arg(code);
    }
    // All valid rows are written in one go after the loop. A failed write returns its error in
    // place of the messages.
    if (auto written = file.ImportLimits(valid); !written)
        return written.error();
    return boxes;
}

} // namespace orders
