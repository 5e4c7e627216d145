/*
 * Builds the table of gamepad and wheel mappings from XML files, plus a default mapping made in
 * code. Each file is parsed by a FileReader into one entry, which loadDocument then files under
 * its product keys, in the product-name list, or both. A rejected file leaves nothing behind, and
 * for a repeated product key the entry loaded first stays. Reloading is deferred: a flag is picked
 * up by update, which empties both collections, reads the user folders and then tells the
 * listeners.
 */
#include "platform/ios/InputDeviceMappingDatabase.h"

#include "platform/ios/HidUsageTables.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/xml/DomXMLFile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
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
    // Any other character counts as zero, so readId turns "12G4" into 0x1204.
    return 0;
}

// Four characters as hexadecimal digits; only the length is checked, as the files expect.
bool readId(const char* text, uint16_t& id)
{
    // On failure id is left untouched; exactly four characters are required, so "12A" and "0x12A"
    // are both refused.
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
    // A missing attribute and one of the wrong length both end up as NoId, so optional ids cannot
    // cause a file to be rejected.
    return readId(text, id) ? id : Db::NoId;
}

// The prefix followed by the number in decimal.
std::string numbered(const char* prefix, uint32_t value)
{
    // Ten characters hold the largest 32-bit value, 4294967295; to_chars writes no terminator, so
    // the end pointer gives the length to append.
    char digits[10];
    std::string text(prefix);
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return text;
}

bool endsWithXml(const std::string& name)
{
    // The length test keeps the pointer arithmetic inside the string; case is ignored, so
    // "PAD.XML" is accepted too.
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0;
}

// Loads one document into an entry; false after logging the one error line.
class FileReader
{
public:
    // Only a reference and a pointer are kept, so the document and the path string must outlive
    // the reader.
    FileReader(const DomXMLFile& xml, const char* path) : m_xml(xml), m_path(path) {}

    bool read(Db::DeviceMappingEntry& entry, std::vector<Db::ProductKey>& keys);

private:
    // The message must contain exactly one %s, which takes the path. Returning false lets read log
    // and give up in one statement.
    bool reject(const char* message)
    {
        LogManager::getInstance().printError(message, m_path);
        return false;
    }
    // Every path of a file is an element path with indices, often followed by "#name":
    // the element part is written once per element and each attribute only appends its
    // name. (Formatting each of a file's dozens of paths whole cost as much as looking
    // them up.) The paths are far shorter than the buffer; a longer one would be cut.
    template <size_t N>
    void element(const char (&name)[N], uint32_t index)
    {
        m_length = 0;
        appendElement(name, index);
    }
    // A child element of the current element path: "name(index)", name with its '.'.
    template <size_t N>
    void appendElement(const char (&name)[N], uint32_t index)
    {
        // N counts the literal's terminator, so N - 1 characters are copied and the path can be
        // continued.
        put(name, N - 1);
        // Twelve characters are just enough for the parentheses and a ten-digit index; the end
        // passed to to_chars reserves the place of the closing one.
        char digits[12];
        digits[0] = '(';
        char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, index).ptr;
        *end++ = ')';
        put(digits, static_cast<size_t>(end - digits));
    }
    // The current element path followed by the suffix ("#name" for an attribute, ".name" for
    // counting children of that name); the element path stays for the next one.
    template <size_t N>
    const char* path(const char (&suffix)[N])
    {
        // Here N includes the terminator, so the copy also ends the string. m_length is not
        // advanced, and the next suffix overwrites this one: after "#vendorId", "#productId" lands
        // on the same element path.
        if (m_length + N <= sizeof m_buffer) {
            std::memcpy(m_buffer + m_length, suffix, N);
        } else {
            const size_t end = m_length;
            put(suffix, N - 1);
            m_buffer[m_length] = '\0';
            // Restores the element path's length, which put has moved on by the part of the suffix
            // that fitted.
            m_length = end;
        }
        // The result points into the shared buffer and holds only until the next call that writes
        // a path.
        return m_buffer;
    }
    template <size_t N>
    const char* value(const char (&attribute)[N])
    {
        return m_xml.getValue(path(attribute));
    }
    void put(const char* text, size_t length)
    {
        // One byte is held back for the terminator, so m_length stays at 127 or below and the
        // subtraction cannot wrap.
        const size_t n = std::min(length, sizeof m_buffer - 1 - m_length);
        std::memcpy(m_buffer + m_length, text, n);
        m_length += n;
    }
    // The axis entry of the physical name, taking a free one when new; null to skip it.
    Db::AxisMapping* findAxis(Db::DeviceMapping& mapping, const char* physical);

    const DomXMLFile& m_xml;
    const char* m_path;
    char m_buffer[128];
    size_t m_length = 0;
};

