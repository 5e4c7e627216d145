/*
 * Takes textures from image file to device object and checks flags, formats, pixels, log lines and
 * ownership on a device that records what it is given. loadData decodes the file into an image,
 * createDeviceObject uploads that image and drops it, and releaseDeviceObject resets the texture
 * for another load. The streaming state follows this path: 0 before creation or after a reset, 3
 * once made, 4 after a failed creation. Image files are written into a served folder first, and
 * log messages are compared as exact text in many places, so rewording one breaks tests here.
 */
#include "base/2d/Image.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/SingleColorTexture.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Runs ImageMagick's convert with the arguments and the output file of the folder; png32
// makes RGBA files.
void convert(const test::ServedFolder& folder, const std::string& arguments, const std::string& output,
             const std::string& format = "")
{
    // The format prefix has to stand inside the quotes, directly before the path, as in
    // 'png32:/dir/a.png'. An ASSERT in a helper returns from the helper only, so the calling test
    // runs on after a failed conversion.
    const std::string command = "convert " + arguments + " '" + format + folder.file(output) + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The profile textures read while a test runs; the previous one comes back afterwards.
class ScopedProfile
{
public:
    // Remembers the current profile before it installs its own. The installed pointer refers to a
    // member, so the object must stay in scope for as long as textures read the profile.
    ScopedProfile(bool trilinear, uint32_t textureResolution, uint32_t anisotropy)
        : m_previous(&HardwareScalability::getCurrent())
    {
        profile.settings.filterTrilinear = trilinear;
        profile.settings.textureResolution = textureResolution;
        profile.settings.filterAnisotropy = anisotropy;
        HardwareScalability::setCurrent(&profile);
    }
    ~ScopedProfile() { HardwareScalability::setCurrent(m_previous); }

    HardwareScalability profile;

private:
    // Not owned; it must outlive this object, because the destructor makes it current again.
    HardwareScalability* m_previous;
};

// Loads and streams a file texture on the device; the caller deletes it.
std::unique_ptr<Texture> streamTexture(const char* name, const TextureDesc* desc, IRenderDevice* device)
{
    // The results of both steps are ignored here, so callers tell success from failure by the
    // streaming state. A null descriptor leaves the flags to the current profile.
    auto texture = std::make_unique<Texture>(name, ResourceTypeTexture, desc, nullptr);
    texture->loadData();
    texture->createDeviceObject(device);
    return texture;
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
{
    size_t count = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// The texture's name follows this text in the log, so appending a name narrows a count to one
// texture.
const std::string PowerOfTwoWarning = "Warning (performance): Width or height doesn't equal 2^n of mip-mapped texture ";
} // namespace

TEST(TextureTest, ThePreferredVariantIsFoundAndLoaded)
{
    test::ServedFolder folder;
    folder.write("rock.png", "png bytes");
    folder.write("rock.ast", "ast bytes");
    folder.write("grass.dds", "dds bytes");
    const struct
    {
        // An .ast beside the requested name wins, even when the requested file itself does not
        // exist, as with rock.dds. Without one the name comes back as it was given. A name without
        // an extension is not completed: "rock" stays unfound although rock.ast is there.
        const char* name;
        const char* preferred;
        bool exists;
    } names[] = {{"rock.png", "rock.ast", true}, {"rock.dds", "rock.ast", true}, {"grass.dds", "grass.dds", true},
                 {"sand.png", "sand.png", false}, {"rock", "rock", false}};
    for (const auto& n : names) {
        const char* preferred = TextureUtil::findPreferredFile(n.name);
        EXPECT_STREQ(preferred, n.preferred);
        // The pointers are compared, not the text: when no other file is preferred the argument
        // itself comes back and must not be deleted; otherwise the result is a new array that
        // belongs to the caller.
        if (preferred != n.name)
            delete[] preferred;
        EXPECT_EQ(TextureUtil::fileExists(n.name), n.exists) << n.name;
    }

    // rocks.ast (8 x 8, the engine's own file) beside rocks.png (4 x 4): the .ast is read.
    convert(folder, "-size 4x4 xc:red", "rocks.png");
    Image png;
    // Loaded before rocks.ast is written, which confirms that the PNG is really 4 wide; the 8
    // measured further down can then only come from the .ast.
    ASSERT_TRUE(TextureUtil::loadImage("rocks.png", png, false, 0, false));
    EXPECT_EQ(png.m_width, 4u);
    convert(folder, "-size 8x8 xc:blue", "big.png");
    ImageData big;
    ASSERT_TRUE(ImageUtil::loadImage(folder.file("big.png").c_str(), big, 0));
    ASSERT_TRUE(ImageUtil::saveImage(folder.file("rocks.ast").c_str(), big));
    // The decoder allocates the pixels with new[] and leaves them to the caller, and saving does
    // not take them over.
    delete[] big.data;
    test::RecordingRenderDevice device;
    std::unique_ptr<Texture> rocks = streamTexture("rocks.png", nullptr, &device);
    ASSERT_NE(rocks->getTextureObject(), nullptr);
    EXPECT_EQ(rocks->getTextureObject()->getWidth(), 8u);
    // The texture keeps the name it was asked for, not the name of the file that was read.
    EXPECT_EQ(rocks->getName(), "rocks.png");
}

TEST(TextureTest, FlagsComeFromTheDescriptorOrTheProfile)
{
    const struct
    {
        bool withDesc;
        TextureDesc desc;
        bool profileTrilinear;
        // The bits add up: 11 is 1 + 2 + 8, trilinear filtering adds 4 to make 15, and 0x1F is all
        // five bits. Bit 1 is set in all four cases, even where the descriptor asks for nothing.
        uint16_t flags;
        uint16_t mipsToSkip;
    } cases[] = {
        {false, {}, false, 11, 2},                                       // own, wrap, sRGB
        {false, {}, true, 15, 2},                                        // and trilinear from the profile
        {true, TextureDesc(false, false, 1, false, false), true, 1, 1}, // only what the descriptor sets
        {true, TextureDesc(true, true, 0, true, true), false, 0x1F, 0},
    };
    for (const auto& c : cases) {
        // The profile's resolution 2 becomes the number of mip levels to skip only when there is
        // no descriptor. The third case shows the same for trilinear: the profile has it on, the
        // descriptor has it off, and the flags stay 1.
        ScopedProfile profile(c.profileTrilinear, 2, 4);
        Texture texture("t.png", ResourceTypeTexture, c.withDesc ? &c.desc : nullptr, nullptr);
        EXPECT_EQ(texture.getFlags(), c.flags);
        EXPECT_EQ(texture.getMipLevelsToSkip(), c.mipsToSkip);
        // Anisotropy comes from the profile in all cases, with or without a descriptor.
        EXPECT_EQ(texture.getAnisotropy(), 4u);
        // The constructor reads no file, so t.png need not exist, and format and type stay empty
        // until a load.
        EXPECT_EQ(texture.getPixelFormat(), 0u);
        EXPECT_EQ(texture.getTextureType(), TEXTURE_NONE);
        EXPECT_EQ(texture.getStreamingState(), 0);
    }
}

TEST(TextureTest, DescriptorsOrderBySRGBFirst)
{
    // sRGB decides before every other field; equal descriptors are not less either way.
    const TextureDesc low(true, false, 9, true, true), high(false, true, 0, false, false);
    EXPECT_TRUE(low.isLess(high));
    EXPECT_FALSE(high.isLess(low));
    // a has wrap on and b has it off, so comparing wrap before the levels would turn the result
    // round.
    const TextureDesc a(true, true, 1, false, false), b(false, true, 2, false, false);
    EXPECT_TRUE(a.isLess(b)); // then the mip levels to skip
    // The last two fields of c are larger than those of d, which shows that wrap is compared
    // before them.
    const TextureDesc c(false, true, 1, true, true), d(true, true, 1, false, false);
    EXPECT_TRUE(c.isLess(d)); // then wrap
    EXPECT_FALSE(d.isLess(d));
    std::unique_ptr<ResourceDesc> copy(d.clone());
    // Neither is less than the other, so a sorted container takes a descriptor and its clone for
    // the same key.
    EXPECT_FALSE(copy->isLess(d));
    EXPECT_FALSE(d.isLess(*copy));
}

TEST(TextureTest, DeviceObjectsFollowTheImage)
{
    test::ServedFolder folder;
    // Top half red, bottom half blue: the rows arrive bottom-up.
    convert(folder, "-size 4x4 xc:red -fill blue -draw 'rectangle 0,2 3,3'", "split.png", "png32:");
    convert(folder, "-size 300x200 xc:green", "odd.png");
    // The DDS file is written without mip levels, so the texture has to decide what to do about a
    // chain that it cannot generate for compressed blocks.
    convert(folder, "-size 300x200 xc:green -define dds:compression=dxt1 -define dds:mipmaps=0", "odd.dds");
    convert(folder, "-size 16x8 xc:gray -quality 90", "photo.jpg");
    test::RecordingRenderDevice device;
    // Skips no levels and asks for no anisotropy, so the results do not depend on the profile that
    // was current before.
    ScopedProfile profile(false, 0, 0);

    {
        test::LogCapture log;
        // No wrap, sRGB, no levels to skip, trilinear: this gives the address mode 2, srgb 1 and
        // mip filter 1 checked below.
        const TextureDesc desc(false, true, 0, true, false);
        std::unique_ptr<Texture> split = streamTexture("split.png", &desc, &device);
        EXPECT_EQ(split->getStreamingState(), 3);
        EXPECT_EQ(split->getImage(), nullptr); // pixels dropped once on the device
        // isLoaded goes back to false once the pixels are dropped, so the streaming state, not
        // isLoaded, tells that a file texture is ready.
        EXPECT_FALSE(split->isLoaded());
        auto* object = test::recorded(split->getTextureObject());
        ASSERT_NE(object, nullptr);
        const TextureObjectDesc& d = object->desc;
        // -1 asks the device to generate the chain from level 0.
        EXPECT_EQ(d.mipCount, -1);
        EXPECT_EQ(d.pixelFormat, PF_BYTE_RGBA32);
        EXPECT_EQ(d.srgb, 1);
        EXPECT_EQ(d.usage, 1u);
        EXPECT_EQ(d.mipFilter, 1u);
        EXPECT_EQ(d.addressU, 2u);
        EXPECT_EQ(d.addressW, 2u);
        EXPECT_EQ(object->debugName, "split.png");
        const std::vector<uint8_t>& level0 = *object->getLevel(0, 0);
        // 4 x 4 pixels of 4 bytes. The bottom row comes first in memory, so the first pixel is
        // blue and the last is red.
        ASSERT_EQ(level0.size(), 64u);
        EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<uint8_t>(level0.end() - 4, level0.end()), (std::vector<uint8_t>{255, 0, 0, 255}));
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(countContaining(log.warnings, PowerOfTwoWarning), 0u);
    }
    {
        // Not a power of two with a generated chain: one warning; block-compressed without
        // stored levels: no levels, no warning.
        const struct
        {
            const char* name;
            int32_t mipCount;
            size_t warnings;
        } cases[] = {{"odd.png", -1, 1}, {"odd.dds", 0, 0}};
        for (const auto& c : cases) {
            // A new capture for each case keeps the warning of one file out of the count for the
            // next.
            test::LogCapture log;
            std::unique_ptr<Texture> texture = streamTexture(c.name, nullptr, &device);
            ASSERT_EQ(texture->getStreamingState(), 3) << c.name;
            EXPECT_EQ(test::recorded(texture->getTextureObject())->desc.mipCount, c.mipCount) << c.name;
            EXPECT_EQ(countContaining(log.warnings, PowerOfTwoWarning + c.name), c.warnings) << c.name;
            EXPECT_TRUE(log.errors.empty()) << c.name;
        }
        std::unique_ptr<Texture> dxt = streamTexture("odd.dds", nullptr, &device);
        // Confirms that the file really reached the texture as compressed blocks; otherwise the
        // case with 0 levels above would prove nothing about them.
        EXPECT_NE(PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(dxt->getPixelFormat())).flags &
                      PixelFormatUtil::FlagCompressed,
                  0u);
    }
    {
        std::unique_ptr<Texture> photo = streamTexture("photo.jpg", nullptr, &device);
        ASSERT_EQ(photo->getStreamingState(), 3);
        const ITextureObject* object = photo->getTextureObject();
        EXPECT_EQ(object->getWidth(), 16u);
        EXPECT_EQ(object->getHeight(), 8u);
        EXPECT_EQ(photo->getTextureType(), TEXTURE_2D);
    }
}

