/*
 * Makes the engine's renderers ask for their shader programs on a Metal device and stores the
 * results in an archive. In buildArchive, RecordingProgramSource is installed in front of the
 * ShaderManager: requests pass through it, and it keeps the source, layouts and resource names of
 * programs new to the store. loadEveryProgram creates those requests by constructing renderers,
 * and the store is written once they have succeeded. compileGameFramePrograms instead starts the
 * game itself and draws frames until the count of shader compiles settles. Both entry points
 * change process-wide settings, such as the base path or current folder, so they must not overlap.
 */
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "base/render/Display2D.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRenderDevice.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/render/RenderDeviceManager.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/ShaderProgramStore.h"
#include "base/os/FileUtil.h"
#include "engine/app/EngineApplication.h"
#include "engine/app/IosMain.h"
#include "engine/render/AtmosphereRenderer.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/EnvMapBlender.h"
#include "engine/render/FullScreenRenderController.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/terrain/DensityAnimationMap.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace
{
// Counts the errors logged while the renderers load: several of them report a failed load
// only as a log line.
class ErrorCounter : public ILogSink
{
public:
    // Only errors matter to the count; information and warnings leave it alone.
    void logInfo(const char*, uint32_t) override {}
    void logWarning(const char*, uint32_t) override {}
    void logError(const char*, uint32_t) override { ++errors; }
    bool writesToStandardStreams() const override { return false; }
    // Read by loadEveryProgram after the renderers have run: one logged error is enough to fail
    // the load.
    uint32_t errors = 0;
};

// One plane per output colour space: the composite and tone mapping load one program each.
class ColorSpaceDisplay : public Display2D
{
public:
    // With the default single plane, getOutputMode answers with the m_outputMode of the base. With
    // more planes the plane's index is the answer, and colorSpace has no effect on it.
    explicit ColorSpaceDisplay(uint32_t colorSpace, uint32_t planes = 1)
        : Display2D(64, 64, 1.0f, colorSpace, false), m_planes(planes)
    {
    }
    // The frame and view calls are empty, because the display exists to tell renderers its planes
    // and output modes and has nothing to show.
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    uint32_t getViewCount() const override { return m_planes; }
    // With several planes, plane k shows colour space k.
    uint32_t getOutputMode(uint32_t plane) const override { return m_planes > 1 ? plane : m_outputMode; }
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}

private:
    // Must not exceed the number of colour spaces, since getOutputMode hands out plane indices as
    // colour spaces.
    uint32_t m_planes;
};

// Every tone-mapping variant (colour space, bloom, fixed exposure) once; multisampling and
// the cloud qualities cycle along so that each of their variants appears too.
bool loadPostFxPrograms(IRenderDevice& device)
{
    // A failure is noted and the loops go on, so one run reports each variant that does not load.
    bool ok = true;
    // Counts across the three loops as colorSpace * 4 + bloom * 2 + fixed.
    uint32_t round = 0;
    for (uint32_t colorSpace = 0; colorSpace < OverlayRenderManager::NumColorSpaces; ++colorSpace)
        for (uint32_t bloom = 0; bloom < 2; ++bloom)
            for (uint32_t fixed = 0; fixed < 2; ++fixed, ++round) {
                // Declared before the renderer, which is given its address, and therefore
                // destroyed after it. Both are new in each round, so no variant inherits the
                // targets of the one before.
                ColorSpaceDisplay display(colorSpace);
                PostFxRenderer renderer(device, &display, 0);
                PostFxConfig config;
                config.bloomLevels = bloom != 0 ? 3 : 0;
                config.fixedExposure = fixed != 0;
                config.depthOfField = true;
                config.ssaoQuality = 1;
                // Runs from 1 to MaxQuality and starts over, never giving 0. Each quality is
                // reached as long as MaxQuality is no larger than the number of rounds, four per
                // colour space.
                config.cloudQuality = 1 + round % AtmosphereRenderer::MaxQuality;
                // The lowest bit of round equals fixed, as that is the innermost loop. Four
                // samples therefore go with fixed exposure and one sample with the other case, in
                // each colour space and with bloom on and off.
                const uint32_t samples = (round & 1) != 0 ? 4 : 1;
                if (!renderer.setupRenderTargets(64, 64, PF_FLOAT_RGBA64, false, PF_DEPTH24, samples, "ShaderArchive",
                                                 config)) {
                    LogManager::getInstance().printError(
                        "Error: Post-processing set-up failed (colour space %u, bloom %u, fixed exposure %u)\n",
                        colorSpace, bloom, fixed);
                    ok = false;
                }
            }
    return ok;
}

