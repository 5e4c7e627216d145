/*
 * Clones a destruction shape and compares the clone with its source. Break settings, density and
 * flags carry over, the maximum damage does not, and the clone gets a new geometry object that
 * points at the same shared chunk data.
 */
#include "engine/scene/DestructionGeometry.h"
#include "engine/scene/DestructionShape.h"
#include "engine/entity/EntityClassId.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Builds about the smallest shared data possible: three vertices and one chunk whose three indices
// form a single triangle. The triangle set and the chunk list are moved into the result, which
// then owns them.
std::shared_ptr<DestructionGeometryShared> oneChunk()
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(3, 0);
    const uint16_t indices[] = {0, 1, 2};
    std::vector<std::unique_ptr<DestructionChunk>> chunks;
    chunks.push_back(std::make_unique<DestructionChunk>(indices, 3, nullptr, 0, nullptr, 0, 0, 0.01f, 0));
    return std::make_shared<DestructionGeometryShared>(std::move(set), 1, std::move(chunks), nullptr);
}
} // namespace

// Each clone breaks on its own: it needs its own geometry over the shared chunks.
TEST(DestructionShapeTest, ACloneCopiesTheSettingsButNotTheDamageAndGetsItsOwnGeometry)
{
    auto* geometry = new DestructionGeometry("wall", oneChunk());
    EXPECT_NE(geometry->getKindFlags() & Geometry::KindDestruction, 0u);
    DestructionShape shape("w", geometry);
    EXPECT_TRUE(shape.isOfClass(EntityClassId::DestructionShape));
    EXPECT_TRUE(shape.isOfClass(EntityClassId::Shape));
    // The default threshold is 45 degrees, held as its cosine, about 0.707.
    EXPECT_FLOAT_EQ(shape.getAngularBreakThreshold(), std::cos(static_cast<float>(M_PI) / 4.0f));
    shape.setInnerJointsBreakForce(1.0f);
    shape.setWorldJointsYOffset(-2.0f);
    shape.setAngularBreakThreshold(static_cast<float>(M_PI)); // stored as its cosine
    shape.setDensity(3.0f);
    shape.setMaxDamage(9.0f);
    shape.addShapeFlags(BxShape::FlagCastsShadows);

    std::unique_ptr<BxShape> copy = shape.clone("w2", nullptr, 0, nullptr);
    ASSERT_TRUE(copy->isOfClass(EntityClassId::DestructionShape));
    auto* clone = static_cast<DestructionShape*>(copy.get());
    EXPECT_STREQ(clone->getName(), "w2");
    EXPECT_EQ(clone->getInnerJointsBreakForce(), 1.0f);
    EXPECT_EQ(clone->getWorldJointsYOffset(), -2.0f);
    // The setter was given pi, and cos(pi) is -1. A clone that took the cosine a second time would
    // hold about 0.54.
    EXPECT_FLOAT_EQ(clone->getAngularBreakThreshold(), -1.0f);
    EXPECT_EQ(clone->getDensity(), 3.0f);
    // The source was set to 9, but the clone starts at 1 again.
    EXPECT_EQ(clone->getMaxDamage(), 1.0f);
    EXPECT_NE(clone->getShapeFlags() & BxShape::FlagCastsShadows, 0u);
    auto* own = dynamic_cast<DestructionGeometry*>(clone->getGeometry());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, geometry);
    EXPECT_STREQ(own->getName(), "wall");
    EXPECT_EQ(own->getShared(), geometry->getShared());
    // Still a single reference, so the clone holds none on the source's geometry.
    EXPECT_EQ(geometry->getRefCount(), 1);
}