TEST(TextureTest, FailedCreationsLeaveStateFourWithoutPixels)
{
    test::ServedFolder folder;
    // Wider than ImageMagick's own limit: written by the engine's PNG writer.
    std::vector<uint8_t> widePixels(16384 * 2 * 4, 200);
    ImageData wideRecord;
    wideRecord.width = 16384;
    wideRecord.height = 2;
    wideRecord.numChannels = 4;
    wideRecord.componentType = ImageComponentType::UNSIGNED_BYTE;
    wideRecord.imageFormat = ImageFormat::RGBA;
    wideRecord.dataSize = static_cast<uint32_t>(widePixels.size());
    // The record only borrows the vector's memory, so unlike a decoded image it must not be freed
    // with delete[].
    wideRecord.data = widePixels.data();
    ASSERT_TRUE(ImageUtil::saveImage(folder.file("wide.png").c_str(), wideRecord));
    convert(folder, "-size 4x4 xc:blue", "small.png", "png32:");
    test::RecordingRenderDevice device;
    // Half the width of wide.png, so the decoding succeeds and the creation is what fails.
    device.maxTextureDimension = 8192;
    {
        test::LogCapture log;
        auto wide = std::make_unique<Texture>("wide.png", ResourceTypeTexture, nullptr, nullptr);
        ASSERT_TRUE(wide->loadData());
        ASSERT_NE(wide->getImage(), nullptr);
        EXPECT_FALSE(wide->createDeviceObject(&device));
        EXPECT_EQ(wide->getStreamingState(), 4);
        // A failed creation drops the pixels just as a successful one does, so another attempt
        // needs a new load.
        EXPECT_EQ(wide->getImage(), nullptr);
        EXPECT_EQ(wide->getTextureObject(), nullptr);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Texture, width or height too big.\n"});
        // Stays failed until reset; a reset and a new load make it again on a larger device.
        EXPECT_FALSE(wide->loadData());
        // This is the way out of state 4: it returns the texture to 0, after which loadData
        // accepts it again.
        wide->releaseDeviceObject();
        EXPECT_EQ(wide->getStreamingState(), 0);
        device.maxTextureDimension = 16384;
        ASSERT_TRUE(wide->loadData());
        EXPECT_TRUE(wide->createDeviceObject(&device));
    }
    {
        // A device that makes nothing, and no device at all.
        device.failCreation = true;
        std::unique_ptr<Texture> small = streamTexture("small.png", nullptr, &device);
        EXPECT_EQ(small->getStreamingState(), 4);
        EXPECT_EQ(small->getImage(), nullptr);
        // Must be switched off before the next blocks: flat.hdr has to be refused for its data,
        // not because the device makes nothing.
        device.failCreation = false;
        std::unique_ptr<Texture> none = streamTexture("small.png", nullptr, nullptr);
        EXPECT_EQ(none->getStreamingState(), 4);
    }
    {
        // A Radiance file of eight columns and no rows decodes to no pixels: the device would
        // read a row that is not there.
        folder.write("flat.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 8\n");
        test::LogCapture log;
        auto flat = std::make_unique<Texture>("flat.hdr", ResourceTypeTexture, nullptr, nullptr);
        // Decoding to no pixels still counts as loaded. The size check comes only in
        // createDeviceObject, which refuses the texture before it reaches the device.
        ASSERT_TRUE(flat->loadData());
        EXPECT_FALSE(flat->createDeviceObject(&device));
        EXPECT_EQ(flat->getStreamingState(), 4);
        EXPECT_EQ(flat->getTextureObject(), nullptr);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Texture flat.hdr holds less data than its size.\n"});
    }
    {
        // A file that is no image: not loaded, no format, and never made.
        folder.write("broken.png", "not an image");
        test::LogCapture log;
        Texture broken("broken.png", ResourceTypeTexture, nullptr, nullptr);
        EXPECT_FALSE(broken.loadData());
        EXPECT_EQ(broken.getPixelFormat(), 0u);
        EXPECT_EQ(broken.getTextureType(), TEXTURE_NONE);
        EXPECT_FALSE(broken.createDeviceObject(&device));
        // A creation without a loaded image returns false but leaves state 0; state 4 is kept for
        // images that were loaded and then could not be made.
        EXPECT_EQ(broken.getStreamingState(), 0);
        EXPECT_EQ(*device.liveTextures, 0); // the wide one went with its texture
    }
}

