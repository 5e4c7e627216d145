#pragma once

// The doubles and helpers of the program-store tests: a compiler making Metal's text blobs,
// a creator that counts and can refuse, the file manager over a fresh folder, and an
// independent reader and writer of the archive's bytes.

#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderCreator.h"
#include "base/render/RenderUtil.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace shadertest
{
// Metal's text blob: the stage byte, a zero byte, the text and its terminating zero.
class MetalTextCompiler : public IShaderCompiler
{
public:
    const ShaderTargetDesc* getTargetDesc() const override
    {
        return RenderUtil::getBuiltInShaderTargetDesc(SHADER_TARGET_NONE);
    }
    bool isAvailable() const override { return true; }
    bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) override
    {
        // Counted before the refusal check, so a refused text still raises the number.
        ++compiles;
        // A null text is compiled as an empty one and gives a three-byte blob.
        const std::string text = desc.text != nullptr ? desc.text : "";
        if (refused.count(text) != 0)
            return false;
        // Two leading bytes and the terminating zero make three extra: the text "abc" gives a blob
        // of 6 bytes.
        blob.size = static_cast<uint32_t>(text.size() + 3);
        // Allocated with new[] and left in the blob; nothing in this method releases it. A refused
        // text returns earlier, with the blob untouched.
        blob.data = new uint8_t[blob.size];
        blob.data[0] = static_cast<uint8_t>(desc.stage);
        blob.data[1] = 0;
        // The count of size() + 1 takes the terminating zero along from c_str().
        std::memcpy(blob.data + 2, text.c_str(), text.size() + 1);
        return true;
    }
    uint32_t getScratchMemoryRequirement() const override { return scratch; }
    int32_t getCompilerKind() const override { return 0; }

    // Whole source texts to reject; the match is exact, so a text that merely contains a refused
    // one still compiles.
    std::set<std::string> refused;
    uint32_t compiles = 0;
    // Handed back unchanged by getScratchMemoryRequirement, so a test sets it to choose the
    // answer.
    uint32_t scratch = 0;
};

class RecordedShader : public IShaderObject
{
public:
    // Copies the bytes, so the record stays readable after the blob is gone. The explicit length
    // matters: the second byte is zero and would end a C string there.
    explicit RecordedShader(const ShaderBlob& blob) : bytes(reinterpret_cast<const char*>(blob.data), blob.size) {}
    std::string bytes;
};

class RecordedProgram : public IProgramObject
{
public:
    explicit RecordedProgram(const ShaderProgramDesc& desc) : desc(desc) {}
    // The program reports no textures at all: a count of zero, a null name and -1 for any binding
    // asked for.
    int32_t getTextureBinding(uint32_t, uint32_t) const override { return -1; }
    const char* getTextureName(uint32_t) const override { return nullptr; }
    uint32_t getNumTextures() const override { return 0; }
    ShaderProgramDesc desc;
};

// Counts what it creates; refuses while told to.
class CountingCreator : public IShaderCreator
{
public:
    std::unique_ptr<IShaderObject> createShader(const ShaderBlob& blob) override
    {
        // A refused request counts too, so a test can tell a refusal from a request that did not
        // arrive.
        ++shaderCalls;
        if (refuseShaders)
            return nullptr;
        return std::make_unique<RecordedShader>(blob);
    }
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc& desc) override
    {
        ++programCalls;
        // Stored before the refusal check, so lastDesc shows the latest request even when it was
        // turned down.
        lastDesc = desc;
        if (refusePrograms)
            return nullptr;
        return std::make_unique<RecordedProgram>(desc);
    }

    uint32_t shaderCalls = 0;
    uint32_t programCalls = 0;
    bool refuseShaders = false;
    bool refusePrograms = false;
    ShaderProgramDesc lastDesc;
};

