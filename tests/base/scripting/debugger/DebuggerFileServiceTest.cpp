#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/scripting/debugger/TCPDebugFileLoader.h"
#include "base/scripting/debugger/TCPDebugListener.h"

#include "tests/base/scripting/debugger/DebuggerProtocolTools.h"
#include "tests/base/scripting/debugger/DebuggerTestSupport.h"
#include "tests/base/scripting/debugger/DebuggerToolProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The remote file service against a python3 tool that serves a folder of the test's own.

namespace
{
const uint32_t Loopback = htonl(INADDR_LOOPBACK);

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The loader after the debugger's: records what reaches it.
class NextLoader : public IFileLoader
{
public:
    NextLoader() : IFileLoader(5) {}
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        opened.push_back(std::string(path) + (mode == FileAccessMode::Read ? " read" : " write"));
        return nullptr;
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override
    {
        asked.push_back(path);
        return false;
    }
    void changeBasePath(const char*, const char*) override {}

    std::vector<std::string> opened;
    std::vector<std::string> asked;
};

// A listener connected to the tool with the file server attached, a folder it serves and a
// loader behind it.
class DebuggerFileService : public ::testing::Test
{
protected:
    void start(const std::string& how, uint32_t prefetch, uint32_t replyTimeoutMs = 10000)
    {
        std::filesystem::create_directories(m_served.path() + "/scripts/sub");
        test::writeFile(m_served.path() + "/scripts/a.lua", pattern(200000));
        test::writeFile(m_served.path() + "/scripts/small.xml", "<a/>");
        m_tool = std::make_unique<test::DebuggerToolProcess>(
            test::DebuggerProtocolTool,
            std::vector<std::string>{"files", "20", m_served.path(), std::to_string(prefetch), how});
        const uint16_t port = m_tool->readPort();
        ASSERT_NE(port, 0);
        m_oldBase = FileManager::getInstance().getBasePath();
        FileManager::getInstance().setBasePath("/game/");
        FileManager::getInstance().addLoader(&m_next);
        m_listener.setFileReplyTimeoutMs(replyTimeoutMs);
        ASSERT_TRUE(m_listener.connect(Loopback, port));
        ASSERT_TRUE(m_listener.hasFileLoader());
    }

    void TearDown() override
    {
        m_listener.disconnect();
        FileManager::getInstance().removeLoader(&m_next);
        FileManager::getInstance().setBasePath(m_oldBase.c_str());
    }

    // The tool's lines once the connection is down.
    std::vector<std::string> toolLines()
    {
        m_listener.disconnect();
        std::vector<std::string> lines;
        const std::string output = m_tool->finish();
        size_t start = 0;
        for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(output.substr(start, end - start));
        return lines;
    }

    test::ThreadSafeLogCapture m_log;
    test::TempDir m_served;
    std::unique_ptr<test::DebuggerToolProcess> m_tool;
    NextLoader m_next;
    TCPDebugListener m_listener;
    std::string m_oldBase;
};
} // namespace

TEST(DebuggerFileServiceTest, OnlyRelativeOrBasePathLuaAndXmlFilesAreServed)
{
    const std::string old = FileManager::getInstance().getBasePath();
    FileManager::getInstance().setBasePath("/game/");
    struct Case
    {
        const char* path;
        bool served;
        const char* asked;
    };
    for (const Case& c : {Case{"dataS/scripts/main.lua", true, "dataS/scripts/main.lua"},
                          Case{"dataS/settings.xml", true, "dataS/settings.xml"},
                          Case{"dataS/scripts/main.LUA", false, ""}, Case{"data/sound.ogg", false, ""},
                          Case{"dataS/README", false, ""}, Case{"dir.lua/file", false, ""},
                          Case{"/game/dataS/x.lua", true, "dataS/x.lua"}, Case{"/other/dataS/x.lua", false, ""},
                          Case{"/GAME/dataS/x.lua", false, ""}}) {
        std::string served;
        EXPECT_EQ(TCPDebugListener::OurFileLoader::isServedPath(c.path, served), c.served) << c.path;
        if (c.served) {
            EXPECT_EQ(served, c.asked) << c.path;
        }
    }
    // Without a base path no absolute path is served.
    FileManager::getInstance().setBasePath("");
    std::string served;
    EXPECT_FALSE(TCPDebugListener::OurFileLoader::isServedPath("/x.lua", served));
    FileManager::getInstance().setBasePath(old.c_str());
}

