// The report catalogue of Report and the statements of its demo templates.
#include "sim/documents/document_statements.h"

#include "clients/client_sql.h"
#include "platform/files/uue.h"
#include "sim/clients/client_statements.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <zlib.h>

namespace sim {

namespace {

// Returned by frReport when the requested report id has no row in doc_reports.
constexpr int ErrNoReport = -9020;
// Returned by the day-mark insert when the date argument cannot be read as a date.
constexpr int kDateConversion = -1218; // the server's "String to date conversion error"

// Reads any variant through its trimmed text, so " 101 " and 101 both give 101; empty or
// non-numeric text, including a missing argument, returns false.
bool intArg(const QVariant &v, qlonglong *out)
{
    bool ok = false;
    *out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

// A missing or non-numeric argument is never equal, so the caller refuses it.
bool sameId(const QVariant &arg, int id)
{
    qlonglong v = 0;
    return intArg(arg, &v) && v == id;
}

// The participant argument is the session's own, or the session speaks for the exchange.
bool mayReadPart(const SqlCall &c, const QVariant &arg)
{
    qlonglong v = 0;
    // An exchange session passes with any numeric participant, but a non-numeric argument is
    // refused even for it.
    return intArg(arg, &v) && (v == c.identity.partId || c.identity.partId == kExchangePart);
}

// Reduces a date argument to yyyy-MM-dd text for comparison with stored dates; a string argument
// is only cut to its first ten characters, so it matches only if it already starts in ISO order.
QString dateArg(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString().left(10);
}

// One-shot compression: windowBits 16 + MAX_WBITS makes zlib write a gzip header and trailer
// instead of the zlib wrapper, and the buffer gets deflateBound plus 32 bytes so a single Z_FINISH
// pass fits; the result is then cut to total_out.
QByteArray gzip(const QByteArray &in)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(in.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// What the list says of a template: computed from the bytes served.
struct TemplateFacts {
    // The template's four-part dotted version, empty when none is found.
    QString version;
    // Invalid when the template has no changed attribute.
    QDateTime changed;
    qint32 crc = 0; // the CRC register without the final inversion
    // Byte count of the bytes actually served, so it is the compressed size for gzip templates.
    qint32 size = 0;
};

// Scans every demo template with this file name and derives the list's facts from its XML and its
// served bytes; an unknown file leaves the defaults (empty version, invalid time, zero CRC and
// size), and with duplicate names the last one wins.
TemplateFacts factsOf(const QString &file)
{
    TemplateFacts f;
    for (const DemoTemplate &t : demoTemplates()) {
        if (t.file != file)
            continue;
        // Static, so each pattern is compiled once and reused across calls.
        static const QRegularExpression version(QStringLiteral("version=\"([0-9.]+)\""));
        static const QRegularExpression changed(QStringLiteral("changed=\"([^\"]+)\""));
        const QString text = QString::fromUtf8(t.xml);
        // the template's own version attribute follows the XML declaration's
        auto it = version.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            // Only a value with three dots counts, so the XML declaration's version="1.0" is
            // skipped; if several qualify, the last one is kept.
            if (m.captured(1).count(QLatin1Char('.')) == 3)
                f.version = m.captured(1);
        }
        f.changed = QDateTime::fromString(changed.match(text).captured(1), Qt::ISODateWithMs);
        const QByteArray bytes = demoTemplateBytes(file);
        // zlib's crc32 returns the finally inverted value, and ~ undoes that; the qint32 cast
        // turns values above 2^31 negative.
        f.crc = qint32(~crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        f.size = qint32(bytes.size());
    }
    return f;
}

// Both arguments must be the session's own participant and trader. Every doc_reports row is
// widened to the 25 columns registered for r_get_reports_list. The version, change time, CRC and
// size come from the template bytes, and columns with no source get empty text.
platform::Result<SqlRows> reportsList(SqlCall &c)
{
    if (!sameId(c.args.value(0), c.identity.partId) || !sameId(c.args.value(1), c.identity.traderId))
        return notYours();
    auto rows = dbRows(c,
                       QStringLiteral("SELECT report_id, kind, name, file, group_name, dbf, dbf_prefix, print, txt, "
                                      "market_id, sub_group, in_group, in_sub, per_part, xml, xls FROM doc_reports "
                                      "ORDER BY report_id"),
                       {});
    if (!rows)
        return rows.error();
    SqlRows out;
    for (const SimDb::Row &r : rows.value()) {
        const TemplateFacts f = factsOf(r[3].toString());
        // Position i here is column expr(i) of the list's registration, so the two orders must
        // stay in step.
        SimDb::Row o(25);
        o[0] = r[0];
        o[1] = r[1];
        o[2] = QString();
        o[3] = r[2];
        o[4] = QString();
        o[5] = r[3];
        o[6] = f.version;
        o[7] = QString();
        o[8] = f.changed;
        o[9] = f.crc;
        o[10] = f.size;
        o[11] = r[4];
        o[12] = QString();
        o[13] = r[5];
        o[14] = r[6];
        o[15] = r[7];
        o[16] = r[8];
        o[17] = r[9];
        o[18] = r[10];
        o[19] = r[11];
        o[20] = r[12];
        o[21] = r[13];
        o[22] = QString();
        o[23] = r[14];
        o[24] = r[15];
        out << o;
    }
    return out;
}

// Looks up the report's file, uuencodes the bytes demoTemplateBytes gives (compressed when the
// template is flagged) and returns each encoded line as a one-column row, matching the single
// Char(E, 61) column.
platform::Result<SqlRows> frReport(SqlCall &c)
{
    auto rows = dbRows(c, QStringLiteral("SELECT file FROM doc_reports WHERE report_id = CAST(?1 AS INTEGER)"),
                       {c.args.value(0)});
    if (!rows)
        return rows.error();
    // An id with no row gets ErrNoReport; a non-numeric id casts to a number that usually matches
    // nothing and ends here too.
    if (rows.value().isEmpty())
        return platform::Error{ErrNoReport, QStringLiteral("Нет такого отчета.")};
    SqlRows out;
    for (const QString &line : reportfiles::UUEncodeBytes(demoTemplateBytes(rows.value()[0][0].toString())))
        out << SimDb::Row{line};
    return out;
}

// Builds synthetic rows without touching the database. Row i falls into group (i - 1) / 50 + 1, so
// i = 50 is group 1 and i = 51 is group 2, and its amount is i * 1.5, so i = 3 gives 4.5.
platform::Result<SqlRows> longRows(SqlCall &c)
{
    qlonglong n = 0;
    // A non-integer row count is answered as a bad request rather than as zero rows.
    if (!intArg(c.args.value(0), &n))
        return platform::Error{sql_errors::BadRequest, QStringLiteral("Неверное число строк.")};
    // A negative count gives no rows, and anything above kLongReportMaxRows gives exactly that
    // many, which also keeps the int casts below in range.
    n = std::clamp<qlonglong>(n, 0, kLongReportMaxRows);
    SqlRows out;
    out.reserve(int(n));
    for (int i = 1; i <= n; ++i)
        out << SimDb::Row{i, QStringLiteral("Группа %1").arg((i - 1) / 50 + 1), QStringLiteral("Строка %1").arg(i),
                          i * 1.5};
    return out;
}

} // namespace

// Returns the first template with this name. factsOf and frReport both go through here, so the CRC
// and size in the list describe exactly the bytes frReport sends.
QByteArray demoTemplateBytes(const QString &file)
{
    for (const DemoTemplate &t : demoTemplates())
        if (t.file == file)
            return t.gzip ? gzip(t.xml) : t.xml; // the same bytes every time
    return {};
}

// Declared here because its definition follows the helpers of the second unnamed namespace further
// down.
void registerXmlDocumentStatements(SqlRegistry &r);

// Handlers are keyed by the client's exact statement text. addHandler pairs that text with result
// columns and a function, while add pairs it with a fixed SELECT whose ?1 is the first argument.
void registerDocumentStatements(SqlRegistry &r)
{
    using namespace col;
    const QString E = Expr;
    // expr(0) is E itself and expr(i) is E followed by _i, so expr(3) is E + "_3".
    const auto expr = [&](int i) { return i == 0 ? E : E + QStringLiteral("_%1").arg(i); };

    {
        // These 25 columns are in the same order as the rows reportsList builds.
        QVector<SqlColumn> cols = {Integer(expr(0)), Integer(expr(1)), Char(expr(2), 1), Char(expr(3), 60),
                                   Char(expr(4), 1), Char(expr(5), 40), Char(expr(6), 20), Char(expr(7), 1),
                                   DateTime(expr(8), ifx::YearToFraction3), Integer(expr(9)), Integer(expr(10)),
                                   Char(expr(11), 60), Char(expr(12), 1), Char(expr(13), 1), Char(expr(14), 10),
                                   Char(expr(15), 1), Char(expr(16), 1), Integer(expr(17)), Char(expr(18), 60),
                                   Char(expr(19), 1), Char(expr(20), 1), Char(expr(21), 1), Char(expr(22), 1),
                                   Char(expr(23), 1), Char(expr(24), 1)};
        r.addHandler(QStringLiteral("execute procedure r_get_reports_list(?, ?) "), cols, reportsList);
    }
    r.addHandler(QStringLiteral("execute procedure r_get_fr_report(?)"), {Char(E, 61)}, frReport);
    // The DBF layout's fields are returned in seq order for the report id cast to an integer.
    r.add(QStringLiteral("execute procedure r_get_dbf_header(?)"),
          {Char(expr(0), 10), Char(expr(1), 1), Integer(expr(2)), Integer(expr(3)), Integer(expr(4))},
          QStringLiteral("SELECT name, type, size, decimals, col FROM doc_dbf_header WHERE report_id = "
                         "CAST(?1 AS INTEGER) ORDER BY seq"));

    // the participant picker: the participants of a market (for the exchange's own users)
    r.addHandler(QStringLiteral("select part_id, trim(part_name) || ' (' || trim(ral_deal) || ') '\r\n from "
                                "participants\r\n where part_id in ( select part_id \r\nfrom partsect\r\nwhere "
                                "sector_id in ( select sector_id \r\nfrom sectors\r\nwhere market_id = ?)) "),
                 {Integer(QStringLiteral("part_id")), Char(E, 80)}, [](SqlCall &c) -> platform::Result<SqlRows> {
                     // Only the exchange's own sessions may list another market's participants;
                     // everyone else is refused.
                     if (c.identity.partId != kExchangePart)
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT part_id, trim(name) || ' (' || trim(ral_deal) || ') ' FROM "
                                                  "participants WHERE part_id IN (SELECT part_id FROM partsect WHERE "
                                                  "sector_id IN (SELECT sector_id FROM sectors WHERE market_id = "
                                                  "CAST(?1 AS INTEGER))) ORDER BY part_id"),
                                   {c.args.value(2)}); // the two text literals come first
                 });

