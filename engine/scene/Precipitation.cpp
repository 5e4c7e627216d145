/*
 * Stores the description and sets the kind flag; drawing does nothing.
 */
#include "engine/scene/Precipitation.h"

Precipitation::Precipitation(const PrecipitationDesc& desc) : Geometry(desc.name.c_str(), true), m_desc(desc)
{
    addKindFlags(KindPrecipitation);
}

void Precipitation::draw(const GeometryDrawArgs&) {}
