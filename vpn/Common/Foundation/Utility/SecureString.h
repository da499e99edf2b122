#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "Common/Foundation/Utility/WipedBuffer.h"

// A string for secrets. Every character it held is overwritten with zeros before
// its memory is released or reused: on reset, assignment, growth and destruction.
// Instantiated over std::string and std::wstring.
//
// Moves are deliberately not provided: a moved-from short string would keep its
// characters in place, so a move falls back to the wiping copy.
template <typename T> class SecureString
{
public:
    using CharT = typename T::value_type;

    SecureString() = default;

    // Copy of a NUL-terminated text; a null text raises std::logic_error.
    SecureString(const CharT* text) : m_string(checkedText(text)) {}

    // Copy of exactly count characters, NUL characters included.
    SecureString(const CharT* text, unsigned long count)
        : m_string(count > 0 ? checkedText(text) : emptyText(), static_cast<std::size_t>(count))
    {
    }

    // Copy of the characters up to the first NUL.
    SecureString(const T& text) : m_string(text.c_str()) {}

    SecureString(const SecureString& other) : m_string(other.m_string.c_str()) {}

    ~SecureString() { Reset(m_string); }

    SecureString& operator=(const SecureString& other)
    {
        if (this != &other)
        {
            Reset(m_string);
            m_string.append(other.m_string.c_str());
        }
        return *this;
    }

    // Appends the text up to its first NUL. A string that would reach its
    // capacity is regrown through a wiped temporary, with 256 characters of
    // head room and at least twice its old length (so that a text appended in
    // many small pieces is copied a bounded number of times in all), so the
    // library never moves secret characters on its own.
    SecureString& operator+=(const T& text)
    {
        if (&text == &m_string)
        {
            const SecureString copy(m_string);
            return *this += copy.m_string;
        }
        const std::size_t addLength = T::traits_type::length(text.c_str());
        const std::size_t oldLength = m_string.length();
        if (addLength > m_string.max_size() - oldLength)
        {
            throw std::length_error("basic_string::append");
        }
        if (oldLength + addLength >= m_string.capacity())
        {
            const SecureString saved(m_string.data(), oldLength);
            Reset(m_string);
            const std::size_t wanted = oldLength + addLength;
            const std::size_t doubled = oldLength <= m_string.max_size() / 2 ? 2 * oldLength : 0;
            m_string.reserve(wanted <= m_string.max_size() - 256 ? std::max(wanted + 256, doubled)
                                                                 : m_string.max_size());
            m_string.append(saved.m_string);
        }
        m_string.append(text.c_str(), addLength);
        return *this;
    }

    const CharT* c_str() const { return m_string.c_str(); }
    std::size_t length() const { return m_string.length(); }

    // The underlying string, for direct use by the caller.
    operator T&() { return m_string; }
    operator const T&() const { return m_string; }

    // Wipes a plain string in place: every byte of its characters becomes zero,
    // then its length becomes 0. Its capacity is kept.
    static void Reset(T& text)
    {
        SecureWipe(text.data(), text.length() * sizeof(CharT));
        text.clear();
    }

    // Returns a copy of the text and then zero-fills the text in the caller's
    // buffer. The buffer must be writable, so it is taken as non-const.
    static SecureString GetAndClear(CharT* text)
    {
        SecureString result(static_cast<const CharT*>(text));
        SecureWipe(text, result.length() * sizeof(CharT));
        return result;
    }

private:
    static const CharT* checkedText(const CharT* text)
    {
        if (text == nullptr)
        {
            throw std::logic_error("basic_string: construction from null is not valid");
        }
        return text;
    }

    static const CharT* emptyText()
    {
        static const CharT empty[1] = {};
        return empty;
    }

    T m_string;
};
