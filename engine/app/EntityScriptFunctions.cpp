#include "engine/app/EntityScriptFunctions.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/FileEntity.h"
#include "engine/entity/Entity.h"
#include "engine/resource/AtomicRefCounted.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace EntityScriptFunctions
{
using T = Value::Type;
const MethodDeclaration deleteEntity{};
const MethodDeclaration getHasClassId({T::BoolType}, {T::IntType});
const MethodDeclaration getName({T::StringType}, {});
const MethodDeclaration setName({T::StringType});
const MethodDeclaration createFile({T::IntType}, {T::StringType, T::IntType});
const MethodDeclaration fileWrite({T::StringType});

const char* getClassMaskTypeName(EntityClassMask mask)
{
    if (mask == ~EntityClassMask(0))
        return "ALL_ENTITY_TYPES";
    if (mask == 0)
        return "NULL_ENTITY_TYPE";
    const char* name = EntityClassId::getMaskName(mask);
    return name != nullptr ? name : "BAD_ENTITY_TYPE";
}
} // namespace EntityScriptFunctions

namespace
{
// The FileAccess values of the scripts; only writing opens a file.
constexpr int32_t FileAccessWrite = 0;

bool contains(EntityClassMask outer, EntityClassMask inner)
{
    return (inner & ~outer) == 0;
}

// The classes each script line has deleted so far, narrowed to what they share. A line
// that deletes unrelated kinds warns once and then records 0, which every mask contains.
std::unordered_map<std::string, EntityClassMask>& deleteUsageByCallSite()
{
    static std::unordered_map<std::string, EntityClassMask> usage;
    return usage;
}

void checkDeleteUsage(EntityClassMask mask)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const std::string site = system->getCallerSite(nullptr);
    auto [at, inserted] = deleteUsageByCallSite().try_emplace(site, mask);
    if (inserted)
        return;
    const EntityClassMask usual = at->second;
    if (contains(usual, mask)) {
        at->second = mask;
        return;
    }
    if (contains(mask, usual))
        return;
    using EntityScriptFunctions::getClassMaskTypeName;
    LogManager& log = LogManager::getInstance();
    log.printWarning("WARNING: %s: passed entity is type %s, but usually the type is %s\n", site.c_str(),
                     getClassMaskTypeName(mask), getClassMaskTypeName(usual));
    std::string sourceLine;
    system->getCallerSite(&sourceLine);
    log.printWarning("  %s\n", sourceLine.c_str());
    at->second = 0;
}

void Global_delete(Entity* entity, MethodInvocation&)
{
    checkDeleteUsage(entity->getClassMask());
    // A shared entity (a material or geometry that shapes hold) goes with its last
    // reference; deleting it here would leave its holders with a freed object.
    const auto* shared = dynamic_cast<const AtomicRefCounted*>(entity);
    if (shared != nullptr && shared->getRefCount() > 0) {
        LogManager::getInstance().printWarning("Warning (script): Entity '%s' is still in use and is not deleted.\n",
                                               entity->getName());
        return;
    }
    delete entity;
}

void Global_getHasClassId(Entity* entity, MethodInvocation& inv)
{
    // Only the low six bits count: a negative id must not shift by a negative amount.
    const uint32_t bit = inv.arg[0].u & 63u;
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = ((entity->getClassMask() >> bit) & 1u) != 0 ? 1 : 0;
}

void Global_getName(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::StringType;
    inv.ret[0].s = entity->getName();
}

void Global_setName(Entity* entity, MethodInvocation& inv)
{
    entity->setName(inv.arg[0].s);
}

void Global_fileWrite(Entity* entity, MethodInvocation& inv)
{
    const char* text = inv.arg[0].s;
    const size_t length = strlen(text);
    // A write error is not the script's to see.
    if (length > 0 && length <= UINT32_MAX)
        static_cast<FileEntity*>(entity)->getFile().write(text, static_cast<uint32_t>(length));
}

int32_t openFileObject(const MethodInvocation& inv)
{
    if (inv.arg[1].i != FileAccessWrite)
        return 0;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(inv.arg[0].s, FileAccessMode::Write));
    if (!file)
        return 0;
    return static_cast<int32_t>((new FileEntity(inv.arg[0].s, std::move(file)))->getId());
}
} // namespace

SCRIPT_ENTITY_METHOD(delete, EntityScriptFunctions::deleteEntity, 0)
SCRIPT_ENTITY_METHOD(getHasClassId, EntityScriptFunctions::getHasClassId, 0)
SCRIPT_ENTITY_METHOD(getName, EntityScriptFunctions::getName, 0)
SCRIPT_ENTITY_METHOD(setName, EntityScriptFunctions::setName, 0)
SCRIPT_ENTITY_METHOD(fileWrite, EntityScriptFunctions::fileWrite, EntityClassId::bit(EntityClassId::File))

// Its own entry: the id, or 0, is the one result also when the arguments are refused.
int ScriptEntry_createFile(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = EntityScriptFunctions::createFile;
    MethodInvocation inv;
    inv.clearTypes();
    Value& result = inv.ret[0];
    result.m_type = Value::IntType;
    result.i = 0;
    if (system->getArguments(state, "createFile", declaration.m_numArgs, declaration.m_argTypes, inv))
        result.i = openFileObject(inv);
    return system->pushResults(state, "createFile", 1, &result);
}
