/*
 * Turns a client's SQL text into a canonical shape plus the values taken out of it, and keeps a
 * registry of statements keyed by that shape. tokenize splits the text into lowercased words,
 * numbers, quoted text, punctuation, ? placeholders and MDY/DATETIME literals, which it parses
 * into QDate, QTime or QDateTime. normaliseSql writes a ? in place of each text, literal and
 * placeholder, and of each number inside "execute procedure" arguments, then joins the pieces.
 * add, addHandler and requireProtection normalise their patterns the same way, so a pattern and a
 * client's text meet on the same shape. The remaining helpers turn values into SQLite bind values
 * or into column text.
 */
#include "sim/sql_registry.h"

#include "platform/soft_assert.h"

#include <cmath>

namespace sim {

namespace {

// Literal holds a date or time value that has already been parsed from MDY(...) or DATETIME(...).
enum class Tok { Word,
                 Number,
                 Text,
                 Punct,
                 Placeholder,
                 Literal };

struct Token {
    Tok kind;
    QString text;     // Word (lower case), Number, Punct
    QVariant literal; // Text and Literal
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Units of a DATETIME qualifier word.
int unitOf(const QString &w)
{
    // The codes are even from year 0 to second 10, and fraction is 13. parseDateTime's slot()
    // halves them to index its component array, so month 2 maps to slot 1 and second 10 to slot 5;
    // sqlValueText reads the same codes from a column's size.
    static const QHash<QString, int> units = {{"year", 0}, {"month", 2}, {"day", 4}, {"hour", 6}, {"minute", 8}, {"second", 10}, {"fraction", 13}};
    return units.value(w, -1);
}

// The first position from i on that is not a space (n at the end).
int skipSpaces(const QString &s, int i)
{
    while (i < s.size() && s[i].isSpace())
        ++i;
    return i;
}

// Parses "MDY(m,d,y)" at i (the word already seen); returns the end or -1.
int parseMdy(const QString &s, int i, QDate &out)
{
    // Parts come in month, day, year order, each 1 to 4 digits with optional spaces. A part that
    // is missing, longer or out of range, such as month 13, returns -1.
    const int n = int(s.size());
    i = skipSpaces(s, i);
    if (i >= n || s[i] != QLatin1Char('('))
        return -1;
    ++i;
    int parts[3];
    for (int k = 0; k < 3; ++k) {
        i = skipSpaces(s, i);
        const int start = i;
        while (i < n && s[i].isDigit())
            ++i;
        if (i == start || i - start > 4)
            return -1;
        parts[k] = s.mid(start, i - start).toInt();
        i = skipSpaces(s, i);
        const QChar want = k < 2 ? QLatin1Char(',') : QLatin1Char(')');
        if (i >= n || s[i] != want)
            return -1;
        ++i;
    }
    out = QDate(parts[2], parts[0], parts[1]);
    return out.isValid() ? i : -1;
}

// Parses "DATETIME(...) first TO last[(n)]" at i; returns the end or -1.
int parseDateTime(const QString &s, int i, QVariant &out)
{
    const int n = int(s.size());
    i = skipSpaces(s, i);
    if (i >= n || s[i] != QLatin1Char('('))
        return -1;
    // The body ends at the first ')'. The qualifier words after it decide what the digits inside
    // mean.
    const int close = s.indexOf(QLatin1Char(')'), i);
    if (close < 0)
        return -1;
    const QString body = s.mid(i + 1, close - i - 1);
    i = close + 1;
    auto word = [&]() -> QString {
        i = skipSpaces(s, i);
        const int start = i;
        while (i < n && s[i].isLetter())
            ++i;
        return s.mid(start, i - start).toLower();
    };
    const int first = unitOf(word());
    if (first < 0 || word() != QLatin1String("to"))
        return -1;
    int last = unitOf(word());
    if (last < 0)
        return -1;
    // A bare FRACTION keeps 13, and FRACTION(n) gives 10 + n, so FRACTION(3) gives 13 and
    // FRACTION(1) gives 11.
    if (last == 13) {
        i = skipSpaces(s, i);
        last = 13;
        if (i < n && s[i] == QLatin1Char('(')) {
            const int c = s.indexOf(QLatin1Char(')'), i);
            if (c < 0)
                return -1;
            last = 10 + s.mid(i + 1, c - i - 1).trimmed().toInt();
            i = c + 1;
        }
    }
    // digit runs in unit order, as the client writes them
    QList<int> runs;
    // frac keeps the text of the last digit run, not its number, so leading zeros survive: a run
    // "05" gives 0.05 * 1000 = 50 ms.
    QString frac;
    int pos = 0;
    while (pos < body.size()) {
        if (!body[pos].isDigit()) {
            ++pos;
            continue;
        }
        const int start = pos;
        while (pos < body.size() && body[pos].isDigit())
            ++pos;
        runs << body.mid(start, pos - start).toInt();
        frac = body.mid(start, pos - start);
    }
    // Units 0 to 10 map to slots 0 to 5, and fraction maps to slot 6.
    auto slot = [](int unit) { return unit <= 10 ? unit / 2 : 6; };
    // Date parts the text leaves out default to today, and time parts default to zero.
    int comp[7] = {1, 1, 1, 0, 0, 0, 0};
    const QDate today = QDate::currentDate();
    comp[0] = today.year();
    comp[1] = today.month();
    comp[2] = today.day();
    int k = slot(first);
    // Digit runs fill slots from the first unit up to the last. For "DATETIME(10:30) HOUR TO
    // MINUTE", first is 6 (slot 3) and last is 8 (slot 4), so comp[3] = 10 and comp[4] = 30; runs
    // beyond the last slot are ignored.
    for (int r = 0; r < runs.size() && k <= slot(last); ++r, ++k)
        comp[k] = k == 6 ? int(std::lround(QStringLiteral("0.%1").arg(frac).toDouble() * 1000)) : runs[r];
    // Milliseconds are capped at 999, so "0.9995", which rounds to 1000, becomes 999 rather than
    // an invalid time.
    const QTime t(comp[3], comp[4], comp[5], std::min(comp[6], 999));
    // A qualifier that starts at HOUR or later yields a bare QTime.
    if (slot(first) >= 3) {
        if (!t.isValid())
            return -1;
        out = t;
        return i;
    }
    const QDate d(comp[0], comp[1], comp[2]);
    if (!d.isValid() || !t.isValid())
        return -1;
    // YEAR TO DAY, or any qualifier ending at DAY or earlier, yields a QDate; a longer one yields
    // a QDateTime.
    out = slot(last) <= 2 ? QVariant(d) : QVariant(QDateTime(d, t));
    return i;
}

QVector<Token> tokenize(const QString &s)
{
    QVector<Token> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // "--" starts a comment that runs to the end of the line.
        if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        // Both quote kinds make Text, and a doubled quote inside stands for one, so 'it''s' gives
        // it's. An unclosed quote takes the rest of the input.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString text;
            int j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            out.push_back({Tok::Text, {}, text});
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('?')) {
            out.push_back({Tok::Placeholder, QStringLiteral("?"), {}});
            ++i;
            continue;
        }
        // Digits and dots are taken together, so "1.2.3" is one token. An exponent counts only
        // when digits follow it: in "1e" the "e" becomes a word of its own.
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                ++j;
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
                    ++k;
                if (k < n && s[k].isDigit()) {
                    while (k < n && s[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            out.push_back({Tok::Number, s.mid(i, j - i), {}});
            i = j;
            continue;
        }
        if (isWordStart(c)) {
            int j = i;
            while (j < n && isWordChar(s[j]))
                ++j;
            // Words are lowercased, so case in keywords and names never changes the shape.
            const QString w = s.mid(i, j - i).toLower();
            if (w == QLatin1String("mdy")) {
                QDate d;
                const int end = parseMdy(s, j, d);
                // When MDY or DATETIME does not parse, the word is kept as an ordinary word.
                if (end > 0) {
                    out.push_back({Tok::Literal, {}, d});
                    i = end;
                    continue;
                }
            } else if (w == QLatin1String("datetime")) {
                QVariant v;
                const int end = parseDateTime(s, j, v);
                if (end > 0) {
                    out.push_back({Tok::Literal, {}, v});
                    i = end;
                    continue;
                }
            }
            out.push_back({Tok::Word, w, {}});
            i = j;
            continue;
        }
        out.push_back({Tok::Punct, QString(c), {}});
        ++i;
    }
    // a closing semicolon belongs to no shape
    while (!out.isEmpty() && out.back().kind == Tok::Punct && out.back().text == QLatin1String(";"))
        out.pop_back();
    return out;
}

// "42" gives qlonglong 42. "4.5", or an integer too large for 64 bits, gives a double.
QVariant numberValue(const QString &t)
{
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok);
    if (ok)
        return i;
    return t.toDouble();
}

} // namespace

ParsedSql normaliseSql(const QString &sql)
{
    QVector<Token> toks = tokenize(sql);
    // the arguments of "execute procedure name(...)" are values, numbers too
    int argFrom = -1, argTo = -1;
    // For "execute procedure p(1, 'a')", the tokens are execute, procedure, p, (, 1, ",", 'a', ).
    // Depth returns to 0 at index 7, so the arguments are tokens 4 to 6 and the shape is "execute
    // procedure p(?,?)". With no matching ')', argFrom stays -1 and no token counts as an
    // argument.
    if (toks.size() >= 4 && toks[0].kind == Tok::Word && toks[0].text == QLatin1String("execute") &&
        toks[1].kind == Tok::Word && toks[1].text == QLatin1String("procedure") && toks[2].kind == Tok::Word &&
        toks[3].kind == Tok::Punct && toks[3].text == QLatin1String("(")) {
        int depth = 0;
        for (int k = 3; k < toks.size(); ++k) {
            if (toks[k].kind != Tok::Punct)
                continue;
            if (toks[k].text == QLatin1String("("))
                ++depth;
            else if (toks[k].text == QLatin1String(")") && --depth == 0) {
                argFrom = 4;
                argTo = k;
                break;
            }
        }
    }
    ParsedSql out;
    QString shape;
    bool lastWordy = false;
    for (int k = 0; k < toks.size(); ++k) {
        Token &t = toks[k];
        const bool inArgs = k >= argFrom && k < argTo;
        // a signed number among procedure arguments
        if (inArgs && t.kind == Tok::Punct && t.text == QLatin1String("-") && k + 1 < argTo &&
            toks[k + 1].kind == Tok::Number && (k == argFrom || toks[k - 1].text == QLatin1String(","))) {
            // The "-" token is dropped and the number becomes negative, so "p(-5)" passes -5.
            // Outside the arguments, "-" stays punctuation in the shape.
            toks[k + 1].text.prepend(QLatin1Char('-'));
            continue;
        }
        QString piece;
        bool wordy = true;
        switch (t.kind) {
        case Tok::Word:
            piece = t.text;
            break;
        case Tok::Number:
            // Numbers outside procedure arguments stay in the shape, so "x = 1" and "x = 2" are
            // different shapes.
            if (inArgs) {
                piece = QStringLiteral("?");
                out.args.push_back({-1, numberValue(t.text)});
            } else {
                piece = t.text;
            }
            break;
        case Tok::Text:
        case Tok::Literal:
            piece = QStringLiteral("?");
            // The first value, -1, marks an argument taken from the text rather than from a client
            // placeholder.
            out.args.push_back({-1, t.literal});
            break;
        case Tok::Placeholder:
            piece = QStringLiteral("?");
            // Client placeholders are numbered 0, 1, ... in order, and their values are filled in
            // later by the caller.
            out.args.push_back({out.placeholders++, {}});
            break;
        case Tok::Punct:
            piece = t.text;
            wordy = false;
            break;
        }
        // A space goes only between two pieces that are not punctuation, so "count ( * )" becomes
        // "count(*)" and "a . b" becomes "a.b"; spacing around punctuation never matters.
        if (wordy && lastWordy)
            shape += QLatin1Char(' ');
        shape += piece;
        lastWordy = wordy;
    }
    out.shape = shape;
    return out;
}

bool SqlRegistry::insert(SqlStatement st)
{
    // A duplicate shape, or more than 64 columns, is rejected with a soft assert, and the first
    // registration stays.
    if (st.columns.size() > 64 || m_map.contains(st.shape)) {
        TARVO_SOFT_ASSERT(!"SQL relay statement registered twice or with more than 64 columns");
        return false;
    }
    const QString key = st.shape;
    m_map.insert(key, std::make_shared<SqlStatement>(std::move(st)));
    return true;
}

bool SqlRegistry::add(const QString &pattern, QVector<SqlColumn> columns, const QString &sqlite, bool needsIdentity)
{
    SqlStatement st;
    // Quoted values and literals in a pattern become ? as well, so a pattern may be written with
    // sample values in it.
    st.shape = normaliseSql(pattern).shape;
    st.columns = std::move(columns);
    st.sqlite = sqlite;
    st.needsIdentity = needsIdentity;
    return insert(std::move(st));
}

bool SqlRegistry::addHandler(const QString &pattern, QVector<SqlColumn> columns, SqlHandler handler,
                             bool needsIdentity, bool sideEffects)
{
    SqlStatement st;
    st.shape = normaliseSql(pattern).shape;
    st.columns = std::move(columns);
    st.handler = std::move(handler);
    st.needsIdentity = needsIdentity;
    st.sideEffects = sideEffects;
    return insert(std::move(st));
}

const SqlStatement *SqlRegistry::find(const QString &shape) const
{
    auto it = m_map.constFind(shape);
    return it == m_map.constEnd() ? nullptr : it->get();
}

bool SqlRegistry::requireProtection(const QString &pattern, std::function<bool(const QVector<QVariant> &)> when)
{
    // Returns false when the pattern was never registered, so it has to be called after add or
    // addHandler for the same shape.
    auto it = m_map.find(normaliseSql(pattern).shape);
    if (it == m_map.end())
        return false;
    (*it)->protectedOnly = true;
    (*it)->protectWhen = std::move(when);
    return true;
}

QVariant sqliteBindValue(const QVariant &v)
{
    // Date and time values become text in a fixed layout; a QTime of 9:05 becomes "09:05:00.000".
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    default:
        return v;
    }
}

