/*
 * Takes the process from its command line to a running EngineApplication and back down again.
 * createApplication calls prepareApplication, which settles the name, the folders, the server
 * lock, the file manager and the profile's settings in that order, since each step uses results of
 * earlier ones. The outcome gathers in the caller's EngineApplicationDesc and CreationTexts, and
 * the desc holds pointers into the texts, so the texts have to outlive it. A failed step ends the
 * start with a null application, and exitCode tells the caller how to leave. destroyApplication
 * undoes the start, and atExit runs when the process ends.
 */
#include "engine/app/IosMain.h"

#include "engine/app/CommandLine.h"
#include "engine/app/EngineApplication.h"
#include "engine/app/EngineTexts.h"

#include "platform/linux/foundation/IosLogSink.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/LogManager.h"
#include "base/os/FileUtil.h"
#include "base/os/PathUtil.h"
#include "base/os/SystemUtil.h"
#include "base/os/TimeUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/ios/GenericSaveGameUtil.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
constexpr uint32_t ProgramLoaderPriority = 10;
// Shared by both questions in loadProfileSettings, the one about a newer program file and the one
// about a corrupted profile file.
constexpr const char* ReplaceTitle = "Replace profile game.xml";

void showUsage()
{
    SystemUtil::showMessageBox(IosMain::UsageTitle,
                               "Usage:\n"
                               "-script  startup script\n"
                               "-name  application name (optional)\n"
                               "-base  base file relocation path (optional)\n"
                               "-uninstall  uninstall profile data (optional)\n"
                               "-autoConnectDebugger  auto connect to debugger (optional)\n"
                               "-debuggerAddress  address of debugger (hostname[:port]) (optional)\n"
                               "-mpDebuggable  enables debugging in multiplayer (optional)\n",
                               true);
}

// "-profile" with a directory part moves the profile folder and names the application
// after the file; without one it changes nothing. Else "-name" names it.
void readName(const CommandLine& commandLine, std::string& name)
{
    const char* profile = commandLine.getValue("-profile", nullptr);
    if (profile == nullptr) {
        // The current name is passed as the default, so without "-name" the name set by the caller
        // stays. This option is read only when "-profile" is absent.
        name = commandLine.getValue("-name", name.c_str());
        return;
    }
    std::string path = profile;
    // Has to come before the split, so that a path written with backslashes, such as saves\alpha,
    // is also seen to have a directory part.
    PathUtil::convertToForwardSlashes(path);
    std::string directory;
    PathUtil::getDirectory(path, directory);
    if (directory.empty())
        return;
    FileUtil::setProfileDirectory(directory.c_str());
    PathUtil::getFilename(path, name, false);
}

// The lock name contains the profile folder, so servers on different profiles can run side by side
// while a second one on the same profile is refused. For the folder "/data/a/" the name is
// "/data/a/ServerMutex". On success the caller owns the held lock; on failure the pointer is null
// again.
bool lockServerMutex(const std::string& profileDirectory, std::unique_ptr<NamedProcessMutex>& serverMutex)
{
    serverMutex = std::make_unique<NamedProcessMutex>((profileDirectory + "ServerMutex").c_str());
    if (serverMutex->tryLock())
        return true;
    serverMutex.reset();
    LogManager::getInstance().printError("Error: Another server runs on the profile '%s'\n", profileDirectory.c_str());
    return false;
}

// The file manager joins relative paths to the program folder, the file system to the
// working directory: a relative profile folder is fixed to the working directory first.
void makeAbsolute(std::string& directory)
{
    if (PathUtil::isAbsolute(directory.c_str()))
        return;
    char working[4096];
    // With the working directory "/home/u", "saves/" becomes "/home/u/saves/". If getcwd fails,
    // for example because the path does not fit the buffer, the folder stays relative.
    if (getcwd(working, sizeof(working)) != nullptr)
        directory = std::string(working) + "/" + directory;
}

void forceLanguage(const CommandLine& commandLine)
{
    const char* code = commandLine.getValue("-forceLanguage", nullptr);
    int32_t index = 0;
    // The index is used only after a successful lookup, so an unknown code leaves the language as
    // it was.
    if (code != nullptr && SystemUtil::getLanguageIndex(code, index))
        SystemUtil::setLanguage(index);
}

// Asks before deleting the profile folder; the answer decides the exit code.
int32_t uninstall(const std::string& profileDirectory)
{
    if (FileUtil::getFileType(profileDirectory.c_str()) != 2)
        return 0;
    const bool confirmed =
        SystemUtil::showMessage(EngineTexts::getText(EngineTexts::SavegamesTitle),
                                EngineTexts::getText(EngineTexts::DeleteSavegamesQuestion), false);
    // Declining counts as a normal end with exit code 0; only a deletion that fails gives 1.
    if (!confirmed)
        return 0;
    // The file manager is told before the folder is deleted, while its contents still exist.
    FileManager::getInstance().notifyPathRemoved(profileDirectory.c_str());
    return FileUtil::deleteDirectory(profileDirectory.c_str()) ? 0 : 1;
}

