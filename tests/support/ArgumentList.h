/*
 * Owns the words and keeps a parallel array of C string pointers into them, valid as long as the
 * object lives.
 */
#pragma once

// A command line made of words, as main receives it.

#include <cstdint>
#include <string>
#include <vector>

namespace test
{
class ArgumentList
{
public:
    explicit ArgumentList(std::vector<std::string> words) : m_words(std::move(words))
    {
        for (const std::string& word : m_words)
            m_pointers.push_back(word.c_str());
    }
    // A copied pointer array would still point into the source's strings and dangle once it is
    // gone.
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    int32_t count() const { return static_cast<int32_t>(m_pointers.size()); }
    const char* const* data() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<const char*> m_pointers;
};
} // namespace test
