/*
 * Keeps compiled shader stages, constant-buffer layout sets and linked programs, each once, and
 * saves them to or loads them from an archive file. Ids, source digests and compiled digests map
 * to indices into the stage, layout-set and program vectors, so several names can share one entry.
 * Entries merged from an archive hold packed bytes and turn into device objects or layouts when
 * first requested. Loading parses the whole file into a ParsedArchive before it merges anything,
 * so damage leaves the store unchanged. If the device refuses stored shader code, reset drops the
 * stages and programs, and lookups miss until they are compiled again.
 */
#include "base/shader/ShaderProgramStore.h"

#include "base/io/ByteReader.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/LZMAUtil.h"
#include "base/io/MD5Util.h"
#include "base/log/LogManager.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderCreator.h"
#include "base/shader/ShaderArchiveDictionary.h"
#include "base/shader/ShaderArchiveFormat.h"
#include "base/shader/SymbolCodeTable.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace Format = ShaderArchiveFormat;

namespace
{
// What an archive file may be at most: its whole image is held in memory.
constexpr uint64_t MaxArchiveFileSize = 0x7FFFFFFF;

// Fixes the byte order to little-endian, which digests and archive tables depend on; parseArchive
// reads the same order.
void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    FileReadUtil::putUInt32LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The closing zero separates neighbouring texts in a digest record: without it "ab" followed by
// "c" would hash like "a" followed by "bc".
void appendText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

ShaderProgramStore::Digest digestOf(const uint8_t* bytes, uint64_t size)
{
    ShaderProgramStore::Digest digest{};
    MD5Util::computeDigest(bytes, static_cast<uint32_t>(size), digest.data());
    return digest;
}

// The count, then each layout's name, entry count and entries, as the archive keys sets.
ShaderProgramStore::Digest layoutSetDigest(uint32_t numLayouts, const ConstantBufferLayout* layouts)
{
    // Fields are appended one by one instead of copying structures, so padding bytes cannot
    // influence the digest. Changing the order or width of a field would stop new sets from
    // matching the digests in archives already written.
    std::vector<uint8_t> record;
    appendU32(record, numLayouts);
    for (uint32_t i = 0; i < numLayouts; ++i) {
        const ConstantBufferLayout& layout = layouts[i];
        appendText(record, layout.getName());
        appendU32(record, layout.getNumEntries());
        for (uint32_t e = 0; e < layout.getNumEntries(); ++e) {
            const ConstantBufferEntry& entry = layout.getEntry(e);
            appendText(record, entry.name);
            appendU16(record, entry.offset);
            record.push_back(entry.rows);
            record.push_back(entry.columns);
            appendU16(record, entry.arrayCount);
        }
    }
    return digestOf(record.data(), record.size());
}

// The stage number is hashed after the text, so identical text used for both stages gives two
// digests and two entries. The entry name is not part of it; ShaderManager uses one fixed name per
// stage number. Null text hashes like empty text.
ShaderProgramStore::Digest sourceDigest(const char* text, uint32_t stage)
{
    MD5Util::Context context;
    MD5Util::init(context);
    if (text != nullptr)
        MD5Util::update(context, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
    uint8_t stageBytes[4];
    FileReadUtil::putUInt32LE(stageBytes, stage);
    MD5Util::update(context, stageBytes, 4);
    ShaderProgramStore::Digest digest{};
    MD5Util::final(context, digest.data());
    return digest;
}

uint64_t elapsedUs(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// The caller's id bytes, which may be null when the length is 0.
std::string idText(const uint8_t* id, uint32_t length)
{
    return length > 0 ? std::string(reinterpret_cast<const char*>(id), length) : std::string();
}

// Rounds to the nearest kilobyte: 1535 bytes give 2047 / 1024 = 1, and 1536 give 2048 / 1024 = 2.
uint32_t kilobytes(uint64_t bytes)
{
    return static_cast<uint32_t>((bytes + 512) / 1024);
}

// Called only after the type has passed the switch in decompressEntry, so the last name can stand
// for the one remaining type.
const char* layerName(uint8_t type)
{
    return type == CT_LZMA ? "LZMA" : type == CT_DICT ? "CT_DICT" : "CT_MARKOV_HUFFMAN";
}

bool readDigest(ByteReader& reader, ShaderProgramStore::Digest& digest)
{
    const uint8_t* bytes = reader.take(Format::DigestSize);
    if (bytes != nullptr)
        std::memcpy(digest.data(), bytes, Format::DigestSize);
    return bytes != nullptr;
}

// A length byte and that many bytes; ids longer than any store keeps are damage.
bool readId(ByteReader& reader, std::string& id)
{
    uint8_t length = 0;
    const uint8_t* bytes = reader.u8(length) && length <= Format::MaxIdLength ? reader.take(length) : nullptr;
    if (bytes != nullptr)
        id.assign(reinterpret_cast<const char*>(bytes), length);
    return bytes != nullptr;
}

// Reads the stored bytes and then one type and size per layer, the order appendBlob writes.
// Callers must have checked numLayers against Format::MaxLayers, since it indexes the blob's layer
// array. The size limit bounds what decompressEntry later allocates.
bool readBlob(ByteReader& reader, uint32_t storedSize, uint32_t numLayers, ShaderProgramStore::CompressedBlob& blob)
{
    const uint8_t* bytes = reader.take(storedSize);
    if (bytes == nullptr)
        return false;
    blob.bytes.assign(bytes, bytes + storedSize);
    blob.numLayers = static_cast<uint8_t>(numLayers);
    for (uint32_t i = 0; i < numLayers; ++i)
        if (!reader.u8(blob.layers[i].type) || !reader.u32(blob.layers[i].size) ||
            blob.layers[i].size > Format::MaxRawSize)
            return false;
    return true;
}

void appendBlob(std::vector<uint8_t>& out, const ShaderProgramStore::CompressedBlob& blob)
{
    out.insert(out.end(), blob.bytes.begin(), blob.bytes.end());
    for (uint32_t i = 0; i < blob.numLayers; ++i) {
        out.push_back(blob.layers[i].type);
        appendU32(out, blob.layers[i].size);
    }
}

// Success means that the whole vector was written; a short count is a failure. An empty vector
// succeeds without touching the file.
bool writeAll(File& file, const std::vector<uint8_t>& bytes)
{
    return bytes.empty() || file.write(bytes.data(), static_cast<uint32_t>(bytes.size())) == int32_t(bytes.size());
}
} // namespace

// A whole archive file, checked and copied before any of it enters the store.
struct ShaderProgramStore::ParsedArchive
{
    struct LayoutSetRecord
    {
        Digest digest{};
        CompressedBlob blob;
    };
    // One compiled stage with every source digest and every pair of stage number and id that leads
    // to it.
    struct StageRecord
    {
        Digest digest{};
        CompressedBlob blob;
        std::vector<Digest> sourceDigests;
        std::vector<std::pair<uint32_t, std::string>> names;
    };
    struct ProgramRecord
    {
        // Vertex stage, fragment stage and layout set, as numbered in the file. mergeArchive
        // translates them into the store's own indices.
        ProgramKey key{};
        std::vector<std::string> ids;
    };

    std::vector<LayoutSetRecord> layoutSets;
    std::vector<StageRecord> stages;
    std::vector<ProgramRecord> programs;
    uint32_t scratchMemoryRequirement = 0;
    std::unique_ptr<ShaderArchiveDictionary> dictionary;
    std::unique_ptr<SymbolCodeTable> markovTree;
};

ShaderProgramStore::ShaderProgramStore(IShaderCompiler* compiler, IShaderCreator* creator)
    : m_creator(creator), m_compiler(compiler)
{
}

ShaderProgramStore::~ShaderProgramStore() = default;

// Looks for an existing stage in three steps, cheapest first: by name, by digest of the source,
// and after compiling by digest of the code. A hit at any step points the earlier keys at the
// stage found, so the next request stops sooner. A failed compile or creation takes back the keys
// added here, so that a later call tries again.
bool ShaderProgramStore::compileStage(uint32_t idLength, const uint8_t* id, const ShaderStageDesc& desc,
                                      IShaderObject*& shader)
{
    shader = nullptr;
    // The archive keeps the stage number of a name in one byte.
    if (idLength > Format::MaxIdLength || (idLength > 0 && id == nullptr) || desc.stage > 0xFF)
        return false;
    // The index the new stage will get. Keys are entered with it before the stage exists, which
    // saves a second lookup but obliges each failing path to erase or redirect them.
    const uint32_t next = getNumStages();
    uint64_t creationTimeUs = 0;
    auto name = m_stageNames.emplace(std::make_pair(desc.stage, idText(id, idLength)), next);
    if (!name.second)
        return getStage(name.first->second, shader, creationTimeUs);

    auto source = m_sourceDigests.emplace(sourceDigest(desc.text, desc.stage), next);
    if (!source.second) {
        // Redirected before getStage runs, because a refused blob makes getStage reset the store
        // and this iterator would then be invalid.
        name.first->second = source.first->second;
        return getStage(source.first->second, shader, creationTimeUs);
    }

    ShaderBlob blob;
    const bool compiled = m_compiler != nullptr && m_compiler->compileStage(desc, blob);
    // Takes ownership before the result is looked at, so the code is freed on each way out,
    // including a failed compile that left data behind.
    std::unique_ptr<uint8_t[]> blobOwner(blob.data);
    if (!compiled) {
        m_sourceDigests.erase(source.first);
        m_stageNames.erase(name.first);
        return false;
    }

    // Different sources can compile to the same code. The fresh copy is then dropped, and both the
    // source digest and the name move to the stage that already exists.
    auto compiledDigest = m_compiledDigests.emplace(digestOf(blob.data, blob.size), next);
    if (!compiledDigest.second) {
        source.first->second = compiledDigest.first->second;
        name.first->second = compiledDigest.first->second;
        return getStage(compiledDigest.first->second, shader, creationTimeUs);
    }

    std::unique_ptr<IShaderObject> object = m_creator->createShader(blob);
    if (!object) {
        m_compiledDigests.erase(compiledDigest.first);
        m_sourceDigests.erase(source.first);
        m_stageNames.erase(name.first);
        return false;
    }
    Stage stage;
    if (m_keepBlobs)
        keepBlob(blob.data, blob.size, stage.blob);
    // The stage has to be in the vector before adoptShader, which writes the object into
    // m_stages[next].
    m_stages.push_back(std::move(stage));
    shader = adoptShader(std::move(object), next);
    return true;
}

// Finds or creates the program for a pair of shaders and a layout set. An id already known returns
// its program without a look at the description; a new id with a known combination becomes another
// name for that program. Otherwise the device links a new one.
bool ShaderProgramStore::linkProgram(uint32_t idLength, const uint8_t* id, const ShaderProgramDesc& desc,
                                     IProgramObject*& program, uint32_t& numLayouts,
                                     const ConstantBufferLayout*& layouts)
{
    program = nullptr;
    numLayouts = 0;
    layouts = nullptr;
    if (idLength > Format::MaxIdLength || (idLength > 0 && id == nullptr))
        return false;
    const uint32_t next = getNumPrograms();
    uint64_t creationTimeUs = 0;
    auto programId = m_programIds.emplace(idText(id, idLength), next);
    if (!programId.second)
        return getProgram(programId.first->second, program, numLayouts, layouts, creationTimeUs);

    // Only shaders this store handed out since its last reset are found here. The map turns the
    // object back into its stage index, which is what the program key and the archive use.
    const auto vertex = m_shaderObjects.find(desc.vertexShader);
    const auto fragment = m_shaderObjects.find(desc.fragmentShader);
    uint32_t layoutSet = 0;
    if (vertex == m_shaderObjects.end() || fragment == m_shaderObjects.end() ||
        !addLayoutSet(desc.numLayouts, desc.layouts, layoutSet)) {
        m_programIds.erase(programId.first);
        return false;
    }

    auto key = m_programKeys.emplace(ProgramKey{vertex->second, fragment->second, layoutSet}, next);
    if (!key.second) {
        // As in compileStage, the id is redirected first: getProgram can end in a reset that
        // clears both maps.
        programId.first->second = key.first->second;
        return getProgram(key.first->second, program, numLayouts, layouts, creationTimeUs);
    }

    std::unique_ptr<IProgramObject> object = m_creator->createProgram(desc);
    if (!object) {
        m_programKeys.erase(key.first);
        m_programIds.erase(programId.first);
        return false;
    }
    // Recorded only after the device has accepted the program, so the vectors do not grow on
    // failure and index next is still the right one.
    Program entry;
    entry.object = object.get();
    entry.vertexStage = vertex->second;
    entry.fragmentStage = fragment->second;
    entry.layoutSet = layoutSet;
    m_programs.push_back(entry);
    m_programObjects.push_back(std::move(object));
    program = entry.object;
    // Returns the store's own copy of the layouts, which outlives the arrays in the caller's
    // description.
    return getLayoutSet(layoutSet, numLayouts, layouts);
}

bool ShaderProgramStore::findProgram(uint32_t idLength, const uint8_t* id, IProgramObject*& program,
                                     uint32_t& numLayouts, const ConstantBufferLayout*& layouts,
                                     uint64_t& creationTimeUs)
{
    program = nullptr;
    numLayouts = 0;
    layouts = nullptr;
    // Zeroed here because getProgram adds to it; it stays 0 when the program object already
    // exists.
    creationTimeUs = 0;
    if (idLength > 0 && id == nullptr)
        return false;
    const auto found = m_programIds.find(idText(id, idLength));
    return found != m_programIds.end() && getProgram(found->second, program, numLayouts, layouts, creationTimeUs);
}

// Compares the id bit by bit with the stored ids of the same length and copies out the closest.
// With two-byte ids, 0F 00 against 0F 01 differs in one bit, so 16 - 1 = 15 bits are equal. On a
// tie the first in map order stays. An id with no equal bit does not count, and out is left
// untouched when nothing is found.
bool ShaderProgramStore::findNearestId(uint32_t idLength, const uint8_t* id, uint8_t* out) const
{
    if (idLength == 0 || id == nullptr || out == nullptr || m_programIds.empty())
        return false;
    uint32_t best = 0;
    bool found = false;
    // The all-zero text is the start of the ids of this length, and the walk ends at the first id
    // of another length. It therefore depends on the map's order keeping ids of equal length
    // together.
    for (auto it = m_programIds.lower_bound(std::string(idLength, '\0'));
         it != m_programIds.end() && it->first.size() == idLength; ++it) {
        const auto* candidate = reinterpret_cast<const uint8_t*>(it->first.data());
        uint32_t differing = 0;
        for (uint32_t i = 0; i < idLength; ++i)
            differing += static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(candidate[i] ^ id[i])));
        const uint32_t equal = 8 * idLength - differing;
        if (equal > best) {
            best = equal;
            std::memcpy(out, candidate, idLength);
            found = true;
        }
    }
    return found;
}

