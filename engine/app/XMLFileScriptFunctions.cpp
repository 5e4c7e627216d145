/*
 * Lets scripts create, load, query, edit and save XML documents, each held by an entity of its
 * own. The three functions that make a document create a DomXMLFileEntity, return its id and then
 * fill its DomXMLFile. The others are registered as entity methods: they receive the entity and
 * reach the document through document(), whose cast relies on the class mask given at
 * registration. Reading a property that is not found leaves the result nil, so a script can tell a
 * missing value from a stored 0 or false.
 */
#include "engine/app/XMLFileScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/DomXMLFileEntity.h"

#include <cstring>
#include <string>

namespace XMLFileScriptFunctions
{
using T = Value::Type;
// The first string names the entity, the second is the file name, and the third goes to create()
// unchanged.
const MethodDeclaration createXMLFile({T::IntType}, {T::StringType, T::StringType, T::StringType});
const MethodDeclaration loadXMLFile({T::IntType}, {T::StringType, T::StringType});
// Here the second string is the XML text itself, not a file name.
const MethodDeclaration loadXMLFileFromMemory({T::IntType}, {T::StringType, T::StringType});
const MethodDeclaration getXMLInt({T::IntType}, {T::StringType});
const MethodDeclaration getXMLFloat({T::FloatType}, {T::StringType});
const MethodDeclaration getXMLBool({T::BoolType}, {T::StringType});
const MethodDeclaration getXMLString({T::StringType}, {T::StringType});
// A single list means parameters and no result. The entity is not listed, because the handler
// receives it separately.
const MethodDeclaration setXMLInt({T::StringType, T::IntType});
const MethodDeclaration setXMLFloat({T::StringType, T::FloatType});
const MethodDeclaration setXMLBool({T::StringType, T::BoolType});
// The value is taken as any type, so that a nil gets its own message instead of a refusal.
const MethodDeclaration setXMLString({T::StringType, T::VoidType});
const MethodDeclaration hasXMLProperty({T::BoolType}, {T::StringType});
const MethodDeclaration removeXMLProperty({T::BoolType}, {T::StringType});
// The empty second list is needed: a single list would be read as parameters, and the result would
// be lost.
const MethodDeclaration saveXMLFile({T::BoolType}, {});
const MethodDeclaration saveXMLFileTo({T::BoolType}, {T::StringType});
const MethodDeclaration saveXMLFileToMemory({T::StringType}, {});
const MethodDeclaration getXMLRootName({T::StringType}, {});
} // namespace XMLFileScriptFunctions

namespace
{
// One bit for the one class these methods accept, used in every entity registration below.
constexpr EntityClassMask XMLFileMask = EntityClassId::bit(EntityClassId::DomXMLFile);

// The cast is unchecked, so it is valid only for entities of the class in XMLFileMask. A method
// registered with a wider mask must not use it.
DomXMLFile& document(Entity* entity)
{
    return static_cast<DomXMLFileEntity*>(entity)->getFile();
}

// Converts a copy, so the string that belongs to the script is not written to.
std::string normalisedName(const char* fileName)
{
    std::string name = fileName;
    PathUtil::convertToForwardSlashes(name);
    return name;
}

// The object is registered before its document is made, and its id is the result even
// when the document could not be made.
DomXMLFileEntity* createObject(MethodInvocation& inv)
{
    // There is no delete on failure: the entity stays reachable under the id returned, and the
    // script holds that id in every case.
    DomXMLFileEntity* object = new DomXMLFileEntity(inv.arg[0].s);
    inv.ret[0].setInt(static_cast<int32_t>(object->getId()));
    return object;
}

void Global_createXMLFile(MethodInvocation& inv)
{
    DomXMLFile& file = createObject(inv)->getFile();
    // The line-end setting applies to new documents only, and only once create() has succeeded;
    // the load functions do not touch it.
    if (file.create(normalisedName(inv.arg[1].s).c_str(), inv.arg[2].s))
        file.setCrLfLineEnds(true);
}

void Global_loadXMLFile(MethodInvocation& inv)
{
    // The temporary string lives until the end of the full statement, so its characters stay valid
    // for the whole load.
    createObject(inv)->getFile().loadFromFile(normalisedName(inv.arg[1].s).c_str(), true);
}

void Global_loadXMLFileFromMemory(MethodInvocation& inv)
{
    const char* text = inv.arg[1].s;
    // With no file behind the text, the entity's name is passed where a document name is wanted.
    // The length comes from strlen, so the text ends at its first zero byte.
    createObject(inv)->getFile().loadFromMemory(text, strlen(text), inv.arg[0].s, true, false);
}

// The flag, not the number, decides whether there is a result: a stored 0 is returned as 0, while
// a missing property gives nil.
void Global_getXMLInt(Entity* entity, MethodInvocation& inv)
{
    bool found = false;
    const int32_t value = document(entity).tryGetInt(inv.arg[0].s, found);
    if (found)
        inv.ret[0].setInt(value);
}

void Global_getXMLFloat(Entity* entity, MethodInvocation& inv)
{
    bool found = false;
    const float value = document(entity).tryGetFloat(inv.arg[0].s, found);
    if (found) {
        inv.ret[0].m_type = Value::FloatType;
        inv.ret[0].f = value;
    }
}

void Global_getXMLBool(Entity* entity, MethodInvocation& inv)
{
    bool found = false;
    const bool value = document(entity).tryGetBool(inv.arg[0].s, found);
    // A stored false is still a result; only a property that is not found stays nil.
    if (found)
        inv.ret[0].setBool(value);
}

// The text is lent, not handed over: m_ownsBuffer stays unset, unlike in saveXMLFileToMemory.
void Global_getXMLString(Entity* entity, MethodInvocation& inv)
{
    if (const char* text = document(entity).getValue(inv.arg[0].s))
        inv.ret[0].setString(text);
}

void Global_setXMLInt(Entity* entity, MethodInvocation& inv)
{
    document(entity).setInt(inv.arg[0].s, inv.arg[1].i);
}

void Global_setXMLFloat(Entity* entity, MethodInvocation& inv)
{
    document(entity).setFloat(inv.arg[0].s, inv.arg[1].f);
}

void Global_setXMLBool(Entity* entity, MethodInvocation& inv)
{
    document(entity).setBool(inv.arg[0].s, inv.arg[1].b != 0);
}

void Global_setXMLString(Entity* entity, MethodInvocation& inv)
{
    Value& value = inv.arg[1];
    // Every type but a string ends here, numbers included, and the document is left unchanged.
    if (value.m_type != Value::StringType) {
        LogManager::getInstance().printError("Uncaught nil passed to setXMLString\n");
        // A table given instead holds a registry reference.
        LuaScriptSystem::getInstance()->releaseValue(value);
        return;
    }
    document(entity).setValue(inv.arg[0].s, value.s);
}

void Global_hasXMLProperty(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(document(entity).hasProperty(inv.arg[0].s));
}

void Global_removeXMLProperty(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(document(entity).removeProperty(inv.arg[0].s));
}

void Global_saveXMLFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(document(entity).save());
}

