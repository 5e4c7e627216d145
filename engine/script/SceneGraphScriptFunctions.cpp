/*
 * Lets scripts read and change the scene graph. An entity method arrives with its entity already
 * found by id and checked against the class mask given at registration; the body then casts it,
 * reads inv.arg and writes inv.ret. Nodes cross the script border as integer ids, with 0 for no
 * node. New groups, empty or cloned, are left to the scripts through their ids, while
 * createTransformGroup has no entity to start from and so brings its own entry function.
 */
#include "engine/script/SceneGraphScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/script/WorldScriptUtil.h"

#include <cstring>

namespace SceneGraphScriptFunctions
{
using T = Value::Type;
// With two lists the results come first and the arguments second, so this returns one Int and
// takes nothing beyond the entity. With a single list, as for link, the list holds arguments and
// there is no result.
const MethodDeclaration getParent({T::IntType}, {});
// VoidType declares no type: the index may be left out or be of another kind, so the body has to
// look at what it got.
const MethodDeclaration link({T::IntType, T::VoidType});
const MethodDeclaration unlink{};
const MethodDeclaration getNumOfChildren({T::IntType}, {});
const MethodDeclaration getChildAt({T::IntType}, {T::IntType});
const MethodDeclaration getChild({T::IntType}, {T::StringType});
const MethodDeclaration getChildIndex({T::IntType}, {});
const MethodDeclaration setCullOverride({T::BoolType});
const MethodDeclaration getCullOverride({T::BoolType}, {});
const MethodDeclaration createTransformGroup({T::IntType}, {T::StringType});
const MethodDeclaration setVisibility({T::BoolType});
const MethodDeclaration getVisibility({T::BoolType}, {});
const MethodDeclaration getEffectiveVisibility({T::BoolType}, {});
// The arguments are, in order, whether to put the copy under the source's parent, callOnCreate and
// addPhysics; the last two are optional.
const MethodDeclaration clone({T::IntType}, {T::BoolType, T::VoidType, T::VoidType});
// The result has no declared type because it depends on the attribute that is found.
const MethodDeclaration getUserAttribute({T::VoidType}, {T::StringType});
const MethodDeclaration setUserAttribute({T::StringType, T::StringType, T::VoidType});
} // namespace SceneGraphScriptFunctions

namespace
{
// An entity passes when it shares at least one bit with the mask. These masks are what makes the
// unchecked casts below valid.
constexpr EntityClassMask NodeMask = EntityClassId::bit(EntityClassId::Node);
constexpr EntityClassMask ScenegraphNodeMask = EntityClassId::bit(EntityClassId::ScenegraphNode);
constexpr EntityClassMask TransformMask = EntityClassId::bit(EntityClassId::Transform);

// No check happens here: the caller must have tested the Node bit first. Null stays null.
Node* asNode(Entity* entity)
{
    return static_cast<Node*>(entity);
}

ScenegraphNode* asScenegraphNode(Entity* entity)
{
    return static_cast<ScenegraphNode*>(entity);
}

// The cast keeps the id's bits, so an id handed out as an Int comes back unchanged when a body
// reads it through arg.u.
int32_t idOf(const Entity* entity)
{
    return entity != nullptr ? static_cast<int32_t>(entity->getId()) : 0;
}

// Booleans, strings, objects and nil are not numbers here, so setUserAttribute ignores them for
// Integer and Float.
bool isNumber(const Value& value)
{
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
    case Value::FloatType:
    case Value::DoubleType:
        return true;
    default:
        return false;
    }
}

// A node without a parent answers 0.
void Global_getParent(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(idOf(asNode(entity)->getParent()));
}

void Global_link(Entity* entity, MethodInvocation& inv)
{
    // An omitted index reads as -1, which the cast in the insertChild call turns into 4294967295.
    // It is read before the argument is released.
    const int32_t index = WorldScriptUtil::readInt(inv.arg[1], -1);
    // An argument of no declared type may hold an object reference. Releasing it before the early
    // returns below means that no path leaks it.
    WorldScriptUtil::releaseObject(inv.arg[1]);
    // Only the first entity of a call is resolved by the wrapper. The child is a plain Int
    // argument, so its lookup and class check are done by hand.
    Entity* child = EntityManager::getInstance().findEntity(inv.arg[0].u);
    LogManager& log = LogManager::getInstance();
    if (child == nullptr) {
        log.printWarning("Warning (script): Unknown entity id %u in method '%s'.\n", inv.arg[0].u, "link");
        return;
    }
    // Without this test asNode would cast an entity that may not be a Node.
    if ((child->getClassMask() & NodeMask) == 0) {
        log.printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n", child->getName(),
                         "link");
        return;
    }
    // A node under itself is no change to report; a node under its own subtree is refused
    // by the scene graph with its error line.
    if (child == entity)
        return;
    asNode(entity)->insertChild(asNode(child), static_cast<uint32_t>(index));
}

