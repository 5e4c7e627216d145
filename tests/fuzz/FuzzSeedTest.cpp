// The fuzz targets' committed seeds: every target (found by its source file) has a corpus of
// small files, each corpus replays through its target in this sanitizer build, and every seed
// of a target listed below is accepted by its parser's real entry point, so the seeds stay
// valid as formats grow. A new target needs only its corpus; a line in the table below adds
// the acceptance check.
#include "base/2d/ImageUtilCodecs.h"
#include "base/2d/ImageUtilDDS.h"
#include "base/2d/ImageUtilHDR.h"
#include "base/2d/ImageUtilJPEG.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/2d/ImageUtilTextureFile.h"
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/io/AesCipher.h"
#include "base/io/CompressedFileArchive.h"
#include "base/io/CryptoFileArchive.h"
#include "base/io/CustomCipher.h"
#include "base/io/FileDigestCache.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/LZMAUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/RLEUtil.h"
#include "base/misc/BitVector.h"
#include "base/io/ZIPFileArchive.h"
#include "base/io/ZlibUtil.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugFileServerClient.h"
#include "base/scripting/debugger/TCPDebugListener.h"
#include "base/scripting/debugger/TCPDebugPacketFramer.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptChunkFormat.h"
#include "base/string/StringUtilUtf8.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/physics/Bt2TriangleMeshCooking.h"
#include "engine/render/TextureFont.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/AnimationFileReader.h"
#include "engine/scene/ShapesFileReader.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "fuzz/DebuggerRecords.h"
#include "fuzz/DensityMapFuzzLayout.h"
#include "tests/base/scripting/debugger/DebuggerTestSupport.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// "A few small valid inputs": a seed past this is a fixture that slows every run.
constexpr size_t MaxSeedSize = 8 * 1024;

const std::string FuzzDir = std::string(ENGINE_SOURCE_DIR) + "/fuzz";

// Cuts the four characters of ".cpp" from the file name, so "wave_loader_fuzz.cpp" gives
// "wave_loader_fuzz". That name also has to be the corpus folder, the stem of a dictionary and the
// start of the replay program's name. The list is sorted because a directory is walked in no fixed
// order.
std::vector<std::string> fuzzTargets()
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(FuzzDir)) {
        const std::string file = entry.path().filename().string();
        if (entry.is_regular_file() && file.ends_with("_fuzz.cpp"))
            names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the error code so that a missing corpus folder gives an empty list instead of an
// exception. EveryTargetHasACorpusOfSmallSeeds then reports it under the target's name.
std::vector<fs::path> seedsOf(const std::string& target)
{
    std::vector<fs::path> seeds;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(FuzzDir + "/corpus/" + target, ec))
        if (entry.is_regular_file())
            seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The seed as a file the engine opens by path.
class SeedFile
{
public:
    explicit SeedFile(const std::string& bytes, const std::string& name = "seed")
    {
        // A static local is initialised once, so the loader is added with the first SeedFile of
        // the process and not again for later ones. The comma expression gives the call a value to
        // store.
        static const bool served = (FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10)), true);
        (void)served;
        m_path = m_dir.file(name);
        test::writeFile(m_path, bytes);
    }
    const char* path() const { return m_path.c_str(); }
    std::string directory() const { return m_dir.path() + "/"; }

private:
    test::TempDir m_dir;
    std::string m_path;
};

// A reader, given the bytes, their size and the record, that leaves a picture of some size.
std::function<bool(const std::string&)> imageCheck(std::function<bool(const uint8_t*, size_t, ImageData&)> load)
{
    // The loader is captured by copy, because the returned function is kept in the table long
    // after imageCheck has ended.
    return [load](const std::string& bytes) {
        ImageData record;
        const bool loaded = load(bytesOf(bytes), bytes.size(), record);
        // The pixels are released on success and on failure alike, so a loader that sets data has
        // to allocate it with new[]. The width is still read afterwards, as it lies in the record
        // itself.
        delete[] record.data;
        return loaded && record.width > 0;
    };
}

