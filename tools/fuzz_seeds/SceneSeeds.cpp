// The scene file with every element kind of the element table, and the binary shapes and
// animation files with each record kind, written with the tests' byte writer.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/io/ArchiveCipherSettings.h"
#include "engine/scene/ShapesFileFormat.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
using shapestest::Bytes;

// The header and files the scene files share: textures, an audio file, a shapes file.
const char* const SceneFiles =
    R"(<Files><File fileId="1" filename="diffuse.png"/><File fileId="2" filename="normal.dds"/>)"
    R"(<File fileId="3" filename="linear.dds" colorProfile="linearrgb"/><File fileId="4" filename="horn.wav"/>)"
    R"(<File fileId="5" filename="foliage.xml"/><File fileId="6" filename="fields.png"/></Files>)";

// The file ids 1 to 3 lead into SceneFiles. Seeds that use these materials without SceneFiles,
// such as shapes.u3m and the physics scenes, therefore hold file ids that no Files section
// declares. The booleans are spelled in mixed case, TRUE, False and false.
const char* const SceneMaterials =
    R"(<Materials><Material materialId="1" name="steel" alphaBlending="TRUE" allowFog="False" )"
    R"(diffuseColor="0.5 0.5 0.5 1" specularColor="1 1 1" emissiveColor="0 0 0" customShaderId="0">)"
    R"(<Texture fileId="1" wrap="false"/><Normalmap fileId="2" bumpDepth="2"/><Glossmap fileId="3"/>)"
    R"(<Emissivemap fileId="1"/><Reflectionmap type="planar" objectMask="5"/><Refractionmap coeff="0.25"/>)"
    R"(<Custommap name="detail" fileId="3"/><CustomParameter name="tint" value="1 0 0 1"/></Material>)"
    R"(<Material materialId="2" name="glass"><Reflectionmap type="cube"/></Material></Materials>)";

// Shape ids 1 to 6; boxShapes() takes 7 and 8, so the two sets don't clash. The counts in the
// attributes agree with the elements below them, for instance three vertices, one triangle and a
// subset of three indices in "tri". A change to one of these lists has to change its count as
// well.
const char* const SceneShapes =
    R"(<Shapes><IndexedTriangleSet name="tri" shapeId="1" meshUsage="0" bvCenter="0 0 0" bvRadius="2">)"
    R"(<Vertices count="3" normal="true" uv0="true" color="true" blendweights="true">)"
    R"(<v p="0 0 0" n="0 0 1" t0="0 0" c="1 0 0 1" bw="1 0 0 0" bi="0 0 0 0"/>)"
    R"(<v p="1 0 0" n="0 0 1" t0="1 0" c="0 1 0 1" bw="1 0 0 0" bi="1 0 0 0"/>)"
    R"(<v p="0 1 0" n="0 0 1" t0="0 1" c="0 0 1 1" bw="1 0 0 0" bi="0 0 0 0"/></Vertices>)"
    R"(<Triangles count="1"><t vi="0 1 2"/></Triangles><Subsets count="1">)"
    R"(<Subset firstVertex="0" numVertices="3" firstIndex="0" numIndices="3"/></Subsets></IndexedTriangleSet>)"
    R"(<IndexedTriangleSet name="leaves" shapeId="2" isAttachment="true"><Vertices count="1"><v p="0 0 0"/>)"
    R"(</Vertices><Triangles count="0"/><Subsets count="1"><Subset firstVertex="0" numVertices="1" firstIndex="0" )"
    R"(numIndices="0"/></Subsets><Attachments count="1"><Attachment faceIndex="0" translation="1 2 3" )"
    R"(rotation="0 0 90" scale="1 1 1"/></Attachments></IndexedTriangleSet>)"
    R"(<NurbsCurve name="road" shapeId="3" form="open"><cv c="0 0 1"/><cv c="1 0 1"/><cv c="2 0 1"/></NurbsCurve>)"
    R"(<Precipitation name="rain" shapeId="4" dropMaterialId="1" boundsHeight="20" dropMinVelocity="0.2" )"
    R"(dropMaxVelocity="0.3" useVelocityAlignedBillboards="FALSE"/>)"
    R"(<NavigationMesh name="nav" shapeId="5" cellSize="0.5" cellHeight="0.2"><Vertices><v p="0 0 0"/>)"
    R"(<v p="1 0 0"/><v p="1 0 1"/><v p="0 0 1"/></Vertices><Nodes><Node vi="0 1 2 3" ci="1 2 3 4"/>)"
    R"(<Node vi="0 2 3"/></Nodes></NavigationMesh>)"
    R"(<PrefracturedMesh name="wall" shapeId="6"><Chunks count="1" vertexCount="3" startLevel="2">)"
    R"(<c nc="0" fci="1" ni="3" i="0 1 2" nhv="1" hv="0 0 0" nhei="2" hei="0 1"><v p="0 0 0"/><v p="1 0 0"/>)"
    R"(<v p="2 0 0"/></c></Chunks></PrefracturedMesh></Shapes>)";

