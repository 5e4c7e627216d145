// Controller-mapping files come with the game and from the user's folders. The input is one
// mapping file loaded through the database; whatever it holds, every stored entry must stay
// within its tables.
#include "FuzzMemoryFile.h"
#include "platform/ios/InputDeviceMappingDatabase.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using Db = InputDeviceMappingDatabase;

void check(const Db::DeviceMappingEntry& entry)
{
    const Db::DeviceMapping& m = entry.mapping;
    if (m.numAxes > Db::NumAxisEntries || m.category < 0 || m.category > 5)
        abort();
    for (uint32_t i = 0; i < m.numAxes; ++i) {
        const Db::AxisMapping& axis = m.axes[i];
        for (int32_t logical : {axis.logical[0], axis.logical[1], axis.separateLogical})
            if (logical < -1 || logical >= int32_t(Db::NumLogicalAxes))
                abort();
        if ((axis.usage >> 16) != 1 || axis.physicalName.empty())
            abort();
    }
    for (int32_t button : m.buttons)
        if (button < -1 || button >= int32_t(Db::NumButtons))
            abort();
    // Every name sits in one of its 92 slots; none may be beyond.
    static_assert(sizeof(m.names) / sizeof(m.names[0]) == Db::NumNames);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    Db& db = Db::getInstance();
    db.clear();
    const bool loaded = db.loadFile(file.path());
    if (!loaded && (!db.getProductKeyEntries().empty() || !db.getProductNameEntries().empty()))
        abort();
    for (const auto& [key, entry] : db.getProductKeyEntries())
        check(entry);
    for (const Db::DeviceMappingEntry& entry : db.getProductNameEntries()) {
        if (entry.productNames.empty())
            abort();
        check(entry);
    }
    return 0;
}