Db::AxisMapping* FileReader::findAxis(Db::DeviceMapping& mapping, const char* physical)
{
    uint32_t usage = 0;
    uint32_t subIndex = 0;
    if (!Db::parsePhysicalAxis(physical, usage, subIndex))
        return nullptr;
    // Usage and sub-index together identify an axis, so several elements naming the same physical
    // axis add to one entry instead of using up more.
    for (uint32_t i = 0; i < mapping.numAxes; ++i)
        if (mapping.axes[i].usage == usage && mapping.axes[i].subIndex == subIndex)
            return &mapping.axes[i];
    // A full table costs only the additional axis: the caller skips it on null and goes on with
    // the rest of the file.
    if (mapping.numAxes == Db::NumAxisEntries) {
        LogManager::getInstance().printWarning("  Warning: Too many axes defined in file %s\n", m_path);
        return nullptr;
    }
    Db::AxisMapping& axis = mapping.axes[mapping.numAxes++];
    axis.usage = usage;
    axis.subIndex = subIndex;
    char name[HidUsageTables::NameBufferSize];
    // The stored name comes from the usage tables rather than from the file's spelling; a non-zero
    // sub-index is put back as a suffix such as "#2".
    axis.physicalName = HidUsageTables::getUsageName(usage, name);
    if (subIndex != 0)
        axis.physicalName += numbered("#", subIndex);
    return &axis;
}

