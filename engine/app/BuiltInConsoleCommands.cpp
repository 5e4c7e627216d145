/*
 * Implements the console commands that inspect the engine and tune it while it runs. A handler
 * receives the typed words, with the arguments starting at index 1, and looks up the manager or
 * scene renderer it needs on each call, so nothing here holds a pointer to an engine object
 * between calls. Many handlers show the current value when arguments are missing and store a new
 * one otherwise. Changes that the renderer must pick up also raise its settings-changed flag. The
 * table near the end ties names and help texts to the handlers, and registration walks it in
 * order.
 */
#include "engine/app/BuiltInConsoleCommands.h"

#include "engine/app/EngineManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"

#include "base/console/Console.h"
#include "base/console/ConsoleCommand.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Words = std::vector<std::string>;

constexpr int32_t StreamingFinished = 3;
constexpr float MinimumFramerateLimit = 1.0f;
// Below this squared length a wind direction is kept as given instead of normalised.
constexpr float MinSquaredDirectionLength = 1e-6f;

// Text that does not start with a number reads 0.
float number(const std::string& word)
{
    float value = 0.0f;
    StringUtil::parseFloat(word.c_str(), value);
    return value;
}

// The digits of a decimal integer, as atoi reads them, without its overflow.
uint32_t unsignedNumber(const std::string& word)
{
    // Parsing in 64 bits keeps the upper half of the unsigned range: "4294967295" arrives
    // unchanged, where a 32-bit signed parse could not hold it. Text without leading digits gives
    // 0.
    return static_cast<uint32_t>(strtoll(word.c_str(), nullptr, 10));
}

// The commands need the scene renderer, which exists from the render-dependent start-up
// stage until shutdown; before and after they do nothing.
SceneRenderer* renderer()
{
    return EngineManager::getInstance().getSceneRenderer();
}

// The format must contain exactly one floating-point conversion, since one double is passed.
void print(const char* format, double a)
{
    LogManager::getInstance().printInfo(format, a);
}

const char* enabledText(uint8_t on)
{
    return on != 0 ? "enabled" : "disabled";
}

// Commands that show one float of the settings, or set it from their argument.
struct FloatCommand
{
    // A pointer to member instead of an address, so the table can be constant and is applied to
    // whichever renderer exists when the command runs.
    float PostFxSettings::*field;
    const char* format;
    bool setsChanged; // the settings-changed flag after showing as well as after setting
};

// The rows are picked by position through the enumerators below. A new row goes at the same place
// in both lists; otherwise a command would show and set the value of its neighbour.
const FloatCommand FloatCommands[] = {
    {&PostFxSettings::cloudBaseShapeScaling, "Cloud-Base Shape Scaling %.6f\n", false},
    {&PostFxSettings::cloudErosionScaling, "Cloud erosion scaling %.6f\n", false},
    {&PostFxSettings::cloudScatteringCoeff, "Cloud scattering coeff. %.4f\n", false},
    {&PostFxSettings::cirrusDensityScaling, "Cirrus-Cloud density scaling factor %.1f\n", false},
    {&PostFxSettings::cloudNoiseVelocity, "Cloud Noise Velocity factor %.1f\n", false},
    {&PostFxSettings::bloomMaskThreshold, "%f\n", false},
    {&PostFxSettings::bloomMagnitude, "%f\n", false},
    {&PostFxSettings::dofFarCocRadius, "DoF far CoC Radius %.3f\n", true},
    {&PostFxSettings::dofNearCocRadius, "DoF near CoC Radius %.3f\n", true},
    {&PostFxSettings::ssaoIntensity, "%f\n", false},
    {&PostFxSettings::atmosphereMieScale, "%f\n", false},
    {&PostFxSettings::fogPlaneMieScale, "%f\n", false},
    {&PostFxSettings::fogPlaneHeight, "%f\n", false},
    {&PostFxSettings::atmosphereCornetteAsymmetry, "%f\n", false},
    {&PostFxSettings::moonSizeScale, "%f\n", false},
    {&PostFxSettings::sunSizeScale, "Sun size scale: %f\n", false},
    {&PostFxSettings::sunBrightnessScale, "sun brighness scale; %f\n", false},
};
// The enumerators serve as template arguments of floatCommand, which makes each one an index into
// FloatCommands. NumFloatCommands must stay last because it doubles as the count.
enum FloatCommandIndex : size_t
{
    CloudBaseShapeScaling,
    CloudErosionScaling,
    CloudScatteringCoeff,
    CirrusDensityScaling,
    CloudNoiseVelocity,
    BloomThreshold,
    BloomMagnitude,
    DoFFarCoC,
    DoFNearCoC,
    SSAOIntensity,
    MieScaling,
    FogPlaneMieScaling,
    FogPlaneHeight,
    AsymmetryFactor,
    MoonSizeScale,
    SunSizeScale,
    SunBrightnessScale,
    NumFloatCommands,
};
// Stops the build when a row or an enumerator is added to one list alone. It compares the counts,
// not the order.
static_assert(NumFloatCommands == sizeof(FloatCommands) / sizeof(FloatCommands[0]));

