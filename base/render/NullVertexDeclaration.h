/*
 * Keeps one stride per stream, computed once in the constructor and only read afterwards.
 */
#pragma once

#include "base/render/IVertexDeclaration.h"
#include "base/render/VertexDeclarationDesc.h"

#include <vector>

// Strides of the streams of a description, without any device object.
class NullVertexDeclaration : public IVertexDeclaration
{
public:
    explicit NullVertexDeclaration(const VertexDeclarationDesc& desc);

    // A stream past the end has stride 0, so callers need not check the index first.
    uint32_t getStride(uint32_t stream) const override { return stream < m_strides.size() ? m_strides[stream] : 0; }
    uint32_t getNumStreams() const override { return static_cast<uint32_t>(m_strides.size()); }

private:
    void addAttribute(const VertexDeclarationDesc::Attribute& attribute);

    std::vector<uint32_t> m_strides;
};
