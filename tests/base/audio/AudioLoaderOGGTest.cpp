#include "base/audio/AudioLoaderOGG.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/io/AsyncFileReader.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using AudioLoaderOggTest = test::AudioFileTest;

std::vector<int16_t> asSamples(const std::string& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return samples;
}

// Opens the file as a stream of buffers of that many seconds.
bool openStream(AudioLoaderOGG& loader, const std::string& file, float seconds, AudioBufferDesc& desc)
{
    desc.bufferLength = seconds;
    return loader.open(file.c_str(), desc);
}

// Pulls the whole stream through read, in pieces of `frames` frames, as interleaved floats.
// Short reads without the end flag are retried (the read-ahead has not caught up).
std::vector<float> readStream(AudioLoaderOGG& loader, uint32_t channels, uint32_t frames, uint64_t maxFrames)
{
    std::vector<float> interleaved;
    std::vector<float> planar(size_t(frames) * channels);
    for (int idle = 0; idle < 2000 && interleaved.size() / channels < maxFrames;) {
        bool ended = false;
        const uint32_t got = loader.read(frames * channels * 4, planar.data(), &ended) / (channels * 4);
        for (uint32_t f = 0; f < got; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                interleaved.push_back(planar[size_t(c) * frames + f]);
        if (got == frames)
            continue;
        if (ended)
            break;
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return interleaved;
}

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, over the page
// with its checksum field zeroed.
uint32_t oggCrc(const std::string& page)
{
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The file with the granule position (the stream length a reader trusts) of its last page
// replaced, the page checksum made right again.
std::string withLastGranule(const std::string& file, uint64_t granule)
{
    size_t last = file.rfind("OggS");
    std::string out = file;
    std::string page = out.substr(last);
    for (int i = 0; i < 8; ++i)
        page[6 + i] = char((granule >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = 0;
    const uint32_t crc = oggCrc(page);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = char((crc >> (8 * i)) & 0xFF);
    return out.replace(last, std::string::npos, page);
}

TEST_F(AudioLoaderOggTest, DecodedLoadEqualsOggdec)
{
    struct Case
    {
        uint32_t rate, channels;
        uint64_t frames;
        uint32_t format;
    } cases[] = {{44100, 2, 100000, AudioFormat::Stereo16},
                 {22050, 1, 22050, AudioFormat::Mono16},
                 {48000, 2, 1, AudioFormat::Stereo16},
                 {8000, 1, 8000 * 3 + 17, AudioFormat::Mono16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.frames));
        const std::string file = makeOgg("d.ogg", c.rate, c.channels, c.frames);
        AudioBufferDesc desc;
        ASSERT_TRUE(AudioLoaderRegistry::loadOggDecoded(file.c_str(), desc));
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.sampleRate, c.rate);
        EXPECT_EQ(desc.numChannels, c.channels);
        EXPECT_EQ(desc.numFrames, soxiFrames(file));
        const std::string reference = oggdecRaw(file);
        ASSERT_EQ(desc.dataSize, reference.size());
        EXPECT_EQ(memcmp(desc.data.get(), reference.data(), reference.size()), 0);
    }
}

TEST_F(AudioLoaderOggTest, DecodedLoadRefusesWhatItCannotHold)
{
    test::LogCapture log;
    AudioBufferDesc desc;
    // Three channels have no 16-bit format of the engine.
    const std::string wav = makeTone("three.wav", 8000, 3, 16, 800);
    test::runCommand("oggenc -Q -o '" + path("three.ogg") + "' '" + wav + "' 2>&1");
    EXPECT_FALSE(AudioLoaderRegistry::loadOggDecoded(path("three.ogg").c_str(), desc));
    EXPECT_EQ(desc.data, nullptr);
    test::writeFile(path("junk.ogg"), std::string(5000, 'x'));
    EXPECT_FALSE(AudioLoaderRegistry::loadOggDecoded(path("junk.ogg").c_str(), desc));
    EXPECT_FALSE(AudioLoaderRegistry::loadOggDecoded(path("missing.ogg").c_str(), desc));
    // Cut short: what decodes is kept, nothing beyond it.
    const std::string whole = test::readFile(makeOgg("cut.ogg", 44100, 2, 44100 * 2));
    test::writeFile(path("cut.ogg"), whole.substr(0, whole.size() / 2));
    if (AudioLoaderRegistry::loadOggDecoded(path("cut.ogg").c_str(), desc)) {
        EXPECT_LT(desc.dataSize, 44100u * 2 * 4);
    }
}

TEST_F(AudioLoaderOggTest, DecodedLoadDoesNotTrustTheClaimedLength)
{
    // Five seconds make several audio pages, so the last granule alone sets the length.
    const std::string original = test::readFile(makeOgg("g.ogg", 44100, 2, 220500));
    const std::string reference = oggdecRaw(path("g.ogg"));
    struct Case
    {
        const char* name;
        uint64_t granule;
        bool loads;
    } cases[] = {
        {"an hour claimed", 44100ull * 3600, true},       // 635 MB by the header: only the real data is kept
        {"beyond 32 bits", 44100ull * 3600 * 24, false},  // refused, not wrapped
        {"beyond 64-bit seconds", 1ull << 62, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(path("claim.ogg"), withLastGranule(original, c.granule)));
        AudioBufferDesc desc;
        ASSERT_EQ(AudioLoaderRegistry::loadOggDecoded(path("claim.ogg").c_str(), desc), c.loads);
        if (!c.loads) {
            EXPECT_EQ(desc.data, nullptr);
            continue;
        }
        // libvorbisfile ends the last page where its granule says; the samples before it
        // are the ones oggdec gives for the untouched file.
        ASSERT_GE(desc.dataSize, reference.size() - 2048 * 4);
        EXPECT_EQ(memcmp(desc.data.get(), reference.data(), std::min<size_t>(desc.dataSize, reference.size())), 0);
        EXPECT_LE(desc.dataSize, reference.size() + 4096 * 4);
    }
}

TEST_F(AudioLoaderOggTest, PageIntegrityGate)
{
    const std::string file = test::readFile(makeOgg("p.ogg", 22050, 2, 22050 * 2));
    const size_t second = file.find("OggS", 4);
    ASSERT_NE(second, std::string::npos);
    std::string flipped = file;
    flipped[second + 40] = char(flipped[second + 40] ^ 0x10);
    std::string between = file;
    between.insert(second, "junk");
    struct Case
    {
        const char* name;
        std::string bytes;
        bool intact;
    } cases[] = {
        {"as written", file, true},
        {"cut in the last page", file.substr(0, file.size() - 100), true},
        {"a flipped bit in a page", flipped, false},
        {"bytes between pages", between, false},
        {"no page at all", std::string(200, 'n'), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioLoaderOGG::arePagesIntact(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                 uint32_t(c.bytes.size())),
                  c.intact);
        // A broken page keeps the bytes but gives no stream numbers, and no stream.
        if (c.intact || c.bytes.size() < 100)
            continue;
        ASSERT_TRUE(test::writeFile(path("broken.ogg"), c.bytes));
        AudioBufferDesc desc;
        EXPECT_TRUE(AudioLoaderRegistry::loadCompressed(path("broken.ogg").c_str(), desc, AudioFormat::OggVorbis));
        EXPECT_EQ(desc.numFrames, 0u);
        EXPECT_EQ(desc.sampleRate, 0u);
    }
}

TEST_F(AudioLoaderOggTest, ChunkSizesFromTheStreamRate)
{
    struct Case
    {
        uint64_t fileSize;
        double totalSeconds, bufferSeconds;
        uint32_t channels;
        double bytesPerBuffer;
        uint32_t chunk;
    } cases[] = {
        {160000, 10.0, 1.0, 2, 16000.0, 64000},       // the ordinary case
        {160001, 10.0, 1.0, 2, 16000.1, 64000},       // rounded down to whole stereo frames
        {160002, 10.0, 1.0, 1, 16000.2, 64000},       // whole mono frames
        {100000, 10.0, 0.001, 2, 10.0, 4096},         // tiny buffers: the floor keeps the chunk usable
        {100000, 0.0, 1.0, 2, 0.0, 4096},             // no length: nothing to size by
        {100000, -131.0, 1.0, 2, 0.0, 4096},          // libvorbisfile's error code as a length
        {100000, 10.0, 0.0, 2, 0.0, 4096},            // no buffer length
        {4000000000ull, 1.0, 2.0, 2, 8e9, 0},         // beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " " + std::to_string(c.totalSeconds));
        const double perBuffer = AudioLoaderOGG::getCompressedBytesPerBuffer(c.fileSize, c.totalSeconds, c.bufferSeconds);
        EXPECT_NEAR(perBuffer, c.bytesPerBuffer, 1e-6);
        EXPECT_EQ(AudioLoaderOGG::getChunkSizeFor(perBuffer, c.channels), c.chunk);
    }
}

// The table's ordinary row on a real stream: ten seconds of stereo in exactly 160000 bytes
// (a held bitrate, padded to the byte with a comment) read in buffers of one second.
TEST_F(AudioLoaderOggTest, ATenSecondStereoFileOf160000BytesStreamsInChunksOf64000)
{
    constexpr uint64_t Frames = 441000;
    const std::string wav = makeTone("ten.src.wav", 44100, 2, 16, Frames);
    const std::string file = path("ten.ogg");
    uint64_t size = 0;
    int64_t pad = 0;
    for (int attempt = 0; attempt < 8 && size != 160000; ++attempt) {
        int code = 0;
        test::runCommand("oggenc -Q -b 120 -m 120 -M 120 --managed -c pad=" + std::string(size_t(pad), 'p') +
                             " -o '" + file + "' '" + wav + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
        size = test::readFile(file).size();
        pad += int64_t(160000) - int64_t(size);
        ASSERT_GE(pad, 0) << "the held bitrate alone passes 160000 bytes";
    }
    ASSERT_EQ(size, 160000u);
    ASSERT_EQ(soxiFrames(file), Frames);
    EXPECT_NEAR(AudioLoaderOGG::getCompressedBytesPerBuffer(size, 10.0, 1.0), 16000.0, 1e-9);

    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 1.0f, desc));
    EXPECT_EQ(desc.format, AudioFormat::StereoFloat);
    EXPECT_EQ(loader.getChunkSize(), 64000u);
    EXPECT_EQ(loader.getFramesPerBuffer(), 44100u);
    EXPECT_EQ(loader.getBufferSize(), 44100u * 2 * 4);
    // The whole stream comes through the 64000-byte reads, up to the last block.
    const std::vector<float> got = readStream(loader, 2, 44100, Frames * 2);
    EXPECT_GE(got.size() / 2 + 2048, Frames);
    EXPECT_LE(got.size() / 2, Frames + 2048);
}

TEST_F(AudioLoaderOggTest, OpenReadsStreamInfoAndComments)
{
    const std::string file =
        makeOgg("s.ogg", 44100, 2, 44100 * 3, "-c title=Song -c ARTIST=Band -c Album=Record -c TITLE=Later");
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 1.0f, desc));
    EXPECT_EQ(desc.format, AudioFormat::StereoFloat);
    EXPECT_EQ(desc.sampleRate, 44100u);
    EXPECT_EQ(desc.numChannels, 2u);
    EXPECT_EQ(desc.streamedData, &loader);
    EXPECT_STREQ(loader.getTitle(), "Later"); // a later comment overwrites an earlier one
    EXPECT_STREQ(loader.getArtist(), "Band");
    EXPECT_STREQ(loader.getAlbum(), "Record");
    EXPECT_EQ(loader.getBufferSize(), 44100u * 2 * 4);
    const uint64_t size = test::readFile(file).size();
    // Four seconds' worth of a three-second file: the chunk is cut to the file.
    EXPECT_EQ(loader.getChunkSize(), std::min<uint64_t>(AudioLoaderOGG::getChunkSizeFor(double(size) / 3.0, 2),
                                                        std::max<uint64_t>(size, AudioLoaderOGG::MinChunkSize)));
    EXPECT_LE(loader.getChunkSize(), std::max<uint64_t>(size, AudioLoaderOGG::MinChunkSize));

    AudioLoaderOGG lower;
    const std::string song = makeOgg("t.ogg", 8000, 1, 8000, "-c title=Song");
    ASSERT_TRUE(lower.open(song.c_str(), desc));
    EXPECT_STREQ(lower.getTitle(), "Song");
    EXPECT_STREQ(lower.getArtist(), "");
    EXPECT_EQ(desc.format, AudioFormat::MonoFloat);
}

