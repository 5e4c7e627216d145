/*
 * Collects the music files below a folder into m_files and plays one of them at a time through
 * m_stream. scan fills the list by walking the folders with scanFolder, which ends early on the
 * stop flag or at a limit. play and setItem then work on m_currentItem, an index into that list,
 * and leave loading a file into the stream to startCurrent. m_paused decides whether play resumes
 * the stream or loads the file anew.
 */
#include "engine/sound/LocalFileListChannel.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/DirectoryEntry.h"
#include "base/os/FileUtil.h"
#include "base/os/SystemUtil.h"
#include "engine/sound/StreamedSample.h"

#include <cctype>
#include <cstring>

namespace
{
// The last three characters equal the lower-case extension, letter case ignored.
bool endsWith3(const std::string& name, const char* extension)
{
    if (name.size() < 3)
        return false;
    // tolower needs an unsigned char value, hence the cast for bytes above 127. "Song.MP3" has 8
    // characters, so indexes 5 to 7 are compared.
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - 3 + i])) != extension[i])
            return false;
    return true;
}

bool isMusicName(const std::string& name)
{
    // Five characters fit one letter, a dot and the extension, as in "a.mp3"; a bare ".mp3" is
    // refused.
    return name.size() >= 5 && (endsWith3(name, "mp3") || endsWith3(name, "ogg") || endsWith3(name, "oga"));
}
} // namespace

LocalFileListChannel::LocalFileListChannel(const char* name, int32_t audioGroup)
    : m_stream(std::make_unique<StreamedSample>("MusicPlayer", true)), m_name(name != nullptr ? name : ""),
      m_audioGroup(audioGroup)
{
}

// Defined here because the header only forward-declares StreamedSample, and unique_ptr needs the
// full type to delete it.
LocalFileListChannel::~LocalFileListChannel() = default;

void LocalFileListChannel::scan(const std::string& folder, const std::atomic<bool>& stopFlag)
{
    m_files.clear();
    // The old index could lie past the end of a shorter new list.
    m_currentItem = 0;
    m_limitWarned = false;
    scanFolder(folder, 0, stopFlag);
}

void LocalFileListChannel::scanFolder(const std::string& folder, uint32_t depth, const std::atomic<bool>& stopFlag)
{
    // Tested once per folder, so a stop keeps the files listed so far.
    if (stopFlag.load(std::memory_order_relaxed))
        return;
    if (depth >= MaxDepth) {
        if (!m_limitWarned) {
            LogManager::getInstance().printWarning(
                "Warning: Music player maximum local files folder depth reached (maximum is %d levels).\n",
                int(MaxDepth));
            m_limitWarned = true;
        }
        return;
    }
    std::vector<DirectoryEntry> entries;
    FileManager::getInstance().listDirectory(folder.c_str(), entries, FileUtil::ListNamesAndTypes);
    for (const DirectoryEntry& entry : entries) {
        if (m_files.size() >= MaxFiles) {
            // Both limits share this flag: one scan prints at most one of the two warnings.
            if (!m_limitWarned) {
                LogManager::getInstance().printWarning(
                    "Warning: Music player maximum number of local files reached (maximum is %d files).\n",
                    int(MaxFiles));
                m_limitWarned = true;
            }
            break;
        }
        if (entry.type == DirectoryEntry::TypeFile && isMusicName(entry.name))
            m_files.push_back(folder + "/" + entry.name);
    }
    // endsWith3 reads exactly three extension characters, so a link extension of another length is
    // passed over.
    const char* linkExtension = SystemUtil::getVideoLinkExtension();
    for (const DirectoryEntry& entry : entries) {
        if (entry.type == DirectoryEntry::TypeDirectory) {
            scanFolder(folder + "/" + entry.name, depth + 1, stopFlag);
        } else if (depth == 0 && linkExtension != nullptr && std::strlen(linkExtension) == 3 &&
                   endsWith3(entry.name, linkExtension)) {
            std::string target;
            // Starting the target at depth 1 means links inside it are not followed, as only depth
            // 0 looks for them.
            if (SystemUtil::getVideoLinkPath((folder + "/" + entry.name).c_str(), target) && !target.empty())
                scanFolder(target, 1, stopFlag);
        }
    }
}

void LocalFileListChannel::startCurrent()
{
    if (m_files.empty())
        return;
    m_stream->unload();
    if (m_stream->load(m_files[m_currentItem].c_str())) {
        m_stream->setAudioGroup(uint32_t(m_audioGroup));
        m_stream->play(1);
    }
}

void LocalFileListChannel::play()
{
    if (m_paused) {
        m_paused = false;
        m_stream->resume();
        return;
    }
    startCurrent();
}

bool LocalFileListChannel::isPlaying() const { return m_stream->isPlaying(); }

void LocalFileListChannel::pause()
{
    // Without this test a stopped channel would be marked paused, and the next play would resume
    // instead of loading the file.
    if (!m_stream->isPlaying())
        return;
    m_paused = true;
    m_stream->pause();
}

void LocalFileListChannel::stop()
{
    m_paused = false;
    m_stream->stop();
}

const char* LocalFileListChannel::getCurrentItemName()
{
    const char* album = m_stream->getAlbum();
    const char* title = m_stream->getTitle();
    m_currentItemName = album != nullptr ? album : "";
    if (title != nullptr && *title != '\0' && !m_currentItemName.empty())
        m_currentItemName += " - ";
    if (title != nullptr)
        m_currentItemName += title;
    return m_currentItemName.c_str();
}

void LocalFileListChannel::setItem(uint32_t index)
{
    if (index == m_currentItem)
        return;
    const uint32_t last = m_files.empty() ? 0 : uint32_t(m_files.size()) - 1;
    // Clamps to the list: with 4 files, index 9 becomes 3; with none, the item is 0.
    m_currentItem = index < last ? index : last;
    // A paused file is no longer the current item: the next play starts the new one rather
    // than resuming the old.
    m_paused = false;
    if (!m_stream->isPlaying())
        return;
    m_stream->stop();
    startCurrent();
}

void LocalFileListChannel::setVolume(float volume) { m_stream->setVolume(volume); }
