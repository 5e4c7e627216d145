#pragma once

// A fixed-function state made by the device; immutable once made.
class IBlendState
{
public:
    virtual ~IBlendState() = default;
};
