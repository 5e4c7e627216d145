/*
 * Composes the rendering page as a list of positioned texts and then draws them with the stats
 * font. draw fetches the font, lets buildTexts collect the figures, and renders the result, so
 * nothing is kept from one frame to the next. buildTexts reads the counters given to the
 * constructor or those of the current scene renderer, then asks the shader, device, resource and
 * entity managers. PageWriter holds the running line position, so the order of the calls on it is
 * the order on the page. A missing renderer or device leads to zeros or empty names instead of
 * missing lines, which keeps the layout steady.
 */
#include "engine/app/RenderStatsOverlay.h"

#include "base/os/SystemUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderDeviceManager.h"
#include "base/shader/ShaderManager.h"
#include "engine/app/EngineManager.h"
#include "engine/app/StatsPageText.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/MeshSplitManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// 1024 * 1024, so the page's MB are binary megabytes.
constexpr double BytesPerMegabyte = 1048576.0;
// U+2007 FIGURE SPACE in UTF-8.
constexpr char FigureSpace[] = "\xE2\x80\x87";

// Entity class bits the page counts.
constexpr uint32_t ClassTransform = 5;
// These numbers are passed as class ids to EntityClassId::has together with an entity's class
// mask, so they must agree with the ids that the entity classes use.
constexpr uint32_t ClassTerrainTransform = 7;
constexpr uint32_t ClassShape = 11;
constexpr uint32_t ClassLightSource = 13;
constexpr uint32_t ClassAudioSource = 14;
constexpr uint32_t ClassCamera = 15;
constexpr uint32_t ClassNavigationMesh = 16;
constexpr uint32_t ClassCharacterSet = 19;
constexpr uint32_t ClassGeometry = 21;
constexpr uint32_t ClassSplineGeometry = 22;
constexpr uint32_t ClassParticleSystemGeometry = 23;
constexpr uint32_t ClassEntity = 0;

// The page's line position and the texts so far.
class PageWriter
{
public:
    // Keeps a reference to the caller's list, so the writer must not outlive it.
    explicit PageWriter(std::vector<RenderStatsOverlay::Text>& texts) : m_texts(texts) {}

    // Writes an optional label and an optional formatted value on the same line, then moves down
    // even if both are null. The value's x is an offset from LabelX: 0.18 puts it at 0.21. In the
    // format attribute the hidden this counts as the first argument, so the format is number 4 and
    // its values start at 5.
    void line(const char* label, float valueX, const char* format, ...) __attribute__((format(printf, 4, 5)))
    {
        if (label != nullptr)
            m_texts.push_back({RenderStatsOverlay::LabelX, m_y, label});
        if (format != nullptr) {
            char buffer[RenderStatsOverlay::FormatBufferSize];
            va_list arguments;
            va_start(arguments, format);
            // Text longer than the buffer is cut and still terminated. A negative result means
            // that formatting failed, and the value then becomes an empty text.
            const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
            va_end(arguments);
            if (written < 0)
                buffer[0] = '\0';
            buffer[sizeof(buffer) - 1] = '\0';
            // Works in place in the same buffer, so the full buffer size is passed and not the
            // text's length. Only values get this treatment; labels and titles keep their ordinary
            // blanks.
            RenderStatsOverlay::replaceSpaces(buffer, sizeof(buffer));
            m_texts.push_back({valueX + RenderStatsOverlay::LabelX, m_y, buffer});
        }
        m_y -= RenderStatsOverlay::LineStep;
    }
    // Adds a group's distance on top of the line step already taken, so a new group starts 0.022 +
    // 0.016 = 0.038 below the last line.
    void gap() { m_y -= RenderStatsOverlay::GroupStep; }
    void title(const char* text)
    {
        m_texts.push_back({RenderStatsOverlay::LabelX, m_y, text});
        m_y -= RenderStatsOverlay::LineStep;
        gap();
    }

private:
    std::vector<RenderStatsOverlay::Text>& m_texts;
    // Runs downwards from Top. The title stands at 0.94 and the first counter below it at 0.902.
    float m_y = RenderStatsOverlay::Top;
};

// Divides in double and narrows only the quotient, so large byte counts are not rounded before the
// division. 1572864 bytes give 1.5.
float megabytes(uint64_t bytes) { return static_cast<float>(static_cast<double>(bytes) / BytesPerMegabyte); }
} // namespace

RenderStatsOverlay::RenderStatsOverlay(const RenderStats* frameStats, const RenderStats* totalStats)
    : m_frameStats(frameStats), m_totalStats(totalStats)
{
}

