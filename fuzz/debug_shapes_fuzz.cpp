// Every debug shape, and the full-screen controller's wrapped rectangles and tile copies, with
// floats, counts, flags and modes taken from the bytes: each draw adds whole records (or
// nothing), stays within its bounds, and never runs away with a count.
#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/FullScreenRenderController.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ViewMatrices.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"
#include "fuzz/FuzzValueReader.h"

#include <cstdlib>
#include <cstring>

namespace
{
using Reader = fuzz::Reader;

// Lines of the largest shape: three circles of the most segments, with a silhouette.
constexpr size_t MaxLinesPerShape = 3 * 65536 + 32 + 8;

void checkSet(const DebugRenderer::DebugPrimitiveSet& set)
{
    if (set.points.size() % 7 != 0 || set.lines.size() % 14 != 0 || set.triangles.size() % 21 != 0)
        std::abort();
    // A patch stays within its 74 x 74 clamp; other shapes within their segment limits.
    if (set.lines.size() / 14 > MaxLinesPerShape * 2 + 74 * 74 * 4)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::FakeShaderManager shaders;
    static test::RecordingRenderDevice device;
    static bool programs = [] {
        shaders.addProgram("debug.cg:0", {{"depthTexture", -1, 0}}, {});
        shaders.addProgram("debug_noz.cg:0", {}, {});
        shaders.addProgram("copyTile.cg:0", {{"stagingTexture", -1, 0}}, {});
        return true;
    }();
    static_cast<void>(programs);

    Reader in(data, size);
    DebugRenderer debug(&device);
    FullScreenRenderController controller;
    if (!controller.createResources(&device))
        std::abort();
    TextureObjectDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.pixelFormat = 5;
    std::unique_ptr<ITextureObject> target = device.createTexture(desc);

    for (int operations = 0; operations < 64 && !in.empty(); ++operations) {
        const uint8_t op = in.byte();
        debug.setCategoryMask(in.word());
        debug.setNoDepthTest((op & 0x80) != 0);
        const uint32_t category = in.word();
        float a[3], b[3], c[3], d[3], colour[4], colour1[4], colour2[4];
        in.vector(a);
        in.vector(b);
        in.vector(c);
        in.colour(colour);
        switch (op % 14) {
        case 0:
            debug.addCircle(a, b, colour, static_cast<int32_t>(in.word() & 0x8001FFFF), category, in.number(),
                            in.number());
            break;
        case 1: {
            in.colour(colour1);
            in.colour(colour2);
            const Matrix44 m = in.matrix();
            const bool transformed = (in.byte() & 1) != 0;
            const int32_t segments = static_cast<int32_t>(in.word() & 0x8001FFFF);
            const bool viewFacing = (in.byte() & 1) != 0;
            debug.addSphere(a, colour, colour1, colour2, category, transformed ? &m : nullptr, segments, viewFacing, b,
                            in.number());
            break;
        }
        case 2:
            debug.addArrow(a, b, c, colour, category, in.number());
            break;
        case 3:
            in.vector(d);
            debug.addCone(a, b, c, d, colour, category, in.number(), in.number());
            break;
        case 4: {
            const Matrix44 m = in.matrix();
            debug.addBox(a, b, (in.byte() & 1) != 0 ? &m : nullptr, colour, category);
            break;
        }
        case 5:
            if ((in.byte() & 1) != 0)
                debug.addBoundingVolume(BoundingSphere(Vector3(a[0], a[1], a[2]), in.number()), category);
            else
                debug.addBoundingVolume(BoundingAxisAlignedBox(Vector3(a[0], a[1], a[2]), Vector3(b[0], b[1], b[2])),
                                        category);
            break;
        case 6: {
            const Matrix44 m = in.matrix();
            debug.addLightSource(m, static_cast<int32_t>(in.word()), in.number(), in.number(), in.number());
            break;
        }
        case 7: {
            const bool sector = (in.byte() & 1) != 0;
            const float ra = in.number(), rb = in.number(), lo = in.number(), hi = in.number();
            debug.addArc(a, b, c, sector, colour, category, ra, rb, lo, hi, in.number());
            break;
        }
        case 8: {
            const bool centre = (in.byte() & 1) != 0;
            const float r = in.number(), t0 = in.number(), t1 = in.number(), p0 = in.number(), p1 = in.number();
            debug.addSpherePatch(a, b, c, centre, colour, category, r, t0, t1, p0, p1, in.number());
            break;
        }
        case 9: {
            const Matrix44 m = in.matrix();
            float colours[4][4];
            for (auto& row : colours)
                in.colour(row);
            const uint8_t flags = in.byte();
            const auto* given = (flags & 2) != 0 ? colours : nullptr;
            debug.addAxisGizmo(m, (flags & 1) != 0, given, given, given, static_cast<int32_t>(in.word()), category,
                               in.number(), static_cast<int32_t>(in.word()));
            break;
        }
        case 10:
            debug.addPoint(a, colour, category);
            debug.addLine(a, colour, b, colour, category);
            debug.addTriangle(a, colour, b, colour, c, colour, category);
            break;
        case 11:
            controller.drawWrappedRect(&device.commandBuffer, in.byte(), a[0], a[1], b[0], b[1]);
            break;
        case 12: {
            const uint32_t x = in.word(), y = in.word();
            controller.copyTile(&device, target.get(), x, y, in.word(), target.get());
            break;
        }
        default: {
            ViewMatrices view;
            view.viewProjection = in.matrix();
            RenderContext context;
            debug.render(context, view, target.get());
            break;
        }
        }
        checkSet(debug.getDepthTestedSet());
        checkSet(debug.getAlwaysVisibleSet());
        // A wrapped rectangle is one to four quads.
        if (device.commandBuffer.countOf(test::RecordedCall::Draw) > 4)
            std::abort();
        device.commandBuffer.clear();
        debug.clear();
    }
    return 0;
}