// The path is passed on as given, without the slash conversion that create and load apply.
void Global_saveXMLFileTo(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(document(entity).saveTo(inv.arg[0].s));
}

void Global_saveXMLFileToMemory(Entity* entity, MethodInvocation& inv)
{
    char* text = nullptr;
    if (!document(entity).saveToMemory(text)) {
        // A failed save gives an empty string instead of nil. It is a literal, so this path must
        // not set the ownership flag.
        inv.ret[0].setString("");
        return;
    }
    inv.ret[0].setString(text);
    // The buffer was allocated for this call, and the flag passes it to the binding to free.
    // Without the flag it would leak on every call.
    inv.ret[0].m_ownsBuffer = 1;
}

void Global_getXMLRootName(Entity* entity, MethodInvocation& inv)
{
    const char* name = document(entity).getRootName();
    // A document without a root name gives an empty string, so unlike the property getters this
    // one returns a string in either case.
    inv.ret[0].setString(name != nullptr ? name : "");
}
} // namespace

// The functions that make a document are global, since no entity exists yet. The rest carry
// XMLFileMask, which limits them to the class document() casts to.
SCRIPT_GLOBAL_FUNCTION(createXMLFile, XMLFileScriptFunctions::createXMLFile)
SCRIPT_GLOBAL_FUNCTION(loadXMLFile, XMLFileScriptFunctions::loadXMLFile)
SCRIPT_GLOBAL_FUNCTION(loadXMLFileFromMemory, XMLFileScriptFunctions::loadXMLFileFromMemory)
SCRIPT_ENTITY_METHOD(getXMLInt, XMLFileScriptFunctions::getXMLInt, XMLFileMask)
SCRIPT_ENTITY_METHOD(getXMLFloat, XMLFileScriptFunctions::getXMLFloat, XMLFileMask)
SCRIPT_ENTITY_METHOD(getXMLBool, XMLFileScriptFunctions::getXMLBool, XMLFileMask)
SCRIPT_ENTITY_METHOD(getXMLString, XMLFileScriptFunctions::getXMLString, XMLFileMask)
SCRIPT_ENTITY_METHOD(setXMLInt, XMLFileScriptFunctions::setXMLInt, XMLFileMask)
SCRIPT_ENTITY_METHOD(setXMLFloat, XMLFileScriptFunctions::setXMLFloat, XMLFileMask)
SCRIPT_ENTITY_METHOD(setXMLBool, XMLFileScriptFunctions::setXMLBool, XMLFileMask)
SCRIPT_ENTITY_METHOD(setXMLString, XMLFileScriptFunctions::setXMLString, XMLFileMask)
SCRIPT_ENTITY_METHOD(hasXMLProperty, XMLFileScriptFunctions::hasXMLProperty, XMLFileMask)
SCRIPT_ENTITY_METHOD(removeXMLProperty, XMLFileScriptFunctions::removeXMLProperty, XMLFileMask)
SCRIPT_ENTITY_METHOD(saveXMLFile, XMLFileScriptFunctions::saveXMLFile, XMLFileMask)
SCRIPT_ENTITY_METHOD(saveXMLFileTo, XMLFileScriptFunctions::saveXMLFileTo, XMLFileMask)
SCRIPT_ENTITY_METHOD(saveXMLFileToMemory, XMLFileScriptFunctions::saveXMLFileToMemory, XMLFileMask)
SCRIPT_ENTITY_METHOD(getXMLRootName, XMLFileScriptFunctions::getXMLRootName, XMLFileMask)