TEST_F(DebuggerFileService, FilesAreOpenedReadInPipelinedPiecesAndClosedThroughTheDebugger)
{
    start("honest", 1000);
    FileManager& files = FileManager::getInstance();
    const std::string content = pattern(200000);

    // A failed open uses up its handle; refused paths and writes go to the next loader.
    EXPECT_EQ(files.openFile("scripts/missing.lua", FileAccessMode::Read), nullptr);
    for (const char* refused : {"scripts/a.LUA", "scripts/a.ogg", "scripts/noext"})
        EXPECT_EQ(files.openFile(refused, FileAccessMode::Read), nullptr);
    EXPECT_EQ(files.openFile("scripts/a.lua", FileAccessMode::Write), nullptr);
    EXPECT_EQ(m_next.opened, (std::vector<std::string>{"scripts/missing.lua read", "scripts/a.LUA read",
                                                       "scripts/a.ogg read", "scripts/noext read",
                                                       "scripts/a.lua write"}));

    std::unique_ptr<File> file(files.openFile("/game/scripts/a.lua", FileAccessMode::Read));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSize(), 200000);
    EXPECT_EQ(file->getModificationTime(), 1234);
    EXPECT_NE(m_log.joined().find("FS: opened /game/scripts/a.lua handle 2 with 1000 bytes prefetched\n"),
              std::string::npos);
    // Inside the prefetched bytes: nothing is asked, nothing logged.
    m_log.clear();
    std::string buffer(150000, '\0');
    ASSERT_EQ(file->read(buffer.data(), 600), 600);
    EXPECT_EQ(buffer.substr(0, 600), content.substr(0, 600));
    EXPECT_TRUE(m_log.messages().empty());
    ASSERT_TRUE(file->seek(0));
    ASSERT_EQ(file->read(buffer.data(), 150000), 150000);
    EXPECT_EQ(buffer, content.substr(0, 150000));
    EXPECT_EQ(file->tell(), 150000);
    EXPECT_TRUE(file->seek(200000));
    EXPECT_TRUE(file->isEof());
    EXPECT_FALSE(file->seek(200001));
    EXPECT_EQ(file->read(buffer.data(), 10), 0);
    EXPECT_EQ(file->write("x", 1), -1);
    file.reset();

    EXPECT_TRUE(files.fileExists("scripts/small.xml"));
    std::vector<DirectoryEntry> entries;
    files.listDirectory("scripts", entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.lua");
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_EQ(entries[2].type, DirectoryEntry::TypeDirectory);

    const std::vector<std::string> lines = toolLines();
    // All three pieces are asked for before any reply.
    const std::vector<std::string> expected = {"open scripts/missing.lua handle 1", "open scripts/a.lua handle 2",
                                               "read 1000 65536",  "read 66536 65536",
                                               "read 132072 17928", "answered 3",
                                               "close 2",          "exists scripts/small.xml",
                                               "list scripts",     "closed"};
    EXPECT_EQ(lines, expected);
    const std::string log = m_log.joined();
    for (const char* line : {"FS: read 1000+149000 bytes from handle 2\n", "FS: closed handle 2\n",
                             "FS: file scripts/small.xml does exist\n", "FS: found 3 files from scripts\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(DebuggerFileService, AFileOutlivingItsConnectionFailsItsReadsQuietly)
{
    start("honest", 10);
    std::unique_ptr<File> file(FileManager::getInstance().openFile("scripts/a.lua", FileAccessMode::Read));
    ASSERT_NE(file, nullptr);
    m_listener.disconnect();
    std::string buffer(100, '\0');
    EXPECT_EQ(file->read(buffer.data(), 100), -1);
    file.reset();
}

// Several threads wait at once: whichever reads the socket files the others' replies, and
// each thread gets its own bytes.
TEST_F(DebuggerFileService, ThreadsReadingAtOnceEachGetTheirOwnBytes)
{
    start("honest", 0);
    const std::string content = pattern(200000);
    constexpr int Readers = 4;
    std::vector<std::unique_ptr<File>> files;
    for (int i = 0; i < Readers; ++i) {
        files.emplace_back(FileManager::getInstance().openFile("scripts/a.lua", FileAccessMode::Read));
        ASSERT_NE(files.back(), nullptr);
    }
    std::vector<std::string> got(Readers);
    std::vector<std::thread> readers;
    for (int i = 0; i < Readers; ++i)
        readers.emplace_back([&, i] {
            std::string buffer(content.size(), '\0');
            // Reads from different offsets, so a reply handed to the wrong thread shows.
            const uint32_t offset = static_cast<uint32_t>(i) * 1000;
            for (int round = 0; round < 3; ++round) {
                const auto count = static_cast<uint32_t>(content.size() - offset);
                if (!files[i]->seek(offset) || files[i]->read(buffer.data(), count) != static_cast<int32_t>(count))
                    return;
            }
            got[i] = buffer.substr(0, content.size() - offset);
        });
    for (std::thread& reader : readers)
        reader.join();
    for (int i = 0; i < Readers; ++i)
        EXPECT_TRUE(got[i] == content.substr(static_cast<size_t>(i) * 1000)) << i;
    files.clear();
}

// A disconnect while a thread waits for its reply (perhaps reading the socket itself) ends
// that wait at once instead of leaving it to the time limit, and takes the threads down.
TEST_F(DebuggerFileService, ADisconnectEndsAWaitingReadAtOnce)
{
    start("honest", 0);
    std::unique_ptr<File> file(FileManager::getInstance().openFile("scripts/a.lua", FileAccessMode::Read));
    ASSERT_NE(file, nullptr);
    std::atomic<int32_t> result{1};
    // The tool answers reads only after 0.2 s without packets.
    std::thread reader([&] {
        std::string buffer(100000, '\0');
        result = file->read(buffer.data(), 100000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    m_listener.disconnect();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(result.load(), -1);
    file.reset();
}

// Lying counts and tools that never answer: every request fails, within the time limit.
TEST(DebuggerFileServiceFaultsTest, LyingCountsAndSilentToolsFailWithoutHanging)
{
    struct Case
    {
        const char* how;
        bool opens;
        const char* readFailure;
    };
    for (const Case& c : {Case{"long-prefetch", false, ""}, Case{"long-read", true, "read"},
                          Case{"short-read", true, "read"}, Case{"silent", false, ""}, Case{"close", false, ""}}) {
        test::ThreadSafeLogCapture log;
        test::TempDir served;
        std::filesystem::create_directories(served.path() + "/scripts");
        test::writeFile(served.path() + "/scripts/a.lua", pattern(100000));
        test::DebuggerToolProcess tool(test::DebuggerProtocolTool,
                                       {"files", "20", served.path(), "100", c.how});
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        TCPDebugListener listener;
        listener.setFileReplyTimeoutMs(500);
        ASSERT_TRUE(listener.connect(Loopback, port));
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<File> file(FileManager::getInstance().openFile("scripts/a.lua", FileAccessMode::Read));
        EXPECT_EQ(file != nullptr, c.opens) << c.how;
        if (file != nullptr) {
            std::string buffer(100000, '\0');
            EXPECT_EQ(file->read(buffer.data(), 100000), -1) << c.how;
            file.reset();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.how;
        listener.disconnect();
    }
}