std::vector<std::string> ShaderProgramStore::getProgramIds() const
{
    std::vector<std::string> ids;
    ids.reserve(m_programIds.size());
    for (const auto& entry : m_programIds)
        ids.push_back(entry.first);
    return ids;
}

// Returns the program at a valid index, building it on first use from its two stages and layout
// set. Entries made by linkProgram already hold an object; those merged from an archive do not
// until this point.
bool ShaderProgramStore::getProgram(uint32_t index, IProgramObject*& program, uint32_t& numLayouts,
                                    const ConstantBufferLayout*& layouts, uint64_t& creationTimeUs)
{
    // Copied: a stage the device refuses resets the store, and the entry with it.
    const Program entry = m_programs[index];
    if (!getLayoutSet(entry.layoutSet, numLayouts, layouts))
        return false;
    if (entry.object == nullptr) {
        IShaderObject* vertex = nullptr;
        IShaderObject* fragment = nullptr;
        // Gathers the creation time of both stages, and reaches the caller only if the program is
        // created too. Creating the program itself is not timed.
        uint64_t time = 0;
        if (!getStage(entry.vertexStage, vertex, time) || !getStage(entry.fragmentStage, fragment, time))
            return false;
        ShaderProgramDesc desc;
        desc.vertexShader = vertex;
        desc.fragmentShader = fragment;
        desc.numLayouts = numLayouts;
        desc.layouts = layouts;
        std::unique_ptr<IProgramObject> object = m_creator->createProgram(desc);
        if (!object)
            return false;
        // The index is still valid here: both getStage calls succeeded, so neither has reset the
        // store.
        m_programs[index].object = object.get();
        m_programObjects.push_back(std::move(object));
        creationTimeUs += time;
    }
    program = m_programs[index].object;
    return true;
}

