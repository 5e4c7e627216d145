#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// Finds and masks blocked words in user text. The words are matched against the text with
// its ASCII letters lower-cased, so list words holding upper-case ASCII letters never match.
// Tolerant matching also finds a word whose letters are separated by ignorable characters
// (space, punctuation and a few symbols); those stay visible when the word is masked.
// Built once on first use and only read afterwards, so any thread may call it.
class TextFilter
{
public:
    static constexpr uint32_t FirstList = 1;
    static constexpr uint32_t SecondList = 2;

    static TextFilter& getInstance();

    // True when a word of a list selected by `listFlags` occurs anywhere in the text.
    bool containsBlockedWord(const char* text, uint32_t listFlags) const;
    // Overwrites every character between the first and the last of each match (ignorable
    // ones excepted) with the cycle "@#!*$&", chosen by the byte's index in the text.
    void maskBlockedWords(char* text, uint32_t listFlags, bool tolerant) const;

    TextFilter(const TextFilter&) = delete;
    TextFilter& operator=(const TextFilter&) = delete;

private:
    enum class Attempt { Match, NextCandidate, Stop };
    struct CharacterIndex;

    TextFilter();
    ~TextFilter() = default;

    bool findExact(const char* text, size_t from, const char* word, size_t& begin, size_t& end) const;
    bool findTolerant(const char* text, const CharacterIndex& index, size_t from, const char* word,
                      size_t& begin, size_t& end) const;
    Attempt matchTolerantAt(const char* text, size_t start, const char* word, size_t& end) const;
    void markMatch(const char* text, size_t begin, size_t end, std::vector<uint8_t>& marks) const;
    bool isIgnorable(uint32_t codePoint) const
    {
        return codePoint < 256 ? (m_latin1Ignorable[codePoint >> 6] >> (codePoint & 63) & 1) != 0
                               : m_ignoreSet.count(codePoint) != 0;
    }

    std::set<uint32_t> m_ignoreSet;
    uint64_t m_latin1Ignorable[4] = {}; // the set's members below 256, as bits
    std::vector<const char*> m_firstList;
    std::vector<const char*> m_secondList;
    std::unique_ptr<char[]> m_firstBlock;
    std::unique_ptr<char[]> m_secondBlock;
};
