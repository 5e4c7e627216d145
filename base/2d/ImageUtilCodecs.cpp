/*
 * Chooses the codec for an image and hands the work to it. Loading from a path reads the whole
 * file into a temporary buffer and then takes the same route as loading from memory, where the
 * first reader that recognises the content decides the result. Saving looks at a file name instead
 * and tries the extensions in a fixed order.
 */
#include "base/2d/ImageUtilCodecs.h"

#include "base/2d/ImageUtilDDS.h"
#include "base/2d/ImageUtilHDR.h"
#include "base/2d/ImageUtilJPEG.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/2d/ImageUtilTextureFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <memory>

namespace
{
// Keeps a null path out of the %s conversions of the log messages.
const char* nameOf(const char* path) { return path != nullptr ? path : ""; }
} // namespace

bool ImageUtil::loadImage(const char* path, ImageData& record, uint32_t levelsToSkip)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file)
        return false;
    using Result = FileReadUtil::WholeFileResult;
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = 0;
    // Every size the readers hand back takes 32 bits.
    const Result result = FileReadUtil::readWholeFile(*file, INT32_MAX, 0, buffer, size);
    // A missing size or an empty file fails without a message; the cases below are logged.
    if (result == Result::NoSize || size == 0)
        return false;
    if (result == Result::TooLarge) {
        LogManager::getInstance().printError("Error: Image file '%s' is too large.\n", nameOf(path));
        return false;
    }
    if (result == Result::ShortRead) {
        LogManager::getInstance().printError("Error: Failed to read image file '%s'.\n", nameOf(path));
        return false;
    }
    // The buffer is freed when this returns, so a reader has to give the record pixels of its own.
    return loadImageFromMemory(path, buffer.get(), static_cast<size_t>(size), record, levelsToSkip);
}

bool ImageUtil::loadImageFromMemory(const char* path, const uint8_t* data, size_t size, ImageData& record,
                                    uint32_t levelsToSkip)
{
    // A recognised file whose reader fails is not offered to the later readers.
    if (isDDSFile(data, size))
        return loadDDS(path, data, size, record, levelsToSkip);
    if (isTextureFile(data, size))
        return loadTextureFile(path, data, size, record, levelsToSkip);
    if (isPNGFile(data, size))
        return loadPNG(path, data, size, record);
    if (isJPEGFile(data, size))
        return loadJPEG(path, data, size, record);
    if (isHDRFile(data, size))
        return loadHDR(path, data, size, record);
    // Callers probe buffers of any kind, so a buffer no reader takes is not an error.
    return false;
}

bool ImageUtil::isImageFile(const uint8_t* data, size_t size)
{
    // Checks recognition only; a buffer accepted here can still fail to decode.
    return data != nullptr && size > 0 &&
           (isDDSFile(data, size) || isTextureFile(data, size) || isPNGFile(data, size) || isJPEGFile(data, size) ||
            isHDRFile(data, size));
}

bool ImageUtil::saveImage(const char* path, const ImageData& record) { return saveImageAs(path, record, path); }

bool ImageUtil::saveImageAs(const char* path, const ImageData& record, const char* formatPath)
{
    // The extension is searched for anywhere in the name and this test comes first, so
    // "rock.dds.png" is written as PNG.
    if (StringUtil::findNoCase(formatPath, ".png") != nullptr)
        return savePNG(path, record);
    if (StringUtil::findNoCase(formatPath, ".jpg") != nullptr)
        return saveJPEG(path, record);
    if (StringUtil::findNoCase(formatPath, ".dds") != nullptr)
        return saveDDS(path, record);
    if (hasTextureFileExtension(formatPath))
        return saveTextureFile(path, record, false);
    if (StringUtil::findNoCase(formatPath, ".hdr") != nullptr)
        return saveHDR(path, record);
    LogManager::getInstance().printError("Error: Can't save image file '%s'. Format is not supported.\n",
                                         nameOf(path));
    return false;
}
