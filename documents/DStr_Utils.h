#pragma once

// Text helpers of Report: repeated blanks, replacing every occurrence of a
// text, and reading a quoted text.

#include <QString>

namespace documents {

// S without every blank that directly follows another blank.
QString SqueezeSpaces(const QString &S);
// S with every occurrence of Old (case-sensitive, from the left, no overlap,
// the inserted text not searched again) replaced by New; an empty Old, or Old
// equal to New, gives S.
QString ReplaceStr(const QString &S, const QString &Old, const QString &New);
// S, or when S begins and ends with Quote, the quoted text read from its
// start: up to the next single Quote, a doubled Quote counting as one.
QString Dequote(const QString &S, QChar Quote = QLatin1Char('\''));
// Text enclosed in Quote, a Quote inside doubled (Dequote reads it back).
QString Enquote(const QString &S, QChar Quote = QLatin1Char('\''));

} // namespace documents
