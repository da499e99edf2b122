#pragma once

// Shared constants of the bit streams.
class lBitStream
{
public:
    // The low n bits set, for n from 0 to 8.
    static const unsigned char m_BitMask[9];
    // Bits per character.
    static const int m_CharSize;
};