// Returns the stage's device object, creating it from the kept code on first use. A false result
// may mean that the store has been reset, so callers must not use indices, iterators or references
// into stages and programs afterwards.
bool ShaderProgramStore::getStage(uint32_t index, IShaderObject*& shader, uint64_t& creationTimeUs)
{
    if (m_stages[index].object != nullptr) {
        shader = m_stages[index].object;
        return true;
    }
    Payload payload;
    if (!decompressEntry(m_stages[index].blob, payload))
        return false;
    ShaderBlob blob;
    // The payload may point straight into the stage's own bytes. It is used only up to
    // createShader, before a reset can free them; the cast serves the non-const field and does not
    // pass ownership.
    blob.data = const_cast<uint8_t*>(payload.data);
    blob.size = payload.size;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<IShaderObject> object = m_creator->createShader(blob);
    // Counted even when the device refuses the shader; unpacking the blob is not included.
    creationTimeUs += elapsedUs(start);
    if (!object) {
        // The archive's blobs do not suit this device: everything is compiled again.
        reset();
        return false;
    }
    shader = adoptShader(std::move(object), index);
    return true;
}

// Returns the index of an equal set if there is one, otherwise copies the layouts into a new one.
// Too many layouts, or a count without an array, fail before anything changes.
bool ShaderProgramStore::addLayoutSet(uint32_t numLayouts, const ConstantBufferLayout* layouts, uint32_t& index)
{
    if (numLayouts > Format::MaxLayouts || (numLayouts > 0 && layouts == nullptr))
        return false;
    const Digest digest = layoutSetDigest(numLayouts, layouts);
    const auto found = m_layoutSetDigests.find(digest);
    if (found != m_layoutSetDigests.end()) {
        index = found->second;
        return true;
    }
    LayoutSet set;
    // These layouts are usable at once, so getLayoutSet has nothing to unpack.
    set.ready = true;
    set.numLayouts = numLayouts;
    if (numLayouts > 0) {
        set.layouts = std::make_unique<ConstantBufferLayout[]>(numLayouts);
        for (uint32_t i = 0; i < numLayouts; ++i)
            set.layouts[i] = layouts[i];
    }
    if (m_keepBlobs) {
        // The payload starts with a byte for the number of layouts, followed by the serialized
        // layouts back to back, which is the form getLayoutSet reads.
        std::vector<uint8_t> payload(1, static_cast<uint8_t>(numLayouts));
        for (uint32_t i = 0; i < numLayouts; ++i) {
            const size_t at = payload.size();
            payload.resize(at + layouts[i].getSerializedSize());
            // The address is taken after the resize, because growing the vector may move its data.
            layouts[i].serialize(payload.data() + at);
        }
        keepBlob(payload.data(), static_cast<uint32_t>(payload.size()), set.blob);
    }
    index = getNumLayoutSets();
    m_layoutSets.push_back(std::move(set));
    m_layoutSetDigests.emplace(digest, index);
    return true;
}

