/*
 * Gives scripts a set of global functions for controlling the engine. A function is made of three
 * parts: a MethodDeclaration with its argument and result types, a Global_ body that reads inv.arg
 * and writes inv.ret, and a SCRIPT_GLOBAL_FUNCTION line at the end that names it beside its
 * declaration. The bodies keep no state of their own. They pass the call on to the engine manager,
 * the application, the render device, the scene renderer or the resource manager. Bodies that go
 * through application() need EngineApplication::registerScriptFunctions to have set the
 * application first.
 */
#include "engine/app/EngineControlScriptFunctions.h"

#include "engine/app/EngineApplication.h"
#include "engine/app/EngineManager.h"
#include "engine/app/Script.h"
#include "engine/render/SceneRenderer.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

#include "base/log/LogManager.h"
#include "base/os/SystemUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/thread/Thread.h"

#include <algorithm>

namespace EngineControlScriptFunctions
{
using V = Value;
// The body tests the type of the second argument itself: a string names an environment, a table is
// only released, and other types mean no environment.
const MethodDeclaration source({V::StringType, V::VoidType});
const MethodDeclaration usleep({V::IntType});
const MethodDeclaration setCurrentProcessPriority({V::IntType});
const MethodDeclaration updateLoadingBar({V::FloatType});
const MethodDeclaration toggleShowFPS;
const MethodDeclaration toggleStatsOverlay;
const MethodDeclaration printStatsOverlay;
const MethodDeclaration setFileLogPrefixTimestamp({V::BoolType});
const MethodDeclaration setFramerateLimiter({V::BoolType, V::FloatType});
const MethodDeclaration enableDevelopmentControls;
const MethodDeclaration setTerrainLoadDirectory({V::StringType, V::IntType});
const MethodDeclaration setStereoRendering({V::BoolType});
const MethodDeclaration setInvertStereoRendering({V::BoolType});
const MethodDeclaration restartApplication({V::StringType});
const MethodDeclaration requestExit;
const MethodDeclaration enterCpuBoostMode;
const MethodDeclaration leaveCpuBoostMode;
const MethodDeclaration setCaption({V::StringType});
// The second list holds the results. Declarations with one belong to bodies that write inv.ret[0],
// and the type listed must be the type the body stores there.
const MethodDeclaration startFrameRepeatMode({V::BoolType}, {});
const MethodDeclaration endFrameRepeatMode({V::BoolType}, {});
const MethodDeclaration forceEndFrameRepeatMode;
const MethodDeclaration setWindowFocus({V::BoolType});
const MethodDeclaration getDebugRenderingMode({V::IntType}, {});
const MethodDeclaration setDebugRenderingMode({V::IntType});
const MethodDeclaration getEngineRevision({V::StringType}, {});
const MethodDeclaration getGameRevisionExtraText({V::StringType}, {});
const MethodDeclaration getEngineState({V::BoolType}, {});
} // namespace EngineControlScriptFunctions