// Overwrites an existing profile file. A failure is shown to the user here, so callers just return
// without a second message.
bool copyProgramFile(const std::string& programFile, const std::string& profileFile, const char* name)
{
    if (FileManager::getInstance().copyFile(programFile.c_str(), profileFile.c_str(), FileManager::CopyOverwrite))
        return true;
    const std::string text = "Error: Can't copy xml config file from '" + programFile + "' to '" + profileFile + "'";
    SystemUtil::showMessageBox(name, text.c_str(), true);
    return false;
}

// Null stands for a file that could not be loaded; the half-filled document is freed with it.
std::unique_ptr<DomXMLFile> loadDocument(const std::string& path)
{
    auto document = std::make_unique<DomXMLFile>();
    if (!document->loadFromFile(path.c_str(), true))
        return nullptr;
    return document;
}

// The profile's "game.xml", copied from the program folder when missing and replaced
// when it does not parse. Null after a failure has been shown.
std::unique_ptr<DomXMLFile> loadProfileSettings(const std::string& programDirectory,
                                                const std::string& profileDirectory, const char* name)
{
    const std::string profileFile = profileDirectory + "game.xml";
    const std::string programFile = programDirectory + "game.xml";
    // A save killed before its rename leaves its temporary file; nothing else removes it.
    FileUtil::removeStaleTemporary(profileFile.c_str());
    // While the profile file is a fresh copy, a failure to load it is the program file's.
    bool copied = false;
    if (FileUtil::getFileType(profileFile.c_str()) != 1) {
        if (!copyProgramFile(programFile, profileFile, name))
            return nullptr;
        copied = true;
    }

    // The order of the conditions matters: a fresh copy is not compared, and the question appears
    // only if the profile file is strictly older. Times 100 and 200 lead to the question, 200 and
    // 200 do not. If the user agrees but the copy fails, copied stays false and the existing
    // profile file is loaded.
    if (!copied &&
        FileUtil::getFileModificationTime(profileFile.c_str()) < FileUtil::getFileModificationTime(programFile.c_str()) &&
        SystemUtil::showMessage(ReplaceTitle,
                                "The file game.xml in the program path is newer than the version in the profile "
                                "path.\n\nDo you want to replace the profile file game.xml with the one in the "
                                "program directory?",
                                false))
        copied = FileManager::getInstance().copyFile(programFile.c_str(), profileFile.c_str(),
                                                     FileManager::CopyOverwrite);

    // A fresh copy is checked in the program folder first, so that the parser's report
    // names the file that is broken.
    const auto loadCopy = [&]() { return loadDocument(programFile) ? loadDocument(profileFile) : nullptr; };
    std::unique_ptr<DomXMLFile> document = copied ? loadCopy() : loadDocument(profileFile);
    if (document)
        return document;
    // Offered only for a file that was already in the profile; after a fresh copy, copying the
    // same program file again would change nothing.
    if (!copied && SystemUtil::showMessage(ReplaceTitle,
                                           "The file game.xml in the profile path is corrupted.\n\nDo you want to "
                                           "replace the profile file game.xml with the one in the program directory?",
                                           true)) {
        if (!copyProgramFile(programFile, profileFile, name))
            return nullptr;
        copied = true;
        document = loadCopy();
        if (document)
            return document;
    }
    // Names the file that caused the failure: the program's after a copy, the profile's if the
    // user declined the replacement.
    const std::string& failed = copied ? programFile : profileFile;
    const std::string text = "Error: Can't load xml config file '" + failed + "'\n";
    SystemUtil::showMessageBox(name, text.c_str(), true);
    return nullptr;
}

// The program and profile folders and, in server mode, the server-instance lock; fills
// the desc's paths and arguments. False after a failure that was shown.
bool resolveFolders(const CommandLine& commandLine, EngineApplicationDesc& desc, IosMain::CreationTexts& texts,
                    std::unique_ptr<NamedProcessMutex>& serverMutex)
{
    if (!FileUtil::getResourceDirectory(texts.programDirectory))
        texts.programDirectory = "./";
    if (!FileUtil::getUserDirectory(desc.m_pName, texts.profileDirectory, true)) {
        SystemUtil::showMessageBox(desc.m_pName, "Error: Can't read profile path", true);
        return false;
    }
    // Comes before the lock, whose name is built from this path. Otherwise a server given "saves/"
    // and one given the full path of the same folder would take different locks.
    makeAbsolute(texts.profileDirectory);
    // Outside server mode the lock is not attempted and serverMutex is left as it was.
    if (desc.m_isServer && !lockServerMutex(texts.profileDirectory, serverMutex))
        return false;

    // Points into the string owned by texts, as do m_pArgs and m_pBasePath below. Changing those
    // strings later would leave the desc with dangling pointers.
    desc.m_pUserProfileAppPath = texts.profileDirectory.c_str();
    desc.m_pApp = commandLine.getProgramPath();
    texts.arguments.clear();
    commandLine.getRemainingArguments(texts.arguments);
    desc.m_pArgs = texts.arguments.c_str();
    desc.m_pBasePath = texts.programDirectory.c_str();
    return true;
}

