#pragma once

// A fixed-function state made by the device; immutable once made.
class IRasterizerState
{
public:
    virtual ~IRasterizerState() = default;
};