// Each index yields its own plain function, which is what the command table can point to, since
// the handler signature has no room for a row number. With "setBloomMagnitude 0.5" there are two
// words and 0.5 is stored; with the name alone the value is printed in the row's format. An
// argument that is not a number stores 0.
template <size_t Index> void floatCommand(const Words& words, std::string&)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    const FloatCommand& command = FloatCommands[Index];
    float& value = scene->getPostFxSettings().*command.field;
    if (words.size() < 2)
        print(command.format, static_cast<double>(value));
    else
        value = number(words[1]);
    // Raised for the two radius rows, whose fields setDoFParams also writes and flags in the same
    // way. The other rows change the settings without it.
    if (command.setsChanged)
        scene->postFxSettingsChanged = 1;
}

// The one handler that answers through the reply string; the rest use the log or print nothing.
void listResources(const Words&, std::string& reply)
{
    std::vector<Resource*> resources;
    ResourceManager::getInstance().getResources(resources);
    reply = "Resource List\n";
    // A loaded resource "rock" in the finished streaming state with two references gives "rock
    // (loaded, active,  2 refs)"; with neither state it gives "rock ( 2 refs)".
    for (const Resource* resource : resources) {
        reply += resource->getName();
        reply += " (";
        if (resource->isLoaded())
            reply += "loaded, ";
        if (resource->getStreamingState() == StreamingFinished)
            reply += "active, ";
        reply += " ";
        reply += std::to_string(static_cast<uint32_t>(resource->getRefCount()));
        reply += " refs)\n";
    }
}

// The class of an entity is named by its highest class bit.
const char* className(const Entity& entity)
{
    const char* name = EntityClassId::getMaskName(entity.getClassMask());
    return name != nullptr ? name : "Entity";
}

// With exactly one argument the list is limited to entities whose class name equals it, case
// included. Since an entity is compared by its most specific name alone, asking for a base class
// does not bring up entities of derived classes. With more arguments the filter is off and all
// entities are listed.
void listEntities(const Words& words, std::string&)
{
    LogManager& log = LogManager::getInstance();
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    log.printInfo("Registered Entity List\n-----\n");
    for (const Entity* entity : entities) {
        const char* name = className(*entity);
        if (words.size() == 2 && words[1] != name)
            continue;
        // An unnamed entity prints as an empty name, because a null pointer must not reach the %s
        // conversion.
        log.printInfo("%s (class=%s)\n", entity->getName() != nullptr ? entity->getName() : "", name);
    }
    log.printInfo("-----\n");
}

// The engine sets switch and limit together, so the current limit is read first and handed back
// unchanged. The word "true" turns the limiter on; other words, such as "1" or "TRUE", turn it
// off.
void enableFramerateLimit(const Words& words, std::string&)
{
    if (words.size() < 2)
        return;
    EngineManager& engine = EngineManager::getInstance();
    float limit = 0.0f;
    engine.getFramerateLimit(limit);
    engine.setFramerateLimit(words[1] == "true", limit);
}

// The counterpart of enableFramerateLimit: it keeps the switch and replaces the limit. The limit
// can be set while the limiter is off and stays off. Values below 1 are raised to 1, so "0", "-5"
// and text without a number all give one frame per second.
void framerateLimitFPS(const Words& words, std::string&)
{
    if (words.size() < 2)
        return;
    EngineManager& engine = EngineManager::getInstance();
    float limit = 0.0f;
    const bool enabled = engine.getFramerateLimit(limit);
    engine.setFramerateLimit(enabled, std::max(number(words[1]), MinimumFramerateLimit));
}

