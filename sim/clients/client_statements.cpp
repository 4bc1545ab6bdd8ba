// The client registers of the report server. The participant, the user and
// the dealer code a statement names must be those of the session; the
// register by market also needs a granted report right on the market's type
// (1 for "F", 2 for "C"). Checks that the exchange makes on the data itself
// answer with the procedures' result codes.
#include "sim/clients/client_statements.h"

#include "clients/client_sql.h"
#include "sim/sim_core.h"

#include <QRegularExpression>

namespace sim {

namespace {

namespace rc = clients::result;

// Error codes that checkMarket returns for a missing report right and for an unknown market
// letter.
constexpr int ErrNoRight = -9011;
constexpr int ErrBadMarket = -9012;

// Values are compared trimmed, and NULL counts as empty text.
QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString().trimmed();
}

// A value as stored: NULL for an empty value.
QVariant stored(const QVariant &v)
{
    // Blank or whitespace-only text is stored as NULL, so optional columns never hold empty
    // strings.
    const QString t = text(v);
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// The argument is accepted only when its trimmed text parses as a whole number equal to id: " 42 "
// matches 42, while "42a" or NULL never matches.
bool sameId(const QVariant &arg, int id)
{
    bool ok = false;
    const qlonglong v = text(arg).toLongLong(&ok);
    return ok && v == id;
}

// The fault a test set for the procedure, 0 when none.
int fault(SqlCall &c, const QString &proc)
{
    // Only the first row's code counts. No row, or a failed query, means no fault.
    auto rows = c.db.query(QStringLiteral("SELECT code FROM client_sim_faults WHERE proc = ?1"), {proc});
    return rows && !rows.value().isEmpty() ? rows.value()[0].value(0).toInt() : 0;
}

// The participant's dealer code.
QString firmCode(SqlCall &c)
{
    // Empty when the participant has no row; that empty value then fails the firm_code comparison
    // in add2015 and upd2015.
    auto rows = c.db.query(QStringLiteral("SELECT ral_deal FROM participants WHERE part_id = ?1"), {c.identity.partId});
    return rows && !rows.value().isEmpty() ? rows.value()[0].value(0).toString().trimmed() : QString();
}

// The market letter and a granted right of its type for the session's user.
platform::Status checkMarket(SqlCall &c, const QVariant &marketArg)
{
    // The letter is compared case-sensitively after trimming: "F" is type 1, "C" is type 2, and
    // "f" is an unknown market.
    const QString market = text(marketArg);
    int type = 0;
    if (market == QLatin1String("F"))
        type = 1;
    else if (market == QLatin1String("C"))
        type = 2;
    else
        return platform::Error{ErrBadMarket, QStringLiteral("Неизвестный рынок.")};
    // The right counts only if it is granted for a sector whose market_id equals the type number.
    auto rows = c.db.query(QStringLiteral("SELECT 1 FROM rpt_priv_user r JOIN sectors s ON s.sector_id = r.sector_id "
                                          "WHERE r.trader_id = ?1 AND r.granted = 'Y' AND s.market_id = ?2"),
                           {c.identity.traderId, type});
    if (!rows || rows.value().isEmpty())
        return platform::Error{ErrNoRight, QStringLiteral("Нет прав на работу с клиентами этого рынка.")};
    return {};
}

// "dd.mm.yyyy" text or a date: the stored date-time text, NULL for none.
QVariant basisDate(const QVariant &v)
{
    // Text in the form dd.MM.yyyy becomes yyyy-MM-dd 00:00:00; text that does not parse gives
    // NULL, as does a missing value.
    QDate d;
    if (v.typeId() == QMetaType::QDate)
        d = v.toDate();
    else if (v.typeId() == QMetaType::QDateTime)
        d = v.toDateTime().date();
    else
        d = QDate::fromString(text(v), QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))) : QVariant();
}

// An empty value passes only when allowEmpty is set. Otherwise the value must be exactly one of
// the listed letters: with "IE", "E" passes and "EE" fails.
bool oneOf(const QString &v, const char *letters, bool allowEmpty = true)
{
    if (v.isEmpty())
        return allowEmpty;
    return v.size() == 1 && QByteArray(letters).contains(v.at(0).toLatin1());
}

