/*
 * Reads dBase tables into records, turns each record into the parameters of a client add by a
 * fixed list of field rules, and renders client rows as framed text or DBF records.
 * DbfReader::Open takes field names and byte offsets from the header, then next() reads raw
 * records straight from the file and decodes every field into one buffer, with each field as a
 * trimmed span into it. DbfRecord::at hands out views into that buffer. ApplyImportRules finds its
 * columns once per shared layout, caches them in the layout's ruleColumns, and stores views in
 * AddParams, which keeps the buffer alive. The exports map fixed ClientRow columns to widths and
 * encode lines as CP866 or CP1251.
 */
#include "clients/client_files.h"

#include "clients/client_sql.h"
#include "platform/codepage.h"
#include "platform/dbf_file.h"
#include "platform/whole_file.h"

#include <QFile>

#include <cstring>

#include <shapefil.h>

namespace clients {

namespace {

// How ApplyImportRules treats a field's value. Text passes as is. Flag needs a leading 0 or 1.
// Letters needs a first character from the rule's letters. Country and BrokerCountry swap the
// value for countryFor's result. The If rules check letters only when a gate field starts with 1,
// and send no value otherwise.
enum class Rule { Text,
                  Flag,
                  Letters,
                  Country,
                  BrokerCountry,
                  IfEltr,
                  IfBroker,
                  IfBEltr,
                  IfBNpf };

// field is the DBF column read, param the name looked up in AddParamNames for the add. letters
// matters only to Letters and the If rules.
struct FieldRule {
    const char *field;
    const char *param;
    Rule rule;
    const char *letters = "";
};

// The rules in the order they are applied.
const std::vector<FieldRule> &rules()
{
    // The order is binding: ImportFields lists these fields in it, and compiled() and columnsOf()
    // index by it, so the first entries of a layout's ruleColumns line up with this vector.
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

// True only when v's first character is ASCII and is one of letters, so "Ix" passes for "EI" while
// "" and "x" fail; only the first character is checked.
bool beginsWithOne(const QString &v, const char *letters)
{
    return !v.isEmpty() && QByteArray(letters).contains(v.at(0).toLatin1()) && v.at(0).unicode() < 128;
}

// The country by citizenship: the value to send, no value, or "refused".
ParamValue countryFor(const QString &cit, const QString &value, bool broker)
{
    // The first letter of cit chooses the result. N sends value as is. R sends value only when it
    // equals kDefaultCountry, otherwise no value. S sends kNoCountry. Any other citizenship sends
    // kDefaultCountry whatever value holds.
    if (cit.startsWith(QLatin1Char('N')))
        return value;
    if (cit.startsWith(QLatin1Char('R')))
        return value == kDefaultCountry ? ParamValue(kDefaultCountry) : ParamValue();
    if (cit.startsWith(QLatin1Char('S')))
        return kNoCountry;
    (void)broker;
    return kDefaultCountry;
}

// Right-pads with blanks, so pad("ab", 5) gives "ab   ". A longer string is kept whole and widens
// its cell beyond the frame.
QString pad(const QString &s, int width)
{
    return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char(' '));
}

// Each cell is padded to the width at the same index and closed by a bar, so {"a"} with {3} gives
// "|a  |". widths needs at least as many entries as cells.
QString framed(const QStringList &cells, const QList<int> &widths)
{
    QString line = QStringLiteral("|");
    for (int i = 0; i < cells.size(); ++i)
        line += pad(cells[i], widths[i]) + QLatin1Char('|');
    return line;
}

// A dashed separator with the same bars and widths as framed() lines.
QString rule(const QList<int> &widths)
{
    QString line = QStringLiteral("|");
    for (int w : widths)
        line += QString(w, QLatin1Char('-')) + QLatin1Char('|');
    return line;
}

// Each line is encoded in CP866 when dos is set and in CP1251 otherwise, and ends with CR LF.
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

// The text of column c of the row, without surrounding blanks.
QString cell(const ClientRow &row, int c)
{
    return RowText(row, c).trimmed();
}

} // namespace

// A known name returns its column, so a field is never added twice. A new name is appended and
// indexed, and the cached rule columns are dropped because a name cached as -1 may now exist.
int DbfLayout::add(const QString &name)
{
    const int existing = column(name);
    if (existing >= 0)
        return existing;
    fields << name;
    index.insert(name, int(fields.size()) - 1);
    ruleColumns.clear();
    return int(fields.size()) - 1;
}

// Its layout is its own, so names set through operator[] affect no other record.
DbfRecord::DbfRecord() : m_layout(std::make_shared<DbfLayout>()) {}

DbfRecord::DbfRecord(std::shared_ptr<DbfLayout> layout, QString buffer, QVector<QPair<int, int>> spans)
    : m_layout(std::move(layout)), m_buffer(std::move(buffer)), m_spans(std::move(spans))
{
}

// For a record read from a file, the column's text is a view (fromRawData) into m_buffer, with no
// copy, and an empty span yields a null string. Other records read m_values. A negative column, as
// column() gives for an unknown name, or one past the end, yields a null string.
QString DbfRecord::at(int column) const
{
    if (column < 0)
        return {};
    if (column < m_spans.size()) {
        const auto [from, len] = m_spans[column];
        return len > 0 ? QString::fromRawData(m_buffer.constData() + from, len) : QString();
    }
    return column < m_values.size() ? m_values[column] : QString();
}

namespace {
// Copies the characters, so the result no longer depends on the buffer that a view from at()
// points into.
QString owned(const QString &s)
{
    return s.isEmpty() ? QString() : QString(s.constData(), s.size());
}
} // namespace

// A name the layout lacks gives column -1 and so an empty string.
QString DbfRecord::value(const QString &name) const
{
    return owned(at(m_layout->column(name)));
}

// The layout may be shared with every record of the same reader. A new name becomes a column for
// all of them, and those records give an empty string for it.
QString &DbfRecord::operator[](const QString &name)
{
    if (!m_spans.isEmpty()) {
        // a record read from a file becomes one of its own
        for (int i = 0; i < m_spans.size(); ++i)
            m_values << owned(at(i));
        // With the spans gone, at() reads m_values from here on.
        m_spans.clear();
        m_buffer.clear();
    }
    const int c = m_layout->add(name);
    if (c >= m_values.size())
        m_values.resize(c + 1);
    return m_values[c];
}

// Field names are lower-cased so that lookups match whatever case the file uses. Each field's
// offset counts from 1 past the deletion mark: widths 5 and 3 give {1,5} and {6,3}.
platform::Result<std::unique_ptr<DbfReader>> DbfReader::Open(const QString &path)
{
    // the header is checked against the file's size first: a forged record
    // count, or a copy cut short, is refused naming the first missing record
    auto opened = platform::OpenDbfFile(path);
    if (!opened)
        return opened.error();
    std::unique_ptr<DbfReader> r(new DbfReader);
    r->m_path = path;
    DBFHandle h = opened.value().get();
    r->m_layout = std::make_shared<DbfLayout>();
    int at = 1; // after the deletion mark
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        DBFGetFieldInfo(h, i, name, &width, nullptr);
        r->m_fieldBytes.append({at, width});
        at += width;
        r->m_layout->add(QString::fromLatin1(name).toLower());
    }
    // The header's count, which includes deleted records.
    r->m_count = DBFGetRecordCount(h);
    // fields that run past the end of their record belong to no table (the
    // table's library refuses to open such a file; the reading below relies
    // on it)
    if (at > h->nRecordLength)
        return platform::Error{1, QStringLiteral("Файл %1 не является таблицей dBase").arg(path)};
    // One record's bytes, reused for every read in next().
    r->m_tuple.resize(h->nRecordLength);
    // the records themselves are read in file order, not record by record
    // from where the table's library seeks each one
    r->m_file.setFileName(path);
    // Records are read through this QFile, positioned just after the header, and not through the
    // table handle h.
    if (!r->m_file.open(QIODevice::ReadOnly) || !r->m_file.seek(h->nHeaderLength))
        return platform::Error{1, QStringLiteral("Не удалось открыть файл %1: %2").arg(path, r->m_file.errorString())};
    return r;
}