bool acceptsWave(const std::string& bytes)
{
    const SeedFile file(bytes);
    AudioBufferDesc desc;
    return AudioLoaderRegistry::loadWave(file.path(), desc);
}

bool acceptsOgg(const std::string& bytes)
{
    const SeedFile file(bytes);
    AudioBufferDesc desc;
    // A file that opens but decodes to no frames is refused.
    return AudioLoaderRegistry::loadOggDecoded(file.path(), desc) && desc.numFrames > 0;
}

// The keys the archive targets open their inputs with.
constexpr uint64_t KeyWord1 = 0x0123456789abcdefull;
constexpr uint64_t KeyWord2 = 0xfedcba9876543210ull;

bool acceptsCipherBuffer(const std::string& bytes)
{
    const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    AesCipher aes(128, key);
    CustomCipher custom(KeyWord1, KeyWord2);
    // The extra byte keeps data() a usable pointer when the seed is empty.
    std::vector<uint8_t> out(bytes.size() + 1);
    // The length decides which cipher is tried. A seed of 24 bytes is no multiple of 16, so the
    // block cipher alone gets it and must return more than 16 bytes. With 32 bytes AES is tried
    // first and must return at least 16, and the other cipher has to return more than 24. For
    // length 0 the unsigned 0 - 8 wraps to 4294967288, so the second half cannot accept an empty
    // seed.
    const int32_t length = int32_t(bytes.size());
    // A good pad of either cipher: AES keeps at most 15 bytes fewer, the block cipher 7.
    return (length % 16 == 0 && aes.decryptCBC(bytesOf(bytes), length, out.data()) >= std::max(0, length - 16)) ||
           (length % 8 == 0 && custom.decrypt(bytesOf(bytes), uint32_t(length), out.data()) > uint32_t(length) - 8);
}

bool acceptsCryptoArchive(const std::string& bytes)
{
    // A first byte 0 takes the rest as it is.
    if (bytes.empty() || bytes[0] != 0)
        return false;
    // The leading byte is a selector and not part of the archive, so the file starts with the
    // second byte.
    const SeedFile file(bytes.substr(1));
    CryptoFileArchive archive(file.path(), KeyWord1, KeyWord2, 128, "fuzz-archive-key-0123456789abcde");
    return archive.isOpen() && archive.getNumEntries() > 0;
}

// Reads the directory twice: the records are decoded straight from the seed to learn path and
// plain size, then the same entries are opened by path through the archive. An archive that opens
// with no entries passes, as the loop has nothing to check.
bool acceptsPak(const std::string& bytes)
{
    const SeedFile file(bytes);
    // Entries are found below the folder the archive is mounted at: its own.
    CompressedFileArchive archive(file.path(), file.directory().c_str());
    if (!archive.isOpen())
        return false;
    // Every entry the directory lists is served whole.
    for (uint32_t i = 0; i < archive.getNumEntries(); ++i) {
        // The index is widened before the multiplication so that a large entry count cannot
        // overflow 32 bits. The bounds check below has to come before decodeRecord, which gets a
        // bare pointer without a length.
        const size_t at = CompressedFileArchive::HeaderSize + size_t(i) * CompressedFileArchive::RecordSize;
        CompressedFileArchive::Entry entry;
        if (at + CompressedFileArchive::RecordSize > bytes.size() ||
            !CompressedFileArchive::decodeRecord(bytesOf(bytes) + at, entry))
            return false;
        std::unique_ptr<File> entryFile(archive.openFile(entry.path.c_str()));
        // The buffer is one byte larger than the entry, and the read asks for all of it. An entry
        // of 100 bytes is asked for 101 and must give exactly 100, so both a short and an overlong
        // entry are noticed.
        std::vector<uint8_t> plain(entry.plainSize + 1);
        if (!entryFile || entryFile->read(plain.data(), uint32_t(plain.size())) != int32_t(entry.plainSize))
            return false;
    }
    return true;
}

bool acceptsZip(const std::string& bytes)
{
    const SeedFile file(bytes, "seed.zip");
    ZIPFileArchive archive(file.path(), true);
    return archive.isOpen() && archive.getNumIndexedEntries() > 0;
}