// The data checks of the add and the change over the 50 values from `market`
// on (by name); 0 when the record may be stored.
int checkRecord(SqlCall &c, const QHash<QString, QString> &v)
{
    static const QStringList flags = {"trustee", "eltr_type", "tr_uk_pif", "tr_uk_pfr", "tr_cl_npf",
                                      "tr_shov", "cvalif", "invalid", "bank", "broker",
                                      "b_trustee", "b_eltr_type", "b_tr_uk_pif", "b_tr_uk_pfr", "b_tr_shov",
                                      "b_tr_cl_npf", "b_cvalif", "b_invalid", "b_bank"};
    // The trade code is 1 to 5 Latin letters or digits and may not be "00000".
    const QString code = v.value("cl_code");
    if (code.isEmpty() || code == QLatin1String("00000") || !QRegularExpression("^[0-9A-Za-z]{1,5}$").match(code).hasMatch())
        return rc::BadData;
    // cl_type, cl_doc and cl_doc_num are required; the other coded fields may be empty but
    // otherwise must use their letters.
    if (!oneOf(v.value("cl_type"), "IE", false) || !oneOf(v.value("cl_doc"), "PBCIF", false) ||
        v.value("cl_doc_num").isEmpty() || !oneOf(v.value("cl_cit"), "RNS") || !oneOf(v.value("tr_type"), "SMPNH") ||
        !oneOf(v.value("tr_clnpf_cod"), "FRP") || !oneOf(v.value("b_cl_type"), "IE") ||
        !oneOf(v.value("b_cl_doc"), "PBCIF") || !oneOf(v.value("b_cl_cit"), "RNS") ||
        !oneOf(v.value("b_tr_type"), "SMPNH") || !oneOf(v.value("b_tr_clnpf_cod"), "FRP"))
        return rc::BadData;
    // Every flag is empty, "0" or "1".
    for (const QString &f : flags)
        if (!oneOf(v.value(f), "01"))
            return rc::BadData;
    const QString cit = v.value("cl_cit");
    const QString country = v.value("cl_country");
    // Citizenship decides the country: R needs the default country, S needs the no-country value,
    // and N needs a code present in country_codes. Any other cl_cit value leaves the country
    // unchecked here.
    if (cit == QLatin1String("R") && country != clients::kDefaultCountry)
        return rc::BadData;
    if (cit == QLatin1String("S") && country != clients::kNoCountry)
        return rc::BadData;
    if (cit == QLatin1String("N")) {
        auto known = c.db.query(QStringLiteral("SELECT 1 FROM country_codes WHERE i3 = ?1"), {country});
        if (!known || known.value().isEmpty())
            return rc::BadData;
    }
    // a legal entity identifies itself by its INN or its KIO, never by a person's papers
    if (v.value("cl_type") == QLatin1String("E") && oneOf(v.value("cl_doc"), "PBC", false))
        return rc::BadPerson;
    return rc::Ok;
}

// The 50 values from `market` on, by name, from the arguments starting at first.
QHash<QString, QString> valuesFrom(const QVector<QVariant> &args, int first)
{
    // Each name is paired with the argument at the same offset after first. A missing argument
    // gives empty text, not an error.
    QHash<QString, QString> v;
    const QStringList names = clients::AddParamNames().mid(2);
    for (int i = 0; i < names.size(); ++i)
        v.insert(names[i], text(args.value(first + i)));
    return v;
}

// One row of code and 0, matching the two-integer columns that add and change register.
platform::Result<SqlRows> result(int code)
{
    return SqlRows{{code, 0}};
}

