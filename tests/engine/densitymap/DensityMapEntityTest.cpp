#include "engine/densitymap/DensityMapEntity.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/ResourceManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
bool isListed(Resource* resource)
{
    std::vector<Resource*> resources;
    ResourceManager::getInstance().getResources(resources);
    return std::find(resources.begin(), resources.end(), resource) != resources.end();
}

struct SaveResult
{
    int calls = 0;
    bool success = true;
};

void recordSave(void* userData, bool success)
{
    auto* result = static_cast<SaveResult*>(userData);
    ++result->calls;
    result->success = success;
}
} // namespace

TEST(DensityMapEntityTest, OwnsNamelessBitVectorMapsOfTheResourceManager)
{
    DensityMapEntity entity("mask", true);
    EXPECT_TRUE(entity.isOfClass(EntityClassId::BitVectorMap));
    EXPECT_STREQ(EntityClassId::getMaskName(entity.getClassMask()), "BitVectorMap");
    EXPECT_EQ(EntityManager::getInstance().findEntity(entity.getId()), &entity);
    EXPECT_EQ(entity.getDensityMap(), nullptr);

    ASSERT_TRUE(entity.createNew(DensityMapEntity::bitVectorDesc(3), 40, 24, true));
    DensityMap* first = entity.getDensityMap();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->getName().empty());
    EXPECT_FALSE(first->isChunked());
    EXPECT_EQ(first->getNumChannels(), 3u);
    EXPECT_EQ(first->getNumTypeIndexChannels(), 0u);
    EXPECT_EQ(first->getWidth(), 40u);
    EXPECT_EQ(first->getHeight(), 24u);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_TRUE(isListed(first));
    DensityMapModifier handle(first);
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 39, 23), 7u);

    // Replacing the map releases the first one: only our own reference keeps it.
    first->addReference();
    ASSERT_TRUE(entity.createNew(DensityMapEntity::bitVectorDesc(1), 8, 8, false));
    EXPECT_NE(entity.getDensityMap(), first);
    EXPECT_EQ(first->getRefCount(), 1);
    ResourceManager::getInstance().releaseResource(first);
    EXPECT_FALSE(isListed(first));
}

TEST(DensityMapEntityTest, LoadsSavesAndKeepsAnEmptyMapAfterAFailedLoad)
{
    test::ServedFolder dir;
    const std::string path = dir.file("mask.brle");
    DensityMapEntity source("source", false);
    ASSERT_TRUE(source.createNew(DensityMapEntity::bitVectorDesc(2), 16, 8, false));
    DensityMapModifier writer(source.getDensityMap());
    DensityMapModifier::writeBitField(*writer.bitVectorStorage, (3 * 16 + 5) * 2, 2, 2);
    ASSERT_TRUE(source.saveToFile(path.c_str()));

    DensityMapEntity entity("loaded", false);
    ASSERT_TRUE(entity.loadFromFile(path.c_str(), DensityMapEntity::bitVectorDesc(2)));
    DensityMap* first = entity.getDensityMap();
    first->addReference();
    {
        DensityMapModifier reader(first);
        EXPECT_EQ(ChunkedBitSquare::readValue(reader, 5, 3), 2u);
        EXPECT_EQ(ChunkedBitSquare::readValue(reader, 4, 3), 0u);
    }
    // A second load releases the first map.
    ASSERT_TRUE(entity.loadFromFile(path.c_str(), DensityMapEntity::bitVectorDesc(2)));
    EXPECT_EQ(first->getRefCount(), 1);
    ResourceManager::getInstance().releaseResource(first);

    test::LogCapture log;
    EXPECT_FALSE(entity.loadFromFile(dir.file("missing.brle").c_str(), DensityMapEntity::bitVectorDesc(2)));
    ASSERT_NE(entity.getDensityMap(), nullptr);
    EXPECT_FALSE(entity.getDensityMap()->hasData());
    EXPECT_FALSE(log.errors.empty());
}

TEST(DensityMapEntityTest, SavesWithoutAMapFailAtOnce)
{
    test::ServedFolder dir;
    const std::string path = dir.file("none.brle");
    DensityMapEntity entity("empty", false);
    EXPECT_FALSE(entity.saveToFile(path.c_str()));
    entity.prepareSaveToFile(path.c_str());
    SaveResult result;
    entity.savePreparedToFile(&recordSave, &result);
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(std::filesystem::exists(path));
}