bool acceptsCompressedBuffer(const std::string& bytes)
{
    if (bytes.size() < 4)
        return false;
    // The first four bytes hold the expected plain size, and the mask keeps the low 18 bits of it.
    // Whatever the seed says, at most 262143 bytes are allocated, plus one that keeps the buffer
    // non-empty for a size of 0. The compressed data starts at byte 4.
    const uint32_t expected = FileReadUtil::getUInt32LE(bytesOf(bytes)) & 0x3FFFF;
    const uint32_t length = uint32_t(bytes.size() - 4);
    std::vector<uint8_t> out(expected + 1);
    uint32_t produced = 0;
    // LZMA is tried first and zlib only if that fails, into the same buffer. The zlib call reports
    // how much it produced, and a stream that ends early is refused by comparing that with the
    // expected size.
    return LZMAUtil::uncompress(bytesOf(bytes) + 4, length, out.data(), expected) ||
           (ZlibUtil::uncompress(bytesOf(bytes) + 4, length, out.data(), expected, produced) && produced == expected);
}

bool acceptsDigestCache(const std::string& bytes)
{
    FileDigestCache whole;
    if (whole.loadFromBuffer(bytesOf(bytes), bytes.size()))
        return true;
    // Or the count and records behind a valid header, as the target also tries them.
    std::string file(24, '\0');
    // The header made here is 24 bytes long: the mark at 0, zeros from 4 to 7, the check from 8,
    // and the records from 24 on.
    std::memcpy(file.data(), "!NiZ", 4);
    file += bytes;
    // Has to follow the append: the check covers the bytes from 24 on, and appending may move the
    // string's memory, which would leave an earlier data() pointer dangling.
    FileDigestCache::computeCheck(bytesOf(file) + 24, bytes.size(), reinterpret_cast<uint8_t*>(file.data()) + 8);
    // A second cache, so that nothing the failed first load may have left takes part in this
    // attempt.
    FileDigestCache behindHeader;
    return behindHeader.loadFromBuffer(bytesOf(file), file.size());
}

bool acceptsLayout(const std::string& bytes)
{
    ConstantBufferLayout layout;
    // The return value is compared with the whole size, so bytes left over after the layout count
    // as a refusal. An empty seed is ruled out first, since a result of 0 would equal its size.
    return !bytes.empty() && layout.deserialize(bytesOf(bytes), uint32_t(bytes.size())) == bytes.size();
}

bool acceptsAnimation(const std::string& bytes)
{
    // Stand for the scene nodes an animation refers to. The lookup below knows the ids 0 to 3 and
    // answers null for higher ones, so a seed has to use one of these four to bind anything.
    TransformGroup nodes[4] = {TransformGroup("a"), TransformGroup("b"), TransformGroup("c"), TransformGroup("d")};
    uint32_t bound = 0;
    return AnimationFileReader::read(bytesOf(bytes), bytes.size(), "seed.anim",
                                     [&nodes](uint32_t id) { return id < 4 ? &nodes[id] : nullptr; }, &bound) &&
           bound > 0;
}

bool acceptsCookedTriangleMesh(const std::string& bytes)
{
    Bt2TriangleMeshCooking::Cooked cooked;
    return Bt2TriangleMeshCooking::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cooked);
}

bool acceptsShapes(const std::string& bytes)
{
    // A protected file reads as a folder's file or as an archive entry.
    for (bool encrypted : {false, true}) {
        shapestest::StringFile file(bytes, encrypted);
        // Queue and tables are new for each of the two attempts, so the second does not see what
        // the first has read.
        StreamQueue queue;
        ShapesFileReader::Tables tables;
        const bool read = ShapesFileReader::read(file, "seed.shapes", &queue, tables) && !tables.shapes.empty();
        // Runs after the result has been taken, because that looks at tables.shapes, and before
        // the return, so that the tables are released whether the read succeeded or not.
        tables.releaseAll();
        if (read)
            return true;
    }
    return false;
}