// Fills the entry and keys step by step and returns at the first error, so both may be half filled
// on false and the caller must drop them. Missing labels only cause a warning.
bool FileReader::read(Db::DeviceMappingEntry& entry, std::vector<Db::ProductKey>& keys)
{
    entry.backends = m_xml.getString("deviceMapping#backends", "");

    const uint32_t numKeys = m_xml.getNumElements("deviceMapping.productKey");
    for (uint32_t i = 0; i < numKeys; ++i) {
        Db::ProductKey key;
        element("deviceMapping.productKey", i);
        // Vendor and product ids are required, whereas the version may be absent and then becomes
        // NoId.
        if (!readId(value("#vendorId"), key.vendorId))
            return reject("  Error: Failed to read vendorId in file %s\n");
        if (!readId(value("#productId"), key.productId))
            return reject("  Error: Failed to read productId in file %s\n");
        key.versionId = readOptionalId(value("#versionId"));
        keys.push_back(key);
    }

    const uint32_t numNames = m_xml.getNumElements("deviceMapping.productName");
    for (uint32_t i = 0; i < numNames; ++i) {
        Db::ProductName name;
        element("deviceMapping.productName", i);
        name.vendorId = readOptionalId(value("#vendorId"));
        const uint32_t numKeywords = m_xml.getNumElements(path(".keyword"));
        for (uint32_t k = 0; k < numKeywords; ++k) {
            // The parent path is written anew for each keyword because appendElement extends it
            // for good; without this, the second keyword's path would contain the first, as in
            // "productName(0).keyword(0).keyword(1)".
            element("deviceMapping.productName", i);
            appendElement(".keyword", k);
            const char* keyword = value("#text");
            if (keyword == nullptr)
                return reject("  Error: Failed to read keyword in file %s\n");
            name.keywords.emplace_back(keyword);
        }
        entry.productNames.push_back(std::move(name));
    }

    Db::DeviceMapping& mapping = entry.mapping;
    const char* category = m_xml.getValue("deviceMapping.category");
    // A missing category rejects the file, but an unknown word just leaves the entry's category at
    // its initial value.
    if (category == nullptr)
        return reject("  Error: Failed to read category in file %s\n");
    for (const auto& [word, number] : Categories)
        if (strcasecmp(word, category) == 0)
            mapping.category = number;

    const uint32_t numButtons = m_xml.getNumChildren("deviceMapping.buttonMappings");
    for (uint32_t i = 0; i < numButtons; ++i) {
        bool physicalFound = false;
        bool logicalFound = false;
        element("deviceMapping.buttonMappings.buttonMapping", i);
        const uint32_t physical = m_xml.tryGetUInt(path("#physical"), physicalFound);
        const uint32_t logical = m_xml.tryGetUInt(path("#logical"), logicalFound);
        // A physical number beyond the table has no slot either.
        if (!physicalFound || !logicalFound || logical >= Db::NumButtons || physical >= Db::NumButtons)
            return reject("  Error: Failed to read button mapping in file %s\n");
        // The table runs from physical to logical, and the two names follow different numbers:
        // physical 3 with logical 0 sets buttons[3] to 0, names slot 3 "B3" and puts the label in
        // slot 0.
        mapping.buttons[physical] = static_cast<int32_t>(logical);
        mapping.names[Db::PhysicalButtonNames + physical] = numbered("B", physical);
        if (const char* label = value("#label"))
            mapping.names[Db::ButtonLabels + logical] = label;
        else
            LogManager::getInstance().printWarning("  Warning: Failed to read button label in file %s\n", m_path);
    }

    const uint32_t numAxes = m_xml.getNumElements("deviceMapping.axisMappings.axisMapping");
    for (uint32_t i = 0; i < numAxes; ++i) {
        element("deviceMapping.axisMappings.axisMapping", i);
        const char* physical = value("#physical");
        if (physical == nullptr)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        Db::AxisMapping* axis = findAxis(mapping, physical);
        // The name is not a known usage or the table is full; findAxis or the parser has already
        // warned.
        if (axis == nullptr)
            continue;
        bool found = false;
        const uint32_t logical = m_xml.tryGetUInt(path("#logical"), found);
        if (!found || logical >= Db::NumLogicalAxes)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        // One physical axis can feed two logical ones: the first mapping finds slot 0 at -1 and
        // takes it, a further one goes to slot 1 with its own scale and offset.
        const int slot = axis->logical[0] == -1 ? 0 : 1;
        axis->logical[slot] = static_cast<int32_t>(logical);
        axis->scale[slot] = m_xml.getFloat(path("#scale"), 1.0f);
        axis->offset[slot] = m_xml.getFloat(path("#offset"), 0.0f);
        if (const char* label = value("#label"))
            mapping.names[Db::AxisLabels + logical] = label;
        else
            LogManager::getInstance().printWarning("  Warning: Failed to read axis label in file %s\n", m_path);
    }

    bool triggerSeen = false;
    const uint32_t numSeparate = m_xml.getNumElements("deviceMapping.axisMappings.separateAxisMapping");
    for (uint32_t i = 0; i < numSeparate; ++i) {
        element("deviceMapping.axisMappings.separateAxisMapping", i);
        const char* physical = value("#physical");
        if (physical == nullptr)
            return reject("  Error: Failed to read physical name in sparate axis mapping in file %s\n");
        // Finds the entry an axisMapping may already have made, so one physical axis can hold a
        // normal and a separate mapping side by side in different fields.
        Db::AxisMapping* axis = findAxis(mapping, physical);
        if (axis == nullptr)
            continue;
        bool found = false;
        const uint32_t logical = m_xml.tryGetUInt(path("#logical"), found);
        if (!found || logical >= Db::NumLogicalAxes)
            return reject("  Error: Failed to read axis mapping in file %s\n");
        axis->separateLogical = static_cast<int32_t>(logical);
        axis->separateScale = m_xml.getFloat(path("#scale"), 1.0f);
        axis->separateOffset = m_xml.getFloat(path("#offset"), 0.0f);
        axis->triggersSeparateAxes = m_xml.getBool(path("#triggersSeparateAxes"), false);
        if (axis->triggersSeparateAxes) {
            // The flag covers the whole file, so a second trigger is refused even on another
            // physical axis.
            if (triggerSeen)
                return reject("  Error: Only one trigger axis allowed in file %s\n");
            triggerSeen = true;
        }
        if (const char* label = value("#label"))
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
    // -1 marks a physical button without a logical one; zero would not do, as it is a valid button
    // number.
    std::fill(std::begin(buttons), std::end(buttons), -1);
}

InputDeviceMappingDatabase& InputDeviceMappingDatabase::getInstance()
{
    static InputDeviceMappingDatabase instance;
    return instance;
}

bool InputDeviceMappingDatabase::init(const char*)
{
    // The default mapping is built in code, so it exists even if no file can be read.
    setDefaultMapping();
    loadDirectory("shared/inputDevices/");
    return true;
}

void InputDeviceMappingDatabase::setDefaultMapping()
{
    DeviceMapping mapping;
    char name[HidUsageTables::NameBufferSize];
    for (const auto& [usage, logical] : DefaultAxes) {
        // The new mapping starts with no axes, so the entries fill from index 0 in the order of
        // DefaultAxes.
        AxisMapping& axis = mapping.axes[mapping.numAxes++];
        axis.usage = usage;
        axis.physicalName = HidUsageTables::getUsageName(usage, name);
        axis.logical[0] = logical;
        mapping.names[AxisLabels + static_cast<uint32_t>(logical)] = axis.physicalName;
    }
    // Logical buttons 16 to 19 are the d-pad's and stay unmapped.
    for (uint32_t i = 0; i < 28; ++i) {
        // Skips the four d-pad numbers: physical 15 stays 15, 16 becomes 20 and the last, 27,
        // becomes 31.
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
    // Cleared before reloading, so a request raised by a listener during the reload survives until
    // the next update.
    m_reloadRequested = false;
    reload();
}

bool InputDeviceMappingDatabase::loadDirectory(const std::string& folder)
{
    std::vector<DirectoryEntry> entries;
    FileManager::getInstance().listDirectory(folder.c_str(), entries);
    // Names are appended directly, so folder must end with a slash. A file that fails is logged
    // and the others still load, which is why the result does not depend on them.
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
    // Read in place where a file with product names keeps its entry; taken off otherwise.
    DeviceMappingEntry& entry = m_productNames.emplace_back();
    std::vector<ProductKey> keys;
    if (!FileReader(xml, path.c_str()).read(entry, keys)) {
        // The keys are still in a local vector at this point, so dropping the entry undoes
        // everything the file contributed.
        m_productNames.pop_back();
        return false;
    }
    // Must be worked out before the loop, as the last key may move the entry's contents away.
    const bool keep = !entry.productNames.empty();
    for (size_t i = 0; i < keys.size(); ++i) {
        // The last key of a file without product names may take the entry itself.
        const bool stored = !keep && i + 1 == keys.size() ? m_productKeys.try_emplace(keys[i], std::move(entry)).second
                                                          : m_productKeys.try_emplace(keys[i], entry).second;
        if (!stored)
            LogManager::getInstance().printInfo("  Info: Same productKey VID:'%X' PID:'%X' already defined in file %s\n",
                                                keys[i].vendorId, keys[i].productId, path.c_str());
    }
    if (!keep)
        m_productNames.pop_back();
    return true;
}

void InputDeviceMappingDatabase::reload()
{
    // Destroys the stored entries, so pointers or references to them from before a reload must not
    // be used afterwards.
    m_productKeys.clear();
    m_productNames.clear();
    // Read first so that it takes precedence: when both folders define the same product key, the
    // entry from inputDevicesManual is the one kept.
    loadDirectory(m_userFolder + "inputDevicesManual/");
    loadDirectory(m_userFolder + "inputDevices/");
    // Indexed: a listener may register another while being told.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onDeviceMappingsReloaded();
}

bool InputDeviceMappingDatabase::parsePhysicalAxis(const char* text, uint32_t& usage, uint32_t& subIndex)
{
    // The text must not be null. "Name#2" splits into the name "Name" and sub-index 2; without '#'
    // the sub-index is 0.
    const char* hash = std::strchr(text, '#');
    const std::string name = hash != nullptr ? std::string(text, hash) : std::string(text);
    subIndex = hash != nullptr ? static_cast<uint32_t>(std::strtoul(hash + 1, nullptr, 10)) : 0;
    usage = HidUsageTables::findUsageByName(name.c_str(), 1);
    // Zero means the name was not found; subIndex has been written by then, so callers must go by
    // the result.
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
    // A listener that is not registered is ignored.
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void InputDeviceMappingDatabase::clear()
{
    m_productKeys.clear();
    m_productNames.clear();
    m_userFolder.clear();
    // Drops a pending request too, so the next update does not reload into the emptied database.
    m_reloadRequested = false;
    m_listeners.clear();
    // Leaves a mapping with no axes and every button at -1 until setDefaultMapping runs again.
    m_defaultMapping = DeviceMapping();
}
