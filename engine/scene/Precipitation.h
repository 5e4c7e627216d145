#pragma once

#include "engine/scene/Geometry.h"

#include <cstdint>
#include <string>

// What a precipitation volume is made from; every field starts at the element's default.
struct PrecipitationDesc
{
    std::string name = "Unknown";
    uint32_t maxNumDrops = 100;
    float boundsWidth = 80.0f;
    float boundsHeight = 50.0f;
    float dropWidth = 0.5f;
    float dropHeight = 1.0f;
    uint32_t dropAtlasSize = 1;
    float dropMinVelocity = 0.05f;
    float dropMaxVelocity = 0.1f;
    float dropMinMass = 0.05f;
    float dropMaxMass = 0.1f;
    float windVelocity[3] = {0.0f, 0.0f, 0.0f};
    bool rotateWithCameraVelocity = false;
    bool useVelocityAlignedBillboards = true;
};

// A volume of falling drops around the camera. For now it keeps its description; it
// simulates and draws no drops yet.
class Precipitation : public Geometry
{
public:
    explicit Precipitation(const PrecipitationDesc& desc);

    void draw(const GeometryDrawArgs& args) override;
    const PrecipitationDesc& getDesc() const { return m_desc; }

private:
    PrecipitationDesc m_desc;
};