bool acceptsScene(const std::string& bytes)
{
    TerrainSceneElements::install();
    AudioSourceSceneElements::install();
    const SeedFile file(bytes, "seed.u3m");
    StreamQueue queue(StreamQueue::BlockingLoadCapacity);
    U3MLoad loader;
    const bool loaded = loader.load(file.path(), &queue, false, false, false);
    // The load has filled the queue on this same thread, so it is marked as ended and closed here
    // before the loop below drains it. The loop stops after 10000 steps even if processNext keeps
    // returning true, and the streaming state then tells whether the scene was finished.
    queue.markEnd();
    queue.setClosed(true);
    bool didWork = false;
    for (int step = 0; step < 10000 && queue.processNext(nullptr, nullptr, nullptr, didWork); ++step) {
    }
    // A file without a scene element is loaded without a root.
    std::unique_ptr<TransformGroup> root(loader.takeRoot());
    // Both are needed: the result of load itself, and the state reached once the queued work has
    // been processed.
    return loaded && loader.getStreamingState() == Streamable::StateFinished;
}

bool acceptsLua(const std::string& bytes)
{
    // The pointer is static, so one script system is created with the first seed and serves the
    // later ones too.
    static LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    return system->executeString(bytes.data(), uint32_t(bytes.size()), "seed", nullptr, 0);
}

// The options byte, then a script: a scrambled chunk comes out plain, and the markers of the
// chosen options are gone from a text.
bool acceptsPreprocessorInput(const std::string& bytes)
{
    if (bytes.size() < 2)
        return false;
    // The low three bits choose the options: a first byte of 13 gives 13 & 7 = 5, which is options
    // 0 and 2.
    const uint32_t options = uint8_t(bytes[0]) & 7u;
    std::string script = bytes.substr(1);
    // Works in place on a buffer whose size is passed by value, so the string keeps its length
    // whatever is changed in it.
    LuaScriptSystem::preprocessScript(script.data(), uint32_t(script.size()), options);
    // The three bytes are the signature of LuaJIT bytecode. The size is tested first so that the
    // version byte read below lies inside the script.
    if (script.size() >= ScriptChunkFormat::HeaderSize && script.compare(0, 3, "\x1BLJ") == 0)
        return script[ScriptChunkFormat::VersionOffset] == ScriptChunkFormat::PlainVersion;
    // Markers of options that were not chosen may stay in the text, so they are passed over here.
    // With options 5 the names at 0 and 2 are searched and the one at 1 is not.
    for (uint32_t bit = 0; bit < 3; ++bit)
        if ((options & (1u << bit)) != 0 &&
            script.find(std::string("--#") + ScriptChunkFormat::OptionNames[bit]) != std::string::npos)
            return false;
    return true;
}

bool acceptsXml(const std::string& bytes)
{
    // The first line is a property path and the rest is the document it is looked up in. With the
    // line break at index 5 the path is bytes 0 to 4 and the XML starts at 6. The document has to
    // load and also contain that property.
    const size_t newline = bytes.find('\n');
    if (newline == std::string::npos)
        return false;
    const std::string path = bytes.substr(0, newline);
    DomXMLFile xml;
    return xml.loadFromMemory(bytes.data() + newline + 1, bytes.size() - newline - 1, "seed", false, true) &&
           xml.hasProperty(path.c_str());
}

bool acceptsIndexPath(const std::string& bytes)
{
    // Builds a fixed tree of 13 nodes: the root, three children and three leaves below each. A
    // seed is accepted if its path leads to one of them.
    TransformGroup root("root");
    for (int i = 0; i < 3; ++i) {
        auto* child = new TransformGroup("child");
        root.insertChild(child, Node::InvalidIndex);
        for (int j = 0; j < 3; ++j)
            child->insertChild(new TransformGroup("leaf"), Node::InvalidIndex);
    }
    // The qualified call runs the ScenegraphNode version of the lookup even though root is a
    // TransformGroup, so the path has to be found by both.
    return root.findByIndexPath(bytes.c_str()) != nullptr &&
           root.ScenegraphNode::findByIndexPath(bytes.c_str()) != nullptr;
}

