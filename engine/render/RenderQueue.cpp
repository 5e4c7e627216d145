#include "engine/render/RenderQueue.h"

#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"

bool RenderQueue::createUserConstantBuffers(IRenderDevice& device)
{
    if (m_userConstantBufferPointers[0] != nullptr)
        return true;
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
        ConstantBufferDesc desc;
        desc.size = BxMaterial::SmallestUserConstantSize << i;
        m_userConstantBuffers[i] = device.createConstantBuffer(desc);
        if (m_userConstantBuffers[i] == nullptr || m_userConstantBuffers[i]->getSize() != desc.size) {
            LogManager::getInstance().printError("Error: Failed to create the user constant buffer of %u bytes.\n",
                                                 desc.size);
            for (auto& buffer : m_userConstantBuffers)
                buffer.reset();
            return false;
        }
    }
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i)
        m_userConstantBufferPointers[i] = m_userConstantBuffers[i].get();
    return true;
}
