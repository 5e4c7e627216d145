#include "engine/render/PostFxSettings.h"

bool PostFxSettings::loadColorGrading(PostFxSettings& settings, const char* nameA, const char* nameB,
                                      float blendWeight)
{
    if (nameA == nullptr || nameA[0] == '\0' || nameB == nullptr || nameB[0] == '\0') {
        settings.resetColorGrading();
        return true;
    }
    if (settings.colorGradingNameA == nameA && settings.colorGradingNameB == nameB &&
        settings.colorGradingBlend == blendWeight)
        return false;
    settings.colorGradingNameA = nameA;
    settings.colorGradingNameB = nameB;
    settings.colorGradingBlend = blendWeight;
    return true;
}