// The Dynamic node of SceneTree refers to this system through dynamicId 1.
const char* const SceneDynamics =
    R"(<Dynamics><ParticleSystem name="smoke" dynamicId="1" maxCount="50" textureAtlasSize="4" )"
    R"(emitDestructionCollision="TRUE" depthSort="true"><Gravity force="0 -9.81 0"/>)"
    R"(<Air velocity="0 1 0"/></ParticleSystem></Dynamics>)";

// Ties the other sections together by id: shapes 1 and 3 to 6, material 1, dynamic 1, and the
// files 4 (the sound), 5 (the foliage) and 6 (the height and density maps). Node ids 1 to 12 occur
// once each. Renumbering anything in the other sections has to be followed here, or the seed loses
// the paths behind the references.
const char* const SceneTree =
    R"(<Scene><TransformGroup name="root" nodeId="1" translation="1 2 3" rotation="0 90 0" scale="1 1 1" )"
    R"(visibility="true" clipDistance="100" objectMask="255" lodDistance="0 50">)"
    R"(<Shape name="mesh" nodeId="2" shapeId="1" materialIds="1" castsShadows="true" receiveShadows="true" )"
    R"(static="true" collision="true" compound="true"/>)"
    R"(<Shape name="curve" nodeId="3" shapeId="3"/><Shape name="rain" nodeId="4" shapeId="4" materialIds="1"/>)"
    R"(<Shape name="wall" nodeId="11" shapeId="6" materialIds="1"/>)"
    R"(<Camera name="camera" nodeId="5" fov="60" nearClip="0.1" farClip="500" orthographic="false"/>)"
    R"(<Light name="sun" nodeId="6" type="directional" color="1 1 0.9" range="50" castShadowMap="true" )"
    R"(depthMapResolution="512" numShadowMapSplits="2"/>)"
    R"(<Light name="spot" nodeId="7" type="spot" coneAngle="40" dropOff="2"/>)"
    R"(<Dynamic name="smoke" nodeId="8" dynamicId="1" materialIds="1"/>)"
    R"(<AudioSource name="horn" nodeId="9" fileId="4" range="40" innerRange="12" loops="0"/>)"
    R"(<NavigationMesh name="navigation" nodeId="10" shapeId="5"/></TransformGroup>)"
    R"(<TerrainTransformGroup name="terrain" nodeId="12" heightMapId="6" patchSize="33" maxLODDistance="5" )"
    R"(heightScale="3" materialId="1"><Layers><Layer name="a" detailMapId="1" weightMapId="6" unitSize="4"/>)"
    R"(<Layer name="b" detailMapId="1" weightMapId="6" unitSize="4" priority="1"/>)"
    R"(<CombinedLayer name="mix" layers="a;b" noiseFrequency="2"/>)"
    R"(<LayerCombiner defaultDepthScale="1" defaultSharpness="3"><LayerPair base="b" top="a"/></LayerCombiner>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="4" numTypeIndexChannels="2">)"
    R"(<FoliageType name="meadow" foliageXmlId="5"/></FoliageMultiLayer>)"
    R"(<DetailLayer name="grass" materialId="1" densityMapShaderNames="grassShader" densityMapId="6"/>)"
    R"(<InfoLayer name="soil" fileId="6" numChannels="3"/></Layers></TerrainTransformGroup></Scene>)";

// Animates node 1, which is "root" in SceneTree and "a" in tree.u3m. The second keyframe leaves
// out rotation and scale, and the clip lasts 2 while its last keyframe is at 1.
const char* const SceneAnimation =
    R"(<Animation><AnimationSets><AnimationSet name="walk"><Clip name="step" duration="2">)"
    R"(<Keyframes nodeId="1"><Keyframe time="0" translation="1 2 3" rotation="0 0 0" scale="1 1 1"/>)"
    R"(<Keyframe time="1" translation="2 2 3" visibility="false"/></Keyframes></Clip></AnimationSet>)"
    R"(</AnimationSets></Animation>)";

// Attached to node 1 as well, with one attribute for each of four value types.
const char* const SceneUserAttributes =
    R"(<UserAttributes><UserAttribute nodeId="1"><Attribute name="tag" type="string" value="farm"/>)"
    R"(<Attribute name="count" type="integer" value="3"/><Attribute name="speed" type="float" value="1.5"/>)"
    R"(<Attribute name="on" type="boolean" value="true"/></UserAttribute></UserAttributes>)";

