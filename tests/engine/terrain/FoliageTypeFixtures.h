/*
 * Supplies foliage type documents as C string literals, plus one large document built at run time.
 * A table pairs a file name with each hand-written text, so a caller can loop over them without
 * knowing the constants. Between them the texts place values on the element itself, on a defaults
 * element or on the enclosing layer. The definitions are inline, so several source files can
 * include the header without duplicate symbols.
 */
#pragma once

// Foliage type XML files of the tests, also the seeds of the foliage type fuzz target, and the
// large type the reader's benchmark loads.

#include <cstdint>
#include <string>

namespace foliagetest
{
// Both pointers refer to string literals, which live as long as the program, so a Fixture can be
// copied freely and has nothing to release. The text carries no length: it ends at its first zero
// byte.
struct Fixture
{
    // A bare file name without a folder. The names in Fixtures are distinct, so one folder can
    // hold all the texts.
    const char* name;
    const char* text;
};

// Every value looked up through a fallback: the state defaults, the LOD defaults (two for
// LOD 1, the later winning) and the layer's numBlocksPerUnit and debugMesh.
inline constexpr const char* FallbacksXml = R"(<?xml version="1.0" encoding="utf-8"?>
<foliageType distanceTexturePath="textures">
    <foliageLayer shapeSource="grass.u3m" numDensityMapChannels="3" cellSize="32" objectMask="255" decalLayer="2"
                  numBlocksPerUnit="4" debugMesh="true">
        <foliageStateDefaults width="2" distanceMapLayer="3" heightVariance="0.5"/>
        <foliageLodDefaults lod="1" viewDistance="10" blockShape="9"/>
        <foliageLodDefaults lod="1" viewDistance="150" blockShape="0|1" atlasSize="4"/>
        <foliageState name="green" distanceMap="green.png" width="1.5" numBlocksPerUnit="2" debugMesh="false">
            <foliageShape>
                <foliageLod blockShape="0|0" texCoords="0.5 0 1" atlasOffset="0.5  0.25"/>
                <foliageLod/>
                <foliageLod viewDistance="300"/>
            </foliageShape>
            <foliageShape/>
        </foliageState>
        <foliageState distanceMap="">
            <foliageShape><foliageLod blockShape="1" atlasOffset="1 2 3" debugMesh="false"/></foliageShape>
        </foliageState>
        <foliageState/>
    </foliageLayer>
    <foliageLayer name="G" densityMapChannelOffset="1" cellSize="8"/>
    <foliageLayer name="tall" shapeSource="trees/tall.u3m" densityMapChannelOffset="2" numDensityMapChannels="1">
        <foliageState name="only" distanceMap="tall.png"/>
    </foliageLayer>
</foliageType>
)";

// Every attribute given where it is read: what xmllint finds is what the records hold.
inline constexpr const char* PlainXml = R"(<?xml version="1.0" encoding="utf-8"?>
<foliageType>
    <foliageLayer name="a" shapeSource="a.u3m" densityMapChannelOffset="1" numDensityMapChannels="4" cellSize="16"
                  objectMask="65535" decalLayer="3">
        <foliageState name="s0" distanceMap="d0.png" distanceMapLayer="1" numBlocksPerUnit="3" width="1.25"
                      widthVariance="0.5" height="2" heightVariance="0.75" horizontalPositionVariance="0.3"
                      debugMesh="false">
            <foliageShape>
                <foliageLod viewDistance="30" blendOutDistance="4" blockShape="0|0" atlasSize="2"
                            atlasOffset="0.5 0" texCoords="0 0 0.5 1" debugMesh="false"/>
                <foliageLod viewDistance="90" blendOutDistance="8" blockShape="0|1" atlasSize="1"
                            atlasOffset="1 0" texCoords="0 0 1 1" debugMesh="true"/>
            </foliageShape>
            <foliageShape>
                <foliageLod viewDistance="45" blendOutDistance="6" blockShape="1" atlasSize="4"
                            atlasOffset="0.25 0" texCoords="0 0.5 0.25 0.5" debugMesh="false"/>
            </foliageShape>
        </foliageState>
        <foliageState name="s1" distanceMap="d1.png" distanceMapLayer="2" numBlocksPerUnit="1.5" width="0.5"
                      widthVariance="0" height="0.25" heightVariance="0" horizontalPositionVariance="0"
                      debugMesh="true">
            <foliageShape>
                <foliageLod viewDistance="60" blendOutDistance="2" blockShape="2|0|1" atlasSize="1"
                            atlasOffset="1 0" texCoords="0 0 1 1" debugMesh="true"/>
            </foliageShape>
        </foliageState>
    </foliageLayer>
    <foliageLayer name="b" shapeSource="b.u3m" densityMapChannelOffset="5" numDensityMapChannels="1" cellSize="64"
                  objectMask="16711935" decalLayer="0">
        <foliageState name="t0" distanceMap="e.png" distanceMapLayer="0" numBlocksPerUnit="8" width="3"
                      widthVariance="1" height="4" heightVariance="2" horizontalPositionVariance="0.125"
                      debugMesh="false">
            <foliageShape>
                <foliageLod viewDistance="120" blendOutDistance="10" blockShape="3" atlasSize="8"
                            atlasOffset="0.125 0" texCoords="0 0 0.125 1" debugMesh="false"/>
            </foliageShape>
        </foliageState>
    </foliageLayer>