    // the demo templates' statements
    const QVector<SqlColumn> turnover = {Date(QStringLiteral("trade_date")), Char(QStringLiteral("issue_code"), 12),
                                         Char(QStringLiteral("issue_name"), 30), Char(QStringLiteral("mode_id"), 1),
                                         Integer(QStringLiteral("qty")), Float(QStringLiteral("amount"))};
    // The participant argument is checked before the query, and the date is normalized by dateArg
    // so it compares with the stored trade_date text.
    r.addHandler(QStringLiteral("select trade_date, issue_code, issue_name, mode_id, qty, amount from doc_turnover "
                                "where trade_date = ? and part_id = ? and mode_id = ? order by issue_code"),
                 turnover, [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!mayReadPart(c, c.args.value(1)))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT trade_date, issue_code, issue_name, mode_id, qty, amount "
                                                  "FROM doc_turnover WHERE trade_date = ?1 AND part_id = CAST(?2 AS "
                                                  "INTEGER) AND mode_id = ?3 ORDER BY issue_code"),
                                   {dateArg(c.args.value(0)), c.args.value(1), c.args.value(2)});
                 });
    // Same check and date handling as the turnover-by-mode statement above, without the mode
    // filter.
    r.addHandler(QStringLiteral("select part_id, issue_code, qty, amount from doc_turnover where trade_date = ? and "
                                "part_id = ? order by issue_code"),
                 {Integer(QStringLiteral("part_id")), Char(QStringLiteral("issue_code"), 12),
                  Integer(QStringLiteral("qty")), Float(QStringLiteral("amount"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!mayReadPart(c, c.args.value(1)))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT part_id, issue_code, qty, amount FROM doc_turnover WHERE "
                                                  "trade_date = ?1 AND part_id = CAST(?2 AS INTEGER) ORDER BY "
                                                  "issue_code"),
                                   {dateArg(c.args.value(0)), c.args.value(1)});
                 });
    // Served by longRows, which builds its rows in memory and reads no table.
    r.addHandler(QStringLiteral("select n, grp, label, amount from doc_long_rows where n <= ?"),
                 {Integer(QStringLiteral("n")), Char(QStringLiteral("grp"), 20), Char(QStringLiteral("label"), 20),
                  Float(QStringLiteral("amount"))},
                 longRows);
    // ExecSQL of the session note: marks a run under the session's own user
    r.addHandler(
        QStringLiteral("insert into doc_runs (report_id, trader_id) values (?, ?)"), {},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // The trader argument must be the session's own, and the stored trader id comes from
            // the identity, not from the argument; success returns no rows.
            if (!sameId(c.args.value(1), c.identity.traderId))
                return notYours();
            auto st = dbRows(c,
                             QStringLiteral("INSERT INTO doc_runs(report_id, trader_id) VALUES (CAST(?1 AS "
                                            "INTEGER), ?2)"),
                             {c.args.value(0), c.identity.traderId});
            if (!st)
                return st.error();
            return SqlRows{};
        },
        true, true);
    // ExecSQL of the day mark: the date goes into a DATE column, which takes a
    // date literal, or a text in the server's date format (month/day/year)
    r.addHandler(
        QStringLiteral("insert into doc_day_marks (report_id, trader_id, trade_date, share) values (?, ?, ?, ?)"), {},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!sameId(c.args.value(1), c.identity.traderId))
                return notYours();
            const QVariant day = c.args.value(2);
            // A QDate argument is used as is; any other value must be text in month/day/year form,
            // so ISO-ordered text fails here and gets the server's conversion error.
            const QDate date = day.typeId() == QMetaType::QDate
                                   ? day.toDate()
                                   : QDate::fromString(day.toString().trimmed(), QStringLiteral("MM/dd/yyyy"));
            if (!date.isValid())
                return platform::Error{kDateConversion, QStringLiteral("String to date conversion error")};
            auto st = dbRows(c,
                             QStringLiteral("INSERT INTO doc_day_marks(report_id, trader_id, trade_date, share) "
                                            "VALUES (CAST(?1 AS INTEGER), ?2, ?3, CAST(NULLIF(?4, '') AS REAL))"),
                             {c.args.value(0), c.identity.traderId, date.toString(Qt::ISODate), c.args.value(3)});
            if (!st)
                return st.error();
            return SqlRows{};
        },
        true, true);
    r.addHandler(QStringLiteral("select report_id, trade_date, share from doc_day_marks where trader_id = ? order by "
                                "id"),
                 {Integer(QStringLiteral("report_id")), Date(QStringLiteral("trade_date")),
                  Float(QStringLiteral("share"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // Only the session's own trader may read the marks, and the query binds the
                     // identity rather than the argument.
                     if (!sameId(c.args.value(0), c.identity.traderId))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT report_id, trade_date, share FROM doc_day_marks WHERE "
                                                  "trader_id = ?1 ORDER BY id"),
                                   {c.identity.traderId});
                 });
    r.addHandler(QStringLiteral("select report_id, trader_id from doc_runs where trader_id = ? order by id"),
                 {Integer(QStringLiteral("report_id")), Integer(QStringLiteral("trader_id"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // Same ownership rule as the day-mark read above.
                     if (!sameId(c.args.value(0), c.identity.traderId))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT report_id, trader_id FROM doc_runs WHERE trader_id = ?1 "
                                                  "ORDER BY id"),
                                   {c.identity.traderId});
                 });
    // The XML register and workbook statements are registered last, through the forward-declared
    // function.
    registerXmlDocumentStatements(r);
}

