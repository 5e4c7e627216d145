// The binding layouts of the post-processing, cloud and composite programs: names by slot,
// device buffer sizes, and offsets that a GLSL compiler lays out the same way under std140.
#include "engine/render/PostFxLayouts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Goes from slot to buffer name to layout. at() throws if no layout is stored under the slot's
// name, so an unused slot can't be measured this way.
uint32_t sizeAt(const ShaderBindingLayout& layout, uint32_t slot)
{
    return PostFxLayouts::getByteSize(layout.constantBufferLayouts.at(layout.constantBufferSlots[slot]));
}

std::string glslType(const ConstantBufferEntry& e)
{
    // Any entry with rows counts as a mat4, whatever its column count. Without rows, zero or one
    // column both mean a single float.
    if (e.rows > 0)
        return "mat4";
    if (e.columns <= 1)
        return "float";
    return "vec" + std::to_string(e.columns);
}

// One std140 block per layout, members in their packed order, every member used.
std::string glslOf(const ShaderBindingLayout& layout)
{
    // Collects a sum that reads one component of each member. It goes into main() so that the
    // members count as used and turn up in the reflection.
    std::ostringstream text;
    std::ostringstream use;
    text << "#version 450\n";
    uint32_t binding = 0;
    for (const auto& [name, buffer] : layout.constantBufferLayouts) {
        std::vector<ConstantBufferEntry> entries;
        for (uint32_t i = 0; i < buffer.getNumEntries(); ++i)
            entries.push_back(buffer.getEntry(i));
        // std140 assigns offsets in declaration order, so the members must be declared by rising
        // offset. The sort works on a copy and leaves the layout's own entry order alone.
        std::sort(entries.begin(), entries.end(),
                  [](const ConstantBufferEntry& a, const ConstantBufferEntry& b) { return a.offset < b.offset; });
        text << "layout(std140, binding = " << binding++ << ") uniform " << name << "_Block {\n";
        for (const ConstantBufferEntry& e : entries) {
            // Members of a block without an instance name share the global scope. The buffer name
            // in front keeps equal member names in two buffers apart, and reflectOffsets returns
            // the same joined name as its key.
            text << "    " << glslType(e) << " " << name << "_" << e.name << ";\n";
            // A matrix is read through its first column, a vector through .x and a float as it is,
            // so each term of the sum is a scalar.
            use << " + " << name << "_" << e.name << (e.rows > 0 ? "[0].x" : e.columns > 1 ? ".x" : "");
        }
        text << "};\n";
    }
    text << "layout(location = 0) out vec4 o;\nvoid main() { o = vec4(0.0" << use.str() << "); }\n";
    return text.str();
}

// "member: offset N, ..." lines of glslangValidator's reflection.
std::map<std::string, uint32_t> reflectOffsets(const std::string& source)
{
    test::TempDir dir;
    // glslangValidator picks the shader stage from the extension, here a fragment shader.
    const std::string path = dir.path() + "/layouts.frag";
    test::writeFile(path, source);
    int code = 0;
    // -l links the program and -q prints the reflection. Error output is merged in, so a failed
    // compile shows its messages in the expectation below.
    const std::string out = test::runCommand("glslangValidator -l -q " + path + " 2>&1", &code);
    // This can't be an ASSERT, which needs a function returning void. After a failure the parsing
    // goes on, and the caller then stops at the first member it can't find.
    EXPECT_EQ(code, 0) << out;
    std::map<std::string, uint32_t> offsets;
    std::istringstream lines(out);
    std::string line;
    // True only inside the "Uniform reflection" section. Block entries carry an offset too, and
    // without the flag they would be added to the map as if they were members.
    bool uniforms = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Uniform reflection", 0) == 0)
            uniforms = true;
        else if (line.rfind("Uniform block reflection", 0) == 0)
            uniforms = false;
        else if (uniforms && line.find(": offset ") != std::string::npos)
            offsets[line.substr(0, line.find(':'))] = std::stoul(line.substr(line.find(": offset ") + 9));
    }
    return offsets;
}
} // namespace

TEST(PostFxLayoutsTest, TextureNamesFollowTheSlotTables)
{
    ShaderBindingLayout postFx;
    PostFxLayouts::buildPostFxLayout(postFx);
    // The count is asserted first, so a table that is too short ends the test before the names are
    // read.
    ASSERT_EQ(postFx.textureCount, 19u);
    EXPECT_STREQ(postFx.textureNames[0], "sceneTexture");
    EXPECT_STREQ(postFx.textureNames[6], "nearCoCinitBlured");
    EXPECT_STREQ(postFx.textureNames[PostFxLayouts::TexColorLUT], "colorLUT");
    EXPECT_STREQ(postFx.textureNames[PostFxLayouts::TexGaussWeights], "gaussWeights");
    EXPECT_STREQ(postFx.textureNames[18], "overlayTexture");

    ShaderBindingLayout clouds;
    PostFxLayouts::buildAtmosphereLayout(clouds);
    ASSERT_EQ(clouds.textureCount, 11u);
    EXPECT_STREQ(clouds.textureNames[1], "resolvedSceneDepthHalfTexture");
    EXPECT_STREQ(clouds.textureNames[8], "moonTexture");
    EXPECT_STREQ(clouds.textureNames[10], "prevFrame");

    ShaderBindingLayout composite;
    PostFxLayouts::buildCompositeLayout(composite);
    ASSERT_EQ(composite.textureCount, 2u);
    EXPECT_STREQ(composite.textureNames[1], "overlayTexture");
    EXPECT_EQ(composite.constantBufferSlots[0], "DeviceParameters");
    EXPECT_EQ(sizeAt(composite, 0), 8u);
}

