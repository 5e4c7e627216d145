/*
 * Draws the physics world as debug lines. Bullet first draws contacts and constraints through a
 * drawer attached for that call, then this code adds the collision shapes, vehicles and six-axis
 * joints that touch the camera frustum. drawDebugView runs the pass and hands bodies to
 * debugDrawRigidBody, which picks a path by shape type: concave shapes send triangles through
 * DebugDrawCallback, point clouds go to debugDrawConvexShape. Hull edges are computed once per
 * shape key and kept in m_debugHullCache, where entries age in each pass until drawing resets
 * them. Hull lines go straight into memory reserved from the renderer, by an SSE2 or a scalar
 * path.
 */
#include "base/math/Frustum.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeCaches.h"
#include "engine/physics/IPhysicsDebugRenderer.h"
#include "engine/physics/IPhysicsNode.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

// The wireframe flag is left out because debugDrawRigidBody draws the shapes; with it Bullet would
// draw them as well.
constexpr int DebugModeOfPass = btIDebugDraw::DBG_DrawContactPoints | btIDebugDraw::DBG_DrawConstraints |
                                btIDebugDraw::DBG_DrawConstraintLimits;
constexpr uint64_t TerrainTransformClass = uint64_t(1) << 7;
constexpr int ConvexPointCloudType = CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE;
constexpr int HeightfieldTerrainType = 29;
// The concave range ends at 28, so the heightfield type, 29, falls outside it and keeps its own
// branch with a camera box and normals.
constexpr int FirstConcaveType = 21;
constexpr int LastConcaveType = 28;
constexpr int CompoundType = COMPOUND_SHAPE_PROXYTYPE;
// Half extents of the box around the camera that limits the terrain triangles. A camera at (100,
// 10, 50) gives x 80 to 120, y -90 to 110 and z 30 to 70.
constexpr float TerrainHalfBox[3] = {20.0f, 100.0f, 20.0f};
constexpr float EveryTriangle = 1e18f;
// Share of the way from a corner to the middle of the opposite side, close to the 2/3 where the
// centroid lies. For corners (0,0,0), (3,0,0) and (0,3,0) the middle is (1.5,1.5,0) and the point
// (0.9999,0.9999,0).
constexpr float NormalFromCorner = 0.6666f;

