#pragma once

#include <cstdint>

// The start-up check of the program's main data archive. For now it holds what the rest of
// the engine reads of it: the 64-bit digest, 0 on this platform.
class DataIntegrityCheck
{
public:
    virtual ~DataIntegrityCheck() = default;
    uint64_t getDigest() const { return m_digest; }

private:
    uint64_t m_digest = 0;
};
