#include "clients/client_files.h"

#include "clients/client_sql.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"

#include <QFile>

#include <shapefil.h>

namespace clients {

namespace {

enum class Rule { Text,
                  Flag,
                  Letters,
                  Country,
                  BrokerCountry,
                  IfEltr,
                  IfBroker,
                  IfBEltr,
                  IfBNpf };

struct FieldRule {
    const char *field;
    const char *param;
    Rule rule;
    const char *letters = "";
};

// The rules in the order they are applied.
const std::vector<FieldRule> &rules()
{
    static const std::vector<FieldRule> r = {
        {"firm_code", "firm_code", Rule::Text},
        {"market", "market", Rule::Text},
        {"cl_code", "cl_code", Rule::Text},
        {"cl_type", "cl_type", Rule::Letters, "EI"},
        {"cl_doc", "cl_doc", Rule::Letters, "BCFIP"},
        {"cl_doc_num", "cl_doc_num", Rule::Text},
        {"cl_cit", "cl_cit", Rule::Letters, "NRS"},
        {"cl_country", "cl_country", Rule::Country},
        {"trustee", "trustee", Rule::Flag},
        {"eltr_type", "eltr_type", Rule::Flag},
        {"tr_type", "tr_type", Rule::IfEltr, "HMNPS"},
        {"tr_cl", "tr_cl", Rule::Text},
        {"tr_uk_pif", "tr_uk_pif", Rule::Flag},
        {"tr_uk_pfr", "tr_uk_pfr", Rule::Flag},
        {"tr_ikpfr", "tr_ikpfr", Rule::Text},
        {"tr_shov", "tr_shov", Rule::Flag},
        {"tr_cl_npf", "tr_cl_npf", Rule::Flag},
        {"tr_cl_inn", "tr_clnpf_inn", Rule::Text},
        {"tr_cl_cod", "tr_clnpf_cod", Rule::Letters, "FPR"},
        {"cvalif", "cvalif", Rule::Flag},
        {"invalid", "invalid", Rule::Flag},
        {"inv_pas", "i_inv_pass", Rule::Text},
        {"bank", "bank", Rule::Flag},
        {"bik", "bik", Rule::Text},
        {"broker", "broker", Rule::Flag},
        {"b_cl_code", "b_cl_code", Rule::Text},
        {"b_cl_type", "b_cl_type", Rule::IfBroker, "EI"},
        {"b_cl_doc", "b_cl_doc", Rule::IfBroker, "BCFIP"},
        {"b_cl_docnm", "b_cl_doc_num", Rule::Text},
        {"b_cl_cit", "b_cl_cit", Rule::IfBroker, "NRS"},
        {"b_cl_cntry", "b_cl_country", Rule::BrokerCountry},
        {"b_trustee", "b_trustee", Rule::Flag},
        {"b_eltr_typ", "b_eltr_type", Rule::Flag},
        {"b_tr_type", "b_tr_type", Rule::IfBEltr, "HMNPS"},
        {"b_tr_cl", "b_tr_cl", Rule::Text},
        {"b_t_uk_pif", "b_tr_uk_pif", Rule::Flag},
        {"b_t_uk_pfr", "b_tr_uk_pfr", Rule::Flag},
        {"b_t_ikpfr", "b_tr_ikpfr", Rule::Text},
        {"b_t_shov", "b_tr_shov", Rule::Flag},
        {"b_t_cl_npf", "b_tr_cl_npf", Rule::Flag},
        {"b_t_cl_inn", "b_tr_clnpf_inn", Rule::Text},
        {"b_t_cl_cod", "b_tr_clnpf_cod", Rule::IfBNpf, "FPR"},
        {"b_cvalif", "b_cvalif", Rule::Flag},
        {"b_invalid", "b_invalid", Rule::Flag},
        {"br_inv_pas", "b_i_inv_pass", Rule::Text},
        {"b_bank", "b_bank", Rule::Flag},
    };
    return r;
}

bool beginsWithOne(const QString &v, const char *letters)
{
    return !v.isEmpty() && QByteArray(letters).contains(v.at(0).toLatin1()) && v.at(0).unicode() < 128;
}

// The country by citizenship: the value to send, no value, or "refused".
ParamValue countryFor(const QString &cit, const QString &value, bool broker)
{
    if (cit.startsWith(QLatin1Char('N')))
        return value;
    if (cit.startsWith(QLatin1Char('R')))
        return value == kDefaultCountry ? ParamValue(kDefaultCountry) : ParamValue();
    if (cit.startsWith(QLatin1Char('S')))
        return kNoCountry;
    (void)broker;
    return kDefaultCountry;
}

QString pad(const QString &s, int width)
{
    return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char(' '));
}

QString framed(const QStringList &cells, const QList<int> &widths)
{
    QString line = QStringLiteral("|");
    for (int i = 0; i < cells.size(); ++i)
        line += pad(cells[i], widths[i]) + QLatin1Char('|');
    return line;
}

QString rule(const QList<int> &widths)
{
    QString line = QStringLiteral("|");
    for (int w : widths)
        line += QString(w, QLatin1Char('-')) + QLatin1Char('|');
    return line;
}

QByteArray encodeLines(const QStringList &lines, bool dos)
{
    QByteArray out;
    for (const QString &l : lines)
        out += (dos ? platform::toCp866(l) : platform::toCp1251(l)) + "\r\n";
    return out;
}

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

QString cell(const ClientRow &row, int c)
{
    return RowText(row, c).trimmed();
}

} // namespace