// The identification or the trade code of another client of the participant
// on the market.
bool taken(SqlCall &c, const QHash<QString, QString> &v, const QString &what, int exceptId)
{
    // The record being changed is excluded through cl_id <> exceptId, and add passes 0. The code
    // query binds the document type as ?4 without using it, so both queries share one bind list.
    const QString sql = what == QLatin1String("code")
                            ? QStringLiteral("SELECT 1 FROM part_clients2015 WHERE part_id = ?1 AND market = ?2 AND "
                                             "cl_code = ?3 AND cl_id <> ?5")
                            : QStringLiteral("SELECT 1 FROM part_clients2015 WHERE part_id = ?1 AND market = ?2 AND "
                                             "cl_doc = ?4 AND cl_doc_num = ?3 AND cl_id <> ?5");
    const QString value = what == QLatin1String("code") ? v.value("cl_code") : v.value("cl_doc_num");
    auto rows = c.db.query(sql, {c.identity.partId, v.value("market"), value, v.value("cl_doc"), exceptId});
    return rows && !rows.value().isEmpty();
}

QString columnList()
{
    return clients::AddParamNames().mid(2).join(QStringLiteral(", "));
}

platform::Result<SqlRows> add2015(SqlCall &c)
{
    // Arguments 0 and 1 must be the session's participant and user. The checks run in order:
    // identity, market right, dealer code, test fault, data, then duplicates, and the first one
    // that fails decides the answer.
    if (!sameId(c.args.value(0), c.identity.partId) || !sameId(c.args.value(1), c.identity.traderId))
        return notYours();
    if (auto st = checkMarket(c, c.args.value(2)); !st)
        return st.error();
    // Starting at argument 2 makes market the first named value.
    const QHash<QString, QString> v = valuesFrom(c.args, 2);
    if (v.value("firm_code") != firmCode(c))
        return notYours();
    if (const int f = fault(c, QStringLiteral("part_client_add2015")))
        return result(f);
    if (const int check = checkRecord(c, v))
        return result(check);
    if (taken(c, v, QStringLiteral("code"), 0))
        return result(rc::TradeCodeExists);
    if (taken(c, v, QStringLiteral("ident"), 0))
        return result(rc::IdentExists);
    // Placeholders ?3 onward follow the names in order. With 50 names, bind holds 52 values, and
    // reg_code becomes ?53 through bind.size().
    const QStringList names = clients::AddParamNames().mid(2);
    QVector<QVariant> bind = {c.identity.partId, c.identity.traderId};
    QStringList marks;
    for (int i = 0; i < names.size(); ++i) {
        const QVariant a = c.args.value(2 + i);
        bind << (names[i] == QLatin1String("dt_aggr_res") ? basisDate(a) : stored(a));
        marks << QStringLiteral("?%1").arg(3 + i);
    }
    // Dealer code, market and trade code joined with dashes, for example "AB01-F-C1".
    const QString regCode = QStringLiteral("%1-%2-%3").arg(v.value("firm_code"), v.value("market"), v.value("cl_code"));
    bind << regCode;
    auto st = dbRows(c,
                     QStringLiteral("INSERT INTO part_clients2015(part_id, user_id, reg_date, %1, reg_code) "
                                    "VALUES (?1, ?2, datetime('now', 'localtime'), %2, ?%3)")
                         .arg(columnList(), marks.join(QStringLiteral(", ")))
                         .arg(bind.size()),
                     bind);
    if (!st)
        return st.error();
    return result(rc::Ok);
}

