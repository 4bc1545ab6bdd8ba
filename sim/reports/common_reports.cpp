// The common reports and the client XML report upload of the report server.
#include "sim/reports/common_reports.h"

#include "sim/reports/report_columns.h"

#include "platform/files/uue.h"

#include <QDate>

namespace sim {

namespace {

// Answers the report server's common-report procedures and the client XML report upload from
// stored tables. Each report is registered through addReport with a ReportProc that gives where
// its arguments stand and its column types. answerReport checks the participant and the sector
// right, then reads the prepared rows of common_rep_rows and puts the requested date into their
// date placeholders. The upload runs in order: pr_ussED hands out a report id, ins_repxmlussED
// registers the newest 'new' report of the upload code with the file's name, crc and size,
// ins_repxmldataDE stores numbered uuencoded lines, and ins_repxmltblED decodes them into the
// report and marks it 'stored'. The steps share state only through the xml_rep_users, xml_reports
// and xml_rep_lines tables.
constexpr int ErrNoRight = -9011;
constexpr int ErrBadReport = -9012;
// A report date before this one answers an empty set, not an error.
const QDate kFirstReportDate(2012, 12, 1);

platform::Error noRight()
{
    return platform::Error{ErrNoRight, QStringLiteral("Нет прав на отчеты фондового и валютного рынков.")};
}

platform::Error dbError(const platform::Error &e)
{
    return platform::Error{sql_errors::Database, QStringLiteral("Ошибка базы данных: %1").arg(e.text)};
}

// Parses the trimmed text of the argument. An empty, null or non-numeric argument fails, so
// callers treat it as a refusal.
bool intArg(const QVariant &v, qlonglong *out)
{
    bool ok = false;
    *out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

// False also when the argument is not an integer at all.
bool sameId(const QVariant &arg, int id)
{
    qlonglong v = 0;
    return intArg(arg, &v) && v == id;
}

// Takes a date, the date part of a date-time, or the first ten characters as ISO text. For example
// "2013-01-15 10:00" gives 15 January 2013, and anything else gives an invalid date.
QDate dateArg(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// The sectors of market type 1 or 2 the session's user has a right on.
platform::Result<QList<int>> stockOrCurrencySectors(SqlCall &c)
{
    // Lists the granted sectors on markets 1 and 2. An empty list means the user has no right on
    // these reports.
    auto rows = c.db.query(QStringLiteral("SELECT r.sector_id FROM rpt_priv_user r JOIN sectors s ON s.sector_id = "
                                          "r.sector_id WHERE r.trader_id = ?1 AND r.granted = 'Y' AND s.market_id "
                                          "IN (1, 2)"),
                           {c.identity.traderId});
    if (!rows)
        return dbError(rows.error());
    QList<int> out;
    for (const auto &r : rows.value())
        out << r.value(0).toInt();
    return out;
}

// The user may see the common reports, and the sector argument (0 = all) is his.
platform::Status checkSector(SqlCall &c, const QVariant *sector)
{
    // The general right is checked first, so even a call with no sector argument is refused
    // without it.
    auto sectors = stockOrCurrencySectors(c);
    if (!sectors)
        return sectors.error();
    if (sectors.value().isEmpty())
        return noRight();
    if (!sector)
        return {};
    qlonglong s = 0;
    // Sector 0 means all sectors and passes once any right exists. For example, with rights on {3,
    // 7}, "7" passes and "9" or a non-numeric value is refused.
    if (!intArg(*sector, &s) || (s != 0 && !sectors.value().contains(int(s))))
        return noRight();
    return {};
}

// One report procedure: where its arguments stand and the types of its columns
// (C char, I integer, F float, D date, T time, X date and time).
struct ReportProc {
    // The stored procedure name the rows are kept under. Each letter of types adds one selected
    // column.
    QString proc;
    QString types;
    // Argument indexes, with -1 where the procedure has no such argument.
    int part = -1, sector = -1, emitent = -1, client = -1, date = -1;
};

QVector<SqlColumn> columnsOf(const QString &types) { return reportColumns(types, 60); }

// The deal register's group sums (29 volume, 31 amount by column 32) and grand
// sums (28, 30) over the rows answered.
void addDealRegisterSums(SqlRows &rows)
{
    // Two passes are needed because every row carries totals known only after all rows are read.
    // Column 3 is summed as volume and column 5 as amount, grouped by column 32. For example,
    // group-1 rows with volumes 10 and 20 and a group-2 row with 5 get 30, 30 and 5 in column 29,
    // and 35 in column 28 on every row.
    QHash<int, std::pair<double, double>> groups;
    double vol = 0, sum = 0;
    for (const auto &r : rows) {
        auto &g = groups[r[32].toInt()];
        g.first += r[3].toDouble();
        g.second += r[5].toDouble();
        vol += r[3].toDouble();
        sum += r[5].toDouble();
    }
    for (auto &r : rows) {
        r[28] = vol;
        r[29] = groups[r[32].toInt()].first;
        r[30] = sum;
        r[31] = groups[r[32].toInt()].second;
    }
}

platform::Result<SqlRows> answerReport(SqlCall &c, const ReportProc &p)
{
    // A participant argument must be the session's own participant, and this is checked before any
    // right.
    if (p.part >= 0 && !sameId(c.args.value(p.part), c.identity.partId))
        return notYours();
    // The sector value is copied so checkSector can point to it. A procedure without a sector
    // passes null, and then only the general right is checked.
    const QVariant sectorArg = p.sector >= 0 ? c.args.value(p.sector) : QVariant();
    if (auto st = checkSector(c, p.sector >= 0 ? &sectorArg : nullptr); !st)
        return st.error();
    const QDate date = dateArg(c.args.value(p.date));
    // Invalid or too-early dates answer no rows.
    if (!date.isValid() || date < kFirstReportDate)
        return SqlRows{};
    QStringList cols;
    // Selects c0 to cN-1, one column per type letter. For example "CCDICCCFFFFCI" selects c0 to
    // c12.
    for (int i = 0; i < p.types.size(); ++i)
        cols << QStringLiteral("c%1").arg(i);
    QString sql = QStringLiteral("SELECT %1 FROM common_rep_rows WHERE proc = ?1").arg(cols.join(QLatin1String(", ")));
    QVector<QVariant> bind{p.proc};
    // only the participant's own rows (or rows of everyone)
    sql += QStringLiteral(" AND part_id IN (0, ?%1)").arg(bind.size() + 1);
    bind << c.identity.partId;
    qlonglong v = 0;
    // A sector of 0 or an unparsable one adds no filter. Numbering each placeholder as
    // bind.size()+1 keeps ?N aligned with the bind list: proc is ?1, the participant ?2, the
    // sector ?3, and the emitent ?3 or ?4 depending on whether a sector filter was added.
    if (p.sector >= 0 && intArg(c.args.value(p.sector), &v) && v != 0) {
        sql += QStringLiteral(" AND sector_id IN (0, ?%1)").arg(bind.size() + 1);
        bind << v;
    }
    if (p.emitent >= 0 && intArg(c.args.value(p.emitent), &v) && v != 0) {
        sql += QStringLiteral(" AND emit_id IN (0, ?%1)").arg(bind.size() + 1);
        bind << v;
    }
    // A blank client code adds no filter. Rows with a NULL cl_code apply to every client.
    if (p.client >= 0 && !c.args.value(p.client).toString().trimmed().isEmpty()) {
        sql += QStringLiteral(" AND (cl_code IS NULL OR cl_code = ?%1)").arg(bind.size() + 1);
        bind << c.args.value(p.client).toString().trimmed();
    }
    // seq keeps the rows in their stored order.
    sql += QStringLiteral(" ORDER BY seq");
    auto rows = c.db.query(sql, bind);
    if (!rows)
        return dbError(rows.error());
    SqlRows out = rows.value();
    const QString iso = date.toString(Qt::ISODate);
    for (auto &r : out)
        for (int i = 0; i < p.types.size(); ++i) {
            const QString s = r[i].typeId() == QMetaType::QString ? r[i].toString() : QString();
            // A text cell starting with "REP" in a D or X column takes the requested date. For
            // example, with date 2013-01-15, "REP 10:30" becomes "2013-01-15 10:30".
            if (s.startsWith(QLatin1String("REP")) && (p.types[i] == QLatin1Char('D') || p.types[i] == QLatin1Char('X')))
                r[i] = iso + s.mid(3);
        }
    // Only the deal register gets the group and grand sums.
    if (p.proc == QLatin1String("all_tr3"))
        addDealRegisterSums(out);
    return out;
}

void addReport(SqlRegistry &r, const QString &pattern, const ReportProc &p)
{
    // The description is captured by value, so each registered handler keeps its own.
    r.addHandler(pattern, columnsOf(p.types), [p](SqlCall &c) { return answerReport(c, p); });
}

// ---- client XML report upload ---------------------------------------------------------

platform::Result<SqlRows> one(SqlCall &c, const QString &sql, const QVector<QVariant> &bind)
{
    // Runs a statement and wraps a database failure with dbError. An empty result is returned as
    // it is.
    auto rows = c.db.query(sql, bind);
    if (!rows)
        return dbError(rows.error());
    return rows;
}

// The upload code pr_ussED gives the session's user (0 when none).
int uploadCode(SqlCall &c)
{
    auto rows = c.db.query(QStringLiteral("SELECT proxy_code FROM xml_rep_users WHERE lower(login) = lower(?1)"),
                           {c.identity.login});
    // A failed query also gives 0, so callers then refuse the call as not the user's.
    return rows && !rows.value().isEmpty() ? rows.value()[0].value(0).toInt() : 0;
}

// The report must be one pr_ussED gave this user's upload code and participant.
platform::Status ownReport(SqlCall &c, const QVariant &proxy, const QVariant &report, const QString &status)
{
    const int code = uploadCode(c);
    // Without an upload code, or with a proxy argument other than the user's own, the call is
    // refused.
    if (code <= 0 || !sameId(proxy, code))
        return notYours();
    qlonglong id = 0;
    if (!intArg(report, &id))
        return notYours();
    // The report must belong to both the upload code and the session's participant.
    auto rows = c.db.query(QStringLiteral("SELECT status FROM xml_reports WHERE report_id = ?1 AND proxy_id = ?2 AND "
                                          "part_id = ?3"),
                           {id, code, c.identity.partId});
    if (!rows)
        return dbError(rows.error());
    if (rows.value().isEmpty())
        return notYours();
    // An empty status skips the step check, as delRepXmlDatUsr uses it.
    if (!status.isEmpty() && rows.value()[0].value(0).toString() != status)
        return platform::Error{ErrBadReport, QStringLiteral("Отчет %1 не ожидает этого шага.").arg(id)};
    return {};
}

platform::Result<SqlRows> prUss(SqlCall &c)
{
    // The login argument must be the session's login, compared without case.
    if (c.args.value(0).toString().trimmed().compare(c.identity.login, Qt::CaseInsensitive) != 0)
        return notYours();
    auto user = one(c, QStringLiteral("SELECT proxy_code, flag, report_id FROM xml_rep_users WHERE lower(login) = "
                                      "lower(?1)"),
                    {c.identity.login});
    if (!user)
        return user.error();
    // An unknown user gets the row (0, 0, "-") rather than an error.
    if (user.value().isEmpty())
        return SqlRows{{0, 0, QStringLiteral("-")}};
    const auto &u = user.value()[0];
    // A report id stored on the user row is answered as it is. The answer reorders the columns to
    // code, report id, flag.
    if (!u[2].isNull())
        return SqlRows{{u[0], u[2], u[1]}};
    // Otherwise every call inserts a fresh report row for the code and participant.
    auto made = one(c, QStringLiteral("INSERT INTO xml_reports(proxy_id, part_id) VALUES (?1, ?2) RETURNING report_id"),
                    {u[0], c.identity.partId});
    if (!made)
        return made.error();
    return SqlRows{{u[0], made.value()[0][0], u[1]}};
}

platform::Result<SqlRows> insRepXmlUss(SqlCall &c)
{
    const int code = uploadCode(c);
    // Argument 0 must be the upload code and argument 1 the participant.
    if (code <= 0 || !sameId(c.args.value(0), code) || !sameId(c.args.value(1), c.identity.partId))
        return notYours();
    const QString name = c.args.value(5).toString().trimmed();
    qlonglong crc = 0, size = 0;
    // The file name, crc and size come from arguments 5, 6 and 7. A blank name or a non-numeric
    // crc or size is refused.
    if (name.isEmpty() || !intArg(c.args.value(6), &crc) || !intArg(c.args.value(7), &size))
        return platform::Error{ErrBadReport, QStringLiteral("Неверное описание отчета.")};
    auto dup = one(c, QStringLiteral("SELECT 1 FROM xml_reports WHERE file_name = ?1 AND crc32 = ?2 AND status <> 'new'"),
                   {name, crc});
    if (!dup)
        return dup.error();
    // A file with the same name and crc already past 'new' answers Duplicate and changes nothing.
    if (!dup.value().isEmpty())
        return SqlRows{{xml_upload::Duplicate}};
    // the newest report pr_ussED gave this code becomes the registered one
    auto upd = one(c, QStringLiteral("UPDATE xml_reports SET status = 'registered', file_name = ?1, crc32 = ?2, size = "
                                     "?3 WHERE report_id = (SELECT max(report_id) FROM xml_reports WHERE proxy_id = "
                                     "?4 AND part_id = ?5 AND status = 'new') RETURNING report_id"),
                   {name, crc, size, code, c.identity.partId});
    if (!upd)
        return upd.error();
    // When there is no 'new' report left to register, the answer is also Duplicate.
    return SqlRows{{upd.value().isEmpty() ? xml_upload::Duplicate : xml_upload::Registered}};
}

platform::Result<SqlRows> reportOfLines(SqlCall &c, qlonglong *id)
{
    // the lines belong to a registered report of the session's upload code
    if (!intArg(c.args.value(0), id))
        return notYours();
    // The code itself is passed as the proxy, so only the report id, the participant and the
    // 'registered' status decide. The empty rows returned mean success.
    if (auto st = ownReport(c, uploadCode(c), *id, QStringLiteral("registered")); !st)
        return st.error();
    return SqlRows{};
}

platform::Result<SqlRows> delRepXmlData(SqlCall &c)
{
    qlonglong id = 0;
    if (auto ok = reportOfLines(c, &id); !ok)
        return ok.error();
    // Removes every stored line of the report.
    return one(c, QStringLiteral("DELETE FROM xml_rep_lines WHERE report_id = ?1"), {id});
}

platform::Result<SqlRows> insRepXmlData(SqlCall &c)
{
    qlonglong id = 0, cnt = 0;
    if (auto ok = reportOfLines(c, &id); !ok)
        return ok.error();
    // The line number must be a non-negative integer. It orders the lines when ins_repxmltblED
    // assembles them.
    if (!intArg(c.args.value(1), &cnt) || cnt < 0)
        return platform::Error{ErrBadReport, QStringLiteral("Неверный номер строки.")};
    auto st = one(c, QStringLiteral("INSERT OR REPLACE INTO xml_rep_lines(report_id, cnt, data) VALUES (?1, ?2, ?3)"),
                  {id, cnt, c.args.value(2).toString()});
    if (!st)
        return st.error();
    return SqlRows{};
}

platform::Result<SqlRows> insRepXmlTbl(SqlCall &c)
{
    if (auto st = ownReport(c, c.args.value(0), c.args.value(1), QStringLiteral("registered")); !st)
        return st.error();
    // ownReport already parsed this id, so the parse here succeeds.
    const qlonglong id = c.args.value(1).toString().trimmed().toLongLong();
    // The lines are decoded in ascending line number.
    auto lines = one(c, QStringLiteral("SELECT data FROM xml_rep_lines WHERE report_id = ?1 ORDER BY cnt"), {id});
    if (!lines)
        return lines.error();
    QStringList text;
    for (const auto &l : lines.value())
        text << l.value(0).toString();
    QByteArray file;
    if (auto st = reportfiles::UUDecodeLines(text, file); !st)
        return platform::Error{ErrBadReport, st.error().text};
    auto st = one(c,
                  QStringLiteral("UPDATE xml_reports SET status = 'stored', content = ?1, lines = ?2 WHERE report_id = ?3"),
                  {file, text.size(), id});
    if (!st)
        return st.error();
    return SqlRows{};
}

platform::Result<SqlRows> delRepXmlDatUsr(SqlCall &c)
{
    // Lines can be deleted at any status of the user's own report.
    if (auto st = ownReport(c, c.args.value(0), c.args.value(1), QString()); !st)
        return st.error();
    return one(c, QStringLiteral("DELETE FROM xml_rep_lines WHERE report_id = ?1"),
               {c.args.value(1).toString().trimmed().toLongLong()});
}

} // namespace

void registerCommonReportStatements(SqlRegistry &r)
{
    using namespace col;
    r.addHandler(QStringLiteral("execute procedure part_client_codes( ?)"),
                 {Char(Expr, 12), Char(Expr + QStringLiteral("_1"), 40)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The answer always uses the session's participant id, which the argument
                     // must equal.
                     if (!sameId(c.args.value(0), c.identity.partId))
                         return notYours();
                     return one(c, QStringLiteral("SELECT cl_code, cl_name FROM part_client_codes WHERE part_id = ?1 "
                                                  "ORDER BY cl_code"),
                                {c.identity.partId});
                 });
    r.addHandler(QStringLiteral("select emit_id, emit_name from emitents where ( sector_id = ? and 0 <> ? ) or ( 0 = "
                                "? ) union select 0 emit_id, ? emit_name from  emitents where emit_id = 1 order by 1"),
                 {Integer(QStringLiteral("emit_id")), Char(QStringLiteral("emit_name"), 60)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // Argument 0 is the sector checked for rights. Argument 3 is the name of the
                     // extra row with emit_id 0, which is added only when an emitent with id 1
                     // exists.
                     if (auto st = checkSector(c, &c.args[0]); !st)
                         return st.error();
                     return one(c, QStringLiteral("SELECT emit_id, emit_name FROM emitents WHERE (sector_id = "
                                                  "CAST(?1 AS INTEGER) AND 0 <> CAST(?2 AS INTEGER)) OR (0 = CAST(?3 "
                                                  "AS INTEGER)) UNION SELECT 0, ?4 FROM emitents WHERE emit_id = 1 "
                                                  "ORDER BY 1"),
                                {c.args.value(0), c.args.value(1), c.args.value(2), c.args.value(3)});
                 });

    // Field order: proc, types, then the argument indexes of part, sector, emitent, client and
    // date. Here the sector is argument 0 and the date argument 1.
    addReport(r, QStringLiteral("execute procedure v1_r_valrep(?, ?)"),
              {QStringLiteral("valrep"), QStringLiteral("CFFFFFFFFFFFFDFFI"), -1, 0, -1, -1, 1});
    // Only a date argument, so only the general right applies.
    addReport(r, QStringLiteral("execute procedure v9_rep_exch_inf(?)"),
              {QStringLiteral("exch_inf"), QStringLiteral("CCCCCFFFFFFFFFFFFFFFFDDCIFFFFFFDFFFFFFFFFFFFFFFCCFF"), -1,
               -1, -1, -1, 0});
    addReport(r, QStringLiteral("execute procedure v1_r_all_tr3(?, ?, ?)"),
              {QStringLiteral("all_tr3"), QStringLiteral("ICTIFFFFFFFFFFFFCFFFFFFFDCCCFFFFI"), -1, 0, 1, -1, 2});
    addReport(r, QStringLiteral("execute procedure v1_r_no_dil_cl2(?, ?, ?, ?, ? )"),
              {QStringLiteral("no_dil"), QStringLiteral("CCDICCCFFFFCI"), 0, 1, 3, 4, 2});
    addReport(r, QStringLiteral("execute procedure v1_r_trans_dil_cl2(?, ?, ?, ?, ?)"),
              {QStringLiteral("trans_dil"), QStringLiteral("CCIIXCIFFICCFCCDCCFCFCIC"), 0, 2, 3, 4, 1});
    addReport(r, QStringLiteral("execute procedure nod_rep_b_svid_v5 (?, ?);"),
              {QStringLiteral("b_svid"), QStringLiteral("CCFFFCCFFFF"), 0, -1, -1, -1, 1});
    addReport(r, QStringLiteral("execute procedure nod_rep_reestr_v3 (?, ?);"),
              {QStringLiteral("reestr"), QStringLiteral("ITCFFFCFCCCCCCC"), 0, -1, -1, -1, 1});

    // pr_ussED can insert a report row, which is why it is marked as having side effects.
    r.addHandler(QStringLiteral("execute procedure pr_ussED (?)"),
                 {Integer(Expr), Integer(Expr + QStringLiteral("_1")), Char(Expr + QStringLiteral("_2"), 1)}, prUss,
                 true, /*sideEffects=*/true);
    r.addHandler(QStringLiteral("execute procedure ins_repxmlussED (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), {Integer(Expr)},
                 insRepXmlUss, true, /*sideEffects=*/true);
    r.addHandler(QStringLiteral("execute procedure del_repxmldataED (?, ?)"), {}, delRepXmlData, true, true);
    r.addHandler(QStringLiteral("execute procedure ins_repxmldataDE (?, ?, ?, ?)"), {}, insRepXmlData, true, true);
    r.addHandler(QStringLiteral("execute procedure ins_repxmltblED (?, ?)"), {}, insRepXmlTbl, true, true);
    r.addHandler(QStringLiteral("execute procedure del_repxmldatusrED (?, ?)"), {}, delRepXmlDatUsr, true, true);
}

} // namespace sim