namespace
{
// The same text stands as the default revision in EngineInitParams, which the banner prints. They
// are separate literals, so a change to one has to be made in the other too.
constexpr const char* EngineRevision = "28025";
// Priorities from scripts are clamped into this range, both ends included.
constexpr int32_t LowestPriority = 0;
constexpr int32_t HighestPriority = 4;
// DebugRendering.MIP_LEVELS to DEPTH_SCALED sit one above their script values in the
// renderer; the renderer's mode 14 has no script value.
constexpr int32_t FirstShiftedScriptMode = 14;
// The script's last mode is the renderer's last mode less one, because of the shift: 16 + 1 = 17.
// A mode added at the end moves both limits.
constexpr int32_t LastScriptMode = 16;
constexpr int32_t LastRendererMode = 17;

// Dereferences the pointer without a test, so it may be called only once the application has
// registered itself for the scripts.
EngineApplication& application()
{
    return *EngineApplication::getScriptApplication();
}

// Can be null, and each caller decides what a missing device means for its own result.
IRenderDevice* renderDevice()
{
    return EngineManager::getInstance().getRenderDevice();
}

void Global_source(MethodInvocation& inv)
{
    // A copy is not taken: releasing the table below acts on the invocation's own argument.
    Value& environment = inv.arg[1];
    const Script::ScriptDesc desc(environment.m_type == Value::StringType ? environment.s : "");
    // A table handed as the environment is not used, but its reference is ours.
    if (environment.m_type == Value::ObjectType)
        LuaScriptSystem::getInstance()->releaseValue(environment);
    // Receives the out-argument of the load and is not read afterwards. The declaration has no
    // result, so a script is not told here whether the load worked.
    bool created = false;
    ResourceManager::getInstance().loadManagedResource(inv.arg[0].s, ResourceTypeScript, &desc, true, created);
}

// The message is only a report: the thread sleeps for the requested time whether or not frame
// repeat mode is active. Without a device there is no mode to test, and the sleep goes ahead
// silently.
void Global_usleep(MethodInvocation& inv)
{
    IRenderDevice* device = renderDevice();
    if (device != nullptr && !device->isFrameRepeatModeActive())
        LogManager::getInstance().printError("ERROR: Lua calls usleep while GPU is not in frame repeat mode\n");
    // A negative time would be a sleep of most of 72 minutes.
    Thread::sleepMicroseconds(static_cast<uint32_t>(std::max(inv.arg[0].i, 0)));
}

void Global_setCurrentProcessPriority(MethodInvocation& inv)
{
    // Out-of-range requests are moved to the nearest end instead of being refused: 7 becomes 4 and
    // -1 becomes 0.
    SystemUtil::setProcessPriority(std::clamp(inv.arg[0].i, LowestPriority, HighestPriority));
}

void Global_updateLoadingBar(MethodInvocation& inv)
{
    // Only the exact value 1.0 passes true; 0.5 and 0.999 both pass false. The fraction itself
    // goes no further than this comparison.
    application().updateLoadingBar(inv.arg[0].f == 1.0f);
}

void Global_toggleShowFPS(MethodInvocation&)
{
    application().toggleShowFps();
}

void Global_toggleStatsOverlay(MethodInvocation&)
{
    application().toggleStatsOverlay();
}

void Global_printStatsOverlay(MethodInvocation&)
{
    application().printStatsOverlay();
}

void Global_setFileLogPrefixTimestamp(MethodInvocation& inv)
{
    application().setFileLogPrefixTimestamp(inv.arg[0].b != 0);
}

void Global_setFramerateLimiter(MethodInvocation& inv)
{
    // The manager cleans the limit up: (true, -5) leaves the limiter switched on with a limit of
    // 0, which readers take as no limit.
    EngineManager::getInstance().setFramerateLimit(inv.arg[0].b != 0, inv.arg[1].f);
}

void Global_enableDevelopmentControls(MethodInvocation&)
{
    // Scripts can only switch the controls on; no function in this group switches them off again.
    EngineManager::getInstance().setDevelopmentControls(true);
}

void Global_setTerrainLoadDirectory(MethodInvocation& inv)
{
    // The flags are declared as IntType but read through u, because the manager keeps them as an
    // unsigned bit set.
    EngineManager::getInstance().setTerrainLoadDirectory(inv.arg[0].s, inv.arg[1].u);
}

void Global_setStereoRendering(MethodInvocation&) {}

void Global_setInvertStereoRendering(MethodInvocation&) {}

void Global_restartApplication(MethodInvocation& inv)
{
    // Only records the request and its argument text. The call returns to the script, which keeps
    // running until the quit flag is acted on.
    EngineManager::getInstance().requestQuit(true, inv.arg[0].s);
}

void Global_requestExit(MethodInvocation&)
{
    // Replaces an earlier request as well: after restartApplication and then requestExit, the
    // restart flag is false again.
    EngineManager::getInstance().requestQuit(false, "");
}

void Global_enterCpuBoostMode(MethodInvocation&) {}

void Global_leaveCpuBoostMode(MethodInvocation&) {}

void Global_setCaption(MethodInvocation& inv)
{
    if (IRenderWindow* window = EngineManager::getInstance().getRenderWindow())
        window->setCaption(inv.arg[0].s);
}

void Global_startFrameRepeatMode(MethodInvocation& inv)
{
    IRenderDevice* device = renderDevice();
    // Without a device the mode cannot have started, so the script gets false.
    inv.ret[0].setBool(device != nullptr && device->startFrameRepeatMode());
}

void Global_endFrameRepeatMode(MethodInvocation& inv)
{
    IRenderDevice* device = renderDevice();
    // Without a device the answer is true, the opposite of the start function: nothing is left to
    // end, and a script that repeats the call until it succeeds can stop.
    inv.ret[0].setBool(device == nullptr || device->endFrameRepeatMode());
}

void Global_forceEndFrameRepeatMode(MethodInvocation&)
{
    IRenderDevice* device = renderDevice();
    if (device == nullptr)
        return;
    // Repeats the call with no pause until the device reports that the mode has ended, so the
    // script and its thread are held up for that long.
    while (!device->endFrameRepeatMode()) {
    }
}

// The argument is ignored: the window only takes focus.
void Global_setWindowFocus(MethodInvocation&)
{
    if (IRenderWindow* window = EngineManager::getInstance().getRenderWindow())
        window->setFocus();
}

// Turns the renderer's mode back into the script's number: 1 to 13 stay as they are, and 15 to 17
// become 14 to 16. The renderer's 14, values outside the range and a missing renderer all read as
// 0.
void Global_getDebugRenderingMode(MethodInvocation& inv)
{
    SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
    const int32_t mode = renderer != nullptr ? renderer->getDebugViewMode() : 0;
    int32_t scriptMode = 0;
    if (mode >= 1 && mode < FirstShiftedScriptMode)
        scriptMode = mode;
    else if (mode > FirstShiftedScriptMode && mode <= LastRendererMode)
        scriptMode = mode - 1;
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = scriptMode;
}

// The inverse of the getter: 13 stays 13, 14 becomes 15 and 16 becomes 17. Negative numbers and
// those above 16 fall through to 0, so the renderer never receives 14 from here. A mode set by a
// script therefore reads back as the same number.
void Global_setDebugRenderingMode(MethodInvocation& inv)
{
    const int32_t scriptMode = inv.arg[0].i;
    int32_t mode = 0;
    if (scriptMode >= 1 && scriptMode < FirstShiftedScriptMode)
        mode = scriptMode;
    else if (scriptMode >= FirstShiftedScriptMode && scriptMode <= LastScriptMode)
        mode = scriptMode + 1;
    if (SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer())
        renderer->setDebugViewMode(mode);
}

void Global_getEngineRevision(MethodInvocation& inv)
{
    inv.ret[0].setString(EngineRevision);
}

void Global_getGameRevisionExtraText(MethodInvocation& inv)
{
    inv.ret[0].setString("");
}

void Global_getEngineState(MethodInvocation& inv)
{
    inv.ret[0].setBool(true);
}
} // namespace