// (num_cl_id, part_id, 'j', user_id, market ... aggr_res)
platform::Result<SqlRows> upd2015(SqlCall &c)
{
    // Arguments 1 and 3 are the participant and the user; argument 2 is not checked.
    if (!sameId(c.args.value(1), c.identity.partId) || !sameId(c.args.value(3), c.identity.traderId))
        return notYours();
    if (auto st = checkMarket(c, c.args.value(4)); !st)
        return st.error();
    const QHash<QString, QString> v = valuesFrom(c.args, 4);
    if (v.value("firm_code") != firmCode(c))
        return notYours();
    bool ok = false;
    // The record must belong to the participant on the market that the statement names.
    // Non-numeric text fails the ok check even if the query finds a row.
    const int id = text(c.args.value(0)).toInt(&ok);
    auto own = c.db.query(QStringLiteral("SELECT cl_code FROM part_clients2015 WHERE cl_id = ?1 AND part_id = ?2 AND "
                                         "market = ?3"),
                          {id, c.identity.partId, v.value("market")});
    if (!ok || !own || own.value().isEmpty())
        return notYours();
    if (const int f = fault(c, QStringLiteral("part_client_aupd2015")))
        return result(f);
    if (const int check = checkRecord(c, v))
        return result(check);
    if (taken(c, v, QStringLiteral("code"), id))
        return result(rc::TradeCodeExists);
    // A duplicate identification answers DuplicateIndex here, while add answers IdentExists.
    if (taken(c, v, QStringLiteral("ident"), id))
        return result(rc::DuplicateIndex);
    const QStringList names = clients::AddParamNames().mid(2);
    QVector<QVariant> bind = {id, c.identity.traderId};
    QStringList sets;
    for (int i = 0; i < names.size(); ++i) {
        // market and firm_code are never rewritten, but the loop index still advances, so argument
        // 4 + i stays aligned with names[i].
        if (names[i] == QLatin1String("market") || names[i] == QLatin1String("firm_code"))
            continue;
        const QVariant a = c.args.value(4 + i);
        bind << (names[i] == QLatin1String("dt_aggr_res") ? basisDate(a) : stored(a));
        // Each placeholder number is read after the value is appended, so the set values start at
        // ?3 after cl_id (?1) and the user (?2).
        sets << QStringLiteral("%1 = ?%2").arg(names[i]).arg(bind.size());
    }
    auto st = dbRows(c,
                     QStringLiteral("UPDATE part_clients2015 SET %1, user_id = ?2, upd_date = datetime('now', "
                                    "'localtime'), upd_count = upd_count + 1 WHERE cl_id = ?1")
                         .arg(sets.join(QStringLiteral(", "))),
                     bind);
    if (!st)
        return st.error();
    return result(rc::Ok);
}

// The client of the session's participant on the market, or an error.
platform::Result<int> ownClient(SqlCall &c, const QVariant &part, const QVariant &cl, const QVariant &market)
{
    // Only the participant is checked here, not the user. A client id that is not numeric, or that
    // belongs to another participant or market, answers notYours.
    if (!sameId(part, c.identity.partId))
        return notYours();
    if (auto st = checkMarket(c, market); !st)
        return st.error();
    bool ok = false;
    const int id = text(cl).toInt(&ok);
    auto own = c.db.query(QStringLiteral("SELECT 1 FROM part_clients2015 WHERE cl_id = ?1 AND part_id = ?2 AND market = ?3"),
                          {id, c.identity.partId, text(market)});
    if (!ok || !own || own.value().isEmpty())
        return notYours();
    return id;
}

// Unlike add and change, which return a test fault as a result row, this turns the fault into an
// error. Empty rows mean the caller goes on.
platform::Result<SqlRows> failIfSet(SqlCall &c, const QString &proc)
{
    if (const int f = fault(c, proc))
        return platform::Error{f, QStringLiteral("Ошибка сервера %1.").arg(f)};
    return SqlRows{};
}

// The list of the register by market: 58 unnamed columns.
QVector<SqlColumn> listColumns()
{
    using namespace col;
    const QString E = Expr;
    QVector<SqlColumn> cols = {Integer(E), Char(E, 1), DateTime(E, ifx::YearToSecond),
                               DateTime(E, ifx::YearToSecond), Integer(E), Integer(E), Char(E, 1), Char(E, 12),
                               Char(E, 5), Char(E, 1), Char(E, 1), Char(E, 20), Char(E, 1), Char(E, 3)};
    // 14..51: flags and codes of one character, codes and numbers by width
    const int widths[] = {1, 1, 1, 30, 1, 1, 12, 1, 12, 1, 1, 1, 1, 20, 1, 9, 1, 30, 1, 1, 30, 1, 30,
                          1, 1, 1, 30, 1, 1, 12, 1, 1, 12, 1, 1, 1, 30, 1};
    for (int w : widths)
        cols << Char(E, w);
    cols << Char(E, 100) << Char(E, 128) << Char(E, 50) << Char(E, 100) << DateTime(E, ifx::YearToSecond)
         << Char(E, 100);
    // The first column keeps the bare name, and the rest are named _1 to _57.
    for (int i = 1; i < cols.size(); ++i)
        cols[i].name = E + QStringLiteral("_%1").arg(i);
    return cols;
}

} // namespace

