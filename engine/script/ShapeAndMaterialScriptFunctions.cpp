/*
 * Handlers here let scripts read and change shapes and materials. A call arrives with its
 * arguments in arg; the handler casts the entity, forwards to the engine object and writes results
 * to ret. The declarations fix the types and order of those positions, so a declaration and its
 * handler have to change together. Entities cross over as integer ids, with 0 for none. The
 * texture array builder works differently: it is a script object that gathers file names until
 * finalize turns them into a texture entity.
 */
#include "engine/script/ShapeAndMaterialScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/render/ITextureObject.h"
#include "engine/entity/EntityManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureEntity.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/MeshSplitShape.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/script/WorldScriptUtil.h"

#include <memory>
#include <string>
#include <vector>

namespace ShapeAndMaterialScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
// With two lists, the first holds the results and the second the arguments: this one takes nothing
// and returns an int. The one-list form used by the setters holds arguments alone.
const MethodDeclaration getGeometry({T::IntType}, {});
// The last argument is declared void because its type is left open: the handler looks at what
// arrived and tells a bool false from everything else.
const MethodDeclaration setShaderParameter({T::StringType, F, F, F, F, T::VoidType});
const MethodDeclaration getShaderParameter({F, F, F, F}, {T::StringType});
const MethodDeclaration getHasShaderParameter({T::BoolType}, {T::StringType});
const MethodDeclaration setReflectionMapObjectMasks({T::UIntType, T::UIntType, T::BoolType});
const MethodDeclaration setReflectionMapScaling({F, T::BoolType});
const MethodDeclaration getNumMaterials({T::IntType}, {});
const MethodDeclaration getMaterial({T::IntType}, {T::IntType});
const MethodDeclaration setMaterial({T::IntType, T::IntType});
const MethodDeclaration getSplitType({T::IntType}, {});
// Called on a material, not on a shape; the argument is a texture entity's id.
const MethodDeclaration setMaterialDiffuseMap({T::IntType});
const MethodDeclaration setMaterialNormalMap({T::IntType});
const MethodDeclaration TextureArrayConstructorNew({}, {});
} // namespace ShapeAndMaterialScriptFunctions

