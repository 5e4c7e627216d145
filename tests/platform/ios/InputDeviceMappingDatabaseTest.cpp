/*
 * Checks how the input device mapping database turns XML mapping files into entries found by
 * product key or by product name, and what it logs on the way. A fixture writes small files to a
 * temporary folder, registers a loader rooted there, and the tests load them through the shared
 * database, then read back entries, text slots and captured log lines. Database and file manager
 * are singletons, so each test starts from a cleared database and unregisters its loader before
 * deleting it. The last test checks the database against a second reader: a Python script and
 * describe() both reduce each seed file to one line of text, and the two texts must be equal.
 */
#include "platform/ios/InputDeviceMappingDatabase.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Db = InputDeviceMappingDatabase;

// A clean database over files of a temporary folder; relative paths start in that folder.
class MappingDatabaseTest : public ::testing::Test
{
protected:
    // Clearing comes first because the database outlives a test: a key left behind would win over
    // the same key in the next test's file. The loader's root is the temporary folder, which is
    // why tests can pass bare names such as one.xml.
    void SetUp() override
    {
        Db::getInstance().clear();
        m_loader = new NativeFileLoader((m_dir.path() + "/").c_str(), "", 50);
        FileManager::getInstance().addLoader(m_loader);
    }
    void TearDown() override
    {
        // The fixture owns the loader, so it is unregistered before the delete; the other order
        // would leave the file manager holding a dangling pointer for a moment.
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
        Db::getInstance().clear();
    }

    // Writes a mapping file (relative to the folder) whose body goes inside deviceMapping.
    std::string write(const std::string& name, const std::string& body, const std::string& rootAttributes = "")
    {
        // The file is created under its full path, but the name is returned as given. That
        // relative name is what loadFile takes and what the expected log lines contain.
        const std::string path = m_dir.file(name);
        // Names may hold folders, as in shared/inputDevices/a.xml, and these must exist before the
        // file can be written. For a bare name the parent is the temporary folder itself and
        // nothing is created.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // rootAttributes is glued straight to the element name, so a non-empty value has to begin
        // with a space, as in " backends=\"hid\"".
        test::writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<deviceMapping" + rootAttributes + ">\n" +
                                  body + "\n</deviceMapping>\n");
        m_written.push_back(path);
        return name;
    }
    bool load(const std::string& body)
    {
        // The name is one.xml on each call, so a second load overwrites the first file, and log
        // lines expected after load() name one.xml.
        return Db::getInstance().loadFile(write("one.xml", body));
    }
    const Db::DeviceMapping& onlyMapping() const
    {
        // Dereferences begin() unchecked, so at least one key entry must exist; call it only after
        // a load that is known to have added a key. With several entries it returns the first
        // one's mapping.
        return Db::getInstance().getProductKeyEntries().begin()->second.mapping;
    }

    test::TempDir m_dir;
    NativeFileLoader* m_loader = nullptr;
    std::vector<std::string> m_written;
};

// Start of a body for tests that only care about axes or buttons. Both parts are needed: without a
// category the file is rejected, and without a key or a product name nothing would be added for
// onlyMapping() to find.
const std::string Key = "<productKey vendorId=\"045E\" productId=\"028e\"/>\n<category>gamepad</category>\n";