// Gives a view into the string, not a copy; it holds only while the string lives and is not
// changed.
inline const uint8_t* bytesOf(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Keeps the text pointer as it is, so the text must outlive the description. Stage 0 is the vertex
// stage; any other number gets the fragment entry name.
inline ShaderStageDesc stageDesc(const char* text, uint32_t stage)
{
    ShaderStageDesc desc;
    desc.text = text;
    desc.targetKind = SHADER_TARGET_METAL;
    // Copies eight bytes, seven letters and the terminating zero, which entryName must have room
    // for.
    std::strcpy(desc.entryName, stage == 0 ? "main_vp" : "main_fp");
    desc.stage = stage;
    return desc;
}

// Builds a finalised layout whose entries are told apart by name and by third argument:
// layout("cb", 5) adds cb_v0 to cb_v4 with the values 1, 2, 3, 4, 1. Zero entries give an empty
// layout that is finalised all the same.
inline ConstantBufferLayout layout(const std::string& name, uint32_t entries)
{
    ConstantBufferLayout result(name);
    for (uint32_t i = 0; i < entries; ++i)
        result.addEntry(name + "_v" + std::to_string(i), 0, uint8_t(1 + i % 4), 0);
    result.finalize();
    return result;
}

// A store over the two doubles with the file manager serving a fresh folder.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_loader = new NativeFileLoader((m_dir.path() + "/").c_str(), "", 10);
        // The file manager is shared by the whole process, so the loader registered here is
        // visible beyond this fixture until TearDown takes it out.
        FileManager::getInstance().addLoader(m_loader);
    }
    void TearDown() override
    {
        // Comes before the delete, since the manager outlives the test and must not be left with a
        // pointer to a destroyed loader. The fixture owns the loader and frees it itself.
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
    }

    std::string path(const std::string& name) const { return m_dir.file(name); }

    // Compiles both stages and links them under the id; the program or null.
    IProgramObject* addProgram(ShaderProgramStore& store, const std::string& id, const char* vertexText,
                               const char* fragmentText, const std::vector<ConstantBufferLayout>& layouts = {})
    {
        IShaderObject* vertex = nullptr;
        IShaderObject* fragment = nullptr;
        const ShaderStageDesc v = stageDesc(vertexText, 0);
        const ShaderStageDesc f = stageDesc(fragmentText, 1);
        // The test stops at the first failure, so when the vertex text is refused the fragment
        // stage is not even requested. The null result does not tell which stage failed; the
        // compiler's count can.
        if (!store.compileStage(uint32_t(id.size()), bytesOf(id), v, vertex) ||
            !store.compileStage(uint32_t(id.size()), bytesOf(id), f, fragment))
            return nullptr;
        ShaderProgramDesc desc;
        desc.vertexShader = vertex;
        desc.fragmentShader = fragment;
        desc.numLayouts = uint32_t(layouts.size());
        // An empty vector's data() may be a non-null pointer, so the case without layouts is
        // passed as a plain null with a count of zero.
        desc.layouts = layouts.empty() ? nullptr : layouts.data();
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* stored = nullptr;
        // The count and layouts the store reports at link time are dropped; a test that wants them
        // asks through find.
        return store.linkProgram(uint32_t(id.size()), bytesOf(id), desc, program, count, stored) ? program : nullptr;
    }

    // The three outputs are optional. The store takes references, so locals stand in for them and
    // are copied out just where the caller gave a pointer; the time it reports is dropped.
    bool find(ShaderProgramStore& store, const std::string& id, IProgramObject** program = nullptr,
              uint32_t* numLayouts = nullptr, const ConstantBufferLayout** layouts = nullptr)
    {
        IProgramObject* p = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* l = nullptr;
        uint64_t time = 0;
        const bool found = store.findProgram(uint32_t(id.size()), bytesOf(id), p, count, l, time);
        // Written on a miss as well: the caller then gets what the store left in the locals, which
        // start as null and zero.
        if (program != nullptr)
            *program = p;
        if (numLayouts != nullptr)
            *numLayouts = count;
        if (layouts != nullptr)
            *layouts = l;
        return found;
    }

    // GoogleTest builds a new fixture object for each test, so the folder, the counters and the
    // refusal settings start afresh every time.
    test::TempDir m_dir;
    NativeFileLoader* m_loader = nullptr;
    MetalTextCompiler m_compiler;
    CountingCreator m_creator;
};

// An archive image as the file holds it, read and written here without the engine's code.
struct ArchiveImage
{
    // Takes five bytes in the file: the type, then the size in little-endian order.
    struct Layer
    {
        uint8_t type = 0;
        uint32_t size = 0;
    };
    // The bytes are kept in their stored form; neither build nor parse unpacks them. The layers
    // follow the bytes in the data area, while both counts stand in the table row.
    struct Blob
    {
        std::string bytes;
        std::vector<Layer> layers;
    };
    struct LayoutSet
    {
        Blob blob;
        // Must stay 16 bytes long: build appends it without padding, and another length would
        // shift everything after it. The same holds for the digests of a stage.
        std::string digest = std::string(16, '\0');
    };
    struct Stage
    {
        Blob blob;
        std::string digest = std::string(16, '\0');
        std::vector<std::string> sourceDigests;
        // The first member is written as a byte ahead of the length, and the length is a single
        // byte, so a name can have at most 255 characters.
        std::vector<std::pair<uint8_t, std::string>> names;
    };
    struct Program
    {
        // Carried as plain numbers and not checked against the tables, so a test can write a
        // program that refers to nothing.
        uint32_t vertex = 0, fragment = 0, layoutSet = 0;
        std::vector<std::string> ids;
    };