namespace
{
// The binding macros take these masks. The static casts in the handlers have no check of their own
// and count on them.
constexpr EntityClassMask ShapeMask = EntityClassId::bit(EntityClassId::Shape);
constexpr EntityClassMask MaterialMask = EntityClassId::bit(EntityClassId::Material);

// An unchecked downcast, valid for entities that came in through a binding with ShapeMask.
BxShape* asShape(Entity* entity)
{
    return static_cast<BxShape*>(entity);
}

// The entity of the id when it is of the class, else null.
template <typename Class>
Class* findOfClass(uint32_t id, uint32_t classId)
{
    // An id from a script may be out of date or belong to another kind of entity, so the class is
    // tested before the cast. The callers treat null as nothing to do.
    Entity* entity = EntityManager::getInstance().findEntity(id);
    return entity != nullptr && entity->isOfClass(classId) ? static_cast<Class*>(entity) : nullptr;
}

// The parameter's index in the material's current variation of its custom shader.
bool findParameter(const BxMaterial* material, const char* name, uint32_t& index)
{
    // The index holds for this material in its present variation, so callers look it up again for
    // each material. Without a custom shader the result is false and index keeps its old value.
    const CustomShader* shader = material->getCustomShader();
    return shader != nullptr && shader->getParameterIndex(material->getVariationIndex(), name, index);
}

void Global_getGeometry(Entity* entity, MethodInvocation& inv)
{
    const Geometry* geometry = asShape(entity)->getGeometry();
    // Geometry that is not registered is reported as 0, just like no geometry.
    inv.ret[0].setInt(geometry != nullptr && geometry->isRegistered() ? static_cast<int32_t>(geometry->getId()) : 0);
}

// Writes four floats to a named parameter, either as the shape's own override or into the
// materials themselves, where other shapes that share a material see the change too.
void Global_setShaderParameter(Entity* entity, MethodInvocation& inv)
{
    BxShape* shape = asShape(entity);
    const float value[4] = {inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f};
    Value& shared = inv.arg[5];
    // Only the bool false asks for a per-shape override; anything else goes to the materials.
    const bool perShape = shared.m_type == Value::BoolType && shared.b == 0;
    // perShape is settled before this call, so the choice does not depend on the value after its
    // release. Releasing ahead of the branch covers both paths, including the early return.
    WorldScriptUtil::releaseObject(shared);
    if (perShape) {
        shape->setShaderParameter(inv.arg[0].s, value);
        return;
    }
    // Materials without the parameter are passed over silently. Of three materials where the
    // second has no custom shader, the first and third are written if their shaders know the name.
    for (uint32_t i = 0; i < shape->getNumMaterials(); ++i) {
        BxMaterial* material = shape->getMaterial(i);
        uint32_t index = 0;
        if (findParameter(material, inv.arg[0].s, index))
            material->setCustomParameter(index, value);
    }
}

void Global_getShaderParameter(Entity* entity, MethodInvocation& inv)
{
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The zeros are written again on failure, so the results do not depend on whether the failed
    // lookup touched the array. A script cannot tell a missing parameter from one set to four
    // zeros.
    if (!asShape(entity)->getShaderParameter(inv.arg[0].s, value))
        value[0] = value[1] = value[2] = value[3] = 0.0f;
    for (int i = 0; i < 4; ++i)
        inv.ret[i].setFloat(value[i]);
}

// Asks the materials' custom shaders, not the shape's overrides, and stops at the first match. A
// shape with no materials gives false.
void Global_getHasShaderParameter(Entity* entity, MethodInvocation& inv)
{
    const BxShape* shape = asShape(entity);
    bool found = false;
    for (uint32_t i = 0; i < shape->getNumMaterials() && !found; ++i) {
        uint32_t index = 0;
        found = findParameter(shape->getMaterial(i), inv.arg[0].s, index);
    }
    inv.ret[0].setBool(found);
}

void Global_setReflectionMapObjectMasks(Entity* entity, MethodInvocation& inv)
{
    // The third argument has to be true; with false the call warns and leaves the materials as
    // they are.
    if (inv.arg[2].b == 0) {
        LogManager::getInstance().printWarning("Warning: setReflectionMapObjectMasks non-shared is not supported yet.\n");
        return;
    }
    // The masks are stored in the material objects, so the change reaches other shapes that share
    // one of them.
    const BxShape* shape = asShape(entity);
    for (uint32_t i = 0; i < shape->getNumMaterials(); ++i)
        shape->getMaterial(i)->setReflectionMapObjectMasks(inv.arg[0].u, inv.arg[1].u);
}

void Global_setReflectionMapScaling(Entity* entity, MethodInvocation& inv)
{
    if (inv.arg[1].b == 0) {
        LogManager::getInstance().printWarning("Warning: setReflectionMapScaling non-shared is not supported yet.\n");
        return;
    }
    BxShape* shape = asShape(entity);
    for (uint32_t i = 0; i < shape->getNumMaterials(); ++i) {
        BxMaterial* material = shape->getMaterial(i);
        // Attributes are refreshed just for those materials whose setter returns true.
        if (material->setReflectionMapScale(inv.arg[0].f))
            material->updateMaterialAttributes();
    }
    // Runs once, after the loop, so that the shape derives its flags from materials that already
    // hold the new scale.
    shape->updateMaterialFlags();
}

void Global_getNumMaterials(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(asShape(entity)->getNumMaterials()));
}

// An index of -1 is read as 4294967295; the null that comes back for an index outside the list
// becomes id 0.
void Global_getMaterial(Entity* entity, MethodInvocation& inv)
{
    // A negative index reads as a large unsigned one: outside the list.
    const BxMaterial* material = asShape(entity)->getMaterial(inv.arg[0].u);
    inv.ret[0].setInt(material != nullptr ? static_cast<int32_t>(material->getId()) : 0);
}

