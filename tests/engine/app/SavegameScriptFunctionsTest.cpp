/*
 * Drives the savegame functions from Lua against a profile folder on disk and checks both what the
 * script is told and what is left in the slots. A test runs a script, the function answers through
 * a callback named by a string, and the recorded arguments, the list getters and the slot folders
 * are then compared. Completions arrive inside the call that caused them, so nothing is pumped
 * between a call and its check. The tests list the slots before using the getters, and start a
 * read or write before finishing it.
 */
#include "engine/app/SavegameScriptFunctions.h"
#include "base/os/FileUtil.h"
#include "platform/ios/GenericSaveGameUtil.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// A profile folder with slots 1 and 3 in use, an empty slot folder 5 and a folder 31 beyond
// the slots. Every callback appends its arguments to the Lua table calls.
class SavegameScriptTest : public test::ScriptObjectTest
{
public:
    // The folders are filled before FileUtil is given the directory and before GenericSaveGameUtil
    // starts, so whatever looks at the profile finds it complete.
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        for (const char* folder : {"savegame1", "savegame3", "savegame5", "savegame31"})
            std::filesystem::create_directory(dir.file(folder));
        test::writeFile(dir.file("savegame1/careerSavegame.xml"), "one");
        test::writeFile(dir.file("savegame3/careerSavegame.xml"), "three");
        test::writeFile(dir.file("savegame31/careerSavegame.xml"), "beyond");
        FileUtil::setProfileDirectory(dir.path().c_str());
        GenericSaveGameUtil::init("savegameTest");
        // A failed ASSERT in SetUp makes gtest skip the test body but still run TearDown. record
        // looks up the global calls each time it runs, so a test may write calls = {} and later
        // completions land in the new table.
        ASSERT_TRUE(run("calls = {}\n"
                        "function record(code, text) calls[#calls + 1] = {code = code, text = text} end\n"
                        "function last() return calls[#calls] end"));
    }

    // Undoes SetUp backwards, with the callback first while scripts can still be run. The cloud
    // error callback is reached through static functions, so one left here could be called during
    // the next test.
    void TearDown() override
    {
        run("saveSetCloudErrorCallback('')");
        GenericSaveGameUtil::shutdown();
        FileUtil::setProfileDirectory(nullptr);
        test::ScriptObjectTest::TearDown();
    }

    // Path of a slot folder whether or not it exists: slot(2) is savegame2 in the profile folder,
    // and with .new appended it names the staging folder of a write.
    std::string slot(uint32_t id) const { return dir.file("savegame" + std::to_string(id)); }
};
} // namespace

