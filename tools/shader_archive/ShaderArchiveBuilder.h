#pragma once

#include "base/render/IShaderProgramSource.h"

#include <string>
#include <vector>

class IRenderDevice;

// One program compiled while the renderers came up: its id, the whole source handed to the
// compiler, the shared layouts, and the texture and constant-buffer names the linked program
// reports.
struct RecordedProgram
{
    std::string id;
    std::string source;
    ConstantBufferLayoutMap sharedLayouts;
    std::vector<std::string> textures;
    std::vector<std::string> buffers;
};

// Hands every call to another program source and keeps each program it created.
class RecordingProgramSource : public IShaderProgramSource
{
public:
    explicit RecordingProgramSource(IShaderProgramSource& target) : m_target(target) {}

    bool hasCompiler() const override { return m_target.hasCompiler(); }
    bool compilesAtRunTime() const override { return m_target.compilesAtRunTime(); }
    bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                        const ConstantBufferLayout*& layouts) override
    {
        return m_target.getProgramById(idLength, id, program, numLayouts, layouts);
    }
    bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) override
    {
        return m_target.findNearestHash(idLength, id, out);
    }
    bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                       const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program, uint32_t& numLayouts,
                       const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes) override;
    // A program compiled from its file is kept too.
    bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program) override;
    const char* getPrologue() const override { return m_target.getPrologue(); }

    std::vector<RecordedProgram> programs;

private:
    IShaderProgramSource& m_target;
};

// Brings up every renderer that loads stand-alone programs, under each configuration of its
// load list (post-processing effects and multisampling, cloud qualities, the output colour
// spaces), so that every program they ask for compiles through the installed program source.
// The file manager must serve the game folder ("shared/shader/..."). False, with the failed
// loads logged, when any renderer could not load its programs. workDirectory takes the
// environment cube the blender's programs need.
namespace ShaderArchiveBuilder
{
bool loadEveryProgram(IRenderDevice& device, const std::string& workDirectory);

// The whole build: the Metal device over the stand-in, the shader manager with its cache in
// workDirectory (emptied first), every program of loadEveryProgram, then the store written to
// archivePath. gameDirectory ends with '/'. False, logged, on any failure. With a list given,
// it receives every program compiled.
bool buildArchive(const std::string& gameDirectory, const std::string& workDirectory, const std::string& archivePath,
                  std::vector<RecordedProgram>* recorded = nullptr);

// Runs the laid-out game in gameDirectory (the program's folder, its archive written) on the
// stand-in, with a fresh profile in workDirectory, until a frame compiles no new program, then
// a bounded count of long frames in which what the game grows comes into view: the material
// programs these frames draw with leave their objects in objectDirectory, so a run on an
// empty profile compiles none of them either. False, logged, when the game does not
// start.
bool compileGameFramePrograms(const std::string& gameDirectory, const std::string& workDirectory,
                              const std::string& objectDirectory);
} // namespace ShaderArchiveBuilder
