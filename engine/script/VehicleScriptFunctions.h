#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The raycast vehicles of dynamic bodies, driven from scripts: linked bodies, wheels with
// their control input, tyre model, force point, direction, width, hold brake and steering
// centre, the wheel read-outs, the differentials, and the vehicle-wide control and motor.
// Every one is an entity method on transform groups; the vehicle lives in the physics context.
namespace VehicleScriptFunctions
{
extern const MethodDeclaration addVehicleLink;
extern const MethodDeclaration createWheelShape;
extern const MethodDeclaration setWheelShapeProps;
extern const MethodDeclaration setWheelShapeTireFriction;
extern const MethodDeclaration setWheelShapeForcePoint;
extern const MethodDeclaration setWheelShapeDirection;
extern const MethodDeclaration setWheelShapeWidth;
extern const MethodDeclaration setWheelShapeAutoHoldBrakeForce;
extern const MethodDeclaration setWheelShapeSteeringCenter;
extern const MethodDeclaration computeWheelShapeTireForces;
extern const MethodDeclaration getWheelShapeAxleSpeed;
extern const MethodDeclaration getWheelShapeContactObject;
extern const MethodDeclaration getWheelShapeContactPoint;
extern const MethodDeclaration getWheelShapeContactNormal;
extern const MethodDeclaration getWheelShapeContactForce;
extern const MethodDeclaration getWheelShapePosition;
extern const MethodDeclaration getWheelShapeSlip;
extern const MethodDeclaration addDifferential;
extern const MethodDeclaration updateDifferential;
extern const MethodDeclaration removeAllDifferentials;
extern const MethodDeclaration controlVehicle;
extern const MethodDeclaration setMotorProperties;
extern const MethodDeclaration getMotorRotationSpeed;
extern const MethodDeclaration getMotorTorque;
} // namespace VehicleScriptFunctions

SCRIPT_DECLARE_ENTRY(addVehicleLink);
SCRIPT_DECLARE_ENTRY(createWheelShape);
SCRIPT_DECLARE_ENTRY(setWheelShapeProps);
SCRIPT_DECLARE_ENTRY(setWheelShapeTireFriction);
SCRIPT_DECLARE_ENTRY(setWheelShapeForcePoint);
SCRIPT_DECLARE_ENTRY(setWheelShapeDirection);
SCRIPT_DECLARE_ENTRY(setWheelShapeWidth);
SCRIPT_DECLARE_ENTRY(setWheelShapeAutoHoldBrakeForce);
SCRIPT_DECLARE_ENTRY(setWheelShapeSteeringCenter);
SCRIPT_DECLARE_ENTRY(computeWheelShapeTireForces);
SCRIPT_DECLARE_ENTRY(getWheelShapeAxleSpeed);
SCRIPT_DECLARE_ENTRY(getWheelShapeContactObject);
SCRIPT_DECLARE_ENTRY(getWheelShapeContactPoint);
SCRIPT_DECLARE_ENTRY(getWheelShapeContactNormal);
SCRIPT_DECLARE_ENTRY(getWheelShapeContactForce);
SCRIPT_DECLARE_ENTRY(getWheelShapePosition);
SCRIPT_DECLARE_ENTRY(getWheelShapeSlip);
SCRIPT_DECLARE_ENTRY(addDifferential);
SCRIPT_DECLARE_ENTRY(updateDifferential);
SCRIPT_DECLARE_ENTRY(removeAllDifferentials);
SCRIPT_DECLARE_ENTRY(controlVehicle);
SCRIPT_DECLARE_ENTRY(setMotorProperties);
SCRIPT_DECLARE_ENTRY(getMotorRotationSpeed);
SCRIPT_DECLARE_ENTRY(getMotorTorque);
