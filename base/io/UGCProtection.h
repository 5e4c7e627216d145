#pragma once

#include "base/io/File.h"
#include "base/io/Salsa20Cipher.h"

#include <optional>

// A filter over another stream that deciphers what is read and enciphers what is written
// with the keystream of a protection key. Positions and sizes are the inner stream's; the
// filter cannot seek, and the keystream advances by whole 64-byte blocks per call, so a
// protected file reads back only with the sequence of call sizes it was written with.
class UGCProtection : public File
{
public:
    // Starts the keystream at block 0: create it exactly where the protected bytes begin.
    // An unknown key index gives a filter that is not open.
    UGCProtection(uint32_t keyIndex, File* inner, bool ownsInner);
    ~UGCProtection() override;

    bool isOpen() const override;
    bool isEncrypted() const override;
    bool isNativeFile() const override { return false; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    bool seek(uint64_t position) override;
    int64_t tell() override;
    int64_t getSize() override;
    bool isEof() override;
    int64_t getModificationTime() override;
    bool isBuffered() const override;

private:
    File* m_inner;
    bool m_ownsInner;
    std::optional<Salsa20Cipher> m_cipher;
};
