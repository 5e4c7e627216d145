#pragma once

#include "base/audio/IStreamedAudioData.h"

#include <cstdint>
#include <memory>
#include <vector>

class IAudioBuffer;
class IAudioSource;
class IRenderDevice;
class ITextureObject;
class TheoraVideoDecoder;

// Plays one Theora video into three one-channel textures: the luma plane at the picture's
// size and the two colour-difference planes at half of it, each "VideoPlayer" on the device
// and holding the first frame from the start. Mono or stereo sound plays through a streamed
// voice of the audio device whose play position moves the pictures; any other sound is not
// played and the wall clock moves them. Runs on the main thread; the voice reads the
// decoder's audio on the mixing thread.
class VideoPlayer
{
public:
    // The voice's producer: one decoder audio block per read, nothing while none is ready.
    class StreamedAudioData : public IStreamedAudioData
    {
    public:
        StreamedAudioData(uint32_t blockBytes, VideoPlayer* owner) : m_blockBytes(blockBytes), m_owner(owner) {}
        uint32_t getBufferSize() const override { return m_blockBytes; }
        uint32_t read(uint32_t bytes, void* destination, bool* endOfData) override;
        void rewind() override {}

    private:
        uint32_t m_blockBytes;
        VideoPlayer* m_owner;
    };

    static constexpr const char* AudioSourceName = "Video Player Audio Source";

    // Takes the decoder, which must be valid.
    VideoPlayer(std::unique_ptr<TheoraVideoDecoder> decoder, bool loop, float volume, IRenderDevice* device);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    bool play();
    void stop();
    // Shows the frames due since the last update, by the sound's position or the wall clock.
    void update();
    // The same at a wall-clock reading in microseconds.
    void updateAt(uint64_t nowMicroseconds);
    bool isPlaying() const { return m_playing; }
    bool isLooping() const { return m_loop; }
    float getCurrentTime() const;
    float getDuration() const;
    // A fraction of the file: 0 the start, 1 the end.
    void setPosition(float fraction);
    // Only a video with sound keeps it.
    void setVolume(float volume);
    float getVolume() const { return m_volume; }
    // Takes the next frame, into the textures when upload is set.
    void uploadFrame(bool upload);

    ITextureObject* getLumaTexture() const { return m_luma.get(); }
    ITextureObject* getCbTexture() const { return m_cb.get(); }
    ITextureObject* getCrTexture() const { return m_cr.get(); }
    const TheoraVideoDecoder& getDecoder() const { return *m_decoder; }
    IAudioSource* getVoice() const { return m_voice.get(); }
    IAudioBuffer* getBuffer() const { return m_buffer.get(); }
    float getFrameFraction() const { return m_frameFraction; }
    // The wall-clock reading of the last update, or of play.
    uint64_t getLastTime() const { return m_lastTime; }

private:
    void startVoice();
    void restart();
    void drainSound();

    bool m_playing = false;
    bool m_loop;
    float m_volume;
    std::unique_ptr<TheoraVideoDecoder> m_decoder;
    std::unique_ptr<ITextureObject> m_luma;
    std::unique_ptr<ITextureObject> m_cb;
    std::unique_ptr<ITextureObject> m_cr;
    std::unique_ptr<StreamedAudioData> m_audioData;
    std::unique_ptr<IAudioSource> m_voice;
    std::unique_ptr<IAudioBuffer> m_buffer;
    uint64_t m_lastTime = 0;
    float m_frameFraction = 0.0f;
    // The frame the sound's start stands for (the voice's play position 0, or the first block
    // dropped without a voice): 0 from the start and after a loop, the keyframe after a seek.
    uint32_t m_soundFrameBase = 0;
    // Without a voice: the sound's frames taken and dropped since that start, and their room.
    uint64_t m_drainedSoundFrames = 0;
    std::vector<uint8_t> m_drainBlock;
};