// Shared by the on/off switches stored in the scene renderer itself rather than in its post-effect
// settings. Showing the state returns early and leaves the settings-changed flag alone; setting
// stores 1 for "true" and 0 for other words, then raises the flag even if the value is the same as
// before.
void switchCommand(const Words& words, uint8_t SceneRenderer::*field, const char* format)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    if (words.size() < 2) {
        LogManager::getInstance().printInfo(format, enabledText(scene->*field));
        return;
    }
    scene->*field = words[1] == "true" ? 1 : 0;
    scene->postFxSettingsChanged = 1;
}

void enablePostFx(const Words& words, std::string&)
{
    switchCommand(words, &SceneRenderer::postProcessingEnabled, "Post-Processing is %s\n");
}

void enableCloudFx(const Words& words, std::string&)
{
    switchCommand(words, &SceneRenderer::cloudRenderingEnabled, "Cloud-Rendering is %s\n");
}

// Unlike the commands built from the float table, this one limits its input: 1.7 is stored as 1
// and -0.5 as 0.
void setCloudPrecipitation(const Words& words, std::string&)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    float& value = scene->getPostFxSettings().cloudPrecipitation;
    if (words.size() < 2)
        print("Cloud precipitation coeff. %.1f [0 1]\n", static_cast<double>(value));
    else
        value = std::clamp(number(words[1]), 0.0f, 1.0f);
}

// Both components are needed to change the velocity; a single argument changes nothing. The line
// is printed in either case, after the assignment, so it reports the values now in force: "3 4"
// prints 3.0,4.0 with 5.00 m/s.
void setCirrusCloudVelocity(const Words& words, std::string&)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    float* velocity = scene->getPostFxSettings().cirrusCloudVelocity;
    if (words.size() >= 3) {
        velocity[0] = number(words[1]);
        velocity[1] = number(words[2]);
    }
    LogManager::getInstance().printInfo("Cirrus-Cloud velocity %.1f,%.1f with %.2f m/s\n",
                                        static_cast<double>(velocity[0]), static_cast<double>(velocity[1]),
                                        static_cast<double>(std::hypot(velocity[0], velocity[1])));
}

// The settings keep the wind as a direction and a separate speed, while the command takes one
// velocity vector. Arguments "3 4" give speed 5 and direction 0.6,0.8. Showing multiplies the two
// again, so the same wind reads 3.00,4.00 with 5.00 m/s.
void setVolumetricCloudVelocity(const Words& words, std::string&)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    PostFxSettings& settings = scene->getPostFxSettings();
    float* direction = settings.volumetricCloudWindDirection;
    float& speed = settings.volumetricCloudWindSpeed;
    LogManager& log = LogManager::getInstance();
    if (words.size() < 3) {
        log.printInfo("Wind-Direction %.2f,%.2f with %.2f m/s\n", static_cast<double>(direction[0] * speed),
                      static_cast<double>(direction[1] * speed), static_cast<double>(speed));
        return;
    }
    const float x = number(words[1]);
    const float y = number(words[2]);
    const float squared = x * x + y * y;
    speed = std::sqrt(squared);
    // The speed is the divisor, so it has to be computed first. Without the threshold, a wind of
    // "0 0" would divide zero by zero and leave NaN in the direction.
    direction[0] = squared > MinSquaredDirectionLength ? x / speed : x;
    direction[1] = squared > MinSquaredDirectionLength ? y / speed : y;
    log.printInfo("Set Wind-Direction %.2f,%.2f with %.2f m/s\n", static_cast<double>(direction[0]),
                  static_cast<double>(direction[1]), static_cast<double>(speed));
}

// Shows the values, or sets all of them from that many arguments.
void setFloats(const Words& words, float* const* values, size_t count, const char* format)
{
    // All or nothing: three values need four words, counting the command name. With fewer, nothing
    // is stored and the current values are shown; surplus words are ignored.
    if (words.size() >= count + 1) {
        for (size_t i = 0; i < count; ++i)
            *values[i] = number(words[i + 1]);
        return;
    }
    // Five is the largest count a caller may pass, and setDoFParams uses all of it. Unused places
    // stay 0 and are still handed to the log, where a format with fewer conversions ignores them.
    // The format therefore needs as many conversions as there are values, in the same order.
    double shown[5] = {};
    for (size_t i = 0; i < count; ++i)
        shown[i] = static_cast<double>(*values[i]);
    LogManager::getInstance().printInfo(format, shown[0], shown[1], shown[2], shown[3], shown[4]);
}

