#pragma once

#include <cstdint>
#include <memory>

class IRenderDevice;
class ITextureObject;
class TheoraVideoDecoder;

// Plays one Theora video into three one-channel textures: the luma plane at the picture's
// size and the two colour-difference planes at half of it, each "VideoPlayer" on the device
// and holding the first frame from the start. Playback here is the playing flag; the clock
// that moves the frames and the sound come with the audio device.
class VideoPlayer
{
public:
    // Takes the decoder, which must be valid.
    VideoPlayer(std::unique_ptr<TheoraVideoDecoder> decoder, IRenderDevice* device);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    void play(bool loop);
    void stop() { m_playing = false; }
    bool isPlaying() const { return m_playing; }
    bool isLooping() const { return m_loop; }

    ITextureObject* getLumaTexture() const { return m_luma.get(); }
    ITextureObject* getCbTexture() const { return m_cb.get(); }
    ITextureObject* getCrTexture() const { return m_cr.get(); }
    const TheoraVideoDecoder& getDecoder() const { return *m_decoder; }

private:
    std::unique_ptr<TheoraVideoDecoder> m_decoder;
    std::unique_ptr<ITextureObject> m_luma;
    std::unique_ptr<ITextureObject> m_cb;
    std::unique_ptr<ITextureObject> m_cr;
    bool m_playing = false;
    bool m_loop = false;
};