bool acceptsUtf8Text(const std::string& bytes)
{
    // A length of 0 is taken as the sign of text that is not well-formed UTF-8.
    if (StringUtil::utf8Length(bytes.c_str()) != 0)
        return true;
    // Latin-1 text is taken through its conversion.
    char* utf8 = nullptr;
    // The conversion hands its buffer back through utf8, which starts as null so that a call that
    // sets nothing is recognised. The buffer is released here with delete[], after the length has
    // been taken from it.
    StringUtil::latin1ToUtf8(bytes.c_str(), utf8, false);
    const bool converted = utf8 != nullptr && StringUtil::utf8Length(utf8) != 0;
    delete[] utf8;
    return converted;
}

// The four setting bytes, then well-formed text.
bool acceptsLayoutText(const std::string& bytes) { return bytes.size() > 4 && acceptsUtf8Text(bytes.substr(4)); }

bool acceptsFont(const std::string& bytes)
{
    TextureFont font("", "");
    return font.loadGlyphFile(bytesOf(bytes), bytes.size());
}

// Either whole framed packets, or a selector and records that fill the rest.
bool acceptsDebuggerBytes(const std::string& bytes)
{
    if (bytes.size() < 2)
        return false;
    TCPDebugPacketFramer framer;
    uint32_t space = 0;
    uint8_t* room = framer.getReceiveSpace(space);
    // The framed reading is tried only if the seed fits into the receive space in one piece.
    // Otherwise the bytes are read as records.
    if (space >= bytes.size()) {
        std::memcpy(room, bytes.data(), bytes.size());
        // The framer learns here how many bytes were written into its space, so the copy has to
        // come first.
        framer.commit(uint32_t(bytes.size()));
        std::unique_ptr<BitStream> packet;
        int packets = 0;
        while (framer.takePacket(packet) == TCPDebugPacketFramer::Result::Packet)
            ++packets;
        // Bytes still held mean that the seed ends inside a packet. It is then not taken as
        // framed, and the reading as records below decides.
        if (packets > 0 && framer.getHeldBytes() == 0)
            return true;
    }
    // Records until less than a byte is left.
    BitStream stream(bytesOf(bytes) + 1, uint32_t(bytes.size() - 1), false);
    // Counts the rounds the reader completes. A reader that returns true without having read a
    // round is not enough. The callback drops the variables, as nothing but the reading is tested.
    uint32_t rounds = 0;
    return readDebuggerRecords(stream, uint8_t(bytes[0]), 8, 64, [](const ScriptDebugVariable&) {}, rounds) &&
           rounds > 0;
}

// Selector 0: a command the script system receives (the full-log request answers itself);
// 1 to 4: a file-service reply its reader takes.
bool acceptsDebuggerCommand(const std::string& bytes)
{
    if (bytes.size() < 2)
        return false;
    BitStream packet(bytesOf(bytes) + 1, uint32_t(bytes.size() - 1), false);
    // The remainder maps any byte to one of the five readers: 12 % 5 = 2 reads a read reply, and
    // 4, 9 or 14 reach the default case.
    switch (uint8_t(bytes[0]) % 5) {
    case 0: {
        test::RecordingScriptSystem system;
        TCPDebugListener listener;
        listener.setBasePath("/profile/");
        listener.setScriptSystem(&system);
        test::LogCapture quiet;
        listener.dispatch(packet);
        // The result of dispatch has to be seen from its traces. Either a call was recorded, or
        // the packet's first byte names one of two kinds that are accepted without one. In both
        // cases fewer than 8 bits may be left, so padding within the last byte passes but a whole
        // unread byte does not.
        return (!system.calls().empty() || uint8_t(bytes[1]) == TCPDebugProtocol::FullLogRequestPacket ||
                uint8_t(bytes[1]) == TCPDebugProtocol::ConnectionOptionsPacket) &&
               packet.getNumberOfUnreadBits() < 8;
    }
    case 1: {
        TCPDebugUtil::FileOpenReply reply;
        return TCPDebugUtil::readOpenReply(packet, reply);
    }
    case 2: {
        std::vector<uint8_t> destination(64);
        int32_t status = 0;
        // The byte serves twice: it is the first byte of the packet and, modulo 64, the number of
        // bytes asked for. A value of 200 asks for 8, and the largest request of 63 still fits the
        // destination.
        return TCPDebugUtil::readReadReply(packet, uint8_t(bytes[1]) % 64, destination.data(), status);
    }
    case 3: {
        int32_t status = 0;
        std::vector<DirectoryEntry> entries;
        // A reply that lists nothing can be read but is refused as a seed.
        return TCPDebugUtil::readListReply(packet, status, entries) && !entries.empty();
    }
    default: {
        bool exists = false;
        return TCPDebugUtil::readExistsReply(packet, exists);
    }
    }
}