// Density-map layouts that refuse storage (no channels, too many, more type channels than
// channels, ranges out of order or outside the channels), beside one sound layout.
const char* const SceneBadDensityMapLayouts =
    R"(<Scene><TerrainTransformGroup name="terrain" nodeId="1" heightMapId="6" patchSize="33" heightScale="3" )"
    R"(materialId="1"><Layers><Layer name="a" detailMapId="1" weightMapId="6" unitSize="4"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="0" numTypeIndexChannels="0">)"
    R"(<FoliageType name="meadow" foliageXmlId="5"/></FoliageMultiLayer>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="20" numTypeIndexChannels="2"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="4" numTypeIndexChannels="6"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="8" numTypeIndexChannels="2" compressionChannels="0"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="8" numTypeIndexChannels="2" compressionChannels="5;3"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="8" numTypeIndexChannels="2" compressionChannels="2;8"/>)"
    R"(<FoliageMultiLayer densityMapId="6" numChannels="4" numTypeIndexChannels="1" )"
    R"(compressionChannels="1;2;3;4;5;6"/>)"
    R"(<DetailLayer name="g" materialId="1" densityMapShaderNames="s" densityMapId="6" numDensityMapChannels="0"/>)"
    R"(<DetailLayer name="h" materialId="1" densityMapShaderNames="s" densityMapId="6" numDensityMapChannels="17"/>)"
    R"(<DetailLayer name="i" materialId="1" densityMapShaderNames="s" densityMapId="6" numDensityMapChannels="3" )"
    R"(compressionChannels="2;2"/>)"
    R"(<DetailLayer name="j" materialId="1" densityMapShaderNames="s" densityMapId="6" numDensityMapChannels="3" )"
    R"(compressionChannels="1;2"/></Layers></TerrainTransformGroup></Scene>)";

// A unit box mesh whose nodes build bodies: 8 corners, 12 triangles.
std::string boxShapes()
{
    // The count of 8 is written before the vertices and has to match the loop below.
    std::string s = R"(<Shapes><IndexedTriangleSet name="box" shapeId="7"><Vertices count="8">)";
    // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is binary
    // 101 and becomes "0.5 -0.5 0.5". The face table relies on this numbering.
    for (int i = 0; i < 8; ++i)
        s += std::string("<v p=\"") + ((i & 1) ? "0.5" : "-0.5") + ((i & 2) ? " 0.5" : " -0.5") +
             ((i & 4) ? " 0.5" : " -0.5") + "\"/>";
    s += R"(</Vertices><Triangles count="12">)";
    // Each row lists a face's corners in order around its edge, so neighbours differ in one bit
    // and the first and third are diagonal. Seen from outside, the six faces all run the same way
    // round, clockwise in right-handed axes; a reordered row would turn its face over or make its
    // triangles overlap.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        // Splits the face along the diagonal from corner 0 to corner 2 of the row: {0, 1, 3, 2}
        // gives the triangles 0 1 3 and 0 3 2, which keep the row's direction.
        s += "<t vi=\"" + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "\"/>";
        s += "<t vi=\"" + std::to_string(f[0]) + " " + std::to_string(f[2]) + " " + std::to_string(f[3]) + "\"/>";
    }
    // 36 indices are the 12 triangles times 3.
    s += R"(</Triangles><Subsets count="1"><Subset firstVertex="0" numVertices="8" firstIndex="0" numIndices="36"/>)";
    // A flat one: its hull has no volume.
    s += R"(</Subsets></IndexedTriangleSet><IndexedTriangleSet name="flat" shapeId="8"><Vertices count="3">)"
         R"(<v p="0 0 0"/><v p="1 0 0"/><v p="0 0 1"/></Vertices><Triangles count="1"><t vi="0 1 2"/>)"
         R"(</Triangles><Subsets count="1"><Subset firstVertex="0" numVertices="3" firstIndex="0" numIndices="3"/>)"
         R"(</Subsets></IndexedTriangleSet></Shapes>)";
    return s;
}

// Every kind of body over a static floor, with settings at the ends of their ranges.
const char* const ScenePhysicsBodies =
    R"(<Scene><Shape name="floor" shapeId="7" materialIds="1" static="true" translation="0 -1 0" scale="40 1 40"/>)"
    R"(<Shape name="dynamic" shapeId="7" materialIds="1" dynamic="true" translation="0 3 0" restitution="0.25" )"
    R"(staticFriction="0.3" dynamicFriction="0.6"/>)"
    R"(<Shape name="kinematic" shapeId="7" materialIds="1" kinematic="true" translation="3 1 0"/>)"
    R"(<TransformGroup name="compound" dynamic="true" compound="true" translation="-3 4 0" rotation="0 30 10">)"
    R"(<Shape name="left" shapeId="7" materialIds="1" compoundChild="true" translation="-0.5 0 0"/>)"
    R"(<Shape name="right" shapeId="7" materialIds="1" compoundChild="true" translation="0.6 0 0" density="3"/>)"
    R"(<Shape name="flat" shapeId="8" materialIds="1" compoundChild="true" collision="false"/></TransformGroup>)"
    R"(<Shape name="trigger" shapeId="7" materialIds="1" static="true" trigger="true" collisionMask="1048576"/>)"
    R"(<TransformGroup name="staticCompound" static="true" compound="true" translation="5 0 5">)"
    R"(<Shape name="part" shapeId="7" materialIds="1" compoundChild="true"/></TransformGroup></Scene>)";