void toFloats(const btVector3& v, float out[3])
{
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

bool boxInFrustum(const IPhysicsDebugRenderer& renderer, const btVector3& boxMin, const btVector3& boxMax)
{
    return renderer.getFrustum().intersectsBoxMinMax(Vector3(boxMin.x(), boxMin.y(), boxMin.z()),
                                                     Vector3(boxMax.x(), boxMax.y(), boxMax.z()));
}

bool bodyInFrustum(const IPhysicsDebugRenderer& renderer, const btCollisionObject& body)
{
    btVector3 boxMin;
    btVector3 boxMax;
    // The bounds are axis-aligned at the current world transform, so a rotated body may pass the
    // test although its shape lies just outside the view.
    body.getCollisionShape()->getAabb(body.getWorldTransform(), boxMin, boxMax);
    return boxInFrustum(renderer, boxMin, boxMax);
}

// The frames and limits of a six-axis joint, through the drawer's own operations.
void drawD6Joint(btIDebugDraw& drawer, const Bt2D6Joint& joint, float size)
{
    const btTransform& a = joint.calculatedTransformA;
    const btTransform& b = joint.calculatedTransformB;
    drawer.drawTransform(a, size);
    drawer.drawTransform(b, size);
    const btVector3 black(0, 0, 0);
    const btVector3& centre = b.getOrigin();
    // Negating the second range swaps its ends: limits of -0.2 and 0.5 are passed as -0.5 and 0.2,
    // so the lower bound still comes first.
    drawer.drawSpherePatch(centre, a.getBasis().getColumn(2), a.getBasis().getColumn(0), 0.9f * size,
                           joint.angular[1].loLimit, joint.angular[1].hiLimit, -joint.angular[2].hiLimit,
                           -joint.angular[2].loLimit, black, btScalar(10.0f), true);
    const btVector3 v = a.getBasis().getColumn(1);
    const float ay = joint.angular[1].currentPosition;
    const float az = joint.angular[2].currentPosition;
    const float cy = std::cos(ay);
    const float sy = std::sin(ay);
    const float cz = std::cos(az);
    const float sz = std::sin(az);
    // Turns frame A's Y axis by the current second and third joint angles, giving the direction
    // from which the arc below is measured. With both angles at zero, ref equals v.
    const btVector3 ref(cy * cz * v.x() + cy * sz * v.y() - sy * v.z(), -sz * v.x() + cz * v.y(),
                        sy * cz * v.x() + sy * sz * v.y() + cy * v.z());
    const btVector3 normal = -b.getBasis().getColumn(0);
    const float lo = joint.angular[0].loLimit;
    const float hi = joint.angular[0].hiLimit;
    const btScalar stepDegrees = 10.0f;
    // A lower limit above the upper one is drawn as a full circle, a proper range as a sector from
    // lo to hi, and equal limits as no arc.
    if (lo > hi)
        drawer.drawArc(centre, normal, ref, size, size, -SIMD_PI, SIMD_PI, black, false, stepDegrees);
    else if (lo < hi)
        drawer.drawArc(centre, normal, ref, size, size, lo, hi, black, true, stepDegrees);
    const btVector3 lower(joint.linear.lowerLimit[0], joint.linear.lowerLimit[1], joint.linear.lowerLimit[2]);
    const btVector3 upper(joint.linear.upperLimit[0], joint.linear.upperLimit[1], joint.linear.upperLimit[2]);
    drawer.drawBox(lower, upper, a, black);
}

void prefetchBytes(const void* start, size_t bytes)
{
    constexpr size_t CacheLine = 64;
    // A prefetch is a hint that does not fault on a bad address, so callers may pass a null user
    // pointer.
    for (size_t offset = 0; offset < bytes; offset += CacheLine)
        __builtin_prefetch(static_cast<const char*>(start) + offset);
}

// The node a pass draws a body for, or null when the body is skipped.
const Bt2ScenegraphPhysicsContext::TransformUserData* drawnBodyData(const btCollisionObject& object)
{
    using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;
    // The type bit is tested before the user pointer is read, because the cast below cannot check
    // what that pointer refers to.
    if ((object.getInternalType() & btCollisionObject::CO_RIGID_BODY) == 0)
        return nullptr;
    const auto* userData = static_cast<const UserData*>(object.getUserPointer());
    if (userData == nullptr)
        return nullptr;
    // One load serves both tests, so HasNode and Removed are judged from the same value even if
    // the flags change in between.
    const uint32_t flags = userData->flags.load(std::memory_order_relaxed);
    if ((flags & UserData::HasNode) == 0 || (flags & UserData::Removed) != 0)
        return nullptr;
    return userData;
}

// Each body costs a chain of dependent reads spread over the heap (body, user data, shape,
// node, shape record) before its lines are written; the chain of the bodies a few places
// ahead is fetched in stages while the current body's lines stream out.
void prefetchBodiesAhead(const btCollisionObjectArray& objects, int current)
{
    constexpr size_t NodeBytes = 256;
    constexpr size_t ShapeBytes = 256;
    // Body 7 is requested here while body 4 is drawn, its user data and shape during body 5, its
    // node and shape record during body 6. Each stage reads what the previous one requested, so
    // merging stages would bring the stalls back.
    if (current + 3 < objects.size())
        prefetchBytes(objects[current + 3], sizeof(btRigidBody));
    if (current + 2 < objects.size()) {
        const btCollisionObject& object = *objects[current + 2];
        if ((object.getInternalType() & btCollisionObject::CO_RIGID_BODY) != 0) {
            prefetchBytes(object.getUserPointer(), sizeof(Bt2ScenegraphPhysicsContext::TransformUserData));
            prefetchBytes(object.getCollisionShape(), ShapeBytes);
        }
    }
    if (current + 1 < objects.size()) {
        const btCollisionObject& object = *objects[current + 1];
        // This reads the user data requested one body earlier, and a body the pass will skip costs
        // no node fetch.
        if (const auto* userData = drawnBodyData(object)) {
            prefetchBytes(userData->node, NodeBytes);
            prefetchBytes(object.getCollisionShape()->getUserPointer(), sizeof(ConvexShapeInfo));
        }
    }
}

void addLine(IPhysicsDebugRenderer& renderer, const btVector3& from, const btVector3& to, const float color[4])
{
    float p0[3];
    float p1[3];
    toFloats(from, p0);
    toFloats(to, p1);
    renderer.addLine(p0, color, p1, color, Bt2DebugDraw::Category);
}

} // namespace

