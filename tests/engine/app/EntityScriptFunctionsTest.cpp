/*
 * Drives the entity script functions from Lua chunks and checks them from three sides: Lua
 * expressions evaluated in the same state, files left on disk, and log lines caught by LogCapture.
 * Lua globals set by one run, such as w or groups, are read by later checks of the same test, so
 * the order of steps matters. The tests on delete build small script files, because the type
 * record is kept per source line and the warning quotes that line. The last test calls the mask
 * naming function directly and needs no script.
 */
#include "engine/app/EntityScriptFunctions.h"
#include "engine/scene/TransformGroup.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using EntityScriptObjectTest = test::ScriptObjectTest;

// Stands in for real kinds in the delete tests: the mask alone decides which class ids are added,
// so combinations can be tried without building a shape or a camera.
class ClassEntity : public Entity
{
public:
    ClassEntity(const char* name, EntityClassMask mask) : Entity(name, true)
    {
        // Tries all 64 bit positions of the mask; the shift is done on the mask itself, so ids
        // above 31 are not lost.
        for (uint32_t id = 0; id < 64; ++id)
            if ((mask >> id) & 1)
                addClassId(id);
    }
};
} // namespace

TEST_F(EntityScriptObjectTest, FileObjectsWriteOnlyWhatTheyAreGiven)
{
    // Neither file exists beforehand. Opening for reading must fail with 0 and leave nothing
    // behind, while opening for writing must create the file at once, still empty.
    ASSERT_TRUE(run("r = createFile(DIR .. '/read.txt', FileAccess.READ)"
                    " w = createFile(DIR .. '/write.txt', FileAccess.WRITE)"));
    EXPECT_TRUE(isTrue("r == 0 and w > 0"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("read.txt")));
    ASSERT_TRUE(std::filesystem::exists(dir.file("write.txt")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("write.txt")), 0u);

    // The rows run in order on the same w: the name is read before setName changes it, and the
    // last row writes the 'a' that the content check below relies on. For the ids, 39 + 64 = 103
    // and 39 - 64 = -25 both have 39 as their low six bits, while -1 gives 63.
    const test::LuaCase cases[] = {
        {"a file object is class 39", "getHasClassId(w, 39) == true"},
        {"and not 42", "getHasClassId(w, 42) == false"},
        {"ids are taken modulo 64", "getHasClassId(w, 39 + 64) and getHasClassId(w, 39 - 64)"},
        {"a negative id is its low six bits", "getHasClassId(w, -1) == false and getHasClassId(w, -25) == true"},
        {"named after the file", "getName(w) == DIR .. '/write.txt'"},
        {"setName then getName", "(function() setName(w, 'renamed') return getName(w) == 'renamed' end)()"},
        {"refused arguments give one 0", "select('#', createFile(5)) == 1 and createFile(5) == 0"},
        {"a mode that is no number", "select('#', createFile(DIR .. '/x.txt', 'w')) == 1"},
        {"a folder that does not exist", "createFile(DIR .. '/none/x.txt', FileAccess.WRITE) == 0"},
        {"fileWrite returns nothing", "select('#', fileWrite(w, 'a')) == 0"},
    };
    {
        // Several rows are refused on purpose; the capture takes their log output and ends with
        // this block.
        test::LogCapture quiet;
        for (const test::LuaCase& c : cases)
            EXPECT_TRUE(isTrue(c.check)) << c.what;
    }
    // The empty write must add nothing. The content is read only after the delete, so the check
    // does not depend on when written data reaches the disk.
    ASSERT_TRUE(run("fileWrite(w, 'b') fileWrite(w, '') delete(w)"));
    EXPECT_EQ(test::readFile(dir.file("write.txt")), "ab");
    EXPECT_TRUE(isTrue("entityExists(w) == false"));
    // The row with the mode 'w' was refused before any file was made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
}

