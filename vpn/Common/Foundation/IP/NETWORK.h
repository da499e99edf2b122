#pragma once

#include "Common/Foundation/IP/CIPAddr.h"

// A network: an address and a mask. It is well formed when both are of one family;
// the address may keep host bits.
struct NETWORK
{
    CIPAddr address;
    CIPAddr mask;
};
