/*
 * Adds up the byte sizes of the attributes in each stream to get its stride; a stream without
 * attributes keeps 0.
 */
#include "base/render/NullVertexDeclaration.h"

NullVertexDeclaration::NullVertexDeclaration(const VertexDeclarationDesc& desc) : m_strides(desc.numStreams, 0)
{
    for (uint32_t slot = BX_ATTR_POSITION; slot <= BX_ATTR_BLENDINDICES; ++slot)
        addAttribute(desc.attributes[slot]);
    // Texture-coordinate sets count only up to the first one missing.
    for (uint32_t slot = BX_ATTR_TEXCOORD0; slot <= BX_ATTR_TEXCOORD3; ++slot) {
        if (desc.attributes[slot].format == VERTEX_FORMAT_NONE)
            break;
        addAttribute(desc.attributes[slot]);
    }
    // Outside the loop above, so a missing texture-coordinate set does not drop the tangent.
    addAttribute(desc.attributes[BX_ATTR_TANGENT]);
}

void NullVertexDeclaration::addAttribute(const VertexDeclarationDesc::Attribute& attribute)
{
    // An attribute that names a stream beyond numStreams is left out.
    if (attribute.stream < m_strides.size())
        m_strides[attribute.stream] += VertexDeclarationDesc::getFormatSize(attribute.format);
}