    uint32_t version = 7;
    uint32_t scratch = 0;
    // build pads this with zeros to a multiple of 16, and parse returns it with the padding, so
    // compare it with that in mind.
    std::string capability;
    std::vector<LayoutSet> layoutSets;
    std::vector<Stage> stages;
    std::vector<Program> programs;
    std::string dictionaryBlock; // whole block bytes, empty when absent
    std::string treeBlock;
    // The flags decide whether build writes a block at all; filling a block without setting its
    // flag leaves it out of the file.
    bool hasDictionary = false;
    bool hasTree = false;
    // Filled by parse: where the tables and the data area begin.
    uint32_t headerSize = 0;
    // build ignores this field and headerSize and works out the layout anew.
    uint32_t dataOffset = 0;

    // Puts the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    static void putU32(std::string& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out += char(value >> (8 * i));
    }
    static void putBlob(std::string& out, const Blob& blob)
    {
        out += blob.bytes;
        for (const Layer& layer : blob.layers) {
            out += char(layer.type);
            putU32(out, layer.size);
        }
    }

    // Writes the header, the three tables, then the data in the same order as the tables. The rows
    // hold the sizes and counts a reader needs to walk the data, so the two passes over each
    // vector must agree.
    std::string build() const
    {
        std::string out = "RAHS";
        putU32(out, version);
        std::string text = capability;
        // Rounds up to a multiple of 16: 5 characters become 16, 16 stay 16, and an empty text
        // stays empty.
        text.resize((text.size() + 15) / 16 * 16, '\0');
        // The fixed part is 32 bytes, so a capability of 5 characters gives a header of 48.
        putU32(out, uint32_t(32 + text.size()));
        putU32(out, uint32_t(layoutSets.size()));
        putU32(out, uint32_t(stages.size()));
        putU32(out, uint32_t(programs.size()));
        // Both forms fill bytes 24 to 31. Version 6 has the flags at 24 and 25 and does not store
        // scratch; the other form puts scratch at 24 and the flags at 28 and 29.
        if (version == 6) {
            out += char(hasDictionary);
            out += char(hasTree);
            out.append(6, '\0');
        } else {
            putU32(out, scratch);
            out += char(hasDictionary);
            out += char(hasTree);
            out.append(2, '\0');
        }
        out += text;
        for (const LayoutSet& set : layoutSets) {
            putU32(out, uint32_t(set.blob.bytes.size()));
            putU32(out, uint32_t(set.blob.layers.size()));
            out += set.digest;
        }
        // A stage row takes 32 bytes, with the digest between the count of sources and the count
        // of names; parse reads it in that same order.
        for (const Stage& stage : stages) {
            putU32(out, uint32_t(stage.blob.bytes.size()));
            putU32(out, uint32_t(stage.blob.layers.size()));
            putU32(out, uint32_t(stage.sourceDigests.size()));
            out += stage.digest;
            putU32(out, uint32_t(stage.names.size()));
        }
        for (const Program& program : programs) {
            putU32(out, program.vertex);
            putU32(out, program.fragment);
            putU32(out, program.layoutSet);
            putU32(out, uint32_t(program.ids.size()));
        }
        // The data area starts here, at the place parse records as dataOffset.
        for (const LayoutSet& set : layoutSets)
            putBlob(out, set.blob);
        for (const Stage& stage : stages) {
            putBlob(out, stage.blob);
            for (const std::string& digest : stage.sourceDigests)
                out += digest;
            for (const auto& name : stage.names) {
                out += char(name.first);
                out += char(name.second.size());
                out += name.second;
            }
        }
        for (const Program& program : programs)
            for (const std::string& id : program.ids) {
                // One byte of length, so an id of 256 bytes would be written as length 0 and the
                // reader would lose its place.
                out += char(id.size());
                out += id;
            }
        if (hasDictionary)
            out += dictionaryBlock;
        if (hasTree)
            out += treeBlock;
        return out;
    }

    // Reads a version-7 file the engine wrote (tests feed it only sound files).
    bool parse(const std::string& file)
    {
        // The minimum of 32 bytes also covers the direct reads of bytes 28 and 29 further down.
        if (file.size() < 32 || file.compare(0, 4, "RAHS") != 0)
            return false;
        // The one read position, shared by the lambdas below. They move it only after a successful
        // read, so the reads must run in file order. A failed parse leaves the image partly
        // filled.
        size_t at = 4;
        auto u32 = [&](uint32_t& value) {
            if (at + 4 > file.size())
                return false;
            value = FileReadUtil::getUInt32LE(reinterpret_cast<const uint8_t*>(file.data()) + at);
            at += 4;
            return true;
        };
        auto bytes = [&](size_t count, std::string& out) {
            if (at + count > file.size())
                return false;
            out = file.substr(at, count);
            at += count;
            return true;
        };
        uint32_t numLayoutSets = 0, numStages = 0, numPrograms = 0;
        if (!u32(version) || !u32(headerSize) || !u32(numLayoutSets) || !u32(numStages) || !u32(numPrograms) ||
            !u32(scratch))
            return false;
        hasDictionary = file[28] != 0;
        hasTree = file[29] != 0;
        capability = file.substr(32, headerSize - 32);
        // Jumps from byte 28 over the flags and the capability to the first table.
        at = headerSize;
        std::vector<uint32_t> sizes;
        layoutSets.resize(numLayoutSets);
        for (LayoutSet& set : layoutSets) {
            uint32_t stored = 0, layers = 0;
            if (!u32(stored) || !u32(layers) || !bytes(16, set.digest))
                return false;
            // The resized string and vectors serve as a note of the counts until the data area is
            // reached, where their sizes tell how much to read.
            set.blob.bytes.resize(stored);
            set.blob.layers.resize(layers);
        }
        stages.resize(numStages);
        for (Stage& stage : stages) {
            uint32_t stored = 0, layers = 0, sources = 0, names = 0;
            if (!u32(stored) || !u32(layers) || !u32(sources) || !bytes(16, stage.digest) || !u32(names))
                return false;
            stage.blob.bytes.resize(stored);
            stage.blob.layers.resize(layers);
            stage.sourceDigests.resize(sources);
            stage.names.resize(names);
        }
        programs.resize(numPrograms);
        for (Program& program : programs) {
            uint32_t ids = 0;
            if (!u32(program.vertex) || !u32(program.fragment) || !u32(program.layoutSet) || !u32(ids))
                return false;
            program.ids.resize(ids);
        }
        // With a 48-byte header and one row in each table this is 48 + 24 + 32 + 16 = 120.
        dataOffset = uint32_t(at);
        auto blob = [&](Blob& b) {
            if (!bytes(b.bytes.size(), b.bytes))
                return false;
            for (Layer& layer : b.layers) {
                std::string type;
                if (!bytes(1, type) || !u32(layer.size))
                    return false;
                layer.type = uint8_t(type[0]);
            }
            return true;
        };
        for (LayoutSet& set : layoutSets)
            if (!blob(set.blob))
                return false;
        for (Stage& stage : stages) {
            if (!blob(stage.blob))
                return false;
            for (std::string& digest : stage.sourceDigests)
                if (!bytes(16, digest))
                    return false;
            for (auto& name : stage.names) {
                std::string head;
                // The cast to uint8_t keeps lengths from 128 up positive where char is signed. The
                // length is read from head only after the first call has filled it, which ||
                // guarantees.
                if (!bytes(2, head) || !bytes(uint8_t(head[1]), name.second))
                    return false;
                name.first = uint8_t(head[0]);
            }
        }
        for (Program& program : programs)
            for (std::string& id : program.ids) {
                std::string length;
                if (!bytes(1, length) || !bytes(uint8_t(length[0]), id))
                    return false;
            }
        std::string rest = file.substr(at);
        dictionaryBlock.clear();
        treeBlock.clear();
        // A single flagged block is simply all that remains. With both flags set the border
        // between them is not worked out: both strings stay empty and parse still succeeds.
        if (hasDictionary && !hasTree)
            dictionaryBlock = rest;
        if (hasTree && !hasDictionary)
            treeBlock = rest;
        // With neither flag set, bytes left over after the last id make the parse fail.
        return hasDictionary || hasTree || rest.empty();
    }
};

