#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Appends text to a fixed character buffer, cutting what does not fit and keeping it
// terminated, for the readable descriptions of shader keys.
class DescriptionWriter
{
public:
    DescriptionWriter(char* buffer, size_t size) : m_position(buffer), m_left(size)
    {
        if (m_left != 0)
            *m_position = '\0';
    }

    void append(const char* text) { print("%s", text); }
    __attribute__((format(printf, 2, 3))) void print(const char* format, ...)
    {
        if (m_left <= 1)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_position, m_left, format, arguments);
        va_end(arguments);
        if (written < 0)
            return;
        const size_t used = static_cast<size_t>(written) < m_left ? static_cast<size_t>(written) : m_left - 1;
        m_position += used;
        m_left -= used;
    }
    // The terminating NUL.
    char* end() const { return m_position; }
    size_t left() const { return m_left; }

private:
    char* m_position;
    size_t m_left;
};