// Reads records into m_tuple until one not marked '*' appears. m_next counts deleted records too,
// so with 3 records and the second deleted, the second call reads records 2 and 3 and returns 3. A
// short read fails and names the record's 1-based place among all m_count.
platform::Result<bool> DbfReader::next(DbfRecord &record)
{
    const char *tuple = m_tuple.constData();
    do {
        if (m_next >= m_count)
            return false;
        const int r = m_next++;
        if (m_file.read(m_tuple.data(), m_tuple.size()) != m_tuple.size())
            return platform::Error{
                1, QStringLiteral("Не удалось прочитать запись %1 из %2 файла %3").arg(r + 1).arg(m_count).arg(m_path)};
    } while (tuple[0] == '*'); // deleted
    // every text of the record in one buffer, the fields as views into it; a
    // field's text ends at its first zero byte
    QString buffer;
    buffer.reserve(m_tuple.size());
    QVector<QPair<int, int>> spans(m_fieldBytes.size());
    // A field's text runs to its first zero byte or its full width. Pure ASCII bytes are appended
    // as Latin-1, and anything else is decoded as CP866. Trimming only narrows the span: "  AB  "
    // appended at offset 10 becomes span {12,2}.
    for (qsizetype i = 0; i < m_fieldBytes.size(); ++i) {
        const char *v = tuple + m_fieldBytes[i].first;
        const auto *end = static_cast<const char *>(std::memchr(v, 0, std::size_t(m_fieldBytes[i].second)));
        const qsizetype len = end ? end - v : m_fieldBytes[i].second;
        bool ascii = true;
        for (qsizetype k = 0; k < len && ascii; ++k)
            ascii = static_cast<unsigned char>(v[k]) < 0x80;
        qsizetype from = buffer.size();
        if (ascii)
            buffer.append(QLatin1StringView(v, len));
        else
            buffer.append(platform::decode(v, std::size_t(len), platform::CodePage::Cp866));
        qsizetype to = buffer.size();
        while (from < to && buffer.at(from).isSpace())
            ++from;
        while (to > from && buffer.at(to - 1).isSpace())
            --to;
        spans[i] = {int(from), int(to - from)};
    }
    // Replaces the caller's record; its buffer moves in, and the layout is shared with the reader.
    record = DbfRecord(m_layout, std::move(buffer), std::move(spans));
    return true;
}

