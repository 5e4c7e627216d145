/*
 * Builds AudioSource nodes from scene file elements. The start handler turns file ids into paths,
 * reads the playback settings, creates the node and then applies the common attributes, colour and
 * visibility condition before attaching it. Missing files shorten the list rather than stopping
 * the load, which also affects whether the probabilities are accepted.
 */
#include "engine/sound/AudioSourceSceneElements.h"

#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/sound/AudioSource.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Runs of characters between blanks.
std::vector<std::string> splitAtBlanks(const char* text)
{
    // Only spaces and tabs separate, and runs of them give no empty parts, so " 2  5" yields "2"
    // and "5". The text must not be null.
    std::vector<std::string> parts;
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        const char* begin = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        parts.emplace_back(begin, p);
    }
    return parts;
}

void addFile(const U3MLoad& loader, const char* name, const char* id, std::vector<std::string>& files)
{
    // An id without a path adds nothing, so the result may hold fewer files than there were ids.
    if (const char* path = loader.findFilePath(StringUtil::parseUInt(id)))
        files.emplace_back(path);
    else
        LogManager::getInstance().printWarning("Warning: AudioSource '%s' file not found %s.\n", name, id);
}

// The files of the ids, in order. The ids are read where they stand: scene files hold
// hundreds of these elements.
std::vector<std::string> findFiles(const U3MLoad& loader, const char* name, const char** attributes)
{
    std::vector<std::string> files;
    // The list attribute wins: the single id is read only when the list is absent. With neither,
    // the result is empty and the node is still created, without samples.
    const char* list = SAXAttributeUtil::getString("fileIds", attributes);
    if (list == nullptr) {
        if (const char* one = SAXAttributeUtil::getString("fileId", attributes))
            addFile(loader, name, one, files);
        return files;
    }
    // One string is reused for each id, which avoids a new one per pass.
    std::string id;
    for (const char* p = list; *p != '\0';) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        const char* begin = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        id.assign(begin, p);
        addFile(loader, name, id.c_str(), files);
    }
    return files;
}
} // namespace

void AudioSourceSceneElements::install()
{
    U3MElementHooks::install(ElementId, &AudioSourceSceneElements::startAudioSource, &U3MElementHandlers::endNode);
}

void AudioSourceSceneElements::startAudioSource(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    // Without a name no node is made, but attachNode is still called with null, since the end
    // handler is installed for this element too.
    if (name == nullptr) {
        U3MElementHandlers::attachNode(loader, nullptr);
        return;
    }
    const std::vector<std::string> files = findFiles(loader, name, attributes);

    std::vector<float> probabilities;
    float retriggerDelay[2] = {0.0f, 0.0f};
    // When the flag is false, both probabilities and retrigger delays are skipped, so several
    // files play in order without a wait.
    if (U3MAttributes::getFlagNotFalse("randomPlayback", attributes)) {
        if (const char* text = SAXAttributeUtil::getString("probabilities", attributes)) {
            // atof gives 0 for text that is not a number, so such a part still counts as a weight,
            // of 0. The comparison is with the files found: three weights with one of three ids
            // unknown are dropped.
            for (const std::string& part : splitAtBlanks(text))
                probabilities.push_back(static_cast<float>(std::atof(part.c_str())));
            // Weights only pair with the files when there is one for each.
            if (probabilities.size() != files.size())
                probabilities.clear();
        }
        // Anything but two numbers leaves both delays at 0; "5 2" gives a minimum of 2 and a
        // maximum of 5.
        if (const char* text = SAXAttributeUtil::getString("retriggerDelay", attributes)) {
            const std::vector<std::string> parts = splitAtBlanks(text);
            // The smaller of the two is the minimum.
            if (parts.size() == 2) {
                const auto first = static_cast<float>(std::atof(parts[0].c_str()));
                const auto second = static_cast<float>(std::atof(parts[1].c_str()));
                retriggerDelay[0] = std::min(first, second);
                retriggerDelay[1] = std::max(first, second);
            }
        }
    }
    const float range = U3MAttributes::getFloatOr("range", 10.0f, attributes);
    const float innerRange = U3MAttributes::getFloatOr("innerRange", 10.0f, attributes);
    const float volume = U3MAttributes::getFloatOr("volume", 10.0f, attributes);
    // A missing loop count becomes 0, which AudioSource takes as endless.
    const uint32_t loops = U3MAttributes::getUIntOr("loops", 0, attributes);
    const uint32_t audioGroup =
        AudioSource::getAudioGroupByName(SAXAttributeUtil::getString("audioGroup", attributes));

    StreamQueue* queue = loader.getLoadQueue();
    auto* node = new AudioSource(name, files, loops, probabilities, audioGroup, queue, range, innerRange, volume,
                                 retriggerDelay[0], retriggerDelay[1]);
    U3MElementHandlers::readCommonAttributes(loader, *node, attributes, true);
    // Four numbers; the fourth is not used.
    float color[3] = {1.0f, 0.0f, 0.0f};
    // Without a readable colour the node keeps its own default.
    if (U3MAttributes::getTriple("color", color, attributes))
        node->setColor(color[0], color[1], color[2]);
    U3MElementHandlers::readVisibilityCondition(*node, attributes);
    // Must follow the constructor, which passes the queue to each sample's load, so the mark comes
    // after this node's files.
    if (queue != nullptr)
        queue->markEnd();
    // The node is attached last, with its settings already applied.
    U3MElementHandlers::attachNode(loader, node);
}
