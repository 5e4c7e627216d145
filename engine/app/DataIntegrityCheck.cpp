#include "engine/app/DataIntegrityCheck.h"

#include "base/io/FileUtilCrc.h"
#include "base/os/SystemUtil.h"

#include <cstdlib>

namespace
{
// Kept in the program's data so that the packer can patch the archive's CRC into the
// finished executable; volatile so that the compiler does not fold the placeholder test.
#ifdef ENGINE_DATA_ARCHIVE_CRC64
volatile uint64_t archiveReference = ENGINE_DATA_ARCHIVE_CRC64;
#else
volatile uint64_t archiveReference = DataIntegrityCheck::PlaceholderPattern;
#endif
} // namespace

DataIntegrityCheck::DataIntegrityCheck(const char* programFolder)
    : DataIntegrityCheck(programFolder, getBuildReference())
{
}

DataIntegrityCheck::DataIntegrityCheck(const char* programFolder, uint64_t reference)
    : m_programFolder(programFolder != nullptr ? programFolder : ""), m_reference(reference)
{
}

uint64_t DataIntegrityCheck::getBuildReference()
{
    return archiveReference;
}

bool DataIntegrityCheck::isPlaceholder(uint64_t reference)
{
    return (reference & PlaceholderMask) == PlaceholderPattern;
}

void DataIntegrityCheck::verify()
{
    const std::string path = m_programFolder + ArchiveName;
    m_valid = isPlaceholder(m_reference) || FileUtil::computeFileCrc64(path.c_str()) == m_reference;
    if (m_valid) {
        m_digest = 0;
        m_enabledLanguageMask = AllLanguagesMask;
    }
}

void DataIntegrityCheck::exitIfInvalid() const
{
    if (m_valid)
        return;
    SystemUtil::showMessageBox("Harvona2020Mobile", "Error: Data files corrupt. Please reinstall application.\n", true);
    std::exit(1);
}
