#pragma once

#include "base/render/IShaderProgramSource.h"

#include <cstdint>
#include <memory>
#include <string>

class Console;
class ICommandBuffer;
class IConstantBuffer;
class IProgramObject;
class IRenderDevice;
class IVertexBuffer;
class IVertexDeclaration;
class TextureFont;

// Draws the console over the frame while it is open or fading: a translucent grey band
// across the top of the screen through "console.cg" and, on it, the newest lines with the
// prompt through the engine font. The device objects are made by the first drawn frame and
// kept until releaseRenderResources; a frame after the first allocates nothing.
class ConsoleRenderer
{
public:
    static constexpr uint32_t VertexCount = 6;
    static constexpr uint32_t VertexBufferSize = VertexCount * 3 * sizeof(float);
    static constexpr uint32_t ConstantBufferSize = 16 * sizeof(float);
    static constexpr float TextX = 0.025f;
    static constexpr float TextY = 0.955f;
    static constexpr float TextSize = 0.02f;
    // The line-height scale the application gives the font; the band's height relies on it.
    static constexpr float LineHeightScale = 1.1f;

    ConsoleRenderer();
    ~ConsoleRenderer();
    ConsoleRenderer(const ConsoleRenderer&) = delete;
    ConsoleRenderer& operator=(const ConsoleRenderer&) = delete;

    // One frame of the console, frame time in milliseconds; nothing while the console is
    // closed and not fading. Without the program (a failed load is kept) the band is left
    // out and the text is still drawn.
    void render(Console& console, TextureFont& font, float frameTime);
    // Forgets the program (the shader manager keeps it) and deletes the other objects; the
    // next drawn frame makes them again, a failed load included.
    void releaseRenderResources();

    // The frame up to the font: the resources, the fade, the text (left in getFrameText) and
    // the band. False when the console is not drawn this frame.
    bool renderBand(Console& console, float frameTime);

    // The band's height in screen units: the visible lines, plus the prompt's row when input
    // is enabled, and a margin.
    static float getBandHeight(const Console& console);
    // The 16 floats of "ConsoleConstants": the first three columns of the band's transform
    // (scale y by the height and move it to the top, then the orthographic projection of
    // the unit box), then the colour.
    static void writeConstants(float* out, float bandHeight, float alpha);
    // "ConsoleConstants" as "console.cg" is loaded with: the transform's three rows, then the
    // colour.
    static void buildLayouts(ConstantBufferLayoutMap& layouts);

    IProgramObject* getProgram() const { return m_program; }
    IVertexBuffer* getVertexBuffer() const { return m_vertexBuffer.get(); }
    IVertexDeclaration* getVertexLayout() const { return m_vertexLayout.get(); }
    IConstantBuffer* getConstantBuffer() const { return m_constantBuffer.get(); }
    bool hasFailedLoad() const { return m_loadFailed; }
    const std::string& getFrameText() const { return m_text; }

private:
    void createResources(IRenderDevice& device);
    // Program, the 16 constant floats, vertex input and one draw.
    void drawBand(ICommandBuffer& commandBuffer, float bandHeight, float alpha);

    IProgramObject* m_program = nullptr; // owned by the shader manager
    std::unique_ptr<IVertexBuffer> m_vertexBuffer;
    std::unique_ptr<IVertexDeclaration> m_vertexLayout;
    std::unique_ptr<IConstantBuffer> m_constantBuffer;
    bool m_loadFailed = false;
    // The frame's text; its storage is reused by every frame.
    std::string m_text;
};
