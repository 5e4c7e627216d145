#pragma once

// The seed corpora of the fuzz targets: a writer per area fills fuzz/corpus/<target>/ with
// small valid inputs, made by the engine's own writers, the tests' fixture writers and the
// outside tools (ImageMagick, sox, oggenc, zip, luajit, python3).

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace fuzzseeds
{
// Little-endian fields of a binary fuzz input, one after another; `Self` adds its target's records.
template <class Self> struct FieldBytes
{
    std::string s;
    Self& byte(uint32_t v)
    {
        s.push_back(char(v & 0xff));
        return static_cast<Self&>(*this);
    }
    Self& word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(v >> (8 * i));
        return static_cast<Self&>(*this);
    }
    Self& number(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, sizeof(v));
        return word(v);
    }
};

// A file an outside tool writes into the scratch folder, and the command that writes it.
struct Made
{
    const char* name;
    const char* command;
};

class Corpus
{
public:
    explicit Corpus(const std::string& source) : m_source(source), m_root(source + "/fuzz/corpus") {}

    // Writes fuzz/corpus/<target>/<name>; an empty input or a failed write marks the run failed.
    void add(const std::string& target, const std::string& name, const std::string& bytes);
    // Runs a shell command in the scratch folder; a failure marks the run failed.
    bool run(const std::string& command);
    // The made file's bytes; empty when its command failed.
    std::string make(const Made& made);
    // Each made file as a seed of the target.
    void addMade(const std::string& target, std::initializer_list<Made> made);
    // A file of the scratch folder, read whole.
    std::string scratchFile(const std::string& name) const;
    std::string scratchPath(const std::string& name) const;
    void setScratch(const std::string& path) { m_scratch = path; }
    void fail(const std::string& why);

    const std::string& source() const { return m_source; }
    bool ok() const { return m_ok; }
    int count() const { return m_count; }

private:
    std::string m_source;
    std::string m_root;
    std::string m_scratch;
    bool m_ok = true;
    int m_count = 0;
};

// Decoded media: images and sounds.
void writeMediaSeeds(Corpus& corpus);
// Archives, ciphers, compressed buffers and the profile's binary records.
void writeArchiveSeeds(Corpus& corpus);
// The scene file and the binary shapes and animation files.
void writeSceneSeeds(Corpus& corpus);
// The debugger's packets and replies.
void writeDebuggerSeeds(Corpus& corpus);
// Scripts, text, XML and fonts.
void writeTextSeeds(Corpus& corpus);
// Shading-language programs and the shader caches the shader manager writes.
void writeShaderSeeds(Corpus& corpus);
// Height maps, weight maps and the terrain's caches.
void writeTerrainSeeds(Corpus& corpus);
// Density-map files: BDM and brle.
void writeDensityMapSeeds(Corpus& corpus);
// Density-map operations over parallelograms.
void writeDensityMapScanSeeds(Corpus& corpus);
// Call blocks of the script-side density-map filter and modifier objects.
void writeDensityMapObjectsSeeds(Corpus& corpus);
// Command runs of the mixer kit.
void writeMixerSeeds(Corpus& corpus);
// Cooked collision data of geometries.
void writeCollisionSeeds(Corpus& corpus);
// Ray and overlap queries of the physics context.
void writePhysicsQuerySeeds(Corpus& corpus);
// The field-crops growth-state files.
void writeCropsSeeds(Corpus& corpus);
// Rectangles and maps of the terrain collision-map updates.
void writeTerrainCollisionMapSeeds(Corpus& corpus);
// Edits and queries of heaps of loose material on a small layer.
void writeHeapSeeds(Corpus& corpus);
// The terrain detail updater's state files.
void writeDetailUpdaterSeeds(Corpus& corpus);
// Areas, settings and jobs of the terrain deformation on a small terrain.
void writeTerrainDeformationSeeds(Corpus& corpus);
// Theora videos with Vorbis sound.
void writeVideoSeeds(Corpus& corpus);
// Save bundles of savegame folders, whole and damaged.
void writeSaveBundleSeeds(Corpus& corpus);
} // namespace fuzzseeds
