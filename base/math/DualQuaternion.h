#pragma once

#include "base/math/Quaternion.h"

// Rotation and translation for skinning: the real part (the rotation) followed by the
// dual part, eight floats w, x, y, z, w, x, y, z.
class DualQuaternion
{
public:
    Quaternion real;
    Quaternion dual{0.0f, 0.0f, 0.0f, 0.0f};
};

static_assert(sizeof(DualQuaternion) == 32, "DualQuaternion must stay eight packed floats");
