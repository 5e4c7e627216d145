/*
 * Declares the script interface to rigid bodies as two parallel lists: a MethodDeclaration
 * constant that describes a method's arguments and results, and a script entry of the same name.
 * The bodies are not here, so code that includes this header depends on names only. A name added
 * to or taken from one list needs the same change in the other.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The physics of one transform group: forces, impulses and velocities, the sleep state, the
// rigid-body type and compound flags, adding to and removing from the simulation, and the
// body settings (collision mask, centre of mass, solver iterations, mass, damping, friction
// velocity). Every one is an entity method on transform groups.
namespace RigidBodyScriptFunctions
{
// The extern matters: a const at namespace scope has internal linkage by default, so without it
// these lines would not refer to one object shared between source files. Each constant needs
// exactly one definition. As these are entity methods, the entity id is Lua argument 1 and is not
// part of the declaration; the declared arguments start at 2.
extern const MethodDeclaration addForce;
extern const MethodDeclaration addImpulse;
extern const MethodDeclaration addTorque;
extern const MethodDeclaration addTorqueImpulse;
extern const MethodDeclaration getLinearVelocity;
extern const MethodDeclaration getLocalLinearVelocity;
extern const MethodDeclaration setLinearVelocity;
extern const MethodDeclaration getAngularVelocity;
extern const MethodDeclaration setAngularVelocity;
extern const MethodDeclaration getVelocityAtWorldPos;
extern const MethodDeclaration getVelocityAtLocalPos;
extern const MethodDeclaration getIsSleeping;
extern const MethodDeclaration setRigidBodyType;
extern const MethodDeclaration getRigidBodyType;
extern const MethodDeclaration setIsCompound;
extern const MethodDeclaration getIsCompound;
extern const MethodDeclaration setIsCompoundChild;
extern const MethodDeclaration getIsCompoundChild;
extern const MethodDeclaration addToPhysics;
extern const MethodDeclaration removeFromPhysics;
extern const MethodDeclaration setCollisionMask;
extern const MethodDeclaration getCollisionMask;
extern const MethodDeclaration getCenterOfMass;
extern const MethodDeclaration setCenterOfMass;
// This setting has no getter in the list, and neither has the friction velocity, so a script that
// needs the value later must remember it itself.
extern const MethodDeclaration setSolverIterationCount;
extern const MethodDeclaration setMass;
extern const MethodDeclaration getMass;
// Density and volume can only be read through this namespace; mass is the one of the three that
// also has a setter.
extern const MethodDeclaration getDensity;
extern const MethodDeclaration getVolume;
extern const MethodDeclaration getLinearDamping;
extern const MethodDeclaration setLinearDamping;
extern const MethodDeclaration getAngularDamping;
extern const MethodDeclaration setAngularDamping;
extern const MethodDeclaration setFrictionVelocity;
} // namespace RigidBodyScriptFunctions

// The entries stand outside the namespace and use the bare method name, in the same order as the
// constants above.
SCRIPT_DECLARE_ENTRY(addForce);
SCRIPT_DECLARE_ENTRY(addImpulse);
SCRIPT_DECLARE_ENTRY(addTorque);
SCRIPT_DECLARE_ENTRY(addTorqueImpulse);
SCRIPT_DECLARE_ENTRY(getLinearVelocity);
SCRIPT_DECLARE_ENTRY(getLocalLinearVelocity);
SCRIPT_DECLARE_ENTRY(setLinearVelocity);
SCRIPT_DECLARE_ENTRY(getAngularVelocity);
SCRIPT_DECLARE_ENTRY(setAngularVelocity);
SCRIPT_DECLARE_ENTRY(getVelocityAtWorldPos);
SCRIPT_DECLARE_ENTRY(getVelocityAtLocalPos);
SCRIPT_DECLARE_ENTRY(getIsSleeping);
SCRIPT_DECLARE_ENTRY(setRigidBodyType);
SCRIPT_DECLARE_ENTRY(getRigidBodyType);
SCRIPT_DECLARE_ENTRY(setIsCompound);
SCRIPT_DECLARE_ENTRY(getIsCompound);
SCRIPT_DECLARE_ENTRY(setIsCompoundChild);
SCRIPT_DECLARE_ENTRY(getIsCompoundChild);
SCRIPT_DECLARE_ENTRY(addToPhysics);
SCRIPT_DECLARE_ENTRY(removeFromPhysics);
SCRIPT_DECLARE_ENTRY(setCollisionMask);
SCRIPT_DECLARE_ENTRY(getCollisionMask);
SCRIPT_DECLARE_ENTRY(getCenterOfMass);
SCRIPT_DECLARE_ENTRY(setCenterOfMass);
SCRIPT_DECLARE_ENTRY(setSolverIterationCount);
SCRIPT_DECLARE_ENTRY(setMass);
SCRIPT_DECLARE_ENTRY(getMass);
SCRIPT_DECLARE_ENTRY(getDensity);
SCRIPT_DECLARE_ENTRY(getVolume);
SCRIPT_DECLARE_ENTRY(getLinearDamping);
SCRIPT_DECLARE_ENTRY(setLinearDamping);
SCRIPT_DECLARE_ENTRY(getAngularDamping);
SCRIPT_DECLARE_ENTRY(setAngularDamping);
SCRIPT_DECLARE_ENTRY(setFrictionVelocity);
