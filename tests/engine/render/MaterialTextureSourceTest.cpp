/*
 * Checks two unrelated parts of the engine's rendering code: the sharing of single-colour textures
 * through the material manager, and the set of user constant buffers a render queue makes. The
 * first test works on the process-wide material manager, so it swaps its texture source in and out
 * again. The second uses one recording device that works and one that refuses creation.
 */
#include "base/render/RenderDeviceManager.h"
#include "engine/material/MaterialManager.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/SingleColorTexture.h"
#include "engine/resource/ResourceManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(MaterialTextureSourceTest, SingleColourTexturesAreFoundAgainByName)
{
    MaterialTextureSource source;
    MaterialManager& manager = MaterialManager::getInstance();
    // The manager is a singleton and the new source is a local, so the previous source is kept
    // here and put back at the end; otherwise the manager would be left pointing at a dead object.
    ITextureSource* previous = manager.getTextureSource();
    manager.setTextureSource(&source);
    const float black[4] = {0, 0, 0, 1};
    Resource* first = manager.getSingleColorTexture(black, 2, nullptr);
    Resource* second = manager.getSingleColorTexture(black, 2, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The name is made of the type, 2, and the colour packed into 32 bits. Opaque black has 255 in
    // the top byte and zeros below: 255 * 16777216 = 4278190080.
    EXPECT_EQ(first->getName(), "gen_singleColorTexture_2_4278190080");
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(manager.getTextureType(*first), 2u);
    EXPECT_FALSE(manager.hasAlpha(*first));
    EXPECT_EQ(manager.getPixelFormat(*first), static_cast<uint32_t>(PF_BYTE_RGBA32));

    // Another type or colour is another texture, with its alpha.
    const float seeThrough[4] = {1, 1, 1, 0.5f};
    Resource* other = manager.getSingleColorTexture(seeThrough, 0, nullptr);
    EXPECT_NE(other, first);
    EXPECT_TRUE(manager.hasAlpha(*other));
    EXPECT_EQ(manager.getTextureType(*other), 0u);
    // The first two entries are the same resource, listed twice because each request added a
    // reference.
    for (Resource* texture : {first, second, other})
        MaterialManager::releaseTexture(texture);
    manager.setTextureSource(previous);
}

TEST(MaterialTextureSourceTest, TheQueueHasOneUserConstantBufferOfExactlyEachSizeClass)
{
    test::RecordingRenderDevice device;
    RenderQueue queue;
    ASSERT_TRUE(queue.createUserConstantBuffers(device));
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i)
        sizes.push_back(queue.getUserConstantBuffers()[i]->getSize());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{64, 128, 256, 512, 1024, 2048, 4096, 8192}));
    // Every size a class holds fits the buffer it picks.
    for (uint32_t size = 0; size <= 8192; size += 4)
        ASSERT_GE(queue.getUserConstantBuffers()[BxMaterial::userConstantSizeClass(size)]->getSize(), size) << size;

    // Creation stops at the smallest class: a single error names 64 bytes, and the first slot
    // stays null.
    test::RecordingRenderDevice failing;
    failing.failCreation = true;
    RenderQueue refused;
    test::LogCapture log;
    EXPECT_FALSE(refused.createUserConstantBuffers(failing));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Failed to create the user constant buffer of 64 bytes.\n"}));
    EXPECT_EQ(refused.getUserConstantBuffers()[0], nullptr);
}