void Global_unlink(Entity* entity, MethodInvocation&)
{
    asNode(entity)->unlink(0);
}

void Global_getNumOfChildren(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(asNode(entity)->getNumChildren()));
}

void Global_getChildAt(Entity* entity, MethodInvocation& inv)
{
    Node* node = asNode(entity);
    // Indices start at 0. The unsigned comparison also catches negative ones: -1 reads as
    // 4294967295, which is not below the child count.
    if (inv.arg[0].u >= node->getNumChildren()) {
        LogManager::getInstance().printError("Error: getChildAt index out of range.\n");
        // Without a script system only the call stack is left out; the error line and the 0 result
        // remain.
        if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
            system->printCallstack("getChildAt");
        inv.ret[0].setInt(0);
        return;
    }
    inv.ret[0].setInt(idOf(node->getChild(inv.arg[0].u)));
}

// Looks at direct children only, in child order, and compares names case-sensitively. With
// duplicate names the first child wins; with no match the answer is 0.
void Global_getChild(Entity* entity, MethodInvocation& inv)
{
    Node* node = asNode(entity);
    int32_t found = 0;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i) {
        const Node* child = node->getChild(i);
        if (std::strcmp(child->getName(), inv.arg[0].s) == 0) {
            found = idOf(child);
            break;
        }
    }
    inv.ret[0].setInt(found);
}

void Global_getChildIndex(Entity* entity, MethodInvocation& inv)
{
    Node* node = asNode(entity);
    const Node* parent = node->getParent();
    // The answer is -1 without a parent, since 0 is the index of a first child.
    inv.ret[0].setInt(parent != nullptr ? static_cast<int32_t>(parent->getChildIndex(node)) : -1);
}

void Global_setCullOverride(Entity* entity, MethodInvocation& inv)
{
    asScenegraphNode(entity)->setCullOverride(inv.arg[0].b != 0);
}

void Global_getCullOverride(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool((asScenegraphNode(entity)->getState() & ScenegraphNode::CullOverride) != 0);
}

void Global_setVisibility(Entity* entity, MethodInvocation& inv)
{
    asScenegraphNode(entity)->setVisibility(inv.arg[0].b != 0);
}

// Reads the node's own Visible bit. The effective visibility is a separate bit of the same state
// word, so neither getter walks up the parents.
void Global_getVisibility(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool((asScenegraphNode(entity)->getState() & ScenegraphNode::Visible) != 0);
}

void Global_getEffectiveVisibility(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool((asScenegraphNode(entity)->getState() & ScenegraphNode::EffectivelyVisible) != 0);
}

void Global_clone(Entity* entity, MethodInvocation& inv)
{
    // callOnCreate only for a bool true, addPhysics unless a bool false.
    const bool callOnCreate = inv.arg[1].m_type == Value::BoolType && inv.arg[1].b != 0;
    const bool addPhysics = !(inv.arg[2].m_type == Value::BoolType && inv.arg[2].b == 0);
    // The two optional flags are already copied into locals, so whatever reference those arguments
    // hold can go before the cloning starts.
    WorldScriptUtil::releaseObjects(inv, 3);
    TransformGroup* node = static_cast<TransformGroup*>(entity);
    std::unique_ptr<TransformGroup> copy =
        ScenegraphUtil::cloneNode(node, addPhysics, callOnCreate ? ScenegraphUtil::CloneCallOnCreate : 0);
    // A failed clone answers 0 and leaves the graph as it was.
    if (!copy) {
        inv.ret[0].setInt(0);
        return;
    }
    // The clone is an entity from now on: scripts own it through its id.
    TransformGroup* clone = copy.release();
    // The copy is linked only when the first argument is true and the source has a parent.
    // Otherwise it stays without a parent, and the script has to link it: cloning a root with true
    // still gives an unlinked copy.
    if (inv.arg[0].b != 0 && node->getParent() != nullptr)
        node->getParent()->insertChild(clone, Node::InvalidIndex);
    inv.ret[0].setInt(idOf(clone));
}

void Global_getUserAttribute(Entity* entity, MethodInvocation& inv)
{
    const UserAttribute* attribute = asScenegraphNode(entity)->getUserAttributes().find(inv.arg[0].s);
    // A missing attribute leaves the result unset rather than giving 0 or false, so a script can
    // tell it from a stored 0. A type outside the cases below ends the same way.
    if (attribute == nullptr)
        return;
    switch (attribute->getType()) {
    case UserAttribute::Boolean:
        inv.ret[0].setBool(attribute->getBool());
        break;
    case UserAttribute::Integer:
        inv.ret[0].setInt(attribute->getInt());
        break;
    case UserAttribute::Float:
        inv.ret[0].setFloat(attribute->getFloat());
        break;
    // A script callback is handed out as its string, just like a String attribute.
    case UserAttribute::String:
    case UserAttribute::ScriptCallback:
        inv.ret[0].setString(attribute->getString());
        break;
    default:
        break;
    }
}