TEST_F(SavegameScriptTest, TheListHoldsTheProfilesSlotFolders)
{
    // Two of the four folders are listed. Folder 5 has no careerSavegame.xml, and 31 has one but
    // lies past the slot range. Slot 1 is therefore at index 0, slot 3 at index 1, and index 2 is
    // the first that finds nothing.
    ASSERT_TRUE(run("saveUpdateList('record')"));
    // The rows run in order on one list: the last one checks that the ignored calls of the row
    // before it neither changed the count nor added a completion. The name a getter returns is the
    // text of the slot's careerSavegame.xml.
    const test::LuaCase cases[] = {
        {"one completion with ERROR_OK", "#calls == 1 and calls[1].code == Savegame.ERROR_OK and calls[1].text == nil"},
        {"slots with a savegame only", "saveGetNumOfSaveGames() == 2"},
        {"first slot",
         "(function() local id, name, text, fourth, conflict = saveGetInfo(0)"
         " return id == 1 and name == 'one' and text == '' and fourth == 'Unused' and conflict == false end)()"},
        {"second slot", "select(1, saveGetInfo(1)) == 3"},
        {"index at the count",
         "(function() local id, name, text, fourth, conflict = saveGetInfo(2)"
         " return id == -1 and name == '' and text == '' and fourth == '' and conflict == false end)()"},
        {"negative index", "select(1, saveGetInfo(-1)) == -1"},
        {"by id", "(function() local name, text, fourth, conflict = saveGetInfoById(3)"
                  " return name == 'three' and text == '' and fourth == 'Unused' and conflict == false end)()"},
        {"an id not listed", "(function() local name, text, fourth, conflict = saveGetInfoById(5)"
                             " return name == '' and text == '' and fourth == '' and conflict == false end)()"},
        {"five results", "select('#', saveGetInfo(0)) == 5 and select('#', saveGetInfo(9)) == 5"},
        {"space is always there", "saveGetHasSpaceForSaveGame(1, 2) == true"},
        {"not uploaded anywhere", "saveGetUploadState(1) == UploadState.UPLOADED"},
        {"no read progress",
         "saveReadSavegameHasProgress() == false and type(saveReadSavegameHasProgress()) == 'boolean'"},
        {"progress is a number",
         "saveReadSavegameGetProgress() == 0 and type(saveReadSavegameGetProgress()) == 'number'"},
        {"ignored calls return nothing",
         "select('#', saveSetFixedSavegame('x')) == 0 and select('#', saveResetStorageDeviceSelection()) == 0"
         " and select('#', saveCancelUpdateList()) == 0 and select('#', saveReadSavegameCancel()) == 0"},
        {"and change nothing", "saveGetNumOfSaveGames() == 2 and #calls == 1"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(SavegameScriptTest, AWriteLeavesItsTextInTheSlot)
{
    ASSERT_TRUE(run("saveUpdateList('record') calls = {}"));
    // Slot 2 has no folder yet. The write stays open from here until saveWriteSavegameFinish,
    // which is what makes the requests in between busy.
    ASSERT_TRUE(run("saveWriteSavegameStart(2, 'name', 7, 'record')"));
    EXPECT_EQ(text("last().code"), "0");
    // The write goes to a staging folder beside the slot, which replaces it at the finish.
    EXPECT_EQ(text("last().text"), slot(2) + ".new");
    EXPECT_TRUE(std::filesystem::is_directory(slot(2) + ".new"));

    // Every start while the write runs is answered at once, inside the call.
    const test::LuaCase busy[] = {
        {"a second write", "(function() local n = #calls saveWriteSavegameStart(1, '', 0, 'record')"
                           " return #calls == n + 1 and last().code == 11 and last().text == nil end)()"},
        {"a read", "(function() local n = #calls saveReadSavegameStart(1, 'record')"
                   " return #calls == n + 1 and last().code == Savegame.ERROR_OPERATION_IN_PROGRESS end)()"},
        {"a list update",
         "(function() local n = #calls saveUpdateList('record') return #calls == n + 1 and last().code == 11 end)()"},
        {"a delete", "(function() local n = #calls saveDeleteSavegame(1, 'record') return #calls == n + 1 and "
                     "last().code == 11 end)()"},
        {"a read finish", "(function() local n = #calls saveReadSavegameFinish('record') return #calls == n + 1 and "
                          "last().code == 11 end)()"},
        {"the list is untouched", "saveGetNumOfSaveGames() == 2"},
    };
    // Each row measures how much calls grows across its own request, so the rows do not depend on
    // each other's totals. Slot 2 is not counted before its finish, hence the 2.
    for (const test::LuaCase& c : busy)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    ASSERT_TRUE(run("calls = {} saveWriteSavegameFinish('<careerSavegame/>', 'unused', 'record')"));
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1].code == 0 and calls[1].text == nil"));
    EXPECT_EQ(test::readFile(slot(2) + "/careerSavegame.xml"), "<careerSavegame/>");
    EXPECT_FALSE(std::filesystem::exists(slot(2) + "/careerSavegame.xml.tmp"));
    EXPECT_FALSE(std::filesystem::exists(slot(2) + ".new"));
    // The list takes up the new slot without a rescan and in slot order 1, 2, 3, so index 1 now
    // gives slot 2 where slot 3 stood before. Inside a comparison Lua keeps just the first result
    // of saveGetInfoById, the name.
    EXPECT_TRUE(isTrue("saveGetNumOfSaveGames() == 3 and saveGetInfoById(2) == '<careerSavegame/>'"
                       " and select(1, saveGetInfo(1)) == 2"));
    // A rescan reads the list back as the write left it.
    ASSERT_TRUE(run("saveUpdateList('record')"));
    EXPECT_TRUE(isTrue("saveGetNumOfSaveGames() == 3 and saveGetInfoById(2) == '<careerSavegame/>'"));
    // With no write open a finish is answered with 11, and its text must not reach the slot.
    ASSERT_TRUE(run("calls = {} saveWriteSavegameFinish('again', '', 'record')"));
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1].code == 11"));
    EXPECT_EQ(test::readFile(slot(2) + "/careerSavegame.xml"), "<careerSavegame/>");
}

TEST_F(SavegameScriptTest, ReadsAndDeletesByListedSlot)
{
    ASSERT_TRUE(run("saveUpdateList('record') calls = {}"));
    struct Case
    {
        const char* what;
        const char* call;
        // Expected code, with the values of the Savegame table: 0 ERROR_OK, 4 ERROR_BAD_INDEX, 7
        // ERROR_SAVE_FAILED, 11 ERROR_OPERATION_IN_PROGRESS, 13 ERROR_RESOLVE_FAILED.
        int32_t code;
        bool folderText; // the completion names the slot folder
    };
    // The order of the rows matters: "finish" closes the read opened by "listed slot", and "finish
    // without a read" gets its 11 because that read is already closed.
    const Case cases[] = {
        {"unknown slot", "saveReadSavegameStart(4, 'record')", 4, false},
        {"empty slot folder", "saveReadSavegameStart(5, 'record')", 4, false},
        {"listed slot", "saveReadSavegameStart(3, 'record')", 0, true},
        {"finish", "saveReadSavegameFinish('record')", 0, false},
        {"finish without a read", "saveReadSavegameFinish('record')", 11, false},
        {"slot beyond the range", "saveWriteSavegameStart(31, '', 0, 'record')", 7, false},
        {"slot 0", "saveWriteSavegameStart(0, '', 0, 'record')", 7, false},
        {"delete slot 1", "saveDeleteSavegame(1, 'record')", 0, false},
        {"delete beyond the range", "saveDeleteSavegame(99, 'record')", 4, false},
        {"resolve without a cloud device", "saveResolveConflict(3, SaveGameResolvePolicy.KEEP_LOCAL, 'record')", 13,
         false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("calls = {} ") + c.call)) << c.what;
        EXPECT_TRUE(isTrue("#calls == 1")) << c.what;
        EXPECT_EQ(text("calls[1].code"), std::to_string(c.code)) << c.what;
        // Slot 3 belongs to the one row with folderText set, so its path can be fixed here. A
        // completion without text reads as "nil".
        EXPECT_EQ(text("calls[1].text"), c.folderText ? slot(3) : "nil") << c.what;
    }
    // A finished read leaves the slot as it was.
    EXPECT_EQ(test::readFile(slot(3) + "/careerSavegame.xml"), "three");
    // The delete removed the whole folder of slot 1, while the refused writes left the file in
    // folder 31 alone and made no folder for slot 0.
    EXPECT_FALSE(std::filesystem::exists(slot(1)));
    EXPECT_TRUE(std::filesystem::exists(slot(3)));
    EXPECT_TRUE(std::filesystem::exists(slot(31) + "/careerSavegame.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame0")));
    // The delete also shortens the list from 2 to 1 without a rescan, and slot 3 moves up to index
    // 0.
    EXPECT_TRUE(isTrue("saveGetNumOfSaveGames() == 1 and select(1, saveGetInfo(0)) == 3"));
}

