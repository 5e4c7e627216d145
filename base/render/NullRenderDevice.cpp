/*
 * Makes resources that do no graphics work and keeps byte totals for them. Buffers hold a
 * reference back to the device and report their size as they come and go, so the device must
 * outlive them.
 */
#include "base/render/NullRenderDevice.h"

#include "base/log/LogManager.h"
#include "base/render/NullConstantBuffer.h"
#include "base/render/NullIndexBuffer.h"
#include "base/render/NullRenderWindow.h"
#include "base/render/NullTexture.h"
#include "base/render/NullVertexBuffer.h"
#include "base/render/NullVertexDeclaration.h"

NullRenderDevice::~NullRenderDevice()
{
    // The window is only forgotten here, not deleted.
    m_window = nullptr;
    m_liveTextures.clear();
}

bool NullRenderDevice::init(bool verbose)
{
    m_verbose = verbose ? 1 : 0;
    if (verbose)
        LogManager::getInstance().printInfo("Render System\n").printInfo("  Driver: NULL\n");
    return true;
}

void NullRenderDevice::getDisplayMode(uint32_t, uint32_t& width, uint32_t& height) const
{
    width = 1;
    height = 1;
}

// Goes through the virtual call, so a subclass that overrides getDisplayMode changes the desktop
// mode too.
void NullRenderDevice::getDesktopMode(uint32_t& width, uint32_t& height) const { getDisplayMode(0, width, height); }

// The caller owns the window, and the device keeps no pointer to it here.
IRenderWindow* NullRenderDevice::createRenderWindow(RenderWindowDesc&) { return new NullRenderWindow(); }

std::unique_ptr<ITextureObject> NullRenderDevice::createTexture(const TextureObjectDesc& desc)
{
    return std::make_unique<NullTexture>(desc, *this);
}

std::unique_ptr<IVertexBuffer> NullRenderDevice::createVertexBuffer(const BufferDesc& desc)
{
    return std::make_unique<NullVertexBuffer>(desc, *this);
}

std::unique_ptr<IIndexBuffer> NullRenderDevice::createIndexBuffer(const BufferDesc& desc)
{
    return std::make_unique<NullIndexBuffer>(desc, *this);
}

std::unique_ptr<IConstantBuffer> NullRenderDevice::createConstantBuffer(const ConstantBufferDesc& desc)
{
    return std::make_unique<NullConstantBuffer>(desc, *this);
}

std::unique_ptr<IVertexDeclaration> NullRenderDevice::createVertexDeclaration(const VertexDeclarationDesc& desc)
{
    return std::make_unique<NullVertexDeclaration>(desc);
}

// None comes after the four real counters in the enum, so it is filtered out before its value can
// serve as an index.
void NullRenderDevice::addMemory(NullMemoryCounter which, uint32_t bytes)
{
    if (which != NullMemoryCounter::None)
        m_counters[static_cast<int>(which)] += bytes;
}

// Needs the same counter and byte count as the matching addMemory, or the total drifts;
// NullBufferStorage stores both for this.
void NullRenderDevice::removeMemory(NullMemoryCounter which, uint32_t bytes)
{
    if (which != NullMemoryCounter::None)
        m_counters[static_cast<int>(which)] -= bytes;
}
