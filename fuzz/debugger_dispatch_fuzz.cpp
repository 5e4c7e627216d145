// The debugger's commands and the remote file service's replies come from the peer: the
// dispatcher and the reply readers take any payload, lying counts included. The first byte
// picks the reader, the rest is the packet after its length field.
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugFileServerClient.h"
#include "base/scripting/debugger/TCPDebugListener.h"
#include "base/scripting/lua/ScriptDebugInterface.h"

#include <cstdint>
#include <vector>

namespace
{
// Takes every command and checks what it is handed.
class QuietScriptSystem : public ScriptDebugInterface
{
public:
    void setBreakpoint(const ScriptDebugBreakpoint& breakpoint) override
    {
        if (breakpoint.conditionOperator < 0 || breakpoint.conditionOperator > 255)
            __builtin_trap();
    }
    void removeBreakpoint(int32_t) override {}
    void continueExecution() override {}
    void detachDebugger() override {}
    void pauseExecution() override {}
    void stopDebugging() override {}
    void stepInto() override {}
    void stepOver() override {}
    void stepOut() override {}
    void reloadFile(const char* fileName) override
    {
        if (fileName == nullptr)
            __builtin_trap();
    }
    void requestLocals(int32_t, const ScriptDebugKey&) override {}
    void requestGlobals(const ScriptDebugKey&) override {}
    void setLocal(int32_t, const ScriptDebugVariable&) override {}
    void setGlobal(const ScriptDebugVariable&) override {}
    void requestWatchValues(int32_t, uint32_t count, const ScriptDebugKey* paths, int32_t) override
    {
        // Every key the count promises is there.
        volatile int32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum = sum + paths[i].kind;
    }
    void evaluateExpression(int32_t, const char* text) override
    {
        if (text == nullptr)
            __builtin_trap();
    }
    void setHooks(bool, bool, bool) override {}
    void requestScriptList() override {}
    void setDebugListener(ScriptDebugListener*) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    BitStream packet(data + 1, static_cast<uint32_t>(size - 1), false);
    switch (data[0] % 5) {
    case 0: {
        static QuietScriptSystem system;
        static TCPDebugListener* listener = [] {
            auto* made = new TCPDebugListener;
            made->setBasePath("/profile/");
            made->setScriptSystem(&system);
            return made;
        }();
        listener->dispatch(packet);
        break;
    }
    case 1: {
        TCPDebugUtil::FileOpenReply reply;
        if (TCPDebugUtil::readOpenReply(packet, reply) && reply.status >= 0 && reply.prefetched.size() > reply.size)
            __builtin_trap();
        break;
    }
    case 2: {
        // A reply never writes past what was asked.
        const uint32_t asked = data[1] % 64;
        std::vector<uint8_t> destination(asked);
        int32_t status = 0;
        TCPDebugUtil::readReadReply(packet, asked, destination.data(), status);
        break;
    }
    case 3: {
        int32_t status = 0;
        std::vector<DirectoryEntry> entries;
        TCPDebugUtil::readListReply(packet, status, entries);
        break;
    }
    default: {
        bool exists = false;
        TCPDebugUtil::readExistsReply(packet, exists);
        break;
    }
    }
    return 0;
}
