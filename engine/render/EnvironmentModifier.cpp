/*
 * Answers every visibility condition with true, through one instance built on first use.
 */
#include "engine/render/EnvironmentModifier.h"

EnvironmentModifier& EnvironmentModifier::getInstance()
{
    static EnvironmentModifier instance;
    return instance;
}

bool EnvironmentModifier::isConditionMet(const VisibilityCondition*) const
{
    return true;
}
