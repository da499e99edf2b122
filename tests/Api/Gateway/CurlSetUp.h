#pragma once

// For test programs that link the gateway conversation directly, without the HTTP
// module whose loading sets libcurl up: libcurl is set up once, before any test.

#include <gtest/gtest.h>

#include "Common/Http/CurlMemory.h"

namespace gateway_test
{
class CurlSetUp : public testing::Environment
{
public:
    void SetUp() override { ASSERT_EQ(InitCurlGlobal(), CURLE_OK); }
};
inline testing::Environment* const kCurlSetUp = testing::AddGlobalTestEnvironment(new CurlSetUp);
} // namespace gateway_test
