#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The script functions that tell about the processor, memory, graphics device, operating
// system and user. Texts they build live in one static text per function, overwritten by
// its next call.
namespace SystemInfoScriptFunctions
{
extern const MethodDeclaration getIsBadUserReputation;
extern const MethodDeclaration getProcessorName;
extern const MethodDeclaration getProcessorFrequency;
extern const MethodDeclaration getNumOfProcessors;
extern const MethodDeclaration getRenderDriver;
extern const MethodDeclaration getGPUName;
extern const MethodDeclaration getGPUVendor;
extern const MethodDeclaration getGPUDriverVersion;
extern const MethodDeclaration getOSVersionName;
extern const MethodDeclaration getTotalSystemMemory;
extern const MethodDeclaration getUserName;
extern const MethodDeclaration getUserId;
extern const MethodDeclaration getUniqueUserId;
extern const MethodDeclaration getP2PNodeId;
} // namespace SystemInfoScriptFunctions

SCRIPT_DECLARE_ENTRY(getIsBadUserReputation);
SCRIPT_DECLARE_ENTRY(getProcessorName);
SCRIPT_DECLARE_ENTRY(getProcessorFrequency);
SCRIPT_DECLARE_ENTRY(getNumOfProcessors);
SCRIPT_DECLARE_ENTRY(getRenderDriver);
SCRIPT_DECLARE_ENTRY(getGPUName);
SCRIPT_DECLARE_ENTRY(getGPUVendor);
SCRIPT_DECLARE_ENTRY(getGPUDriverVersion);
SCRIPT_DECLARE_ENTRY(getOSVersionName);
SCRIPT_DECLARE_ENTRY(getTotalSystemMemory);
SCRIPT_DECLARE_ENTRY(getUserName);
SCRIPT_DECLARE_ENTRY(getUserId);
SCRIPT_DECLARE_ENTRY(getUniqueUserId);
SCRIPT_DECLARE_ENTRY(getP2PNodeId);