// The cap is checked against the header's count, deleted records included, before any record is
// read.
platform::Result<DbfTable> ReadDbf(const QString &path, int maxRecords)
{
    auto opened = DbfReader::Open(path);
    if (!opened)
        return opened.error();
    DbfReader &reader = *opened.value();
    // a table is read whole or refused, never cut at the cap
    if (reader.recordCount() > maxRecords)
        return platform::Error{1, QStringLiteral("Файл %1 содержит %2 записей: больше %3, читаемых за один раз")
                                      .arg(path)
                                      .arg(reader.recordCount())
                                      .arg(maxRecords)};
    DbfTable t;
    t.layout = reader.layout();
    t.fields = reader.fields();
    t.records.reserve(reader.recordCount());
    DbfRecord record;
    for (;;) {
        // Any read error discards the records gathered so far and returns only the error.
        auto more = reader.next(record);
        if (!more)
            return more.error();
        if (!more.value())
            break;
        t.records.append(std::move(record));
    }
    return t;
}

AddParams::AddParams() = default;

namespace {
// Position of name in AddParamNames, built once on first call; -1 for a name not there.
int paramIndex(const QString &name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < AddParamNames().size(); ++i)
            h.insert(AddParamNames()[i], i);
        return h;
    }();
    return index.value(name, -1);
}
} // namespace

// An owning copy, so the result outlives the kept buffer; an unknown or unset name gives an empty
// value.
ParamValue AddParams::value(const QString &name) const
{
    const int i = paramIndex(name);
    return i < 0 || !m_values[i] ? ParamValue() : ParamValue(owned(*m_values[i]));
}

// An unknown name gets one static dummy, emptied on every such call. A write to it reaches no
// parameter and never shows in values().
ParamValue &AddParams::operator[](const QString &name)
{
    static ParamValue unknown;
    const int i = paramIndex(name);
    return i < 0 ? (unknown = ParamValue()) : m_values[i];
}

// Only the set places appear, each keyed by its name in AddParamNames and copied out of any record
// buffer.
ParamValues AddParams::values() const
{
    ParamValues out;
    for (std::size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i])
            out.insert(AddParamNames()[qsizetype(i)], owned(*m_values[i]));
    return out;
}

// Built once from rules(), in rule order.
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