// Bodies that must not break the step: zero scale, flat compounds, extreme densities and masses.
const char* const ScenePhysicsExtremes =
    R"(<Scene><Shape name="floor" shapeId="7" materialIds="1" static="true" translation="0 -1 0" scale="40 1 40"/>)"
    R"(<Shape name="zero" shapeId="7" materialIds="1" dynamic="true" translation="0 5 0" scale="0 0 0"/>)"
    R"(<TransformGroup name="squashed" dynamic="true" compound="true" scale="1 0 1">)"
    R"(<Shape name="part" shapeId="7" materialIds="1" compoundChild="true"/></TransformGroup>)"
    R"(<TransformGroup name="flats" dynamic="true" compound="true" translation="0 2 0">)"
    R"(<Shape name="a" shapeId="8" materialIds="1" compoundChild="true"/>)"
    R"(<Shape name="b" shapeId="8" materialIds="1" compoundChild="true" translation="1 0 0"/></TransformGroup>)"
    R"(<Shape name="dense" shapeId="7" materialIds="1" dynamic="true" translation="2 3 0" density="3e38" mass="1e30"/>)"
    R"(<Shape name="light" shapeId="7" materialIds="1" dynamic="true" translation="-2 3 0" density="1e-38" )"
    R"(mass="1e-30"/>)"
    R"(<Shape name="negative" shapeId="7" materialIds="1" dynamic="true" translation="0 3 2" density="-4" )"
    R"(mass="-1" linearDamping="-3" angularDamping="100"/>)"
    R"(<Shape name="huge" shapeId="7" materialIds="1" kinematic="true" scale="1e19 1e19 1e19"/>)"
    R"(<Shape name="far" shapeId="7" materialIds="1" dynamic="true" translation="1e30 0 -1e30"/></Scene>)";
// A kinematic box too large for the collision shapes around a dynamic one: it gets no body.
const char* const ScenePhysicsOversized =
    R"(<Scene><Shape name="huge" shapeId="7" materialIds="1" kinematic="true" scale="1e15 1e15 1e15"/>)"
    R"(<Shape name="inside" shapeId="7" materialIds="1" dynamic="true"/></Scene>)";
// Joints of every kind: limits, projection, drives and breaking; a joint on a static wall,
// one between compound parts, one at zero scale, one over a flat body and ones without bodies.
const char* const ScenePhysicsJoints =
    R"(<Scene><Shape name="floor" shapeId="7" materialIds="1" static="true" translation="0 -1 0" scale="40 1 40"/>)"
    R"(<Shape name="anchor" shapeId="7" materialIds="1" dynamic="true" translation="0 4 0">)"
    R"(<TransformGroup name="hinge" joint="true" translation="0.5 0 0" rotMinX="-0.5" rotMaxX="0.5" rotMinY="0" )"
    R"(rotMaxY="0" rotMinZ="-1" rotMaxZ="7" transMinX="0.5" transMaxX="0.50005" transMinY="1" transMaxY="-1" )"
    R"(projection="true" projDistance="0.1" projAngle="0.2" xAxisDrive="true" drivePos="true" driveForceLimit="-1" )"
    R"(driveSpring="0" driveDamping="0" breakableJoint="true" jointBreakForce="600" jointBreakTorque="1">)"
    R"(<Shape name="door" shapeId="7" materialIds="1" dynamic="true" translation="1 0 0"/></TransformGroup></Shape>)"
    R"(<Shape name="wall" shapeId="7" materialIds="1" static="true" translation="5 2 0">)"
    R"(<TransformGroup name="wallJoint" joint="true" translation="0 1 0" rotMinY="3" rotMaxY="2">)"
    R"(<Shape name="swing" shapeId="7" materialIds="1" dynamic="true" translation="0 -1 0"/>)"
    R"(</TransformGroup></Shape>)"
    R"(<TransformGroup name="compound" dynamic="true" compound="true" translation="-4 3 0">)"
    R"(<Shape name="part" shapeId="7" materialIds="1" compoundChild="true">)"
    R"(<TransformGroup name="partJoint" joint="true" translation="0 1 0"/></Shape>)"
    R"(<Shape name="sibling" shapeId="7" materialIds="1" dynamic="true" translation="0 2 0"/></TransformGroup>)"
    R"(<Shape name="base" shapeId="7" materialIds="1" dynamic="true" translation="0 8 0">)"
    R"(<TransformGroup name="flatJoint" joint="true" scale="0 0 0"><Shape name="top" shapeId="7" materialIds="1" )"
    R"(dynamic="true" translation="0 1 0"/></TransformGroup>)"
    R"(<TransformGroup name="flatChildJoint" joint="true"><Shape name="zero" shapeId="7" materialIds="1" )"
    R"(dynamic="true" scale="0 0 0"/></TransformGroup></Shape>)"
    R"(<TransformGroup name="lonely" joint="true" rotMinX="1" breakableJoint="1" jointBreakForce="-5"/>)"
    R"(<TransformGroup name="plain"><TransformGroup name="plainJoint" joint="true"/></TransformGroup></Scene>)";