// Hands out the layouts of a set, unpacking them the first time. The pointer refers to a
// separately allocated array, so it stays valid when the vector of sets grows; for a set without
// layouts it is null.
bool ShaderProgramStore::getLayoutSet(uint32_t index, uint32_t& numLayouts, const ConstantBufferLayout*& layouts)
{
    LayoutSet& set = m_layoutSets[index];
    if (!set.ready) {
        Payload payload;
        if (!decompressEntry(set.blob, payload))
            return false;
        const uint32_t count = payload.size > 0 ? payload.data[0] : 0;
        std::unique_ptr<ConstantBufferLayout[]> read;
        if (count > 0)
            read = std::make_unique<ConstantBufferLayout[]>(count);
        // Starts behind the count byte. A layout that cannot be read moves the position to size +
        // 1, which ends the loop and fails the check below.
        uint32_t position = 1;
        for (uint32_t i = 0; i < count && position <= payload.size; ++i) {
            const uint32_t used = read[i].deserialize(payload.data + position, payload.size - position);
            position = used > 0 ? position + used : payload.size + 1;
        }
        // The layouts must fill the payload exactly. With 101 bytes and two layouts of 40 and 60,
        // the position goes from 1 to 41 to 101 and is accepted; leftover bytes are as much an
        // error as missing ones.
        if (payload.size == 0 || position != payload.size) {
            LogManager::getInstance().printError("Error: Shader archive layout set %u cannot be read.\n", index);
            return false;
        }
        // Stored only after the whole payload was read, so a damaged set stays unready and reports
        // its error again on the next request.
        set.numLayouts = count;
        set.layouts = std::move(read);
        set.ready = true;
    }
    numLayouts = set.numLayouts;
    layouts = set.layouts.get();
    return true;
}

// Undoes the layers from last to first; each layer records the size before it was applied, so
// layers[0].size is the size of the plain data. For example, 400 stored bytes with an LZMA layer
// of 600 on top of a dictionary layer of 1000 are unpacked to 600 and then to 1000 bytes.
bool ShaderProgramStore::decompressEntry(const CompressedBlob& blob, Payload& payload) const
{
    const uint8_t* input = blob.bytes.data();
    uint32_t inputSize = static_cast<uint32_t>(blob.bytes.size());
    if (blob.numLayers == 0) {
        // Without layers nothing is copied: the payload points into the blob and must not be used
        // after the blob is gone or changed.
        payload.data = input;
        payload.size = inputSize;
        return true;
    }
    std::unique_ptr<uint8_t[]> current;
    // The index is signed so that the loop can end at -1.
    for (int32_t i = blob.numLayers - 1; i >= 0; --i) {
        const Layer& layer = blob.layers[i];
        std::unique_ptr<uint8_t[]> next = std::make_unique_for_overwrite<uint8_t[]>(layer.size > 0 ? layer.size : 1);
        bool decoded = false;
        switch (layer.type) {
        case CT_LZMA:
            decoded = LZMAUtil::uncompress(input, inputSize, next.get(), layer.size);
            break;
        case CT_DICT:
            if (!m_dictionary) {
                LogManager::getInstance().printError("No dictionary in shader archive - cannot decompress CT_DICT type\n");
                return false;
            }
            decoded = m_dictionary->decode(input, inputSize, next.get(), layer.size);
            break;
        case CT_MARKOV_HUFFMAN:
            if (!m_markovTree) {
                LogManager::getInstance().printError(
                    "No tree set in shader archive - cannot decompress CT_MARKOV_HUFFMAN type\n");
                return false;
            }
            decoded = m_markovTree->decode(input, inputSize, next.get(), layer.size);
            break;
        default:
            LogManager::getInstance().printError(
                "Unknown compression type in shader archive - cannot decompress %u type\n", layer.type);
            return false;
        }
        if (!decoded) {
            LogManager::getInstance().printError("Error: Damaged %s layer in shader archive - cannot decompress.\n",
                                                 layerName(layer.type));
            return false;
        }
        // The previous buffer is released here, not earlier, because the decoder was still reading
        // its input from it.
        current = std::move(next);
        input = current.get();
        inputSize = layer.size;
    }
    payload.owned = std::move(current);
    payload.data = payload.owned.get();
    payload.size = blob.layers[0].size;
    return true;
}

