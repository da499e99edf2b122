/*
 * Loads the system's maths library through a manager that wraps dlopen and dlsym, and checks
 * symbol lookup, error codes and logged warnings; a last test covers reading environment
 * variables. A handle has one manager at a time: assignment, Detach and Attach move it, and a
 * lookup without one fails. The last argument of the load and lookup calls, when true, keeps a
 * failure out of the log.
 */
#include "Common/Foundation/Utility/CHModuleMgr.h"

#include <dlfcn.h>

#include <cmath>

#include "Common/Foundation/Utility/EnvVar.h"
#include "StatusCodes.h"
#include "SysUtilsTestSupport.h"

namespace
{

using sysutils_test::SysUtilsTest;
using CHModuleMgrTest = SysUtilsTest;

TEST_F(CHModuleMgrTest, LoadsAndLooksUpSymbols)
{
    CHModuleMgr module;
    void* address = nullptr;
    EXPECT_EQ(module.STGetProcAddress(address, "cos", false), GLOBAL_ERROR_UNEXPECTED);

    ASSERT_EQ(module.STLoadLibrary("libm.so.6", false), 0);
    ASSERT_EQ(module.STGetProcAddress(address, "cos", false), 0);
    // The cosine of 0 is 1, so the call shows that the address really is that function.
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(address)(0.0), 1.0);
    EXPECT_EQ(module.STGetProcAddress(address, nullptr, false), GLOBAL_ERROR_BAD_PARAMETER);

    EXPECT_EQ(module.STGetProcAddress(address, "no_such_symbol", true), GLOBAL_ERROR_NULL_POINTER);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(module.STGetProcAddress(address, "no_such_symbol", false), GLOBAL_ERROR_NULL_POINTER);
    EXPECT_TRUE(logged('W', "dlsym unable to retrieve 'no_such_symbol'"));

    EXPECT_EQ(module.STFreeLibrary(), 0);
    // Freeing with nothing loaded succeeds, so it may be repeated.
    EXPECT_EQ(module.STFreeLibrary(), 0);
}

TEST_F(CHModuleMgrTest, LoadFailures)
{
    CHModuleMgr module;
    EXPECT_EQ(module.STLoadLibrary(nullptr, false), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(module.STLoadLibraryEx("libnot-there.so", RTLD_NOW, true), GLOBAL_ERROR_NOT_INITIALIZED);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(module.STLoadLibrary("libnot-there.so", false), GLOBAL_ERROR_NOT_INITIALIZED);
    EXPECT_TRUE(logged('W', "dlopen unable to load 'libnot-there.so'"));
}

TEST_F(CHModuleMgrTest, HandleOwnershipMoves)
{
    CHModuleMgr first;
    ASSERT_EQ(first.STLoadLibrary("libm.so.6", false), 0);
    CHModuleMgr second;
    // The assignment takes the handle from its right-hand side. Were both to keep it, one library
    // load could be closed twice.
    second = first;
    void* address = nullptr;
    EXPECT_EQ(first.STGetProcAddress(address, "cos", false), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(second.STGetProcAddress(address, "cos", false), 0);

    // From here the caller holds the bare handle, until Attach passes it to the other manager.
    void* handle = second.Detach();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(second.STGetProcAddress(address, "cos", false), GLOBAL_ERROR_UNEXPECTED);
    first.Attach(handle);
    EXPECT_EQ(first.STGetProcAddress(address, "cos", false), 0);
    EXPECT_TRUE(m_lines.empty());
}

TEST(EnvVarGet, DollarPrefixAndUnsetNames)
{
    ::setenv("VQC_SYSUTILS_TEST", "value", 1);
    EXPECT_EQ(EnvVar::Get("VQC_SYSUTILS_TEST"), "value");
    // One leading dollar sign is dropped before the lookup.
    EXPECT_EQ(EnvVar::Get("$VQC_SYSUTILS_TEST"), "value");
    EXPECT_EQ(EnvVar::Get("$HOME"), EnvVar::Get("HOME"));
    ::unsetenv("VQC_SYSUTILS_TEST");
    // An unset variable reads as an empty string, so a caller cannot tell it from one set to
    // nothing.
    EXPECT_EQ(EnvVar::Get("VQC_SYSUTILS_TEST"), "");
    EXPECT_EQ(EnvVar::Get(""), "");
    EXPECT_EQ(EnvVar::Get("$"), "");
}

} // namespace
