#include "base/io/UGCProtection.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/log/LogManager.h"

#include <memory>
#include <new>

UGCProtection::UGCProtection(uint32_t keyIndex, File* inner, bool ownsInner)
    : m_inner(inner)
    , m_ownsInner(ownsInner)
{
    if (inner == nullptr)
        LogManager::getInstance().printError("Error: Protected file filter created without a stream.\n");
    if (keyIndex >= ArchiveCipherSettings::NumProtectionKeys) {
        LogManager::getInstance().printError("Error: Protected file uses unknown key index %u.\n", keyIndex);
        return;
    }
    m_cipher.emplace(ArchiveCipherSettings::ProtectionKeys[keyIndex]);
}

UGCProtection::~UGCProtection()
{
    if (m_ownsInner)
        delete m_inner;
}

bool UGCProtection::isOpen() const { return m_inner != nullptr && m_cipher && m_inner->isOpen(); }

bool UGCProtection::isEncrypted() const { return m_inner != nullptr && m_inner->isEncrypted(); }

int32_t UGCProtection::read(void* buffer, uint32_t count)
{
    if (m_inner == nullptr || !m_cipher)
        return -1;
    // Deciphered in place: the caller's buffer serves as the work area.
    const int32_t n = m_inner->read(buffer, count);
    if (n > 0)
        m_cipher->decrypt(static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(n), static_cast<uint8_t*>(buffer));
    return n;
}

int32_t UGCProtection::write(const void* buffer, uint32_t count)
{
    if (m_inner == nullptr || !m_cipher)
        return -1;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[count == 0 ? 1 : count]);
    if (!work) {
        LogManager::getInstance().printError("Error: Protected file cannot stage a write of %u bytes.\n", count);
        return -1;
    }
    m_cipher->encrypt(static_cast<const uint8_t*>(buffer), count, work.get());
    return m_inner->write(work.get(), count);
}

bool UGCProtection::seek(uint64_t)
{
    return false;
}

int64_t UGCProtection::tell() { return m_inner != nullptr ? m_inner->tell() : -1; }

int64_t UGCProtection::getSize() { return m_inner != nullptr ? m_inner->getSize() : -1; }

bool UGCProtection::isEof() { return m_inner == nullptr || m_inner->isEof(); }

int64_t UGCProtection::getModificationTime() { return m_inner != nullptr ? m_inner->getModificationTime() : 0; }

bool UGCProtection::isBuffered() const { return m_inner != nullptr && m_inner->isBuffered(); }
