#include "platform/ios/InputDeviceMappingDatabase.h"

#include "platform/ios/HidUsageTables.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/xml/DomXMLFile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
using Db = InputDeviceMappingDatabase;

// Default axes: Generic Desktop usages and the logical axes they feed.
const std::pair<uint32_t, int32_t> DefaultAxes[] = {{0x00010030, 0}, {0x00010031, 1}, {0x00010032, 6},
    {0x00010033, 4}, {0x00010034, 5}, {0x00010035, 2}, {0x00010036, 3}, {0x00010037, 7}};

// The category words, numbered as the script table of gamepad categories.
const std::pair<const char*, int32_t> Categories[] = {
    {"gamepad", 1}, {"wheel", 2}, {"joystick", 3}, {"farmWheel", 4}, {"farmSidePanel", 5}};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Four characters as hexadecimal digits; only the length is checked, as the files expect.
bool readId(const char* text, uint16_t& id)
{
    if (text == nullptr || std::strlen(text) != 4)
        return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value * 16 + static_cast<uint32_t>(hexDigit(text[i]));
    id = static_cast<uint16_t>(value);
    return true;
}

uint16_t readOptionalId(const char* text)
{
    uint16_t id = Db::NoId;
    return readId(text, id) ? id : Db::NoId;
}

// The prefix followed by the number in decimal.
std::string numbered(const char* prefix, uint32_t value)
{
    char digits[10];
    std::string text(prefix);
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return text;
}

bool endsWithXml(const std::string& name)
{
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0;
}

// Loads one document into an entry; false after logging the one error line.
class FileReader
{
public:
    FileReader(const DomXMLFile& xml, const char* path) : m_xml(xml), m_path(path) {}

    bool read(Db::DeviceMappingEntry& entry, std::vector<Db::ProductKey>& keys);

private:
    bool reject(const char* message)
    {
        LogManager::getInstance().printError(message, m_path);
        return false;
    }
    const char* value(const char* pattern, uint32_t index) const { return m_xml.getValue(path(pattern, index)); }
    const char* path(const char* pattern, uint32_t index) const { return path(pattern, index, 0); }
    // The pattern with its first "%u" written as `first` and a second as `second`, cut to the
    // buffer as snprintf would. Formatting each of a file's dozens of paths with snprintf cost
    // as much as looking them up.
    const char* path(const char* pattern, uint32_t first, uint32_t second) const
    {
        const uint32_t indices[2] = {first, second};
        char* out = m_buffer;
        size_t room = sizeof m_buffer - 1;
        const auto put = [&out, &room](const char* text, size_t length) {
            const size_t n = std::min(length, room);
            std::memcpy(out, text, n);
            out += n;
            room -= n;
        };
        const char* p = pattern;
        for (uint32_t used = 0; used < 2; ++used) {
            // The patterns hold no other '%'; strchr is far cheaper than strstr here.
            const char* mark = std::strchr(p, '%');
            while (mark != nullptr && mark[1] != 'u')
                mark = std::strchr(mark + 1, '%');
            if (mark == nullptr)
                break;
            put(p, static_cast<size_t>(mark - p));
            char digits[10];
            put(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, indices[used]).ptr - digits));
            p = mark + 2;
        }
        put(p, std::strlen(p));
        *out = '\0';
        return m_buffer;
    }
    // The axis entry of the physical name, taking a free one when new; null to skip it.
    Db::AxisMapping* findAxis(Db::DeviceMapping& mapping, const char* physical);

    const DomXMLFile& m_xml;
    const char* m_path;
    mutable char m_buffer[128];
};

Db::AxisMapping* FileReader::findAxis(Db::DeviceMapping& mapping, const char* physical)
{
    uint32_t usage = 0;
    uint32_t subIndex = 0;
    if (!Db::parsePhysicalAxis(physical, usage, subIndex))
        return nullptr;
    for (uint32_t i = 0; i < mapping.numAxes; ++i)
        if (mapping.axes[i].usage == usage && mapping.axes[i].subIndex == subIndex)
            return &mapping.axes[i];
    if (mapping.numAxes == Db::NumAxisEntries) {
        LogManager::getInstance().printWarning("  Warning: Too many axes defined in file %s\n", m_path);
        return nullptr;
    }
    Db::AxisMapping& axis = mapping.axes[mapping.numAxes++];
    axis.usage = usage;
    axis.subIndex = subIndex;
    char name[HidUsageTables::NameBufferSize];
    axis.physicalName = HidUsageTables::getUsageName(usage, name);
    if (subIndex != 0)
        axis.physicalName += numbered("#", subIndex);
    return &axis;
}