// A 129 x 129 terrain of patch size 17 on the sample's terrain shader: two layers, the first
// with a distance map, a camera over it and a sun. The stand-in terrain frame test draws it.
const char* const SceneTerrain =
    R"(<Files><File fileId="1" filename="terrain/height.png"/><File fileId="2" filename="terrain/grass.png"/>)"
    R"(<File fileId="3" filename="terrain/rock.png"/><File fileId="4" filename="terrain/grass_weight.png"/>)"
    R"(<File fileId="5" filename="terrain/rock_weight.png"/><File fileId="6" filename="terrain/grass_distance.png"/>)"
    R"(<File fileId="7" filename="$shared/shader/terrainShader.xml"/><File fileId="8" filename="terrain/grass_normal.png"/>)"
    R"(<File fileId="9" filename="terrain/rock_normal.png"/></Files>)"
    R"(<Materials><Material materialId="1" name="terrain" customShaderId="7"/></Materials>)"
    R"(<Scene><Camera name="camera" nodeId="2" translation="0 70 105" rotation="-32 0 0" fov="60" nearClip="0.5" )"
    R"(farClip="400"/><Light name="sun" nodeId="3" type="directional" range="500" translation="0 60 0" )"
    R"(rotation="-50 30 0" color="1 0.96 0.88" castShadowMap="true" depthMapResolution="1024" numShadowMapSplits="1" )"
    R"(shadowFarDistance="200"/>)"
    R"(<TerrainTransformGroup name="Terrain" nodeId="1" heightMapId="1" patchSize="17" maxLODDistance="160" )"
    R"(heightScale="30" unitsPerPixel="1" lodBlendStart="40" lodBlendEnd="80" materialId="1" castShadowMap="true">)"
    R"(<Layers><Layer name="grass" detailMapId="2" normalMapId="8" weightMapId="4" distanceMapId="6" unitSize="8"/>)"
    R"(<Layer name="rock" detailMapId="3" normalMapId="9" weightMapId="5" unitSize="4" blendContrast="0.3"/>)"
    R"(</Layers></TerrainTransformGroup></Scene>)";

// Wraps sections in the XML declaration and the root element. The body goes in unescaped, so it
// must already be well-formed markup.
std::string u3m(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<u3M version=\"1.6\" name=\"seed\">\n" + body +
           "\n</u3M>\n";
}

void writeSceneFiles(Corpus& corpus)
{
    // The first piece is turned into a std::string because two character pointers can't be added;
    // the calls below do the same.
    const std::string all = std::string(SceneFiles) + SceneMaterials + SceneShapes + SceneDynamics + SceneTree +
                            SceneAnimation + SceneUserAttributes;
    corpus.add("u3m_load_fuzz", "every_element.u3m", u3m(all));
    corpus.add("u3m_load_fuzz", "materials.u3m", u3m(std::string(SceneFiles) + SceneMaterials));
    // The materials are there because the precipitation shape names material 1 for its drops.
    corpus.add("u3m_load_fuzz", "shapes.u3m", u3m(std::string(SceneMaterials) + SceneShapes));
    // Node "a" has the id that the animation and the attributes refer to, while its child "b" has
    // no id at all.
    corpus.add("u3m_load_fuzz", "tree.u3m",
               u3m(R"(<Scene><TransformGroup name="a" nodeId="1"><TransformGroup name="b"/></TransformGroup></Scene>)" +
                   std::string(SceneAnimation) + SceneUserAttributes));
    corpus.add("u3m_load_fuzz", "density_map_layouts.u3m",
               u3m(std::string(SceneFiles) + SceneMaterials + SceneBadDensityMapLayouts));
    // The physics scenes hold nodes alone. Their material 1 comes from SceneMaterials and their
    // shapes 7 and 8 from boxShapes(), so all three parts are needed together.
    corpus.add("u3m_load_fuzz", "physics_bodies.u3m",
               u3m(std::string(SceneMaterials) + boxShapes() + ScenePhysicsBodies));
    corpus.add("u3m_load_fuzz", "physics_extremes.u3m",
               u3m(std::string(SceneMaterials) + boxShapes() + ScenePhysicsExtremes));
    corpus.add("u3m_load_fuzz", "physics_oversized.u3m",
               u3m(std::string(SceneMaterials) + boxShapes() + ScenePhysicsOversized));
    corpus.add("u3m_load_fuzz", "physics_joints.u3m",
               u3m(std::string(SceneMaterials) + boxShapes() + ScenePhysicsJoints));
    {
        // One part more than a compound takes.
        std::string parts;
        // The parts sit at x = 0 to 40, one unit apart, so the unit boxes touch without
        // overlapping. The bound is the limit of 40 plus one and follows it if the limit changes;
        // the seed's name repeats the number.
        for (int i = 0; i < 41; ++i)
            parts += R"(<Shape name="p" shapeId="7" materialIds="1" compoundChild="true" translation=")" +
                     std::to_string(i) + R"( 0 0"/>)";
        corpus.add("u3m_load_fuzz", "physics_41_parts.u3m",
                   u3m(std::string(SceneMaterials) + boxShapes() +
                       R"(<Scene><TransformGroup name="row" dynamic="true" compound="true">)" + parts +
                       "</TransformGroup></Scene>"));
    }
    // Stands alone because it brings its own files and materials, whose ids start at 1 again and
    // would collide with those of SceneFiles and SceneMaterials.
    corpus.add("u3m_load_fuzz", "terrain.u3m", u3m(SceneTerrain));
    // Shape 1 is declared nowhere in the file itself; it has to come from the external shapes
    // file.
    corpus.add("u3m_load_fuzz", "external.u3m",
               u3m(R"(<Shapes externalShapesFile="scene.shapes" externalAnimFile="scene.anim"/>)"
                   R"(<Scene><Shape name="s" shapeId="1"/></Scene>)"));
}

