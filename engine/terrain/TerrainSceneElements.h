#pragma once

#include <string>
#include <vector>

// The terrain elements of scene files: TerrainTransformGroup with its Layers (texture,
// combined, info and detail layers, layer pairs and foliage types). The scene-file loader
// sits below this folder, so the handlers are installed into it at start-up.
struct TerrainSceneElements
{
    // Before any load; again changes nothing.
    static void install();

    // The files a density map of the file table is tried from, in order: with the density-map
    // flag and a load directory, the map's file in that directory (its ".bdm", else ".brle"
    // form, else itself) when one exists, then the file-table path.
    static std::vector<std::string> getDensityMapNames(const std::string& tablePath);
};
