#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <string>

// The scripts' plain text files (createFile, fileWrite) and the functions that work on
// every kind of entity: delete, the class test and the name.
namespace EntityScriptFunctions
{
extern const MethodDeclaration deleteEntity;
extern const MethodDeclaration getHasClassId;
extern const MethodDeclaration getName;
extern const MethodDeclaration setName;
extern const MethodDeclaration createFile;
extern const MethodDeclaration fileWrite;

// "ALL_ENTITY_TYPES", "NULL_ENTITY_TYPE", the class name of the highest set bit, or
// "BAD_ENTITY_TYPE" above the known classes.
const char* getClassMaskTypeName(EntityClassMask mask);
} // namespace EntityScriptFunctions

SCRIPT_DECLARE_ENTRY(delete);
SCRIPT_DECLARE_ENTRY(getHasClassId);
SCRIPT_DECLARE_ENTRY(getName);
SCRIPT_DECLARE_ENTRY(setName);
SCRIPT_DECLARE_ENTRY(createFile);
SCRIPT_DECLARE_ENTRY(fileWrite);