namespace {

// The register of a treasury or pension-fund template: the session's own
// participant's rows, every participant's for the exchange's own.
SqlHandler registerRows(const QString &table, const QString &columns)
{
    // The participant is the third argument. With ?3 equal to kExchangePart every participant's
    // rows match, so an exchange session passing 1 sees all, and passing 5 sees only participant
    // 5's rows. Any other session passes mayReadPart only with its own id.
    return [table, columns](SqlCall &c) -> platform::Result<SqlRows> {
        if (!mayReadPart(c, c.args.value(2)))
            return notYours();
        qlonglong part = 0;
        // The return value can be ignored because mayReadPart has already proved the argument is
        // an integer.
        intArg(c.args.value(2), &part);
        return dbRows(c,
                      QStringLiteral("SELECT %1 FROM %2 WHERE trade_date = ?1 AND finstr = ?2 AND (?3 = %3 OR "
                                     "part_id = ?3) ORDER BY rec_id")
                          .arg(columns, table)
                          .arg(kExchangePart),
                      {dateArg(c.args.value(0)), c.args.value(1).toString().trimmed(), part});
    };
}

// ins_docid_tokazna: the next number of a list for the session's trader, "+"
// beside it; a refused list answers -1 and "-".
platform::Result<SqlRows> insDocId(SqlCall &c)
{
    // The third argument must be the session's trader; the counter row is always keyed by the
    // identity's trader id.
    if (!sameId(c.args.value(2), c.identity.traderId))
        return notYours();
    const QString list = c.args.value(0).toString().trimmed();
    // Makes sure the list's counter row exists; if it already exists, it is left as it is and its
    // counter is kept.
    auto st = dbRows(c,
                     QStringLiteral("INSERT INTO doc_docids(doctype, trader_id) VALUES (?1, ?2) ON CONFLICT DO "
                                    "NOTHING"),
                     {list, c.identity.traderId});
    if (!st)
        return st.error();
    auto rows = dbRows(c, QStringLiteral("SELECT refused FROM doc_docids WHERE doctype = ?1 AND trader_id = ?2"),
                       {list, c.identity.traderId});
    if (!rows)
        return rows.error();
    // A non-zero refused flag answers -1 and "-" without advancing the counter.
    if (!rows.value().isEmpty() && rows.value()[0][0].toInt() != 0)
        return SqlRows{SimDb::Row{-1, QStringLiteral("-")}};
    // Increments the counter and records the call's date, with the second argument converted by
    // sqliteBindValue and bound as text.
    st = dbRows(c,
                QStringLiteral("UPDATE doc_docids SET last_id = last_id + 1, last_date = ?3 WHERE doctype = ?1 AND "
                               "trader_id = ?2"),
                {list, c.identity.traderId, sqliteBindValue(c.args.value(1)).toString()});
    if (!st)
        return st.error();
    rows = dbRows(c, QStringLiteral("SELECT last_id FROM doc_docids WHERE doctype = ?1 AND trader_id = ?2"),
                  {list, c.identity.traderId});
    if (!rows)
        return rows.error();
    // Reads the counter back after the update, so the number returned is the one just issued.
    return SqlRows{SimDb::Row{rows.value()[0][0], QStringLiteral("+")}};
}

} // namespace