bool FileReader::read(Db::DeviceMappingEntry& entry, std::vector<Db::ProductKey>& keys)
{
    entry.backends = m_xml.getString("deviceMapping#backends", "");

    const uint32_t numKeys = m_xml.getNumElements("deviceMapping.productKey");
    for (uint32_t i = 0; i < numKeys; ++i) {
        Db::ProductKey key;
        if (!readId(value("deviceMapping.productKey(%u)#vendorId", i), key.vendorId))
            return reject("  Error: Failed to read vendorId in file %s\n");
        if (!readId(value("deviceMapping.productKey(%u)#productId", i), key.productId))
            return reject("  Error: Failed to read productId in file %s\n");
        key.versionId = readOptionalId(value("deviceMapping.productKey(%u)#versionId", i));
        keys.push_back(key);
    }

    const uint32_t numNames = m_xml.getNumElements("deviceMapping.productName");
    for (uint32_t i = 0; i < numNames; ++i) {
        Db::ProductName name;
        name.vendorId = readOptionalId(value("deviceMapping.productName(%u)#vendorId", i));
        const uint32_t numKeywords = m_xml.getNumElements(path("deviceMapping.productName(%u).keyword", i));
        for (uint32_t k = 0; k < numKeywords; ++k) {
            const char* keyword = m_xml.getValue(path("deviceMapping.productName(%u).keyword(%u)#text", i, k));
            if (keyword == nullptr)
                return reject("  Error: Failed to read keyword in file %s\n");
            name.keywords.emplace_back(keyword);
        }
        entry.productNames.push_back(std::move(name));
    }

    Db::DeviceMapping& mapping = entry.mapping;
    const char* category = m_xml.getValue("deviceMapping.category");
    if (category == nullptr)
        return reject("  Error: Failed to read category in file %s\n");
    for (const auto& [word, number] : Categories)
        if (strcasecmp(word, category) == 0)
            mapping.category = number;

    const uint32_t numButtons = m_xml.getNumChildren("deviceMapping.buttonMappings");
    for (uint32_t i = 0; i < numButtons; ++i) {
        bool physicalFound = false;
        bool logicalFound = false;
        const uint32_t physical =
            m_xml.tryGetUInt(path("deviceMapping.buttonMappings.buttonMapping(%u)#physical", i), physicalFound);
        const uint32_t logical =
            m_xml.tryGetUInt(path("deviceMapping.buttonMappings.buttonMapping(%u)#logical", i), logicalFound);
        // A physical number beyond the table has no slot either.
        if (!physicalFound || !logicalFound || logical >= Db::NumButtons || physical >= Db::NumButtons)
            return reject("  Error: Failed to read button mapping in file %s\n");
        mapping.buttons[physical] = static_cast<int32_t>(logical);
        mapping.names[Db::PhysicalButtonNames + physical] = numbered("B", physical);
        if (const char* label = value("deviceMapping.buttonMappings.buttonMapping(%u)#label", i))
            mapping.names[Db::ButtonLabels + logical] = label;
        else
            LogManager::getInstance().printWarning("  Warning: Failed to read button label in file %s\n", m_path);
    }

    const uint32_t numAxes = m_xml.getNumElements("deviceMapping.axisMappings.axisMapping");
    for (uint32_t i = 0; i < numAxes; ++i) {
        const char* physical = value("deviceMapping.axisMappings.axisMapping(%u)#physical", i);
        if (physical == nullptr)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        Db::AxisMapping* axis = findAxis(mapping, physical);
        if (axis == nullptr)
            continue;
        bool found = false;
        const uint32_t logical = m_xml.tryGetUInt(path("deviceMapping.axisMappings.axisMapping(%u)#logical", i), found);
        if (!found || logical >= Db::NumLogicalAxes)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        const int slot = axis->logical[0] == -1 ? 0 : 1;
        axis->logical[slot] = static_cast<int32_t>(logical);
        axis->scale[slot] = m_xml.getFloat(path("deviceMapping.axisMappings.axisMapping(%u)#scale", i), 1.0f);
        axis->offset[slot] = m_xml.getFloat(path("deviceMapping.axisMappings.axisMapping(%u)#offset", i), 0.0f);
        if (const char* label = value("deviceMapping.axisMappings.axisMapping(%u)#label", i))
            mapping.names[Db::AxisLabels + logical] = label;
        else
            LogManager::getInstance().printWarning("  Warning: Failed to read axis label in file %s\n", m_path);
    }

    bool triggerSeen = false;
    const uint32_t numSeparate = m_xml.getNumElements("deviceMapping.axisMappings.separateAxisMapping");
    for (uint32_t i = 0; i < numSeparate; ++i) {
        const char* physical = value("deviceMapping.axisMappings.separateAxisMapping(%u)#physical", i);
        if (physical == nullptr)
            return reject("  Error: Failed to read physical name in sparate axis mapping in file %s\n");
        Db::AxisMapping* axis = findAxis(mapping, physical);
        if (axis == nullptr)
            continue;
        bool found = false;
        const uint32_t logical =
            m_xml.tryGetUInt(path("deviceMapping.axisMappings.separateAxisMapping(%u)#logical", i), found);
        if (!found || logical >= Db::NumLogicalAxes)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        axis->separateLogical = static_cast<int32_t>(logical);
        axis->separateScale =
            m_xml.getFloat(path("deviceMapping.axisMappings.separateAxisMapping(%u)#scale", i), 1.0f);
        axis->separateOffset =
            m_xml.getFloat(path("deviceMapping.axisMappings.separateAxisMapping(%u)#offset", i), 0.0f);
        axis->triggersSeparateAxes =
            m_xml.getBool(path("deviceMapping.axisMappings.separateAxisMapping(%u)#triggersSeparateAxes", i), false);
        if (axis->triggersSeparateAxes) {
            if (triggerSeen)
                return reject("  Error: Only one trigger axis allowed in file %s\n");
            triggerSeen = true;
        }
        if (const char* label = value("deviceMapping.axisMappings.separateAxisMapping(%u)#label", i))
            mapping.names[Db::SeparateAxisLabels + logical] = label;
        else
            LogManager::getInstance().printWarning("  Warning: Failed to read separate axis label in file %s\n",
                                                   m_path);
    }
    return true;
}
} // namespace