TEST_F(AudioLoaderOggTest, StreamedSamplesMatchOggdec)
{
    // Buffer lengths of a second and of a millisecond: the short one has a chunk floor and
    // a decoded block that grows to whole Vorbis frames.
    struct Case
    {
        uint32_t rate, channels;
        uint64_t frames;
        float bufferSeconds;
        uint32_t readFrames;
    } cases[] = {{44100, 2, 44100 * 2 + 5, 1.0f, 4096}, {22050, 1, 30000, 0.001f, 700}, {8000, 2, 9000, 0.25f, 333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + " " + std::to_string(c.bufferSeconds));
        const std::string file = makeOgg("r.ogg", c.rate, c.channels, c.frames);
        const std::vector<int16_t> reference = asSamples(oggdecRaw(file));
        AudioLoaderOGG loader;
        AudioBufferDesc desc;
        ASSERT_TRUE(openStream(loader, file, c.bufferSeconds, desc));
        EXPECT_GE(loader.getChunkSize(), AudioLoaderOGG::MinChunkSize);
        const std::vector<float> got = readStream(loader, c.channels, c.readFrames, c.frames * 2);
        // The push decoder ends on the last whole frame; it neither loses nor invents more
        // than one Vorbis block.
        ASSERT_GE(got.size() + 2048 * c.channels, reference.size());
        EXPECT_LE(got.size(), reference.size() + 2048 * c.channels);
        const size_t n = std::min(got.size(), reference.size());
        size_t off = 0;
        for (size_t i = 0; i < n; ++i)
            if (std::fabs(got[i] * 32768.0f - reference[i]) > 3.0f)
                ++off;
        EXPECT_EQ(off, 0u);
    }
}

