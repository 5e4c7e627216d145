#include "base/shader/ir/IRPasses.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace IROp;

namespace
{
void toHssa(IRProgram& p)
{
    p.eliminateEarlyReturns();
    p.getSections().front()->normalize();
    p.formState = IRFS_AssemblerCodeNormalized;
    p.renumberRegs();
}

std::string dumpOf(const IRProgram& p)
{
    ChunkedTextBuffer b;
    p.dump(b);
    std::string s;
    b.toString(s);
    return s;
}

TEST(IRSimplifierExplore, Dump)
{
    const char* file = std::getenv("EXPLORE");
    if (file == nullptr)
        GTEST_SKIP();
    std::ifstream in(file);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = std::getenv("FN");
    const std::string mode = std::getenv("MODE");
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(source)) << h.infoLog();
    IRProgram* p = h.program(name);
    ASSERT_NE(p, nullptr);
    if (mode == "hssa" || mode == "fold") {
        toHssa(*p);
        printf("%s", dumpOf(*p).c_str());
        if (mode == "fold") {
            std::vector<IRValueInfo> values(p->getRegisters().getSlotCount()), out;
            executeConstantFolding(*p->getSections().front(), values, {}, out, true, true);
            printf("---- folded\n%s", dumpOf(*p).c_str());
        }
    } else {
        p->optimize(mode != "callee");
        printf("%s", dumpOf(*p).c_str());
        if (mode == "final") {
            p->finalPass();
            printf("---- final\n%s", dumpOf(*p).c_str());
        }
    }
}
} // namespace