// The type name selects the setter and is case-sensitive. A name other than the four below, such
// as "ScriptCallback", changes nothing, although getUserAttribute can read attributes of that
// type.
void Global_setUserAttribute(Entity* entity, MethodInvocation& inv)
{
    ScenegraphNode* node = asScenegraphNode(entity);
    const char* name = inv.arg[0].s;
    const char* typeName = inv.arg[1].s;
    const Value& value = inv.arg[2];
    // An existing attribute takes the new type with its setter. A value of another kind
    // than the type name says is ignored, so that no payload is read as what it is not.
    if (std::strcmp(typeName, "Integer") == 0) {
        // The kind is tested before getOrCreate, so a refused value neither creates an attribute
        // nor changes the type of an existing one. For example, a string value with "Integer"
        // leaves the node as it was.
        if (isNumber(value))
            node->getUserAttributes().getOrCreate(name, UserAttribute::Integer)->setInt(WorldScriptUtil::readInt(value, 0));
    } else if (std::strcmp(typeName, "Float") == 0) {
        if (isNumber(value))
            node->getUserAttributes().getOrCreate(name, UserAttribute::Float)->setFloat(WorldScriptUtil::readFloat(value, 0.0f));
    } else if (std::strcmp(typeName, "String") == 0) {
        if (value.m_type == Value::StringType)
            node->getUserAttributes().getOrCreate(name, UserAttribute::String)->setString(value.s);
    } else if (std::strcmp(typeName, "Boolean") == 0) {
        // Numbers are not taken as truth values: 1 with "Boolean" is ignored.
        if (value.m_type == Value::BoolType)
            node->getUserAttributes().getOrCreate(name, UserAttribute::Boolean)->setBool(value.b != 0);
    }
    // This has to come last, because value refers to inv.arg[2] itself and not to a copy.
    WorldScriptUtil::releaseObjects(inv, 3);
}
} // namespace

// The mask must fit the casts in the body. Global_clone casts to TransformGroup, for instance, so
// registering it with NodeMask would let through entities for which that cast is invalid.
SCRIPT_ENTITY_METHOD(getParent, SceneGraphScriptFunctions::getParent, NodeMask)
SCRIPT_ENTITY_METHOD(link, SceneGraphScriptFunctions::link, NodeMask)
SCRIPT_ENTITY_METHOD(unlink, SceneGraphScriptFunctions::unlink, NodeMask)
SCRIPT_ENTITY_METHOD(getNumOfChildren, SceneGraphScriptFunctions::getNumOfChildren, NodeMask)
SCRIPT_ENTITY_METHOD(getChildAt, SceneGraphScriptFunctions::getChildAt, NodeMask)
SCRIPT_ENTITY_METHOD(getChild, SceneGraphScriptFunctions::getChild, NodeMask)
SCRIPT_ENTITY_METHOD(getChildIndex, SceneGraphScriptFunctions::getChildIndex, NodeMask)
SCRIPT_ENTITY_METHOD(setCullOverride, SceneGraphScriptFunctions::setCullOverride, ScenegraphNodeMask)
SCRIPT_ENTITY_METHOD(getCullOverride, SceneGraphScriptFunctions::getCullOverride, ScenegraphNodeMask)
SCRIPT_ENTITY_METHOD(setVisibility, SceneGraphScriptFunctions::setVisibility, TransformMask)
SCRIPT_ENTITY_METHOD(getVisibility, SceneGraphScriptFunctions::getVisibility, TransformMask)
SCRIPT_ENTITY_METHOD(getEffectiveVisibility, SceneGraphScriptFunctions::getEffectiveVisibility, TransformMask)
SCRIPT_ENTITY_METHOD(clone, SceneGraphScriptFunctions::clone, TransformMask)
SCRIPT_ENTITY_METHOD(getUserAttribute, SceneGraphScriptFunctions::getUserAttribute, TransformMask)
SCRIPT_ENTITY_METHOD(setUserAttribute, SceneGraphScriptFunctions::setUserAttribute, TransformMask)

// An inline wrapper: a refused name still answers one 0.
int ScriptEntry_createTransformGroup(lua_State* state)
{
    static const char* const name = "createTransformGroup";
    const MethodDeclaration& declaration = SceneGraphScriptFunctions::createTransformGroup;
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation inv;
    inv.clearTypes();
    // Stays 0 when the arguments are refused, and is then still pushed as the one result.
    int32_t id = 0;
    // The group is created only after the name was accepted. The pointer is not kept: from here on
    // the group is reached through its id.
    if (system->getArguments(state, name, declaration.m_numArgs, declaration.m_argTypes, inv))
        id = idOf(new TransformGroup(inv.arg[0].s));
    inv.ret[0].setInt(id);
    return system->pushResults(state, name, 1, inv.ret);
}
