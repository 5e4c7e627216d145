/*
 * Moves a video's pictures forward in step with its sound, or with the wall clock when there is no
 * voice. Each update works out how many frames are due, decodes them all in order and uploads only
 * the last to the three textures. A missing voice is the one sign that sound is not played; the
 * decoder's audio blocks are then dropped on the main thread instead of being read by the mixer.
 * Seeks and loops pause the voice first, move the decoder, then restart the count that ties play
 * position to frame number.
 */
#include "engine/sound/VideoPlayer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/os/TimeUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureMapDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/video/theora/TheoraVideoDecoder.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr uint32_t MapWriteDiscard = 1;
// Without a voice, the most sound blocks dropped for each frame taken: a block spans several
// frames, so this keeps up with any frame rate without one update doing unbounded work.
constexpr uint32_t MaxDrainedBlocksPerFrame = 2;

// Gives null without a device or for an empty plane. The zeros must cover at least width times
// height bytes, one for each texel.
std::unique_ptr<ITextureObject> makePlane(IRenderDevice* device, uint32_t width, uint32_t height,
                                          const std::vector<uint8_t>& zeros)
{
    if (device == nullptr || width == 0 || height == 0)
        return nullptr;
    TextureObjectDesc desc;
    desc.initialData = zeros.data();
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = PF_BYTE_R8;
    desc.usage = TextureObjectDesc::UsageHoldTexture;
    desc.minFilter = 1;
    desc.magFilter = 1;
    desc.addressU = TextureObjectDesc::AddressClamp;
    desc.addressV = TextureObjectDesc::AddressClamp;
    desc.addressW = TextureObjectDesc::AddressClamp;
    desc.debugName = "VideoPlayer";
    return device->createTexture(desc);
}
} // namespace

// Hands over whole blocks only, so a request smaller than a block gets nothing. The end is asked
// for after the block is taken, which lets the last block and the end flag arrive in the same
// read.
uint32_t VideoPlayer::StreamedAudioData::read(uint32_t bytes, void* destination, bool* endOfData)
{
    *endOfData = false;
    // With no block ready the reader plays silence and asks again.
    if (bytes < m_blockBytes || !m_owner->m_decoder->readAudio(destination))
        return 0;
    *endOfData = m_owner->m_decoder->isAudioEnded();
    return m_blockBytes;
}

VideoPlayer::VideoPlayer(std::unique_ptr<TheoraVideoDecoder> decoder, bool loop, float volume, IRenderDevice* device)
    : m_loop(loop), m_volume(volume), m_decoder(std::move(decoder))
{
    const uint32_t width = m_decoder->getPictureWidth();
    const uint32_t height = m_decoder->getPictureHeight();
    {
        // One zero buffer, larger than the luma plane needs, serves all three textures. Halving
        // rounds down: a picture 1 pixel wide would give colour planes of width 0, hence null
        // textures and no uploads.
        const std::vector<uint8_t> zeros(size_t(width) * height * 4, 0);
        m_luma = makePlane(device, width, height, zeros);
        m_cb = makePlane(device, width / 2, height / 2, zeros);
        m_cr = makePlane(device, width / 2, height / 2, zeros);
    }
    // The first frame shows before playback starts.
    uploadFrame(true);

    const uint32_t channels = m_decoder->getChannels();
    IAudioDevice* audio = IAudioDevice::getInstanceHolder()->get();
    if (audio == nullptr || (channels != 1 && channels != 2))
        return;
    m_audioData = std::make_unique<StreamedAudioData>(m_decoder->getBlockBytes(), this);
    AudioBufferDesc desc;
    desc.format = channels == 1 ? AudioFormat::Mono16 : AudioFormat::Stereo16;
    desc.fileName = AudioSourceName;
    desc.sampleRate = m_decoder->getSampleRate();
    desc.numChannels = channels;
    desc.streamedData = m_audioData.get();
    m_buffer.reset(audio->createBuffer(desc));
    if (m_buffer != nullptr) {
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = m_buffer.get();
        sourceDesc.is3D = false;
        m_voice.reset(audio->createSource(sourceDesc));
    }
    // A buffer without a voice is of no use, so both helpers are released and the video runs on
    // the wall clock, just as it does without an audio device.
    if (m_voice == nullptr) {
        m_buffer.reset();
        m_audioData.reset();
    }
}

