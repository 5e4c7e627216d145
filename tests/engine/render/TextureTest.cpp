#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <memory>

TEST(TextureTest, ThePreferredVariantIsLoadedUnderTheRequestedName)
{
    test::ServedFolder folder;
    folder.write("rock.png", "png bytes");
    folder.write("rock.ast", "ast bytes");
    folder.write("grass.dds", "dds bytes");
    const struct
    {
        const char* name;
        const char* preferred;
        bool exists;
    } names[] = {{"rock.png", "rock.ast", true}, {"rock.dds", "rock.ast", true}, {"grass.dds", "grass.dds", true},
                 {"sand.png", "sand.png", false}, {"rock", "rock", false}};
    for (const auto& n : names) {
        const char* preferred = TextureUtil::findPreferredFile(n.name);
        EXPECT_STREQ(preferred, n.preferred);
        if (preferred != n.name)
            delete[] preferred;
        EXPECT_EQ(TextureUtil::fileExists(n.name), n.exists) << n.name;
    }

    ResourceManager manager;
    manager.addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(
        ResourceTypeTexture, &TextureUtil::findPreferredFile));
    TextureDesc trilinear(false, false, true, false, 0);
    auto* texture = static_cast<Texture*>(
        manager.loadResource("rock.png", ResourceTypeTexture, &trilinear, nullptr, true, true));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getName(), "rock.png");
    EXPECT_EQ(std::string(texture->getFileData().begin(), texture->getFileData().end()), "ast bytes");
    EXPECT_TRUE(texture->hasDesc());
    EXPECT_TRUE(texture->getDesc().filterTrilinear);
    // Another descriptor is another texture; none matches the cached one.
    TextureDesc skipped(false, false, true, false, 1);
    Resource* other = manager.loadResource("rock.png", ResourceTypeTexture, &skipped, nullptr, true, true);
    EXPECT_NE(other, texture);
    EXPECT_EQ(manager.loadResource("rock.ast", ResourceTypeTexture, nullptr, nullptr, false, true), texture);
    EXPECT_TRUE(manager.isKeyOrderStrict());
    manager.releaseResource(texture);
    manager.releaseResource(texture);
    manager.releaseResource(other);
    EXPECT_EQ(manager.getNumKeys(), 0u);
}