TEST_F(SavegameScriptTest, CallbacksReachTheirTargets)
{
    // target:done notes whether it received the table itself as self. Handlers:done is a method
    // too, so Handlers.got is set only if the dotted name passes Handlers along.
    ASSERT_TRUE(run("target = {name = 'target'}\n"
                    "function target:done(code, text) self.got = code self.isSelf = (self == target) end\n"
                    "Handlers = {}\n"
                    "function Handlers:done(code) self.got = code end\n"
                    "function numberTarget(code) numberGot = code end"));
    // Each row sets off its call and reads the trace in one expression. The fourth row finishes
    // the write it started, so that no operation is left open for the rows after it.
    const test::LuaCase cases[] = {
        {"a table target is called with itself",
         "(function() saveUpdateList('done', target) return target.got == 0 and target.isSelf end)()"},
        {"a number target calls the global",
         "(function() saveUpdateList('numberTarget', 5) return numberGot == 0 end)()"},
        {"a dotted name calls into a global table",
         "(function() saveUpdateList('Handlers.done') return Handlers.got == 0 end)()"},
        {"a text completion reaches a target",
         "(function() saveWriteSavegameStart(4, '', 0, 'done', target) saveWriteSavegameFinish('', '', 'record')"
         " return target.got == 0 end)()"},
        {"a name that names nothing does nothing", "(function() saveUpdateList('nothing') return true end)()"},
        {"a call without the name is refused",
         "(function() local n = #calls return select('#', saveUpdateList()) == 0 and #calls == n end)()"},
    };
    test::LogCapture quiet;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(SavegameScriptTest, TheCloudErrorCallbackIsKeptUntilCleared)
{
    ASSERT_TRUE(run("cloud = {}\nfunction cloud:onError(code, text) self.code = code self.text = text end"));
    ASSERT_TRUE(run("saveSetCloudErrorCallback('onError', cloud)"));
    EXPECT_TRUE(SavegameScriptFunctions::hasCloudErrorCallback());
    // The report is raised directly through the static entry, so the test needs no cloud device.
    ScriptingSavegameReport::StaticCloudErrorCallback(SaveGameUtilBase::ERROR_CLOUD_CONFLICT, "slot 2");
    EXPECT_TRUE(isTrue("cloud.code == 12 and cloud.text == 'slot 2'"));
    // A null text has to arrive as nil, which overwrites the 'slot 2' stored by the report before.
    ScriptingSavegameReport::StaticCloudErrorCallback(SaveGameUtilBase::ERROR_QUOTA_EXCEEDED, nullptr);
    EXPECT_TRUE(isTrue("cloud.code == 14 and cloud.text == nil"));

    // Replacing keeps only the new one; a target given with an empty name is not kept.
    ASSERT_TRUE(run("saveSetCloudErrorCallback('record')"));
    // cloud.code staying at 14 shows that the replaced target is no longer called, while record,
    // set without a target, gets the 7.
    ScriptingSavegameReport::StaticCloudErrorCallback(SaveGameUtilBase::ERROR_SAVE_FAILED, "x");
    EXPECT_TRUE(isTrue("cloud.code == 14 and #calls == 1 and calls[1].code == 7 and calls[1].text == 'x'"));
    ASSERT_TRUE(run("saveSetCloudErrorCallback('', cloud)"));
    EXPECT_FALSE(SavegameScriptFunctions::hasCloudErrorCallback());
    ScriptingSavegameReport::StaticCloudErrorCallback(SaveGameUtilBase::ERROR_SAVE_FAILED, "y");
    EXPECT_TRUE(isTrue("#calls == 1 and cloud.code == 14"));
}

TEST(SavegameScriptDeclarationTest, FiveMixedResultsOfSaveGetInfo)
{
    const MethodDeclaration& d = SavegameScriptFunctions::saveGetInfo;
    // Asserted because the checks below read result types up to index 4. The declaration is static
    // data, so this test needs no fixture.
    ASSERT_EQ(d.m_numRets, 5);
    EXPECT_EQ(d.m_retTypes[0], Value::IntType);
    EXPECT_EQ(d.m_retTypes[3], Value::StringType);
    EXPECT_EQ(d.m_retTypes[4], Value::BoolType);
    EXPECT_EQ(SavegameScriptFunctions::saveWriteSavegameStart.m_numArgs, 5);
    EXPECT_EQ(SavegameScriptFunctions::saveWriteSavegameStart.m_argTypes[4], Value::VoidType);
}
