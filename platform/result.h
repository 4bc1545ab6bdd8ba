#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>
#include <variant>

namespace platform {

// An error as a value: a numbered code and the text to show or log.
struct Error {
    int code = 0;
    QString text;
};

// Either a value or an Error. Result<void> carries only the error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_v); }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<T>(m_v); }
    const T &value() const & { return std::get<T>(m_v); }
    T &&value() && { return std::get<T>(std::move(m_v)); }
    T valueOr(T fallback) const { return ok() ? std::get<T>(m_v) : fallback; }

    const Error &error() const { return std::get<Error>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

using Status = Result<void>;

// For a failure that no caller can act on (a log line that cannot be
// written): the error goes to the program's diagnostic output, prefixed by
// what was being done, instead of being dropped.
inline void warnIfFailed(const Status &st, const char *doing)
{
    if (!st)
        qWarning("%s: %s", doing, qPrintable(st.error().text));
}

} // namespace platform
