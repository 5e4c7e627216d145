#pragma once

#include "base/math/Vector3.h"

#include "engine/entity/Entity.h"

#include <cstdint>
#include <string>

class SampleChunk;
class StreamQueue;

// A loadable sound: one file whose decoded data is shared through the resource cache as a
// SampleChunk, with the settings its voice is to get. For now it loads and keeps the chunk
// and the settings; the device voice and playback come later.
class Sample : public Entity
{
public:
    explicit Sample(const char* name);
    // Releases the chunk reference.
    ~Sample() override;

    // Asks the resource cache for the file's chunk (created when missing, errors reported).
    // False when a file is already loaded or the chunk cannot be had.
    bool load(const char* fileName, bool is3D, StreamQueue* queue);

    bool isLoaded() const { return m_chunk != nullptr; }
    SampleChunk* getChunk() const { return m_chunk; }
    // The name as loaded, with forward slashes.
    const std::string& getFileName() const { return m_fileName; }
    bool is3D() const { return m_is3D; }

    void setVolume(float volume) { m_volume = volume; }
    float getVolume() const { return m_volume; }
    void setRange(float innerRange, float range);
    float getInnerRange() const { return m_innerRange; }
    float getRange() const { return m_range; }
    // Where the sample sounds from and how fast it moves (world units per millisecond);
    // stored for the audio device.
    void setPosition(const Vector3& position) { m_position = position; }
    const Vector3& getPosition() const { return m_position; }
    void setVelocity(const Vector3& velocity) { m_velocity = velocity; }
    const Vector3& getVelocity() const { return m_velocity; }
    void setAudioGroup(uint32_t group) { m_audioGroup = group; }
    uint32_t getAudioGroup() const { return m_audioGroup; }

private:
    SampleChunk* m_chunk = nullptr;
    std::string m_fileName;
    bool m_is3D = true;
    float m_volume = 1.0f;
    float m_innerRange = 0.0f;
    float m_range = 0.0f;
    uint32_t m_audioGroup = 0;
    Vector3 m_position;
    Vector3 m_velocity;
};
