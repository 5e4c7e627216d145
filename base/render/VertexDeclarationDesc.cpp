/*
 * Looks a format's byte size up in a table ordered like VertexAttributeFormat.
 */
#include "base/render/VertexDeclarationDesc.h"

uint32_t VertexDeclarationDesc::getFormatSize(uint32_t format)
{
    static constexpr uint32_t sizes[VERTEX_FORMAT_COUNT] = {0, 4, 8, 12, 16, 4, 8, 4, 4, 8, 4};
    return format < VERTEX_FORMAT_COUNT ? sizes[format] : 0;
}
