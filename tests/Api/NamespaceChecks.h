#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CStoragePath.h"
#include "PrivateNamespace.h"

namespace config_test
{

// Runs body in a forked child inside the namespace, with the storage-path
// singleton in place. GoogleTest assertions in the body fail the child, and the
// child's output (with the failure messages) is shown by the parent.
inline void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            CStoragePath* paths = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0)
            {
                return 2;
            }
            body();
            paths->releaseInstance();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

} // namespace config_test
