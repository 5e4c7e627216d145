/*
 * Answers script queries about the machine and its user by asking SystemUtil, the render device or
 * the engine manager at the time of the call. Handlers take no arguments and write one result,
 * setting the type tag and the value together. Built texts are held in function-local statics so
 * that their characters outlive the handler. Those statics are shared without a lock, so the calls
 * must not overlap on several threads. Graphics queries also work before a render device exists,
 * with a substitute text.
 */
#include "engine/app/SystemInfoScriptFunctions.h"

#include "base/os/SystemUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderDeviceManager.h"
#include "engine/app/EngineManager.h"

#include <string>

namespace SystemInfoScriptFunctions
{
constexpr int32_t B = Value::BoolType;
constexpr int32_t D = Value::DoubleType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
// The first list is the result type and the empty second list means no arguments. The type must
// agree with the one the handler stores in ret[0].
const MethodDeclaration getIsBadUserReputation({B}, {});
const MethodDeclaration getProcessorName({S}, {});
const MethodDeclaration getProcessorFrequency({D}, {});
const MethodDeclaration getNumOfProcessors({I}, {});
const MethodDeclaration getRenderDriver({S}, {});
const MethodDeclaration getGPUName({S}, {});
const MethodDeclaration getGPUVendor({S}, {});
const MethodDeclaration getGPUDriverVersion({S}, {});
const MethodDeclaration getOSVersionName({S}, {});
const MethodDeclaration getTotalSystemMemory({I}, {});
const MethodDeclaration getUserName({S}, {});
const MethodDeclaration getUserId({S}, {});
const MethodDeclaration getUniqueUserId({S}, {});
const MethodDeclaration getP2PNodeId({S}, {});
} // namespace SystemInfoScriptFunctions

namespace
{
// By the render device's vendor id.
const char* const VendorNames[] = {"Advanced Micro Devices", "NVIDIA Corporation", "Intel", "S3 Graphics", "None",
                                   "Unknown"};
// Taken from the array itself, so a name added at the end widens the accepted id range without
// another edit. It is 6 now, for ids 0 to 5.
constexpr int32_t NumVendorNames = sizeof(VendorNames) / sizeof(VendorNames[0]);

// Sets the type tag along with the text, since a value's tag and its filled member have to agree.
// Null becomes an empty text, so handlers can pass on a driver's answer unchecked.
void setText(Value& value, const char* text)
{
    value.m_type = Value::StringType;
    value.s = text != nullptr ? text : "";
}

// May be null, so callers test the result before using it.
IRenderDevice* device()
{
    return EngineManager::getInstance().getRenderDevice();
}

bool isEmpty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

void Global_getIsBadUserReputation(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = 0;
}

void Global_getProcessorName(MethodInvocation& inv)
{
    // Static because c_str() points into this string, and a local one would be destroyed on
    // return. The next call overwrites it.
    static std::string text;
    SystemUtil::getProcessorDescription(text);
    setText(inv.ret[0], text.c_str());
}

void Global_getProcessorFrequency(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::DoubleType;
    // Divides by 1,000,000,000 in two steps, turning hertz into gigahertz: 2,400,000,000 becomes
    // 2,400,000 and then 2.4. The first step comes before the conversion to double.
    inv.ret[0].d = static_cast<double>(SystemUtil::getProcessorFrequency() / 1000) / 1000000.0;
}

void Global_getNumOfProcessors(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = SystemUtil::getNumProcessors();
}

void Global_getRenderDriver(MethodInvocation& inv)
{
    // Asks the manager rather than the device, so this needs no null check on a device.
    setText(inv.ret[0], RenderDeviceManager::getInstance().getDriverName());
}

void Global_getGPUName(MethodInvocation& inv)
{
    IRenderDevice* renderDevice = device();
    const char* name = renderDevice != nullptr ? renderDevice->getDeviceName() : nullptr;
    // A missing device, a null name and an empty name all end in the same answer, because isEmpty
    // accepts null.
    setText(inv.ret[0], isEmpty(name) ? "Unknown" : name);
}

void Global_getGPUVendor(MethodInvocation& inv)
{
    IRenderDevice* renderDevice = device();
    if (renderDevice == nullptr) {
        setText(inv.ret[0], "Unknown");
        return;
    }
    // The device's own vendor name comes first, and the table is used only when that name is null
    // or empty.
    const char* name = renderDevice->getVendorName();
    if (!isEmpty(name)) {
        setText(inv.ret[0], name);
        return;
    }
    const int32_t id = renderDevice->getVendorId();
    // The id is signed, so both ends are checked before indexing. Id 2 picks the third name and id
    // 4 gives "None", while -1 or 6 gives "Unknown".
    setText(inv.ret[0], id >= 0 && id < NumVendorNames ? VendorNames[id] : "Unknown");
}

void Global_getGPUDriverVersion(MethodInvocation& inv)
{
    IRenderDevice* renderDevice = device();
    // Without a device the version is empty, unlike the name and vendor, which say "Unknown". A
    // script has to test for the two cases differently.
    setText(inv.ret[0], renderDevice != nullptr ? renderDevice->getDriverVersion() : "");
}

void Global_getOSVersionName(MethodInvocation& inv)
{
    static std::string text;
    SystemUtil::getOSName(text);
    setText(inv.ret[0], text.c_str());
}

void Global_getTotalSystemMemory(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    // Shifting by 20 turns bytes into mebibytes: 4,294,967,296 becomes 4096. The shift must come
    // before the cast, as a byte count of that size does not fit in 32 bits.
    inv.ret[0].i = static_cast<int32_t>(SystemUtil::getTotalMemory() >> 20);
}

// An unknown user keeps the name of the last call that found one.
void Global_getUserName(MethodInvocation& inv)
{
    static std::string text;
    SystemUtil::getUserName(text);
    setText(inv.ret[0], text.c_str());
}

void Global_getUserId(MethodInvocation& inv)
{
    static std::string text;
    SystemUtil::getUserId(text);
    setText(inv.ret[0], text.c_str());
}

void Global_getUniqueUserId(MethodInvocation& inv)
{
    static std::string text;
    // The assignment replaces the whole text, so nothing from an earlier call remains.
    text = EngineManager::getInstance().getUserIdentifier();
    setText(inv.ret[0], text.c_str());
}

void Global_getP2PNodeId(MethodInvocation& inv)
{
    // Always empty, and a literal needs no static string to keep it alive.
    setText(inv.ret[0], "");
}
} // namespace