TEST_F(EntityScriptObjectTest, FileWriteRefusesOtherEntities)
{
    ASSERT_TRUE(run("x = createXMLFile('doc', '', 'r')"));
    test::LogCapture log;
    // The chunk itself still succeeds: a wrong kind of entity is reported in the log and does not
    // raise a Lua error.
    ASSERT_TRUE(run("fileWrite(x, 'a')"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'doc' has invalid type in method 'fileWrite'.\n");
    log.clear();
    // The first delete is valid and the second meets an id that is gone. The id differs between
    // runs, so only the start of the message and the method name are compared.
    ASSERT_TRUE(run("delete(x) delete(x)"));
    EXPECT_TRUE(std::any_of(log.warnings.begin(), log.warnings.end(), [](const std::string& line) {
        return line.rfind("Warning (script): Unknown entity id ", 0) == 0 && line.find("'delete'") != std::string::npos;
    }));
}

TEST_F(EntityScriptObjectTest, OneLineDeletingUnrelatedKindsWarnsOnce)
{
    // Both groups are handed over to the script by id; its delete calls end their lives, so the
    // pointers must not be used after the chunk has run.
    auto* first = new TransformGroup("groupA");
    auto* second = new TransformGroup("groupB");
    const std::string ids =
        "groups = {" + std::to_string(first->getId()) + ", " + std::to_string(second->getId()) + "}\n";
    const std::string chunk = "local function drop(id) delete(id) end\n"
                              "local function dropXml(id) delete(id) end\n" +
                              ids +
                              "drop(createXMLFile('a', '', 'r'))\n"
                              "drop(groups[1])\n"
                              "drop(createXMLFile('b', '', 'r'))\n"
                              "drop(groups[2])\n"
                              "for i = 1, 3 do dropXml(createXMLFile('c', '', 'r')) end\n";
    test::LogCapture log;
    ASSERT_TRUE(runFile("drop.lua", chunk));
    const std::string site = "=" + dir.file("drop.lua") + " (1)";
    // One warning is two log entries: the message with the file and line, then the text of that
    // source line indented by two blanks.
    const std::vector<std::string> expected = {
        "WARNING: " + site + ": passed entity is type Transform, but usually the type is DomXMLFile\n",
        "  local function drop(id) delete(id) end\n"};
    EXPECT_EQ(log.warnings, expected);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(isTrue("entityExists(groups[1]) == false and entityExists(groups[2]) == false"));
}

// The record narrows to what the deleted kinds share and warns only for unrelated kinds.
TEST_F(EntityScriptObjectTest, DeleteRecordsNarrowPerLine)
{
    using Id = EntityClassId::Id;
    // Shape and camera share only the ScenegraphNode bit, and file shares nothing with the others.
    const EntityClassMask shape = EntityClassId::bit(Id::Shape) | EntityClassId::bit(Id::ScenegraphNode);
    const EntityClassMask node = EntityClassId::bit(Id::ScenegraphNode);
    const EntityClassMask camera = EntityClassId::bit(Id::Camera) | EntityClassId::bit(Id::ScenegraphNode);
    const EntityClassMask file = EntityClassId::bit(Id::File);
    struct Case
    {
        const char* what;
        std::vector<EntityClassMask> masks;
        uint32_t warnings;
    };
    // In the fourth case shape and camera leave the ScenegraphNode bit in common, file then has no
    // bit in common and warns, and the last shape adds no second warning.
    const Case cases[] = {
        {"one kind", {shape, shape, shape}, 0},    {"narrower then wider", {shape, node, camera}, 0},
        {"wider then narrower", {node, shape}, 0}, {"two unrelated kinds", {shape, camera, file, shape}, 1},
        {"unrelated at once", {file, shape}, 1},
    };
    uint32_t line = 0;
    for (const Case& c : cases) {
        std::string chunk = "local function drop(id) delete(id) end\n";
        // The script deletes these entities, so nothing is freed here.
        for (EntityClassMask mask : c.masks)
            chunk += "drop(" + std::to_string((new ClassEntity("e", mask))->getId()) + ")\n";
        test::LogCapture log;
        // Each case in a file of its own, so that its call site is new.
        ASSERT_TRUE(runFile("case" + std::to_string(line++) + ".lua", chunk)) << c.what;
        // A warning takes two log entries, the message and the quoted source line.
        EXPECT_EQ(log.warnings.size(), 2u * c.warnings) << c.what;
    }
}

TEST(EntityClassMaskTypeNameTest, NamesTheHighestBit)
{
    struct Case
    {
        EntityClassMask mask;
        const char* name;
    };
    // The full and the empty mask have names of their own. Otherwise the highest set bit decides:
    // bit 5 wins over bit 2, and bit 51 over bit 0. Bits 52 and 63 have no name, and a lower bit
    // such as 3 is not used instead.
    const Case cases[] = {
        {~EntityClassMask(0), "ALL_ENTITY_TYPES"},
        {0, "NULL_ENTITY_TYPE"},
        {EntityClassId::bit(42), "DomXMLFile"},
        {EntityClassId::bit(2) | EntityClassId::bit(5), "Transform"},
        {EntityClassId::bit(51) | 1, "FoliageBendingSystem"},
        {EntityClassId::bit(52), "BAD_ENTITY_TYPE"},
        {EntityClassId::bit(63) | EntityClassId::bit(3), "BAD_ENTITY_TYPE"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(EntityScriptFunctions::getClassMaskTypeName(c.mask), c.name) << c.mask;
}
