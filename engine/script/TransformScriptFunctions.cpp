/*
 * Lets scripts read and write where a transform group sits, and convert points, directions and
 * rotations between its space, world space and another node's. A script call reaches a Global_
 * function with the entity and an invocation block, from which it reads arguments and whose result
 * slots it fills. World values come from worldOf, which brings the node's matrix up to date first;
 * world setters carry the value into the parent's space and store it as a local one. Matrices act
 * on row vectors: rows 0 to 2 are the axes, row 3 is the translation, and the left factor of a
 * product applies first.
 */
#include "engine/script/TransformScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"

#include <cmath>

namespace TransformScriptFunctions
{
using T = Value::Type;
// With one list a declaration gives the arguments alone; with two, the results come first and the
// arguments second, so a plain getter has an empty second list. The order of the types is the
// order of the arg and ret slots that the functions below index by number, so both have to change
// together.
constexpr MethodDeclaration setTranslation({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getTranslation({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setWorldTranslation({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getWorldTranslation({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration localToWorld({T::FloatType, T::FloatType, T::FloatType},
                                     {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration localDirectionToWorld({T::FloatType, T::FloatType, T::FloatType},
                                              {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration localRotationToWorld({T::FloatType, T::FloatType, T::FloatType},
                                             {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration worldToLocal({T::FloatType, T::FloatType, T::FloatType},
                                     {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration worldDirectionToLocal({T::FloatType, T::FloatType, T::FloatType},
                                              {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration worldRotationToLocal({T::FloatType, T::FloatType, T::FloatType},
                                             {T::FloatType, T::FloatType, T::FloatType});
// The leading int is the id of the target node. It takes slot 0, so the floats sit in slots 1 to 3
// and the functions read their vector from 1.
constexpr MethodDeclaration localToLocal({T::FloatType, T::FloatType, T::FloatType},
                                     {T::IntType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration localDirectionToLocal({T::FloatType, T::FloatType, T::FloatType},
                                              {T::IntType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration localRotationToLocal({T::FloatType, T::FloatType, T::FloatType},
                                             {T::IntType, T::FloatType, T::FloatType, T::FloatType});
// The angle in radians comes first, then the three components of the axis.
constexpr MethodDeclaration rotateAboutLocalAxis({T::FloatType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration calcDistanceFrom({T::FloatType}, {T::IntType});
constexpr MethodDeclaration calcDistanceSquaredFrom({T::FloatType}, {T::IntType});
constexpr MethodDeclaration setRotation({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getRotation({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setWorldRotation({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getWorldRotation({T::FloatType, T::FloatType, T::FloatType}, {});
// Scripts pass and receive quaternions as x, y, z, w; quaternionArgs and writeQuaternion below
// keep to that order.
constexpr MethodDeclaration setQuaternion({T::FloatType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getQuaternion({T::FloatType, T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setWorldQuaternion({T::FloatType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getWorldQuaternion({T::FloatType, T::FloatType, T::FloatType, T::FloatType}, {});
// The direction takes slots 0 to 2 and the up vector slots 3 to 5.
constexpr MethodDeclaration setDirection(
    {T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration setScale({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getScale({T::FloatType, T::FloatType, T::FloatType}, {});
} // namespace TransformScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;
using WorldScriptUtil::writeVector;

// Serves two checks: the entries at the end pass it as the class a method needs, and isTransform
// tests nodes that were looked up by id or reached as a parent.
constexpr EntityClassMask TransformMask = EntityClassId::bit(EntityClassId::Transform);

// Expects the invocation to be called inv at the place of use. The name is turned into text, so
// setScale is reported as TransformGroup_setScale. The result is not looked at here, so the method
// carries on after the report.
#define CHECK_FLOATS(name, first, count)                                                                       \
    WorldScriptUtil::checkFloatArguments(inv, first, count, "TransformGroup_" #name, __FILE__, __LINE__)

// The cast itself checks nothing: it relies on the entity being a transform group. The entity a
// method is called on is covered by the mask of its entry; one found by id has to pass isTransform
// first.
TransformGroup* asGroup(Entity* entity)
{
    return static_cast<TransformGroup*>(entity);
}

// Null gives false, so callers can pass the result of a lookup or a parent straight in.
bool isTransform(const Entity* entity)
{
    return entity != nullptr && (entity->getClassMask() & TransformMask) != 0;
}

// The update has to come before the read, or a move of this node or of one above it could be
// missed. The reference points into the node, so a caller that wants to alter the matrix takes a
// copy.
const Matrix44& worldOf(RawTransformGroup* node)
{
    node->updateWorldTransformation();
    return node->getWorldMatrix();
}

// A matrix that cannot be inverted (a zero scale) gives the identity, as the conversion
// into a node that is no transform group does: the result stays a finite, defined value.
Matrix44 inverseOf(const Matrix44& m)
{
    Matrix44 inverse;
    // The identity is written over whatever the failed inversion may have left in the matrix.
    if (!MathUtil::invertAffineMatrix(inverse, m))
        inverse.setIdentity();
    return inverse;
}

// a x b with a applied first.
Matrix44 product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 result;
    // The helper takes the matrix that applies last as its first factor, hence b before a.
    // Swapping them would reverse each conversion built on this function.
    MathUtil::multiplyAffineMatrix(result, b, a);
    return result;
}

// Row vector times matrix, with the translation row added. Under a matrix that only moves by (5,
// 0, 0), the point (1, 0, 0) becomes (6, 0, 0).
Vector3 point(const Vector3& p, const Matrix44& m)
{
    return m.getRow(0) * p.x + m.getRow(1) * p.y + m.getRow(2) * p.z + m.getRow(3);
}

// Like point but without row 3, so moving the node has no influence. The length is not restored:
// under a uniform scale of 2, (1, 0, 0) comes out with length 2.
Vector3 direction(const Vector3& d, const Matrix44& m)
{
    return m.getRow(0) * d.x + m.getRow(1) * d.y + m.getRow(2) * d.z;
}

// Euler angles cannot be carried over component by component, so they become a matrix, m is
// applied after it, and angles are read back from the product.
Vector3 rotation(const Vector3& euler, const Matrix44& m)
{
    Matrix44 r;
    MathUtil::buildRotationMatrix(r, euler);
    Vector3 angles;
    MathUtil::getEulerFromMatrix(product(r, m), angles);
    return angles;
}

// The parent when it is a transform group, else null.
RawTransformGroup* transformParent(TransformGroup* node)
{
    Node* parent = node->getParent();
    // A node without a parent gets null too, as isTransform refuses null. The setters then take
    // world space as the local one.
    return isTransform(parent) ? static_cast<RawTransformGroup*>(parent) : nullptr;
}

// The axes are made unit length and perpendicular on a copy, because a quaternion holds rotation
// only and a scaled matrix would distort it. The result being a unit quaternion is what lets
// Global_setWorldQuaternion use its conjugate as its inverse.
Quaternion orthonormalQuaternion(const Matrix44& world)
{
    Matrix44 rotationPart = world;
    MathUtil::orthonormalize(rotationPart);
    Quaternion q;
    MathUtil::getQuaternionFromMatrix(q, rotationPart);
    return q;
}

void Global_setTranslation(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setTranslation, 0, 3);
    asGroup(entity)->setTranslation(vectorArgs(inv, 0));
}

void Global_getTranslation(Entity* entity, MethodInvocation& inv)
{
    writeVector(inv, asGroup(entity)->getTranslation());
}

// The stored translation is relative to the parent, so the world point goes through the inverse of
// the parent's world matrix. With an unrotated, unscaled parent at (10, 0, 0), a world position of
// (12, 0, 0) is stored as (2, 0, 0).
void Global_setWorldTranslation(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setWorldTranslation, 0, 3);
    TransformGroup* node = asGroup(entity);
    Vector3 p = vectorArgs(inv, 0);
    if (RawTransformGroup* parent = transformParent(node))
        p = point(p, inverseOf(worldOf(parent)));
    node->setTranslation(p);
}

// Row 3 of the world matrix is the node's origin in world space.
void Global_getWorldTranslation(Entity* entity, MethodInvocation& inv)
{
    writeVector(inv, worldOf(asGroup(entity)).getRow(3));
}

void Global_localToWorld(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localToWorld, 0, 3);
    writeVector(inv, point(vectorArgs(inv, 0), worldOf(asGroup(entity))));
}

// Uses the full world matrix, scale included, so a unit direction can come back with another
// length.
void Global_localDirectionToWorld(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localDirectionToWorld, 0, 3);
    writeVector(inv, direction(vectorArgs(inv, 0), worldOf(asGroup(entity))));
}

void Global_localRotationToWorld(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localRotationToWorld, 0, 3);
    writeVector(inv, rotation(vectorArgs(inv, 0), worldOf(asGroup(entity))));
}

void Global_worldToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(worldToLocal, 0, 3);
    writeVector(inv, point(vectorArgs(inv, 0), inverseOf(worldOf(asGroup(entity)))));
}

// The inverse undoes the scale as well: on a node scaled uniformly by 2, a unit world direction
// returns with length 0.5.
void Global_worldDirectionToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(worldDirectionToLocal, 0, 3);
    writeVector(inv, direction(vectorArgs(inv, 0), inverseOf(worldOf(asGroup(entity)))));
}

void Global_worldRotationToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(worldRotationToLocal, 0, 3);
    writeVector(inv, rotation(vectorArgs(inv, 0), inverseOf(worldOf(asGroup(entity)))));
}

// The matrix from this node's space into the other's: the local matrix towards the own
// parent, else world x inverse other world (the identity for an other that is no
// transform group, after the error).
Matrix44 localToLocalMatrix(TransformGroup* node, int32_t otherId, const char* name)
{
    Entity* other = EntityManager::getInstance().findEntity(static_cast<uint32_t>(otherId));
    // Towards the direct parent the local matrix already is the answer, with no update or
    // inversion needed. This test comes before the class check, so it also holds for a parent that
    // is not a transform group.
    if (other == static_cast<Entity*>(node->getParent()))
        return node->getLocalMatrix();
    // Taken as a copy, so it does not depend on what the update of the other node does later.
    const Matrix44 world = worldOf(node);
    if (!isTransform(other)) {
        LogManager::getInstance().printError("Error: %s invalid transform group id %d.\n", name, otherId);
        return world;
    }
    // First out of this node into the world, then from the world into the other. With unrotated,
    // unscaled nodes at (5, 0, 0) and (2, 0, 0), the local origin arrives at (3, 0, 0).
    return product(world, inverseOf(worldOf(static_cast<RawTransformGroup*>(other))));
}

void Global_localToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localToLocal, 1, 3);
    const Matrix44 m = localToLocalMatrix(asGroup(entity), inv.arg[0].i, "localToLocal");
    writeVector(inv, point(vectorArgs(inv, 1), m));
}

void Global_localDirectionToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localDirectionToLocal, 1, 3);
    const Matrix44 m = localToLocalMatrix(asGroup(entity), inv.arg[0].i, "localDirectionToLocal");
    writeVector(inv, direction(vectorArgs(inv, 1), m));
}

void Global_localRotationToLocal(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(localRotationToLocal, 1, 3);
    const Matrix44 m = localToLocalMatrix(asGroup(entity), inv.arg[0].i, "localRotationToLocal");
    writeVector(inv, rotation(vectorArgs(inv, 1), m));
}

// Turns the node about an axis given in its own space: the rotation is applied ahead of the old
// local matrix. Row 3 is left alone, so the node turns in place.
void Global_rotateAboutLocalAxis(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(rotateAboutLocalAxis, 0, 4);
    TransformGroup* node = asGroup(entity);
    const float angle = inv.arg[0].f;
    Vector3 axis = vectorArgs(inv, 1);
    Matrix44 r;
    // A zero axis cannot be normalised. It skips the block, and r stays as constructed, which the
    // code counts on being the identity, so that the node keeps its orientation.
    if (axis.x != 0.0f || axis.y != 0.0f || axis.z != 0.0f) {
        axis = axis / std::sqrt(axis.lengthSquared());
        // The rotation is built as a unit quaternion from the half angle and written out as matrix
        // rows. For a quarter turn about z, s and w are both about 0.7071, so row 0 becomes (0, 1,
        // 0) and row 1 (-1, 0, 0): x turns towards y.
        const float s = std::sin(angle * 0.5f);
        const float w = std::cos(angle * 0.5f), x = axis.x * s, y = axis.y * s, z = axis.z * s;
        r.setRow(0, Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)));
        r.setRow(1, Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)));
        r.setRow(2, Vector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)));
    }
    const Matrix44& old = node->getLocalMatrix();
    Matrix44 local = old;
    // Each new axis is a mix of the old ones. The rows are read from old and written to the
    // separate copy, since changing them in place would feed new rows into the later ones.
    for (int row = 0; row < 3; ++row)
        local.setRow(row, direction(r.getRow(row), old));
    node->setLocalMatrixAndNotify(local, 0);
}

// Shared body of both distance methods. An unknown id or an entity of another class gives a
// warning and returns before ret[0] is written.
void distanceFrom(Entity* entity, MethodInvocation& inv, const char* name, bool squared)
{
    Entity* other = EntityManager::getInstance().findEntity(inv.arg[0].u);
    LogManager& log = LogManager::getInstance();
    if (other == nullptr) {
        log.printWarning("Warning (script): Unknown entity id %u in method '%s'.\n", inv.arg[0].u, name);
        return;
    }
    if (!isTransform(other)) {
        log.printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n", other->getName(), name);
        return;
    }
    // Measured between the world origins, so the two nodes may have different parents. A
    // difference of (3, 0, 4) gives 25 squared and 5 as the distance; the squared form spares the
    // root where distances are only compared.
    const Vector3 d = worldOf(asGroup(entity)).getRow(3) - worldOf(asGroup(other)).getRow(3);
    const float distanceSquared = d.lengthSquared();
    inv.ret[0].setFloat(squared ? distanceSquared : std::sqrt(distanceSquared));
}

void Global_calcDistanceFrom(Entity* entity, MethodInvocation& inv)
{
    distanceFrom(entity, inv, "calcDistanceFrom", false);
}

void Global_calcDistanceSquaredFrom(Entity* entity, MethodInvocation& inv)
{
    distanceFrom(entity, inv, "calcDistanceSquaredFrom", true);
}

void Global_setRotation(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setRotation, 0, 3);
    asGroup(entity)->setRotation(vectorArgs(inv, 0));
}

void Global_getRotation(Entity* entity, MethodInvocation& inv)
{
    writeVector(inv, asGroup(entity)->getRotation());
}

// The world angles are turned by the inverse of the parent's world matrix. Without a transform
// group as parent, toLocal stays as constructed, relied on as the identity, and the angles are
// stored as world ones.
void Global_setWorldRotation(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setWorldRotation, 0, 3);
    TransformGroup* node = asGroup(entity);
    Matrix44 toLocal;
    if (RawTransformGroup* parent = transformParent(node))
        toLocal = inverseOf(worldOf(parent));
    node->setRotation(rotation(vectorArgs(inv, 0), toLocal));
}

void Global_getWorldRotation(Entity* entity, MethodInvocation& inv)
{
    // This must be a copy, not a reference: orthonormalize works in place and would otherwise
    // strip the scale from the node's own matrix.
    Matrix44 world = worldOf(asGroup(entity));
    MathUtil::orthonormalize(world);
    Vector3 angles;
    MathUtil::getEulerFromMatrix(world, angles);
    writeVector(inv, angles);
}

// The constructor takes w first while scripts pass it last, so slot 3 goes to the front.
Quaternion quaternionArgs(const MethodInvocation& inv)
{
    return Quaternion(inv.arg[3].f, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

void writeQuaternion(MethodInvocation& inv, const Quaternion& q)
{
    inv.ret[0].setFloat(q.x);
    inv.ret[1].setFloat(q.y);
    inv.ret[2].setFloat(q.z);
    inv.ret[3].setFloat(q.w);
}

// The rotation is stored through setRotation as Euler angles, so Global_getQuaternion rebuilds a
// quaternion from the angles instead of returning the one that was set.
void Global_setQuaternion(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setQuaternion, 0, 3);
    Vector3 angles;
    MathUtil::quaternionToEuler(quaternionArgs(inv), angles);
    asGroup(entity)->setRotation(angles);
}

void Global_getQuaternion(Entity* entity, MethodInvocation& inv)
{
    Quaternion q;
    MathUtil::eulerToQuaternion(q, asGroup(entity)->getRotation());
    writeQuaternion(inv, q);
}

void Global_setWorldQuaternion(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setWorldQuaternion, 0, 3);
    TransformGroup* node = asGroup(entity);
    Quaternion q = quaternionArgs(inv);
    if (RawTransformGroup* parent = transformParent(node)) {
        const Quaternion p = orthonormalQuaternion(worldOf(parent));
        // This is the conjugate of p times q, which removes the parent's rotation from the world
        // one. If both are equal, w sums to 1 and the other terms cancel: the node gets no
        // rotation of its own.
        q = Quaternion(q.w * p.w + q.x * p.x + q.y * p.y + q.z * p.z, q.x * p.w - q.w * p.x + q.y * p.z - q.z * p.y,
                       q.y * p.w - q.w * p.y + q.z * p.x - q.x * p.z, q.z * p.w - q.w * p.z + q.x * p.y - q.y * p.x);
    }
    Vector3 angles;
    MathUtil::quaternionToEuler(q, angles);
    node->setRotation(angles);
}

void Global_getWorldQuaternion(Entity* entity, MethodInvocation& inv)
{
    writeQuaternion(inv, orthonormalQuaternion(worldOf(asGroup(entity))));
}

float length(const Vector3& v)
{
    return std::sqrt(v.lengthSquared());
}

// Builds a new orthonormal local matrix whose z axis points along the direction, in the parent's
// space. A zero direction or up vector is reported but does not end the call; the steps below fall
// back on the node's present axes.
void Global_setDirection(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setDirection, 0, 6);
    TransformGroup* node = asGroup(entity);
    const Vector3 d = vectorArgs(inv, 0);
    const Vector3 up = vectorArgs(inv, 3);
    const float dirLen = length(d);
    const float upLen = length(up);
    // Written as a negated comparison so that a NaN length is reported as well.
    if (!(dirLen > 0.0001f))
        WorldScriptUtil::reportFailure("TransformGroup_setDirection", "Direction is zero", "dirLen > 0.0001f", __FILE__,
                                       __LINE__);
    if (!(upLen > 0.0001f))
        WorldScriptUtil::reportFailure("TransformGroup_setDirection", "Up is zero", "upLen > 0.0001f", __FILE__,
                                       __LINE__);
    const Matrix44& old = node->getLocalMatrix();
    // A zero direction would leave a zero matrix (scale 0, no inverse): the node keeps
    // pointing where its z axis points.
    Vector3 z(0.0f, 0.0f, 1.0f);
    // Order of choice: the given direction, then the old z axis, and (0, 0, 1) when the old axis
    // has no length either.
    if (dirLen > 0.0001f)
        z = d / dirLen;
    else if (length(old.getRow(2)) > 0.0001f)
        z = old.getRow(2) / length(old.getRow(2));
    // Up need not be perpendicular to z: it only fixes the plane, and y is computed again from z
    // and x. With z (1, 0, 0) and up (0, 1, 0), x becomes (0, 0, -1) and y (0, 1, 0).
    Vector3 x = up.cross(z);
    Vector3 y;
    // The cross product vanishes when up is zero or parallel to z; the old y axis then stands in
    // for up.
    if (length(x) < 0.0001f)
        x = old.getRow(1).cross(z);
    // The old y axis can be parallel to z too. Then the old x axis leads and y is found before x:
    // an unrotated node pointed at (0, 1, 0) with the same up gets y (0, 0, -1) and keeps x (1, 0,
    // 0).
    if (length(x) < 0.0001f) {
        y = z.cross(old.getRow(0));
        // Guards the division against a y of almost no length.
        if (y.lengthSquared() > 1e-6f)
            y = y / length(y);
        x = y.cross(z);
    } else {
        x = x / length(x);
        y = z.cross(x);
    }
    Matrix44 local;
    local.setRow(0, x);
    local.setRow(1, y);
    local.setRow(2, z);
    // The matrix starts out new, so the position has to be put back. The axes are unit length, so
    // a scale held in the old rows is not carried over.
    local.setRow(3, node->getTranslation());
    node->setLocalMatrixAndNotify(local, 0);
}

void Global_setScale(Entity* entity, MethodInvocation& inv)
{
    CHECK_FLOATS(setScale, 0, 3);
    TransformGroup* node = asGroup(entity);
    const Vector3 scale = vectorArgs(inv, 0);
    const PhysicsObject* physics = node->getPhysicsObject();
    // A scale of exactly (1, 1, 1) raises no message. The message does not end the call: setScale
    // below runs in either case.
    if (physics != nullptr && physics->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC) &&
        !(scale == Vector3(1.0f, 1.0f, 1.0f)))
        LogManager::getInstance().printError("Error: setScale, scale is not allowed for dynamic objects.\n");
    node->setScale(scale);
}

void Global_getScale(Entity* entity, MethodInvocation& inv)
{
    writeVector(inv, asGroup(entity)->getScale());
}
} // namespace

// The entries make the functions above callable from scripts, each with its declaration and the
// class the entity must have. A new method needs the same name in four places: the header, the
// declarations, a Global_ function and an entry here.
SCRIPT_ENTITY_METHOD(setTranslation, TransformScriptFunctions::setTranslation, TransformMask)
SCRIPT_ENTITY_METHOD(getTranslation, TransformScriptFunctions::getTranslation, TransformMask)
SCRIPT_ENTITY_METHOD(setWorldTranslation, TransformScriptFunctions::setWorldTranslation, TransformMask)
SCRIPT_ENTITY_METHOD(getWorldTranslation, TransformScriptFunctions::getWorldTranslation, TransformMask)
SCRIPT_ENTITY_METHOD(localToWorld, TransformScriptFunctions::localToWorld, TransformMask)
SCRIPT_ENTITY_METHOD(localDirectionToWorld, TransformScriptFunctions::localDirectionToWorld, TransformMask)
SCRIPT_ENTITY_METHOD(localRotationToWorld, TransformScriptFunctions::localRotationToWorld, TransformMask)
SCRIPT_ENTITY_METHOD(worldToLocal, TransformScriptFunctions::worldToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(worldDirectionToLocal, TransformScriptFunctions::worldDirectionToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(worldRotationToLocal, TransformScriptFunctions::worldRotationToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(localToLocal, TransformScriptFunctions::localToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(localDirectionToLocal, TransformScriptFunctions::localDirectionToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(localRotationToLocal, TransformScriptFunctions::localRotationToLocal, TransformMask)
SCRIPT_ENTITY_METHOD(rotateAboutLocalAxis, TransformScriptFunctions::rotateAboutLocalAxis, TransformMask)
SCRIPT_ENTITY_METHOD(calcDistanceFrom, TransformScriptFunctions::calcDistanceFrom, TransformMask)
SCRIPT_ENTITY_METHOD(calcDistanceSquaredFrom, TransformScriptFunctions::calcDistanceSquaredFrom, TransformMask)
SCRIPT_ENTITY_METHOD(setRotation, TransformScriptFunctions::setRotation, TransformMask)
SCRIPT_ENTITY_METHOD(getRotation, TransformScriptFunctions::getRotation, TransformMask)
SCRIPT_ENTITY_METHOD(setWorldRotation, TransformScriptFunctions::setWorldRotation, TransformMask)
SCRIPT_ENTITY_METHOD(getWorldRotation, TransformScriptFunctions::getWorldRotation, TransformMask)
SCRIPT_ENTITY_METHOD(setQuaternion, TransformScriptFunctions::setQuaternion, TransformMask)
SCRIPT_ENTITY_METHOD(getQuaternion, TransformScriptFunctions::getQuaternion, TransformMask)
SCRIPT_ENTITY_METHOD(setWorldQuaternion, TransformScriptFunctions::setWorldQuaternion, TransformMask)
SCRIPT_ENTITY_METHOD(getWorldQuaternion, TransformScriptFunctions::getWorldQuaternion, TransformMask)
SCRIPT_ENTITY_METHOD(setDirection, TransformScriptFunctions::setDirection, TransformMask)
SCRIPT_ENTITY_METHOD(setScale, TransformScriptFunctions::setScale, TransformMask)
SCRIPT_ENTITY_METHOD(getScale, TransformScriptFunctions::getScale, TransformMask)