// A small grey cube file for the blender: the game ships none.
bool writeBlendCube(const std::string& path)
{
    constexpr uint32_t Side = 4;
    ImageData image;
    image.width = image.height = Side;
    image.numChannels = 4;
    image.componentType = ImageComponentType::UNSIGNED_BYTE;
    image.imageFormat = ImageFormat::RGBA;
    image.kind = ImageKind::Cube;
    image.numLayers = 1;
    // Four bytes for each of 4 x 4 texels on six faces make 384 bytes, all of them 128, alpha
    // included.
    std::vector<uint8_t> texels(Side * Side * 4 * 6, 128);
    image.dataSize = static_cast<uint32_t>(texels.size());
    image.data = texels.data();
    const bool saved = ImageUtil::saveImage(path.c_str(), image);
    // The image only borrows the vector's memory. The vector is declared later and so destroyed
    // first, and clearing the pointer keeps the image from ending its life with a dangling one.
    image.data = nullptr;
    return saved;
}

// The renderers are built for what their construction loads and are then dropped. A program source
// must already be installed, and the font and shader paths resolve against the game folder. Where
// a constructor returns no result, a failed load shows up through ErrorCounter.
bool loadOtherPrograms(IRenderDevice& device, const std::string& cubePath)
{
    bool ok = true;
    // One plane for each colour space lets a single overlay pass ask for the programs of them all.
    ColorSpaceDisplay planes(0, OverlayRenderManager::NumColorSpaces);
    OverlayRenderManager overlays;
    // endOverlays is called only for a pass that did begin.
    if (overlays.beginOverlays(64, 64, device, &planes))
        overlays.endOverlays(device);
    else
        ok = false;

    DebugRenderer debug(&device);
    // Its own programs: the Z-stencil region.
    SceneRenderer scene(&device, nullptr, PF_DEPTH32, 1.0f, 1.0f);
    FullScreenRenderController fullScreen;
    // The call stands left of && so that it runs even when an earlier step has failed. Written the
    // other way round, a first failure would hide the ones after it.
    ok = fullScreen.createResources(&device) && ok;
    TextureOverlayRenderer textureOverlays(&device);
    TextureFont font("shared/font/defaultFont.png", "shared/font/defaultFont.font", &device);
    // The foliage bending programs, with the density animation map's binding layout.
    DensityAnimationMap foliageAnimation(nullptr);
    ok = foliageAnimation.loadShaders(&device) && ok;

    // The console's band, loaded by file name with the layout its draw builds.
    ConstantBufferLayout console("ConsoleConstants");
    console.addEntry("modelViewProj", 3, 4, 0);
    console.addEntry("color", 0, 4, 0);
    // The layout is finalized after its last entry and before it is passed on by value in the map
    // below.
    console.finalize();
    IProgramObject* consoleProgram = nullptr;
    IShaderProgramSource* source = IShaderProgramSource::getInstalled();
    // The order of the tests matters: a missing source is caught before it is called, and a call
    // that reports success without giving a program still counts as a failure.
    if (source == nullptr || !source->loadProgram("console.cg", {{console.getName(), console}}, consoleProgram) ||
        consoleProgram == nullptr) {
        LogManager::getInstance().printError("Error: Cannot load console.cg\n");
        ok = false;
    }

    // The blend of a pair loads the six face programs.
    if (!writeBlendCube(cubePath)) {
        LogManager::getInstance().printError("Error: could not write file '%s'\n", cubePath.c_str());
        // Leaves at once, because the blender below has nothing to load without the cube file.
        return false;
    }
    EnvMapBlender blender(&device, true);
    // The same file serves as both ends of the pair, and the weight of 0.5 lies between them. The
    // pair has to be set before update, which does the blending.
    blender.setEnvMap(cubePath.c_str(), cubePath.c_str(), true, 0.5f);
    blender.update();
    return ok;
}
} // namespace