// A new function needs an entry in five places: the extern declaration and the
// SCRIPT_DECLARE_ENTRY in the header, and the definition, the Global_ body and a line here.
SCRIPT_GLOBAL_FUNCTION(source, EngineControlScriptFunctions::source)
SCRIPT_GLOBAL_FUNCTION(usleep, EngineControlScriptFunctions::usleep)
SCRIPT_GLOBAL_FUNCTION(setCurrentProcessPriority, EngineControlScriptFunctions::setCurrentProcessPriority)
SCRIPT_GLOBAL_FUNCTION(updateLoadingBar, EngineControlScriptFunctions::updateLoadingBar)
SCRIPT_GLOBAL_FUNCTION(toggleShowFPS, EngineControlScriptFunctions::toggleShowFPS)
SCRIPT_GLOBAL_FUNCTION(toggleStatsOverlay, EngineControlScriptFunctions::toggleStatsOverlay)
SCRIPT_GLOBAL_FUNCTION(printStatsOverlay, EngineControlScriptFunctions::printStatsOverlay)
SCRIPT_GLOBAL_FUNCTION(setFileLogPrefixTimestamp, EngineControlScriptFunctions::setFileLogPrefixTimestamp)
SCRIPT_GLOBAL_FUNCTION(setFramerateLimiter, EngineControlScriptFunctions::setFramerateLimiter)
SCRIPT_GLOBAL_FUNCTION(enableDevelopmentControls, EngineControlScriptFunctions::enableDevelopmentControls)
SCRIPT_GLOBAL_FUNCTION(setTerrainLoadDirectory, EngineControlScriptFunctions::setTerrainLoadDirectory)
SCRIPT_GLOBAL_FUNCTION(setStereoRendering, EngineControlScriptFunctions::setStereoRendering)
SCRIPT_GLOBAL_FUNCTION(setInvertStereoRendering, EngineControlScriptFunctions::setInvertStereoRendering)
SCRIPT_GLOBAL_FUNCTION(restartApplication, EngineControlScriptFunctions::restartApplication)
SCRIPT_GLOBAL_FUNCTION(requestExit, EngineControlScriptFunctions::requestExit)
SCRIPT_GLOBAL_FUNCTION(enterCpuBoostMode, EngineControlScriptFunctions::enterCpuBoostMode)
SCRIPT_GLOBAL_FUNCTION(leaveCpuBoostMode, EngineControlScriptFunctions::leaveCpuBoostMode)
SCRIPT_GLOBAL_FUNCTION(setCaption, EngineControlScriptFunctions::setCaption)
SCRIPT_GLOBAL_FUNCTION(startFrameRepeatMode, EngineControlScriptFunctions::startFrameRepeatMode)
SCRIPT_GLOBAL_FUNCTION(endFrameRepeatMode, EngineControlScriptFunctions::endFrameRepeatMode)
SCRIPT_GLOBAL_FUNCTION(forceEndFrameRepeatMode, EngineControlScriptFunctions::forceEndFrameRepeatMode)
SCRIPT_GLOBAL_FUNCTION(setWindowFocus, EngineControlScriptFunctions::setWindowFocus)
SCRIPT_GLOBAL_FUNCTION(getDebugRenderingMode, EngineControlScriptFunctions::getDebugRenderingMode)
SCRIPT_GLOBAL_FUNCTION(setDebugRenderingMode, EngineControlScriptFunctions::setDebugRenderingMode)
SCRIPT_GLOBAL_FUNCTION(getEngineRevision, EngineControlScriptFunctions::getEngineRevision)
SCRIPT_GLOBAL_FUNCTION(getGameRevisionExtraText, EngineControlScriptFunctions::getGameRevisionExtraText)
SCRIPT_GLOBAL_FUNCTION(getEngineState, EngineControlScriptFunctions::getEngineState)
