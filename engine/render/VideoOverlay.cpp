/*
 * Opens a video file, passes it through a decoder to a player and draws the player's three planes
 * as an overlay. The constructor ends with a player or returns early with a null one, and the
 * other instance methods test that pointer first. A file-wide count links the instances:
 * constructor and destructor move it, and the script system's collection thread is switched when
 * it leaves or reaches zero.
 */
#include "engine/render/VideoOverlay.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/video/theora/TheoraVideoDecoder.h"
#include "engine/sound/VideoPlayer.h"

namespace
{
// Overlays with a player: the garbage-collection thread goes off at the first and on after
// the last, so one video ending does not switch it on under another that plays.
uint32_t s_overlaysWithPlayer = 0;

void setGcThread(bool enabled)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    if (system == nullptr)
        return;
    if (enabled)
        system->enableGcThread();
    else
        system->disableGcThread();
}
} // namespace

VideoOverlay::VideoOverlay(const char* path, bool loop, float volume, float x, float y, float width, float height,
                           float ua, float va, float ub, float vb)
    : Overlay(path, x, y, width, height, ua, va, ub, vb), m_loop(loop), m_volume(volume)
{
    addClassId(EntityClassId::VideoOverlay);
    // A null path becomes an empty name, since the name is also printed with %s.
    const char* name = path != nullptr ? path : "";
    LogManager& log = LogManager::getInstance();
    std::unique_ptr<File> file(FileManager::getInstance().openFile(name, FileAccessMode::Read));
    if (file == nullptr || !file->isOpen()) {
        log.printError("Error: VideoOverlay, failed to open '%s'.\n", name);
        return;
    }
    // The decoder takes over the file, so the early return below releases both.
    auto decoder = std::make_unique<TheoraVideoDecoder>(std::move(file));
    if (!decoder->isValid()) {
        log.printError("Error: VideoOverlay, failed to load '%s'.\n", name);
        return;
    }
    m_player = std::make_unique<VideoPlayer>(std::move(decoder), m_loop, m_volume, getDevice());
    // Counted only once the player exists. The old value is tested: 0 to 1 turns the thread off, 1
    // to 2 changes nothing.
    if (s_overlaysWithPlayer++ == 0)
        setGcThread(false);
}

VideoOverlay::~VideoOverlay()
{
    // An overlay without a player was never counted; lowering the count for it could wrap 0 to the
    // largest uint32_t.
    if (m_player == nullptr)
        return;
    // The player goes first, so the thread comes back on only after the last one is destroyed.
    m_player.reset();
    if (--s_overlaysWithPlayer == 0)
        setGcThread(true);
}

void VideoOverlay::render(RenderContext& context)
{
    TextureOverlayRenderer* renderer = getOverlayRenderer();
    if (m_player == nullptr || renderer == nullptr)
        return;
    renderer->drawVideo(m_player->getLumaTexture(), m_player->getCbTexture(), m_player->getCrTexture(), context, m_x,
                        m_y, m_width, m_height);
}

void VideoOverlay::play()
{
    if (m_player != nullptr)
        m_player->play();
}

void VideoOverlay::stop()
{
    if (m_player != nullptr)
        m_player->stop();
}

void VideoOverlay::update()
{
    if (m_player != nullptr)
        m_player->update();
}

bool VideoOverlay::isPlaying() const
{
    return m_player != nullptr && m_player->isPlaying();
}

float VideoOverlay::getDuration() const
{
    return m_player != nullptr ? m_player->getDuration() : 0.0f;
}

float VideoOverlay::getCurrentTime() const
{
    return m_player != nullptr ? m_player->getCurrentTime() : 0.0f;
}

void VideoOverlay::setPosition(float fraction)
{
    if (m_player != nullptr)
        m_player->setPosition(fraction);
}

void VideoOverlay::setVolume(float volume)
{
    if (m_player != nullptr)
        m_player->setVolume(volume);
}

float VideoOverlay::getVolume() const
{
    // setVolume leaves m_volume alone, so without a player the answer never changes.
    return m_player != nullptr ? m_player->getVolume() : m_volume;
}

uint32_t VideoOverlay::getNumOverlaysWithPlayer()
{
    return s_overlaysWithPlayer;
}