TEST(TextureTest, TheCacheKeepsOneTexturePerDescriptor)
{
    test::ServedFolder folder;
    convert(folder, "-size 4x4 xc:red", "shared.png", "png32:");
    // Static because the function below captures nothing and can therefore reach only objects of
    // static storage.
    static test::RecordingRenderDevice device;
    ResourceManager::setStreamDevicesSource([] {
        ResourceManager::StreamDevices devices;
        devices.renderDevice = &device;
        return devices;
    });
    ResourceManager manager;
    manager.addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(ResourceTypeTexture,
                                                                                       &Texture::resolveFileName));
    // The two differ in sRGB alone, the smallest difference that must lead to separate textures
    // from one file.
    const TextureDesc linear(true, false, 0, false, true), srgb(true, true, 0, false, true);
    Resource* a = manager.loadResource("shared.png", ResourceTypeTexture, &linear, nullptr, true, true);
    Resource* b = manager.loadResource("shared.png", ResourceTypeTexture, &srgb, nullptr, true, true);
    Resource* c = manager.loadResource("shared.png", ResourceTypeTexture, &linear, nullptr, true, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(static_cast<Texture*>(b)->getTextureObject()->getColorSpace(), 1u);
    EXPECT_TRUE(manager.isKeyOrderStrict());
    // a and c are the same resource, so it is released twice, once for each load. The count of
    // keys reaches 0 only when loads and releases balance.
    for (Resource* r : {a, b, c})
        manager.releaseResource(r);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    // The source is shared by all managers, so it is cleared here to keep this device out of later
    // tests.
    ResourceManager::setStreamDevicesSource(nullptr);
}

