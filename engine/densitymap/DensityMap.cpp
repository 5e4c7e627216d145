/*
 * Holds a grid of texel values in one of two storages fixed by the constructor, a ChunkedBitSquare
 * or a flat BitVector, and moves it between memory and files. Loading and creating check the
 * channel layout first, then put the storage in place, set the dimensions and raise the loaded
 * flag; unloading tells the deletion listeners and frees the storage. Saves, direct or from a
 * snapshot, pass through one shared order keyed by path, in which a sequence number drawn at
 * snapshot time decides whose content stays. A background save takes two calls: one takes the
 * snapshot, the next hands it to the queue.
 */
#include "engine/densitymap/DensityMap.h"

#include "base/2d/Image.h"
#include "base/io/FileManager.h"
#include "base/io/RLEUtil.h"
#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "base/string/StringUtil.h"
#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/update/UpdateableManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <mutex>
#include <cstring>
#include <string>

namespace
{
// The order is a priority: resolveFilename tries the entries from the left, so a BDM file wins
// over a brle file of the same base name.
const char* const TwinExtensions[] = {".bdm", ".brle"};
const char* const BdmExtension = ".bdm";
const char* const BrleExtension = ".brle";

// The last '.' of the file part (a '.' of a folder name is no extension), or npos.
size_t extensionDot(const std::string& name)
{
    // In "maps.v2/ground" the last dot is at 4 and the slash at 7, so there is no extension; in
    // "maps.v2/ground.png" the dot at 14 lies behind the slash and counts. Only '/' is taken as a
    // folder separator.
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

bool fileExists(const std::string& path)
{
    return FileManager::getInstance().fileExists(path.c_str());
}

// Saves of one file never overlap: they share its temporary sibling. A save whose snapshot
// is older than the one the file already holds writes nothing.
struct SaveOrder
{
    // One lock for all paths, held while a file is written, so saves to different files wait for
    // each other too.
    std::mutex mutex;
    // The highest sequence written so far, per path string.
    std::map<std::string, uint64_t> written;
    // Starts at 1 so that the 0 of a path never written is older than any snapshot. Atomic because
    // numbers are drawn without holding the mutex.
    std::atomic<uint64_t> next{1};
};

SaveOrder& saveOrder()
{
    // Built on first use, which the language makes safe when two threads get here at once.
    static SaveOrder order;
    return order;
}

template <typename Write> bool saveInOrder(const std::string& path, uint64_t sequence, Write write)
{
    SaveOrder& order = saveOrder();
    std::lock_guard<std::mutex> lock(order.mutex);
    uint64_t& latest = order.written[path];
    // If snapshots 5 and 6 go to one path and 6 is written first, 5 finds latest at 6 and is
    // dropped. That counts as success, since the file holds newer content already.
    if (sequence < latest)
        return true;
    // A failed write leaves latest as it was, so an older snapshot that is still waiting may yet
    // be written.
    if (!write())
        return false;
    latest = sequence;
    return true;
}

template <typename T, typename Pred> void eraseIf(std::vector<T>& list, Pred pred)
{
    // Removes every match and keeps the order of the rest, so one remove call undoes a double
    // registration.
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
    // Shifting a 32-bit value by 32 is undefined, hence the test. With 4 type channels the mask is
    // 15.
    m_typeIndexMask = m_numTypeIndexChannels < 32 ? (1u << m_numTypeIndexChannels) - 1 : ~0u;
    if (m_chunked) {
        m_numCompressionRanges = layout.numCompressionRanges;
        // Range 0 has no stored first channel, so 3 ranges copy 2 entries. The test for 0 keeps
        // the unsigned subtraction from wrapping, and the cap bounds the copy when the
        // descriptor's count is too large.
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
    // The dirty listeners hear of the deletion while the storage still exists. The loop walks the
    // member list itself, so a callback must not add or remove dirty listeners.
    for (const DirtyListenerEntry& entry : m_dirtyListeners)
        entry.listener->onDensityMapDeleted(this);
    tellDeletedListeners();
    if (m_updateRegistered)
        UpdateableManager::getInstance().removeUpdateable(this);
    // By now the map has left the update pass, so its storage is not freed while still registered
    // there.
    resetStreaming();
    // Calls this class's version by name. Its own call to tellDeletedListeners finds the list
    // already swapped out.
    DensityMap::unload();
}

void DensityMap::tellDeletedListeners()
{
    // Emptied first: a listener told of the storage's end forgets the map without leaving.
    std::vector<DeletedListener*> listeners;
    // The swap also lets a callback call removeDeletedListener without disturbing the loop below.
    listeners.swap(m_deletedListeners);
    for (DeletedListener* listener : listeners)
        listener->onDensityMapDeleted(this);
}

bool DensityMap::hasValidChannelLayout() const
{
    if (m_numChannels == 0 || m_numChannels > DensityMapDesc::MaxChannels || m_numTypeIndexChannels > m_numChannels)
        return false;
    // Compression ranges matter to chunked storage only; a bit vector map passes on its channel
    // counts alone.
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
    // A loaded map reports success without looking at fileName, so reading another file needs an
    // unload first.
    if (isLoaded())
        return true;
    // Checked before any file is opened, because the storage is built from these channel counts.
    if (!hasValidChannelLayout()) {
        reportInvalidChannelLayout();
        return false;
    }
    // A name passed in is used for this load only. m_fileName keeps the constructor's name, and a
    // later save without a name goes there.
    if (fileName == nullptr) {
        if (m_fileName.empty()) {
            LogManager::getInstance().printError("DensityMap: no filename for load\n");
            return false;
        }
        fileName = m_fileName.c_str();
    }
    // A copy: the name may be the map's own.
    const std::string name(fileName);
    if (!loadFromFile(name.c_str()))
        return false;
    setLoaded(true);
    // Registered last, once the storage is complete: the update pass may run on another thread.
    if (m_chunked && !m_updateRegistered) {
        UpdateableManager::getInstance().addUpdateable(this);
        // Stays set across unload, so a map that is loaded again is not registered twice.
        m_updateRegistered = true;
    }
    return true;
}

bool DensityMap::loadFromFile(const char* fileName)
{
    LogManager& log = LogManager::getInstance();
    const std::string name(fileName != nullptr ? fileName : "");
    // Exactly one of the three is filled for a non-empty name, and it selects the branch below.
    std::string bdmName, brleName, imageName;
    if (name.size() >= 5 && StringUtil::endsWithNoCase(name.c_str(), BrleExtension)) {
        brleName = name;
    } else if (name.size() >= 4 && StringUtil::endsWithNoCase(name.c_str(), BdmExtension)) {
        bdmName = name;
    } else {
        const size_t dot = extensionDot(name);
        if (dot != std::string::npos) {
            const std::string stem = name.substr(0, dot);
            // For "ground.png" with a "ground.bdm" beside it, the BDM file is read and the image
            // is never opened.
            if (fileExists(stem + BdmExtension))
                bdmName = stem + BdmExtension;
            else if (fileExists(stem + BrleExtension))
                brleName = stem + BrleExtension;
            else
                imageName = name;
        } else {
            imageName = name;
        }
    }

    if (!bdmName.empty()) {
        if (!m_chunked) {
            log.printError("Error: BDM file is not compatible with planar DensityMap storage format.\n");
            return false;
        }
        auto store =
            std::make_unique<ChunkedBitSquare>(m_numChannels, m_numCompressionRanges, m_compressionRangeFirstChannel);
        // The old store goes before the file is read, so a failed read leaves the map without
        // chunked storage.
        delete m_store;
        m_store = nullptr;
        if (!store->loadFromFile(bdmName.c_str())) {
            log.printError("Error: DensityMap failed to load BDM file.\n");
            return false;
        }
        // The side comes from the file, not from the map's earlier size.
        m_width = m_height = store->getSide();
        m_store = store.release();
        return true;
    }

    if (!brleName.empty()) {
        static const char* const failure = "Error: Failed to load DensityMap brle image '%s'.\n";
        BitVector* bits = nullptr;
        uint32_t width = 0, height = 0, bytesPerValue = 0;
        if (!RLEUtil::readFile(brleName.c_str(), bits, m_numChannels, width, height, bytesPerValue)) {
            // The reader fills a plain pointer, so whatever it left there is freed here on
            // failure; deleting null does nothing.
            delete bits;
            log.printError(failure, brleName.c_str());
            return false;
        }
        return adoptBitVector(std::unique_ptr<BitVector>(bits), width, height, brleName.c_str(), failure);
    }

    if (!imageName.empty()) {
        static const char* const failure = "Error: Failed to load DensityMap image '%s'.\n";
        const Image image(imageName.c_str(), 0, 0, false);
        // Multiplied in 64 bits so that the limit test sees the true size: 65536 x 65536 with one
        // channel would wrap to 0 in 32 bits.
        const uint64_t numBits = uint64_t(image.m_width) * image.m_height * m_numChannels;
        if (!image.isValid() || numBits > RLEUtil::MaxBits) {
            log.printError(failure, imageName.c_str());
            return false;
        }
        auto bits = std::make_unique<BitVector>(uint32_t(numBits), true, 0);
        uint32_t componentBits;
        if (image.m_componentType == ImageComponentType::UNSIGNED_BYTE)
            componentBits = 8;
        else if (image.m_componentType == ImageComponentType::UNSIGNED_SHORT)
            componentBits = 16;
        else {
            log.printError("DensityMap: unsupported image format.\n");
            return false;
        }
        const uint32_t components = image.m_numChannels;
        const uint32_t keptBits = std::min(components * componentBits, m_numChannels);
        // Rounds up to whole components. With 3 components of 8 bits and 10 channels, keptBits is
        // min(24, 10) = 10 and used is (10 + 7) / 8 = 2, so the third component is never read.
        const uint32_t used = (keptBits + componentBits - 1) / componentBits;
        const uint32_t componentBytes = componentBits / 8;
        const uint64_t numPixels = uint64_t(image.m_width) * image.m_height;
        // The loop below trusts this check: it steps through the data pixel by pixel without
        // testing for the end.
        if (uint64_t(components) * componentBytes * numPixels > image.m_dataSize) {
            log.printError(failure, imageName.c_str());
            return false;
        }
        const uint32_t keptMask = keptBits >= 32 ? ~0u : (1u << keptBits) - 1;
        const uint8_t* pixel = image.m_data;
        for (uint64_t i = 0; i < numPixels; ++i, pixel += components * componentBytes) {
            uint32_t value = 0;
            for (uint32_t j = 0; j < used; ++j) {
                const uint32_t component =
                    componentBytes == 1 ? pixel[j] : uint32_t(pixel[2 * j]) | uint32_t(pixel[2 * j + 1]) << 8;
                // Component 0 supplies the lowest bits. With 10 channels, 8-bit components 5 and 1
                // give 5 + 256 = 261. Two-byte components are put together low byte first,
                // whatever the host's byte order.
                value |= component << (j * componentBits);
            }
            value &= keptMask;
            // Texels lie row after row without padding, channel 0 first. With 10 channels, pixel 3
            // starts at bit 30. Channels beyond keptBits keep the 0 the vector was filled with.
            const uint64_t at = i * m_numChannels;
            for (uint32_t bit = 0; bit < keptBits; ++bit)
                bits->setBit(uint32_t(at + bit), ((value >> bit) & 1) != 0);
        }
        return adoptBitVector(std::move(bits), image.m_width, image.m_height, imageName.c_str(), failure);
    }

    // Reached only when the name is empty.
    log.printError("Error: DensityMap internal error.\n");
    return false;
}

bool DensityMap::adoptBitVector(std::unique_ptr<BitVector> bits, uint32_t width, uint32_t height, const char* source,
                                const char* failure)
{
    // A bit vector map takes any width and height and simply becomes the owner.
    if (!m_chunked) {
        delete m_bitVector;
        m_bitVector = bits.release();
        m_width = width;
        m_height = height;
        return true;
    }
    // Chunked storage needs a power-of-two square of 32 texels or more.
    const uint32_t square = std::min(width, height);
    if (square < ChunkedBitSquare::MinSide) {
        LogManager::getInstance().printError(failure, source);
        return false;
    }
    // A 1000 x 600 input has a shorter side of 600, which is cut to 512; the rest is dropped with
    // a warning.
    const uint32_t side = std::min(std::bit_floor(square), 1u << ChunkedBitSquare::MaxSizeShift);
    if (side != width || side != height)
        LogManager::getInstance().printWarning(
            "Warning: DensityMap chunked format requires a square input image. Using square sub data of '%s'.\n",
            source);
    auto store =
        std::make_unique<ChunkedBitSquare>(m_numChannels, m_numCompressionRanges, m_compressionRangeFirstChannel);
    // The input's full width is passed beside the side, since its rows may be longer than the
    // square being copied.
    if (!store->setFromBitVector(side, *bits, width)) {
        LogManager::getInstance().printError(failure, source);
        return false;
    }
    // Replaced only after the conversion succeeded, so a failure above keeps the old store.
    delete m_store;
    m_store = store.release();
    m_width = m_height = side;
    return true;
}

void DensityMap::unload()
{
    // Told before the deletes, so holders can let go of their pointers while the storage still
    // exists.
    tellDeletedListeners();
    delete m_store;
    m_store = nullptr;
    delete m_bitVector;
    m_bitVector = nullptr;
    setLoaded(false);
}

bool DensityMap::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    // There is nothing to do in steps, so the first call already finishes.
    setStreamingState(StateFinished);
    return true;
}

void DensityMap::update(float)
{
    // The map stays registered after unload, so an update can come when there is no store.
    if (m_store != nullptr)
        m_store->compact(1);
}

const char* DensityMap::resolveFilename(const char* name)
{
    for (const char* extension : TwinExtensions)
        if (StringUtil::endsWithNoCase(name, extension))
            return name;
    const std::string given(name);
    const size_t dot = extensionDot(given);
    if (dot == std::string::npos)
        return name;
    const std::string stem = given.substr(0, dot);
    for (const char* extension : TwinExtensions) {
        const std::string candidate = stem + extension;
        // This is the one path that allocates. A caller can tell it apart by comparing the result
        // with the pointer it passed in.
        if (fileExists(candidate))
            return StringUtil::duplicate(candidate.c_str());
    }
    return name;
}

void DensityMap::getSaveFilename(const char* fileName, std::string& out) const
{
    out.clear();
    // Only a null name falls back to the map's own; an empty string is an error. For a chunked map
    // "maps/ground.png" becomes "maps/ground.bdm".
    const std::string source = fileName != nullptr ? fileName : m_fileName;
    if (source.empty()) {
        LogManager::getInstance().printError("Error: No filename to save DensityMap.\n");
        return;
    }
    const size_t dot = extensionDot(source);
    out = source.substr(0, dot == std::string::npos ? source.size() : dot);
    out += m_chunked ? BdmExtension : BrleExtension;
}

bool DensityMap::saveToFile(const char* fileName)
{
    std::string path;
    getSaveFilename(fileName, path);
    if (path.empty())
        return false;
    // Drawn at the time of the call, so this save outranks any snapshot of the same path prepared
    // earlier, even one that reaches the file later.
    const uint64_t sequence = saveOrder().next.fetch_add(1);
    if (m_chunked)
        return m_store != nullptr &&
               saveInOrder(path, sequence, [&] { return m_store->saveToFile(path.c_str()); });
    return m_bitVector != nullptr && saveInOrder(path, sequence, [&] {
               return RLEUtil::writeFile(path.c_str(), *m_bitVector, m_width, m_height, m_numChannels);
           });
}

void DensityMap::prepareSaveToFile(const char* fileName)
{
    // A second call before the hand-over keeps the first snapshot; changes made in between are not
    // in it.
    if (m_pendingSaveHelper != nullptr)
        return;
    std::string path;
    getSaveFilename(fileName, path);
    if (path.empty())
        return;
    auto helper = std::make_unique<DensityMapSaveHelper>(path.c_str());
    // Numbered when the snapshot is taken, not when it is written, since the write may come much
    // later.
    helper->sequence = saveOrder().next.fetch_add(1);
    // Without storage neither branch runs; the helper stays empty and its save returns false.
    if (m_chunked && m_store != nullptr) {
        helper->bdmImage = m_store->writeBdm(helper->bdmLength, true);
    } else if (!m_chunked && m_bitVector != nullptr) {
        helper->width = m_width;
        helper->height = m_height;
        helper->numChannels = m_numChannels;
        helper->bitVectorCopy = std::make_unique<BitVector>();
        // A deep copy, so the map may be changed or unloaded while the save is running.
        helper->bitVectorCopy->copyFrom(*m_bitVector);
    }
    m_pendingSaveHelper = std::move(helper);
}

void DensityMap::savePreparedToFile(SaveHelper::Callback callback, void* userData)
{
    // Releasing gives up ownership and clears the pending slot, so the next prepareSaveToFile can
    // take a new snapshot.
    SaveHelperQueue::getInstance().startSave(m_pendingSaveHelper.release(), callback, userData);
}

DensityMap::DensityMapSaveHelper::DensityMapSaveHelper(const char* targetPath)
    : SaveHelper(targetPath, "DensityMapSaveHelper")
{
}

DensityMap::DensityMapSaveHelper::~DensityMapSaveHelper()
{
    // The save reads the snapshot, which goes with this part.
    waitForSave();
}

bool DensityMap::DensityMapSaveHelper::save(const char* targetPath)
{
    // At most one of the two snapshots is set, according to the map's storage form.
    if (bdmImage != nullptr)
        return saveInOrder(targetPath, sequence,
                           [&] { return ChunkedBitSquare::writeBdmBuffer(targetPath, bdmImage.get(), bdmLength); });
    if (bitVectorCopy != nullptr)
        return saveInOrder(targetPath, sequence, [&] {
            return RLEUtil::writeFile(targetPath, *bitVectorCopy, width, height, numChannels);
        });
    return false;
}

bool DensityMap::create(uint32_t width, uint32_t height, bool fillWithOnes)
{
    // Unlike load, which returns true here, a loaded map is refused, so existing content is not
    // replaced.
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
        // Built in a local first: on failure the map keeps its store and dimensions.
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
        // The vector's size is a 32-bit count. 65536 x 65536 texels with one channel need
        // 4294967296 bits, one more than fits, and are refused.
        if (numBits > UINT32_MAX)
            return false;
        auto* bits = new BitVector(uint32_t(numBits), true, fillWithOnes ? 1 : 0);
        // A vector that is empty after construction counts as a failure.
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

bool DensityMap::hasTexels() const
{
    // The order matters: hasData has shown that the bit vector exists before it is asked whether
    // it is empty.
    return hasData() && m_width > 0 && m_height > 0 && (m_chunked || !m_bitVector->isEmpty());
}

void DensityMap::addDirtyListener(DirtyListener* listener, uint8_t includeTypeIndexChanges, uint32_t firstChannel,
                                  uint32_t numChannels)
{
    // Stored as a half-open range: first channel 4 with 3 channels gives [4, 7). With 0 channels
    // the range overlaps nothing, and the listener can hear type changes only.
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
    // With 4 type channels, a change starting at channel 2 touches the type; one starting at
    // channel 4 does so only when typeChanged is set.
    const bool touchesType = firstChannel < m_numTypeIndexChannels || typeChanged != 0;
    const uint32_t endChannel = firstChannel + numChannels;
    for (const DirtyListenerEntry& entry : m_dirtyListeners) {
        // Empty ranges overlap nothing.
        const bool overlap = std::max(firstChannel, entry.firstChannel) < std::min(endChannel, entry.endChannel);
        bool hears;
        // For these listeners notifyTypeListeners is a master switch: at 0 they hear nothing, even
        // on overlap. At 1, a listener on [0, 4) hears a change of [4, 7) only if typeChanged is
        // set, since max(4, 0) is not below min(7, 4).
        if (entry.includeTypeIndexChanges != 0)
            hears = notifyTypeListeners != 0 && (touchesType || overlap);
        else
            hears = overlap;
        if (hears)
            entry.listener->onDensityMapChanged(this, x0, y0, x1, y1, changedTypesMask, immediate);
    }
}