TEST_F(AudioLoaderOggTest, RewindStartsTheDataAgain)
{
    const std::string file = makeOgg("w.ogg", 22050, 1, 22050);
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 1.0f, desc));
    const std::vector<float> first = readStream(loader, 1, 1000, 100000);
    loader.rewind();
    const std::vector<float> second = readStream(loader, 1, 1000, 100000);
    ASSERT_GT(first.size(), 20000u);
    // The data starts again from its first sample; the pass may end up to a block early.
    EXPECT_GT(second.size(), first.size() - 4096);
    EXPECT_LE(second.size(), first.size());
    size_t off = 0;
    for (size_t i = 0; i < second.size(); ++i)
        if (std::fabs(second[i] - first[i]) > 1e-4f)
            ++off;
    EXPECT_EQ(off, 0u);
}

// A rewind in the middle of a decoded Vorbis frame drops the rest of that frame: the next
// read starts at the first sample, not where the old frame left off.
TEST_F(AudioLoaderOggTest, RewindInsideADecodedFrameStartsAtTheFirstSample)
{
    const std::string file = makeOgg("v.ogg", 22050, 1, 22050);
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 1.0f, desc));
    const std::vector<float> start = readStream(loader, 1, 1000, 3000);
    ASSERT_EQ(start.size(), 3000u);
    // 333 frames leave a decoded frame half read.
    readStream(loader, 1, 333, 333);
    loader.rewind();
    const std::vector<float> again = readStream(loader, 1, 1000, 3000);
    ASSERT_EQ(again.size(), 3000u);
    EXPECT_EQ(again, start);
}