bool acceptsBdm(const std::string& bytes)
{
    if (bytes.size() < DensityMapFuzzLayout::Size)
        return false;
    // The layout is taken from the first Size bytes, hence the length check before it. It sets up
    // the store, and the bytes behind it are what the reader gets.
    const DensityMapFuzzLayout layout(bytesOf(bytes));
    ChunkedBitSquare store(layout.numChannels, layout.numRanges, layout.firsts);
    return store.readBdm(bytesOf(bytes) + DensityMapFuzzLayout::Size, uint32_t(bytes.size() - DensityMapFuzzLayout::Size));
}

bool acceptsBrle(const std::string& bytes)
{
    if (bytes.size() < DensityMapFuzzLayout::Size)
        return false;
    const DensityMapFuzzLayout layout(bytesOf(bytes));
    const SeedFile file(bytes.substr(DensityMapFuzzLayout::Size));
    BitVector* bits = nullptr;
    uint32_t width = 0, height = 0, bytesPerValue = 0;
    const bool read = RLEUtil::readFile(file.path(), bits, layout.numChannels, width, height, bytesPerValue);
    // Also reached when the read failed, so a vector that was allocated before the failure is
    // released. Deleting null does nothing.
    delete bits;
    return read && width > 0 && height > 0;
}

using Check = std::function<bool(const std::string& bytes)>;

// How each target's parser says it took a seed. A target missing here is still replayed.
// A foliage type file: XML under a foliageType root.
bool acceptsFoliageType(const std::string& bytes)
{
    DomXMLFile xml;
    // The order matters: the root name is fetched after a successful load and tested for null
    // before strcmp reads it.
    return xml.loadFromMemory(bytes.data(), bytes.size(), "seed", false, false) && xml.getRootName() != nullptr &&
           std::strcmp(xml.getRootName(), "foliageType") == 0;
}

