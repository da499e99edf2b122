#pragma once

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"

// An address parsed from text; a parse failure fails the calling test.
inline CIPAddr Parse(const char* text)
{
    long rc = 0;
    CIPAddr address(rc, text);
    EXPECT_EQ(rc, 0) << text;
    return address;
}
