/*
 * Turns the bytes of an animation file into character sets bound to scene nodes. loadFile reads
 * the whole file into memory and passes it to read, which checks the version and takes each set
 * through readSet and then bindSet. readSet numbers the animated nodes in the order it first meets
 * them; bindSet resolves the same list, so a position in nodeIds must keep matching the transform
 * index stored in the tracks. An unknown node skips one set, while bad bytes end the reading.
 */
#include "engine/scene/AnimationFileReader.h"

#include "base/io/FileManager.h"
#include "base/io/ByteReader.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "engine/animation/AnimationClip.h"
#include "engine/animation/CharacterSet.h"

#include <map>
#include <memory>
#include <vector>

namespace
{
// Larger files are not animation files of this engine.
constexpr uint64_t MaxFileSize = 1ull << 30;

// The file's bytes, with its vectors.
class Cursor : public ByteReader
{
public:
    using ByteReader::ByteReader;
    bool vec3(Vector3& v) { return f32(v.x) && f32(v.y) && f32(v.z); }
    bool name(std::string& out) { return paddedString(out); }
};

// The smallest stored clip, track and keyframe, for counts that cannot fit.
constexpr uint64_t MinClipSize = 12;
// A node id and a keyframe count, four bytes each.
constexpr uint64_t MinTrackSize = 8;
// A time and a flags word; a keyframe whose flags name no vectors stores nothing more.
constexpr uint64_t MinKeyframeSize = 8;

// Returns false when the bytes end or the count cannot fit. A track without keyframes is a success
// that leaves track null, and readSet then gives its node no index.
bool readTrack(Cursor& cursor, std::unique_ptr<AnimationKeyframeTrack>& track, uint32_t& nodeId)
{
    uint32_t count = 0;
    // With 80 bytes left, 80 / 8 allows 10 keyframes, so a count of 11 is refused before any
    // keyframe is made.
    if (!cursor.u32(nodeId) || !cursor.u32(count) || count > cursor.left() / MinKeyframeSize)
        return false;
    if (count == 0)
        return true;
    track = std::make_unique<AnimationKeyframeTrack>(0);
    for (uint32_t k = 0; k < count; ++k) {
        float time = 0.0f;
        uint32_t flags = 0;
        // Scale starts at 1 so that a keyframe without a stored scale keeps the node's size.
        Vector3 translation, euler, scale(1.0f, 1.0f, 1.0f);
        if (!cursor.f32(time) || !cursor.u32(flags))
            return false;
        // Vectors the flags leave out take no bytes, so these three reads must stay in the stored
        // order or all later values shift.
        if ((flags & AnimationKeyframe::HasTranslation) != 0 && !cursor.vec3(translation))
            return false;
        if ((flags & AnimationKeyframe::HasRotation) != 0 && !cursor.vec3(euler))
            return false;
        if ((flags & AnimationKeyframe::HasScale) != 0 && !cursor.vec3(scale))
            return false;
        Quaternion rotation;
        MathUtil::eulerToQuaternion(rotation, euler);
        const bool visible = (flags & AnimationKeyframe::Visible) != 0;
        // Visibility is passed as its own argument, so its bit is taken out of the flags.
        track->addKeyframe(AnimationKeyframe::create(flags & ~AnimationKeyframe::Visible, translation, rotation,
                                                     scale, visible, time));
    }
    track->buildTimeIndex();
    return true;
}

// A whole set, or null when the bytes end first.
CharacterSet* readSet(Cursor& cursor, std::vector<uint32_t>& nodeIds)
{
    std::string name;
    uint32_t numClips = 0;
    if (!cursor.name(name) || !cursor.u32(numClips) || numClips > cursor.left() / MinClipSize)
        return nullptr;
    auto* set = new CharacterSet(name.c_str(), nullptr);
    // The reading reference. It is dropped by the failure paths below or, after a full read, by
    // bindSet.
    set->addReference();
    // Shared by all clips of the set, so clips that animate the same node use the same index.
    // Tracks for nodes 40, 7 and 40 get indices 0, 1 and 0, and nodeIds becomes 40, 7.
    std::map<uint32_t, uint16_t> trackIndices;
    for (uint32_t c = 0; c < numClips; ++c) {
        std::string clipName;
        float duration = 0.0f;
        uint32_t numTracks = 0;
        if (!cursor.name(clipName) || !cursor.f32(duration) || !cursor.u32(numTracks) ||
            numTracks > cursor.left() / MinTrackSize) {
            CharacterSet::release(set);
            return nullptr;
        }
        auto clip = std::make_unique<AnimationClip>(clipName.c_str(), duration);
        for (uint32_t t = 0; t < numTracks; ++t) {
            std::unique_ptr<AnimationKeyframeTrack> track;
            uint32_t nodeId = 0;
            if (!readTrack(cursor, track, nodeId)) {
                CharacterSet::release(set);
                return nullptr;
            }
            if (!track)
                continue;
            auto found = trackIndices.find(nodeId);
            if (found == trackIndices.end()) {
                // Track indices are 16-bit.
                if (nodeIds.size() > 0xffff) {
                    // Index 65535 can still be given out; the 65537th different node fails the
                    // set.
                    CharacterSet::release(set);
                    return nullptr;
                }
                found = trackIndices.emplace(nodeId, static_cast<uint16_t>(nodeIds.size())).first;
                nodeIds.push_back(nodeId);
            }
            track->setTransformIndex(found->second);
            AnimationClip::addTrack(clip.get(), std::move(track));
        }
        CharacterSet::addClip(set, std::move(clip));
    }
    return set;
}

// Binds the set to its nodes when every one exists; drops the reading reference either way.
bool bindSet(CharacterSet* set, const std::vector<uint32_t>& nodeIds, const AnimationFileReader::NodeLookup& lookup)
{
    // Every node is looked up before anything is bound, so a missing one never leaves the set half
    // bound.
    std::vector<TransformGroup*> groups;
    for (uint32_t id : nodeIds) {
        // An empty lookup function counts as finding nothing. A set that animates no nodes skips
        // this loop and is bound with zero groups.
        TransformGroup* group = lookup ? lookup(id) : nullptr;
        if (group == nullptr) {
            LogManager::getInstance().printWarning("Warning: Animation set %s skipped. Transform group id %u not found.\n",
                                                   set->getName(), id);
            CharacterSet::release(set);
            return false;
        }
        groups.push_back(group);
    }
    CharacterSet::bindTransformGroups(set, groups.data(), static_cast<uint32_t>(groups.size()));
    CharacterSet::release(set);
    return true;
}
} // namespace

