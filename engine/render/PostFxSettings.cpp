/*
 * Reads colour-grading documents, blends two of them into the values the LUT is built from, and
 * derives the exposure limits. setColorGradingSettings compares both names with those of the
 * previous call, loads or copies a slot whose name changed, then mixes the two slots by the
 * factor. The slots keep their values between calls, so a new factor alone costs one blend and no
 * file access.
 */
#include "engine/render/PostFxSettings.h"

#include "base/xml/DomXMLFile.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
const char* const GroupNames[4] = {"global", "shadows", "midtones", "highlights"};
const char* const ValueNames[4] = {"saturation", "contrast", "gamma", "gain"};

bool isEmpty(const char* name)
{
    return name == nullptr || name[0] == '\0';
}

// Up to three blank-separated numbers; the components after the last number keep their values.
void readRgb(const char* text, ColorGradingParams::Vector4& v)
{
    float* const components[3] = {&v.x, &v.y, &v.z};
    const char* cursor = text;
    for (float* component : components) {
        char* end = nullptr;
        const float value = std::strtof(cursor, &end);
        // strtof leaves end at cursor when it finds no number. With v at 1 1 1, the text "0.5 2"
        // gives 0.5, 2, 1.
        if (end == cursor)
            return;
        *component = value;
        cursor = end;
    }
}
} // namespace

PostFxSettings::PostFxSettings() = default;
PostFxSettings::~PostFxSettings() = default;

void PostFxSettings::setExposureRange(float key, float a, float b)
{
    exposureKeyValue = key;
    // With key 0.3, a = -2 and b = 2 the limits are 1.2 and 0.075; a larger a lowers the maximum.
    maxLuminance = key / std::exp2(a);
    minLuminance = key / std::exp2(b);
}

void PostFxSettings::readColorGrading(const DomXMLFile& file, ColorGradingParams& out)
{
    out.shadowsMax = file.getAttributeFloat("colorGrading", nullptr, "shadowsMaxLuminance", 1.0f);
    out.highlightsMin = file.getAttributeFloat("colorGrading", nullptr, "highlightsMinLuminance", 1.0f);
    ColorGradingParams::Group* const groups[4] = {&out.global, &out.shadows, &out.midtones, &out.highlights};
    for (int g = 0; g < 4; ++g) {
        ColorGradingParams::Vector4* const values[4] = {&groups[g]->saturation, &groups[g]->contrast,
                                                         &groups[g]->gamma, &groups[g]->gain};
        for (int v = 0; v < 4; ++v) {
            // g = 1 and v = 2 give "colorGrading.shadows.gamma", so the name tables and the
            // pointer arrays must keep the same order.
            const std::string path = std::string("colorGrading.") + GroupNames[g] + "." + ValueNames[v];
            readRgb(file.getAttributeString(path.c_str(), nullptr, "rgb", "1 1 1"), *values[v]);
            values[v]->w = file.getAttributeFloat(path.c_str(), nullptr, "scale", 1.0f);
        }
    }
}

void PostFxSettings::blendColorGrading(ColorGradingParams& out, const ColorGradingParams& a,
                                       const ColorGradingParams& b, float factor)
{
    // Walks each block as 66 consecutive floats: 4 groups x 4 vectors x 4 components, plus the two
    // bounds.
    const float* pa = a.data();
    const float* pb = b.data();
    float* po = out.data();
    // lerp(b, a, factor) gives b at 0 and a at 1 exactly, and a value blended with itself.
    for (uint32_t i = 0; i < ColorGradingParams::NumFloats; ++i)
        po[i] = std::lerp(pb[i], pa[i], factor);
}

void PostFxSettings::loadInto(const char* name, std::shared_ptr<DomXMLFile>& file, ColorGradingParams& params)
{
    // A new document is made because copies of the settings may still share the old one.
    file = std::make_shared<DomXMLFile>();
    if (file->loadFromFile(name, true) && file->isLoaded())
        readColorGrading(*file, params);
}

bool PostFxSettings::setColorGradingSettings(const char* fileA, const char* fileB, float factor)
{
    if (isEmpty(fileA) || isEmpty(fileB)) {
        resetColorGrading();
        return true;
    }
    const bool changedA = colorGradingNameA != fileA;
    if (changedA) {
        // B still holds the previous file here: going from (x, y) to (y, z) copies y and reads
        // only z.
        if (colorGradingNameB == fileA)
            colorGradingA = colorGradingB;
        else
            loadInto(fileA, colorGradingFileA, colorGradingA);
        // Set before B is checked, so two equal new names load the file once.
        colorGradingNameA = fileA;
    }
    if (colorGradingNameB != fileB) {
        if (colorGradingNameA == fileB)
            colorGradingB = colorGradingA;
        else
            loadInto(fileB, colorGradingFileB, colorGradingB);
    } else if (!changedA && (factor == colorGradingBlend || colorGradingNameA == colorGradingNameB)) {
        // Nothing to blend: the factor is unchanged, or both slots hold the same file and any
        // factor gives the same values.
        colorGradingNameB = fileB;
        colorGradingBlend = factor;
        return false;
    }
    blendColorGrading(colorGrading, colorGradingA, colorGradingB, factor);
    colorGradingNameB = fileB;
    colorGradingBlend = factor;
    return true;
}
