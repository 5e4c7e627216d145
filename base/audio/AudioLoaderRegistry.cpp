/*
 * Turns a path into a filled buffer descriptor by matching its extension against a device's table.
 * load asks resolveFile for the path and the row, findLoader maps the row's type number to a
 * function, and that function fills the descriptor. The compressed loader keeps the file's bytes
 * unchanged and takes only length, rate and channels from them, once libvorbis has opened the same
 * bytes. Nothing is remembered between calls, so the table and the files on disk decide each
 * result.
 */
#include "base/audio/AudioLoaderRegistry.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderEntry.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstring>
#include <memory>

namespace
{
bool equalsNoCase(const char* a, const char* b)
{
    // With equal lengths a prefix match is a full match: ".OGG" equals ".ogg", but ".oggx" does
    // not.
    return strlen(a) == strlen(b) && StringUtil::startsWithNoCase(a, b);
}

using Loader = bool (*)(const char* path, AudioBufferDesc& desc);

bool loadOggCompressed(const char* path, AudioBufferDesc& desc)
{
    return AudioLoaderRegistry::loadCompressed(path, desc, AudioFormat::OggVorbis);
}

// The loader of each loader type.
const struct
{
    int32_t type;
    Loader loader;
} Loaders[] = {
    {AudioLoaderEntry::OggCompressed, &loadOggCompressed},
    {AudioLoaderEntry::Wave, &AudioLoaderRegistry::loadWave},
    {AudioLoaderEntry::OggDecoded, &AudioLoaderRegistry::loadOggDecoded},
};

Loader findLoader(int32_t type)
{
    for (const auto& row : Loaders)
        if (row.type == type)
            return row.loader;
    // An unlisted type yields null, which load reports as a plain failure without a log line.
    return nullptr;
}

// Stream length, rate and channels from an in-memory Vorbis stream; left 0 when it does
// not open.
void readVorbisInfo(AudioBufferDesc& desc)
{
    // Rejected headers are not a load failure: the fields keep the zeros that loadCompressed
    // wrote, and it still returns true with the bytes.
    if (!AudioLoaderRegistry::areVorbisHeadersAccepted(desc.data.get(), desc.dataSize))
        return;
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_memory(desc.data.get(), static_cast<int>(desc.dataSize), &error, nullptr);
    if (vorbis == nullptr)
        return;
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    desc.numFrames = stb_vorbis_stream_length_in_samples(vorbis);
    desc.sampleRate = info.sample_rate;
    // A six-channel stream, for example, keeps numChannels at 0 although its length and rate are
    // already filled in.
    if (info.channels == 1 || info.channels == 2)
        desc.numChannels = static_cast<uint32_t>(info.channels);
    stb_vorbis_close(vorbis);
}
} // namespace

namespace AudioLoaderRegistry
{
bool areVorbisHeadersAccepted(const uint8_t* data, uint32_t size)
{
    if (data == nullptr || !AudioLoaderOGG::arePagesIntact(data, size))
        return false;
    // The caller keeps these bytes and stb_vorbis reads them afterwards, so the last argument is
    // false here, while loadWave gives its buffer away and passes true.
    AudioLoaderOGG::VorbisFileWrap wrap(new MemoryBufferedFile(data, size, 0, false));
    OggVorbis_File vorbisFile;
    if (wrap.openVorbis(vorbisFile) != 0)
        return false;
    ov_clear(&vorbisFile);
    return true;
}

std::string resolveFile(const char* path, const AudioLoaderEntry* table, const AudioLoaderEntry*& entry)
{
    entry = nullptr;
    const char* dot = path != nullptr ? strrchr(path, '.') : nullptr;
    if (dot == nullptr || table == nullptr)
        return std::string();
    const std::string base(path, size_t(dot - path));
    // Rows are tried in table order and the first hit wins. With preferred .ogg and .oga rows
    // ahead of .wav, "a.wav" becomes "a.ogg" if that file exists, else "a.oga" if that exists,
    // else stays "a.wav".
    for (const AudioLoaderEntry* row = table; row->extension != nullptr; ++row) {
        if ((row->flags & AudioLoaderEntry::PreferredReplacement) != 0) {
            std::string replacement = base + row->extension;
            if (FileManager::getInstance().fileExists(replacement.c_str())) {
                entry = row;
                return replacement;
            }
        }
        // An extension match does not check that the file exists; a missing file only shows when
        // the loader opens it.
        if (equalsNoCase(row->extension, dot)) {
            entry = row;
            return path;
        }
    }
    return std::string();
}

bool load(const char* path, const AudioLoaderEntry* table, AudioBufferDesc& desc)
{
    LogManager& log = LogManager::getInstance();
    const AudioLoaderEntry* entry = nullptr;
    const std::string resolved = resolveFile(path, table, entry);
    if (entry == nullptr) {
        if (path == nullptr || strchr(path, '.') == nullptr)
            log.printError("Error: Audio file '%s' has no file extension\n", path != nullptr ? path : "");
        else
            log.printError("Error: Audio file '%s' has no loader configured.\n", path);
        return false;
    }
    desc.fileName = resolved;
    const Loader loader = findLoader(entry->loaderType);
    if (loader == nullptr || !loader(resolved.c_str(), desc))
        return false;
    // Warned only after a successful load, so a failing raw file does not produce a performance
    // message as well.
    if ((entry->flags & AudioLoaderEntry::WarnPerformance) != 0)
        log.printWarning("Warning (performance): Raw audio format %s.\n", resolved.c_str());
    return true;
}

bool loadCompressed(const char* path, AudioBufferDesc& desc, uint32_t format)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (file == nullptr || !file->isOpen())
        return false;
    desc.format = format;
    desc.sampleRate = 0;
    desc.numChannels = 0;
    desc.numFrames = 0;
    desc.extraData.reset();
    desc.extraDataSize = 0;
    // A producer left over from earlier use would make NullAudioBuffer size the sound as a stream.
    desc.streamedData = nullptr;
    // An empty file counts as a failure even when the read itself succeeds.
    if (!FileReadUtil::readRest(*file, desc.data, desc.dataSize) || desc.dataSize == 0) {
        desc.clearData();
        return false;
    }
    if (format == AudioFormat::OggVorbis)
        readVorbisInfo(desc);
    return true;
}
} // namespace AudioLoaderRegistry