// Wraps the target so that each program is recorded once. The file name serves as the id: a
// program already in the store is returned without a record, and a new one is loaded by the target
// and then described.
bool RecordingProgramSource::loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts,
                                         IProgramObject*& program)
{
    uint32_t numLayouts = 0;
    const ConstantBufferLayout* found = nullptr;
    // A null name skips the lookup, as its length could not be taken. On success the lookup has
    // already filled in program.
    const bool stored = fileName != nullptr &&
                        m_target.getProgramById(static_cast<uint32_t>(std::strlen(fileName)),
                                                reinterpret_cast<const uint8_t*>(fileName), program, numLayouts, found);
    // One return serves two outcomes: stored is true if the program was found, and false if the
    // target has just failed to load it.
    if (stored || !m_target.loadProgram(fileName, layouts, program))
        return stored;
    // Compiled just now: kept with the whole source the target compiled, the prologue first.
    RecordedProgram record;
    record.id = fileName;
    const std::string path = std::string("shared/shader/") + fileName;
    // The file is read a second time here, because the target's loadProgram hands back the program
    // and not its text.
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), FileAccessMode::Read));
    std::vector<uint8_t> bytes;
    if (file != nullptr && file->getSize() > 0) {
        bytes.resize(static_cast<size_t>(file->getSize()));
        // A short read discards the bytes, so the record then holds the prologue and a newline
        // instead of half a shader.
        if (file->read(bytes.data(), static_cast<uint32_t>(bytes.size())) != static_cast<int32_t>(bytes.size()))
            bytes.clear();
    }
    record.source = std::string(m_target.getPrologue()) + "\n" + std::string(bytes.begin(), bytes.end());
    record.sharedLayouts = layouts;
    // Unnamed textures are skipped, so a position in the list need not be the texture's index in
    // the program.
    for (uint32_t i = 0; program != nullptr && i < program->getNumTextures(); ++i)
        if (const char* name = program->getTextureName(i))
            record.textures.push_back(name);
    // A second lookup under the same id, now that the program has been loaded, because loadProgram
    // does not return the buffer layouts. If it finds nothing, the record simply has no buffer
    // names.
    if (m_target.getProgramById(static_cast<uint32_t>(record.id.size()),
                                reinterpret_cast<const uint8_t*>(record.id.data()), program, numLayouts, found))
        for (uint32_t i = 0; found != nullptr && i < numLayouts; ++i)
            record.buffers.push_back(found[i].getName());
    programs.push_back(std::move(record));
    return true;
}

// Passes the request on unchanged and records it whatever the outcome, unlike loadProgram. A
// failed creation leaves a record with id, source and shared layouts but without texture or buffer
// names.
bool RecordingProgramSource::createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength,
                                           const char* source, const ConstantBufferLayoutMap& sharedLayouts,
                                           IProgramObject*& program, uint32_t& numLayouts,
                                           const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes)
{
    const bool created = m_target.createProgram(idLength, id, sourceLength, source, sharedLayouts, program, numLayouts,
                                                layouts, requiredAttributes);
    RecordedProgram record;
    // Id and source come with explicit lengths, so they are copied by length and need no
    // terminating zero.
    record.id.assign(reinterpret_cast<const char*>(id), idLength);
    record.source.assign(source, sourceLength);
    record.sharedLayouts = sharedLayouts;
    if (created && program != nullptr)
        for (uint32_t i = 0; i < program->getNumTextures(); ++i)
            if (const char* name = program->getTextureName(i))
                record.textures.push_back(name);
    for (uint32_t i = 0; created && layouts != nullptr && i < numLayouts; ++i)
        record.buffers.push_back(layouts[i].getName());
    programs.push_back(std::move(record));
    return created;
}