// Bullet calls this from processAllTriangles with the corners in the shape's own space. Three
// sides are drawn per triangle, so a side shared by two triangles is drawn twice.
void Bt2ScenegraphPhysicsContext::DebugDrawCallback::processTriangle(btVector3* triangle, int /*partId*/,
                                                                     int /*triangleIndex*/)
{
    const btVector3 w0 = worldTransform * triangle[0];
    const btVector3 w1 = worldTransform * triangle[1];
    const btVector3 w2 = worldTransform * triangle[2];
    if (drawNormals) {
        static constexpr float Yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
        const btVector3 middle = w0 + ((w1 + w2) * 0.5f - w0) * NormalFromCorner;
        // Taken from the world corners, so the line stands at right angles to the triangle as
        // drawn. The corner order decides which side it points to.
        btVector3 normal = (w1 - w0).cross(w2 - w0);
        // Debug output only: a degenerate triangle's normal is left unguarded.
        normal /= normal.length();
        addLine(*renderer, middle, middle + normal, Yellow);
    }
    const float c[4] = {color.x(), color.y(), color.z(), color.w()};
    addLine(*renderer, w0, w1, c);
    addLine(*renderer, w1, w2, c);
    addLine(*renderer, w2, w0, c);
}

void Bt2ScenegraphPhysicsContext::drawDebugView()
{
    Simulation& simulation = *m_simulation;
    Bt2World* world = simulation.world;
    if (world == nullptr || m_debugRenderer == nullptr)
        return;

    m_debugDraw->setDebugMode(DebugModeOfPass);
    // The drawer is attached for this one call, so the world cannot draw through m_debugDraw
    // outside the pass.
    world->setDebugDrawer(m_debugDraw.get());
    world->debugDrawWorld();
    world->setDebugDrawer(nullptr);

    // Ageing comes before the bodies are drawn: ages go up here and debugDrawConvexShape sets them
    // back to 0. A hull last drawn in pass p is erased in pass p + MaxAge, and rebuilt if it is
    // seen again.
    std::map<uint64_t, DebugHullCache::Entry>& entries = m_debugHullCache->entries;
    // The loop header has no step because erase already returns the next entry.
    for (auto it = entries.begin(); it != entries.end();) {
        if (++it->second.age >= DebugHullCache::MaxAge)
            it = entries.erase(it);
        else
            ++it;
    }

    const btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        prefetchBodiesAhead(objects, i);
        btCollisionObject* object = objects[i];
        if (const TransformUserData* userData = drawnBodyData(*object))
            debugDrawRigidBody(userData->node, btRigidBody::upcast(object));
    }

    for (Bt2RaycastVehicle* vehicle : simulation.vehicles) {
        // One visible body is enough to draw the whole vehicle, and the break keeps it from being
        // drawn again for its other bodies. Empty slots give null and are passed over.
        for (int slot = 0; slot < Bt2RaycastVehicle::MaxBodies; ++slot) {
            const btRigidBody* body = vehicle->getBody(slot);
            if (body != nullptr && bodyInFrustum(*m_debugRenderer, *body)) {
                vehicle->debugDraw(m_debugRenderer);
                break;
            }
        }
    }

    for (int i = 0; i < world->getNumConstraints(); ++i) {
        btTypedConstraint* constraint = world->getConstraint(i);
        const float size = constraint->getDbgDrawSize();
        // Written as a negated comparison so that a NaN size is skipped too. The type test has to
        // precede the static_cast, which checks nothing.
        if (!(size > 0.0f) || constraint->getConstraintType() != Bt2D6Joint::ConstraintType)
            continue;
        const auto* joint = static_cast<const Bt2D6Joint*>(constraint);
        const btVector3& originA = joint->calculatedTransformA.getOrigin();
        const btVector3& originB = joint->calculatedTransformB.getOrigin();
        btVector3 boxMin = originA;
        btVector3 boxMax = originA;
        boxMin.setMin(originB);
        boxMax.setMax(originB);
        // Widens the box by the length of the drawn axes, so a joint whose origins are just off
        // screen still shows them. Origins (0,0,0) and (1,0,0) with size 0.5 give x from -0.5 to
        // 1.5.
        const btVector3 pad(size, size, size);
        if (boxInFrustum(*m_debugRenderer, boxMin - pad, boxMax + pad))
            drawD6Joint(*m_debugDraw, *joint, size);
    }
}

