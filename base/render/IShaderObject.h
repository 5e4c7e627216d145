#pragma once

// One compiled stage, owned by the shader manager's program store.
class IShaderObject
{
public:
    virtual ~IShaderObject() = default;
};