TEST_F(AudioLoaderOggTest, OpenRefusesWhatItCannotStream)
{
    test::LogCapture log;
    AudioBufferDesc desc;
    desc.bufferLength = 1.0f;
    struct Case
    {
        const char* name;
        std::string file;
        float bufferSeconds;
    } cases[] = {
        {"missing", path("missing.ogg"), 1.0f},
        {"junk", path("junk.ogg"), 1.0f},
        {"empty stream", path("empty.ogg"), 1.0f},
        {"three channels", path("three.ogg"), 1.0f},
        {"no buffer length", path("fine.ogg"), 0.0f},
    };
    test::writeFile(path("junk.ogg"), std::string(10000, 'j'));
    const std::string silence = path("empty.wav");
    test::runCommand("sox -q -n -r 8000 -c 1 -b 16 '" + silence + "' trim 0 0 2>&1");
    test::runCommand("oggenc -Q -o '" + path("empty.ogg") + "' '" + silence + "' 2>&1");
    const std::string three = makeTone("three.wav", 8000, 3, 16, 800);
    test::runCommand("oggenc -Q -o '" + path("three.ogg") + "' '" + three + "' 2>&1");
    makeOgg("fine.ogg", 8000, 1, 8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioLoaderOGG loader;
        AudioBufferDesc d;
        d.bufferLength = c.bufferSeconds;
        EXPECT_FALSE(loader.open(c.file.c_str(), d));
        EXPECT_EQ(d.streamedData, nullptr);
        bool ended = false;
        float sink[64];
        EXPECT_EQ(loader.read(sizeof(sink), sink, &ended), 0u);
        EXPECT_TRUE(ended);
    }
    EXPECT_EQ(AsyncFileReader::getLiveReaderCount(), 0u);
}