// A triangle-set block: counts, subsets (with densities from version 6), indices and the
// vertex streams the format mask names.
Bytes& triangleSet(Bytes& b, uint32_t version, uint32_t mask, uint32_t numVertices)
{
    // One triangle whatever the number of vertices. Its indices are fixed at 0, 1 and 2, so
    // numVertices must be at least 3.
    const uint32_t numIndices = 3;
    // The header: index count, one subset, vertex count and mask. The streams further down carry
    // no marks of their own, so a reader finds them from this mask and the version alone.
    b.u32(numIndices).u32(1).u32(numVertices).u32(mask);
    // The single subset covers everything: first vertex, vertex count, first index, index count.
    b.u32(0).u32(numVertices).u32(0).u32(numIndices);
    std::vector<uint32_t> sets;
    // The bits 0x2, 0x4, 0x8 and 0x10 stand for sets 0 to 3. The mask 0x2EB has 0x2 and 0x8 and so
    // gives sets 0 and 2.
    for (uint32_t j = 0; j < 4; ++j)
        if (mask & (2u << j))
            sets.push_back(j);
    // One density for each set present, between the subset and the indices. Sets 0 and 2 get 1.5
    // and 3.5, so a reader that mixes them up gets a visibly different number. Versions 4 and 5
    // have nothing in this place.
    if (version == 6)
        for (uint32_t j : sets)
            b.f32({1.5f + float(j)});
    // The fourth value isn't an index: it fills the three 16-bit indices up to 8 bytes, so that
    // the floats after them start on a multiple of four within the block.
    b.u16(0).u16(1).u16(2).u16(0);
    // Writes one stream, vertex by vertex. The value is the vertex number plus a quarter for each
    // component: component 1 of vertex 2 is 2.25. With at most four components no two values in a
    // stream are equal, and all of them are exact as floats.
    auto stream = [&](uint32_t width) {
        for (uint32_t v = 0; v < numVertices; ++v)
            for (uint32_t k = 0; k < width; ++k)
                b.f32({float(v) + 0.25f * float(k)});
    };
    // The one stream without a mask bit; every block has it. From here on the order of the streams
    // is part of the format and must not be changed.
    stream(3);
    if (mask & 0x1)
        stream(3);
    // In version 4 the stream is left out even though the bit stays set in the mask already
    // written, so the version decides along with the mask.
    if ((mask & 0x80) && version >= 5)
        stream(4);
    // One stream of two floats per set, in rising order of the sets.
    for (size_t j = 0; j < sets.size(); ++j)
        stream(2);
    if (mask & 0x20)
        stream(4);
    // Bit 0x100 matters just inside this branch: it replaces four floats and four index bytes per
    // vertex by a single byte per vertex. For three vertices that is 3 bytes instead of 48 + 12.
    if (mask & 0x40) {
        if (mask & 0x100) {
            b.raw(std::string(numVertices, '\0'));
        } else {
            stream(4);
            b.raw(std::string(size_t(numVertices) * 4, '\0'));
        }
    }
    // Follows the byte data directly. In the single-byte form with three vertices it starts at an
    // offset that is no multiple of four.
    if (mask & 0x200)
        stream(1);
    return b;
}

// A block of three counts, 2 + 2 + 4 bytes, and then items of 12, 20 and 16 bytes. brep(1, 1, 1)
// takes 8 + 48 = 56 bytes, brep(0, 0, 0) just the 8 of the counts.
std::string brep(uint16_t a, uint16_t bb, uint32_t c)
{
    Bytes b;
    b.u16(a).u16(bb).u32(c);
    // The items are filler of one repeated byte; their sizes have to be right, as nothing else
    // tells where the block ends.
    b.raw(std::string(size_t(a) * 12 + size_t(bb) * 20 + size_t(c) * 16, '\x07'));
    return b.data;
}

