// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <type_traits>
#include <utility>

// What a call across a room's boundary gives back: its value, or the reason it failed. The reason is a
// message a person reads (it names the file or thing at fault and the system's reason), never empty text
// standing for success: a failure stays a failure whatever its message says.
namespace base {

// The failing side of a Result, made with failure().
struct Failure
{
    QString message;
};

inline Failure failure(QString message)
{
    return Failure{std::move(message)};
}

template<typename T> class [[nodiscard]] Result
{
    static_assert(std::is_default_constructible_v<T>, "a failed Result still holds an empty value");

public:
    // NOLINTNEXTLINE(google-explicit-constructor): a function returns its value as it is
    Result(T value) : m_value(std::move(value)), m_ok(true) {}
    // NOLINTNEXTLINE(google-explicit-constructor): and its failure the same way
    Result(Failure failure) : m_error(std::move(failure.message)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // The reason, when !ok(); else empty.
    const QString& error() const { return m_error; }

    // The value; a failure holds T's empty value, never garbage.
    T& value() & { return m_value; }
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }
    T& operator*() & { return m_value; }
    const T& operator*() const& { return m_value; }

private:
    T m_value{};
    QString m_error;
    bool m_ok = false;
};

// A call that gives nothing back but may fail.
template<> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a function returns its failure as it is
    Result(Failure failure) : m_error(std::move(failure.message)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString& error() const { return m_error; }

private:
    QString m_error;
    bool m_ok = true;
};

using Status = Result<void>;

} // namespace base
