#include "engine/densitymap/DensityMap.h"

#include "base/io/FileManager.h"
#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "base/string/StringUtil.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/update/UpdateableManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
const char* const TwinExtensions[] = {".bdm", ".brle"};

template <typename T, typename Pred> void eraseIf(std::vector<T>& list, Pred pred)
{
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}
} // namespace

DensityMap::DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc, StreamQueue* queue)
    : Resource(name, typeId, queue), m_fileName(name != nullptr ? name : "")
{
    const DensityMapDesc layout = desc != nullptr ? *desc : DensityMapDesc();
    m_chunked = layout.bitVector == 0;
    m_numChannels = layout.numChannels;
    m_numTypeIndexChannels = layout.numTypeIndexChannels;
    // Bad layouts keep their counts (and refuse storage); the masks stay defined.
    m_channelMask = m_numChannels < 32 ? (1u << m_numChannels) - 1 : ~0u;
    m_typeIndexMask = m_numTypeIndexChannels < 32 ? (1u << m_numTypeIndexChannels) - 1 : ~0u;
    if (m_chunked) {
        m_numCompressionRanges = layout.numCompressionRanges;
        const uint32_t used = std::min(m_numCompressionRanges > 0 ? m_numCompressionRanges - 1 : 0,
                                       DensityMapDesc::MaxCompressionFirstChannels);
        std::copy_n(layout.compressionRangeFirstChannel, used, m_compressionRangeFirstChannel);
        m_polygonRoundingMode = RoundingVertexOperations;
    } else {
        m_numCompressionRanges = 0;
        m_polygonRoundingMode = RoundingNearestExpand;
    }
}

DensityMap::~DensityMap()
{
    for (const DirtyListenerEntry& entry : m_dirtyListeners)
        entry.listener->onDensityMapDeleted(this);
    tellDeletedListeners();
    if (m_updateRegistered)
        UpdateableManager::getInstance().removeUpdateable(this);
    resetStreaming();
    DensityMap::unload();
}

void DensityMap::tellDeletedListeners()
{
    // Emptied first: a listener told of the storage's end forgets the map without leaving.
    std::vector<DeletedListener*> listeners;
    listeners.swap(m_deletedListeners);
    for (DeletedListener* listener : listeners)
        listener->onDensityMapDeleted(this);
}

bool DensityMap::hasValidChannelLayout() const
{
    if (m_numChannels == 0 || m_numChannels > DensityMapDesc::MaxChannels || m_numTypeIndexChannels > m_numChannels)
        return false;
    return !m_chunked ||
           ChunkedBitSquare::isValidLayout(m_numChannels, m_numCompressionRanges, m_compressionRangeFirstChannel);
}

void DensityMap::reportInvalidChannelLayout() const
{
    LogManager::getInstance().printError("Error: DensityMap '%s' has an invalid channel layout.\n", getName().c_str());
}

bool DensityMap::load()
{
    return load(nullptr);
}

bool DensityMap::load(const char* fileName)
{
    if (!hasValidChannelLayout()) {
        reportInvalidChannelLayout();
        return false;
    }
    const char* name = fileName != nullptr ? fileName : m_fileName.c_str();
    const char* path = resolveFilename(name);
    ScopedFile file(path);
    if (path != name)
        delete[] path;
    if (!file.readAll(m_fileData)) {
        m_fileData.clear();
        return false;
    }
    setLoaded(true);
    return true;
}

void DensityMap::unload()
{
    tellDeletedListeners();
    delete m_store;
    m_store = nullptr;
    delete m_bitVector;
    m_bitVector = nullptr;
    m_fileData.clear();
    setLoaded(false);
}

bool DensityMap::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    setStreamingState(StateFinished);
    return true;
}

void DensityMap::update(float)
{
    if (m_store != nullptr)
        m_store->compact(1);
}

const char* DensityMap::resolveFilename(const char* name)
{
    for (const char* extension : TwinExtensions)
        if (StringUtil::endsWithNoCase(name, extension))
            return name;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return name;
    const std::string stem(name, static_cast<size_t>(dot - name));
    for (const char* extension : TwinExtensions) {
        const std::string candidate = stem + extension;
        if (FileManager::getInstance().fileExists(candidate.c_str()))
            return StringUtil::duplicate(candidate.c_str());
    }
    return name;
}

bool DensityMap::create(uint32_t width, uint32_t height, bool fillWithOnes)
{
    if (isLoaded())
        return false;
    if (!hasValidChannelLayout()) {
        reportInvalidChannelLayout();
        return false;
    }
    if (m_chunked) {
        if (width != height) {
            LogManager::getInstance().printError("DensityMap: ChunkedBitSquare format requires square dimensions.\n");
            return false;
        }
        auto* store = new ChunkedBitSquare(m_numChannels, m_numCompressionRanges, m_compressionRangeFirstChannel);
        if (!store->create(width, fillWithOnes)) {
            delete store;
            return false;
        }
        delete m_store;
        m_store = store;
        m_width = m_height = store->getSide();
        if (!m_updateRegistered) {
            UpdateableManager::getInstance().addUpdateable(this);
            m_updateRegistered = true;
        }
    } else {
        const uint64_t numBits = uint64_t(width) * height * m_numChannels;
        if (numBits > UINT32_MAX)
            return false;
        auto* bits = new BitVector(uint32_t(numBits), true, fillWithOnes ? 1 : 0);
        if (bits->isEmpty()) {
            delete bits;
            return false;
        }
        delete m_bitVector;
        m_bitVector = bits;
        m_width = width;
        m_height = height;
    }
    setLoaded(true);
    return true;
}

bool DensityMap::hasData() const
{
    return m_chunked ? m_store != nullptr && !m_store->isEmpty() : m_bitVector != nullptr;
}

void DensityMap::addDirtyListener(DirtyListener* listener, uint8_t includeTypeIndexChanges, uint32_t firstChannel,
                                  uint32_t numChannels)
{
    m_dirtyListeners.push_back({listener, includeTypeIndexChanges, firstChannel, firstChannel + numChannels});
}

void DensityMap::removeDirtyListener(DirtyListener* listener)
{
    eraseIf(m_dirtyListeners, [listener](const DirtyListenerEntry& e) { return e.listener == listener; });
}

void DensityMap::addDeletedListener(DeletedListener* listener)
{
    m_deletedListeners.push_back(listener);
}

void DensityMap::removeDeletedListener(DeletedListener* listener)
{
    eraseIf(m_deletedListeners, [listener](const DeletedListener* l) { return l == listener; });
}

void DensityMap::notifyChanged(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t firstChannel,
                               uint32_t numChannels, uint32_t changedTypesMask, uint8_t typeChanged, uint8_t immediate,
                               uint8_t notifyTypeListeners)
{
    const bool touchesType = firstChannel < m_numTypeIndexChannels || typeChanged != 0;
    const uint32_t endChannel = firstChannel + numChannels;
    for (const DirtyListenerEntry& entry : m_dirtyListeners) {
        // Empty ranges overlap nothing.
        const bool overlap = std::max(firstChannel, entry.firstChannel) < std::min(endChannel, entry.endChannel);
        bool hears;
        if (entry.includeTypeIndexChanges != 0)
            hears = notifyTypeListeners != 0 && (touchesType || overlap);
        else
            hears = overlap;
        if (hears)
            entry.listener->onDensityMapChanged(this, x0, y0, x1, y1, changedTypesMask, immediate);
    }
}
