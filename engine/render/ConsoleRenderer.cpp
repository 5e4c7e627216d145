/*
 * Draws a console frame in two layers: a translucent band, made from one unit-square mesh
 * stretched by constants, then the text over it. A drawn frame first creates the GPU objects if
 * there is no program yet, then advances the fade and rebuilds the text, and only then draws, so
 * band and text share one fade value. Fade and text move on even without a device. A failed
 * program load blocks further attempts until the resources are released.
 */
#include "engine/render/ConsoleRenderer.h"

#include "base/console/Console.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix44.h"
#include "base/render/BufferDesc.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderUtil.h"
#include "base/render/VertexDeclarationDesc.h"
#include "engine/render/TextureFont.h"

namespace
{
// Two triangles covering the unit square; the constants place it.
constexpr float BandVertices[ConsoleRenderer::VertexCount * 3] = {
    0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
};
constexpr float BandGrey = 0.3f;
constexpr float TextBandMargin = 0.03f;
} // namespace

ConsoleRenderer::ConsoleRenderer() = default;

ConsoleRenderer::~ConsoleRenderer() = default;

// Heights are fractions of a screen one unit high. Ten visible lines with input enabled make 11
// rows, giving 11 * 0.02 * 1.1 + 0.03 = 0.272. With no rows the margin alone remains.
float ConsoleRenderer::getBandHeight(const Console& console)
{
    const int32_t rows = console.getVisibleLines() + (console.isInputEnabled() ? 1 : 0);
    return static_cast<float>(rows) * TextSize * LineHeightScale + TextBandMargin;
}

// Fills out[0] to out[15], so out needs room for ConstantBufferSize bytes, and the order has to
// match the entries in buildLayouts.
void ConsoleRenderer::writeConstants(float* out, float bandHeight, float alpha)
{
    Matrix44 projection;
    RenderUtil::createOrthographicMatrix(projection, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    // With row vectors, y becomes y * bandHeight + 1 - bandHeight: a height of 0.25 puts the
    // square's lower edge at 0.75 and its upper edge at 1.
    const Matrix44 place(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, bandHeight, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                         1.0f - bandHeight, 0.0f, 1.0f);
    Matrix44 transform;
    MathUtil::multiplyMatrix(transform, projection, place); // place first, then the projection
    // The shader takes the transform's columns as its rows.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            out[4 * column + row] = transform.m[4 * row + column];
    out[12] = BandGrey;
    out[13] = BandGrey;
    out[14] = BandGrey;
    out[15] = alpha;
}

void ConsoleRenderer::buildLayouts(ConstantBufferLayoutMap& layouts)
{
    ConstantBufferLayout layout("ConsoleConstants");
    layout.addEntry("modelViewProj", 3, 4, 0);
    layout.addEntry("color", 0, 4, 0);
    layout.finalize();
    layouts.emplace(layout.getName(), layout);
}

void ConsoleRenderer::createResources(IRenderDevice& device)
{
    ConstantBufferLayoutMap layouts;
    buildLayouts(layouts);
    IShaderProgramSource* source = IShaderProgramSource::getInstalled();
    m_program = nullptr;
    // A failed load is kept: trying again each frame would log the same error every frame.
    if (source == nullptr || !source->loadProgram("console.cg", layouts, m_program) || m_program == nullptr) {
        m_program = nullptr;
        m_loadFailed = true;
        return;
    }

    // A null object from here on is not retried next frame, because renderBand looks only at
    // m_program to decide on creation; it leaves the band out while one of them is null.
    BufferDesc vertices;
    vertices.initialData = BandVertices;
    vertices.size = VertexBufferSize;
    vertices.usage = BufferDesc::UsageStatic;
    vertices.debugName = "Console";
    m_vertexBuffer = device.createVertexBuffer(vertices);

    VertexDeclarationDesc declaration;
    declaration.numStreams = 1;
    declaration.stepFunctions[0] = 0;
    declaration.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT3;
    declaration.attributes[BX_ATTR_POSITION].stream = 0;
    m_vertexLayout = device.createVertexDeclaration(declaration);

    ConstantBufferDesc constants;
    constants.size = ConstantBufferSize;
    constants.initialData = nullptr;
    constants.usage = BufferDesc::UsageDynamic;
    m_constantBuffer = device.createConstantBuffer(constants);
}

void ConsoleRenderer::drawBand(ICommandBuffer& commandBuffer, float bandHeight, float alpha)
{
    // Mapped before any command is recorded, so a null result leaves the command buffer untouched.
    // The unmap has to come before the draw that reads these values.
    auto* constants = static_cast<float*>(m_constantBuffer->map());
    if (constants == nullptr)
        return;
    commandBuffer.setProgram(m_program);
    writeConstants(constants, bandHeight, alpha);
    m_constantBuffer->unmap();
    IVertexBuffer* buffers[1] = {m_vertexBuffer.get()};
    commandBuffer.setVertexBuffers(buffers, 1, m_vertexLayout.get());
    commandBuffer.setIndexBuffer(nullptr);
    commandBuffer.setConstantBuffer(0, m_constantBuffer.get());
    commandBuffer.draw(VertexCount, 0, PRIMITIVE_TRIANGLE_LIST);
}

bool ConsoleRenderer::renderBand(Console& console, float frameTime)
{
    if (!console.isOpen() && !console.isFading())
        return false;
    IRenderDevice* device = RenderDeviceManager::getInstance().getDevice();
    ICommandBuffer* commandBuffer = device != nullptr ? device->getMainCommandBuffer() : nullptr;
    if (device != nullptr && m_program == nullptr && !m_loadFailed)
        createResources(*device);

    console.advanceFade(frameTime);
    console.buildFrameText(frameTime, m_text);
    // A missing object drops only the band; the result stays true so that render still draws the
    // text.
    if (commandBuffer != nullptr && m_program != nullptr && m_vertexBuffer && m_vertexLayout && m_constantBuffer)
        drawBand(*commandBuffer, getBandHeight(console), console.getBackgroundAlpha() * console.getFade());
    return true;
}

void ConsoleRenderer::render(Console& console, TextureFont& font, float frameTime)
{
    // Has to run before the font calls: it fills m_text and updates the fade they read, and the
    // band must lie under the text.
    if (!renderBand(console, frameTime))
        return;
    font.setTextBold(false);
    font.setTextColor(1.0f, 1.0f, 1.0f, console.getFade());
    font.renderText(false, m_text.c_str(), TextX, TextY, TextSize);
    // The font keeps its colour between calls, so opaque white is put back to stop the console's
    // fade from carrying over to other text.
    font.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void ConsoleRenderer::releaseRenderResources()
{
    m_loadFailed = false;
    m_program = nullptr;
    m_vertexLayout.reset();
    m_vertexBuffer.reset();
    m_constantBuffer.reset();
}
