#pragma once

// String and date helpers without state; safe from any thread.
// (The 6-bit text armour EncodeText6/DecodeText6 lives with the packet
// encoding.)

#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace xlink {

// The platform's conversion error: raised by TextToDate for a day, month and
// year that make no date.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the strings are equal; without regard to case it folds Cyrillic
// and every other script.
bool StrEquals(const QString &S1, const QString &S2, bool CaseSensitive);

// 0 for an empty S, else 1 + the number of characters of S in Delims (every
// delimiter ends a word, so two in a row enclose an empty word).
int WordCount(const QString &S, const QString &Delims);
// Word N (from 1) of S; empty when S has fewer words.
QString ExtractWord(int N, const QString &S, const QString &Delims);

bool IsLeapYear(int Year);
std::array<int, 12> MonthDaysOf(int Year);

// The short month names TextToDate knows ("янв" ... "дек", all of three letters).
extern const char *const kShortMonthNames[12];

// A date (days since 30.12.1899) from day, month and year words cut at blank
// , - . / \ _ : a year of 0 to 99 gets 1900; a month is a number or a short
// month name; a part that is missing or invalid keeps today's value. Raises
// EConvertError when the parts make no date (today's 31st in a 30-day month).
double TextToDate(const QString &S);
double TextToDate(const QString &S, double Today);
// The same without raising: empty when the parts make no date.
std::optional<double> TryTextToDate(const QString &S, double Today);

} // namespace xlink
