#pragma once

#include "engine/resource/ResourceDesc.h"

// The load options of a density map. It carries none yet, so all requests share one map.
class DensityMapDesc : public ResourceDesc
{
public:
    ResourceDesc* clone() const override { return new DensityMapDesc(*this); }
    bool isLess(const ResourceDesc&) const override { return false; }
};