void readRemainingOptions(const CommandLine& commandLine, EngineApplicationDesc& desc)
{
    desc.m_isRestart = commandLine.hasFlag("-restart");
    desc.m_autoConnectDebugger = commandLine.hasFlag("-autoConnectDebugger");
    desc.m_startInDebuggingMode = commandLine.hasFlag("-mpDebuggable");
    desc.m_pRemoteDebuggerAddress = commandLine.getValue("-debuggerAddress", "");
    // Notifications and the framerate limiter are on by default, so their flags are negated; the
    // flags above switch something on.
    desc.m_enableNotification = !commandLine.hasFlag("-disableNotification");
    desc.m_enableFramerateLimiter = !commandLine.hasFlag("-disableFramerateLimiter");
    // The default -1 becomes 4294967295 as unsigned, a mask with all 32 bits set.
    desc.m_threadAffinityMask = static_cast<uint32_t>(commandLine.getIntValue("-threadAffinityMask", -1));
}
} // namespace

namespace IosMain
{
// Each call creates and adds another sink, so one call at process start is enough.
void installLogSink()
{
    TimeUtil::initStartTime();
    // Reachable from the log manager until the process ends.
    LogManager::getInstance().addLogSink(new IosLogSink());
}

// True means that desc is ready to build an application from. False means that the process should
// end, which includes a finished uninstall and not just errors.
bool prepareApplication(int32_t count, const char* const* arguments, EngineApplicationDesc& desc,
                        CreationTexts& texts, std::unique_ptr<NamedProcessMutex>& serverMutex, int32_t& exitCode)
{
    // A negative count asks for the usage text; exitCode is not touched on this path and keeps the
    // caller's value.
    if (count < 0) {
        showUsage();
        return false;
    }
    const CommandLine commandLine(count, arguments);
    texts.name = DefaultName;
    desc.m_isServer = commandLine.hasFlag("-server");
    // A server runs without message boxes. This is set before the folder and settings steps, which
    // report their failures that way.
    SystemUtil::setMessageBoxesEnabled(!desc.m_isServer);
    readName(commandLine, texts.name);
    // Taken only after readName is done, because assigning a new name may move the string's
    // buffer.
    desc.m_pName = texts.name.c_str();
    // Each flag has its own bit: "-scriptDebug" alone gives 1, "-scriptProfile" alone 2, both
    // together 3.
    desc.m_scriptSystemPreprocessOptionsMask =
        (commandLine.hasFlag("-scriptDebug") ? 1u : 0u) | (commandLine.hasFlag("-scriptProfile") ? 2u : 0u);

    if (!resolveFolders(commandLine, desc, texts, serverMutex)) {
        exitCode = 1;
        return false;
    }
    FileManager& fileManager = FileManager::getInstance();
    // Set up before the uninstall and the settings step, since both go through the file manager.
    fileManager.setBasePath(desc.m_pBasePath);
    fileManager.addLoader(new NativeFileLoader(desc.m_pBasePath, "", ProgramLoaderPriority));

    desc.m_pDataIntegrityCheck = std::make_unique<DataIntegrityCheck>(desc.m_pBasePath);
    forceLanguage(commandLine);

    // Needs the profile folder from resolveFolders, and must come before loadProfileSettings,
    // which would copy game.xml into the folder again. In server mode the lock is already held
    // here, so no other server is using the profile being deleted.
    if (commandLine.hasFlag("-uninstall")) {
        exitCode = uninstall(texts.profileDirectory);
        return false;
    }

    std::unique_ptr<DomXMLFile> settings = loadProfileSettings(texts.programDirectory, texts.profileDirectory,
                                                               desc.m_pName);
    if (!settings) {
        exitCode = 1;
        return false;
    }
    desc.m_pConfig = std::move(settings);
    readRemainingOptions(commandLine, desc);
    return true;
}

// Returns null when preparation ends the start, and exitCode then holds what prepareApplication
// left in it.
std::unique_ptr<EngineApplication> createApplication(int32_t count, const char* const* arguments,
                                                     EngineApplicationDesc& desc, CreationTexts& texts,
                                                     std::unique_ptr<NamedProcessMutex>& serverMutex,
                                                     int32_t& exitCode)
{
    if (!prepareApplication(count, arguments, desc, texts, serverMutex, exitCode))
        return nullptr;
    // A static local is initialized once, so atExit is registered a single time however often an
    // application is created, and not at all if no preparation succeeds.
    static const bool registered = std::atexit(&atExit) == 0;
    static_cast<void>(registered);
    return std::make_unique<EngineApplication>(desc);
}

int32_t destroyApplication(std::unique_ptr<EngineApplication>& application,
                           std::unique_ptr<NamedProcessMutex>& serverMutex)
{
    // The application goes first and the lock second. In the reverse order another server could
    // take the profile while this one is still shutting down on it. Both resets do nothing on a
    // null pointer, so a failed start can also be cleaned up here.
    application.reset();
    serverMutex.reset();
    return 0;
}

// Runs on a normal end, through exit or a return from main; an abort skips it.
void atExit()
{
    GenericSaveGameUtil::shutdown();
}
} // namespace IosMain