// Forgets stages and programs with all their keys, so that later requests miss and are compiled
// anew. Layout sets stay: they hold no device code, and pointers to them may be in use. Shader and
// program objects already handed out stay alive as well.
void ShaderProgramStore::reset()
{
    m_programs.clear();
    m_programIds.clear();
    m_programKeys.clear();
    m_stages.clear();
    m_stageNames.clear();
    m_sourceDigests.clear();
    m_compiledDigests.clear();
    // The stage numbers they map to are gone; the objects themselves stay owned.
    m_shaderObjects.clear();
}

// Takes ownership of the object and links it with its stage in both directions: the stage finds
// its shader, and linkProgram finds the stage from the shader. The stage must already exist.
IShaderObject* ShaderProgramStore::adoptShader(std::unique_ptr<IShaderObject> shader, uint32_t stage)
{
    IShaderObject* object = shader.get();
    m_stages[stage].object = object;
    m_shaderObjects[object] = stage;
    m_shaders.push_back(std::move(shader));
    return object;
}

// Packs the data if that makes it smaller, otherwise keeps it as it is with no layers. 1000 bytes
// packed to 400 are stored as 400 bytes with one layer of size 1000.
void ShaderProgramStore::keepBlob(const uint8_t* data, uint32_t size, CompressedBlob& blob) const
{
    uint8_t* packed = nullptr;
    uint32_t packedSize = 0;
    if (size > 0 && LZMAUtil::compressIfSmaller(data, size, packed, packedSize)) {
        std::unique_ptr<uint8_t[]> owner(packed);
        blob.bytes.assign(packed, packed + packedSize);
        blob.numLayers = 1;
        blob.layers[0].type = CT_LZMA;
        blob.layers[0].size = size;
    } else {
        blob.bytes.assign(data, data + size);
        blob.numLayers = 0;
    }
}

