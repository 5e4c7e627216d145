#pragma once

// The scene file the world script suites and their fuzz target load with loadU3MFile:
// "parent" at (10, 0, 0) with a, wheel, Wheel and a grandchild wheel under a; a cubic
// spline at (100, 0, 0); two shapes, s1 and s2, sharing the custom-shader material
// "painted" with "colorScale"; a split shape; a dynamic box; a camera at (0, 0, 10) and a
// spot light. The shapes take every object mask, so views cull them. Header only, so that
// the fuzz targets can use it without linking test code.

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

inline std::string sceneFile()
{
    return std::string("<u3M version=\"1.6\"><Files><File fileId=\"1\" filename=\"shader.xml\"/></Files>"
                       "<Materials><Material materialId=\"1\" name=\"painted\" customShaderId=\"1\">"
                       "<CustomParameter name=\"colorScale\" value=\"0.5 0.5 0.5 1\"/></Material>"
                       "<Material materialId=\"2\" name=\"plain\"/></Materials>") +
           Shapes + Scene + "</u3M>\n";
}
} // namespace worldfixture