namespace ShaderArchiveBuilder
{
bool loadEveryProgram(IRenderDevice& device, const std::string& workDirectory)
{
    std::error_code error;
    // The error is not looked at here: without the folder the cube file cannot be written, and
    // that failure is reported.
    std::filesystem::create_directories(workDirectory, error);
    ErrorCounter counter;
    // The sink lives on this function's stack, so it must be taken out of the log manager before
    // the return.
    LogManager::getInstance().addLogSink(&counter);
    // Both results are stored before they are combined, so the second group is loaded even if the
    // first one failed.
    const bool postFx = loadPostFxPrograms(device);
    const bool others = loadOtherPrograms(device, workDirectory + "/blend_cube.dds");
    LogManager::getInstance().removeLogSink(&counter);
    return postFx && others && counter.errors == 0;
}

// Returns true only if the device, the loading and the writing all succeeded. The steps after the
// main block run in failure as well, so the file manager gets its old state back in either case.
bool buildArchive(const std::string& gameDirectory, const std::string& workDirectory, const std::string& archivePath,
                  std::vector<RecordedProgram>* recorded)
{
    LogManager& log = LogManager::getInstance();
    std::error_code error;
    // Empties the work folder completely, so it must not hold anything worth keeping. Shader cache
    // files of an earlier run cannot then stand in for a fresh compile.
    std::filesystem::remove_all(workDirectory, error);
    std::filesystem::create_directories(workDirectory, error);
    std::filesystem::create_directories(std::filesystem::path(archivePath).parent_path(), error);

    FileManager& files = FileManager::getInstance();
    // Kept as a string of its own, because the base path is changed two lines further down and has
    // to be put back at the end.
    const std::string oldBase = files.getBasePath();
    auto loader = std::make_unique<NativeFileLoader>(gameDirectory.c_str(), "", 0);
    files.setBasePath(gameDirectory.c_str());
    // The manager gets a bare pointer while the unique_ptr here keeps ownership, so removeLoader
    // has to come before the end of the function.
    files.addLoader(loader.get());

    RenderDeviceManager& devices = RenderDeviceManager::getInstance();
    devices.setMetalDeviceMaker([] { return std::make_unique<IOSMetalRenderDevice>(); });
    IRenderDevice* device = devices.createDevice(RENDER_DEVICE_METAL);
    // init runs only on a device that exists. If either step fails, the whole shader part is
    // skipped and only the clean-up remains.
    bool ok = device != nullptr && device->init(false);
    if (!ok)
        log.printError("Error: The Metal device could not be initialised\n");

    ShaderManager shaders;
    IShaderProgramSource* previous = IShaderProgramSource::getInstalled();
    if (ok) {
        ok = shaders.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr);
        RecordingProgramSource recording(shaders);
        // Installed before the cache is set up and the renderers are built, since a request made
        // earlier would go past the recorder.
        IShaderProgramSource::install(&recording);
        shaders.initShaderCache(false, device, (workDirectory + "/").c_str(), "", nullptr, nullptr);
        ok = ok && loadEveryProgram(*device, workDirectory);
        // The archive is written only after each load has succeeded, so a run with missing
        // programs does not produce one.
        ok = ok && shaders.getStore() != nullptr &&
             shaders.getStore()->writeArchive(archivePath.c_str(), shaders.getCapabilityText().c_str(), false, false);
        if (!ok)
            log.printError("Error: Shader archive '%s' was not written\n", archivePath.c_str());
        // The recorder is local to this block, so the previous source must be back in place before
        // the block ends, or the installed pointer would dangle.
        IShaderProgramSource::install(previous);
        // Filled after a failed load too, with what had been recorded by then. If the device did
        // not start, the caller's vector is left as it was.
        if (recorded != nullptr)
            *recorded = std::move(recording.programs);
        // The manager works with the device's compiler and creator, so it is shut down before the
        // device is released.
        shaders.shutdown();
    }
    devices.releaseDevice();
    files.removeLoader(loader.get());
    files.setBasePath(oldBase.c_str());
    return ok;
}

