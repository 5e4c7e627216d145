#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class File;
class Geometry;
class IndexedTriangleSet;
class NavigationMesh;
class StreamQueue;

// Reads a binary shapes file (meshes, splines, navigation meshes, splittable meshes and
// their attachments) into tables keyed by shape id. Device buffers come later: every
// geometry joins the given stream queue. The file may be protected; its header then names
// the key. Runs under the scene loader's lock, which also guards the shared read buffers.
class ShapesFileReader
{
public:
    // What a file's records become. Each entry holds one reference; the first entry for an
    // id wins.
    struct Tables
    {
        Tables() = default;
        Tables(const Tables&) = delete;
        Tables& operator=(const Tables&) = delete;
        ~Tables() { releaseAll(); }
        void releaseAll();

        std::map<uint32_t, Geometry*> shapes;
        std::map<uint32_t, NavigationMesh*> navigationMeshes;
    };

    struct Header
    {
        uint32_t version = 0;
        uint32_t keySelector = 0;
        uint32_t keyIndex = 0;
    };
    // Inside an encrypted data archive a key selector shifts the key index.
    static Header parseHeader(uint32_t word, bool fromEncryptedArchive);

    // The work of a Shapes element: opens directory + fileName through the file manager.
    // Messages name fileName as given.
    static bool loadFile(const std::string& directory, const char* fileName, StreamQueue* queue, Tables& tables);
    // Reads an open file from its start. False when the header is unsupported or a record
    // could not be read whole; the records before it stay in the tables. A corrupt record
    // is refused with an error line and the others load.
    static bool read(File& file, const char* name, StreamQueue* queue, Tables& tables);

    // One triangle-set block as a record holds it; null when its counts, ranges or indices
    // do not fit the bytes. consumed receives the block's length.
    static std::unique_ptr<IndexedTriangleSet> decodeTriangleSet(const uint8_t* data, uint64_t size,
                                                                  uint32_t version, uint64_t& consumed);
};