void registerXmlDocumentStatements(SqlRegistry &r)
{
    using namespace col;
    const QString E = Expr;
    // The same column text goes into the matched statement and into the query, so the trd list
    // below must keep this order.
    const QString trdColumns = QStringLiteral(
        "finstr, part_id, trade_date, sector, firm_code, part_name, part_code, reg_time, sel_time, deal_num, price, "
        "yield, quant, volume, exec_date, term, acceptor_name, acceptor, offerer_name, offerer, note, repaym_date, "
        "rec_id, deal_type, interest, currency");
    const QVector<SqlColumn> trd = {
        Char("finstr", 12), Integer("part_id"), Date("trade_date"), Char("sector", 10), Char("firm_code", 12),
        Char("part_name", 80), Char("part_code", 12), DateTime("reg_time", ifx::HourToSecond),
        DateTime("sel_time", ifx::HourToSecond), Integer("deal_num"), Float("price"), Float("yield"), Float("quant"),
        Float("volume"), Date("exec_date"), Integer("term"), Char("acceptor_name", 80), Char("acceptor", 12),
        Char("offerer_name", 80), Char("offerer", 12), Char("note", 20), Date("repaym_date"), Integer("rec_id"),
        Char("deal_type", 2), Float("interest"), Char("currency", 3)};
    // The newline before from is part of the text the client sends and must be matched.
    r.addHandler(QStringLiteral("select ") + trdColumns +
                     QStringLiteral("\nfrom doc_xml_trd where trade_date = ? and finstr = ? and part_id = ? order by "
                                    "rec_id"),
                 trd, registerRows(QStringLiteral("doc_xml_trd"), trdColumns));
    const QString ordColumns = QStringLiteral(
        "finstr, part_id, trade_date, sector, firm_code, part_name, part_code, last_time, reg_time, price, yield, "
        "quant, volume, term, side, account, client_code, note, exec_date, repaym_date, status, currency");
    const QVector<SqlColumn> ord = {
        Char("finstr", 12), Integer("part_id"), Date("trade_date"), Char("sector", 10), Char("firm_code", 12),
        Char("part_name", 80), Char("part_code", 12), DateTime("last_time", ifx::HourToSecond),
        DateTime("reg_time", ifx::HourToSecond), Float("price"), Float("yield"), Float("quant"), Float("volume"),
        Integer("term"), Char("side", 1), Char("account", 12), Char("client_code", 12), Char("note", 20),
        Date("exec_date"), Date("repaym_date"), Char("status", 1), Char("currency", 3)};
    r.addHandler(QStringLiteral("select ") + ordColumns +
                     QStringLiteral("\nfrom doc_xml_ord where trade_date = ? and finstr = ? and part_id = ? order by "
                                    "rec_id"),
                 ord, registerRows(QStringLiteral("doc_xml_ord"), ordColumns));
    // Answers the issued number and a one-character mark, "+" for issued and "-" for a refused
    // list.
    r.addHandler(QStringLiteral("execute procedure ins_docid_tokazna(?, ?, ?) "), {Integer(E), Char(E + "_1", 1)},
                 insDocId, true, true);

    // the workbook: the layout, a report's id by its code, the rows and an error answer
    r.add(QStringLiteral("execute procedure r_get_xls_header(?)"),
          {Char(E, 60), Char(E + "_1", 1), Integer(E + "_2")},
          QStringLiteral("SELECT title, type, width FROM doc_xls_header WHERE report_id = CAST(?1 AS INTEGER) "
                         "ORDER BY seq"));
    // Finds the lowest positive report id for a file name; no match answers a single row holding 0
    // instead of an empty result.
    r.addHandler(QStringLiteral("execute procedure r_get_reportid(?)"), {Integer(E)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     auto rows = dbRows(c,
                                        QStringLiteral("SELECT report_id FROM doc_reports WHERE file = ?1 AND "
                                                       "report_id > 0 ORDER BY report_id LIMIT 1"),
                                        {c.args.value(0).toString().trimmed()});
                     if (!rows)
                         return rows.error();
                     return SqlRows{SimDb::Row{rows.value().isEmpty() ? QVariant(0) : rows.value()[0][0]}};
                 });
    r.addHandler(QStringLiteral("select code, name, qty, amount, extra from doc_xls_rows where part_id = ? order by "
                                "code"),
                 {Char("code", 10), Char("name", 60), Integer("qty"), Float("amount"), Char("extra", 20)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The workbook rows take the participant from the first argument and apply
                     // the same read rule as the registers.
                     if (!mayReadPart(c, c.args.value(0)))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT code, name, qty, amount, extra FROM doc_xls_rows WHERE "
                                                  "part_id = CAST(?1 AS INTEGER) ORDER BY code"),
                                   {c.args.value(0)});
                 });
    r.addHandler(QStringLiteral("select code, name, qty, msg from doc_xls_error where part_id = ?"),
                 {Integer("code"), Char("name", 10), Integer("qty"), Char("msg", 80)},
                 [](SqlCall &) -> platform::Result<SqlRows> {
                     // Always answers this one fixed error row, whatever the argument, without
                     // reading the database.
                     return SqlRows{SimDb::Row{-746, QString(), 0,
                                               QStringLiteral("Отчет не может быть построен: торги не закрыты.")}};
                 });
}

// Adds the country list, sorted by name, to the client statements.
void registerTradePortClientStatements(SqlRegistry &r)
{
    registerClientStatements(r);
    r.add(clients::sql::Countries, {col::Char(QStringLiteral("country_name"), 50), col::Char(QStringLiteral("i3"), 3)},
          QStringLiteral("SELECT country_name, i3 FROM country_codes ORDER BY country_name"));
}

} // namespace sim