// Builds a shapes file with six records of five kinds, the triangle set occurring twice with
// different vertex streams. The version goes into the header and into triangleSet(), and both have
// to agree for the file to be readable.
std::string shapesFile(uint32_t version)
{
    using shapestest::record;
    // Gathered first because the header states the number of records before the first of them.
    std::vector<std::string> records;
    {
        Bytes b;
        b.head("meshAll", 10).f32({1, 2, 3, 4});
        // The mask 0x2EB asks for the streams of 0x1, 0x80, 0x20, 0x40 and 0x200 and for the sets
        // 0 and 2. It leaves out 0x100, so the weights take the long form.
        triangleSet(b, version, 0x2EB, 3);
        // The strings follow their lengths, 3 and 1, without a terminator or padding.
        b.u32(2).u32(4).f32({1, 1, 1}).u32(3).raw("abc").u32(2).u32(1).raw("q");
        records.push_back(record(ShapesFileFormat::RecordIndexedTriangleSet, b.data));
    }
    {
        Bytes b;
        b.head("skinned", 11).f32({0, 0, 0, 0});
        // The mask 0x340 is the counterpart to the one above: weights as a single byte per vertex,
        // the one-float stream, and no sets. The closing zero stands where the record before has
        // its count of 2, so nothing follows it.
        triangleSet(b, version, 0x340, 3).u32(0);
        records.push_back(record(ShapesFileFormat::RecordIndexedTriangleSet, b.data));
    }
    {
        Bytes b;
        // The count of 4 is followed by 12 floats, three for each point.
        b.head("spline", 12).u32(1).u32(4).f32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        records.push_back(record(ShapesFileFormat::RecordSpline, b.data));
    }
    {
        Bytes b;
        // After the two cell sizes and the two corners of the bounds come the counts: 4 vertices,
        // 2 polygons and 6, the sum of the polygons' 3 + 3 corners.
        b.head("nav", 13).f32({0.5f, 0.25f}).f32({-1, -2, -3}).f32({4, 5, 6}).u32(4).u32(2).u32(6);
        b.f32({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1});
        // A polygon is its corner count, the corners' vertex indices, and as many further 16-bit
        // values. These hold the other polygon's number once, 1 here and 0 in the next line, and
        // 0xffff otherwise.
        b.u32(3).u16(0).u16(1).u16(2).u16(1).u16(0xffff).u16(0xffff);
        b.u32(3).u16(0).u16(2).u16(3).u16(0xffff).u16(0).u16(0xffff);
        records.push_back(record(ShapesFileFormat::RecordNavigationMesh, b.data));
    }
    {
        Bytes b;
        b.head("split", 14).f32({5, 6, 7, 8});
        triangleSet(b, version, 0x2, 3).u32(0);
        // One block on its own, then a count of 2 with two more: an entirely empty one and one
        // with a single 12-byte item.
        b.raw(brep(1, 1, 1)).u32(2).raw(brep(0, 0, 0)).raw(brep(1, 0, 0));
        records.push_back(record(ShapesFileFormat::RecordMeshSplit, b.data));
    }
    {
        Bytes b;
        b.head("attach", 15);
        // The mask 0 leaves just the stream that every block has. Unlike the other mesh records,
        // this one has no four floats after its head. The count of 2 and its two values are filled
        // up with a zero to 8 bytes.
        triangleSet(b, version, 0, 3).u16(2).u16(7).u16(9).u16(0);
        for (uint32_t i = 0; i < 2; ++i)
            b.f32({0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6, 7, 8, 9}).u32(10 + i);
        // Each of the two entries written before it is 12 floats and one word, 10 and 11.
        records.push_back(record(ShapesFileFormat::RecordMeshSplitAttachments, b.data));
    }
    Bytes file;
    // Version and record count come first; the records then follow without gaps.
    file.u32(version).u32(uint32_t(records.size()));
    for (const std::string& r : records)
        file.raw(r);
    return file.data;
}

void writeShapesFiles(Corpus& corpus)
{
    // The three files differ by more than the number in the header: version 5 adds the stream of
    // bit 0x80, and version 6 adds the densities.
    for (uint32_t version : {4u, 5u, 6u})
        corpus.add("shapes_file_fuzz", "every_record_v" + std::to_string(version) + ".shapes", shapesFile(version));
    // Protected as a folder's file (the key in the high half) and as an archive entry.
    const std::string plain = shapesFile(6);
    // The shift binds tighter than the |, so the header word is 0x20006: key 2 above, version 6
    // below. The last argument passes the same key to the protection itself.
    corpus.add("shapes_file_fuzz", "protected.shapes", shapestest::protect(plain, 2u << 16 | 6u, 2));
    // The key in the header is moved by the archive's adjustment, while the last argument of
    // protect() below stays at the plain 2.
    const uint32_t archived = 2 + ArchiveCipherSettings::ProtectionKeyAdjustmentSelector1;
    corpus.add("shapes_file_fuzz", "protected_archived.shapes",
               shapestest::protect(plain, archived << 16 | 1u << 13 | 6u, 2));
}