// Argument 0 is the material's id, argument 1 the index in the shape's list. An unknown id, or one
// of another class, changes nothing and gives no message.
void Global_setMaterial(Entity* entity, MethodInvocation& inv)
{
    if (BxMaterial* material = findOfClass<BxMaterial>(inv.arg[0].u, EntityClassId::Material))
        asShape(entity)->setMaterial(material, inv.arg[1].u);
}

void Global_getSplitType(Entity* entity, MethodInvocation& inv)
{
    // The binding admits shapes in general, so the narrower class has to be tested before the
    // cast; other shapes report 0.
    const auto* split = entity->isOfClass(EntityClassId::MeshSplitShape) ? static_cast<MeshSplitShape*>(entity)
                                                                        : nullptr;
    inv.ret[0].setInt(split != nullptr ? static_cast<int32_t>(split->getSplitType()) : 0);
}

// Replaces one map of the material with the texture entity's texture; then the material
// leaves sharing, so that shapes that only shared an equal material keep theirs.
void replaceMap(Entity* entity, uint32_t textureId, Resource* (BxMaterial::*get)() const,
                void (BxMaterial::*set)(Resource*))
{
    // get and set select the map, which lets the diffuse and normal bindings share one path. The
    // cast relies on MaterialMask.
    auto* material = static_cast<BxMaterial*>(entity);
    const TextureEntity* texture = findOfClass<TextureEntity>(textureId, EntityClassId::Texture);
    // The last test does more than save work: setting the texture already in use would otherwise
    // take the material out of sharing without changing it.
    if (texture == nullptr || texture->getTexture() == nullptr || texture->getTexture() == (material->*get)())
        return;
    (material->*set)(texture->getTexture());
    // Required by the call as an output and not used afterwards. The setter has to run first, so
    // that the description is read from the material with its new map.
    BxMaterial* other = nullptr;
    MaterialManager::getInstance().changeMaterialDesc(material, material->getDesc(),
                                                      MaterialManager::ChangeLeaveSharing, other);
}

// What scripts call the diffuse map is the material's albedo texture.
void Global_setMaterialDiffuseMap(Entity* entity, MethodInvocation& inv)
{
    replaceMap(entity, inv.arg[0].u, &BxMaterial::getAlbedoTexture, &BxMaterial::setAlbedoTexture);
}

void Global_setMaterialNormalMap(Entity* entity, MethodInvocation& inv)
{
    replaceMap(entity, inv.arg[0].u, &BxMaterial::getNormalTexture, &BxMaterial::setNormalTexture);
}

// The layer files of one texture array, in the order added.
struct TextureArrayDescription
{
    // Owned copies, so the strings a script passed need not outlive the call that added them.
    std::vector<std::string> fileNames;
};

const MethodDeclaration AddLayerFilename({Value::StringType});
// Returns the entity's id; the three bools go on to the texture builder.
const MethodDeclaration Finalize({Value::IntType}, {Value::BoolType, Value::BoolType, Value::BoolType});

// Ownership passes to the script object, and deleteTextureArrayDescription ends it when that
// object is finalized.
void* createTextureArrayDescription(MethodInvocation&)
{
    return new TextureArrayDescription();
}

// The cast back to the real type is needed for the vector's destructor to run.
void deleteTextureArrayDescription(void* object)
{
    delete static_cast<TextureArrayDescription*>(object);
}

// The file is not looked at until finalize, and a name added twice takes two entries.
void addLayerFilename(void* self, MethodInvocation& inv)
{
    static_cast<TextureArrayDescription*>(self)->fileNames.emplace_back(inv.arg[0].s);
}