TEST_F(MappingDatabaseTest, DefaultMapping)
{
    Db& db = Db::getInstance();
    // Before init() there are no default axes. This also relies on the clear() in SetUp dropping a
    // default mapping that an earlier test may have built.
    EXPECT_EQ(0u, db.getDefaultMapping().numAxes);
    // No profile/ folder exists in the temporary folder, yet init() succeeds, adds no entries and
    // still builds the default mapping. The argument does not become the user folder either, as
    // the last check shows.
    EXPECT_TRUE(db.init("profile/"));
    const Db::DeviceMapping& m = db.getDefaultMapping();
    EXPECT_EQ(0, m.category);
    ASSERT_EQ(8u, m.numAxes);
    // Ordered by HID usage, with the logical axis as the second value. Row 2 is Z: usage
    // 0x00010032, logical axis 6, so its label is expected in slot AxisLabels + 6 and not
    // AxisLabels + 2.
    const std::vector<std::pair<std::string, int32_t>> axes = {
        {"X", 0}, {"Y", 1}, {"Z", 6}, {"Rx", 4}, {"Ry", 5}, {"Rz", 2}, {"Slider", 3}, {"Dial", 7}};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(0x00010030u + i, m.axes[i].usage);
        EXPECT_EQ(0u, m.axes[i].subIndex);
        EXPECT_EQ(axes[i].first, m.axes[i].physicalName);
        EXPECT_EQ(axes[i].second, m.axes[i].logical[0]);
        EXPECT_EQ(-1, m.axes[i].logical[1]);
        EXPECT_EQ(axes[i].first, m.names[Db::AxisLabels + axes[i].second]);
    }
    for (uint32_t i = 0; i < 32; ++i) {
        // Buttons 0 to 15 map to themselves, 16 to 27 move up by four, and 28 to 31 stay unmapped
        // as -1 with empty texts. For i = 20 the value is 24, so slot 20 holds "B24" and slot 32 +
        // 20 holds "25".
        const int32_t u = i < 16 ? int32_t(i) : i < 28 ? int32_t(i + 4) : -1;
        EXPECT_EQ(u, m.buttons[i]) << i;
        EXPECT_EQ(u < 0 ? "" : "B" + std::to_string(u), m.names[i]) << i;
        EXPECT_EQ(u < 0 ? "" : std::to_string(u + 1), m.names[32 + i]) << i;
    }
    EXPECT_TRUE(db.getProductKeyEntries().empty());
    EXPECT_EQ("", db.getUserFolder());
}

// Ids are read as hexadecimal in either letter case. A versionId that isn't four characters long
// does not reject the file: "1" leaves the version at 0xFFFF, while "0110" is read as 0x0110.
TEST_F(MappingDatabaseTest, ProductKeysAndCategories)
{
    test::LogCapture log;
    ASSERT_TRUE(load("<productKey vendorId=\"045e\" productId=\"028E\" versionId=\"1\"/>\n"
                     "<productKey vendorId=\"046D\" productId=\"C29B\" versionId=\"0110\"/>\n"
                     "<category>Gamepad</category>"));
    const auto& keys = Db::getInstance().getProductKeyEntries();
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ((Db::ProductKey{0x045E, 0x028E, 0xFFFF}), keys.begin()->first);
    EXPECT_EQ((Db::ProductKey{0x046D, 0xC29B, 0x0110}), std::next(keys.begin())->first);
    EXPECT_EQ(1, keys.begin()->second.mapping.category);
    EXPECT_TRUE(log.errors.empty());

    // Category words match in any letter case. An unknown word such as "pedals" is accepted and
    // gives 0, unlike a missing category element, which rejects the file.
    const std::pair<const char*, int32_t> categories[] = {{"wheel", 2}, {"JOYSTICK", 3}, {"farmwheel", 4},
        {"farmSidePanel", 5}, {"pedals", 0}};
    for (const auto& [word, number] : categories) {
        // Each pass uses the same product key, and the first file to define a key keeps it, so
        // without this clear the first word's category would be compared every time.
        Db::getInstance().clear();
        ASSERT_TRUE(load(std::string("<productKey vendorId=\"0001\" productId=\"0002\"/><category>") + word +
                         "</category>"))
            << word;
        EXPECT_EQ(number, onlyMapping().category) << word;
    }
}

