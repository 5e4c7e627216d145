#pragma once

#include <cstdint>
#include <string>

// The start-up check of the program folder's main data archive "dataS.bxa": its CRC-64
// against the value the build stores, and the languages the check leaves enabled. A build
// whose stored value is still the placeholder passes without reading the archive.
class DataIntegrityCheck
{
public:
    static constexpr const char* ArchiveName = "dataS.bxa";
    static constexpr uint32_t AllLanguagesMask = 0x7FFFFu;
    // Only the upper seven bytes mark the placeholder; the packer writes all eight.
    static constexpr uint64_t PlaceholderMask = 0xFFFFFFFFFFFFFF00ull;
    static constexpr uint64_t PlaceholderPattern = 0xB8A7E4DA7ACC6400ull;

    // The folder ends with its separator. Without a reference the build's own is used.
    explicit DataIntegrityCheck(const char* programFolder);
    DataIntegrityCheck(const char* programFolder, uint64_t reference);
    virtual ~DataIntegrityCheck() = default;

    static uint64_t getBuildReference();
    static bool isPlaceholder(uint64_t reference);

    void verify();
    // Returns when the check passed; otherwise shows the message and ends the process.
    void exitIfInvalid() const;

    bool isValid() const { return m_valid; }
    uint64_t getDigest() const { return m_digest; }
    uint32_t getEnabledLanguageMask() const { return m_enabledLanguageMask; }

private:
    std::string m_programFolder;
    uint64_t m_reference;
    bool m_valid = false;
    uint64_t m_digest = 0;
    uint32_t m_enabledLanguageMask = 0;
};