QString sqlValueText(const QVariant &v, const SqlColumn &c)
{
    // NULL becomes an empty string, whatever the column type.
    if (v.isNull())
        return {};
    switch (c.type) {
    case ifx::SmallInt:
    case ifx::Integer:
    case ifx::Serial: {
        // A double in an integer column is rounded half away from zero, so 2.5 gives "3".
        if (v.typeId() == QMetaType::Double)
            return QString::number(std::llround(v.toDouble()));
        return v.toString();
    }
    case ifx::Float:
    case ifx::SmallFloat:
    case ifx::Decimal:
    case ifx::Money: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // 'g' with 15 significant digits prints 0.1 as "0.1" instead of its long binary expansion.
        return ok ? QString::number(d, 'g', 15) : v.toString();
    }
    case ifx::Date: {
        // For a value that is not a QDate, only its first 10 characters are read as an ISO date,
        // so date-time text yields its date part.
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate()
                                                       : QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    case ifx::DateTime: {
        // The column's size packs the qualifier: the high nibble holds the first unit and the low
        // nibble the last, using unitOf's codes. For example, 0x4A is DAY (4) TO SECOND (10).
        const int first = (c.size >> 4) & 15;
        const int last = c.size & 15;
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(2000, 1, 1), v.toTime());
        else {
            const QString s = v.toString();
            // Text is tried as ISO with ms, then with a space and milliseconds, then without them,
            // then as a plain date at midnight, then as a time on an arbitrary day. The first
            // format that parses wins.
            dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            if (!dt.isValid())
                dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(s, Qt::ISODate);
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            if (!dt.isValid()) {
                QTime t = QTime::fromString(s, QStringLiteral("hh:mm:ss.zzz"));
                if (!t.isValid())
                    t = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
                if (t.isValid())
                    dt = QDateTime(QDate(2000, 1, 1), t);
            }
        }
        if (!dt.isValid())
            return {};
        static const char *parts[] = {"yyyy", "MM", "dd", "hh", "mm", "ss"};
        static const char *seps[] = {"", "-", "-", " ", ":", ":"};
        QString fmt;
        // First 6 with last 13 prints slots 3 to 5 as "hh:mm:ss", and the fraction is added after
        // it.
        const int from = first / 2;
        const int to = last >= 10 ? 5 : last / 2;
        for (int k = from; k <= to && k < 6; ++k) {
            if (k != from)
                fmt += QLatin1String(seps[k]);
            fmt += QLatin1String(parts[k]);
        }
        QString s = dt.toString(fmt);
        // The fraction is cut to last - 10 digits, so last 11 gives one digit. zzz has only three
        // digits, so FRACTION(5) still prints three.
        if (last > 10)
            s += QLatin1Char('.') + dt.toString(QStringLiteral("zzz")).left(last - 10);
        return s;
    }
    default:
        return v.toString();
    }
}

platform::Result<SqlRows> dbRows(SqlCall &c, const QString &sql, const QVector<QVariant> &bind)
{
    // Any database failure becomes a sql_errors::Database error, with SQLite's text after a fixed
    // prefix.
    auto rows = c.db.query(sql, bind);
    if (!rows)
        return platform::Error{sql_errors::Database, QStringLiteral("Ошибка базы данных: %1").arg(rows.error().text)};
    return rows;
}

platform::Error notYours(const QString &text)
{
    // Gives the sql_errors::NotYours code together with the caller's text.
    return platform::Error{sql_errors::NotYours, text};
}

} // namespace sim