platform::Result<DbfTable> ReadDbf(const QString &path, int maxRecords)
{
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return platform::Error{1, QStringLiteral("Не удалось открыть таблицу %1").arg(path)};
    DbfTable t;
    const int fields = DBFGetFieldCount(h);
    for (int i = 0; i < fields; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(h, i, name, nullptr, nullptr);
        t.fields << QString::fromLatin1(name).toLower();
    }
    const int count = std::min(DBFGetRecordCount(h), maxRecords);
    t.records.reserve(count);
    for (int r = 0; r < count; ++r) {
        if (DBFIsRecordDeleted(h, r))
            continue;
        DbfRecord rec;
        for (int i = 0; i < fields; ++i) {
            const char *v = DBFReadStringAttribute(h, r, i);
            rec.insert(t.fields[i], v ? platform::fromCp866(QByteArray(v)).trimmed() : QString());
        }
        t.records << rec;
    }
    DBFClose(h);
    return t;
}

const QStringList &ImportFields()
{
    static const QStringList f = [] {
        QStringList l;
        for (const FieldRule &r : rules())
            l << QString::fromLatin1(r.field);
        return l;
    }();
    return f;
}

const QStringList &ImportRequired()
{
    static const QStringList f = {"firm_code", "market", "cl_code", "cl_type", "cl_doc", "cl_doc_num", "cl_country"};
    return f;
}

ImportRecord ApplyImportRules(const DbfRecord &r)
{
    ImportRecord out;
    for (const char *f : {"firm_code", "market", "cl_code", "cl_type", "cl_doc", "cl_doc_num", "trustee", "eltr_type",
                          "b_trustee", "b_eltr_typ"})
        if (r.value(QString::fromLatin1(f)).isEmpty())
            return out; // skipped without a trace
    const auto v = [&r](const char *f) { return r.value(QString::fromLatin1(f)); };
    // records the original could not read end the import
    if (v("cl_cit").isEmpty() ||
        (v("broker").isEmpty() && (!v("b_cl_type").isEmpty() || !v("b_cl_doc").isEmpty() || !v("b_cl_cit").isEmpty())) ||
        (v("b_t_cl_npf").isEmpty() && !v("b_t_cl_cod").isEmpty())) {
        out.outcome = ImportRecord::Outcome::Broken;
        return out;
    }
    bool refused = false;
    for (const FieldRule &fr : rules()) {
        const QString field = QString::fromLatin1(fr.field);
        const QString param = QString::fromLatin1(fr.param);
        const QString value = r.value(field);
        if (value.isEmpty())
            continue; // sent without a value
        bool ok = true;
        ParamValue send = value;
        switch (fr.rule) {
        case Rule::Text: break;
        case Rule::Flag: ok = value.startsWith(QLatin1Char('0')) || value.startsWith(QLatin1Char('1')); break;
        case Rule::Letters: ok = beginsWithOne(value, fr.letters); break;
        case Rule::Country: send = countryFor(v("cl_cit"), value, false); break;
        case Rule::BrokerCountry: send = countryFor(v("b_cl_cit"), value, true); break;
        case Rule::IfEltr:
        case Rule::IfBroker:
        case Rule::IfBEltr:
        case Rule::IfBNpf: {
            const char *gate = fr.rule == Rule::IfEltr     ? "eltr_type"
                               : fr.rule == Rule::IfBroker ? "broker"
                               : fr.rule == Rule::IfBEltr  ? "b_eltr_typ"
                                                           : "b_t_cl_npf";
            if (!v(gate).startsWith(QLatin1Char('1'))) {
                send.reset();
                break;
            }
            ok = beginsWithOne(value, fr.letters);
            break;
        }
        }
        if (!ok) {
            refused = true;
            out.log << LogLine{import_text::FieldOfCode + v("cl_code"), import_text::BadForCode}
                    << LogLine{QStringLiteral("Field: #%1# %2").arg(param == QLatin1String("b_eltr_type") ? param : field, value),
                               import_text::BadType};
            continue;
        }
        if (send)
            out.params[param] = send;
    }
    out.outcome = refused ? ImportRecord::Outcome::Refused : ImportRecord::Outcome::Send;
    return out;
}

