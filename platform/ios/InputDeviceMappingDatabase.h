#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// The controller-mapping database: for devices known by USB ids or by keywords of their
// product name, which physical axes and buttons feed which logical ones, with scale, offset
// and labels, read from one XML file per device family. The input device of this platform
// uses its own fixed mapping, so the database is loaded, checked, logged and kept.
class DomXMLFile;

class InputDeviceMappingDatabase
{
public:
    static constexpr uint32_t NumAxisEntries = 9;
    static constexpr uint32_t NumButtons = 32;
    static constexpr uint32_t NumLogicalAxes = 14;
    // Slots of DeviceMapping::names.
    static constexpr uint32_t PhysicalButtonNames = 0;
    static constexpr uint32_t ButtonLabels = 32;
    static constexpr uint32_t AxisLabels = 64;
    static constexpr uint32_t SeparateAxisLabels = 78;
    static constexpr uint32_t NumNames = 92;
    static constexpr uint16_t NoId = 0xFFFF;

    struct ProductKey
    {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint16_t versionId = NoId;
        bool operator<(const ProductKey& o) const
        {
            return std::tie(vendorId, productId, versionId) < std::tie(o.vendorId, o.productId, o.versionId);
        }
        bool operator==(const ProductKey&) const = default;
    };

    struct ProductName
    {
        uint16_t vendorId = NoId;
        std::vector<std::string> keywords;
    };

    struct AxisMapping
    {
        uint32_t usage = 0;
        uint32_t subIndex = 0;
        std::string physicalName;
        int32_t logical[2] = {-1, -1};
        float scale[2] = {1.0f, 1.0f};
        float offset[2] = {0.0f, 0.0f};
        bool triggersSeparateAxes = false;
        int32_t separateLogical = -1;
        float separateScale = 1.0f;
        float separateOffset = 0.0f;
    };

    struct DeviceMapping
    {
        DeviceMapping();
        int32_t category = 0;
        AxisMapping axes[NumAxisEntries];
        int32_t buttons[NumButtons];
        std::string names[NumNames];
        uint32_t numAxes = 0;
    };

    struct DeviceMappingEntry
    {
        std::string backends;
        std::vector<ProductName> productNames;
        DeviceMapping mapping;
    };

    class IReloadListener
    {
    public:
        virtual ~IReloadListener() = default;
        virtual void onDeviceMappingsReloaded() = 0;
    };

    static InputDeviceMappingDatabase& getInstance();

    // Sets the default mapping and loads "shared/inputDevices/"; the profile folder is not
    // kept, so the user folder of a reload stays empty.
    bool init(const char* profileDirectory);
    // Performs a requested reload; nothing requests one on this platform.
    void update();
    // Every ".xml" file of the folder in listing order; rejected files are skipped.
    bool loadDirectory(const std::string& folder);
    // False, with one error line, when the file is rejected; then nothing of it is kept.
    bool loadFile(const std::string& path);
    // Empties the loaded mappings (the default stays) and reads the user folders again.
    void reload();
    // "Name" or "Name#n" of the Generic Desktop page.
    static bool parsePhysicalAxis(const char* text, uint32_t& usage, uint32_t& subIndex);

    const std::map<ProductKey, DeviceMappingEntry>& getProductKeyEntries() const { return m_productKeys; }
    const std::vector<DeviceMappingEntry>& getProductNameEntries() const { return m_productNames; }
    const DeviceMapping& getDefaultMapping() const { return m_defaultMapping; }
    void setUserFolder(const std::string& folder) { m_userFolder = folder; }
    const std::string& getUserFolder() const { return m_userFolder; }
    void requestReload() { m_reloadRequested = true; }
    void addReloadListener(IReloadListener* listener) { m_listeners.push_back(listener); }
    void removeReloadListener(IReloadListener* listener);
    // Forgets everything, as if just constructed.
    void clear();

private:
    InputDeviceMappingDatabase() = default;
    void setDefaultMapping();
    bool loadDocument(const DomXMLFile& xml, const std::string& path);

    std::map<ProductKey, DeviceMappingEntry> m_productKeys;
    std::vector<DeviceMappingEntry> m_productNames;
    std::string m_userFolder;
    bool m_reloadRequested = false;
    std::vector<IReloadListener*> m_listeners;
    DeviceMapping m_defaultMapping;
};