InputDeviceMappingDatabase::DeviceMapping::DeviceMapping()
{
    std::fill(std::begin(buttons), std::end(buttons), -1);
}

InputDeviceMappingDatabase& InputDeviceMappingDatabase::getInstance()
{
    static InputDeviceMappingDatabase instance;
    return instance;
}

bool InputDeviceMappingDatabase::init(const char*)
{
    setDefaultMapping();
    loadDirectory("shared/inputDevices/");
    return true;
}

void InputDeviceMappingDatabase::setDefaultMapping()
{
    DeviceMapping mapping;
    char name[HidUsageTables::NameBufferSize];
    for (const auto& [usage, logical] : DefaultAxes) {
        AxisMapping& axis = mapping.axes[mapping.numAxes++];
        axis.usage = usage;
        axis.physicalName = HidUsageTables::getUsageName(usage, name);
        axis.logical[0] = logical;
        mapping.names[AxisLabels + static_cast<uint32_t>(logical)] = axis.physicalName;
    }
    // Logical buttons 16 to 19 are the d-pad's and stay unmapped.
    for (uint32_t i = 0; i < 28; ++i) {
        const uint32_t u = i < 16 ? i : i + 4;
        mapping.buttons[i] = static_cast<int32_t>(u);
        mapping.names[PhysicalButtonNames + i] = numbered("B", u);
        mapping.names[ButtonLabels + i] = numbered("", u + 1);
    }
    m_defaultMapping = mapping;
}

void InputDeviceMappingDatabase::update()
{
    if (!m_reloadRequested)
        return;
    m_reloadRequested = false;
    reload();
}

bool InputDeviceMappingDatabase::loadDirectory(const std::string& folder)
{
    std::vector<DirectoryEntry> entries;
    FileManager::getInstance().listDirectory(folder.c_str(), entries);
    for (const DirectoryEntry& entry : entries)
        if (entry.type == DirectoryEntry::TypeFile && endsWithXml(entry.name))
            loadFile(folder + entry.name);
    return true;
}

bool InputDeviceMappingDatabase::loadFile(const std::string& path)
{
    DomXMLFile xml;
    if (!xml.loadFromFile(path.c_str(), true)) {
        LogManager::getInstance().printError("  Error: Failed to load device mapping file %s\n", path.c_str());
        return false;
    }
    return loadDocument(xml, path);
}

bool InputDeviceMappingDatabase::loadDocument(const DomXMLFile& xml, const std::string& path)
{
    DeviceMappingEntry entry;
    std::vector<ProductKey> keys;
    if (!FileReader(xml, path.c_str()).read(entry, keys))
        return false;
    for (const ProductKey& key : keys) {
        if (!m_productKeys.emplace(key, entry).second)
            LogManager::getInstance().printInfo("  Info: Same productKey VID:'%X' PID:'%X' already defined in file %s\n",
                                                key.vendorId, key.productId, path.c_str());
    }
    if (!entry.productNames.empty())
        m_productNames.push_back(std::move(entry));
    return true;
}

void InputDeviceMappingDatabase::reload()
{
    m_productKeys.clear();
    m_productNames.clear();
    loadDirectory(m_userFolder + "inputDevicesManual/");
    loadDirectory(m_userFolder + "inputDevices/");
    // Indexed: a listener may register another while being told.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onDeviceMappingsReloaded();
}

bool InputDeviceMappingDatabase::parsePhysicalAxis(const char* text, uint32_t& usage, uint32_t& subIndex)
{
    const char* hash = std::strchr(text, '#');
    const std::string name = hash != nullptr ? std::string(text, hash) : std::string(text);
    subIndex = hash != nullptr ? static_cast<uint32_t>(std::strtoul(hash + 1, nullptr, 10)) : 0;
    usage = HidUsageTables::findUsageByName(name.c_str(), 1);
    if (usage == 0) {
        LogManager::getInstance().printWarning("  Warning: Physical axis '%s' is not in the USB HID tables\n",
                                               name.c_str());
        return false;
    }
    return true;
}

void InputDeviceMappingDatabase::removeReloadListener(IReloadListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void InputDeviceMappingDatabase::clear()
{
    m_productKeys.clear();
    m_productNames.clear();
    m_userFolder.clear();
    m_reloadRequested = false;
    m_listeners.clear();
    m_defaultMapping = DeviceMapping();
}