QVector<LogLine> FirstRecordTest(const DbfRecord &r, const QString &market, const QString &firmCode)
{
    QVector<LogLine> log;
    const auto fail = [&](const char *field) {
        log << LogLine{QStringLiteral("Field: #%1# %2").arg(QString::fromLatin1(field), r.value(QString::fromLatin1(field))),
                       import_text::BadType};
    };
    if (r.value("market") != market)
        fail("market");
    if (r.value("firm_code") != firmCode)
        fail("firm_code");
    if (r.value("cl_type") != QLatin1String("I") && r.value("cl_type") != QLatin1String("E"))
        fail("cl_type");
    return log;
}

std::optional<LogLine> ResultLine(const QString &code, int res)
{
    const QString field = import_text::FieldOfCode + code;
    switch (res) {
    case result::Ok: return LogLine{code, import_text::Ok};
    case result::TradeCodeExists: return LogLine{field, import_text::CodeExists};
    case result::IdentExists:
    case result::DuplicateIndex: return LogLine{field, import_text::IdentExists};
    case result::BadData: return LogLine{field, import_text::BadClientType};
    case result::BadPerson: return LogLine{field, import_text::BadPerson};
    default: return LogLine{field, QStringLiteral("%1 (%2)").arg(import_text::NotStored).arg(res)};
    }
}

QByteArray MarketTextExport(const QVector<ClientRow> &rows, const QString &market, bool dos)
{
    const QList<int> widths = {5, 3, 20, 30, 6, 20, 128, 6};
    const QString frame = QLatin1Char('|') + QString(225, QLatin1Char('-')) + QLatin1Char('|');
    QStringList lines;
    const QString m = market.left(1).toUpper();
    if (m == QLatin1String("F"))
        lines << blanks(36) + QStringLiteral("Клиенты и УДУ на Фондовом рынке");
    else if (m == QLatin1String("C"))
        lines << blanks(36) + QStringLiteral("Клиенты и УДУ на Валютном рынке");
    lines << frame
          << framed({QStringLiteral("Т.код"), QStringLiteral("Тип"), QStringLiteral("Ид.код кл. (УДУ уч.)"),
                     blanks(10) + QStringLiteral("Комментарий") + blanks(9), QStringLiteral("Cтрана"),
                     QStringLiteral("Идентиф. код УДУ кл."),
                     blanks(27) + QStringLiteral("Регистрационный код") + blanks(82), QStringLiteral(" Лицо ")},
                    widths)
          << rule(widths);
    for (const ClientRow &r : rows)
        lines << framed({cell(r, 0), cell(r, 1), cell(r, 7), cell(r, 52), cell(r, 54), cell(r, 8), cell(r, 53),
                         cell(r, 5)},
                        widths);
    lines << frame;
    return encodeLines(lines, dos);
}

