#pragma once

// Address-family selector passed between the address types and their users.
// Operations that take it say how they read values outside 1 and 2.
enum ADDR_FAMILY
{
    ADDR_FAMILY_ANY = 0,
    ADDR_FAMILY_IPV4 = 1,
    ADDR_FAMILY_IPV6 = 2,
    ADDR_FAMILY_NONE = 3,
};
