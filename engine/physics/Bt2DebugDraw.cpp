/*
 * Passes Bullet's debug shapes on to the renderer as plain float arrays under one category.
 * Contact points and transforms are broken down into lines, which end in the two-colour drawLine.
 * Without a renderer nothing is drawn.
 */
#include "engine/physics/Bt2DebugDraw.h"

#include "engine/physics/IPhysicsDebugRenderer.h"

namespace {

void toFloats(const btVector3& v, float out[3])
{
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

// Bullet's colours carry no opacity, so the caller supplies it as the fourth value.
void toRgba(const btVector3& v, float alpha, float out[4])
{
    toFloats(v, out);
    out[3] = alpha;
}

} // namespace

void Bt2DebugDraw::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    drawLine(from, to, color, color);
}

void Bt2DebugDraw::drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor,
                            const btVector3& toColor)
{
    // Checked here for contact points, transforms and single-colour lines as well, since they all
    // come through this overload.
    if (m_renderer == nullptr)
        return;
    float p0[3];
    float p1[3];
    float c0[4];
    float c1[4];
    toFloats(from, p0);
    toFloats(to, p1);
    toRgba(fromColor, 1.0f, c0);
    toRgba(toColor, 1.0f, c1);
    m_renderer->addLine(p0, c0, p1, c1, Category);
}

void Bt2DebugDraw::drawSphere(const btVector3& position, btScalar radius, const btVector3& color)
{
    if (m_renderer == nullptr)
        return;
    float center[3];
    float c[4];
    toFloats(position, center);
    toRgba(color, 1.0f, c);
    m_renderer->addSphere(center, c, c, c, Category, 0, radius);
}

void Bt2DebugDraw::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color,
                                btScalar alpha)
{
    if (m_renderer == nullptr)
        return;
    float p0[3];
    float p1[3];
    float p2[3];
    float k[4];
    toFloats(a, p0);
    toFloats(b, p1);
    toFloats(c, p2);
    // One colour serves all three corners, and this is the only shape whose opacity comes from the
    // caller.
    toRgba(color, alpha, k);
    m_renderer->addTriangle(p0, k, p1, k, p2, k, Category);
}

void Bt2DebugDraw::drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance,
                                    int /*lifeTime*/, const btVector3& color)
{
    // The normal always shows to unit length, the part beyond the contact distance dimmed.
    const btVector3 end = point + normal * distance;
    drawLine(point, end, color);
    // A distance of 0.25 gives a bright quarter and a dim remainder. A negative distance puts end
    // behind the point, so the dim line then runs over the point up to unit length. From 1 upward
    // the bright line covers it all.
    if (distance < 1.0f)
        drawLine(end, point + normal, color * 0.5f);
}

void Bt2DebugDraw::drawTransform(const btTransform& transform, btScalar length)
{
    const btVector3& origin = transform.getOrigin();
    const btMatrix3x3& basis = transform.getBasis();
    // Multiplying the basis by a vector along one axis picks that column, so the lines show the
    // local x, y and z axes in red, green and blue. Any scale in the basis stretches them.
    drawLine(origin, origin + basis * btVector3(length, 0, 0), btVector3(0.7f, 0, 0));
    drawLine(origin, origin + basis * btVector3(0, length, 0), btVector3(0, 0.7f, 0));
    drawLine(origin, origin + basis * btVector3(0, 0, length), btVector3(0, 0, 0.7f));
}