TEST(TextureTest, TexturesMadeInCodeAreReadyAndReloadNothing)
{
    test::RecordingRenderDevice device;
    TextureObjectDesc desc;
    desc.width = desc.height = 2;
    desc.pixelFormat = PF_BYTE_R8;
    desc.textureType = TEXTURE_CUBE;
    {
        // release() gives up the pointer and the final true makes the texture its owner, so
        // exactly one of them deletes it.
        Texture owned("code", ResourceTypeTexture, device.createTexture(desc).release(), true);
        EXPECT_EQ(owned.getStreamingState(), 3);
        EXPECT_TRUE(owned.isLoaded());
        EXPECT_EQ(owned.getPixelFormat(), PF_BYTE_R8);
        EXPECT_EQ(owned.getTextureType(), TEXTURE_CUBE);
        // There is no file called "code"; reload reports success and leaves the object in place.
        EXPECT_TRUE(owned.reload());
        EXPECT_NE(owned.getTextureObject(), nullptr);
        EXPECT_EQ(*device.liveTextures, 1);
    }
    EXPECT_EQ(*device.liveTextures, 0); // the owned object went with it
    std::unique_ptr<ITextureObject> kept = device.createTexture(desc);
    {
        Texture empty("empty", ResourceTypeTexture, PF_BYTE_RGBA32, TEXTURE_2D);
        EXPECT_EQ(empty.getStreamingState(), 3);
        EXPECT_EQ(empty.getTextureObject(), nullptr);
        empty.setTextureObject(device.createTexture(desc).release(), true);
        // The texture takes over the format of its new object, R8, in place of the RGBA32 it was
        // constructed with.
        EXPECT_EQ(empty.getPixelFormat(), PF_BYTE_R8);
        // One is kept, the other is the object just handed over.
        EXPECT_EQ(*device.liveTextures, 2);
        // Replacing an owned object deletes it; an object not owned is only let go.
        empty.setTextureObject(kept.get(), false);
        EXPECT_EQ(*device.liveTextures, 1);
        empty.releaseDeviceObject();
        // An object that is not owned stays attached after the release; only the state returns to
        // 0.
        EXPECT_EQ(empty.getTextureObject(), kept.get());
        EXPECT_EQ(empty.getStreamingState(), 0);
    }
    // kept outlives the texture that borrowed it, since its unique_ptr is still the owner.
    EXPECT_EQ(*device.liveTextures, 1);
}

