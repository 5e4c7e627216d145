/*
 * Holds what geometries have in common: the triangle set with the skinning mode derived from it,
 * and a table of cooked collision blocks. Blocks are looked up by quantised scale and handed out
 * once; the table goes away with its last block.
 */
#include "engine/scene/Geometry.h"

#include "base/math/Vector3.h"

#include <cmath>
#include <cstddef>
#include <tuple>

Geometry::AttachmentKey Geometry::AttachmentKey::fromScale(const Vector3& scale, uint8_t flag)
{
    return AttachmentKey{quantize(scale.x), quantize(scale.y), quantize(scale.z), flag};
}

int32_t Geometry::AttachmentKey::quantize(float s)
{
    // Scales come from files: clamp in floating point, so that any value converts defined.
    constexpr float Limit = 1073741824.0f;
    // Rounds to the nearest step: 1.01 gives 40.4 and becomes 40, while 1.02 gives 40.8 and
    // becomes 41. Nearly equal scales thus share a key.
    const float q = std::floor(s / 0.025f + 0.5f);
    // Tested before the clamp, because fmax drops a NaN and would return -Limit instead.
    if (std::isnan(q))
        return 0;
    return static_cast<int32_t>(std::fmin(std::fmax(q, -Limit), Limit));
}

bool Geometry::AttachmentKey::operator<(const AttachmentKey& other) const
{
    return std::tie(flag, qx, qy, qz) < std::tie(other.flag, other.qx, other.qy, other.qz);
}

Geometry::Geometry(const char* name, bool registered) : Entity(name, registered)
{
    // The layout the queues count on: no virtual bases, so the offsets are fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Geometry, m_vertexAttributeMask) + sizeof(m_vertexAttributeMask) <= 64,
                  "the kind flags and the attribute mask share the table's line");
#pragma GCC diagnostic pop
    addClassId(EntityClassId::Geometry);
}

Geometry::~Geometry() = default;

void Geometry::setTriangleSet(std::unique_ptr<TriangleSet> set)
{
    m_triangleSet = std::move(set);
    // Reset first, so that a null set or one without blend weights leaves no mode from the
    // previous set.
    m_skinningMode = SkinningNone;
    if (m_triangleSet && m_triangleSet->hasFormat(TriangleSet::FormatBlendWeights))
        m_skinningMode =
            m_triangleSet->hasFormat(TriangleSet::FormatSingleWeight) ? SkinningSingleWeight : SkinningFourWeights;
}

void Geometry::clearAttachments()
{
    if (m_attachments && m_attachments->empty())
        m_attachments.reset();
}

std::unique_ptr<uint8_t[]> Geometry::takeCookedAttachment(int32_t qx, int32_t qy, int32_t qz, uint8_t kind,
                                                          uint32_t& size)
{
    size = 0;
    if (m_attachments == nullptr)
        return nullptr;
    const auto found = m_attachments->find(AttachmentKey{qx, qy, qz, kind});
    std::unique_ptr<uint8_t[]> data;
    if (found != m_attachments->end()) {
        // Data and size must be taken before the erase, which destroys the entry.
        data = std::move(found->second.data);
        size = found->second.size;
        m_attachments->erase(found);
    }
    // After the last block this deletes the table, and hasCookedAttachments turns false.
    clearAttachments();
    return data;
}