namespace {
struct MarketField {
    const char *name;
    int width;
    int column;
};
// inv_pas is as wide as br_inv_pas, so that a passport number survives a re-import
const MarketField kMarketFields[] = {
    {"market", 1, 6},
    {"firm_code", 12, 7},
    {"cl_code", 5, 8},
    {"cl_type", 1, 9},
    {"cl_doc", 1, 10},
    {"cl_doc_num", 20, 11},
    {"cl_cit", 1, 12},
    {"cl_country", 3, 13},
    {"trustee", 1, 14},
    {"eltr_type", 1, 15},
    {"tr_type", 1, 16},
    {"tr_cl", 12, 17},
    {"tr_uk_pif", 1, 18},
    {"tr_uk_pfr", 1, 19},
    {"tr_ikpfr", 12, 20},
    {"tr_cl_npf", 1, 21},
    {"tr_cl_inn", 12, 22},
    {"tr_cl_cod", 1, 23},
    {"tr_shov", 1, 24},
    {"cvalif", 1, 25},
    {"invalid", 1, 26},
    {"inv_pas", 12, 27},
    {"bank", 1, 28},
    {"bik", 9, 29},
    {"broker", 1, 30},
    {"b_cl_code", 12, 31},
    {"b_cl_type", 1, 32},
    {"b_cl_doc", 1, 33},
    {"b_cl_docnm", 20, 34},
    {"b_cl_cit", 1, 35},
    {"b_cl_cntry", 3, 36},
    {"b_trustee", 1, 37},
    {"b_eltr_type", 1, 38},
    {"b_tr_type", 1, 39},
    {"b_tr_cl", 12, 40},
    {"b_t_uk_pif", 1, 41},
    {"b_t_uk_pfr", 1, 42},
    {"b_t_ikpfr", 12, 43},
    {"b_t_cl_npf", 1, 45},
    {"b_t_cl_inn", 12, 46},
    {"b_t_cl_cod", 1, 47},
    {"b_t_shov", 1, 44},
    {"b_cvalif", 1, 48},
    {"b_invalid", 1, 49},
    {"br_inv_pas", 12, 50},
    {"b_bank", 1, 51},
    {"comments", 30, 52},
    {"reg_code", 128, 53},
};
} // namespace

const QStringList &MarketDbfFields()
{
    static const QStringList f = [] {
        QStringList l;
        for (const MarketField &m : kMarketFields)
            l << QStringLiteral("%1;C;%2;0").arg(QString::fromLatin1(m.name)).arg(m.width);
        return l;
    }();
    return f;
}

QVector<QVariant> MarketDbfRecord(const ClientRow &row)
{
    QVector<QVariant> rec;
    for (const MarketField &m : kMarketFields)
        rec << cell(row, m.column);
    return rec;
}

QByteArray OldTextExport(const QVector<ClientRow> &rows, bool dos)
{
    const QList<int> widths = {5, 3, 20, 30, 6, 20, 70, 6};
    const QString frame = QLatin1Char('|') + QString(167, QLatin1Char('-')) + QLatin1Char('|');
    QStringList lines;
    lines << blanks(36) + QStringLiteral("Клиенты и УДУ на ОРЦБ") << frame
          << framed({QStringLiteral("Т.код"), QStringLiteral("Тип"), QStringLiteral("Ид.код кл. (УДУ уч.)"),
                     blanks(10) + QStringLiteral("Коментарий") + blanks(10), QStringLiteral("Cтрана"),
                     QStringLiteral("Идентиф. код УДУ кл."),
                     blanks(27) + QStringLiteral("Регистрационный код") + blanks(24), QStringLiteral(" Лицо ")},
                    widths)
          << rule(widths);
    for (const ClientRow &r : rows) {
        const QString person = cell(r, 7) == QLatin1String("0")   ? QStringLiteral("физич.")
                               : cell(r, 7) == QLatin1String("1") ? QStringLiteral("юрид.")
                                                                  : QString();
        lines << framed({cell(r, 0), cell(r, 1), cell(r, 2), cell(r, 3), cell(r, 4), cell(r, 5), cell(r, 6), person},
                        widths);
    }
    lines << frame;
    return encodeLines(lines, dos);
}

const QStringList &OldDbfFields()
{
    static const QStringList f = {"code;C;5;0", "doc_type;C;1;0", "doc_ident;C;20;0", "comments;C;30;0",
                                  "country_i3;C;3;0", "trust_id;C;20;0", "reg_code;C;70;0", "doc_mem;C;1;0"};
    return f;
}

QVector<QVariant> OldDbfRecord(const ClientRow &row)
{
    QVector<QVariant> rec;
    for (int c = 0; c < 8; ++c)
        rec << cell(row, c);
    return rec;
}

platform::Status WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    return platform::writeFileWhole(path, bytes);
}

} // namespace clients
