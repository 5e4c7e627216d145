#pragma once

// A temporary folder that the engine's file manager serves, with its path as the base path,
// for code that opens files through the file manager.

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "tests/support/TestSupport.h"

#include <string>

namespace test
{
// A temporary folder that the file manager serves and whose path is its base path.
class ServedFolder
{
public:
    ServedFolder() : m_loader(new NativeFileLoader((m_dir.path() + "/").c_str(), "", 0))
    {
        FileManager& files = FileManager::getInstance();
        m_oldBasePath = files.getBasePath();
        files.setBasePath((m_dir.path() + "/").c_str());
        files.addLoader(m_loader);
    }
    ~ServedFolder()
    {
        FileManager& files = FileManager::getInstance();
        files.removeLoader(m_loader);
        delete m_loader;
        files.setBasePath(m_oldBasePath.c_str());
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    std::string base() const { return m_dir.path() + "/"; }
    void write(const std::string& name, const std::string& bytes) { writeFile(m_dir.file(name), bytes); }
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
    NativeFileLoader* m_loader;
    std::string m_oldBasePath;
};
} // namespace test