TEST(PostFxLayoutsTest, BufferSizesPerSlot)
{
    ShaderBindingLayout postFx;
    PostFxLayouts::buildPostFxLayout(postFx);
    // Pairs of slot and size in bytes. Sizes such as 12, 20 and 264 show that the total is not
    // rounded up to a multiple of 16.
    const std::pair<uint32_t, uint32_t> postFxSizes[] = {{0, 16},  {2, 12},  {5, 264}, {6, 4},
                                                         {7, 20},  {8, 136}, {9, 4},   {11, 32},
                                                         {12, 8},  {13, 72}, {14, 8},  {15, 8}};
    for (const auto& [slot, size] : postFxSizes)
        EXPECT_EQ(sizeAt(postFx, slot), size) << postFx.constantBufferSlots[slot];
    EXPECT_EQ(sizeAt(postFx, 1), 8u);
    EXPECT_EQ(sizeAt(postFx, 10), 16u);
    // Slot 3 has no buffer, which shows as an empty name.
    EXPECT_TRUE(postFx.constantBufferSlots[3].empty());

    ShaderBindingLayout clouds;
    PostFxLayouts::buildAtmosphereLayout(clouds);
    const uint32_t cloudSizes[] = {368, 40, 136, 40};
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(sizeAt(clouds, slot), cloudSizes[slot]) << clouds.constantBufferSlots[slot];

    // Each three-vector carries the scalar declared after it.
    uint32_t camera = 0;
    // getOffset counts in four-byte units, not bytes. The camera position takes units 48 to 50,
    // and g_sunIsPrimary fills unit 51, the rest of that 16-byte row.
    uint32_t sunIsPrimary = 0;
    uint32_t frameOffset = 0;
    ASSERT_TRUE(PostFxLayouts::getOffset(clouds, "CloudParams", "g_cameraPosition", camera));
    ASSERT_TRUE(PostFxLayouts::getOffset(clouds, "CloudParams", "g_sunIsPrimary", sunIsPrimary));
    ASSERT_TRUE(PostFxLayouts::getOffset(clouds, "CloudParams", "g_frameOffset", frameOffset));
    EXPECT_EQ(camera, 48u);
    EXPECT_EQ(sunIsPrimary, 51u);
    EXPECT_EQ(frameOffset, 76u);
    // An unknown member is reported through the return value. camera only serves as the output
    // argument here and isn't read again.
    EXPECT_FALSE(PostFxLayouts::getOffset(clouds, "CloudParams", "g_missing", camera));
}

TEST(PostFxLayoutsTest, ANameStoredTwiceKeepsTheLaterLayout)
{
    ShaderBindingLayout layout;
    ConstantBufferLayout first("Params");
    first.addEntry("a", 0, 0, 0);
    // The two layouts share a name but differ in entry count, one against two, so the count below
    // tells which of them was kept.
    ConstantBufferLayout second("Params");
    second.addEntry("b", 0, 4, 0);
    second.addEntry("c", 0, 0, 0);
    layout.setConstantBuffer(1, first);
    layout.setConstantBuffer(4, second);
    // Had this call stored its layout, "Params" would be back to one entry, so the count of two
    // also proves that it had no effect.
    layout.setConstantBuffer(40, first); // past the last slot: ignored
    ASSERT_EQ(layout.constantBufferLayouts.size(), 1u);
    EXPECT_EQ(layout.constantBufferLayouts.at("Params").getNumEntries(), 2u);
    // Both slots keep the name, so slot 1 now leads to the layout that was set through slot 4.
    EXPECT_EQ(layout.constantBufferSlots[1], "Params");
    EXPECT_EQ(layout.constantBufferSlots[4], "Params");
}

TEST(PostFxLayoutsTest, OffsetsEqualGlslangStd140Reflection)
{
    // Without the external tool the test is skipped rather than failed.
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed";
    ShaderBindingLayout layouts[3];
    PostFxLayouts::buildPostFxLayout(layouts[0]);
    PostFxLayouts::buildAtmosphereLayout(layouts[1]);
    PostFxLayouts::buildCompositeLayout(layouts[2]);
    for (const ShaderBindingLayout& layout : layouts) {
        // Each layout is compiled as a shader of its own, so equal buffer names in two layouts
        // can't clash.
        const std::map<std::string, uint32_t> reflected = reflectOffsets(glslOf(layout));
        uint32_t checked = 0;
        for (const auto& [name, buffer] : layout.constantBufferLayouts) {
            for (uint32_t i = 0; i < buffer.getNumEntries(); ++i) {
                const ConstantBufferEntry& e = buffer.getEntry(i);
                auto found = reflected.find(name + "_" + e.name);
                ASSERT_NE(found, reflected.end()) << name << "." << e.name;
                // Layout offsets are in four-byte units and reflected ones in bytes: unit 51 must
                // match byte 204.
                EXPECT_EQ(found->second, e.offset * 4u) << name << "." << e.name;
                ++checked;
            }
        }
        // The loop proves that each layout member was reflected. Equal totals add the other
        // direction, that the reflection holds no member the layout lacks.
        EXPECT_EQ(checked, reflected.size());
    }
}