const std::map<std::string, Check>& acceptanceChecks()
{
    using namespace std::placeholders;
    // The keys have to match the names from fuzzTargets, which EverySeedIsAcceptedByItsParser
    // checks. The image loaders take different arguments, so std::bind fixes the file name and any
    // trailing value and leaves the bytes, size and record that imageCheck passes on. The last
    // argument is written out because default arguments do not apply to a call through a function
    // pointer.
    static const std::map<std::string, Check> checks = {
        {"animation_file_fuzz", acceptsAnimation},
        {"archive_ciphers_fuzz", acceptsCipherBuffer},
        {"bdm_reader_fuzz", acceptsBdm},
        {"brle_reader_fuzz", acceptsBrle},
        {"constant_buffer_layout_fuzz", acceptsLayout},
        {"cooked_triangle_mesh_fuzz", acceptsCookedTriangleMesh},
        {"crypto_archive_fuzz", acceptsCryptoArchive},
        {"dds_reader_fuzz", imageCheck(std::bind(ImageUtil::loadDDS, "seed.dds", _1, _2, _3, 0u))},
        {"debugger_dispatch_fuzz", acceptsDebuggerCommand},
        {"debugger_packet_fuzz", acceptsDebuggerBytes},
        {"file_digest_cache_fuzz", acceptsDigestCache},
        {"foliage_type_fuzz", acceptsFoliageType},
        {"hdr_reader_fuzz", imageCheck(std::bind(ImageUtil::loadHDR, "seed.hdr", _1, _2, _3))},
        {"image_dispatch_fuzz", imageCheck(std::bind(ImageUtil::loadImageFromMemory, "seed.ast", _1, _2, _3, 0u))},
        {"index_path_fuzz", acceptsIndexPath},
        {"jpeg_reader_fuzz", imageCheck(std::bind(ImageUtil::loadJPEG, "seed.jpg", _1, _2, _3))},
        {"lua_chunk_fuzz", acceptsLua},
        {"lzma_buffer_fuzz", acceptsCompressedBuffer},
        {"ogg_open_fuzz", acceptsOgg},
        {"pak_archive_fuzz", acceptsPak},
        {"png_reader_fuzz", imageCheck(std::bind(ImageUtil::loadPNG, "seed.png", _1, _2, _3))},
        {"script_preprocess_fuzz", acceptsPreprocessorInput},
        {"shapes_file_fuzz", acceptsShapes},
        {"string_parsers_fuzz", acceptsUtf8Text},
        {"text_filter_fuzz", acceptsUtf8Text},
        {"text_layout_fuzz", acceptsLayoutText},
        {"texture_file_fuzz", imageCheck(std::bind(ImageUtil::loadTextureFile, "seed.ast", _1, _2, _3, 0u))},
        {"texture_font_fuzz", acceptsFont},
        {"u3m_load_fuzz", acceptsScene},
        {"wave_loader_fuzz", acceptsWave},
        {"web_image_overlay_fuzz",
         imageCheck(std::bind(ImageUtil::loadImageFromMemory, "seed.ast", _1, _2, _3, 0u))},
        {"xml_document_fuzz", acceptsXml},
        {"zip_archive_fuzz", acceptsZip},
    };
    return checks;
}
// name="value" or "value", the value a quoted text with \\, \" and \xAB escapes, then nothing
// but blanks.
bool isDictionaryEntry(const std::string& line)
{
    // Everything before the first quote has to be a name and an equals sign. In kw="a" the quote
    // is at 3 and the first character that is no name character is the '=' at 2, which is quote -
    // 1. In a b="x" that character is the blank at 1, so the line is refused.
    const size_t quote = line.find('"');
    if (quote == std::string::npos ||
        (quote > 0 && (line[quote - 1] != '=' ||
                       line.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                           quote - 1)))
        return false;
    for (size_t at = quote + 1; at < line.size(); ++at) {
        // Escaped quotes are skipped further down, so a quote met here closes the value.
        if (line[at] == '"')
            return line.find_first_not_of(" \t", at + 1) == std::string::npos;
        if (line[at] != '\\')
            continue;
        // The length is tested first, so that the three characters after the backslash exist
        // before they are read.
        const bool hex = at + 3 < line.size() && line[at + 1] == 'x' && std::isxdigit(uint8_t(line[at + 2])) &&
                         std::isxdigit(uint8_t(line[at + 3]));
        if (!hex && (at + 1 >= line.size() || (line[at + 1] != '\\' && line[at + 1] != '"')))
            return false;
        // Moves to the last character of the escape, and the loop's own step goes past it. For
        // \xAB with the backslash at 4, at becomes 7 and then 8. For an escaped quote it lands on
        // the quote and steps over it, so that one does not end the value.
        at += hex ? 3 : 1;
    }
    // The line ended without a closing quote.
    return false;
}
} // namespace

TEST(FuzzSeedTest, EveryTargetHasACorpusOfSmallSeeds)
{
    const std::vector<std::string> targets = fuzzTargets();
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(targets.empty()) << "no fuzz targets found in " << FuzzDir;
    for (const std::string& target : targets) {
        const std::vector<fs::path> seeds = seedsOf(target);
        EXPECT_FALSE(seeds.empty()) << target << " has no committed seeds in fuzz/corpus/" << target;
        for (const fs::path& seed : seeds) {
            const auto size = fs::file_size(seed);
            EXPECT_GT(size, 0u) << seed;
            EXPECT_LE(size, MaxSeedSize) << seed;
        }
    }
}