// Two sets of one clip over the target's nodes 0 to 3, with each keyframe kind (translation,
// rotation, scale, visibility) on its own and together, and a track without keyframes.
std::string animationFile(uint32_t version)
{
    // A track is a node and the flags of its keyframes, so {0, {0x8007, 0x7}} gives node 0 two
    // keyframes. Node 1 occurs twice, the second time with an empty list, which makes two tracks
    // of one set share a node.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> tracks = {
        {0, {0x8007, 0x7}}, {1, {0x1}}, {2, {0x2, 0x8002}}, {3, {0x4}}, {1, {}}};
    return shapestest::animationFile(version,
                                     {shapestest::setBytes("walk", tracks), shapestest::setBytes("run", tracks)});
}

// Long tracks of every flag combination and many sets, for the loops' longer runs.
std::string longAnimationFile()
{
    // The low three bits of k give the low flags and bit 3 gives 0x8000: k = 13 becomes 0x8005.
    // The first 16 keyframes thus cover all combinations of the four flags, and the last eight
    // repeat those without 0x8000.
    std::vector<uint32_t> keyframes;
    for (uint32_t k = 0; k < 24; ++k)
        keyframes.push_back((k & 7) | (k & 8 ? 0x8000u : 0u));
    std::vector<std::string> sets;
    // Each set has a long track on one node and a short track on the next, wrapping after node 3:
    // set 3 uses nodes 3 and 0, set 5 uses 1 and 2.
    for (uint32_t s = 0; s < 6; ++s)
        sets.push_back(shapestest::setBytes("set" + std::to_string(s), {{s % 4, keyframes}, {(s + 1) % 4, {0x8001}}}));
    return shapestest::animationFile(6, sets);
}

// Adds small files for each version, one file with long tracks, and a series whose counts of
// keyframes, tracks and sets grow.
void writeAnimationFiles(Corpus& corpus)
{
    for (uint32_t version : {4u, 5u, 6u})
        corpus.add("animation_file_fuzz", "two_sets_v" + std::to_string(version) + ".anim", animationFile(version));
    corpus.add("animation_file_fuzz", "long_tracks.anim", longAnimationFile());
    // Counts of each size class the fuzzer tells apart (1, 2, 3, 4-7, 8-15, 16-31, 32+), and
    // a set whose node is missing beside one that binds.
    for (uint32_t n : {1u, 2u, 3u, 5u, 9u, 17u, 33u}) {
        // n sets the keyframes of the first track and the number of tracks at once.
        std::vector<uint32_t> keyframes(n, 0x8001);
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> tracks;
        // The first track alone gets the n keyframes; the others have one each, which keeps the
        // files from growing with the square of n. Nodes repeat after four: with n = 5 the tracks
        // go to nodes 0, 1, 2, 3 and 0.
        for (uint32_t t = 0; t < n; ++t)
            tracks.push_back({t % 4, t == 0 ? keyframes : std::vector<uint32_t>{0x2}});
        // Capped at five sets, so n = 33 gives 5 sets of 33 tracks and not 33 of them. The sets
        // are copies and share the name "set".
        std::vector<std::string> sets(std::min(n, 5u), shapestest::setBytes("set", tracks));
        // Node 9 lies outside the target's nodes 0 to 3. The set comes last, after at least one
        // that binds, so each file has n + 1 sets up to n = 5 and six beyond that.
        sets.push_back(shapestest::setBytes("unbound", {{9, {0x1}}}));
        corpus.add("animation_file_fuzz", "counts_" + std::to_string(n) + ".anim", shapestest::animationFile(5, sets));
    }
}
} // namespace

// Entry point for scenes, shapes and animations. The three writers share nothing but the corpus,
// so each target's seeds can be changed without touching the others.
void writeSceneSeeds(Corpus& corpus)
{
    writeSceneFiles(corpus);
    writeShapesFiles(corpus);
    writeAnimationFiles(corpus);
    // The sample game's scene as shipped, written by tools/sample_scene.py and by hand.
    const std::string sample = corpus.source() + "/sample/dataS/scenes/";
    // The scene and its shapes are read from the source tree as they are and go to different
    // targets, since each is a complete input of its own.
    corpus.add("u3m_load_fuzz", "sample.u3m", test::readFile(sample + "sample.u3m"));
    corpus.add("shapes_file_fuzz", "sample.shapes", test::readFile(sample + "sample.shapes"));
}
} // namespace fuzzseeds
