/*
 * Checks that a density map entity makes, replaces and gives up its map as files are loaded into
 * it. Two uniform brle files of different size and channel count are loaded in turn, so the
 * getters tell which one is held, and a deletion listener on the first map shows when it goes. A
 * load of an absent file and the removal of the entity itself end the sequence.
 */
#include "engine/densitymap/DensityMapEntity.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/AtomicRefCounted.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
DensityMapDesc bitVectorDesc(uint32_t numChannels)
{
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = numChannels;
    return desc;
}

// Tells when the map it watches is deleted.
class DeletionWatch : public DensityMap::DeletedListener
{
public:
    void onDensityMapDeleted(DensityMap*) override { ++count; }
    int count = 0;
};

TEST(DensityMapEntityTest, OwnsTheMapItLoadsAndReplacesItOnTheNextLoad)
{
    test::ServedFolder folder;
    const std::string first = folder.file("first.brle");
    const std::string second = folder.file("second.brle");
    // Arguments are width, height, channels and value: 8 x 4 texels of 3 bits, each holding 5.
    std::ofstream(first, std::ios::binary) << test::uniformBrle(8, 4, 3, 5);
    std::ofstream(second, std::ios::binary) << test::uniformBrle(2, 2, 2, 3);

    auto entity = std::make_unique<DensityMapEntity>("mask", true);
    EXPECT_TRUE(entity->isOfClass(EntityClassId::BitVectorMap));
    EXPECT_EQ(EntityManager::getInstance().findEntity(entity->getId()), entity.get());
    EXPECT_EQ(entity->getMap(), nullptr);

    ASSERT_TRUE(entity->loadFromFile(first.c_str(), bitVectorDesc(3)));
    DensityMap* map = entity->getMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), 8u);
    EXPECT_EQ(map->getHeight(), 4u);
    EXPECT_NE(map->getBitVector(), nullptr);
    // The last texel of the 8 x 4 map: it starts at bit 3 x (7 + 3 x 8) = 93 and fills bits 93 to
    // 95, the end of the vector.
    EXPECT_EQ(ChunkedBitSquare::readValue(DensityMapModifier(map), 7, 3), 5u);
    DeletionWatch watch;
    map->addDeletedListener(&watch);

    // A second load makes a new map and lets the first go.
    ASSERT_TRUE(entity->loadFromFile(second.c_str(), bitVectorDesc(2)));
    EXPECT_EQ(watch.count, 1);
    ASSERT_NE(entity->getMap(), nullptr);
    EXPECT_EQ(entity->getMap()->getNumChannels(), 2u);
    EXPECT_EQ(entity->getMap()->getWidth(), 2u);

    // A failed load keeps a map without storage, the map having said why.
    test::LogCapture log;
    EXPECT_FALSE(entity->loadFromFile(folder.file("absent.brle").c_str(), bitVectorDesc(2)));
    ASSERT_NE(entity->getMap(), nullptr);
    EXPECT_FALSE(entity->getMap()->hasData());
    EXPECT_FALSE(log.errors.empty());

    // The id has to be copied out before reset(), since the lookup below runs when the entity is
    // gone.
    const uint32_t id = entity->getId();
    entity.reset();
    EXPECT_EQ(EntityManager::getInstance().findEntity(id), nullptr);
}
} // namespace
