/*
 * Binds global script functions to the engine's text font, overlay layers, on-screen keyboard and
 * debug renderer. Each binding pairs a declaration, which lists argument and result types, with a
 * body that reads inv.arg by position and writes inv.ret, so the indices in a body must follow its
 * declaration. The bodies keep no state of their own: text settings go to the one TextureFont that
 * EngineManager returns, and debug shapes pass through a shared helper that resets the depth-test
 * switch. Font and scene renderer may be missing and are checked before use.
 */
#include "engine/app/TextAndDebugDrawScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/app/EngineManager.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptUtil.h"
#include "platform/ios/ImeUtil.h"

#include <cctype>
#include <cmath>

namespace TextAndDebugDrawScriptFunctions
{
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
// VoidType in an argument slot lets the script pass a value of another type or leave it out; the
// body then has to inspect the type itself.
constexpr int32_t Any = Value::VoidType;

// One list means arguments without results; with two lists the results come first. A
// namespace-scope const normally has internal linkage, so the extern declarations in the header
// are what make these names visible elsewhere.
const MethodDeclaration renderText({F, F, F, S});
const MethodDeclaration renderText3D({F, F, F, F, F, F, F, S});
const MethodDeclaration setTextColor({F, F, F, F});
const MethodDeclaration setTextLineBounds({I, I});
const MethodDeclaration setTextBold({B});
const MethodDeclaration setTextAlignment({I});
const MethodDeclaration setTextVerticalAlignment({I});
const MethodDeclaration setTextWrapWidth({F, Any});
const MethodDeclaration setTextWidthScale({F});
const MethodDeclaration setTextLineHeightScale({F});
const MethodDeclaration getTextWidth({F}, {F, S});
const MethodDeclaration getTextHeight({F, I}, {F, S});
const MethodDeclaration getTextLength({I}, {F, S, I});
const MethodDeclaration getTextLineLength({I}, {F, S, F});
const MethodDeclaration getText3DWidth({F}, {F, S});
const MethodDeclaration getText3DHeight({F, I}, {F, S});
const MethodDeclaration getText3DLength({I}, {F, S, I});
const MethodDeclaration getText3DLineLength({I}, {F, S, F});
const MethodDeclaration getCanRenderUnicode({B}, {I});
const MethodDeclaration replaceUnrenderableCharacters({S}, {S});
const MethodDeclaration setTextDepthTestEnabled({B});
const MethodDeclaration setTextRenderOverlay({I});
const MethodDeclaration new2DLayer;
// The empty second list matters: {B} alone would declare a boolean argument instead of a boolean
// result.
const MethodDeclaration imeIsSupported({B}, {});
const MethodDeclaration imeOpen({B}, {S, S, S, S, S, I});
const MethodDeclaration imeIsOpen({B}, {});
const MethodDeclaration imeAbort;
const MethodDeclaration openNativeHelpMenu;
const MethodDeclaration imeIsComplete({B, B}, {});
const MethodDeclaration imeGetLastString({S}, {});
const MethodDeclaration imeGetCursorPos({I}, {});
const MethodDeclaration drawDebugPoint({F, F, F, F, F, F, F, Any});
const MethodDeclaration drawDebugLine({F, F, F, F, F, F, F, F, F, F, F, F, Any});
const MethodDeclaration drawDebugTriangle({F, F, F, F, F, F, F, F, F, F, F, F, F, B});
const MethodDeclaration drawDebugArrow({F, F, F, F, F, F, F, F, F, F, F, F, Any});

bool isFlagSet(const Value& value)
{
    // NaN is not equal to 0, so it counts as true.
    return WorldScriptUtil::readFlag(value, true);
}

// Returns the index of the matching name, so the order of the table is the numeric keyboard type
// and must stay in step with ImeUtilBase's values. "URL" matches the fourth entry and gives 3.
int32_t getKeyboardType(const char* name)
{
    // Only the script's text is lowered during the comparison, so the entries here must be
    // lowercase.
    static const char* const Names[] = {"normal", "search", "password", "url", "email", "numeric"};
    if (name == nullptr)
        return ImeUtilBase::KeyboardNormal;
    for (int32_t type = 0; type < static_cast<int32_t>(std::size(Names)); ++type) {
        const char* a = name;
        const char* b = Names[type];
        // Cannot run past the table entry, because a non-zero character does not match its
        // terminator. Without the cast, a negative char would reach tolower, which is undefined
        // behaviour.
        while (*a != 0 && std::tolower(static_cast<unsigned char>(*a)) == *b)
            ++a, ++b;
        // Both strings must end together, which rules out partial matches: "pass" stops with 'w'
        // next in "password", and "emails" stops with its 's' left over.
        if (*a == 0 && *b == 0)
            return type;
    }
    return ImeUtilBase::KeyboardNormal;
}
} // namespace TextAndDebugDrawScriptFunctions