TEST(TextureTest, SingleColourTexturesUploadTheirColour)
{
    test::RecordingRenderDevice device;
    const struct
    {
        uint8_t color[4];
        uint32_t type;
        // Alpha follows the fourth colour byte: 255 is opaque and gives false, while 128 and 4
        // give true.
        bool alpha;
        uint32_t slices;
    } cases[] = {{{255, 0, 0, 255}, TEXTURE_2D, false, 1}, {{0, 0, 0, 128}, TEXTURE_2D, true, 1},
                 {{1, 2, 3, 4}, TEXTURE_CUBE, true, 6}};
    for (const auto& c : cases) {
        SingleColorTexture texture("white", ResourceTypeTexture, nullptr, c.type, c.color, nullptr);
        EXPECT_EQ(texture.hasAlpha(), c.alpha);
        EXPECT_EQ(texture.getFlags() & Texture::SINGLE_COLOR, Texture::SINGLE_COLOR);
        EXPECT_EQ(texture.getPixelFormat(), PF_BYTE_RGBA32);
        // No folder is served in this test: the pixels come from the colour, not from a file named
        // "white".
        EXPECT_TRUE(texture.loadData());
        EXPECT_TRUE(texture.createDeviceObject(&device));
        auto* object = test::recorded(texture.getTextureObject());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->debugName, "SingleColorTexture");
        EXPECT_EQ(object->desc.maxAnisotropy, 2u);
        EXPECT_EQ(object->desc.mipCount, 0);
        EXPECT_EQ(object->desc.srgb, 0);
        ASSERT_EQ(object->getNumSlices(), c.slices);
        for (uint32_t slice = 0; slice < c.slices; ++slice) {
            const std::vector<uint8_t>& face = *object->getLevel(slice, 0);
            // 64 bytes are a 4 x 4 face in RGBA, and byte i must equal colour byte i % 4. A cube
            // repeats this on six slices.
            ASSERT_EQ(face.size(), 64u);
            for (size_t i = 0; i < face.size(); ++i)
                ASSERT_EQ(face[i], c.color[i % 4]) << slice << " " << i;
        }
        EXPECT_TRUE(texture.reload());
    }
    // Without a device object the texture still counts as made.
    device.failCreation = true;
    const uint8_t grey[4] = {9, 9, 9, 255};
    SingleColorTexture failed("grey", ResourceTypeTexture, nullptr, TEXTURE_2D, grey, nullptr);
    failed.loadData();
    // Differs from a file texture, which returns false and goes to state 4 when the device makes
    // nothing. Callers must check the object itself for null.
    EXPECT_TRUE(failed.createDeviceObject(&device));
    EXPECT_EQ(failed.getTextureObject(), nullptr);
}