// Opens and checks an archive and adds its contents to the store. The alternative path is tried
// only if the first cannot be opened; a first file that opens but is refused ends the call. The
// store changes only in the last step, after the file has been parsed completely.
bool ShaderProgramStore::loadArchive(const char* path, const char* alternativePath, bool reportMissing, bool verbose)
{
    LogManager& log = LogManager::getInstance();
    FileManager& files = FileManager::getInstance();
    const bool haveAlternative = alternativePath != nullptr && alternativePath[0] != '\0';
    std::string name = path != nullptr ? path : "";
    std::unique_ptr<File> file(path != nullptr ? files.openFile(path, FileAccessMode::Read) : nullptr);
    if (!file && haveAlternative) {
        file.reset(files.openFile(alternativePath, FileAccessMode::Read));
        name = alternativePath;
    }
    if (!file) {
        if (reportMissing && haveAlternative)
            log.printError("Error: Shader archive '%s' cannot be found, and alt archive '%s' also cannot be found.\n",
                           path != nullptr ? path : "", alternativePath);
        else if (reportMissing)
            log.printError("Error: Shader archive '%s' cannot be found.\n", name.c_str());
        return false;
    }

    const int64_t reportedSize = file->getSize();
    // A cheap refusal before reading. A negative size passes this point, so the size is tested
    // again after the read, which guarantees that the header fields below lie within the image.
    if (reportedSize >= 0 && reportedSize < int64_t(Format::HeaderSize)) {
        log.printError("Error: Shader archive '%s' is corrupt.\n", name.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> image;
    int64_t size = 0;
    if (FileReadUtil::readWholeFile(*file, MaxArchiveFileSize, 0, image, size) != FileReadUtil::WholeFileResult::Read ||
        size < int64_t(Format::HeaderSize)) {
        log.printError("Error: Failed to read shader archive '%s'.\n", name.c_str());
        return false;
    }
    file.reset();

    if (std::memcmp(image.get() + Format::MagicOffset, Format::Magic, sizeof(Format::Magic)) != 0) {
        log.printError("Error: Shader archive '%s' is of an old incompatible type which does not contain a version "
                       "number.\n",
                       name.c_str());
        return false;
    }
    const uint32_t version = FileReadUtil::getUInt32LE(image.get() + Format::VersionOffset);
    // The previous version is still accepted; parseArchive handles its different flag positions,
    // and writeArchive writes the current version.
    if (version == Format::PreviousVersion) {
        log.printError("Info: Shader archive '%s' has version 6.  Updating to latest version.\n", name.c_str());
    } else if (version != Format::Version) {
        log.printError("Error: Shader archive '%s' has version %u. Expecting version %u.\n", name.c_str(), version,
                       Format::Version);
        return false;
    }
    if (verbose)
        log.printInfo("Loading shader archive '%s'. %u bytes compressed\n", name.c_str(), static_cast<uint32_t>(size));

    ParsedArchive parsed;
    if (!parseArchive(image.get(), static_cast<uint32_t>(size), parsed)) {
        log.printError("Error: Shader archive '%s' is corrupt.\n", name.c_str());
        return false;
    }
    mergeArchive(parsed);
    return true;
}

// Reads the tables of sizes and counts first and then the data they describe, in the same order.
// The image must hold at least a full header, which loadArchive has checked. Parsing writes only
// to parsed, so returning false at any point costs the store nothing.
bool ShaderProgramStore::parseArchive(const uint8_t* image, uint32_t size, ParsedArchive& parsed) const
{
    const bool previous = FileReadUtil::getUInt32LE(image + Format::VersionOffset) == Format::PreviousVersion;
    const uint32_t headerSize = FileReadUtil::getUInt32LE(image + Format::HeaderSizeOffset);
    const uint32_t numLayoutSets = FileReadUtil::getUInt32LE(image + Format::NumLayoutSetsOffset);
    const uint32_t numStages = FileReadUtil::getUInt32LE(image + Format::NumStagesOffset);
    const uint32_t numPrograms = FileReadUtil::getUInt32LE(image + Format::NumProgramsOffset);
    // The two versions keep these flags at different offsets, and the previous one has no scratch
    // memory field, so that requirement becomes 0.
    const uint8_t hasDictionary =
        image[previous ? Format::PreviousDictionaryFlagOffset : Format::DictionaryFlagOffset];
    const uint8_t hasTree = image[previous ? Format::PreviousTreeFlagOffset : Format::TreeFlagOffset];
    parsed.scratchMemoryRequirement = previous ? 0 : FileReadUtil::getUInt32LE(image + Format::ScratchMemoryOffset);
    if (headerSize < Format::HeaderSize || hasDictionary > 1 || hasTree > 1)
        return false;

    ByteReader tables(image, size);
    // The header size comes from the file because the padded capability text counts as part of the
    // header and is skipped with it. Here and below, a count is tested with fits before the vector
    // is resized, so a damaged count is refused instead of causing a huge allocation.
    if (!tables.skip(headerSize) || !tables.fits(numLayoutSets, Format::LayoutSetRecordSize))
        return false;
    parsed.layoutSets.resize(numLayoutSets);
    std::vector<std::array<uint32_t, 2>> layoutSetSizes(numLayoutSets);
    for (uint32_t i = 0; i < numLayoutSets; ++i)
        if (!tables.u32(layoutSetSizes[i][0]) || !tables.u32(layoutSetSizes[i][1]) ||
            layoutSetSizes[i][1] > Format::MaxLayers || !readDigest(tables, parsed.layoutSets[i].digest))
            return false;

    if (!tables.fits(numStages, Format::StageRecordSize))
        return false;
    parsed.stages.resize(numStages);
    // stored size, layer count, source digest count, name count
    std::vector<std::array<uint32_t, 4>> stageCounts(numStages);
    for (uint32_t i = 0; i < numStages; ++i) {
        std::array<uint32_t, 4>& counts = stageCounts[i];
        if (!tables.u32(counts[0]) || !tables.u32(counts[1]) || counts[1] > Format::MaxLayers ||
            !tables.u32(counts[2]) || !readDigest(tables, parsed.stages[i].digest) || !tables.u32(counts[3]))
            return false;
    }

    if (!tables.fits(numPrograms, Format::ProgramRecordSize))
        return false;
    parsed.programs.resize(numPrograms);
    std::vector<uint32_t> idCounts(numPrograms);
    for (uint32_t i = 0; i < numPrograms; ++i) {
        // Indices are compared with the table sizes here, so mergeArchive can use them without a
        // further check.
        ProgramKey& key = parsed.programs[i].key;
        if (!tables.u32(key[0]) || !tables.u32(key[1]) || !tables.u32(key[2]) || !tables.u32(idCounts[i]) ||
            key[0] >= numStages || key[1] >= numStages || key[2] >= numLayoutSets)
            return false;
    }

    // A second reader starts where the tables end. The stored sizes only make sense if the blobs
    // are visited in table order: layout sets, stages, then program ids, followed by the
    // dictionary and the tree.
    ByteReader data(image + tables.position(), size - tables.position());
    for (uint32_t i = 0; i < numLayoutSets; ++i)
        if (!readBlob(data, layoutSetSizes[i][0], layoutSetSizes[i][1], parsed.layoutSets[i].blob))
            return false;
    for (uint32_t i = 0; i < numStages; ++i) {
        ParsedArchive::StageRecord& stage = parsed.stages[i];
        const std::array<uint32_t, 4>& counts = stageCounts[i];
        // Every name takes at least its two length bytes.
        if (!readBlob(data, counts[0], counts[1], stage.blob) || !data.fits(counts[2], Format::DigestSize))
            return false;
        stage.sourceDigests.resize(counts[2]);
        // The results need no test, as the fits call above has already made sure that all these
        // digests are there.
        for (Digest& digest : stage.sourceDigests)
            readDigest(data, digest);
        if (!data.fits(counts[3], 2))
            return false;
        stage.names.resize(counts[3]);
        for (auto& name : stage.names) {
            uint8_t stageNumber = 0;
            if (!data.u8(stageNumber) || !readId(data, name.second))
                return false;
            name.first = stageNumber;
        }
    }
    for (uint32_t i = 0; i < numPrograms; ++i) {
        if (!data.fits(idCounts[i], 1))
            return false;
        parsed.programs[i].ids.resize(idCounts[i]);
        for (std::string& id : parsed.programs[i].ids)
            if (!readId(data, id))
                return false;
    }
    if (hasDictionary != 0) {
        parsed.dictionary = std::make_unique<ShaderArchiveDictionary>();
        if (!parsed.dictionary->read(data))
            return false;
    }
    if (hasTree != 0) {
        parsed.markovTree = std::make_unique<SymbolCodeTable>();
        if (!parsed.markovTree->load(data))
            return false;
    }
    return true;
}

// Adds the parsed entries to those the store already has. What exists wins: an equal digest, name,
// key or id keeps its present entry, and the new record only supplies further names for it. Stages
// and layout sets go first, because programs refer to them by index.
void ShaderProgramStore::mergeArchive(ParsedArchive& parsed)
{
    // Maps numbers in the file to indices in the store. If the store has 5 stages, and the file's
    // stage 0 equals stage 2 while its stage 1 is new, stageIndex becomes 2 and 5, and a program
    // using 0 and 1 is keyed with 2 and 5.
    std::vector<uint32_t> layoutSetIndex(parsed.layoutSets.size());
    for (size_t i = 0; i < parsed.layoutSets.size(); ++i) {
        auto entry = m_layoutSetDigests.emplace(parsed.layoutSets[i].digest, getNumLayoutSets());
        if (entry.second) {
            // Only the packed bytes are moved in; the set is unpacked when getLayoutSet first
            // needs it.
            LayoutSet set;
            set.blob = std::move(parsed.layoutSets[i].blob);
            m_layoutSets.push_back(std::move(set));
        }
        layoutSetIndex[i] = entry.first->second;
    }
    std::vector<uint32_t> stageIndex(parsed.stages.size());
    for (size_t i = 0; i < parsed.stages.size(); ++i) {
        ParsedArchive::StageRecord& record = parsed.stages[i];
        auto entry = m_compiledDigests.emplace(record.digest, getNumStages());
        if (entry.second) {
            Stage stage;
            stage.blob = std::move(record.blob);
            m_stages.push_back(std::move(stage));
        }
        const uint32_t index = entry.first->second;
        stageIndex[i] = index;
        for (const Digest& digest : record.sourceDigests)
            m_sourceDigests.emplace(digest, index);
        for (auto& name : record.names)
            m_stageNames.emplace(std::move(name), index);
    }
    for (ParsedArchive::ProgramRecord& record : parsed.programs) {
        const ProgramKey key{stageIndex[record.key[0]], stageIndex[record.key[1]], layoutSetIndex[record.key[2]]};
        auto entry = m_programKeys.emplace(key, getNumPrograms());
        if (entry.second) {
            Program program;
            program.vertexStage = key[0];
            program.fragmentStage = key[1];
            program.layoutSet = key[2];
            m_programs.push_back(program);
        }
        for (std::string& id : record.ids)
            m_programIds.emplace(std::move(id), entry.first->second);
    }
    // Blobs are unpacked long after this call, so the tables their layers depend on move into the
    // store. An archive without one leaves the present one in place.
    if (parsed.dictionary)
        m_dictionary = std::move(parsed.dictionary);
    if (parsed.markovTree)
        m_markovTree = std::move(parsed.markovTree);
    m_scratchMemoryRequirement = parsed.scratchMemoryRequirement;
}

// Builds the tables and data in memory, writes them behind an empty header, adds the dictionary
// and tree, and fills in the header at the end. The order of sections and fields has to match
// parseArchive.
bool ShaderProgramStore::writeArchive(const char* path, const char* capabilityText, bool storeSourceDigests,
                                      bool verbose)
{
    std::unique_ptr<File> file(path != nullptr ? FileManager::getInstance().openFile(path, FileAccessMode::Write)
                                               : nullptr);
    if (!file)
        return false;

    // Layout sets are numbered in ascending digest order.
    std::vector<uint32_t> layoutSetNumber(m_layoutSets.size());
    // Gives sets their number in the file. If set 1 has the smaller digest of two, it is written
    // first, so layoutSetNumber becomes 1 for set 0 and 0 for set 1. Stages and programs keep
    // their indices.
    std::vector<std::pair<const Digest*, uint32_t>> layoutSetOrder;
    for (const auto& [digest, index] : m_layoutSetDigests) {
        layoutSetNumber[index] = static_cast<uint32_t>(layoutSetOrder.size());
        layoutSetOrder.emplace_back(&digest, index);
    }
    // The maps lead from key to index; these vectors turn that around, so each stage or program
    // can be written with its own keys. The pointers refer to keys in the maps, which must not
    // change until the data is built.
    std::vector<Digest> compiledDigest(m_stages.size());
    for (const auto& [digest, index] : m_compiledDigests)
        compiledDigest[index] = digest;
    std::vector<std::vector<const Digest*>> sourceDigests(m_stages.size());
    if (storeSourceDigests)
        for (const auto& [digest, index] : m_sourceDigests)
            sourceDigests[index].push_back(&digest);
    std::vector<std::vector<const std::pair<uint32_t, std::string>*>> stageNames(m_stages.size());
    for (const auto& entry : m_stageNames)
        stageNames[entry.second].push_back(&entry.first);
    std::vector<std::vector<const std::string*>> programIds(m_programs.size());
    for (const auto& entry : m_programIds)
        programIds[entry.second].push_back(&entry.first);

    const std::string capability = capabilityText != nullptr ? capabilityText : "";
    // Rounds the text length up to a multiple of the alignment: were it 16, 50 characters would
    // take 64 bytes, and an empty text takes none.
    const uint32_t padded = static_cast<uint32_t>((capability.size() + Format::CapabilityAlignment - 1) /
                                                  Format::CapabilityAlignment * Format::CapabilityAlignment);
    // The header is reserved as zeros, so until it is written at the end the file does not start
    // with the magic.
    std::vector<uint8_t> out(Format::HeaderSize, 0);
    out.insert(out.end(), capability.begin(), capability.end());
    out.resize(Format::HeaderSize + padded, 0);

    for (const auto& [digest, index] : layoutSetOrder) {
        appendU32(out, static_cast<uint32_t>(m_layoutSets[index].blob.bytes.size()));
        appendU32(out, m_layoutSets[index].blob.numLayers);
        out.insert(out.end(), digest->begin(), digest->end());
    }
    uint64_t shaderBytes = 0;
    uint64_t shaderPlainBytes = 0;
    for (size_t i = 0; i < m_stages.size(); ++i) {
        const CompressedBlob& blob = m_stages[i].blob;
        appendU32(out, static_cast<uint32_t>(blob.bytes.size()));
        appendU32(out, blob.numLayers);
        appendU32(out, static_cast<uint32_t>(sourceDigests[i].size()));
        out.insert(out.end(), compiledDigest[i].begin(), compiledDigest[i].end());
        appendU32(out, static_cast<uint32_t>(stageNames[i].size()));
        shaderBytes += blob.bytes.size();
        // The first layer holds the plain size; a blob without layers is plain already.
        shaderPlainBytes += blob.numLayers > 0 ? blob.layers[0].size : blob.bytes.size();
    }
    for (size_t i = 0; i < m_programs.size(); ++i) {
        appendU32(out, m_programs[i].vertexStage);
        appendU32(out, m_programs[i].fragmentStage);
        // Programs must use the number within the file here, not the store's index, because the
        // sets were written in digest order.
        appendU32(out, layoutSetNumber[m_programs[i].layoutSet]);
        appendU32(out, static_cast<uint32_t>(programIds[i].size()));
    }

    for (const auto& entry : layoutSetOrder)
        appendBlob(out, m_layoutSets[entry.second].blob);
    for (size_t i = 0; i < m_stages.size(); ++i) {
        appendBlob(out, m_stages[i].blob);
        for (const Digest* digest : sourceDigests[i])
            out.insert(out.end(), digest->begin(), digest->end());
        for (const auto* name : stageNames[i]) {
            // One byte each is enough: compileStage refuses stage numbers above 255 and ids longer
            // than Format::MaxIdLength, and readId applies the same limit when the archive is
            // loaded.
            out.push_back(static_cast<uint8_t>(name->first));
            out.push_back(static_cast<uint8_t>(name->second.size()));
            out.insert(out.end(), name->second.begin(), name->second.end());
        }
    }
    for (size_t i = 0; i < m_programs.size(); ++i)
        for (const std::string* id : programIds[i]) {
            out.push_back(static_cast<uint8_t>(id->size()));
            out.insert(out.end(), id->begin(), id->end());
        }

    // Remembers a failure in any section while the later ones are still attempted.
    bool written = writeAll(*file, out);
    uint32_t dictionaryBytes = 0;
    uint32_t dictionaryPlainBytes = 0;
    uint32_t treeBytes = 0;
    uint32_t treePlainBytes = 0;
    if (m_dictionary)
        written = m_dictionary->write(*file, dictionaryBytes, dictionaryPlainBytes) && written;
    if (m_markovTree)
        written = m_markovTree->save(*file, treeBytes, treePlainBytes) && written;

    const uint32_t scratch = m_compiler != nullptr ? m_compiler->getScratchMemoryRequirement() : 0;
    // The order and widths of these fields have to agree with the offsets in ShaderArchiveFormat.
    // The header size includes the padded capability text, which was already written and is not
    // touched by this second write.
    std::vector<uint8_t> header(Format::Magic, Format::Magic + sizeof(Format::Magic));
    appendU32(header, Format::Version);
    appendU32(header, Format::HeaderSize + padded);
    appendU32(header, getNumLayoutSets());
    appendU32(header, getNumStages());
    appendU32(header, getNumPrograms());
    appendU32(header, scratch);
    header.push_back(m_dictionary ? 1 : 0);
    header.push_back(m_markovTree ? 1 : 0);
    appendU16(header, 0);
    written = file->seek(0) && writeAll(*file, header) && written;
    // The file is closed before the summary is logged.
    file.reset();

    if (verbose) {
        LogManager& log = LogManager::getInstance();
        const uint64_t numStages = m_stages.size();
        const uint64_t archiveBytes = out.size() + uint64_t(dictionaryBytes) + treeBytes;
        log.printInfo("Written shader archive to '%s'.\n", path);
        log.printInfo("  Archive bytes: %u KB\n", kilobytes(archiveBytes));
        // The averages are per stage, and a store without stages shows 0 instead of dividing by
        // zero.
        log.printInfo("  Shader bytes: %u KB (av %u B)\n", kilobytes(shaderBytes),
                      static_cast<uint32_t>(numStages > 0 ? shaderBytes / numStages : 0));
        log.printInfo("  Shader uncompressed bytes: %u KB (av %u B)\n", kilobytes(shaderPlainBytes),
                      static_cast<uint32_t>(numStages > 0 ? shaderPlainBytes / numStages : 0));
        log.printInfo("  Dictionary bytes: %u KB\n", kilobytes(dictionaryBytes));
        log.printInfo("  Dictionary uncompressed bytes: %u KB\n", kilobytes(dictionaryPlainBytes));
        log.printInfo("  Markov-Huffman tree bytes: %u KB\n", kilobytes(treeBytes));
        log.printInfo("  Markov-Huffman tree uncompressed bytes: %u KB\n", kilobytes(treePlainBytes));
        log.printInfo("  Num shaders: %u\n", getNumStages());
        log.printInfo("  Num programs: %u\n", getNumPrograms());
        log.printInfo("  Num cb layouts: %u\n", getNumLayoutSets());
        log.printInfo("  Num shader ids: %u\n", static_cast<uint32_t>(m_stageNames.size()));
        log.printInfo("  Num program ids: %u\n", static_cast<uint32_t>(m_programIds.size()));
        log.printInfo("  Num compiled shader hashes: %u\n", static_cast<uint32_t>(m_compiledDigests.size()));
        log.printInfo("  Num shader source hashes: %u%s\n", static_cast<uint32_t>(m_sourceDigests.size()),
                      storeSourceDigests ? "" : " (not stored)");
        log.printInfo("  Num program hashes: %u\n", static_cast<uint32_t>(m_programKeys.size()));
        log.printInfo("  Scratch mem requirement: %u KB\n", kilobytes(scratch));
    }
    return written;
}
