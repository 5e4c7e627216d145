#pragma once

#include "base/io/CryptoFileArchive.h"
#include "base/io/MemoryBufferedFile.h"

// One deciphered entry of an encrypted data archive, held in memory. It keeps nothing
// of the archive and may outlive it.
class CryptoFile : public MemoryBufferedFile
{
public:
    // Reads and deciphers the entry with whichever cipher is given (exactly one). Left
    // without data (isOpen false), with a message naming `name`, when the data cannot be
    // read in full or deciphers to fewer bytes than the entry's plain size.
    CryptoFile(File& archiveFile, const CryptoFileArchive::Entry& entry, AesCipher* aesCipher,
               CustomCipher* customCipher, const char* name);

    bool isEncrypted() const override { return true; }
};