void registerClientStatements(SqlRegistry &r)
{
    using namespace col;
    const QString E = Expr;
    // the client's texts with their parameters as "?"
    const auto shape = [](QString sqlText) {
        static const QRegularExpression param(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
        return sqlText.replace(param, QStringLiteral("?"));
    };
    const QVector<SqlColumn> code = {Integer(E), Integer(E + QStringLiteral("_1"))};

    r.addHandler(shape(clients::sql::List2015), listColumns(), [](SqlCall &c) -> platform::Result<SqlRows> {
        if (!sameId(c.args.value(0), c.identity.partId))
            return notYours();
        if (auto st = checkMarket(c, c.args.value(1)); !st)
            return st.error();
        // The selected columns are 6 leading ones, market and firm_code, 44 named values, comments
        // and reg_code, then 4 more: 58 in all, matching listColumns.
        return dbRows(c,
                      QStringLiteral("SELECT cl_id, status, reg_date, upd_date, upd_count, user_id, %1, cc.country_name, "
                                     "resum_adddel, dt_aggr_res, aggr_res FROM part_clients2015 c "
                                     "LEFT JOIN country_codes cc ON cc.i3 = c.cl_country "
                                     "WHERE part_id = ?1 AND market = ?2 ORDER BY cl_id")
                          .arg(QStringLiteral("market, firm_code, ") +
                               clients::AddParamNames().mid(4, 44).join(QStringLiteral(", ")) +
                               QStringLiteral(", comments, reg_code")),
                      {c.identity.partId, text(c.args.value(1))});
    });
    r.addHandler(shape(clients::sql::Add2015()), code, add2015, true, true);
    r.addHandler(shape(clients::sql::Upd2015()), code, upd2015, true, true);
    r.addHandler(
        shape(clients::sql::UpdResum2015), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            auto id = ownClient(c, c.args.value(0), c.args.value(1), c.args.value(2));
            if (!id)
                return id.error();
            if (auto f = failIfSet(c, QStringLiteral("part_client_updresum2015")); !f)
                return f.error();
            // resum_del is set from argument 3, and a blank value becomes NULL.
            if (auto st = dbRows(c, QStringLiteral("UPDATE part_clients2015 SET resum_del = ?2 WHERE cl_id = ?1"),
                                 {id.value(), stored(c.args.value(3))});
                !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
    r.addHandler(
        shape(clients::sql::Del2015), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            auto id = ownClient(c, c.args.value(0), c.args.value(1), c.args.value(2));
            if (!id)
                return id.error();
            if (auto f = failIfSet(c, QStringLiteral("part_client_del2015")); !f)
                return f.error();
            if (auto st = dbRows(c, QStringLiteral("DELETE FROM part_clients2015 WHERE cl_id = ?1"), {id.value()}); !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
    r.addHandler(
        shape(clients::sql::DelAll2015), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Removes every client of the participant on the market, after the right check; no
            // single client is looked up.
            if (!sameId(c.args.value(0), c.identity.partId))
                return notYours();
            if (auto st = checkMarket(c, c.args.value(1)); !st)
                return st.error();
            if (auto st = dbRows(c, QStringLiteral("DELETE FROM part_clients2015 WHERE part_id = ?1 AND market = ?2"),
                                 {c.identity.partId, text(c.args.value(1))});
                !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
    r.addHandler(shape(clients::sql::Basis),
                 {Integer(E), Char(E + QStringLiteral("_1"), 12), Char(E + QStringLiteral("_2"), 100),
                  Date(E + QStringLiteral("_3"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!sameId(c.args.value(0), c.identity.partId))
                         return notYours();
                     if (auto st = checkMarket(c, c.args.value(1)); !st)
                         return st.error();
                     if (auto f = failIfSet(c, QStringLiteral("part_client_basis")); !f)
                         return f.error();
                     // Rows of the kind in argument 2 come first, because kind = ?2 is false for
                     // them and false sorts before true; ties are ordered by id.
                     return dbRows(c,
                                   QStringLiteral("SELECT id, code, basis, dt FROM part_client_bases WHERE kind = ?1 "
                                                  "OR kind = ?2 ORDER BY kind = ?2, id"),
                                   {text(c.args.value(2)), text(c.args.value(3))});
                 });

    // The old register.
    r.addHandler(shape(clients::sql::ListOld),
                 {Char(E, 5), Char(E + "_1", 1), Char(E + "_2", 20), Char(E + "_3", 30), Char(E + "_4", 3),
                  Char(E + "_5", 20), Char(E + "_6", 70), Char(E + "_7", 1)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The old register is checked only against the participant, with no market
                     // right.
                     if (!sameId(c.args.value(0), c.identity.partId))
                         return notYours();
                     return dbRows(c,
                                   QStringLiteral("SELECT code, doc_type, doc_ident, comments, country_i3, trust_id, "
                                                  "reg_code, doc_mem FROM part_clients WHERE part_id = ?1 ORDER BY code"),
                                   {c.identity.partId});
                 });
    r.addHandler(
        shape(clients::sql::AddOld.join(QStringLiteral("\r\n"))), code,
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!sameId(c.args.value(0), c.identity.partId))
                return notYours();
            const QString code = text(c.args.value(1));
            const QString type = text(c.args.value(2));
            const QString ident = text(c.args.value(3));
            // Code, identification and document type are required, and the type is a single letter
            // from the list. A bad doc_mem (argument 7) answers BadPerson, and only after these
            // checks have passed.
            if (code.isEmpty() || ident.isEmpty() || !oneOf(type, "AINFRSTPD", false))
                return result(rc::BadData);
            if (!oneOf(text(c.args.value(7)), "01", false))
                return result(rc::BadPerson);
            // The rows are ordered so that a code match comes first, which makes TradeCodeExists
            // win over IdentExists when both collide.
            auto same = c.db.query(QStringLiteral("SELECT code = ?2 FROM part_clients WHERE part_id = ?1 AND "
                                                  "(code = ?2 OR doc_ident = ?3) ORDER BY code = ?2 DESC"),
                                   {c.identity.partId, code, ident});
            if (same && !same.value().isEmpty())
                return result(same.value()[0].value(0).toInt() ? rc::TradeCodeExists : rc::IdentExists);
            auto st = dbRows(c,
                             QStringLiteral("INSERT INTO part_clients(part_id, code, doc_type, doc_ident, comments, "
                                            "country_i3, trust_id, reg_code, doc_mem) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                            "?7, ?8, ?9)"),
                             {c.identity.partId, code, type, ident, stored(c.args.value(4)), stored(c.args.value(5)),
                              stored(c.args.value(6)), firmCode(c) + QLatin1Char('-') + code, text(c.args.value(7))});
            if (!st)
                return st.error();
            return result(rc::Ok);
        },
        true, true);
    r.addHandler(
        shape(clients::sql::UpdOld), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!sameId(c.args.value(0), c.identity.partId))
                return notYours();
            // Only comments can change. A code that is not found changes nothing.
            if (auto st = dbRows(c, QStringLiteral("UPDATE part_clients SET comments = ?3 WHERE part_id = ?1 AND code = ?2"),
                                 {c.identity.partId, text(c.args.value(1)), text(c.args.value(2))});
                !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
    r.addHandler(
        shape(clients::sql::DelOld), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!sameId(c.args.value(0), c.identity.partId))
                return notYours();
            if (auto st = dbRows(c, QStringLiteral("DELETE FROM part_clients WHERE part_id = ?1 AND code = ?2"),
                                 {c.identity.partId, text(c.args.value(1))});
                !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
    r.addHandler(
        shape(clients::sql::DelAllOld), {Integer(E)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!sameId(c.args.value(0), c.identity.partId))
                return notYours();
            if (auto st = dbRows(c, QStringLiteral("DELETE FROM part_clients WHERE part_id = ?1"), {c.identity.partId}); !st)
                return st.error();
            return SqlRows{{0}};
        },
        true, true);
}

} // namespace sim