// Returns whether the game started, not whether a shader was compiled. The compiled objects
// concern objectDirectory, and workDirectory serves for the profile folder.
bool compileGameFramePrograms(const std::string& gameDirectory, const std::string& workDirectory,
                              const std::string& objectDirectory)
{
    // An empty path comes out as "/", the root and not the current folder, so the arguments have
    // to name real folders.
    const auto withSlash = [](std::string path) {
        if (path.empty() || path.back() != '/')
            path += '/';
        return path;
    };
    const std::string program = withSlash(gameDirectory);
    const std::string profile = withSlash(workDirectory) + "profile/";
    std::error_code error;
    // Only the profile subfolder is emptied, so the game starts without settings of an earlier run
    // and the rest of workDirectory stays.
    std::filesystem::remove_all(profile, error);
    std::filesystem::create_directories(profile, error);
    const std::filesystem::path oldDirectory = std::filesystem::current_path(error);
    // A successful change clears the error code, so the test below judges this step alone and not
    // the folder calls before it. Relative paths resolve against the game folder from here until
    // the restore at the end.
    std::filesystem::current_path(program, error);
    if (error) {
        LogManager::getInstance().printError("Error: Cannot enter the game folder '%s'\n", program.c_str());
        // Nothing process-wide has been changed yet, so there is nothing to undo.
        return false;
    }
    FileUtil::setResourceDirectory(program.c_str());
    FileUtil::setProfileDirectory(profile.c_str());
    // The maker runs later, when the engine asks for its device, and so holds its own copy of the
    // folder name. The folder and the compile switch are set before the device is constructed.
    RenderDeviceManager::getInstance().setMetalDeviceMaker([objectDirectory] {
        mtl::standin::setShaderObjectFolders(objectDirectory, {});
        mtl::standin::setShaderCompileEnabled(true);
        return std::make_unique<IOSMetalRenderDevice>();
    });
    const char* arguments[] = {"braxen"};
    EngineApplicationDesc desc;
    IosMain::CreationTexts texts;
    std::unique_ptr<NamedProcessMutex> mutex;
    int32_t exitCode = 0;
    std::unique_ptr<EngineApplication> app = IosMain::createApplication(1, arguments, desc, texts, mutex, exitCode);
    const bool started = app != nullptr;
    if (!started) {
        LogManager::getInstance().printError("Error: The game in '%s' does not start\n", program.c_str());
    } else {
        app->startFrameTimer();
        // The first frame asks for every material program in view; a few more may follow as
        // the camera moves.
        constexpr int MaxFrames = 4;
        // The starting point includes what was compiled while the application was being created.
        size_t compiled = mtl::standin::shaderCompileCount();
        bool running = true;
        for (int frame = 0; running && frame < MaxFrames; ++frame) {
            running = app->doFrame(1000.0f / 60.0f);
            // Waits for the frame's work to finish, so that the count is read when the frame is
            // done.
            mtl::standin::waitUntilGpuIdle();
            const size_t now = mtl::standin::shaderCompileCount();
            // The first frame cannot end the loop. With a count of 40 at the start and 55 after
            // frames 0 and 1, the loop stops after the second frame.
            if (frame > 0 && now == compiled)
                break;
            compiled = now;
        }
        // What the game grows (its foliage) draws only after seconds of game time: long frames
        // let it ripen in a bounded count, until a frame after the first new program adds none.
        constexpr int MaxGrowingFrames = 24;
        // 24 frames of 500 ms give the game at most 12 seconds of its own time.
        constexpr float GrowingFrameMs = 500.0f;
        bool grew = false;
        for (int frame = 0; running && frame < MaxGrowingFrames; ++frame) {
            running = app->doFrame(GrowingFrameMs);
            mtl::standin::waitUntilGpuIdle();
            const size_t now = mtl::standin::shaderCompileCount();
            // A quiet frame ends the loop only after something new has appeared. Counts of 55, 55,
            // 57, 57 stop at the fourth frame; if the count never changes, the 24 frames run out.
            if (grew && now == compiled)
                break;
            grew = grew || now != compiled;
            compiled = now;
        }
        // The application is told to terminate while it is still whole, and is then destroyed
        // together with the mutex it was created with.
        app->onTerminate();
        IosMain::destroyApplication(app, mutex);
    }
    // Undoes the settings made above, also when the game did not start, so that later code in this
    // process does not pick up this run's device maker or folders.
    RenderDeviceManager::getInstance().setMetalDeviceMaker(nullptr);
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);
    std::filesystem::current_path(oldDirectory, error);
    return started;
}
} // namespace ShaderArchiveBuilder
