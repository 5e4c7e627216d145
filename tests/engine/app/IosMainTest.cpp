/*
 * Runs the start-up step that turns a command line and two copies of game.xml, one in a program
 * folder and one in a profile folder, into an EngineApplicationDesc. The fixture builds both
 * locations below a temporary folder and makes that folder the working directory, so relative
 * overrides stay inside it. Most tests go through prepare(), which builds the argument list and
 * clears the outputs, and then compare the desc, the exit code, the files left on disk and the
 * captured log. The directory overrides, the message box switch and the language are process-wide,
 * so TearDown puts them back for the tests that follow.
 */
#include "engine/app/IosMain.h"

#include "base/os/FileUtil.h"
#include "base/os/SystemUtil.h"
#include "tests/support/ArgumentList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{
// Language 1 marks the program's copy. The profile copies that tests write use 2, 3 or 4, so the
// language read back tells which file was loaded.
const std::string ProgramSettings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<game><language>1</language><source>program</source></game>\n";

// Program and profile folders of their own; relative profile overrides land in `work`.
class IosMainTest : public ::testing::Test
{
protected:
    // Leaves the profile folder uncreated on purpose: some tests need start-up to make it, and
    // others create it themselves with create_directory, which returns false for a folder that
    // already exists.
    void SetUp() override
    {
        ASSERT_FALSE(work.path().empty());
        ASSERT_TRUE(std::filesystem::create_directory(program()));
        ASSERT_TRUE(test::writeFile(programFile(), ProgramSettings));
        // Must be read before the change below, since TearDown returns to this directory.
        oldDirectory = std::filesystem::current_path();
        std::filesystem::current_path(work.path());
        resetOverrides();
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder while `work` still exists.
    void TearDown() override
    {
        std::filesystem::current_path(oldDirectory);
        FileUtil::setResourceDirectory(nullptr);
        FileUtil::setProfileDirectory(nullptr);
        SystemUtil::setMessageBoxesEnabled(true);
        SystemUtil::setLanguage(0);
    }

    // Called again for each row of the option table: a -profile row leaves its own directory
    // behind and a -server row turns message boxes off, and the next row would inherit both. The
    // language is not covered here.
    void resetOverrides()
    {
        FileUtil::setResourceDirectory(program().c_str());
        FileUtil::setProfileDirectory(profile().c_str());
        SystemUtil::setMessageBoxesEnabled(true);
    }
    std::string program() const { return work.file("program"); }
    // Ends in a slash, unlike program(), so profileFile() appends the bare file name while
    // programFile() adds the separator itself. Expected directories are compared with this exact
    // spelling.
    std::string profile() const { return work.file("profile") + "/"; }
    std::string programFile() const { return program() + "/game.xml"; }
    std::string profileFile() const { return profile() + "game.xml"; }

    // Does one start-up with fresh inputs. The argument list and the texts are fixture members,
    // not locals, so they are still alive when a test reads the desc's char pointers after the
    // return. exitCode is not reset: a second call in the same test starts with whatever the first
    // one left.
    bool prepare(const std::vector<std::string>& words)
    {
        args = std::make_unique<test::ArgumentList>(words);
        desc = EngineApplicationDesc();
        // Drops the mutex of an earlier run, so a non-null pointer afterwards can only come from
        // this run.
        mutex.reset();
        return IosMain::prepareApplication(args->count(), args->data(), desc, texts, mutex, exitCode);
    }

    test::TempDir work;
    std::filesystem::path oldDirectory;
    std::unique_ptr<test::ArgumentList> args;
    EngineApplicationDesc desc;
    IosMain::CreationTexts texts;
    std::unique_ptr<NamedProcessMutex> mutex;
    int32_t exitCode = 77; // untouched unless a path sets it
};

// Searches inside single entries, so an expected text with line breaks has to come from one logged
// message. Only infos are searched; errors are checked separately where they matter.
bool logged(const test::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.infos)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(IosMainTest, CommandLineOptions)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string name;
        std::string profileDirectory; // empty: the fixture's profile folder; relative: below the working folder
        uint32_t affinityMask;
        int32_t language; // -1: not changed
        // The words after the program path joined by single spaces, with spaces inside a word
        // kept, as in "a  b". Options that were recognised stay in it too. It also labels the row
        // in failure output.
        std::string remaining;
        bool server;
    };
    // A trailing -name has no value and changes nothing. A -profile value counts only when it
    // contains a folder: save.xml alone is ignored, while p/q/slot.v2.xml splits into the
    // directory p/q/ and the name slot.v2, cut at the last dot, and that name wins over -name
    // Farm. Backslashes become slashes in the directory but stay as typed in the remaining
    // arguments. Language codes match in either case, and the unknown code xx leaves the language
    // alone.
    const Case cases[] = {
        {{"/opt/game", "-name"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, -1, "-name", false},
        {{"/opt/game", "-name", "Farm"}, "Farm", "", 0xFFFFFFFFu, -1, "-name Farm", false},
        {{"/opt/game", "-profile", "save.xml"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, -1, "-profile save.xml", false},
        {{"/opt/game", "-profile", "C:\\data\\save.xml"}, "save", "C:/data/", 0xFFFFFFFFu, -1,
         "-profile C:\\data\\save.xml", false},
        {{"/opt/game", "-name", "Farm", "-profile", "p/q/slot.v2.xml"}, "slot.v2", "p/q/", 0xFFFFFFFFu, -1,
         "-name Farm -profile p/q/slot.v2.xml", false},
        {{"/opt/game", "-threadAffinityMask"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, -1, "-threadAffinityMask",
         false},
        {{"/opt/game", "-threadAffinityMask", "12"}, "Harvona2020Mobile", "", 12u, -1, "-threadAffinityMask 12",
         false},
        {{"/opt/game", "-forceLanguage", "DE"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, 1, "-forceLanguage DE", false},
        {{"/opt/game", "-forceLanguage", "pl"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, 3, "-forceLanguage pl", false},
        {{"/opt/game", "-forceLanguage", "xx"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, -1, "-forceLanguage xx",
         false},
        {{"/opt/game", "-server", "-x", "a  b"}, "Harvona2020Mobile", "", 0xFFFFFFFFu, -1, "-server -x a  b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining);
        resetOverrides();
        // Zero differs from the 1 in the settings file, so a row marked -1 also shows that loading
        // the settings does not change the system language.
        SystemUtil::setLanguage(0);
        ASSERT_TRUE(prepare(c.words));
        EXPECT_EQ(exitCode, 77);
        EXPECT_STREQ(desc.m_pName, c.name.c_str());
        std::string overrideDirectory;
        // The override comes back as it was given, so a relative one is compared in relative form
        // here, while the desc below must hold the full path under the working folder.
        FileUtil::getUserDirectory("unused", overrideDirectory, false);
        if (c.profileDirectory.empty()) {
            EXPECT_EQ(overrideDirectory, profile());
            EXPECT_STREQ(desc.m_pUserProfileAppPath, profile().c_str());
        } else {
            EXPECT_EQ(overrideDirectory, c.profileDirectory);
            EXPECT_STREQ(desc.m_pUserProfileAppPath, work.file(c.profileDirectory).c_str());
        }
        EXPECT_EQ(desc.m_threadAffinityMask, c.affinityMask);
        EXPECT_EQ(SystemUtil::getLanguage(), c.language < 0 ? 0 : c.language);
        EXPECT_STREQ(desc.m_pArgs, c.remaining.c_str());
        EXPECT_STREQ(desc.m_pApp, "/opt/game");
        EXPECT_EQ(desc.m_isServer, c.server);
        // Being a server has two side effects beyond the flag: message boxes go off, and a mutex
        // is handed back that the caller has to keep.
        EXPECT_EQ(SystemUtil::areMessageBoxesEnabled(), !c.server);
        EXPECT_EQ(mutex != nullptr, c.server);
        ASSERT_NE(desc.m_pConfig, nullptr);
        // The second argument, 19, occurs in neither settings file, so the expected 1 must have
        // been read from the loaded document.
        EXPECT_EQ(desc.m_pConfig->getInt("game.language", 19), 1);
    }
    // The relative overrides made their folders below the working directory.
    EXPECT_EQ(FileUtil::getFileType(work.file("C:/data/game.xml").c_str()), 1u);
    // Type 1 is a file; later tests see 0 for a path with nothing there and 2 for a folder. "C:"
    // is an ordinary folder name on this file system, which is why that override is relative as
    // well.
    EXPECT_EQ(FileUtil::getFileType(work.file("p/q/game.xml").c_str()), 1u);
}

// Three runs share one fixture. prepare() starts each from a default desc, so flags of the second
// run cannot leak into the third.
TEST_F(IosMainTest, FlagsFillTheDesc)
{
    ASSERT_TRUE(prepare({"/opt/game"}));
    EXPECT_FALSE(desc.m_isRestart);
    EXPECT_FALSE(desc.m_autoConnectDebugger);
    EXPECT_FALSE(desc.m_startInDebuggingMode);
    EXPECT_STREQ(desc.m_pRemoteDebuggerAddress, "");
    EXPECT_TRUE(desc.m_enableNotification);
    EXPECT_TRUE(desc.m_enableFramerateLimiter);
    EXPECT_EQ(desc.m_scriptSystemPreprocessOptionsMask, 0u);
    EXPECT_FLOAT_EQ(desc.m_framerateLimitFPS, 60.0f);
    // The program folder was set without a trailing slash, and start-up adds it.
    EXPECT_STREQ(desc.m_pBasePath, (program() + "/").c_str());
    ASSERT_NE(desc.m_pDataIntegrityCheck, nullptr);
    EXPECT_FALSE(desc.m_pDataIntegrityCheck->isValid()); // created, not yet run

    ASSERT_TRUE(prepare({"/opt/game", "-restart", "-autoConnectDebugger", "-debuggerAddress", "host:61407",
                         "-mpDebuggable", "-disableNotification", "-disableFramerateLimiter", "-scriptProfile"}));
    EXPECT_TRUE(desc.m_isRestart);
    EXPECT_TRUE(desc.m_autoConnectDebugger);
    EXPECT_TRUE(desc.m_startInDebuggingMode);
    EXPECT_STREQ(desc.m_pRemoteDebuggerAddress, "host:61407");
    EXPECT_FALSE(desc.m_enableNotification);
    EXPECT_FALSE(desc.m_enableFramerateLimiter);
    // The mask is a set of bits: -scriptProfile alone gives 2, and together with -scriptDebug it
    // gives 3, so the debug option contributes 1.
    EXPECT_EQ(desc.m_scriptSystemPreprocessOptionsMask, 2u);

    ASSERT_TRUE(prepare({"/opt/game", "-scriptDebug", "-scriptProfile", "-server"}));
    EXPECT_EQ(desc.m_scriptSystemPreprocessOptionsMask, 3u);
    ASSERT_NE(mutex, nullptr);
    // The profile directory is part of the name, so servers with different profile folders use
    // different mutexes.
    EXPECT_EQ(mutex->getName(), profile() + "ServerMutex");

    // No arguments at all, as the platform launches it.
    ASSERT_TRUE(prepare({}));
    // EXPECT_STREQ tells null from "", so with no arguments these have to be empty strings rather
    // than null pointers.
    EXPECT_STREQ(desc.m_pApp, "");
    EXPECT_STREQ(desc.m_pArgs, "");
}

TEST_F(IosMainTest, MissingProfileSettingsAreCopied)
{
    // Guards the premise: neither the folder nor the file exists, so the run has to create both.
    ASSERT_EQ(FileUtil::getFileType(profileFile().c_str()), 0u);
    ASSERT_TRUE(prepare({"/opt/game"}));
    EXPECT_EQ(test::readFile(profileFile()), ProgramSettings);
    EXPECT_STREQ(desc.m_pConfig->getValue("game.source"), "program");
}

TEST_F(IosMainTest, CorruptProfileSettingsAreReplaced)
{
    ASSERT_TRUE(std::filesystem::create_directory(profile()));
    // Cut off inside the closing tag, after a complete language value of 2. Reading 1 at the end
    // shows that nothing from the half-readable file is used.
    ASSERT_TRUE(test::writeFile(profileFile(), "<game><language>2</lang"));
    test::LogCapture log;
    ASSERT_TRUE(prepare({"/opt/game"}));
    EXPECT_TRUE(logged(log, "Replace profile game.xml\nThe file game.xml in the profile path is corrupted."));
    EXPECT_EQ(test::readFile(profileFile()), ProgramSettings);
    EXPECT_EQ(desc.m_pConfig->getInt("game.language", 19), 1);
}

TEST_F(IosMainTest, ValidProfileSettingsAreKept)
{
    const std::string own = "<game><language>4</language></game>";
    ASSERT_TRUE(std::filesystem::create_directory(profile()));
    ASSERT_TRUE(test::writeFile(profileFile(), own));
    // The program's copy is newer: the question is asked and answered no.
    utimbuf old{1000000, 1000000};
    // Sets access and modification time to 1,000,000 seconds after the epoch, in January 1970. The
    // program's copy was written moments ago by SetUp, so it is clearly the newer one; without
    // this the profile file, written last, would be.
    ASSERT_EQ(utime(profileFile().c_str(), &old), 0);
    test::LogCapture log;
    ASSERT_TRUE(prepare({"/opt/game"}));
    EXPECT_TRUE(logged(log, "The file game.xml in the program path is newer than the version in the profile path."));
    // The file must be unchanged byte for byte, and the language 4 below must come from it.
    EXPECT_EQ(test::readFile(profileFile()), own);
    EXPECT_EQ(desc.m_pConfig->getInt("game.language", 19), 4);
}

TEST_F(IosMainTest, CopyFailureIsShown)
{
    // With neither copy on disk there is nothing to fall back on, so the copy step fails and
    // start-up ends.
    ASSERT_TRUE(std::filesystem::remove(programFile()));
    test::LogCapture log;
    EXPECT_FALSE(prepare({"/opt/game"}));
    EXPECT_EQ(exitCode, 1);
    // A failed run leaves the config pointer null, so the return value has to be checked before
    // the desc is used.
    EXPECT_EQ(desc.m_pConfig, nullptr);
    EXPECT_TRUE(logged(log, "Harvona2020Mobile\nError: Can't copy xml config file from '" + program() +
                                "/game.xml' to '" + profileFile() + "'\n"));
}

// A broken program file is named as the file that failed, also after it replaced a corrupt
// profile copy; the parser's report names it too, never the copy.
TEST_F(IosMainTest, UnloadableSettingsAreShown)
{
    for (const bool corruptProfile : {false, true}) {
        SCOPED_TRACE(corruptProfile);
        // A folder left by the first pass would make create_directory below return false and fail
        // the assertion.
        std::filesystem::remove_all(profile());
        // The element is never closed, so the program's copy does not parse in either pass.
        ASSERT_TRUE(test::writeFile(programFile(), "<game>"));
        if (corruptProfile) {
            ASSERT_TRUE(std::filesystem::create_directory(profile()));
            ASSERT_TRUE(test::writeFile(profileFile(), "<game><language>2</lang"));
        }
        test::LogCapture log;
        EXPECT_FALSE(prepare({"/opt/game", "-name", "Farm"}));
        EXPECT_EQ(exitCode, 1);
        EXPECT_TRUE(logged(log, "Farm\nError: Can't load xml config file '" + programFile() + "'\n"));
        EXPECT_FALSE(logged(log, "Error: Can't load xml config file '" + profileFile()));
        EXPECT_EQ(logged(log, "The file game.xml in the profile path is corrupted."), corruptProfile);
        // The parser reports the corrupt profile copy once, then only the program file.
        ASSERT_EQ(log.errors.size(), corruptProfile ? 2u : 1u);
        if (corruptProfile) {
            EXPECT_NE(log.errors.front().find(profileFile()), std::string::npos) << log.errors.front();
        }
        // Without a corrupt profile copy there is a single error, which is then both front and
        // back; with one, the program file's report must come second.
        EXPECT_NE(log.errors.back().find(programFile()), std::string::npos) << log.errors.back();
        EXPECT_EQ(log.errors.back().find(profileFile()), std::string::npos) << log.errors.back();
    }
}

// A save of the profile's game.xml killed before its rename leaves "game.xml.tmp"; the next
// start-up removes it and loads the complete file.
TEST_F(IosMainTest, StartUpRemovesAKilledSavesTemporaryFile)
{
    ASSERT_TRUE(std::filesystem::create_directory(profile()));
    ASSERT_TRUE(test::writeFile(profileFile(), ProgramSettings));
    // Holds language 3, so the check for 1 below would notice if the leftover were loaded in place
    // of the complete file.
    ASSERT_TRUE(test::writeFile(profileFile() + ".tmp", "<?xml version=\"1.0\"?>\n<game><language>3</lang"));
    ASSERT_TRUE(prepare({"/opt/game"}));
    EXPECT_FALSE(std::filesystem::exists(profileFile() + ".tmp"));
    EXPECT_EQ(desc.m_pConfig->getInt("game.language", 19), 1);
}

TEST_F(IosMainTest, UsageAndUninstallCreateNothing)
{
    {
        test::LogCapture log;
        // prepare() takes its count from the word list and cannot pass -1, so this call goes to
        // IosMain directly. The count of -1 prints the usage text and returns false without
        // touching the exit code.
        const char* none[] = {nullptr};
        EXPECT_FALSE(IosMain::prepareApplication(-1, none, desc, texts, mutex, exitCode));
        EXPECT_EQ(exitCode, 77);
        EXPECT_TRUE(logged(log, "BRAXEN Engine 7.0.0\nUsage:\n-script  startup script\n"));
        EXPECT_TRUE(logged(log, "-mpDebuggable  enables debugging in multiplayer (optional)\n\n"));
    }
    {
        SystemUtil::setLanguage(0);
        test::LogCapture log;
        EXPECT_FALSE(prepare({"/opt/game", "-uninstall"}));
        // Unlike the usage case this path does set the exit code, and to 0: false from
        // prepareApplication means "do not start", not necessarily an error.
        EXPECT_EQ(exitCode, 0);
        // The question is answered with its default, no: nothing is deleted.
        EXPECT_TRUE(logged(log, "Savegames\nDelete all savegames?\n"));
        // The profile folder itself exists after the run, but no settings were copied into it.
        EXPECT_EQ(FileUtil::getFileType(profile().c_str()), 2u);
        EXPECT_EQ(FileUtil::getFileType(profileFile().c_str()), 0u);
    }
}

TEST_F(IosMainTest, UnusableProfileFolderIsShown)
{
    // A file where the profile folder should be.
    ASSERT_TRUE(test::writeFile(work.file("blocked"), "x"));
    // "blocked" is a file, so no folder can be made below it. This replaces the override from
    // SetUp, and prepare() does not set it back.
    FileUtil::setProfileDirectory(work.file("blocked/inner").c_str());
    test::LogCapture log;
    EXPECT_FALSE(prepare({"/opt/game", "-name", "Farm"}));
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(logged(log, "Farm\nError: Can't read profile path"));
}
} // namespace
