#pragma once

// The kinds of socket a transport can own.
enum SOCKTYPE : unsigned
{
    SOCKTYPE_TCP = 1,        // SOCK_STREAM, IPPROTO_TCP
    SOCKTYPE_UDP = 2,        // SOCK_DGRAM, IPPROTO_UDP
    SOCKTYPE_STREAM = 99,    // SOCK_STREAM, default protocol
    SOCKTYPE_SEQPACKET = 100 // SOCK_SEQPACKET, default protocol
};