namespace {

// The rules with their names as texts and the place of their parameter.
struct CompiledRule {
    // Points into the static vector of rules(), which lives for the whole program.
    const FieldRule *rule;
    QString field;
    // The parameter name for b_eltr_type and the field name otherwise, so a bad b_eltr_typ value
    // is logged as b_eltr_type.
    QString logName;
    // Index of the parameter name in AddParamNames, used with AddParams::at.
    int param;
};

const std::vector<CompiledRule> &compiled()
{
    static const std::vector<CompiledRule> c = [] {
        std::vector<CompiledRule> out;
        for (const FieldRule &r : rules()) {
            const QString field = QString::fromLatin1(r.field);
            const QString param = QString::fromLatin1(r.param);
            out.push_back({&r, field, param == QLatin1String("b_eltr_type") ? param : field,
                           int(AddParamNames().indexOf(param))});
        }
        return out;
    }();
    return c;
}

// Fields the rules read besides their own.
enum Extra { XFirm,
             XMarket,
             XCode,
             XType,
             XDoc,
             XDocNum,
             XTrustee,
             XEltr,
             XBTrustee,
             XBEltr,
             XCit,
             XBroker,
             XBClType,
             XBClDoc,
             XBClCit,
             XBNpf,
             XBNpfCod,
             XCount };
const char *const kExtra[XCount] = {"firm_code", "market", "cl_code", "cl_type", "cl_doc", "cl_doc_num",
                                    "trustee", "eltr_type", "b_trustee", "b_eltr_typ", "cl_cit", "broker",
                                    "b_cl_type", "b_cl_doc", "b_cl_cit", "b_t_cl_npf", "b_t_cl_cod"};

// The columns of the rules' fields, then of the extra fields, in the record's layout.
const std::vector<int> &columnsOf(const DbfLayout &l)
{
    // An empty cache means not yet computed; DbfLayout::add clears it when a field is added.
    // Missing fields are cached as -1, which at() reads as an empty string.
    if (l.ruleColumns.empty()) {
        for (const CompiledRule &c : compiled())
            l.ruleColumns.push_back(l.column(c.field));
        for (const char *e : kExtra)
            l.ruleColumns.push_back(l.column(QString::fromLatin1(e)));
    }
    return l.ruleColumns;
}

} // namespace

// Returns Skip with no log when any of ten key fields is empty, and Broken for the inconsistent
// records below. Otherwise every rule is applied, and the outcome is Refused if any field failed
// and Send if none did.
ImportRecord ApplyImportRules(const DbfRecord &r)
{
    ImportRecord out;
    const std::vector<int> &cols = columnsOf(r.layout());
    const std::size_t nRules = compiled().size();
    // The text of an extra field, read by its place after the rule columns.
    const auto x = [&](Extra e) { return r.at(cols[nRules + e]); };
    for (Extra e : {XFirm, XMarket, XCode, XType, XDoc, XDocNum, XTrustee, XEltr, XBTrustee, XBEltr})
        if (x(e).isEmpty())
            return out; // skipped without a trace
    // a record that names no citizenship, or that fills a second-level
    // client's type, document or citizenship (or a pension-fund object code)
    // while leaving the flag of its box empty, cannot become an add: it ends
    // the import as a file with faulty data
    if (x(XCit).isEmpty() ||
        (x(XBroker).isEmpty() && (!x(XBClType).isEmpty() || !x(XBClDoc).isEmpty() || !x(XBClCit).isEmpty())) ||
        (x(XBNpf).isEmpty() && !x(XBNpfCod).isEmpty())) {
        out.outcome = ImportRecord::Outcome::Broken;
        return out;
    }
    bool refused = false;
    // Values stored below may be views into this record's buffer. Holding a copy of the QString
    // keeps its data alive after r is gone.
    out.params.keep(r.buffer());
    for (std::size_t k = 0; k < nRules; ++k) {
        const CompiledRule &cr = compiled()[k];
        const FieldRule &fr = *cr.rule;
        const QString value = r.at(cols[k]);
        if (value.isEmpty())
            continue; // sent without a value
        bool ok = true;
        ParamValue send = value;
        switch (fr.rule) {
        case Rule::Text: break;
        // Only the first character counts: "1" and "10" pass, while "Y" is refused.
        case Rule::Flag: ok = value.startsWith(QLatin1Char('0')) || value.startsWith(QLatin1Char('1')); break;
        case Rule::Letters: ok = beginsWithOne(value, fr.letters); break;
        // The value is swapped for countryFor's result, and no country is ever refused; an empty
        // result leaves the parameter unset.
        case Rule::Country: send = countryFor(x(XCit), value, false); break;
        case Rule::BrokerCountry: send = countryFor(x(XBClCit), value, true); break;
        case Rule::IfEltr:
        case Rule::IfBroker:
        case Rule::IfBEltr:
        case Rule::IfBNpf: {
            // When the gate field does not start with 1, no check is made and no value is sent. A
            // tr_type of "Z" with eltr_type "0" is dropped silently, not refused.
            const Extra gate = fr.rule == Rule::IfEltr     ? XEltr
                               : fr.rule == Rule::IfBroker ? XBroker
                               : fr.rule == Rule::IfBEltr  ? XBEltr
                                                           : XBNpf;
            if (!x(gate).startsWith(QLatin1Char('1'))) {
                send.reset();
                break;
            }
            ok = beginsWithOne(value, fr.letters);
            break;
        }
        }
        // The loop goes on, so every bad field of a record gets its two log lines. Fields that
        // passed are still stored, though the outcome becomes Refused.
        if (!ok) {
            refused = true;
            out.log << LogLine{import_text::FieldOfCode + x(XCode), import_text::BadForCode}
                    << LogLine{QStringLiteral("Field: #%1# %2").arg(cr.logName, value), import_text::BadType};
            continue;
        }
        // An empty send, from a closed gate or countryFor, leaves the place unset.
        if (send)
            out.params.at(cr.param) = std::move(send);
    }
    out.outcome = refused ? ImportRecord::Outcome::Refused : ImportRecord::Outcome::Send;
    return out;
}