namespace
{
using TextAndDebugDrawScriptFunctions::DebugCategory;
using TextAndDebugDrawScriptFunctions::isFlagSet;

TextureFont* font()
{
    return EngineManager::getInstance().getTextureFont();
}

// Reads a flag argument; a table's reference belongs to the body and is given back.
bool takeFlag(Value& value)
{
    // The flag is read before the release, while the value still holds its object.
    const bool on = isFlagSet(value);
    if (value.m_type == Value::ObjectType)
        LuaScriptSystem::getInstance()->releaseValue(value);
    return on;
}

void Global_renderText(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->renderText(false, inv.arg[3].s, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

void Global_renderText3D(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->renderText3D(false, inv.arg[7].s, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f,
                        inv.arg[5].f, inv.arg[6].f);
}

void Global_setTextColor(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextColor(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
}

void Global_setTextLineBounds(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextLineBounds(inv.arg[0].i, inv.arg[1].i);
}

void Global_setTextBold(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextBold(inv.arg[0].b != 0);
}

void Global_setTextAlignment(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextAlignment(inv.arg[0].i);
}

void Global_setTextVerticalAlignment(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextVerticalAlignment(inv.arg[0].i);
}

void Global_setTextWrapWidth(MethodInvocation& inv)
{
    // Taken before the font is checked, so that a table passed as the flag is given back even when
    // there is no font. A missing flag reads as true.
    const bool breakAnywhere = takeFlag(inv.arg[1]);
    if (TextureFont* f = font())
        f->setTextWrapWidth(inv.arg[0].f, breakAnywhere);
}

void Global_setTextWidthScale(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextWidthScale(inv.arg[0].f);
}

void Global_setTextLineHeightScale(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextLineHeightScale(inv.arg[0].f);
}

// Shared by the flat and 3D script functions, which differ only in is3D. Without a font the result
// slot is not written.
void textWidth(MethodInvocation& inv, bool is3D)
{
    if (TextureFont* f = font())
        inv.ret[0].setFloat(f->getTextWidth(is3D, false, inv.arg[1].s, inv.arg[0].f));
}

// Gives two results, the height and the number of lines. The font reports the line count through
// its lines parameter, so the height call must run before ret[1] is filled.
void textHeight(MethodInvocation& inv, bool is3D)
{
    TextureFont* f = font();
    if (f == nullptr)
        return;
    uint32_t lines = 0;
    inv.ret[0].setFloat(f->getTextHeight(is3D, false, inv.arg[1].s, lines, inv.arg[0].f));
    inv.ret[1].setInt(static_cast<int32_t>(lines));
}

// The line count is tested as signed and then passed on as unsigned: -3 becomes 1, where an
// unsigned test would let it through as 4294967293.
void textLength(MethodInvocation& inv, bool is3D)
{
    // Fewer than one line counts as one.
    const uint32_t lines = inv.arg[2].i < 1 ? 1u : inv.arg[2].u;
    if (TextureFont* f = font())
        inv.ret[0].setInt(static_cast<int32_t>(f->getTextLength(is3D, false, inv.arg[1].s, lines, inv.arg[0].f)));
}

void textLineLength(MethodInvocation& inv, bool is3D)
{
    if (TextureFont* f = font())
        inv.ret[0].setInt(static_cast<int32_t>(f->getTextLineLength(is3D, false, inv.arg[1].s, inv.arg[0].f, inv.arg[2].f)));
}

void Global_getTextWidth(MethodInvocation& inv)
{
    textWidth(inv, false);
}

void Global_getTextHeight(MethodInvocation& inv)
{
    textHeight(inv, false);
}

void Global_getTextLength(MethodInvocation& inv)
{
    textLength(inv, false);
}

void Global_getTextLineLength(MethodInvocation& inv)
{
    textLineLength(inv, false);
}

void Global_getText3DWidth(MethodInvocation& inv)
{
    textWidth(inv, true);
}

void Global_getText3DHeight(MethodInvocation& inv)
{
    textHeight(inv, true);
}

void Global_getText3DLength(MethodInvocation& inv)
{
    textLength(inv, true);
}

void Global_getText3DLineLength(MethodInvocation& inv)
{
    textLineLength(inv, true);
}

// Without a font the answer is true only for line feed (10) and carriage return (13), so code
// point 65 gives false.
void Global_getCanRenderUnicode(MethodInvocation& inv)
{
    const uint32_t codePoint = inv.arg[0].u;
    const TextureFont* f = font();
    inv.ret[0].setBool(f != nullptr ? f->hasGlyph(codePoint) : codePoint == '\n' || codePoint == '\r');
}

void Global_replaceUnrenderableCharacters(MethodInvocation& inv)
{
    const TextureFont* f = font();
    if (f == nullptr)
        return;
    char* out = nullptr;
    f->replaceUnrenderableCharacters(inv.arg[0].s, 0x25A1, out);
    inv.ret[0].m_type = Value::StringType;
    // Marks the string as belonging to the result, so this body must neither free the buffer nor
    // keep the pointer.
    inv.ret[0].m_ownsBuffer = 1;
    inv.ret[0].s = out;
}

void Global_setTextDepthTestEnabled(MethodInvocation& inv)
{
    if (TextureFont* f = font())
        f->setTextDepthTestEnabled(inv.arg[0].b != 0);
}

// Id 0 selects no overlay and is not an error. An id that finds no entity, or one of another
// class, logs a warning and also passes null, rather than leaving the font with its earlier
// target.
void Global_setTextRenderOverlay(MethodInvocation& inv)
{
    TextureFont* f = font();
    const uint32_t id = inv.arg[0].u;
    const void* target = nullptr;
    if (id != 0) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (entity != nullptr && entity->isOfClass(EntityClassId::RenderOverlay))
            target = entity;
        else
            LogManager::getInstance().printWarning("Warning: Invalid render overlay %d in setTextRenderOverlay\n",
                                                   inv.arg[0].i);
    }
    if (f != nullptr)
        f->setTextRenderOverlay(target);
}

// What is drawn after this lies above what was drawn before.
void Global_new2DLayer(MethodInvocation&)
{
    EngineManager& engine = EngineManager::getInstance();
    SceneRenderer* renderer = engine.getSceneRenderer();
    if (renderer == nullptr)
        return;
    RenderContext& context = renderer->getRenderContext();
    // Overlays go first and the text is flushed after them into the same context, so a layer's
    // text lies above its overlays. Either part may be missing without stopping the other.
    if (TextureOverlayRenderer* overlays = engine.getOverlayRenderer())
        overlays->renderLayer(context);
    if (TextureFont* f = font())
        f->flushText(context);
}

void Global_imeIsSupported(MethodInvocation& inv)
{
    inv.ret[0].setBool(ImeUtil::isSupported());
}

// The fifth argument is a keyboard name and is turned into its number first; an unknown name asks
// for the normal keyboard rather than failing.
void Global_imeOpen(MethodInvocation& inv)
{
    const int32_t type = TextAndDebugDrawScriptFunctions::getKeyboardType(inv.arg[4].s);
    inv.ret[0].setBool(ImeUtil::open(inv.arg[0].s, inv.arg[1].s, inv.arg[2].s, inv.arg[3].s, type, inv.arg[5].u,
                                      &EngineManager::getInstance().getFontImeCharacterFilter()));
}

void Global_imeIsOpen(MethodInvocation& inv)
{
    inv.ret[0].setBool(ImeUtil::isOpen());
}

void Global_imeAbort(MethodInvocation&)
{
    ImeUtil::close();
}

void Global_openNativeHelpMenu(MethodInvocation&)
{
    LogManager::getInstance().printInfo("invoked openNativeHelpMenu!\n");
}

// Two results tell three states apart: not complete gives false, false; cancelled gives true,
// false; confirmed gives true, true. Tying the second to complete keeps it false until input has
// ended.
void Global_imeIsComplete(MethodInvocation& inv)
{
    bool cancelled = false;
    const bool complete = ImeUtil::isComplete(cancelled);
    inv.ret[0].setBool(complete);
    inv.ret[1].setBool(complete && !cancelled);
}

void Global_imeGetLastString(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::StringType;
    inv.ret[0].s = ImeUtil::getLastString().c_str();
}

void Global_imeGetCursorPos(MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(ImeUtil::getCursorPosition()));
}

// Adds through the debug renderer, into the batch without depth test when asked.
template <typename Add> void addDebugPrimitive(bool depthTest, Add add)
{
    // Callers that use takeFlag run it while building this call's arguments, so a table reference
    // is given back even when there is no renderer.
    SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
    if (renderer == nullptr)
        return;
    DebugRenderer& debug = renderer->getDebugRenderer();
    // The switch is state of the debug renderer, so it is set just for this one add. Whatever it
    // was before, it is false afterwards.
    if (!depthTest)
        debug.setNoDepthTest(true);
    // The callable runs before this function returns, which is why the bodies may capture their
    // local arrays by reference.
    add(debug);
    debug.setNoDepthTest(false);
}

void Global_drawDebugPoint(MethodInvocation& inv)
{
    const Value* a = inv.arg;
    const float position[3] = {a[0].f, a[1].f, a[2].f};
    const float color[4] = {a[3].f, a[4].f, a[5].f, a[6].f};
    addDebugPrimitive(takeFlag(inv.arg[7]),
                      [&](DebugRenderer& debug) { debug.addPoint(position, color, DebugCategory); });
}

// Scripts give three colour components for each end and no alpha; 1.0 is filled in, which is why
// the flag is at index 12 and not 14.
void Global_drawDebugLine(MethodInvocation& inv)
{
    const Value* a = inv.arg;
    const float start[3] = {a[0].f, a[1].f, a[2].f};
    const float startColor[4] = {a[3].f, a[4].f, a[5].f, 1.0f};
    const float end[3] = {a[6].f, a[7].f, a[8].f};
    const float endColor[4] = {a[9].f, a[10].f, a[11].f, 1.0f};
    addDebugPrimitive(takeFlag(inv.arg[12]),
                      [&](DebugRenderer& debug) { debug.addLine(start, startColor, end, endColor, DebugCategory); });
}

// One colour with alpha is read and repeated for all three corners. The flag is declared as a
// plain boolean, unlike in the other debug shapes, so it is read directly without takeFlag.
void Global_drawDebugTriangle(MethodInvocation& inv)
{
    const Value* a = inv.arg;
    const float p0[3] = {a[0].f, a[1].f, a[2].f};
    const float p1[3] = {a[3].f, a[4].f, a[5].f};
    const float p2[3] = {a[6].f, a[7].f, a[8].f};
    const float color[4] = {a[9].f, a[10].f, a[11].f, a[12].f};
    addDebugPrimitive(a[13].b != 0, [&](DebugRenderer& debug) {
        debug.addTriangle(p0, color, p1, color, p2, color, DebugCategory);
    });
}

// The length is measured before scaling and passed separately, so the renderer gets both a unit
// direction and the real length. For (0, 3, 4) squared is 25, length is 5 and the direction
// becomes (0, 0.6, 0.8).
void Global_drawDebugArrow(MethodInvocation& inv)
{
    const Value* a = inv.arg;
    const float origin[3] = {a[0].f, a[1].f, a[2].f};
    float direction[3] = {a[3].f, a[4].f, a[5].f};
    const float side[3] = {a[6].f, a[7].f, a[8].f};
    const float color[4] = {a[9].f, a[10].f, a[11].f, 1.0f};
    const float squared = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // The limit below applies to the squared length and so means a length of 0.001. (0.0005, 0, 0)
    // gives 2.5e-7 and stays undivided; a zero direction escapes division by zero the same way.
    const float length = std::sqrt(squared);
    // A very short direction is handed on as it is rather than blown up.
    if (squared > 1e-6f)
        for (float& d : direction)
            d /= length;
    addDebugPrimitive(takeFlag(inv.arg[12]), [&](DebugRenderer& debug) {
        debug.addArrow(origin, direction, side, color, DebugCategory, length);
    });
}
} // namespace

// Each name here has a declaration and a Global_ body above. A new function needs all three,
// together with its extern declaration and SCRIPT_DECLARE_ENTRY line in the header.
SCRIPT_GLOBAL_FUNCTION(renderText, TextAndDebugDrawScriptFunctions::renderText)
SCRIPT_GLOBAL_FUNCTION(renderText3D, TextAndDebugDrawScriptFunctions::renderText3D)
SCRIPT_GLOBAL_FUNCTION(setTextColor, TextAndDebugDrawScriptFunctions::setTextColor)
SCRIPT_GLOBAL_FUNCTION(setTextLineBounds, TextAndDebugDrawScriptFunctions::setTextLineBounds)
SCRIPT_GLOBAL_FUNCTION(setTextBold, TextAndDebugDrawScriptFunctions::setTextBold)
SCRIPT_GLOBAL_FUNCTION(setTextAlignment, TextAndDebugDrawScriptFunctions::setTextAlignment)
SCRIPT_GLOBAL_FUNCTION(setTextVerticalAlignment, TextAndDebugDrawScriptFunctions::setTextVerticalAlignment)
SCRIPT_GLOBAL_FUNCTION(setTextWrapWidth, TextAndDebugDrawScriptFunctions::setTextWrapWidth)
SCRIPT_GLOBAL_FUNCTION(setTextWidthScale, TextAndDebugDrawScriptFunctions::setTextWidthScale)
SCRIPT_GLOBAL_FUNCTION(setTextLineHeightScale, TextAndDebugDrawScriptFunctions::setTextLineHeightScale)
SCRIPT_GLOBAL_FUNCTION(getTextWidth, TextAndDebugDrawScriptFunctions::getTextWidth)
SCRIPT_GLOBAL_FUNCTION(getTextHeight, TextAndDebugDrawScriptFunctions::getTextHeight)
SCRIPT_GLOBAL_FUNCTION(getTextLength, TextAndDebugDrawScriptFunctions::getTextLength)
SCRIPT_GLOBAL_FUNCTION(getTextLineLength, TextAndDebugDrawScriptFunctions::getTextLineLength)
SCRIPT_GLOBAL_FUNCTION(getText3DWidth, TextAndDebugDrawScriptFunctions::getText3DWidth)
SCRIPT_GLOBAL_FUNCTION(getText3DHeight, TextAndDebugDrawScriptFunctions::getText3DHeight)
SCRIPT_GLOBAL_FUNCTION(getText3DLength, TextAndDebugDrawScriptFunctions::getText3DLength)
SCRIPT_GLOBAL_FUNCTION(getText3DLineLength, TextAndDebugDrawScriptFunctions::getText3DLineLength)
SCRIPT_GLOBAL_FUNCTION(getCanRenderUnicode, TextAndDebugDrawScriptFunctions::getCanRenderUnicode)
SCRIPT_GLOBAL_FUNCTION(replaceUnrenderableCharacters, TextAndDebugDrawScriptFunctions::replaceUnrenderableCharacters)
SCRIPT_GLOBAL_FUNCTION(setTextDepthTestEnabled, TextAndDebugDrawScriptFunctions::setTextDepthTestEnabled)
SCRIPT_GLOBAL_FUNCTION(setTextRenderOverlay, TextAndDebugDrawScriptFunctions::setTextRenderOverlay)
SCRIPT_GLOBAL_FUNCTION(new2DLayer, TextAndDebugDrawScriptFunctions::new2DLayer)
SCRIPT_GLOBAL_FUNCTION(imeIsSupported, TextAndDebugDrawScriptFunctions::imeIsSupported)
SCRIPT_GLOBAL_FUNCTION(imeOpen, TextAndDebugDrawScriptFunctions::imeOpen)
SCRIPT_GLOBAL_FUNCTION(imeIsOpen, TextAndDebugDrawScriptFunctions::imeIsOpen)
SCRIPT_GLOBAL_FUNCTION(imeAbort, TextAndDebugDrawScriptFunctions::imeAbort)
SCRIPT_GLOBAL_FUNCTION(openNativeHelpMenu, TextAndDebugDrawScriptFunctions::openNativeHelpMenu)
SCRIPT_GLOBAL_FUNCTION(imeIsComplete, TextAndDebugDrawScriptFunctions::imeIsComplete)
SCRIPT_GLOBAL_FUNCTION(imeGetLastString, TextAndDebugDrawScriptFunctions::imeGetLastString)
SCRIPT_GLOBAL_FUNCTION(imeGetCursorPos, TextAndDebugDrawScriptFunctions::imeGetCursorPos)
SCRIPT_GLOBAL_FUNCTION(drawDebugPoint, TextAndDebugDrawScriptFunctions::drawDebugPoint)
SCRIPT_GLOBAL_FUNCTION(drawDebugLine, TextAndDebugDrawScriptFunctions::drawDebugLine)
SCRIPT_GLOBAL_FUNCTION(drawDebugTriangle, TextAndDebugDrawScriptFunctions::drawDebugTriangle)
SCRIPT_GLOBAL_FUNCTION(drawDebugArrow, TextAndDebugDrawScriptFunctions::drawDebugArrow)
