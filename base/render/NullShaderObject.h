#pragma once

#include "base/render/IShaderObject.h"

// A stage object that holds nothing.
class NullShaderObject : public IShaderObject
{
};