// Shape types outside the four branches, such as a plain box or sphere, draw nothing. The frustum
// test covers the body as a whole, so the children of a compound are not tested again.
void Bt2ScenegraphPhysicsContext::debugDrawRigidBody(IPhysicsNode* node, btRigidBody* body)
{
    if (node == nullptr || body == nullptr || node->getNodePhysicsObject() == nullptr)
        return;
    if (!bodyInFrustum(*m_debugRenderer, *body))
        return;
    btCollisionShape* shape = body->getCollisionShape();
    const btTransform& transform = body->getWorldTransform();
    const int type = shape->getShapeType();
    if (type == HeightfieldTerrainType) {
        if ((node->getNodeClassMask() & TerrainTransformClass) == 0)
            return;
        const Vector3 camera = m_debugRenderer->getCameraWorld().getTranslation();
        const btVector3 position(camera.x, camera.y, camera.z);
        const btVector3 half(TerrainHalfBox[0], TerrainHalfBox[1], TerrainHalfBox[2]);
        DebugDrawCallback callback(m_debugRenderer, btVector4(0.8f, 0.0f, 0.0f, 1.0f), transform, true);
        static_cast<btConcaveShape*>(shape)->processAllTriangles(&callback, position - half, position + half);
    } else if (type >= FirstConcaveType && type <= LastConcaveType) {
        // A box this large leaves out no mesh triangle, so a mesh is drawn whole as soon as its
        // body's bounds touch the view.
        const btVector3 all(EveryTriangle, EveryTriangle, EveryTriangle);
        DebugDrawCallback callback(m_debugRenderer, btVector4(1.0f, 0.0f, 0.0f, 1.0f), transform, false);
        static_cast<btConcaveShape*>(shape)->processAllTriangles(&callback, -all, all);
    } else if (type == ConvexPointCloudType) {
        debugDrawConvexShape(transform, body, shape);
    } else if (type == CompoundType) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        // Direct point-cloud children are drawn; a compound nested in a compound is not descended
        // into. The child transform applies first, then the body's.
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            const btCollisionShape* child = compound->getChildShape(i);
            if (child->getShapeType() == ConvexPointCloudType)
                debugDrawConvexShape(transform * compound->getChildTransform(i), body, child);
        }
    }
}

