/*
 * Overrides the buffer binding and draw calls of NullCommandBuffer so that each appends one
 * Command to a public list, which a test reads back after the drawing code has run. Bindings and
 * draws share that list, so a test can also check that a buffer was bound before the draw that
 * needs it. Calls not overridden here leave no entry.
 */
#pragma once

// A command buffer that keeps the binding and draw calls it is given, in order, for tests
// that check what a geometry asks the device to do.

#include "base/render/NullCommandBuffer.h"

#include <vector>

namespace scenetest
{
class RecordingCommandBuffer : public NullCommandBuffer
{
public:
    enum class Kind
    {
        SetVertexBuffers,
        SetIndexBuffer,
        Draw,
        DrawInstanced
    };

    // One struct serves all kinds, so check kind first: a field its call does not take keeps the
    // default, as instanceCount stays 0 for a plain Draw.
    struct Command
    {
        Kind kind;
        std::vector<IVertexBuffer*> vertexBuffers;
        IVertexDeclaration* declaration = nullptr;
        IIndexBuffer* indexBuffer = nullptr;
        uint32_t count = 0;
        uint32_t start = 0;
        uint32_t instanceCount = 0;
        uint32_t baseInstance = 0;
        PrimitiveType type = PRIMITIVE_TRIANGLE_LIST;
    };

    void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count, IVertexDeclaration* declaration) override
    {
        Command c{Kind::SetVertexBuffers};
        // The pointers are copied out because the caller's array need not outlive the call; the
        // buffers themselves are not owned.
        c.vertexBuffers.assign(buffers, buffers + count);
        c.declaration = declaration;
        commands.push_back(c);
    }
    void setIndexBuffer(IIndexBuffer* buffer) override
    {
        Command c{Kind::SetIndexBuffer};
        c.indexBuffer = buffer;
        commands.push_back(c);
    }
    void draw(uint32_t count, uint32_t start, PrimitiveType type) override
    {
        Command c{Kind::Draw};
        c.count = count;
        c.start = start;
        c.type = type;
        commands.push_back(c);
    }
    void drawInstanced(uint32_t count, uint32_t start, uint32_t instanceCount, uint32_t baseInstance,
                       PrimitiveType type) override
    {
        Command c{Kind::DrawInstanced};
        c.count = count;
        c.start = start;
        c.instanceCount = instanceCount;
        c.baseInstance = baseInstance;
        c.type = type;
        commands.push_back(c);
    }

    std::vector<Command> commands;
};
} // namespace scenetest
