#include "base/shader/ir/ShaderCodeEmitter.h"

#include <cstring>

namespace
{
constexpr SystemValueInfo SystemValues[] = {
    {"BX_OUT_POSITION", "SV_POSITION", nullptr, "S_POSITION", nullptr, "position", nullptr, false,
     "gl_FragCoord", "gl_Position", nullptr, "gl_FragCoord", "gl_Position", nullptr, "POSITION"},
    {"BX_SYSTEM_VERTEXID", "SV_VERTEXID", "uint", "S_VERTEX_ID", "uint", "vertex_id", "uint", true,
     "gl_VertexID", "gl_VertexID", "int", "gl_VertexIndex", "gl_VertexIndex", "int", "VERTEXID"},
    {"BX_SYSTEM_INSTANCEID", "SV_INSTANCEID", "uint", "S_INSTANCE_ID", "uint", "instance_id", "uint", true,
     "gl_InstanceID", "gl_InstanceID", "int", "gl_InstanceIndex", "gl_InstanceIndex", "int", "INSTANCEID"},
};

constexpr const char* AttributeSemantics[] = {
    "BX_ATTR_POSITION",  "BX_ATTR_BLENDWEIGHT", "BX_ATTR_NORMAL",    "BX_ATTR_COLOR0",
    "BX_ATTR_BLENDINDICES", "BX_ATTR_TEXCOORD0", "BX_ATTR_TEXCOORD1", "BX_ATTR_TEXCOORD2",
    "BX_ATTR_TEXCOORD3", "BX_ATTR_TANGENT",
};
} // namespace

const SystemValueInfo* ShaderCodeEmitter::findSystemValue(const char* semantic)
{
    if (semantic == nullptr || std::strncmp(semantic, "BX_", 3) != 0)
        return nullptr;
    for (const SystemValueInfo& row : SystemValues)
        if (std::strcmp(row.name, semantic) == 0)
            return &row;
    return nullptr;
}

uint32_t ShaderCodeEmitter::attributeLocation(const char* semantic)
{
    if (semantic == nullptr)
        return 10;
    for (uint32_t i = 0; i < 10; ++i)
        if (std::strcmp(AttributeSemantics[i], semantic) == 0)
            return i;
    return 10;
}