void Bt2ScenegraphPhysicsContext::debugDrawConvexShape(const btTransform& worldTransform, const btRigidBody* body,
                                                       const btCollisionShape* shape)
{
    const btCollisionShape* unscaled = shape;
    if (unscaled->getUserPointer() == nullptr)
        return;
    // Follows scaled shapes down to their innermost source, so differently scaled copies share one
    // key and one cached hull. The scale is applied later, while the lines are written.
    while (isScaledConvex(unscaled)) {
        unscaled = static_cast<const ScaledShapeInfo*>(unscaled->getUserPointer())->source;
        if (unscaled == nullptr || unscaled->getUserPointer() == nullptr)
            return;
    }
    const uint64_t key = static_cast<const ConvexShapeInfo*>(unscaled->getUserPointer())->entry.key;
    if (key == 0)
        return;

    // The hull is built from the first shape drawn with a key and reused for later ones, so equal
    // keys must mean equal unscaled points.
    const auto* cloud = static_cast<const btConvexPointCloudShape*>(shape);
    std::map<uint64_t, DebugHullCache::Entry>& entries = m_debugHullCache->entries;
    auto found = entries.find(key);
    if (found == entries.end()) {
        btConvexHullComputer computer;
        computer.compute(&cloud->getUnscaledPoints()->x(), static_cast<int>(sizeof(btVector3)),
                         cloud->getNumPoints(), 0.0f, 0.0f);
        found = entries.emplace(key, DebugHullCache::Entry()).first;
        btAlignedObjectArray<btVector4>& edges = found->second.edges;
        // The computer lists two half-edges per edge and four vectors are stored per edge, hence
        // twice its count. A hull of 12 edges has 24 half-edges and needs 48 vectors.
        edges.reserve(2 * computer.edges.size());
        for (int i = 0; i < computer.edges.size(); ++i) {
            const btConvexHullComputer::Edge& edge = computer.edges[i];
            // Keeps one half-edge of each pair, the one stored first. For a pair at 4 and 5 the
            // difference is 1 at index 4, which is kept, and -1 at index 5, which is skipped.
            if (edge.getReverseEdge() - &edge < 0)
                continue;
            const btVector3& a = computer.vertices[edge.getSourceVertex()];
            const btVector3& b = computer.vertices[edge.getTargetVertex()];
            // c1 and c2 are the next corners of the two faces that meet at this edge. Both normals
            // follow the same winding, so they point to the same side of the hull.
            const btVector3& c1 = computer.vertices[edge.getNextEdgeOfFace()->getTargetVertex()];
            const btVector3& c2 = computer.vertices[edge.getReverseEdge()->getNextEdgeOfFace()->getTargetVertex()];
            const btVector3 nA = ((b - a).cross(c1 - a)).safeNormalize();
            const btVector3 nB = ((a - b).cross(c2 - b)).safeNormalize();
            // The drawing loops rely on this layout: two end points, then two face normals. The
            // zero fourth component keeps the unused lane at zero in the SSE2 path.
            edges.push_back(btVector4(a.x(), a.y(), a.z(), 0.0f));
            edges.push_back(btVector4(b.x(), b.y(), b.z(), 0.0f));
            edges.push_back(btVector4(nA.x(), nA.y(), nA.z(), 0.0f));
            edges.push_back(btVector4(nB.x(), nB.y(), nB.z(), 0.0f));
        }
    }

    float color[4] = {1.0f, 0.217f, 0.047f, 1.0f};
    if (body->getActivationState() == ISLAND_SLEEPING)
        color[0] = 0.4f;
    // The point marks the body's origin, not the shape's, so the point-cloud children of a
    // compound repeat it at the same place.
    if (body->getMotionState() != nullptr) {
        static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 0.4f};
        float centre[3];
        toFloats(body->getWorldTransform().getOrigin(), centre);
        m_debugRenderer->addPoint(centre, White, Bt2DebugDraw::Category);
    }
    const btVector3& scale = shape->getLocalScaling();
    DebugHullCache::Entry& entry = found->second;
    // Reset before the lines are reserved, so the hull counts as used even when the renderer
    // returns null.
    entry.age = 0;
    const float margin = shape->getMargin();
    const btMatrix3x3& rotation = worldTransform.getBasis();
    // Four lines an edge, written straight into the renderer's lines: a hull has hundreds.
    const int edgeCount = entry.edges.size() / 4;
    // The loops below must fill exactly what is reserved here. With 12 edges, 48 stored vectors
    // give 48 lines of 14 floats, 672 in all.
    float* out = m_debugRenderer->appendLines(4 * static_cast<uint32_t>(edgeCount), Bt2DebugDraw::Category);
    if (out == nullptr)
        return;
