/*
 * Formats a physics message and sends it to the log manager's error, warning or info output,
 * chosen by its level.
 */
#include "engine/physics/Bt2PhysicsLog.h"

#include "base/log/LogManager.h"

#include <cstdarg>

void Bt2PhysicsLog::print(uint32_t mask, uint32_t level, const char* format, ...)
{
    // The range test comes first, so the shift count stays within 0 to 3.
    if (level > 3 || (mask & (1u << level)) == 0)
        return;
    LogManager& log = LogManager::getInstance();
    va_list args;
    va_start(args, format);
    if (level == 0) {
        log.printError("Error (physics): ");
        log.vprintError(format, args);
    } else if (level == 2) {
        log.printInfo("Info (physics): ");
        log.vprintInfo(format, args);
    } else {
        log.printWarning("Warning (physics): ");
        log.vprintWarning(format, args);
    }
    va_end(args);
}