</foliageType>
)";

// Two layers with nothing but their shapes and cell sizes.
inline constexpr const char* TwoLayersXml = R"(<foliageType>
    <foliageLayer name="short" shapeSource="grass.u3m" cellSize="10"/>
    <foliageLayer name="tall" shapeSource="tall.u3m" cellSize="20"/>
</foliageType>
)";

// The terrain script suite's "wheat.xml": an unnamed layer of two density channels, then a
// named one of none.
inline constexpr const char* ScriptWheatXml =
    "<foliageType><foliageLayer shapeSource=\"blade.u3m\" cellSize=\"8\" numDensityMapChannels=\"2\"/>"
    "<foliageLayer name=\"ripe\" shapeSource=\"blade.u3m\" cellSize=\"8\"/></foliageType>";

// A text added here needs a name of its own. The last entry has a root element without children
// and a distanceTexturePath with a slash at both ends, where FallbacksXml has the plain
// "textures".
inline constexpr Fixture Fixtures[] = {
    {"fallbacks.xml", FallbacksXml},
    {"plain.xml", PlainXml},
    {"two_layers.xml", TwoLayersXml},
    {"script_wheat.xml", ScriptWheatXml},
    {"no_layers.xml", "<foliageType distanceTexturePath=\"/textures/\"/>"},
};

// A type of 16 layers, 8 states each, 2 shapes of 3 LODs, with state and LOD defaults.
inline std::string makeLargeTypeXml()
{
    // The string grows by appending, and an element must be closed before its parent, so the
    // closing tags follow the loops from the inside out. The result has 16 x 8 = 128 states, 128 x
    // 2 = 256 shapes and 256 x 3 = 768 foliageLod elements.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<foliageType distanceTexturePath=\"textures\">\n";
    for (uint32_t i = 0; i < 16; ++i) {
        // The layers differ only in their names. numBlocksPerUnit stands on the layer and on none
        // of its states, so a state can get it only through the fallback.
        xml += "    <foliageLayer name=\"layer" + std::to_string(i) +
               "\" shapeSource=\"shapes/layer.u3m\" densityMapChannelOffset=\"0\" numDensityMapChannels=\"4\" "
               "cellSize=\"8\" objectMask=\"65535\" decalLayer=\"1\" numBlocksPerUnit=\"2\">\n";
        // The states below give a height of their own, which takes the place of this one; the
        // width, the variances and the position variance are given nowhere else.
        xml += "        <foliageStateDefaults width=\"1\" widthVariance=\"0.25\" height=\"1\" heightVariance=\"0.25\" "
               "horizontalPositionVariance=\"0.5\"/>\n";
        // View distances are 40, 80 and 120 for LODs 0, 1 and 2. The foliageLod elements below
        // carry no viewDistance, blendOutDistance or atlasSize, so these depend on the defaults
        // being found by LOD number.
        for (uint32_t l = 0; l < 3; ++l)
            xml += "        <foliageLodDefaults lod=\"" + std::to_string(l) + "\" viewDistance=\"" +
                   std::to_string(40 * (l + 1)) + "\" blendOutDistance=\"5\" atlasSize=\"4\"/>\n";
        for (uint32_t s = 0; s < 8; ++s) {
            // The height is joined from an integer and ".5", giving 1.5 for state 0 up to 8.5 for
            // state 7; std::to_string on a float would print six decimals, such as 1.500000.
            xml += "        <foliageState name=\"state" + std::to_string(s) + "\" distanceMap=\"state" +
                   std::to_string(s) + ".png\" distanceMapLayer=\"" + std::to_string(s) + "\" height=\"" +
                   std::to_string(s + 1) + ".5\">\n";
            for (uint32_t k = 0; k < 2; ++k) {
                xml += "            <foliageShape>\n";
                // blockShape runs from "0|0" to "1|2": the index of the shape first, then that of
                // the LOD.
                for (uint32_t l = 0; l < 3; ++l)
                    xml += "                <foliageLod blockShape=\"" + std::to_string(k) + "|" + std::to_string(l) +
                           "\" texCoords=\"0 0 0.25 1\"/>\n";
                xml += "            </foliageShape>\n";
            }
            xml += "        </foliageState>\n";
        }
        xml += "    </foliageLayer>\n";
    }
    xml += "</foliageType>\n";
    // Nothing is cached: each call builds the whole text again.
    return xml;
}
} // namespace foliagetest