TEST(FuzzSeedTest, EverySeedIsAcceptedByItsParser)
{
    // The list is kept in a variable because begin and end must belong to the same vector, and two
    // calls of fuzzTargets would return two.
    const std::set<std::string> targets = [] {
        const std::vector<std::string> list = fuzzTargets();
        return std::set<std::string>(list.begin(), list.end());
    }();
    for (const auto& [target, accepts] : acceptanceChecks()) {
        // A check for a target that is gone would pass without testing anything.
        EXPECT_EQ(targets.count(target), 1u) << "no fuzz/" << target << ".cpp for its check";
        // A target without seeds passes here, as the loop does not run. The corpus test above
        // catches that case.
        for (const fs::path& seed : seedsOf(target)) {
            // Crash inputs kept with their mends are not valid inputs.
            if (seed.filename().string().starts_with("crash-"))
                continue;
            EXPECT_TRUE(accepts(test::readFile(seed.string()))) << seed << " is refused";
        }
    }
}

TEST(FuzzSeedTest, EveryCorpusReplaysThroughItsTarget)
{
    for (const std::string& target : fuzzTargets()) {
        const std::string program = std::string(FUZZ_REPLAY_DIR) + "/" + target + "_replay";
        // Ends the test at the first program that is missing, so the targets after it are not
        // replayed in that run.
        ASSERT_TRUE(fs::exists(program)) << program << " was not built";
        const std::vector<fs::path> seeds = seedsOf(target);
        // The Metal stage blobs' seeds run with the stand-in's compiler on, the fuzzer without.
        std::string command = std::string(target == "metal_shader_blob_fuzz" ? "BRAXEN_METAL_FUZZ_COMPILE=1 " : "") +
                              "timeout 300 '" + program + "'";
        // All seeds go to one run of the program. The quotes keep a path with blanks in one
        // argument, and the time limit of 300 seconds covers the whole corpus of the target.
        for (const fs::path& seed : seeds)
            command += " '" + seed.string() + "'";
        // Starts at a value that fails the check below, in case the call does not set it.
        int code = -1;
        const std::string output = test::runCommand(command + " 2>&1", &code);
        EXPECT_EQ(code, 0) << target << ":\n" << output;
        // An exit code of 0 does not show that the files were read. With 12 seeds the output has
        // to contain "replayed 12 inputs".
        EXPECT_NE(output.find("replayed " + std::to_string(seeds.size()) + " inputs"), std::string::npos)
            << target << ":\n" << output;
    }
}

// libFuzzer refuses a dictionary with a line it cannot read, and then does not fuzz at all.
TEST(FuzzSeedTest, DictionariesNameTargetsAndHoldOnlyEntries)
{
    const std::vector<std::string> targets = fuzzTargets();
    // With the error code a missing dict folder gives an empty walk instead of an exception, and
    // the count at the end of the test then fails.
    std::error_code ec;
    int dictionaries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(FuzzDir + "/dict", ec)) {
        const std::string name = entry.path().stem().string();
        EXPECT_EQ(entry.path().extension(), ".dict") << entry.path();
        EXPECT_NE(std::find(targets.begin(), targets.end(), name), targets.end()) << entry.path() << " names no target";
        ++dictionaries;
        std::istringstream lines(test::readFile(entry.path().string()));
        int entries = 0;
        std::string line;
        // The number is raised in the loop header, so blank lines and comments skipped by continue
        // are counted too and the message names the right line.
        for (int number = 1; std::getline(lines, line); ++number) {
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#')
                continue;
            // The leading blanks are cut off first, because isDictionaryEntry accepts nothing but
            // a name before the quote.
            EXPECT_TRUE(isDictionaryEntry(line.substr(start))) << entry.path() << ":" << number << ": " << line;
            ++entries;
        }
        // A dictionary that holds only comments or blank lines fails here.
        EXPECT_GT(entries, 0) << entry.path();
    }
    EXPECT_GT(dictionaries, 0);
}