void RenderStatsOverlay::replaceSpaces(char* text, size_t bufferSize)
{
    // The array's size of 4 includes its terminator. A space already takes one of the three bytes,
    // so the text grows by 4 - 2 = 2.
    const size_t extra = sizeof(FigureSpace) - 2; // two more bytes per space
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != ' ')
            continue;
        // The grown text and its terminator must fit. "a b" has 3 characters and needs 3 + 2 + 1 =
        // 6 bytes: a buffer of 6 takes the replacement, one of 5 keeps the space.
        if (length + extra + 1 > bufferSize)
            return;
        // The regions overlap, which memmove allows and memcpy does not. The count length - i
        // covers the characters after the space plus the terminator, and the move must come before
        // the three bytes are written over its source.
        std::memmove(text + i + 3, text + i + 1, length - i); // the rest and its terminator
        std::memcpy(text + i, FigureSpace, 3);
        length += extra;
        // Together with the loop's own step this passes the three bytes just written.
        i += 2;
    }
}

void RenderStatsOverlay::buildTexts(IRenderDevice* device, std::vector<Text>& texts) const
{
    // The list is refilled from scratch, so a caller may reuse it between frames.
    texts.clear();
    // Stands in for counters that neither the constructor nor a renderer supplies. It is static,
    // so the references below can bind to it.
    static const RenderStats None;
    const SceneRenderer* current = EngineManager::getInstance().getSceneRenderer();
    // Local copies take the fallback, and the members stay null. The renderer is therefore looked
    // up anew on each call, and a replaced one is picked up by itself. Frame and total counters
    // fall back independently.
    const RenderStats* frameStats = m_frameStats, *totalStats = m_totalStats;
    if (frameStats == nullptr && current != nullptr)
        frameStats = &current->getFrameStats();
    if (totalStats == nullptr && current != nullptr)
        totalStats = &current->getTotalStats();
    const RenderStats& frame = frameStats != nullptr ? *frameStats : None;
    const RenderStats& total = totalStats != nullptr ? *totalStats : None;
    PageWriter page(texts);

    char title[64];
    const char* driver = RenderDeviceManager::getInstance().getDriverName();
    // A null name must not reach "%s", so it is replaced by an empty text. Names too long for the
    // 64 bytes are cut.
    std::snprintf(title, sizeof(title), "Render Stats [ %s - %s ]", driver != nullptr ? driver : "",
                  device != nullptr ? device->getDeviceName() : "");
    page.title(title);

    // The x offset of this group's values. Each group has its own, so its numbers line up below
    // each other.
    constexpr float Counters = 0.18f;
    page.line("Objects", Counters, "%u", frame.objects);
    page.line("Dir Lights", Counters, "%u (%u shadow)", frame.directionalLights, frame.shadowedDirectionalLights);
    page.line("Spot Lights", Counters, "%u (%u shadow)", frame.spotLights, frame.shadowedSpotLights);
    page.line("Point Lights", Counters, "%u", frame.pointLights);
    page.line("Render targets", Counters, "%u", frame.renderTargets);
    page.line("Render queues", Counters, "%u", frame.renderQueues);
    page.line("Render passes", Counters, "%u", frame.renderPasses);
    page.line("Rendered VBs", Counters, "%u", frame.vertexBuffers);
    page.line("Rendered triangles", Counters, "%u", frame.triangles);
    page.line("Rendered vertices", Counters, "%u", frame.vertices);
    page.gap();

    ShaderManager& shaders = ShaderManager::getInstance();
    SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
    // The generation times belong to the renderer's material shaders and read 0 without a renderer
    // or shader manager. The other shader times come from the ShaderManager instance and do not
    // depend on a renderer.
    const MaterialShaderManager* materials =
        renderer != nullptr ? renderer->getRenderController().getShaderManager() : nullptr;
    // A width of 4 pads short numbers with blanks: 7 becomes three blanks and the digit.
    // replaceSpaces then gives these blanks the width of digits, so the right edges meet.
    page.line("Shaders built", Counters, "%4u", shaders.getNumProgramsBuilt());
    page.line("Avg shader generation time", Counters, "%4u us (total %4u us)",
              materials != nullptr ? materials->getAvgGenerationTimeUs() : 0u,
              materials != nullptr ? materials->getTotalGenerationTimeUs() : 0u);
    page.line("Avg shader preprocessing time", Counters, "%4u us (total %4u us)", shaders.getAvgPreprocessTimeUs(),
              shaders.getTotalPreprocessTimeUs());
    page.line("Avg shader parser time", Counters, "%4u us (total %4u us)", shaders.getAvgParseTimeUs(),
              shaders.getTotalParseTimeUs());
    page.line("Avg shader conversion time", Counters, "%4u us (total %4u us)", shaders.getAvgConvertTimeUs(),
              shaders.getTotalConvertTimeUs());
    page.line("Avg shader compilation time", Counters, "%4u us (total %4u us)", shaders.getAvgCompileTimeUs(),
              shaders.getTotalCompileTimeUs());
    page.gap();

    constexpr float Cells = 0.14f;
    // The detail and foliage cells are the only figures on the page that show the total counters
    // beside the frame's.
    page.line("Uploaded detail cells", Cells, "%4u Total %4u", frame.detailCells, total.detailCells);
    page.line("Uploaded foliage cells", Cells, "%4u Total %4u", frame.foliageCells, total.foliageCells);
    page.gap();

    constexpr float Memory = 0.12f;
    // Without a device the four sizes are 0 and their lines still appear.
    const uint64_t targets = device != nullptr ? device->getRenderTargetMemory() : 0;
    const uint64_t textures = device != nullptr ? device->getTextureMemory() : 0;
    const uint64_t vertices = device != nullptr ? device->getVertexBufferMemory() : 0;
    const uint64_t indices = device != nullptr ? device->getIndexBufferMemory() : 0;
    page.line("Render Targets", Memory, "%7.2f MB", megabytes(targets));
    page.line("Textures", Memory, "%7.2f MB", megabytes(textures));
    page.line("Vertex buffers", Memory, "%7.2f MB", megabytes(vertices));
    page.line("Index buffers", Memory, "%7.2f MB", megabytes(indices));
    // The sum of the four figures above, added as 64-bit byte counts and converted once, so it can
    // differ in the last digit from the sum of the rounded lines.
    page.line("Total VRAM", Memory, "%7.2f MB", megabytes(targets + textures + vertices + indices));
    uint64_t resident = 0, peak = 0;
    // Fills both variables by reference; they start at 0.
    SystemUtil::getMemoryUsage(resident, peak);
    page.line("Total RAM", Memory, "%7.2f MB Max %.2f MB", megabytes(resident), megabytes(peak));
    page.gap();

    // The split manager counts its registered shapes only: none of them is reported unsplit
    // and it keeps no vertex memory of its own.
    const uint32_t split = MeshSplitManager::getInstance().getNumRegisteredSplitShapes();
    // From here on the lines have no separate label. A null label and an offset of 0 put the whole
    // sentence at LabelX.
    page.line(nullptr, 0.0f, "Split Shapes: %u Unsplit: %u VRam: %.3f MB", split, 0u, 0.0);
    std::vector<Resource*> resources;
    ResourceManager::getInstance().getResources(resources);
    // The index order here must match the switch below and the argument order of the line that
    // prints it.
    uint32_t byType[4] = {0, 0, 0, 0}; // textures, samples, scripts, density maps
    uint32_t otherResources = 0;
    for (const Resource* resource : resources) {
        switch (resource->getTypeId()) {
        case ResourceTypeTexture: ++byType[0]; break;
        case ResourceTypeSampleChunk: ++byType[1]; break;
        case ResourceTypeScript: ++byType[2]; break;
        case ResourceTypeDensityMap: ++byType[3]; break;
        default: ++otherResources; break;
        }
    }
    page.line(nullptr, 0.0f, "Textures: %u Samples: %u Scripts: %u DensityMaps: %u Others: %u", byType[0], byType[1],
              byType[2], byType[3], otherResources);
    page.gap();

    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    // Walks the whole list once per class and tests that class alone. An entity whose mask carries
    // several of the listed classes is thus counted under each of them, and the figures need not
    // add up to the number of entities.
    const auto count = [&entities](uint32_t classId) {
        uint32_t n = 0;
        for (const Entity* entity : entities)
            if (EntityClassId::has(entity->getClassMask(), classId))
                ++n;
        return n;
    };
    page.line(nullptr, 0.0f, "Transforms: %u Lights: %u Audios: %u Cameras: %u Shapes: %u Terrains: %u Navs: %u",
              count(ClassTransform), count(ClassLightSource), count(ClassAudioSource), count(ClassCamera),
              count(ClassShape), count(ClassTerrainTransform), count(ClassNavigationMesh));
    // "Others" is the count for class id 0, not a remainder after the other classes.
    page.line(nullptr, 0.0f, "Charsets: %u Geometries: %u Particle Systems: %u Splines: %u Others: %u",
              count(ClassCharacterSet), count(ClassGeometry), count(ClassParticleSystemGeometry),
              count(ClassSplineGeometry), count(ClassEntity));
    EngineManager& engine = EngineManager::getInstance();
    // The casts make the arguments match "%u" in width, which a variadic call does not do by
    // itself.
    page.line(nullptr, 0.0f, "Script Callbacks: Triggers: %u WakeUps: %u Contacts: %u",
              static_cast<uint32_t>(engine.getNumTriggerCallbacks()), static_cast<uint32_t>(engine.getNumWakeUpCallbacks()),
              static_cast<uint32_t>(engine.getNumContactReportCallbacks()));
    page.gap();
}

void RenderStatsOverlay::draw(RenderContext& context, int32_t)
{
    // Without a font nothing is collected or drawn for this frame.
    TextureFont* font = StatsPageText::prepareFont(context);
    if (font == nullptr)
        return;
    std::vector<Text> texts;
    buildTexts(context.device, texts);
    for (const Text& text : texts)
        font->renderText(false, text.text.c_str(), text.x, text.y, TextSize);
}
