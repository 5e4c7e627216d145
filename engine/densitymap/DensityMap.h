#pragma once

#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/Resource.h"
#include "base/thread/SaveHelper.h"
#include "engine/update/Updateable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BitVector;
class ChunkedBitSquare;

// A grid of small unsigned texel values (type index in the low bits, value channels above),
// resource type 1, stored either chunked (square, per-frame recompressed) or as one bit
// vector; the form is fixed by the descriptor. Tells its change listeners exactly what
// changed and every holder of its storage when that storage goes.
class DensityMap : public Resource, public Updateable
{
public:
    class DirtyListener
    {
    public:
        virtual ~DirtyListener() = default;
        // Texels [x0, x1) x [y0, y1); changedTypesMask has bit (t - 1) mod 32 per type t.
        virtual void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                         uint32_t changedTypesMask, uint8_t immediate) = 0;
        virtual void onDensityMapDeleted(DensityMap* map) = 0;
    };

    // Told when the map's storage goes: on unload (a reload makes new storage) and deletion.
    class DeletedListener
    {
    public:
        virtual ~DeletedListener() = default;
        virtual void onDensityMapDeleted(DensityMap* map) = 0;
    };

    struct DirtyListenerEntry
    {
        DirtyListener* listener;
        uint8_t includeTypeIndexChanges;
        uint32_t firstChannel;
        // Exclusive.
        uint32_t endChannel;
    };

    // Polygon rounding modes, the default that new modifiers copy.
    static constexpr uint32_t RoundingInclusive = 0;
    static constexpr uint32_t RoundingNearest = 1;
    static constexpr uint32_t RoundingNearestExpand = 2;
    static constexpr uint32_t RoundingVertexOperations = 3;

    // Without a descriptor the layout is all zero (and refuses storage).
    DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc, StreamQueue* queue);
    ~DensityMap() override;

    // Writes one snapshot taken on the main thread: a chunked map's serialised BDM file, or
    // a deep copy of a bit-vector map's storage.
    class DensityMapSaveHelper : public SaveHelper
    {
    public:
        explicit DensityMapSaveHelper(const char* targetPath);
        ~DensityMapSaveHelper() override;
        bool save(const char* targetPath) override;

        std::unique_ptr<uint8_t[]> bdmImage;
        uint32_t bdmLength = 0;
        std::unique_ptr<BitVector> bitVectorCopy;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t numChannels = 0;
        // When the snapshot was taken: of two saves to one file the later snapshot wins.
        uint64_t sequence = 0;
    };

    bool load() override;
    // Reads fileName, or the map's own file when null, unless loaded; whether loaded after.
    bool load(const char* fileName);
    // The reading step of load: the name's ".bdm" or ".brle" file, else a BDM or else a brle
    // file of the same base name beside it, else the image itself.
    bool loadFromFile(const char* fileName);
    // Frees the storage; every deletion listener is told and leaves the list.
    void unload() override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    // Recompresses one chunk position of chunked storage.
    void update(float dtMs) override;

    // A name ending in ".bdm" or ".brle" as it is; else, for a name whose file part has a
    // '.', the same name with ".bdm" or else ".brle" when that file exists (a new array the
    // caller frees with delete[]); else the name itself.
    static const char* resolveFilename(const char* name);
    // The name, or the map's own, cut before the '.' of its file part, with ".bdm" (chunked)
    // or ".brle"; empty, with an error, when there is no name.
    void getSaveFilename(const char* fileName, std::string& out) const;
    // Writes now, through a temporary file renamed over the target.
    bool saveToFile(const char* fileName);
    // Snapshots the map for a background save unless one is pending already.
    void prepareSaveToFile(const char* fileName);
    // Hands the snapshot (or nothing, reported as a failure at once) to the save queue.
    void savePreparedToFile(SaveHelper::Callback callback, void* userData);
    bool hasPendingSave() const { return m_pendingSaveHelper != nullptr; }

    // Storage of width x height texels, every one 0 or all ones. False on a loaded map, a
    // bad channel layout, a chunked map that is not square or smaller than 32.
    bool create(uint32_t width, uint32_t height, bool fillWithOnes);
    bool hasData() const;
    // Storage that holds texels: a map created with no columns or rows keeps spare storage
    // but nothing to scan and no size a mask could scale by.
    bool hasTexels() const;
    // The layout is sound: 1 to 16 channels, no more type-index channels, and for chunked
    // maps 1 to 6 ranges whose first channels rise strictly inside (0, numChannels).
    bool hasValidChannelLayout() const;

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint32_t getNumChannels() const { return m_numChannels; }
    uint32_t getChannelMask() const { return m_channelMask; }
    uint32_t getNumTypeIndexChannels() const { return m_numTypeIndexChannels; }
    uint32_t getTypeIndexMask() const { return m_typeIndexMask; }
    bool hasTypeIndexChannels() const { return m_numTypeIndexChannels > 0; }
    bool isChunked() const { return m_chunked; }
    uint32_t getNumCompressionRanges() const { return m_numCompressionRanges; }
    // Ranges 1 to n - 1; range 0 starts at channel 0.
    const uint32_t* getCompressionRangeFirstChannels() const { return m_compressionRangeFirstChannel; }
    ChunkedBitSquare* getStore() const { return m_store; }
    BitVector* getBitVector() const { return m_bitVector; }
    // Null when the name is empty.
    const char* getFilename() const { return m_fileName.empty() ? nullptr : m_fileName.c_str(); }
    void setPolygonRoundingMode(uint32_t mode) { m_polygonRoundingMode = mode; }
    uint32_t getPolygonRoundingMode() const { return m_polygonRoundingMode; }
    bool isUpdateRegistered() const { return m_updateRegistered; }

    // No duplicate checks: a listener registered twice hears everything twice.
    void addDirtyListener(DirtyListener* listener, uint8_t includeTypeIndexChanges, uint32_t firstChannel,
                          uint32_t numChannels);
    void removeDirtyListener(DirtyListener* listener);
    void addDeletedListener(DeletedListener* listener);
    void removeDeletedListener(DeletedListener* listener);
    const std::vector<DirtyListenerEntry>& getDirtyListeners() const { return m_dirtyListeners; }
    const std::vector<DeletedListener*>& getDeletedListeners() const { return m_deletedListeners; }

    // Tells the dirty listeners whose channels (or, for type listeners, whose types) the
    // change of channels [firstChannel, firstChannel + numChannels) touches.
    void notifyChanged(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t firstChannel,
                       uint32_t numChannels, uint32_t changedTypesMask, uint8_t typeChanged, uint8_t immediate,
                       uint8_t notifyTypeListeners);

private:
    void reportInvalidChannelLayout() const;
    // Takes the bit vector (of width x height texels) as the map's storage, or for a chunked
    // map its top-left square cut to a power of two.
    bool adoptBitVector(std::unique_ptr<BitVector> bits, uint32_t width, uint32_t height, const char* source,
                        const char* failure);
    void tellDeletedListeners();

    std::vector<DirtyListenerEntry> m_dirtyListeners;
    std::vector<DeletedListener*> m_deletedListeners;
    bool m_chunked;
    ChunkedBitSquare* m_store = nullptr;
    BitVector* m_bitVector = nullptr;
    uint32_t m_numCompressionRanges = 0;
    uint32_t m_compressionRangeFirstChannel[DensityMapDesc::MaxCompressionRanges] = {};
    uint32_t m_numChannels;
    uint32_t m_channelMask;
    uint32_t m_numTypeIndexChannels;
    uint32_t m_typeIndexMask;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::string m_fileName;
    uint32_t m_polygonRoundingMode;
    bool m_updateRegistered = false;
    std::unique_ptr<DensityMapSaveHelper> m_pendingSaveHelper;
};
