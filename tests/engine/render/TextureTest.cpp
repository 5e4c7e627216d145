#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "base/2d/Image.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// A texture image decodes, or an error line names the file that failed: exactly one for a
// missing or empty file or bytes no reader takes, and one (after libpng's own text, which
// names no file) for a file the reader takes but cannot decode. ImageMagick makes the images.
TEST(TextureTest, AnImageLoadsOrOneErrorLineNamesTheFile)
{
    test::ServedFolder folder;
    ASSERT_EQ(std::system(("convert -size 6x3 xc:red '" + folder.file("good.png") + "'").c_str()), 0);
    const std::string png = test::readFile(folder.file("good.png"));
    folder.write("empty.png", "");
    folder.write("garbage.png", "not an image at all");
    folder.write("cut.png", png.substr(0, 40));
    const struct
    {
        const char* name;
        bool loads;
    } cases[] = {{"good.png", true}, {"missing.png", false}, {"empty.png", false}, {"garbage.png", false},
                 {"cut.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Image image;
        EXPECT_EQ(TextureUtil::loadImage(c.name, image), c.loads);
        EXPECT_EQ(image.isValid(), c.loads);
        size_t naming = 0;
        for (const std::string& error : log.errors)
            naming += error.rfind("Error: ", 0) == 0 && error.find(c.name) != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, c.loads ? 0u : 1u);
        if (c.loads) {
            EXPECT_EQ(image.m_width, 6u);
            EXPECT_EQ(image.m_height, 3u);
        }
    }
}