void setWeatherTextureProperties(const Words& words, std::string&)
{
    if (SceneRenderer* scene = renderer()) {
        float* v = scene->getPostFxSettings().weatherTextureValues;
        // Passing pointers instead of the array lets setFloats serve neighbouring elements and
        // scattered fields alike.
        float* const values[] = {&v[0], &v[1], &v[2]};
        setFloats(words, values, 3, "Weather Texture Properties %.2f, %.2f, %.2f\n");
    }
}

void setWeatherFrontProperties(const Words& words, std::string&)
{
    if (SceneRenderer* scene = renderer()) {
        PostFxSettings& s = scene->getPostFxSettings();
        // The order of this list is both the argument order and the print order: the two position
        // components, the inner radius, then the outer radius.
        float* const values[] = {&s.weatherFrontPosition[0], &s.weatherFrontPosition[1], &s.weatherFrontInnerRadius,
                                 &s.weatherFrontOuterRadius};
        setFloats(words, values, 4, "Weather-Front-Position %.2f,%.2f, inner- radius %.2f, outer radius %.2f\n");
    }
}

void setDoFParams(const Words& words, std::string&)
{
    if (SceneRenderer* scene = renderer()) {
        PostFxSettings& s = scene->getPostFxSettings();
        // This order is what the command's help text promises to the user, so the list, the format
        // and the help text have to change together.
        float* const values[] = {&s.dofNearCocRadius, &s.dofEndNearBlurDistance, &s.dofFarCocRadius,
                                 &s.dofStartFarBlurDistance, &s.dofEndFarBlurDistance};
        setFloats(words, values, 5, "%.3f, %.3f, %.3f, %.3f, %.3f\n");
        // Reached after showing as well as after setting, because setFloats does not report which
        // of the two it did.
        scene->postFxSettingsChanged = 1;
    }
}

void setDoFBlendWeights(const Words& words, std::string&)
{
    if (SceneRenderer* scene = renderer()) {
        float* w = scene->getPostFxSettings().dofBlendWeights;
        float* const values[] = {&w[0], &w[1], &w[2]};
        setFloats(words, values, 3, "%.3f, %.3f, %.3f\n");
        scene->postFxSettingsChanged = 1;
    }
}

// The switch lives in the hardware profile, yet the command does nothing without a scene renderer,
// because the flag that announces the change belongs to the renderer. As with the other switches,
// words other than "true" turn it off.
void enableDoF(const Words& words, std::string&)
{
    SceneRenderer* scene = renderer();
    if (scene == nullptr)
        return;
    HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    if (words.size() < 2)
        LogManager::getInstance().printInfo("DoF is %s\n", profile.settings.useDoF ? "true" : "false");
    else
        profile.setUseDoF(words[1] == "true");
    scene->postFxSettingsChanged = 1;
}

// Value and setter belong to the hardware profile, so this command works without a scene renderer
// and raises no settings-changed flag.
void setSSAOsamples(const Words& words, std::string&)
{
    HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    if (words.size() < 2)
        LogManager::getInstance().printInfo("num samples%u\n", profile.settings.ssaoQuality);
    else
        profile.setSSAOQuality(unsignedNumber(words[1]));
}

// One row supplies the three constructor arguments of a ConsoleCommand, so a new handler needs no
// more than a row here and a higher NumCommands.
struct FunctionCommand
{
    const char* name;
    const char* help;
    ConsoleCommand::Function function;
};