TEST(TextureTest, ArraysTakeOneSlicePerFileAndRefuseOrZeroBadLayers)
{
    test::ServedFolder folder;
    convert(folder, "-size 4x4 xc:red", "a.png", "png32:");
    convert(folder, "-size 4x4 xc:blue", "c.png", "png32:");
    convert(folder, "-size 8x8 xc:blue", "large.png", "png32:");
    test::RecordingRenderDevice device;
    // b.png is never written, so the second layer cannot load; in the other list large.png loads
    // but is 8 x 8 beside a first layer of 4 x 4.
    const char* const missing[] = {"a.png", "b.png", "c.png"};
    const char* const mismatched[] = {"a.png", "large.png", "c.png"};
    // Expected once per array and for the first file only, although c.png has the same raw format.
    const std::string raw = "Warning (performance): Texture a.png raw format.\n";
    const struct
    {
        const char* const* files;
        bool tolerate;
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
    } cases[] = {
        {missing, true, {raw, "Warning: Texture array layer 'b.png' couldn't be loaded.\n"}, {}},
        {missing, false, {raw}, {"Error: Failed to create texture array. Texture 'b.png' couldn't be loaded.\n"}},
        {mismatched, true,
         {raw, "Warning: Texture array layer 'large.png' doesn't match the image properties of the other layers.\n"},
         {}},
        {mismatched, false, {raw},
         {"Error: Failed to create texture array. Texture 'large.png' doesn't match the image properties of the "
          "other layers.\n"}},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        std::unique_ptr<ITextureObject> array =
            TextureUtil::createTextureArray(c.files, 3, true, 0, true, false, 0, true, c.tolerate, "layers", &device);
        EXPECT_EQ(log.warnings, c.warnings);
        EXPECT_EQ(log.errors, c.errors);
        // Without tolerance one bad layer ends the whole array: null comes back with a single
        // error, and no warning about the layer.
        if (!c.tolerate) {
            EXPECT_EQ(array, nullptr);
            continue;
        }
        auto* object = test::recorded(array.get());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->desc.textureType, TEXTURE_2D_ARRAY);
        EXPECT_EQ(object->desc.layerCount, 3u);
        // One layer is 4 x 4 x 4 = 64 bytes, the size taken from a.png.
        EXPECT_EQ(object->desc.layerDataSize, 64u);
        EXPECT_EQ(object->desc.mipCount, -1);
        EXPECT_EQ(object->debugName, "layers");
        ASSERT_EQ(object->getNumSlices(), 3u);
        const auto pixel = [&](uint32_t slice) {
            const std::vector<uint8_t>& level = *object->getLevel(slice, 0);
            return std::vector<uint8_t>(level.begin(), level.begin() + 4);
        };
        EXPECT_EQ(pixel(0), (std::vector<uint8_t>{255, 0, 0, 255}));
        // A bad layer keeps its place and is filled with zeros, so c.png stays at slice 2 and
        // callers can go on indexing by file position.
        EXPECT_EQ(*object->getLevel(1, 0), std::vector<uint8_t>(64, 0));
        EXPECT_EQ(pixel(2), (std::vector<uint8_t>{0, 0, 255, 255}));
    }
    test::LogCapture log;
    EXPECT_EQ(TextureUtil::createTextureArray(missing, 0, true, 0, true, false, 0, true, true, "none", &device),
              nullptr);
    // Tolerance does not cover the first file: the other layers are measured against it, so
    // without it there is no size or format to build with, even though a.png would load.
    const char* const firstMissing[] = {"b.png", "a.png"};
    EXPECT_EQ(TextureUtil::createTextureArray(firstMissing, 2, true, 0, true, false, 0, true, true, "x", &device),
              nullptr);
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: Can't create texture array with zero layers\n",
                              "Error: Failed to create texture array. Texture 'b.png' couldn't be loaded.\n"}));
}

