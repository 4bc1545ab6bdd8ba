/*
 * Text helpers that each build and return a new string, leaving the argument unchanged.
 */
#include "documents/DStr_Utils.h"

namespace documents {

QString SqueezeSpaces(const QString &S)
{
    QString out;
    out.reserve(S.size());
    for (int i = 0; i < S.size(); ++i) {
        // Only the space character counts: "a   b" gives "a b", while tabs and line breaks stay.
        if (i > 0 && S[i] == QLatin1Char(' ') && S[i - 1] == QLatin1Char(' '))
            continue;
        out += S[i];
    }
    return out;
}

QString ReplaceStr(const QString &S, const QString &Old, const QString &New)
{
    if (Old.isEmpty() || Old == New)
        return S;
    QString out;
    int from = 0;
    for (;;) {
        const int at = S.indexOf(Old, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out += QStringView(S).mid(from, at - from);
        out += New;
        // The search goes on after the replaced text in S, so New is never searched again: "aaaa"
        // with "aa" replaced by "a" gives "aa".
        from = at + int(Old.size());
    }
    out += QStringView(S).mid(from);
    return out;
}

QString Dequote(const QString &S, QChar Quote)
{
    if (S.isEmpty() || S.front() != Quote || S.back() != Quote)
        return S;
    QString out;
    for (int i = 1; i < S.size(); ++i) {
        if (S[i] != Quote) {
            out += S[i];
            continue;
        }
        if (i + 1 < S.size() && S[i + 1] == Quote) {
            out += Quote;
            ++i;
            continue;
        }
        // The first single quote ends the text and the rest is dropped: "'a''b'c'" gives "a'b"; a
        // lone quote gives an empty text.
        break;
    }
    return out;
}

QString Enquote(const QString &S, QChar Quote)
{
    QString doubled = S;
    doubled.replace(Quote, QString(2, Quote));
    return Quote + doubled + Quote;
}

} // namespace documents
