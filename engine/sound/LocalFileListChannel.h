#pragma once

#include "engine/sound/SoundPlayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StreamedSample;

// One radio channel of the sound player: the music files found under one folder, played one
// at a time through a single stream. It never moves to the next file by itself.
class LocalFileListChannel : public SoundPlayer::IChannel
{
public:
    static constexpr uint32_t MaxFiles = 4096;
    // Folder levels scanned: depths 0 to MaxDepth - 1.
    static constexpr uint32_t MaxDepth = 8;

    LocalFileListChannel(const char* name, int32_t audioGroup);
    ~LocalFileListChannel() override;

    // Lists the folder's music, then its sub-folders' music, depth first. Starts from an
    // empty list, so a second scan does not list the files twice.
    void scan(const std::string& folder, const std::atomic<bool>& stopFlag);
    void scanFolder(const std::string& folder, uint32_t depth, const std::atomic<bool>& stopFlag);

    const char* getName() const override { return m_name.c_str(); }
    void play() override;
    bool isPlaying() const override;
    void pause() override;
    void stop() override;
    uint32_t getNumItems() const override { return uint32_t(m_files.size()); }
    // Album " - " title, either alone, or empty; valid until the next call.
    const char* getCurrentItemName() override;
    void setItem(uint32_t index) override;
    void setVolume(float volume) override;
    bool isStreamed() const override { return false; }

    const std::vector<std::string>& getFiles() const { return m_files; }
    uint32_t getCurrentItem() const { return m_currentItem; }
    StreamedSample* getStream() const { return m_stream.get(); }

private:
    // Unloads, loads the current file and plays it once with the channel's group.
    void startCurrent();

    std::vector<std::string> m_files;
    bool m_paused = false;
    std::unique_ptr<StreamedSample> m_stream;
    bool m_limitWarned = false;
    std::string m_currentItemName;
    std::string m_name;
    uint32_t m_currentItem = 0;
    int32_t m_audioGroup;
};
