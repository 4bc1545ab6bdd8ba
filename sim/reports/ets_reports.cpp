// The ETS reports of the report server.
#include "sim/reports/ets_reports.h"

#include "sim/reports/report_columns.h"

#include <QDate>

namespace sim {

namespace {

// Answers the ETS, futures and central bank report procedures from the rows kept in ets_rep_rows.
// Each handler first checks the user's granted right on the market, and ETS handlers also require
// the f_id argument to be the participant's stsmcode in sector 26. rowsOf then selects a stored
// procedure's rows whose date range covers the requested date, optionally narrowed by instrument,
// board and flag. The participant-code statement is registered once for each id from 1 to
// kParticipantIds, because the client writes the id into the statement text.
constexpr int ErrNoRight = -9011;
constexpr int kEtsSector = 26;
constexpr int kEtsMarket = 8;
// Participants with an id above this have no code statement registered.
constexpr int kParticipantIds = 99;

platform::Error dbError(const platform::Error &e)
{
    return platform::Error{sql_errors::Database, QStringLiteral("Ошибка базы данных: %1").arg(e.text)};
}

// A date argument: a date value, a date-time, an ISO text or "dd.mm.yyyy".
QDate dateArg(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    const QString s = v.toString().trimmed();
    // The dotted form is tried first. "05.03.2013" gives 5 March 2013, while "2013-03-05" fails
    // that form and is read as ISO.
    const QDate dotted = QDate::fromString(s.left(10), QStringLiteral("dd.MM.yyyy"));
    return dotted.isValid() ? dotted : QDate::fromString(s.left(10), Qt::ISODate);
}

// The user has a granted right on a sector of the market.
platform::Status checkMarket(SqlCall &c, int market, const QString &what)
{
    auto rows = c.db.query(QStringLiteral("SELECT 1 FROM rpt_priv_user r JOIN sectors s ON s.sector_id = r.sector_id "
                                          "WHERE r.trader_id = ?1 AND r.granted = 'Y' AND s.market_id = ?2"),
                           {c.identity.traderId, market});
    if (!rows)
        return dbError(rows.error());
    // what is the refusal text given to the user.
    if (rows.value().isEmpty())
        return platform::Error{ErrNoRight, what};
    return {};
}

// f_id must be the session participant's code in the sector.
platform::Status checkOwnCode(SqlCall &c, const QVariant &code)
{
    auto rows = c.db.query(QStringLiteral("SELECT stsmcode FROM ets_part_codes WHERE part_id = ?1 AND sector_id = ?2"),
                           {c.identity.partId, kEtsSector});
    if (!rows)
        return dbError(rows.error());
    const QString own = rows.value().isEmpty() ? QString() : rows.value()[0].value(0).toString().trimmed();
    // A participant with no code, or an empty one, is always refused, even when f_id is empty too.
    if (own.isEmpty() || code.toString().trimmed() != own)
        return notYours();
    return {};
}

QVector<SqlColumn> columnsOf(const QString &types) { return reportColumns(types, 120); }

// The rows of a procedure for the date (and the instrument, the board and the
// flag, when given).
platform::Result<SqlRows> rowsOf(SqlCall &c, const QString &proc, int columns, const QDate &date,
                                 const QVariant &instrument, const QVariant &board = {}, const QVariant &flag = {})
{
    // The rights are checked by the callers before this. An invalid date answers no rows.
    if (!date.isValid())
        return SqlRows{};
    QStringList cols;
    for (int i = 0; i < columns; ++i)
        cols << QStringLiteral("c%1").arg(i);
    // A row applies when the date lies in its inclusive range from dat_from to dat_to, compared as
    // ISO text.
    QString sql = QStringLiteral("SELECT %1 FROM ets_rep_rows WHERE proc = ?1 AND part_id IN (0, ?2) AND dat_from <= "
                                 "?3 AND dat_to >= ?3")
                      .arg(cols.join(QLatin1String(", ")));
    QVector<QVariant> bind{proc, c.identity.partId, date.toString(Qt::ISODate)};
    const auto narrow = [&](const char *column, const QVariant &value) {
        // An absent argument (invalid QVariant) adds no filter. A present one is bound first, so
        // ?N is its position: instrument ?4, board ?5, flag ?6. A NULL column matches any value.
        if (!value.isValid())
            return;
        bind << value.toString().trimmed();
        sql += QStringLiteral(" AND (%1 IS NULL OR %1 = ?%2)").arg(QLatin1String(column)).arg(bind.size());
    };
    narrow("instr", instrument);
    narrow("board", board);
    narrow("flag", flag);
    sql += QStringLiteral(" ORDER BY seq");
    auto rows = c.db.query(sql, bind);
    if (!rows)
        return dbError(rows.error());
    return rows.value();
}

const QString kEtsRight = QStringLiteral("Нет прав на отчеты ЕТС.");

// (f_id, dt, cur_kod, boar_code, cursh_name)
platform::Result<SqlRows> certificate(SqlCall &c)
{
    if (auto st = checkMarket(c, kEtsMarket, kEtsRight); !st)
        return st.error();
    if (auto st = checkOwnCode(c, c.args.value(0)); !st)
        return st.error();
    const QString board = c.args.value(3).toString().trimmed();
    // Only boards CETS and AETS have certificates, and any other board answers no rows. The board
    // picks the stored name, for example "svid_CETS". The instrument is argument 4.
    if (board != QLatin1String("CETS") && board != QLatin1String("AETS"))
        return SqlRows{};
    return rowsOf(c, QStringLiteral("svid_") + board, 43, dateArg(c.args.value(1)), c.args.value(4));
}

// (f_id, dt as "dd.mm.yyyy", cur_kod, s_kod)
platform::Result<SqlRows> blockedFunds(SqlCall &c)
{
    if (auto st = checkMarket(c, kEtsMarket, kEtsRight); !st)
        return st.error();
    if (auto st = checkOwnCode(c, c.args.value(0)); !st)
        return st.error();
    // s_kod, argument 3, narrows the instrument.
    return rowsOf(c, QStringLiteral("block"), 18, dateArg(c.args.value(1)), c.args.value(3));
}

// (f_id, dt, s_code, boar_code, flag)
platform::Result<SqlRows> dealRegister(SqlCall &c)
{
    if (auto st = checkMarket(c, kEtsMarket, kEtsRight); !st)
        return st.error();
    if (auto st = checkOwnCode(c, c.args.value(0)); !st)
        return st.error();
    // Wrapping each argument as text makes every filter apply. A null board then matches only rows
    // whose board is NULL or empty.
    const auto text = [&](int i) { return QVariant(c.args.value(i).toString()); };
    return rowsOf(c, QStringLiteral("nkcff"), 40, dateArg(c.args.value(1)), text(2), text(3), text(4));
}

const QString kFuturesRight = QStringLiteral("Нет прав на отчеты срочного рынка.");
constexpr int kFuturesMarket = 3;

// (rdt, b): b 0 all deals, 1 the deals in bunches
platform::Result<SqlRows> futuresRegister(SqlCall &c)
{
    if (auto st = checkMarket(c, kFuturesMarket, kFuturesRight); !st)
        return st.error();
    // The flag b is matched against the instrument column.
    return rowsOf(c, QStringLiteral("fut_all"), 11, dateArg(c.args.value(0)), c.args.value(1));
}

// (p_id, dt, s)
platform::Result<SqlRows> futuresExtract(SqlCall &c)
{
    if (auto st = checkMarket(c, kFuturesMarket, kFuturesRight); !st)
        return st.error();
    // Compared as text, so "07" is refused for participant 7.
    if (c.args.value(0).toString().trimmed() != QString::number(c.identity.partId))
        return notYours();
    return rowsOf(c, QStringLiteral("fut_dil"), 18, dateArg(c.args.value(1)), QVariant());
}

// The central bank's files are for participants of type 3.
platform::Result<SqlRows> centralBank(SqlCall &c, const QString &proc)
{
    auto type = c.db.query(QStringLiteral("SELECT partyp_id FROM participants WHERE part_id = ?1"), {c.identity.partId});
    if (!type)
        return dbError(type.error());
    // A participant that is missing is refused as well.
    if (type.value().isEmpty() || type.value()[0].value(0).toInt() != 3)
        return platform::Error{ErrNoRight, QStringLiteral("Файлы для ЦБ готовятся только для участников типа 3.")};
    return rowsOf(c, proc, 9, dateArg(c.args.value(0)), QVariant());
}

} // namespace

void registerEtsReportStatements(SqlRegistry &r)
{
    using namespace col;
    // Answered by the query on ets_instruments below, which keeps the same filters and orders by
    // short name, the third column.
    r.add(QStringLiteral("select  unique c.cur_code, f.finstr_id, m.shortname, m.seccode\n"
                         "  from  currency c, finstr f, fond_lura_instr m\n"
                         " where c.cur_id = f.cur_id        and\n"
                         "       f.finstr_id = m.finstr_id  and\n"
                         "       f.sector_id = ?        and\n"
                         "       f.obes in ( \"t\", \"m\")               and  \n"
                         "       f.stat_code =\"IA\"\n"
                         " order by 3"),
          {Char(QStringLiteral("cur_code"), 3), {QStringLiteral("finstr_id"), ifx::Serial, 4}, Char(QStringLiteral("shortname"), 12), Char(QStringLiteral("seccode"), 12)},
          QStringLiteral("SELECT DISTINCT cur_code, finstr_id, shortname, seccode FROM ets_instruments WHERE sector_id "
                         "= CAST(?1 AS INTEGER) AND obes IN (?2, ?3) AND stat_code = ?4 ORDER BY 3"));

    // The participant's code in the sector: the client writes its id into
    // the text, so each id has its statement; only the session's own answers.
    for (int id = 1; id <= kParticipantIds; ++id)
        r.addHandler(QStringLiteral("select stsmcode from partsect where sector_id = 26\n and  part_id=\n%1").arg(id),
                     {Char(QStringLiteral("stsmcode"), 12)}, [id](SqlCall &c) -> platform::Result<SqlRows> {
                         // A statement carrying another participant's id is refused.
                         if (id != c.identity.partId)
                             return notYours();
                         auto rows = c.db.query(QStringLiteral("SELECT stsmcode FROM ets_part_codes WHERE part_id = "
                                                               "?1 AND sector_id = ?2"),
                                                {id, kEtsSector});
                         if (!rows)
                             return dbError(rows.error());
                         return rows.value();
                     });

    r.addHandler(QStringLiteral("execute procedure v7_val_nkc_svid_ets2(?, ?, ?, ?, ?)"),
                 columnsOf(QStringLiteral("CCCCCCCCCCCCFFFFFFFCCCCFFFFFFCFFCCCCCCCCCCC")), certificate);
    r.addHandler(QStringLiteral("execute procedure show_lura_nkc_block(?, ?, ?, ?)"),
                 columnsOf(QStringLiteral("CCCCCCCCCCFFFFCDCC")), blockedFunds);
    r.addHandler(QStringLiteral("execute procedure  v2_val_dil_nkcff( ?, ?, ?, ?, ?)"),
                 columnsOf(QStringLiteral("CCCCCCCCCCCCCCCCCCCFFFCCCFFFFIFFFFCCCCCF")), dealRegister);

    // the futures market
    r.addHandler(QStringLiteral("execute procedure v2_r_fut_all4(?, ?)"), columnsOf(QStringLiteral("ICXFFCCDCFI")),
                 futuresRegister);
    r.addHandler(QStringLiteral("execute procedure v2_r_fut_tr_dil3(?, ?, ?)"),
                 columnsOf(QStringLiteral("CCDCIIXCFFIICCDCCI")), futuresExtract);

    // the central bank's files: dat arrives as a date or as a date-time
    for (const char *proc : {"cb_fut2", "cb_iss2", "cb_val2"}) {
        const QString name = QString::fromLatin1(proc);
        // Only cb_fut2 has a date as its sixth column. left(6) gives the stored name, for example
        // "cb_fut2" becomes "cb_fut".
        r.addHandler(QStringLiteral("execute procedure %1 (?)").arg(name),
                     columnsOf(name == QLatin1String("cb_fut2") ? QStringLiteral("CCCCCDCCC") : QStringLiteral("CCCCCCCCC")),
                     [name](SqlCall &c) { return centralBank(c, name.left(6)); });
    }
}

} // namespace sim
