#include "engine/script/FoliageScriptFunctions.h"

#include "engine/terrain/FoliageTransformGroup.h"

namespace FoliageScriptFunctions
{
const MethodDeclaration getFoliageViewDistance({Value::FloatType}, {});
} // namespace FoliageScriptFunctions

namespace
{
constexpr EntityClassMask FoliageMask = EntityClassId::bit(EntityClassId::FoliageTransform);

void Global_getFoliageViewDistance(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(static_cast<FoliageTransformGroup*>(entity)->getViewDistance());
}
} // namespace

SCRIPT_ENTITY_METHOD(getFoliageViewDistance, FoliageScriptFunctions::getFoliageViewDistance, FoliageMask)