#if defined(__SSE2__)
    // The same operations in the same order as Bullet's scalar vector code, four lanes at a
    // time, so the lines are the same to the bit.
    const btVector3& origin = worldTransform.getOrigin();
    // Bullet indexes the basis by row, so each column is gathered by hand. A rotation is then a
    // sum of columns weighted by x, y and z.
    const __m128 column0 = _mm_setr_ps(rotation[0][0], rotation[1][0], rotation[2][0], 0.0f);
    const __m128 column1 = _mm_setr_ps(rotation[0][1], rotation[1][1], rotation[2][1], 0.0f);
    const __m128 column2 = _mm_setr_ps(rotation[0][2], rotation[1][2], rotation[2][2], 0.0f);
    const __m128 offset = _mm_setr_ps(origin.x(), origin.y(), origin.z(), 0.0f);
    const __m128 scaling = _mm_setr_ps(scale.x(), scale.y(), scale.z(), 0.0f);
    const __m128 colour = _mm_loadu_ps(color);
    const __m128 unitX = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 marginLanes = _mm_set1_ps(margin);
    const auto rotate = [&](const btVector4& v) {
        const __m128 scaled = _mm_mul_ps(scaling, _mm_loadu_ps(&v[0]));
        const __m128 x = _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(2, 2, 2, 2));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(column0, x), _mm_mul_ps(column1, y)), _mm_mul_ps(column2, z));
    };
    // Scales and rotates a face normal, then gives it the length of the margin. A rotated (0, 2,
    // 0) has a squared length of 4 and a factor of 0.5, so a margin of 0.04 yields (0, 0.04, 0).
    // Vectors too short to normalise become the X axis.
    const auto normalOffset = [&](const btVector4& v) {
        const __m128 n = rotate(v);
        const __m128 squares = _mm_mul_ps(n, n);
        const __m128 yy = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 zz = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2));
        const float l2 = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(squares, yy), zz));
        const __m128 unit =
            l2 >= SIMD_EPSILON * SIMD_EPSILON ? _mm_mul_ps(n, _mm_set1_ps(1.0f / std::sqrt(l2))) : unitX;
        return _mm_mul_ps(unit, marginLanes);
    };
    // Two lines are 28 floats, seven aligned vectors: they are packed in registers and
    // streamed past the caches, as the renderer reads them much later and reading each cache
    // line in before overwriting it would double the memory traffic. A line that does not
    // fill such a pair (at a start 8 bytes off, or the last of an odd count) is stored plainly,
    // four stores each overlapping the last one's unused fourth lane.
    const auto storeLine = [colour](float* to, __m128 from, __m128 end) {
        _mm_storeu_ps(to, from);
        _mm_storeu_ps(to + 3, colour);
        _mm_storeu_ps(to + 7, end);
        _mm_storeu_ps(to + 10, colour);
    };
    // The seven vectors hold p.xyz r, gba q.x, q.yz rg, ba p2.xy, p2.z rgb, a q2.xyz and rgba. The
    // target must be 16-byte aligned or the streaming stores fault.
    const auto streamPair = [colour](float* to, __m128 p, __m128 q, __m128 p2, __m128 q2) {
        const __m128 pzR = _mm_shuffle_ps(p, colour, _MM_SHUFFLE(0, 0, 2, 2));
        _mm_stream_ps(to, _mm_shuffle_ps(p, pzR, _MM_SHUFFLE(2, 0, 1, 0)));
        const __m128 aQx = _mm_shuffle_ps(colour, q, _MM_SHUFFLE(0, 0, 3, 3));
        _mm_stream_ps(to + 4, _mm_shuffle_ps(colour, aQx, _MM_SHUFFLE(2, 0, 2, 1)));
        _mm_stream_ps(to + 8, _mm_shuffle_ps(q, colour, _MM_SHUFFLE(1, 0, 2, 1)));
        _mm_stream_ps(to + 12, _mm_shuffle_ps(colour, p2, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 p2zR = _mm_shuffle_ps(p2, colour, _MM_SHUFFLE(0, 0, 2, 2));
        _mm_stream_ps(to + 16, _mm_shuffle_ps(p2zR, colour, _MM_SHUFFLE(2, 1, 2, 0)));
        const __m128 aQ2x = _mm_shuffle_ps(colour, q2, _MM_SHUFFLE(0, 0, 3, 3));
        _mm_stream_ps(to + 20, _mm_shuffle_ps(aQ2x, q2, _MM_SHUFFLE(2, 1, 2, 0)));
        _mm_stream_ps(to + 24, colour);
    };
    __m128 pendingFrom = _mm_setzero_ps();
    __m128 pendingTo = pendingFrom;
    bool pending = false;
    // A line is held back when out is aligned, and out stays put until its partner arrives. A line
    // takes 56 bytes, so a start 8 bytes off is aligned after one plain line, and a pair of 112
    // bytes keeps it so. A start 4 or 12 bytes off is not aligned at any line, and all lines are
    // stored plainly.
    const auto putLine = [&](__m128 from, __m128 to) {
        if (pending) {
            streamPair(out, pendingFrom, pendingTo, from, to);
            out += 2 * IPhysicsDebugRenderer::FloatsPerLine;
            pending = false;
        } else if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
            pendingFrom = from;
            pendingTo = to;
            pending = true;
        } else {
            storeLine(out, from, to);
            out += IPhysicsDebugRenderer::FloatsPerLine;
        }
    };
    // Draws the edge twice, moved out by the margin along each of its two faces, and joins the
    // copies at both ends.
    const auto putQuad = [&putLine](__m128 p1, __m128 p2, __m128 nA, __m128 nB) {
        putLine(_mm_add_ps(p1, nA), _mm_add_ps(p2, nA));
        putLine(_mm_add_ps(p1, nB), _mm_add_ps(p2, nB));
        putLine(_mm_add_ps(p1, nA), _mm_add_ps(p1, nB));
        putLine(_mm_add_ps(p2, nA), _mm_add_ps(p2, nB));
    };
    // Two edges at a time: their four normals share one square root and one division, which
    // otherwise bound the loop; each lane computes what normalOffset does.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 shortest = _mm_set1_ps(SIMD_EPSILON * SIMD_EPSILON);
    const auto pairNormals = [&](const btVector4* e, __m128 n[4]) {
        n[0] = rotate(e[2]);
        n[1] = rotate(e[3]);
        n[2] = rotate(e[6]);
        n[3] = rotate(e[7]);
        __m128 x = _mm_mul_ps(n[0], n[0]);
        __m128 y = _mm_mul_ps(n[1], n[1]);
        __m128 z = _mm_mul_ps(n[2], n[2]);
        __m128 w = _mm_mul_ps(n[3], n[3]);
        // Turns four squared normals into one register of x, one of y and one of z, so each lane
        // of l2 belongs to one normal.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 l2 = _mm_add_ps(_mm_add_ps(x, y), z);
        const __m128 inverse = _mm_div_ps(one, _mm_sqrt_ps(l2));
        n[0] = _mm_mul_ps(n[0], _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0)));
        n[1] = _mm_mul_ps(n[1], _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(1, 1, 1, 1)));
        n[2] = _mm_mul_ps(n[2], _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(2, 2, 2, 2)));
        n[3] = _mm_mul_ps(n[3], _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(3, 3, 3, 3)));
        // A zero-length normal has by now become NaN through the division. Its lane fails this
        // comparison, so the loop replaces it with the X axis.
        const int usable = _mm_movemask_ps(_mm_cmpge_ps(l2, shortest));
        for (int k = 0; k < 4; ++k) {
            if ((usable & (1 << k)) == 0)
                n[k] = unitX;
            n[k] = _mm_mul_ps(n[k], marginLanes);
        }
    };
    // The next two edges' normals are started before this pair's lines are stored, so their
    // square root and division run while the stores drain instead of after them.
    const int pairedEnd = (4 * edgeCount) & ~7;
    __m128 n[4] = {unitX, unitX, unitX, unitX};
    if (pairedEnd > 0)
        pairNormals(&entry.edges[0], n);
    int i = 0;
    for (; i < pairedEnd; i += 8) {
        const btVector4* e = &entry.edges[i];
        // Starts as a copy so that it holds defined values in the last round, when there is no
        // further pair to compute.
        __m128 next[4] = {n[0], n[1], n[2], n[3]};
        if (i + 8 < pairedEnd)
            pairNormals(e + 8, next);
        putQuad(_mm_add_ps(rotate(e[0]), offset), _mm_add_ps(rotate(e[1]), offset), n[0], n[1]);
        putQuad(_mm_add_ps(rotate(e[4]), offset), _mm_add_ps(rotate(e[5]), offset), n[2], n[3]);
        for (int k = 0; k < 4; ++k)
            n[k] = next[k];
    }
    for (; i < 4 * edgeCount; i += 4)
        putQuad(_mm_add_ps(rotate(entry.edges[i]), offset), _mm_add_ps(rotate(entry.edges[i + 1]), offset),
                normalOffset(entry.edges[i + 2]), normalOffset(entry.edges[i + 3]));
    // After a plain first line an odd number remains, so one line is still held back. With 48
    // lines that is 1 plain, 23 pairs and this one; streaming it as a pair would write past the
    // reserved lines.
    if (pending)
        storeLine(out, pendingFrom, pendingTo);
    // Streamed stores are ordered only by a fence; the lines may be read on another thread.
    _mm_sfence();