bool AnimationFileReader::read(const uint8_t* data, uint64_t size, const char* name, const NodeLookup& lookup,
                               uint32_t* setsBound)
{
    LogManager& log = LogManager::getInstance();
    if (setsBound != nullptr)
        *setsBound = 0;
    Cursor cursor(data, size);
    uint32_t version = 0, numSets = 0;
    if (!cursor.u32(version) || version < MinVersion || version > MaxVersion) {
        log.printError("Error: Unsupported animation file format version found '%s'.\n", name);
        return false;
    }
    // Versions 4 and 5 bring only this warning and are then read by the same code as version 6.
    if (version < FirstCurrentVersion)
        log.printWarning("Warning: Old animation file format version found '%s'.\n", name);
    // Each set takes at least its name length and its clip count.
    if (!cursor.u32(numSets) || numSets > cursor.left() / 8) {
        log.printError("Error: Corrupt animation file '%s'.\n", name);
        return false;
    }
    for (uint32_t s = 0; s < numSets; ++s) {
        std::vector<uint32_t> nodeIds;
        CharacterSet* set = readSet(cursor, nodeIds);
        if (set == nullptr) {
            log.printError("Error: Corrupt animation file '%s'.\n", name);
            return false;
        }
        // A skipped set does not end the loop: readSet has already consumed its bytes, so the
        // cursor stands at the next set.
        if (bindSet(set, nodeIds, lookup) && setsBound != nullptr)
            ++*setsBound;
    }
    return true;
}

bool AnimationFileReader::loadFile(const std::string& directory, const char* fileName, const NodeLookup& lookup)
{
    const char* name = fileName != nullptr ? fileName : "";
    const std::string path = directory + name;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), FileAccessMode::Read));
    std::unique_ptr<uint8_t[]> data;
    int64_t size = 0;
    // Tested from left to right, so a null or unopened file never reaches the read, and an empty
    // file fails here instead of being reported as a bad version.
    if (!file || !file->isOpen() || file->getSize() <= 0 ||
        FileReadUtil::readWholeFile(*file, MaxFileSize, 0, data, size) != FileReadUtil::WholeFileResult::Read) {
        LogManager::getInstance().printError("Error: Failed to read animation file '%s'.\n", name);
        return false;
    }
    return read(data.get(), static_cast<uint64_t>(size), name, lookup);
}