TEST_F(AudioLoaderOggTest, ReadOfLessThanAFrameGivesNothing)
{
    const std::string file = makeOgg("f.ogg", 8000, 2, 8000);
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 1.0f, desc));
    float sink[2];
    bool ended = false;
    EXPECT_EQ(loader.read(7, sink, &ended), 0u);
    EXPECT_FALSE(ended);
}

TEST_F(AudioLoaderOggTest, SilentDevicePullsTheStreamAsItWouldPlay)
{
    // A second of audio in quarter-second producer buffers: a source playing it once pulls
    // a buffer per quarter second and stops (rewinding the stream) when a short one comes.
    const std::string file = makeOgg("n.ogg", 8000, 1, 8000);
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(openStream(loader, file, 0.25f, desc));
    NullAudioDevice device;
    const std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(desc));
    EXPECT_EQ(buffer->getSize(), 2000u * 4);
    EXPECT_EQ(buffer->getFormat(), AudioFormat::MonoFloat);
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    const std::unique_ptr<IAudioSource> source(device.createSource(sourceDesc));
    NullAudioSource& silent = static_cast<NullAudioSource&>(*source);
    source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    silent.advance(125.0f);
    EXPECT_EQ(source->getPlayPosition(), 1000u);
    int passes = 0;
    while (source->isPlaying() && passes < 20) {
        silent.advance(250.0f);
        ++passes;
    }
    EXPECT_FALSE(source->isPlaying());
    EXPECT_LE(passes, 6);
    EXPECT_EQ(source->getPlayPosition(), 0u);
}
} // namespace