#else
    // Writes the same 14 floats as the SSE2 path: a point and a colour for each end.
    const auto putLine = [&out, &color](const btVector3& from, const btVector3& to) {
        out[0] = from.x();
        out[1] = from.y();
        out[2] = from.z();
        std::memcpy(out + 3, color, sizeof(color));
        out[7] = to.x();
        out[8] = to.y();
        out[9] = to.z();
        std::memcpy(out + 10, color, sizeof(color));
        out += IPhysicsDebugRenderer::FloatsPerLine;
    };
    for (int i = 0; i < 4 * edgeCount; i += 4) {
        // End points take the full transform, while the normals below take the rotation alone,
        // because a direction must not be moved by the origin.
        const btVector3 p1 = worldTransform * (scale * entry.edges[i]);
        const btVector3 p2 = worldTransform * (scale * entry.edges[i + 1]);
        const btVector3 nA = (rotation * (scale * entry.edges[i + 2])).safeNormalize() * margin;
        const btVector3 nB = (rotation * (scale * entry.edges[i + 3])).safeNormalize() * margin;
        putLine(p1 + nA, p2 + nA);
        putLine(p1 + nB, p2 + nB);
        putLine(p1 + nA, p1 + nB);
        putLine(p2 + nA, p2 + nB);
    }
#endif
}