VideoPlayer::~VideoPlayer()
{
    // The voice reads the decoder on the mixing thread: it goes before what it reads.
    if (m_voice != nullptr)
        m_voice->pause();
    // Explicit resets are needed here: the buffer is declared after the voice, so default member
    // destruction would take the buffer away first, while the voice still used it.
    m_voice.reset();
    m_buffer.reset();
    m_audioData.reset();
    m_decoder.reset();
    m_luma.reset();
    m_cb.reset();
    m_cr.reset();
}

// Restarting the clock here keeps the time spent stopped from being counted as due frames.
bool VideoPlayer::play()
{
    m_playing = true;
    if (m_voice != nullptr)
        startVoice();
    m_frameFraction = 0.0f;
    m_lastTime = TimeUtil::getMicroseconds();
    return true;
}

void VideoPlayer::stop()
{
    if (m_voice != nullptr)
        m_voice->stop(0.0f, 0.0f);
    m_playing = false;
}

void VideoPlayer::startVoice()
{
    m_voice->play(0, nullptr, m_volume, 1.0f, 0.0f, 0.0f);
}

void VideoPlayer::restart()
{
    // No read of the sound may run while the decoder seeks; the voice starts again with the
    // first frame so that its position and the frame counter count from 0 together.
    if (m_voice != nullptr)
        m_voice->pause();
    m_decoder->setPosition(0.0f);
    // A base left from an earlier seek must not survive the loop. With 120 still set and the frame
    // counter back at 0, the next update would find 120 frames due and rush through them.
    m_soundFrameBase = 0;
    m_drainedSoundFrames = 0;
    if (m_voice != nullptr) {
        m_voice->stop(0.0f, 0.0f);
        startVoice();
    }
}

void VideoPlayer::update()
{
    updateAt(TimeUtil::getMicroseconds());
}

void VideoPlayer::updateAt(uint64_t now)
{
    if (!m_playing)
        return;
    // With a voice, both streams must have ended, so sound that outlasts the pictures is heard to
    // its end. Without one, the pictures alone decide.
    if (m_decoder->isVideoEnded() && (m_voice == nullptr || m_decoder->isAudioEnded())) {
        if (!m_loop) {
            if (m_voice != nullptr)
                m_voice->stop(0.0f, 0.0f);
            m_playing = false;
            return;
        }
        restart();
    }
    uint64_t due = 0;
    const uint32_t fpsNumerator = m_decoder->getFpsNumerator();
    const uint32_t fpsDenominator = m_decoder->getFpsDenominator();
    if (m_voice != nullptr) {
        // Multiplying before dividing keeps the precision, and 64 bits hold the product. At 48000
        // Hz and 30/1 fps, position 72000 gives 72000 * 30 / 1 / 48000 = 45 frames past the base.
        // Pictures already ahead of the sound give 0 due and simply wait.
        const uint64_t target = uint64_t(m_voice->getPlayPosition()) * fpsNumerator / fpsDenominator /
                                    m_decoder->getSampleRate() +
                                m_soundFrameBase;
        const uint32_t counter = m_decoder->getFrameCounter();
        due = target > counter ? target - counter : 0;
    } else {
        const uint64_t elapsed = now > m_lastTime ? now - m_lastTime : 0;
        m_lastTime = now;
        // The fraction carries partial frames between updates. At 30 fps, updates 16 ms apart add
        // 0.48 each: 0.48, 0.96, then 1.44, which shows one frame and keeps 0.44.
        const float frames = m_frameFraction + static_cast<float>(elapsed / 1000) * 0.001f *
                                                   static_cast<float>(fpsNumerator) /
                                                   static_cast<float>(fpsDenominator);
        due = static_cast<uint64_t>(frames);
        m_frameFraction = frames - static_cast<float>(due);
    }
    if (due == 0)
        return;
    // Late frames are still decoded, because Theora frames build on earlier ones. With 3 due, two
    // pass without upload and the third is shown.
    for (uint64_t i = 1; i < due; ++i) {
        uploadFrame(false);
        drainSound();
    }
    uploadFrame(true);
    drainSound();
}