TEST(TextureTest, ArraysRefuseSizesPastThirtyTwoBits)
{
    // 1100 layers of 4 MB pass 4 GB: refused before anything is allocated or loaded.
    test::ServedFolder folder;
    convert(folder, "-size 1024x1024 xc:red", "big.png", "png32:");
    // 1100 x 1024 x 1024 x 4 is 4,613,734,400 bytes, above the 4,294,967,295 that 32 bits hold;
    // cut to 32 bits it would look like a mere 318,767,104. One small file repeated is enough,
    // because the refusal depends on the count and the size of a layer.
    std::vector<const char*> names(1100, "big.png");
    test::RecordingRenderDevice device;
    test::LogCapture log;
    EXPECT_EQ(TextureUtil::createTextureArray(names.data(), static_cast<uint32_t>(names.size()), true, 0, true, false,
                                              0, false, true, "huge", &device),
              nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("too large"), std::string::npos);
    // An empty list shows that the device was never asked to make a texture.
    EXPECT_TRUE(device.textureDescs.empty());
}

TEST(TextureTest, DirectTexturesTakeMipsFiltersAndAddressing)
{
    test::RecordingRenderDevice device;
    // Room for the full chain of a 4 x 4 RGBA image: 64 bytes, then 16 for 2 x 2 and 4 for 1 x 1.
    // The case with two stored levels needs the first 80.
    const uint8_t data[64 + 16 + 4] = {};
    const struct
    {
        uint32_t mipCount;
        uint32_t format;
        uint32_t anisotropy;
        bool wrap;
        bool trilinear;
        // A count of 0 means that the data holds level 0 alone: RGBA32 then gets -1, a generated
        // chain, while BC1 gets 0. A count of 2 is passed on and marks the data as holding its own
        // levels.
        int32_t mips;
        uint8_t dataHasMips;
        uint32_t filter;
        // Needs both trilinear and a chain: the BC1 case asks for trilinear but has no levels, so
        // it ends at 0.
        uint32_t mipFilter;
        uint32_t address;
    } cases[] = {
        {0, PF_BYTE_RGBA32, 0, true, true, -1, 0, 1, 1, 0},
        {2, PF_BYTE_RGBA32, 8, false, false, 2, 1, 2, 0, 2},
        {0, PF_BC1, 0, true, true, 0, 0, 1, 0, 0}, // no levels, so nothing to filter between
    };
    for (const auto& c : cases) {
        std::unique_ptr<ITextureObject> object = TextureUtil::createTextureObject(
            4, 4, c.mipCount, 1, 0, c.format, TEXTURE_2D, data, c.wrap, false, c.anisotropy, c.trilinear, "direct",
            &device);
        ASSERT_NE(object, nullptr);
        const TextureObjectDesc& d = test::recorded(object.get())->desc;
        EXPECT_EQ(d.mipCount, c.mips);
        EXPECT_EQ(d.dataHasMips, c.dataHasMips);
        EXPECT_EQ(d.minFilter, c.filter);
        EXPECT_EQ(d.magFilter, c.filter);
        EXPECT_EQ(d.mipFilter, c.mipFilter);
        EXPECT_EQ(d.addressV, c.address);
        EXPECT_EQ(d.maxAnisotropy, c.anisotropy);
    }
    // No device gives null rather than a crash, the same result as a creation that failed.
    EXPECT_EQ(TextureUtil::createTextureObject(4, 4, 0, 1, 0, PF_BYTE_RGBA32, TEXTURE_2D, data, true, false, 0, false,
                                               "none", nullptr),
              nullptr);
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
    // The PNG signature and header chunk take 33 bytes, so 40 bytes keep the size readable and
    // break off inside the next chunk. The reader accepts the file and fails only while decoding.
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
        // Counts only lines that start with "Error: " and contain the file name, so libpng's own
        // text for cut.png does not raise the count above one.
        for (const std::string& error : log.errors)
            naming += error.rfind("Error: ", 0) == 0 && error.find(c.name) != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, c.loads ? 0u : 1u);
        if (c.loads) {
            // Width and height differ, so swapping them would show.
            EXPECT_EQ(image.m_width, 6u);
            EXPECT_EQ(image.m_height, 3u);
        }
    }
}
