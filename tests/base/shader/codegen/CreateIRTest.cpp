#include "tests/support/LogCapture.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

namespace
{
TEST(CreateIR, SimpleFunctionGivesExactSection)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("int f(int a) { return a + 3; }")) << h.infoLog();
    EXPECT_EQ(h.text("f"), "SECTION0 [IRS_SEQUENCE]\n"
                           "    INPUT       R1{int a}\n"
                           "    MOV         R2(int),#3\n"
                           "    ADDi        R3(int),R1{int a},R2(int)\n"
                           "    MOV         R0{int $rv},R3(int)\n"
                           "    RETURN      (),R0{int $rv}\n"
                           "\n");
}
} // namespace
