#pragma once

#include "engine/render/Overlay.h"

#include <cstdint>
#include <memory>

class VideoPlayer;

// An overlay playing a Theora video from a file, named by its path. A file that does not
// open or holds no video gives an error line and an overlay that draws nothing, whose
// queries answer 0 and false. While any video overlay has a player, the script system's
// garbage-collection thread stays off.
class VideoOverlay : public Overlay
{
public:
    VideoOverlay(const char* path, bool loop, float volume, float x, float y, float width, float height, float ua,
                 float va, float ub, float vb);
    ~VideoOverlay() override;

    // The frame's three planes at the rectangle; colour, UVs, layer and rotation do not apply.
    void render(RenderContext& context) override;
    ITextureObject* getTexture() override { return nullptr; }

    // Each forwards to the player; without one they do nothing and answer 0 and false.
    void play();
    void stop();
    void update();
    bool isPlaying() const;
    float getDuration() const;
    float getCurrentTime() const;
    void setPosition(float fraction);
    void setVolume(float volume);
    // The player's volume; the constructor's without a player.
    float getVolume() const;

    const VideoPlayer* getPlayer() const { return m_player.get(); }
    // Video overlays that have a player.
    static uint32_t getNumOverlaysWithPlayer();

private:
    std::unique_ptr<VideoPlayer> m_player;
    bool m_loop;
    float m_volume;
};