// Each name here has a Global_ handler and a constant of the same name above. Renaming a function
// means changing all of them, along with both of its lines in the header.
SCRIPT_GLOBAL_FUNCTION(getIsBadUserReputation, SystemInfoScriptFunctions::getIsBadUserReputation)
SCRIPT_GLOBAL_FUNCTION(getProcessorName, SystemInfoScriptFunctions::getProcessorName)
SCRIPT_GLOBAL_FUNCTION(getProcessorFrequency, SystemInfoScriptFunctions::getProcessorFrequency)
SCRIPT_GLOBAL_FUNCTION(getNumOfProcessors, SystemInfoScriptFunctions::getNumOfProcessors)
SCRIPT_GLOBAL_FUNCTION(getRenderDriver, SystemInfoScriptFunctions::getRenderDriver)
SCRIPT_GLOBAL_FUNCTION(getGPUName, SystemInfoScriptFunctions::getGPUName)
SCRIPT_GLOBAL_FUNCTION(getGPUVendor, SystemInfoScriptFunctions::getGPUVendor)
SCRIPT_GLOBAL_FUNCTION(getGPUDriverVersion, SystemInfoScriptFunctions::getGPUDriverVersion)
SCRIPT_GLOBAL_FUNCTION(getOSVersionName, SystemInfoScriptFunctions::getOSVersionName)
SCRIPT_GLOBAL_FUNCTION(getTotalSystemMemory, SystemInfoScriptFunctions::getTotalSystemMemory)
SCRIPT_GLOBAL_FUNCTION(getUserName, SystemInfoScriptFunctions::getUserName)
SCRIPT_GLOBAL_FUNCTION(getUserId, SystemInfoScriptFunctions::getUserId)
SCRIPT_GLOBAL_FUNCTION(getUniqueUserId, SystemInfoScriptFunctions::getUniqueUserId)
SCRIPT_GLOBAL_FUNCTION(getP2PNodeId, SystemInfoScriptFunctions::getP2PNodeId)