// Rejection is all or nothing: a fault in one part also discards the parts that were read
// correctly. The first case shows it, since its product name is valid but must not be added once
// the key has failed.
TEST_F(MappingDatabaseTest, RejectedFilesAddNothingAndLogOneError)
{
    struct Case
    {
        const char* body;
        const char* error;
    };
    // The numbers sit just past the limits: logical axis 14 where 13 is the highest, button 32
    // where 31 is the highest. An axisMapping without a physical name shares the general axis
    // message, while a separateAxisMapping without one has its own. The flag triggersSeparateAxes
    // is compared without regard to case, so "true" and "TRUE" count as two trigger axes.
    const Case cases[] = {
        {"<productKey vendorId=\"45E\" productId=\"028E\"/><productName><keyword text=\"pad\"/></productName>"
         "<category>gamepad</category>",
            "  Error: Failed to read vendorId in file %s\n"},
        {"<productKey vendorId=\"045E\"/><category>gamepad</category>", "  Error: Failed to read productId in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/>", "  Error: Failed to read category in file %s\n"},
        {"<productName><keyword/></productName><category>gamepad</category>",
            "  Error: Failed to read keyword in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><axisMappings>"
         "<axisMapping physical=\"X\" logical=\"14\" label=\"a\"/></axisMappings>",
            "  Error: Failed to read axis mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><axisMappings>"
         "<axisMapping logical=\"1\"/></axisMappings>",
            "  Error: Failed to read axis mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><buttonMappings>"
         "<buttonMapping physical=\"0\" logical=\"32\" label=\"a\"/></buttonMappings>",
            "  Error: Failed to read button mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><buttonMappings>"
         "<buttonMapping physical=\"32\" logical=\"0\" label=\"a\"/></buttonMappings>",
            "  Error: Failed to read button mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><buttonMappings>"
         "<buttonMapping physical=\"3\" label=\"a\"/></buttonMappings>",
            "  Error: Failed to read button mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><axisMappings>"
         "<separateAxisMapping physical=\"Z\" logical=\"6\" triggersSeparateAxes=\"true\" label=\"a\"/>"
         "<separateAxisMapping physical=\"Rz\" logical=\"7\" triggersSeparateAxes=\"TRUE\" label=\"b\"/>"
         "</axisMappings>",
            "  Error: Only one trigger axis allowed in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><axisMappings>"
         "<separateAxisMapping logical=\"6\"/></axisMappings>",
            "  Error: Failed to read physical name in sparate axis mapping in file %s\n"},
        {"<productKey vendorId=\"045E\" productId=\"028E\"/><category>gamepad</category><axisMappings>"
         "<separateAxisMapping physical=\"Z\" logical=\"20\"/></axisMappings>",
            "  Error: Failed to read axis mapping in file %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A new capture for each case keeps the error list to this file alone, so the comparison
        // below also proves that exactly one error was logged.
        test::LogCapture log;
        const std::string path = write("bad.xml", c.body);
        EXPECT_FALSE(Db::getInstance().loadFile(path));
        std::string expected = c.error;
        // Every error text in the table must contain %s, because replace() throws
        // std::out_of_range when find() returns npos. The whole line is compared, so its wording
        // must match the logged text exactly.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(std::vector<std::string>{expected}, log.errors);
        EXPECT_TRUE(Db::getInstance().getProductKeyEntries().empty());
        EXPECT_TRUE(Db::getInstance().getProductNameEntries().empty());
    }

    test::LogCapture log;
    EXPECT_FALSE(Db::getInstance().loadFile("missing.xml"));
    EXPECT_TRUE(log.contains("  Error: Failed to load device mapping file missing.xml\n"));
    // Written directly and not through write(), which would wrap the text in a complete root
    // element. Here both elements stay open, so the XML can't be parsed and the file fails like a
    // missing one.
    test::writeFile(m_dir.file("broken.xml"), "<deviceMapping><category>");
    EXPECT_FALSE(Db::getInstance().loadFile("broken.xml"));
    EXPECT_TRUE(log.contains("  Error: Failed to load device mapping file broken.xml\n"));
}

// A key that is already taken is no error: the later file still loads, leaves the existing key
// entry alone, logs an info line and adds its product names with its own mapping.
TEST_F(MappingDatabaseTest, SameKeyTwiceKeepsTheFirstAndStillAppendsNames)
{
    test::LogCapture log;
    const std::string body = "<productKey vendorId=\"045E\" productId=\"028E\"/><category>%s</category>"
                             "<productName vendorId=\"045E\"><keyword text=\"Xbox\"/><keyword text=\"360\"/>"
                             "</productName>";
    // Works on a copy, so the %s in body is still there for the second call. replace() returns a
    // reference to the local text, but the lambda's plain deduced return type is a value, so the
    // caller receives a string of its own.
    auto withCategory = [&](const char* category) {
        std::string text = body;
        return text.replace(text.find("%s"), 2, category);
    };
    ASSERT_TRUE(Db::getInstance().loadFile(write("first.xml", withCategory("wheel"))));
    ASSERT_TRUE(Db::getInstance().loadFile(write("second.xml", withCategory("joystick"), " backends=\"hid\"")));
    // Still the wheel of first.xml; the joystick of second.xml appears only in its name entry
    // below.
    EXPECT_EQ(2, onlyMapping().category);
    // The ids are logged in hexadecimal without leading zeros, so 045E appears as 45E.
    EXPECT_EQ(std::vector<std::string>{"  Info: Same productKey VID:'45E' PID:'28E' already defined in file second.xml\n"},
              log.infos);
    // Name entries are appended in load order with no check for duplicates, so index 1 belongs to
    // second.xml although both files carry the same name. The two keyword elements stay together
    // as one product name.
    const auto& names = Db::getInstance().getProductNameEntries();
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(3, names[1].mapping.category);
    EXPECT_EQ("hid", names[1].backends);
    ASSERT_EQ(1u, names[1].productNames.size());
    EXPECT_EQ(0x045E, names[1].productNames[0].vendorId);
    EXPECT_EQ((std::vector<std::string>{"Xbox", "360"}), names[1].productNames[0].keywords);

    // Neither keys nor names: accepted, nothing added.
    EXPECT_TRUE(Db::getInstance().loadFile(write("empty.xml", "<category>gamepad</category>")));
    EXPECT_EQ(2u, names.size());
}

// Each key of a file gets the whole entry, whether the file also keeps one for its product
// names or not, and whether or not its last key was taken by an earlier file.
TEST_F(MappingDatabaseTest, EveryKeyOfAFileHoldsTheWholeEntry)
{
    test::LogCapture log;
    const std::string mappings = "<category>wheel</category><axisMappings>"
                                 "<axisMapping physical=\"Rz\" logical=\"2\" scale=\"-1\" label=\"Steer\"/>"
                                 "</axisMappings><buttonMappings>"
                                 "<buttonMapping physical=\"3\" logical=\"9\" label=\"Horn\"/></buttonMappings>";
    // Takes ids of one digit only: the three zeros in front bring vendorId to the four characters
    // it must have.
    auto key = [](int id) {
        return "<productKey vendorId=\"000" + std::to_string(id) + "\" productId=\"0001\"/>";
    };
    Db& db = Db::getInstance();
    // a.xml takes keys 1 and 2. b.xml then adds 3 and finds 1 taken, and c.xml adds 4 and finds 2
    // taken. In both later files the taken key comes last, so an entry handed over only with the
    // last key would leave 3 or 4 incomplete.
    ASSERT_TRUE(db.loadFile(write("a.xml", key(1) + key(2) + mappings, " backends=\"hid\"")));
    ASSERT_TRUE(db.loadFile(write("b.xml", key(3) + key(1) + mappings + "<productName><keyword text=\"b\"/></productName>")));
    ASSERT_TRUE(db.loadFile(write("c.xml", key(4) + key(2) + mappings)));
    EXPECT_EQ((std::vector<std::string>{"  Info: Same productKey VID:'1' PID:'1' already defined in file b.xml\n",
                  "  Info: Same productKey VID:'2' PID:'1' already defined in file c.xml\n"}),
              log.infos);
    const auto& keys = db.getProductKeyEntries();
    ASSERT_EQ(4u, keys.size());
    for (const auto& [productKey, entry] : keys) {
        SCOPED_TRACE(productKey.vendorId);
        // Vendors 1 and 2 must still show the backends of a.xml, since b.xml and c.xml have no
        // such attribute. Only the entry of vendor 3 carries a product name, as b.xml is the one
        // file that has any.
        EXPECT_EQ(productKey.vendorId <= 2 ? "hid" : "", entry.backends);
        EXPECT_EQ(productKey.vendorId == 3 ? 1u : 0u, entry.productNames.size());
        EXPECT_EQ(2, entry.mapping.category);
        ASSERT_EQ(1u, entry.mapping.numAxes);
        EXPECT_EQ("Rz", entry.mapping.axes[0].physicalName);
        EXPECT_EQ(-1.0f, entry.mapping.axes[0].scale[0]);
        // The names array is divided by offset: button names from 0 by physical button, button
        // labels from 32 by logical button, axis labels from 64 by logical axis. Physical button 3
        // mapped to logical 9 therefore gives "B3" in slot 3 and "Horn" in slot 41.
        EXPECT_EQ("Steer", entry.mapping.names[64 + 2]);
        EXPECT_EQ(9, entry.mapping.buttons[3]);
        EXPECT_EQ("B3", entry.mapping.names[3]);
        EXPECT_EQ("Horn", entry.mapping.names[32 + 9]);
    }
    const auto& names = db.getProductNameEntries();
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ((std::vector<std::string>{"b"}), names[0].productNames[0].keywords);
    EXPECT_EQ("Horn", names[0].mapping.names[32 + 9]);
}

// An axis entry is identified by usage and sub-index together. X and x#1 are two entries, while
// the separate mapping of X#1 joins the entry that x#1 made. The unknown Rudder is skipped with a
// warning and the file goes on loading.
TEST_F(MappingDatabaseTest, AxisEntriesSubIndicesAndSlots)
{
    test::LogCapture log;
    ASSERT_TRUE(load(Key + "<axisMappings>"
                           "<axisMapping physical=\"X\" logical=\"0\" scale=\"2\" offset=\"0.5\" label=\"Steer\"/>"
                           "<axisMapping physical=\"x#1\" logical=\"3\" label=\"Other\"/>"
                           "<axisMapping physical=\"X\" logical=\"4\" scale=\"-1\" label=\"a\"/>"
                           "<axisMapping physical=\"X\" logical=\"5\" scale=\"3\" label=\"b\"/>"
                           "<axisMapping physical=\"Rudder\" logical=\"6\" label=\"c\"/>"
                           "<separateAxisMapping physical=\"X#1\" logical=\"13\" scale=\"0.5\" offset=\"1\""
                           " triggersSeparateAxes=\"true\"/>"
                           "<separateAxisMapping physical=\"Z\" logical=\"12\" triggersSeparateAxes=\"false\""
                           " label=\"Sep\"/>"
                           "</axisMappings>"));
    const Db::DeviceMapping& m = onlyMapping();
    // X, X#1 and Z, in the order they were first met. The other mappings reused an entry, except
    // Rudder, which made none.
    ASSERT_EQ(3u, m.numAxes);
    EXPECT_EQ("X", m.axes[0].physicalName);
    EXPECT_EQ(0x00010030u, m.axes[0].usage);
    EXPECT_EQ(0, m.axes[0].logical[0]);
    EXPECT_EQ(2.0f, m.axes[0].scale[0]);
    EXPECT_EQ(0.5f, m.axes[0].offset[0]);
    // The third mapping of X replaced the second slot.
    EXPECT_EQ(5, m.axes[0].logical[1]);
    EXPECT_EQ(3.0f, m.axes[0].scale[1]);
    // The stored name is the canonical spelling, not the file's: "x#1" becomes "X#1".
    EXPECT_EQ("X#1", m.axes[1].physicalName);
    EXPECT_EQ(0x00010030u, m.axes[1].usage);
    EXPECT_EQ(1u, m.axes[1].subIndex);
    EXPECT_EQ(3, m.axes[1].logical[0]);
    EXPECT_EQ(13, m.axes[1].separateLogical);
    EXPECT_EQ(0.5f, m.axes[1].separateScale);
    EXPECT_EQ(1.0f, m.axes[1].separateOffset);
    EXPECT_TRUE(m.axes[1].triggersSeparateAxes);
    EXPECT_EQ("Z", m.axes[2].physicalName);
    // Z has only a separate mapping, so its entry exists while its ordinary slots stay unset at
    // -1.
    EXPECT_EQ(-1, m.axes[2].logical[0]);
    EXPECT_EQ(12, m.axes[2].separateLogical);
    EXPECT_EQ("Steer", m.names[64 + 0]);
    EXPECT_EQ("Other", m.names[64 + 3]);
    // The label of the skipped Rudder, which would belong to logical axis 6, is not stored either.
    EXPECT_EQ("", m.names[64 + 6]);
    // Labels of separate axes have a range of their own from 78, right after the 14 axis labels at
    // 64 to 77.
    EXPECT_EQ("Sep", m.names[78 + 12]);
    // Warnings come in the order of the elements. A missing label is only a warning: X#1 kept its
    // separate mapping, as checked above.
    EXPECT_EQ((std::vector<std::string>{"  Warning: Physical axis 'Rudder' is not in the USB HID tables\n",
                  "  Warning: Failed to read separate axis label in file one.xml\n"}),
              log.warnings);
}

// There is room for nine axis entries. Vx, the tenth, is dropped with a warning, but the file is
// still accepted.
TEST_F(MappingDatabaseTest, ATenthAxisIsSkipped)
{
    test::LogCapture log;
    std::string body = Key + "<axisMappings>";
    const char* names[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Slider", "Dial", "Wheel", "Vx"};
    for (uint32_t i = 0; i < 10; ++i)
        body += std::string("<axisMapping physical=\"") + names[i] + "\" logical=\"" + std::to_string(i) +
                "\" label=\"L\"/>";
    // Wheel already has an entry, so this mapping is taken although the table is full: it fills
    // Wheel's second slot and needs no new entry.
    ASSERT_TRUE(load(body + "<axisMapping physical=\"Wheel\" logical=\"13\" label=\"L\"/></axisMappings>"));
    const Db::DeviceMapping& m = onlyMapping();
    ASSERT_EQ(9u, m.numAxes);
    EXPECT_EQ("Wheel", m.axes[8].physicalName);
    EXPECT_EQ(13, m.axes[8].logical[1]);
    EXPECT_EQ(std::vector<std::string>{"  Warning: Too many axes defined in file one.xml\n"}, log.warnings);
    // The dropped Vx had logical axis 9 and must leave no label behind in that slot.
    EXPECT_EQ("", m.names[64 + 9]);
}

// The highest physical button, 31, and the lowest logical one, 0, are both valid. The second
// mapping has no label: it is kept, its name "B31" is set, its label slot stays empty and one
// warning is logged.
TEST_F(MappingDatabaseTest, ButtonMappings)
{
    test::LogCapture log;
    ASSERT_TRUE(load(Key + "<buttonMappings><buttonMapping physical=\"2\" logical=\"7\" label=\"Horn\"/>"
                           "<buttonMapping physical=\"31\" logical=\"0\"/></buttonMappings>"));
    const Db::DeviceMapping& m = onlyMapping();
    EXPECT_EQ(7, m.buttons[2]);
    EXPECT_EQ(0, m.buttons[31]);
    EXPECT_EQ(-1, m.buttons[0]);
    EXPECT_EQ("B2", m.names[2]);
    EXPECT_EQ("B31", m.names[31]);
    EXPECT_EQ("Horn", m.names[32 + 7]);
    EXPECT_EQ("", m.names[32 + 0]);
    EXPECT_EQ(std::vector<std::string>{"  Warning: Failed to read button label in file one.xml\n"}, log.warnings);
}

// init() reads shared/inputDevices/. The extension matches in either case, so b.XML is loaded and
// c.txt is not. The folder named d.xml is neither read as a file nor entered, which keeps vendor 4
// out.
TEST_F(MappingDatabaseTest, DirectoryLoadsXmlFilesOnly)
{
    write("shared/inputDevices/a.xml", "<productKey vendorId=\"0001\" productId=\"0001\"/><category>wheel</category>");
    write("shared/inputDevices/b.XML", "<productKey vendorId=\"0002\" productId=\"0002\"/><category>wheel</category>");
    write("shared/inputDevices/c.txt", "<productKey vendorId=\"0003\" productId=\"0003\"/><category>wheel</category>");
    write("shared/inputDevices/d.xml/inner.xml",
          "<productKey vendorId=\"0004\" productId=\"0004\"/><category>wheel</category>");
    EXPECT_TRUE(Db::getInstance().init(nullptr));
    std::vector<uint16_t> vendors;
    for (const auto& [key, entry] : Db::getInstance().getProductKeyEntries())
        vendors.push_back(key.vendorId);
    // The order is part of the check: entries come out by ascending key, not by the order in which
    // the files were found.
    EXPECT_EQ((std::vector<uint16_t>{1, 2}), vendors);
    // A folder that doesn't exist counts as having no files, not as a failure.
    EXPECT_TRUE(Db::getInstance().loadDirectory("no/such/folder/"));
}

class CountingListener : public Db::IReloadListener
{
public:
    void onDeviceMappingsReloaded() override { ++calls; }
    int calls = 0;
};

// A reload takes effect only in update(), and only after requestReload(); setting the user folder
// alone changes nothing. It empties the database and reads the folders again, so old.xml, which
// lies in none of them, loses both its key and its name entry.
TEST_F(MappingDatabaseTest, ReloadEmptiesAndReadsTheUserFoldersManualFirst)
{
    Db& db = Db::getInstance();
    db.init(nullptr);
    ASSERT_TRUE(db.loadFile(write("old.xml", "<productKey vendorId=\"0009\" productId=\"0009\"/>"
                                             "<productName><keyword text=\"old\"/></productName>"
                                             "<category>wheel</category>")));
    // Both user files define the same key, and the first one read keeps it. Category 2 at the end
    // therefore proves that the manual folder came first; the other order would give 3.
    write("user/inputDevicesManual/m.xml", "<productKey vendorId=\"0001\" productId=\"0001\"/><category>wheel</category>");
    write("user/inputDevices/i.xml", "<productKey vendorId=\"0001\" productId=\"0001\"/><category>joystick</category>");
    CountingListener listener;
    db.addReloadListener(&listener);
    db.setUserFolder("user/");
    db.update();
    EXPECT_EQ(0, listener.calls);
    db.requestReload();
    db.update();
    EXPECT_EQ(1, listener.calls);
    ASSERT_EQ(1u, db.getProductKeyEntries().size());
    EXPECT_EQ(2, onlyMapping().category);
    EXPECT_TRUE(db.getProductNameEntries().empty());
    // The default mapping has to be there after the reload as well, even though the entries were
    // emptied.
    EXPECT_EQ(8u, db.getDefaultMapping().numAxes);
    // The request was used up by the previous update(), so this one must not reload or notify
    // again.
    db.update();
    EXPECT_EQ(1, listener.calls);
}

// The name matches in any letter case and may be followed by # and a sub-index. An empty sub-index
// counts as 0, so "Slider#" is valid, while "#1" fails because it has no name.
TEST_F(MappingDatabaseTest, ParsePhysicalAxis)
{
    const std::tuple<const char*, bool, uint32_t, uint32_t> cases[] = {{"X", true, 0x00010030, 0},
        {"rz#2", true, 0x00010035, 2}, {"Slider#", true, 0x00010036, 0}, {"Throttle", false, 0, 0},
        {"#1", false, 0, 1}};
    for (const auto& [text, ok, usage, subIndex] : cases) {
        uint32_t u = 0;
        uint32_t s = 0;
        EXPECT_EQ(ok, Db::parsePhysicalAxis(text, u, s)) << text;
        // Output values are compared only on success, so the last two numbers of a failing row
        // have no effect on the test.
        if (ok) {
            EXPECT_EQ(usage, u) << text;
            EXPECT_EQ(subIndex, s) << text;
        }
    }
}
} // namespace

namespace
{
// The committed seeds are the fixtures: each passes xmllint (but the unreadable one), and
// python3's xml.etree, reading them by the same rules, finds the same keys and fields.
const char* const Reference = R"PY(
import sys, xml.etree.ElementTree as ET
names = {'x': 'X', 'y': 'Y', 'z': 'Z', 'rx': 'Rx', 'ry': 'Ry', 'rz': 'Rz', 'slider': 'Slider', 'dial': 'Dial',
         'wheel': 'Wheel', 'vx': 'Vx'}
cats = {'gamepad': 1, 'wheel': 2, 'joystick': 3, 'farmwheel': 4, 'farmsidepanel': 5}
def hexid(t):
    return int(''.join(c if c in '0123456789abcdefABCDEF' else '0' for c in t), 16)
def load(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError:
        return None
    keys = []
    for k in root.findall('productKey'):
        v, p, r = k.get('vendorId'), k.get('productId'), k.get('versionId')
        if v is None or len(v) != 4 or p is None or len(p) != 4:
            return None
        keys.append((hexid(v), hexid(p), hexid(r) if r is not None and len(r) == 4 else 0xFFFF))
    for n in root.findall('productName'):
        if any(k.get('text') is None for k in n.findall('keyword')):
            return None
    c = root.find('category')
    if c is None or c.text is None:
        return None
    cat = cats.get(c.text.lower(), 0)
    buttons = [-1] * 32
    for b in root.findall('buttonMappings/*'):
        ph, lo = b.get('physical'), b.get('logical')
        if ph is None or lo is None or int(lo) >= 32 or int(ph) >= 32:
            return None
        buttons[int(ph)] = int(lo)
    axes = []
    def entry(text):
        name, _, sub = text.partition('#')
        if name.lower() not in names:
            return None
        sub = int(sub) if sub else 0
        for a in axes:
            if a['key'] == (name.lower(), sub):
                return a
        if len(axes) == 9:
            return None
        a = {'key': (name.lower(), sub), 'name': names[name.lower()] + ('#%d' % sub if sub else ''),
             'logical': [-1, -1], 'sep': -1}
        axes.append(a)
        return a
    for m in root.findall('axisMappings/axisMapping'):
        if m.get('physical') is None:
            return None
        a = entry(m.get('physical'))
        if a is None:
            continue
        lo = m.get('logical')
        if lo is None or int(lo) >= 14:
            return None
        a['logical'][0 if a['logical'][0] == -1 else 1] = int(lo)
    trigger = False
    for m in root.findall('axisMappings/separateAxisMapping'):
        if m.get('physical') is None:
            return None
        a = entry(m.get('physical'))
        if a is None:
            continue
        lo = m.get('logical')
        if lo is None or int(lo) >= 14:
            return None
        a['sep'] = int(lo)
        if (m.get('triggersSeparateAxes') or '').lower() == 'true':
            if trigger:
                return None
            trigger = True
    if not keys and not root.findall('productName'):
        return 'nothing'
    text = 'keys'
    for k in sorted(set(keys)):
        text += ' %04X:%04X:%04X' % k
    text += ' cat %d buttons %s axes' % (cat, ','.join(map(str, buttons)))
    for a in axes:
        text += ' %s:%d:%d:%d' % (a['name'], a['logical'][0], a['logical'][1], a['sep'])
    return text
for path in sys.argv[1:]:
    r = load(path)
    print(path.rsplit('/', 1)[-1] + ' ' + (r if r is not None else 'rejected'))
)PY";

// Gives the line that the Python script prints for the same file: "rejected", "nothing", or the
// keys, category, buttons and axes. The two texts are compared as they are, so a change to the
// format has to be made in both places.
std::string describe(const std::string& name, bool loaded)
{
    const Db& db = Db::getInstance();
    if (!loaded)
        return name + " rejected";
    // One file's entries all carry the same mapping, so the first key entry will do, or the first
    // name entry if the file has no keys. This holds only if the database was cleared before the
    // load.
    const Db::DeviceMapping* m = nullptr;
    if (!db.getProductKeyEntries().empty())
        m = &db.getProductKeyEntries().begin()->second.mapping;
    else if (!db.getProductNameEntries().empty())
        m = &db.getProductNameEntries().front().mapping;
    // The file was accepted but had neither keys nor product names, so there is no mapping to
    // print.
    if (m == nullptr)
        return name + " nothing";
    std::string text = name + " keys";
    char buffer[64];
    // Relies on the entries being sorted by key, since the script prints sorted(set(keys)). Ids
    // are padded to four digits on both sides, so 0x45E is printed as 045E.
    for (const auto& [key, entry] : db.getProductKeyEntries()) {
        std::snprintf(buffer, sizeof buffer, " %04X:%04X:%04X", key.vendorId, key.productId, key.versionId);
        text += buffer;
    }
    text += " cat " + std::to_string(m->category) + " buttons ";
    for (uint32_t i = 0; i < 32; ++i)
        text += (i > 0 ? "," : "") + std::to_string(m->buttons[i]);
    text += " axes";
    for (uint32_t i = 0; i < m->numAxes; ++i) {
        const Db::AxisMapping& a = m->axes[i];
        // An axis with logical slots 0 and 5 and no separate mapping reads " X:0:5:-1". snprintf
        // stops at the buffer size, so a longer text would be cut and not overflow.
        std::snprintf(buffer, sizeof buffer, " %s:%d:%d:%d", a.physicalName.c_str(), a.logical[0], a.logical[1],
                      a.separateLogical);
        text += buffer;
    }
    return text;
}

TEST(MappingDatabaseReferenceTest, SeedsMatchAnXmlEtreeReadingAndPassXmllint)
{
    if (!test::haveTool("xmllint") || !test::haveTool("python3"))
        GTEST_SKIP() << "xmllint or python3 missing";
    const std::string corpus = std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/device_mapping_fuzz";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        files.push_back(entry.path().string());
    // directory_iterator gives no fixed order; sorting makes the output of a failing run the same
    // each time. The script's arguments and the expected lines are built in one loop, so they
    // share this order.
    std::sort(files.begin(), files.end());
    // With an empty corpus folder the comparison at the end would have nothing to compare, so a
    // minimum number of seeds is required.
    ASSERT_GE(files.size(), 20u);

    test::TempDir dir;
    test::writeFile(dir.file("reference.py"), Reference);
    std::string command = test::python() + " " + dir.file("reference.py");
    std::string expected;
    for (const std::string& file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        // Starts at a value that neither expectation below accepts, so an exit code that was never
        // filled in fails the check.
        int code = -1;
        test::runCommand("xmllint --noout " + file + " 2>/dev/null", &code);
        EXPECT_EQ(name == "unreadable.xml" ? 1 : 0, code) << name;
        command += " " + file;
        // This test doesn't use the fixture and passes full paths, so its loader has an empty
        // root. It is unregistered before the delete here too.
        NativeFileLoader* loader = new NativeFileLoader("", "", 50);
        FileManager::getInstance().addLoader(loader);
        // Cleared for every file, so that describe() sees only this file's entries and no key is
        // already taken by an earlier seed.
        Db::getInstance().clear();
        test::LogCapture log;
        const bool loaded = Db::getInstance().loadFile(file);
        expected += describe(name, loaded) + "\n";
        FileManager::getInstance().removeLoader(loader);
        delete loader;
    }
    // No TearDown runs for a plain TEST, so the last seed's entries are removed here, before other
    // tests use the shared database.
    Db::getInstance().clear();
    // The script runs once with all the files as arguments and prints one line for each, so the
    // whole text is compared at once.
    EXPECT_EQ(test::runCommand(command), expected);
}
} // namespace
