#pragma once

// The version of the aggregate-authentication documents. With 2 the root carries
// "aggregate-auth-version", the device identity carries its attributes and the
// MAC address list, the capability list and the client certificate chain are
// written; with 1 they are left out. Attempts start with 2.
enum AGGAUTH_VERSION : int
{
    AGGAUTH_VERSION_1 = 1,
    AGGAUTH_VERSION_2 = 2
};
