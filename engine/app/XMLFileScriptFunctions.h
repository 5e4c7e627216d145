#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The scripts' XML file objects: three ways to make one, returning its entity id, and the
// methods that read, change and save its document through property paths. Scripts delete
// the objects with the generic delete.
namespace XMLFileScriptFunctions
{
extern const MethodDeclaration createXMLFile;
extern const MethodDeclaration loadXMLFile;
extern const MethodDeclaration loadXMLFileFromMemory;
extern const MethodDeclaration getXMLInt;
extern const MethodDeclaration getXMLFloat;
extern const MethodDeclaration getXMLBool;
extern const MethodDeclaration getXMLString;
extern const MethodDeclaration setXMLInt;
extern const MethodDeclaration setXMLFloat;
extern const MethodDeclaration setXMLBool;
extern const MethodDeclaration setXMLString;
extern const MethodDeclaration hasXMLProperty;
extern const MethodDeclaration removeXMLProperty;
extern const MethodDeclaration saveXMLFile;
extern const MethodDeclaration saveXMLFileTo;
extern const MethodDeclaration saveXMLFileToMemory;
extern const MethodDeclaration getXMLRootName;
} // namespace XMLFileScriptFunctions

SCRIPT_DECLARE_ENTRY(createXMLFile);
SCRIPT_DECLARE_ENTRY(loadXMLFile);
SCRIPT_DECLARE_ENTRY(loadXMLFileFromMemory);
SCRIPT_DECLARE_ENTRY(getXMLInt);
SCRIPT_DECLARE_ENTRY(getXMLFloat);
SCRIPT_DECLARE_ENTRY(getXMLBool);
SCRIPT_DECLARE_ENTRY(getXMLString);
SCRIPT_DECLARE_ENTRY(setXMLInt);
SCRIPT_DECLARE_ENTRY(setXMLFloat);
SCRIPT_DECLARE_ENTRY(setXMLBool);
SCRIPT_DECLARE_ENTRY(setXMLString);
SCRIPT_DECLARE_ENTRY(hasXMLProperty);
SCRIPT_DECLARE_ENTRY(removeXMLProperty);
SCRIPT_DECLARE_ENTRY(saveXMLFile);
SCRIPT_DECLARE_ENTRY(saveXMLFileTo);
SCRIPT_DECLARE_ENTRY(saveXMLFileToMemory);
SCRIPT_DECLARE_ENTRY(getXMLRootName);