// Compares trimmed values exactly: market and firm code must equal the arguments, and cl_type must
// be exactly "I" or "E", so "Ix", which the rules accept, fails here. Each failure adds a line
// with the field's name and value.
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

// Ok is logged under the bare code, and every other result under the cl_code field prefix.
// IdentExists and DuplicateIndex share one text. Every case returns a line.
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

// Widths sum to 218 and, with 9 bars, give 227 characters, matching the 225 dashes of frame plus
// its two bars. Row columns 0, 1, 7, 52, 54, 8, 53 and 5 fill the eight cells in that order.
QByteArray MarketTextExport(const QVector<ClientRow> &rows, const QString &market, bool dos)
{
    const QList<int> widths = {5, 3, 20, 30, 6, 20, 128, 6};
    const QString frame = QLatin1Char('|') + QString(225, QLatin1Char('-')) + QLatin1Char('|');
    QStringList lines;
    // Only the first letter, upper-cased, chooses the title: F or C; any other market gets no
    // title line.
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
    // A cell longer than its width is not cut, so its line runs past the frame.
    for (const ClientRow &r : rows)
        lines << framed({cell(r, 0), cell(r, 1), cell(r, 7), cell(r, 52), cell(r, 54), cell(r, 8), cell(r, 53),
                         cell(r, 5)},
                        widths);
    lines << frame;
    return encodeLines(lines, dos);
}

namespace {
// A DBF character field: its name, its width, and the ClientRow column copied into it. Field order
// here is not column order; b_t_shov comes after b_t_cl_cod, for instance.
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

// Entries of the form name;C;width;0, built once in kMarketFields order. MarketDbfRecord follows
// the same order, so the nth value goes to the nth field.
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

// Trimmed texts, one per field; nothing is cut to the field's width here.
QVector<QVariant> MarketDbfRecord(const ClientRow &row)
{
    QVector<QVariant> rec;
    for (const MarketField &m : kMarketFields)
        rec << cell(row, m.column);
    return rec;
}

// Widths sum to 160, and with 9 bars give 169 characters, matching the 167 dashes plus two bars.
// The last cell shows column 7: "0" and "1" get their person labels, and anything else is left
// blank.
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

// Eight fields filled in order from columns 0 to 7 by OldDbfRecord.
const QStringList &OldDbfFields()
{
    static const QStringList f = {"code;C;5;0", "doc_type;C;1;0", "doc_ident;C;20;0", "comments;C;30;0",
                                  "country_i3;C;3;0", "trust_id;C;20;0", "reg_code;C;70;0", "doc_mem;C;1;0"};
    return f;
}

// Column 7 goes in as its raw text, not the label that OldTextExport shows.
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
