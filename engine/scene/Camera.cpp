#include "engine/scene/Camera.h"

Camera::Camera(const char* name) : TransformGroup(name) { addClassId(EntityClassId::Camera); }
