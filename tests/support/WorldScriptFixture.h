#pragma once

// The scene file the world script suites and their fuzz target load with loadU3MFile:
// "parent" at (10, 0, 0) with a, wheel, Wheel and a grandchild wheel under a; a cubic
// spline at (100, 0, 0); two shapes, s1 and s2, sharing the custom-shader material
// "painted" with "colorScale"; a split shape; a dynamic box; a camera at (0, 0, 10) and a
// spot light. The shapes take every object mask, so views cull them. Beside it, a physics
// scene of static, kinematic, dynamic, compound and trigger bodies. Header only, so that
// the fuzz targets can use it without linking test code.

#include <cstdio>
#include <string>

namespace worldfixture
{
// One triangle (shapeId 7) and an open cubic curve of four points (shapeId 3).
inline const char* const Shapes =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"7\"><Vertices count=\"3\">"
    "<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles><Subsets count=\"1\">"
    "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
    "</Subsets></IndexedTriangleSet>"
    "<NurbsCurve name=\"road\" shapeId=\"3\" form=\"open\"><cv c=\"0 0 0\"/><cv c=\"10 0 0\"/><cv c=\"10 2 10\"/>"
    "<cv c=\"0 0 10\"/></NurbsCurve></Shapes>";

inline const char* const Scene =
    "<Scene><TransformGroup name=\"parent\" translation=\"10 0 0\">"
    "<TransformGroup name=\"a\"><TransformGroup name=\"wheel\"/></TransformGroup>"
    "<TransformGroup name=\"wheel\"/><TransformGroup name=\"Wheel\"/></TransformGroup>"
    "<Shape name=\"spline\" shapeId=\"3\" translation=\"100 0 0\"/>"
    "<Shape name=\"s1\" shapeId=\"7\" materialIds=\"1\" objectMask=\"4294967295\"/>"
    "<Shape name=\"s2\" shapeId=\"7\" materialIds=\"1\" translation=\"0 0 -5\" objectMask=\"4294967295\"/>"
    "<Shape name=\"split\" shapeId=\"7\" materialIds=\"2\" splitType=\"5\" objectMask=\"4294967295\"/>"
    "<Shape name=\"box\" shapeId=\"7\" materialIds=\"2\" static=\"false\" dynamic=\"true\" objectMask=\"4294967295\"/>"
    "<Camera name=\"camera\" translation=\"0 0 10\" fov=\"60\" nearClip=\"0.1\" farClip=\"100\"/>"
    "<Light name=\"spot\" type=\"spot\" translation=\"0 10 0\"/></Scene>";

// "shader.xml", beside the scene file: the custom shader of "painted" with one parameter.
inline const char* const ShaderFileName = "shader.xml";
inline const char* const Shader = "<CustomShader version=\"5\"><Parameters>"
                                  "<Parameter name=\"colorScale\" target=\"cColorScale\" defaultValue=\"1 1 1 1\"/>"
                                  "</Parameters></CustomShader>\n";

// The triangles of a box mesh over its eight corners, corner i at (+-hx, +-hy, +-hz) with
// bit 0 for x, 1 for y and 2 for z set on the plus side; wound outward.
inline const int BoxTriangles[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

// A closed box mesh of those half extents, centred on its node.
inline std::string boxShape(const char* name, int shapeId, float hx, float hy, float hz)
{
    std::string text = "<IndexedTriangleSet name=\"" + std::string(name) + "\" shapeId=\"" + std::to_string(shapeId) +
                       "\"><Vertices count=\"8\">";
    for (int i = 0; i < 8; ++i) {
        char vertex[96];
        std::snprintf(vertex, sizeof(vertex), "<v p=\"%g %g %g\"/>", (i & 1) ? hx : -hx, (i & 2) ? hy : -hy,
                      (i & 4) ? hz : -hz);
        text += vertex;
    }
    text += "</Vertices><Triangles count=\"12\">";
    for (const auto& t : BoxTriangles)
        text += "<t vi=\"" + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\"/>";
    return text + "</Triangles><Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"8\" firstIndex=\"0\""
                  " numIndices=\"36\"/></Subsets></IndexedTriangleSet>";
}

// The physics scene: static unit boxes b1, b2 and b3 centred at (0, 1, 0), (0, 3, 0) and
// (0, 5, 0); a static "wall" at (5, 0, 0); a kinematic "lift" at (-5, 0, 0); a dynamic
// 1 x 2 x 3 "crate" at (0, 0, 5) turned 90 degrees about y; a plain transform group
// "plain"; far off, a dynamic compound "cart" of two boxes and a static trigger "zone".
inline std::string physicsSceneFile()
{
    return "<u3M version=\"1.6\"><Materials><Material materialId=\"1\" name=\"plain\"/></Materials><Shapes>" +
           boxShape("unit", 20, 0.5f, 0.5f, 0.5f) + boxShape("crate", 21, 0.5f, 1.0f, 1.5f) +
           "</Shapes><Scene>"
           "<Shape name=\"b1\" shapeId=\"20\" materialIds=\"1\" translation=\"0 1 0\" static=\"true\"/>"
           "<Shape name=\"b2\" shapeId=\"20\" materialIds=\"1\" translation=\"0 3 0\" static=\"true\"/>"
           "<Shape name=\"b3\" shapeId=\"20\" materialIds=\"1\" translation=\"0 5 0\" static=\"true\"/>"
           "<Shape name=\"wall\" shapeId=\"20\" materialIds=\"1\" translation=\"5 0 0\" static=\"true\"/>"
           "<Shape name=\"lift\" shapeId=\"20\" materialIds=\"1\" translation=\"-5 0 0\" kinematic=\"true\"/>"
           "<Shape name=\"crate\" shapeId=\"21\" materialIds=\"1\" translation=\"0 0 5\" rotation=\"0 90 0\""
           " static=\"false\" dynamic=\"true\"/>"
           "<TransformGroup name=\"plain\" translation=\"0 0 -5\"/>"
           "<TransformGroup name=\"cart\" translation=\"100 0 0\" static=\"false\" dynamic=\"true\" compound=\"true\">"
           "<Shape name=\"front\" shapeId=\"20\" materialIds=\"1\" translation=\"1 0 0\" compoundChild=\"true\"/>"
           "<Shape name=\"back\" shapeId=\"20\" materialIds=\"1\" translation=\"-1 0 0\" compoundChild=\"true\"/>"
           "</TransformGroup>"
           "<Shape name=\"zone\" shapeId=\"20\" materialIds=\"1\" translation=\"-100 0 0\" static=\"true\""
           " trigger=\"true\"/>"
           "</Scene></u3M>\n";
}

// The vehicle scene: a static "ground" box (80 x 1 x 80, top at y 0) centred at (0, -0.5, 100)
// with a dynamic 2 x 1 x 4 "tractor" resting on it at (0, 0.5, 100) and a static "shed" at
// (10, 1, 100); two dynamic unit boxes "box1" and "box2" overlapping at (-0.25, 0, 0) and
// (0.25, 0, 0), over nothing; a static trigger "gate" (4 x 4 x 4) at (0, 2, -30) with a
// dynamic unit "box3" inside it; a dynamic compound "cart" of two unit boxes at (-1, 0, 0)
// and (1, 0, 0) beside it at (0, 2, -40); and a directional light "sun".
inline std::string vehicleSceneFile()
{
    return "<u3M version=\"1.6\"><Materials><Material materialId=\"1\" name=\"plain\"/></Materials><Shapes>" +
           boxShape("unit", 20, 0.5f, 0.5f, 0.5f) + boxShape("ground", 30, 40.0f, 0.5f, 40.0f) +
           boxShape("tractor", 31, 1.0f, 0.5f, 2.0f) + boxShape("shed", 32, 1.0f, 1.0f, 1.0f) +
           boxShape("gate", 33, 2.0f, 2.0f, 2.0f) +
           "</Shapes><Scene>"
           "<Shape name=\"ground\" shapeId=\"30\" materialIds=\"1\" translation=\"0 -0.5 100\" static=\"true\"/>"
           "<Shape name=\"tractor\" shapeId=\"31\" materialIds=\"1\" translation=\"0 0.5 100\" static=\"false\""
           " dynamic=\"true\"/>"
           "<Shape name=\"shed\" shapeId=\"32\" materialIds=\"1\" translation=\"10 1 100\" static=\"true\"/>"
           "<Shape name=\"box1\" shapeId=\"20\" materialIds=\"1\" translation=\"-0.25 0 0\" static=\"false\""
           " dynamic=\"true\"/>"
           "<Shape name=\"box2\" shapeId=\"20\" materialIds=\"1\" translation=\"0.25 0 0\" static=\"false\""
           " dynamic=\"true\"/>"
           "<Shape name=\"gate\" shapeId=\"33\" materialIds=\"1\" translation=\"0 2 -30\" static=\"true\""
           " trigger=\"true\"/>"
           "<Shape name=\"box3\" shapeId=\"20\" materialIds=\"1\" translation=\"0 2 -30\" static=\"false\""
           " dynamic=\"true\"/>"
           "<TransformGroup name=\"cart\" translation=\"0 2 -40\" static=\"false\" dynamic=\"true\" compound=\"true\">"
           "<Shape name=\"front\" shapeId=\"20\" materialIds=\"1\" translation=\"1 0 0\" compoundChild=\"true\"/>"
           "<Shape name=\"back\" shapeId=\"20\" materialIds=\"1\" translation=\"-1 0 0\" compoundChild=\"true\"/>"
           "</TransformGroup>"
           "<Light name=\"sun\" type=\"directional\" translation=\"0 50 0\"/>"
           "</Scene></u3M>\n";
}

inline std::string sceneFile()
{
    return std::string("<u3M version=\"1.6\"><Files><File fileId=\"1\" filename=\"shader.xml\"/></Files>"
                       "<Materials><Material materialId=\"1\" name=\"painted\" customShaderId=\"1\">"
                       "<CustomParameter name=\"colorScale\" value=\"0.5 0.5 0.5 1\"/></Material>"
                       "<Material materialId=\"2\" name=\"plain\"/></Materials>") +
           Shapes + Scene + "</u3M>\n";
}
} // namespace worldfixture
