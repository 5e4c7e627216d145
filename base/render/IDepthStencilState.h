#pragma once

// A fixed-function state made by the device; immutable once made.
class IDepthStencilState
{
public:
    virtual ~IDepthStencilState() = default;
};