// The function commands in registration order, after the bool commands of the first rows.
const FunctionCommand FunctionCommands[] = {
    {"enableFramerateLimit", "Enable/disable frames per second limiter", &enableFramerateLimit},
    {"framerateLimitFPS", "Frames per second limit attribute", &framerateLimitFPS},
    {"enablePostFx", "Enable/disable postfx", &enablePostFx},
    {"enableCloudFx", "Enable/disable cloudfx", &enableCloudFx},
    {"setCloudBaseShapeScaling", "Scales sampling position of base cloud shape texture",
     &floatCommand<CloudBaseShapeScaling>},
    {"setCloudErosionScaling", "Scales sampling position of cloud erode texture", &floatCommand<CloudErosionScaling>},
    {"setCloudScatteringCoeff", "Sets cloud scattering coefficient", &floatCommand<CloudScatteringCoeff>},
    {"setCloudPrecipitation", "Sets cloud precipitation coefficient [0 1]", &setCloudPrecipitation},
    {"setCirrusCloudDensityScaling", "Sets cirrus cloud coverage scaling factor", &floatCommand<CirrusDensityScaling>},
    {"setCirrusCloudVelocity", "Sets cirrus cloud velocity", &setCirrusCloudVelocity},
    {"setVolumetricCloudVelocity", "Sets Volumetric-Cloud Wind-Direction and -Velocity", &setVolumetricCloudVelocity},
    {"setCloudNoiseVelocity", "Sets Volumetric Noise Scroll-Velocity", &floatCommand<CloudNoiseVelocity>},
    {"setWeatherTextureProperties", "Sets Weather Texture Properties", &setWeatherTextureProperties},
    {"setWeatherFrontProperties", "Sets Weather-Front Properties", &setWeatherFrontProperties},
    {"setBloomThreshold", "Sets threshold for bloom mask computation", &floatCommand<BloomThreshold>},
    {"setBloomMagnitude", "Sets bloom magnitude [0..1]", &floatCommand<BloomMagnitude>},
    {"setDoFParams", "DOF parameters, nearCocR, endNearBlurDist, farCocR, startFarBlurDist, endFarBlurDist",
     &setDoFParams},
    {"enableDoF", "Enable / Disable DoF", &enableDoF},
    {"setDoFBlendWeights", "X-fade distances d0, d1, d2", &setDoFBlendWeights},
    {"setDoFFarCoC", "Set DoF far CoC radius", &floatCommand<DoFFarCoC>},
    {"setDoFNearCoC", "Set DoF near CoC radius", &floatCommand<DoFNearCoC>},
    {"setSSAOintensity", "SSAO intensity [0..1]", &floatCommand<SSAOIntensity>},
    {"setSSAOsamples", "num samples in SSAO computation  [1..12]", &setSSAOsamples},
    {"setMieScaling", "Scale mie scattering coefficient [0.001..1000]", &floatCommand<MieScaling>},
    {"setFogPlaneMieScaling", "Scale fog plane mie scattering coefficient [0.001..1000]",
     &floatCommand<FogPlaneMieScaling>},
    {"setFogPlaneHeight", "Set fog plane top height [0..1000]", &floatCommand<FogPlaneHeight>},
    {"setAsymmetryFactor", "Set CornetteShrank asymmetry factor [0..1]", &floatCommand<AsymmetryFactor>},
    {"setMoonSizeScale", "Scales Moon disc size", &floatCommand<MoonSizeScale>},
    {"setSunSizeScale", "Scales Sun disc size", &floatCommand<SunSizeScale>},
    {"setSunBrightnessScale", "Scales Sun brightness", &floatCommand<SunBrightnessScale>},
};
constexpr const char* QuitHelp = "Quits application";
} // namespace

namespace BuiltInConsoleCommands
{
// The commands receive the addresses of the two flags, not their values, so both variables have to
// stay valid for as long as the commands can run. The final argument tells the kinds of bool
// command apart: true makes the quit names toggle their flag, false lets "showFps" show or set its
// own.
void addTo(Console& console, bool* quitRequested, bool* showFps)
{
    for (const char* name : {"exit", "quit", "q"})
        console.addCommand(new ConsoleCommand(name, QuitHelp, quitRequested, true));
    console.addCommand(new ConsoleCommand("listResources", "Print detailed resource list", &listResources));
    console.addCommand(new ConsoleCommand("listEntities", "Print detailed entity list", &listEntities));
    console.addCommand(new ConsoleCommand("showFps", "Show frames per second", showFps, false));
    // The table order is the registration order, so moving a row moves the command in the console.
    for (const FunctionCommand& command : FunctionCommands)
        console.addCommand(new ConsoleCommand(command.name, command.help, command.function));
}

// Call this once the physics manager has a context, because the context is used without a null
// check. The command works on a flag obtained from that context, so it must not run after the flag
// is gone. It is registered separately and is not part of NumCommands.
void addParallelRenderingAndPhysics(Console& console)
{
    bool* parallel = PhysicsManager::getInstance().getContext()->getParallelRenderingAndPhysicsFlag();
    console.addCommand(
        new ConsoleCommand("parallelRenderingAndPhysics", "Enable parallel rendering and physics", parallel, false));
}
} // namespace BuiltInConsoleCommands

// The 6 stands for the commands addTo registers by hand: three quit names, two lists and
// "showFps". With the 30 table rows this makes 36.
static_assert(6 + sizeof(FunctionCommands) / sizeof(FunctionCommands[0]) == BuiltInConsoleCommands::NumCommands);