// The texture array as a new texture entity's id; 0 for an empty list or a failed build.
void finalizeTextureArray(void* self, MethodInvocation& inv)
{
    // Set first, so that the early returns below already report failure.
    inv.ret[0].setInt(0);
    const auto* description = static_cast<TextureArrayDescription*>(self);
    if (description->fileNames.empty())
        return;
    SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer;
    IRenderDevice* device = renderer != nullptr ? renderer->getDevice() : nullptr;
    // Borrowed pointers into the description's strings; they stay valid because the list is not
    // changed before the build returns.
    std::vector<const char*> names;
    for (const std::string& name : description->fileNames)
        names.push_back(name.c_str());
    // Resolution and filtering follow the current hardware settings; the script's influence on the
    // build is the file list and the three bools.
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    std::unique_ptr<ITextureObject> object = TextureUtil::createTextureArray(
        names.data(), static_cast<uint32_t>(names.size()), true, settings.textureResolution, inv.arg[0].b != 0,
        inv.arg[1].b != 0, settings.filterAnisotropy, settings.filterTrilinear, inv.arg[2].b != 0,
        TextureEntity::Name, device);
    if (object == nullptr)
        return;
    // release gives the object up to the texture, so the unique_ptr no longer frees it.
    auto* texture = new Texture(TextureEntity::Name, ResourceTypeTexture, object.release(), true);
    // This reference holds the texture through registration and the entity's construction;
    // releaseResource below gives it back once the entity exists.
    texture->addReference();
    ResourceManager::getInstance().registerResource(texture, nullptr, true);
    auto* entity = new TextureEntity(texture);
    ResourceManager::getInstance().releaseResource(texture);
    // The description is left unchanged, so calling finalize again builds a further texture and
    // entity from the same list.
    inv.ret[0].setInt(static_cast<int32_t>(entity->getId()));
}
} // namespace

// The macro is given no handler, just the name: the function called Global_ plus that name is the
// one bound. The mask must match the class that handler casts to.
SCRIPT_ENTITY_METHOD(getGeometry, ShapeAndMaterialScriptFunctions::getGeometry, ShapeMask)
SCRIPT_ENTITY_METHOD(setShaderParameter, ShapeAndMaterialScriptFunctions::setShaderParameter, ShapeMask)
SCRIPT_ENTITY_METHOD(getShaderParameter, ShapeAndMaterialScriptFunctions::getShaderParameter, ShapeMask)
SCRIPT_ENTITY_METHOD(getHasShaderParameter, ShapeAndMaterialScriptFunctions::getHasShaderParameter, ShapeMask)
SCRIPT_ENTITY_METHOD(setReflectionMapObjectMasks, ShapeAndMaterialScriptFunctions::setReflectionMapObjectMasks,
                     ShapeMask)
SCRIPT_ENTITY_METHOD(setReflectionMapScaling, ShapeAndMaterialScriptFunctions::setReflectionMapScaling, ShapeMask)
SCRIPT_ENTITY_METHOD(getNumMaterials, ShapeAndMaterialScriptFunctions::getNumMaterials, ShapeMask)
SCRIPT_ENTITY_METHOD(getMaterial, ShapeAndMaterialScriptFunctions::getMaterial, ShapeMask)
SCRIPT_ENTITY_METHOD(setMaterial, ShapeAndMaterialScriptFunctions::setMaterial, ShapeMask)
SCRIPT_ENTITY_METHOD(getSplitType, ShapeAndMaterialScriptFunctions::getSplitType, ShapeMask)
SCRIPT_ENTITY_METHOD(setMaterialDiffuseMap, ShapeAndMaterialScriptFunctions::setMaterialDiffuseMap, MaterialMask)
SCRIPT_ENTITY_METHOD(setMaterialNormalMap, ShapeAndMaterialScriptFunctions::setMaterialNormalMap, MaterialMask)

int ScriptEntry_TextureArrayConstructor_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, "TextureArrayConstructor",
                                                         "TextureArrayConstructor:new",
                                                         ShapeAndMaterialScriptFunctions::TextureArrayConstructorNew,
                                                         &createTextureArrayDescription);
}

// Frees the list of names alone. An entity made by finalize is unaffected, as the description
// keeps no link to it.
int ScriptEntry_TextureArrayConstructor_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteTextureArrayDescription);
}

// Here the handler is passed by address, and its self is the object made by
// createTextureArrayDescription.
SCRIPT_CLASS_METHOD(TextureArrayConstructor, addLayerFilename, AddLayerFilename, &addLayerFilename)
SCRIPT_CLASS_METHOD(TextureArrayConstructor, finalize, Finalize, &finalizeTextureArray)
