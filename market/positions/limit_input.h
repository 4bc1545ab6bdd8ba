#pragma once

// The limits a user types in the limit dialogs: a client's position limit in
// contracts and a trader's money limit. Each reading gives the message to
// show for a text that is no such limit, with the texts of the order dialog.

#include <QString>

#include <cstdint>

namespace market {

// The largest money limit: amounts travel as doubles, exact to the kopeck up
// to 2^53 kopecks.
inline constexpr double kMaxMoneyLimit = 9007199254740992.0 / 100.0;

// A client's position limit: a whole number of contracts from 0 up to the
// largest 32-bit number, blanks around it allowed. Returns the message to
// show, empty when the text is such a limit (value then holds it).
QString ClientLimitInput(const QString &text, std::int32_t &value);

// A trader's money limit: an amount from 0 up to kMaxMoneyLimit in the
// session's number format; an empty text is 0. Returns the message to show,
// empty when the text is such an amount (value then holds it).
QString MoneyLimitInput(const QString &text, double &value);

// The same rules for limits read from a file: the message for a value that is
// no such limit, empty for one that is.
QString ClientLimitError(double v);
QString MoneyLimitError(double v);

} // namespace market