// A dictionary or code-tree block: data length, stored length, the bytes, count, offsets.
inline std::string plainBlock(const std::string& data, const std::vector<uint32_t>& offsets)
{
    // The bytes are stored as they are, so the data length and the stored length are the same
    // number. Ten bytes of data with two offsets make a block of 4 + 4 + 10 + 4 + 8 = 30 bytes.
    std::string out;
    ArchiveImage::putU32(out, uint32_t(data.size()));
    ArchiveImage::putU32(out, uint32_t(data.size()));
    out += data;
    ArchiveImage::putU32(out, uint32_t(offsets.size()));
    for (uint32_t offset : offsets)
        ArchiveImage::putU32(out, offset);
    return out;
}
// Code-tree entries of 9 bits packed from the least significant bit up, and one spare byte.
inline std::string packTree(const std::vector<uint32_t>& entries)
{
    // Two entries need 18 bits, rounded up to 3 bytes, plus the spare one: 4.
    std::string out((entries.size() * 9 + 7) / 8 + 1, '\0');
    // Bit b of entry k lands at bit 9k + b of the stream, so the lowest bit of entry 1 is bit 9,
    // which is bit 1 of byte 1. Bits of an entry above the ninth are dropped.
    for (size_t k = 0; k < entries.size(); ++k)
        for (uint32_t b = 0; b < 9; ++b)
            if ((entries[k] >> b) & 1)
                out[(9 * k + b) / 8] = char(out[(9 * k + b) / 8] | (1 << ((9 * k + b) % 8)));
    return out;
}
} // namespace shadertest
