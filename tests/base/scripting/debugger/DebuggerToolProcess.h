#pragma once

// A python3 script run as a stand-in debugger tool on the loopback interface. The script
// prints its port as its first line, then whatever the test checks. Every read has a time
// limit, and a tool still running when the object goes is killed.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace test
{
class DebuggerToolProcess
{
public:
    DebuggerToolProcess(const std::string& script, const std::vector<std::string>& arguments)
    {
        const std::string path = m_dir.file("tool.py");
        writeFile(path, script);
        int pipes[2];
        if (pipe(pipes) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        posix_spawn_file_actions_addclose(&actions, pipes[1]);
        std::vector<std::string> words = {python(), "-u", path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        m_output = pipes[0];
    }

    ~DebuggerToolProcess()
    {
        kill();
        if (m_output >= 0)
            close(m_output);
    }
    DebuggerToolProcess(const DebuggerToolProcess&) = delete;
    DebuggerToolProcess& operator=(const DebuggerToolProcess&) = delete;

    // The first line: the port the tool listens on, 0 when it printed none in time.
    uint16_t readPort(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_text.find('\n') == std::string::npos && readSome(deadline)) {
        }
        const size_t end = m_text.find('\n');
        if (end == std::string::npos)
            return 0;
        const int port = atoi(m_text.substr(0, end).c_str());
        m_text.erase(0, end + 1);
        return static_cast<uint16_t>(port);
    }

    // The next line the tool prints (without its newline); empty when none came in time.
    std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_text.find('\n') == std::string::npos && readSome(deadline)) {
        }
        const size_t end = m_text.find('\n');
        if (end == std::string::npos)
            return std::string();
        std::string line = m_text.substr(0, end);
        m_text.erase(0, end + 1);
        return line;
    }

    // Lines until one starts with the prefix, which is returned; empty when none came.
    std::string readLineStartingWith(const std::string& prefix,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            std::string line = readLine(left);
            // The tools never print an empty line: nothing more came.
            if (line.empty())
                return std::string();
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
    }

    // Everything printed after the port once the tool ends; killed after the limit.
    std::string finish(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome(deadline)) {
        }
        kill();
        return m_text;
    }

    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    // False at the end of the output or at the deadline.
    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        if (m_output < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait = {m_output, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(m_output, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        m_text.append(buffer, static_cast<size_t>(n));
        return true;
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_text;
};
} // namespace test