void VideoPlayer::drainSound()
{
    // With no voice nothing reads the sound, and its pages would pile up in the demuxer
    // while the pictures move on: its blocks are taken and dropped as far as the pictures
    // have come, never waiting for one.
    if (m_voice != nullptr)
        return;
    const uint32_t channels = m_decoder->getChannels();
    const uint32_t rate = m_decoder->getSampleRate();
    if (channels == 0 || rate == 0 || m_decoder->getBlockBytes() == 0)
        return;
    // Block samples count all channels together: 4096 samples in stereo are 2048 frames.
    const uint64_t blockFrames = m_decoder->getBlockSamples() / channels;
    const uint32_t counter = m_decoder->getFrameCounter();
    // Seconds of picture since the sound's start; the min keeps the unsigned subtraction from
    // wrapping if the counter is below the base.
    const double shown = static_cast<double>(counter - std::min(m_soundFrameBase, counter)) *
                         static_cast<double>(m_decoder->getFpsDenominator()) /
                         static_cast<double>(m_decoder->getFpsNumerator());
    m_drainBlock.resize(m_decoder->getBlockBytes());
    for (uint32_t i = 0; i < MaxDrainedBlocksPerFrame; ++i) {
        if (static_cast<double>(m_drainedSoundFrames) / static_cast<double>(rate) > shown ||
            !m_decoder->readAudio(m_drainBlock.data()))
            return;
        m_drainedSoundFrames += blockFrames;
    }
}

float VideoPlayer::getCurrentTime() const
{
    return static_cast<float>(m_decoder->getFrameCounter()) * static_cast<float>(m_decoder->getFpsDenominator()) /
           static_cast<float>(m_decoder->getFpsNumerator());
}

float VideoPlayer::getDuration() const
{
    return static_cast<float>(m_decoder->getTotalFrames()) * static_cast<float>(m_decoder->getFpsDenominator()) /
           static_cast<float>(m_decoder->getFpsNumerator());
}

// Stopping the voice matters in both states, since its position has to count from the new base.
// After a seek to frame 120, position 0 targets frame 120 and nothing is due yet. The textures
// keep the former picture until an update takes a frame.
void VideoPlayer::setPosition(float fraction)
{
    if (m_voice == nullptr) {
        m_decoder->setPosition(fraction);
        m_soundFrameBase = m_decoder->getFrameCounter();
        m_drainedSoundFrames = 0;
        return;
    }
    // The pause returns under the mixer's lock: no read of the sound is in flight after it.
    m_voice->pause();
    m_decoder->setPosition(fraction);
    // The sound goes on from the seek's position, where the frame counter now starts.
    m_soundFrameBase = m_decoder->getFrameCounter();
    if (m_playing) {
        m_voice->stop(0.0f, 0.0f);
        startVoice();
    } else {
        m_voice->stop(0.0f, 0.0f);
    }
}

void VideoPlayer::setVolume(float volume)
{
    if (m_voice == nullptr)
        return;
    m_volume = volume;
    m_voice->setVolume(volume);
}

void VideoPlayer::uploadFrame(bool upload)
{
    ITextureObject* textures[3] = {m_luma.get(), m_cb.get(), m_cr.get()};
    TextureMapDesc maps[3];
    int mapped = 0;
    if (upload)
        for (; mapped < 3; ++mapped) {
            ITextureObject* texture = textures[mapped];
            if (texture == nullptr || !texture->map(0, 0, 0, 0, texture->getWidth(), texture->getHeight(), 0, 1,
                                                    MapWriteDiscard, maps[mapped]) ||
                maps[mapped].pointer == nullptr)
                break;
        }
    // Pixels are written only if all three planes are mapped. Otherwise the frame is still taken
    // with null targets, so the decoder's counter keeps up with the clock even without textures.
    if (mapped == 3)
        m_decoder->getFrameImage(static_cast<uint8_t*>(maps[0].pointer), maps[0].rowPitch,
                                 static_cast<uint8_t*>(maps[1].pointer), maps[1].rowPitch,
                                 static_cast<uint8_t*>(maps[2].pointer), maps[2].rowPitch);
    else
        m_decoder->getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    for (int i = 0; i < mapped; ++i)
        textures[i]->unmap(maps[i]);
}
