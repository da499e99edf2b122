#pragma once

#include <istream>

#include "Common/Foundation/Conversion/lBitStream.h"

// Reads an input stream bit by bit, the most significant bit of each byte first.
class lIBitStream : public lBitStream
{
public:
    explicit lIBitStream(std::istream& in);

    // Takes up to n bits (1 to 8) and stores them right-aligned in bits; returns how
    // many it took: n, or fewer at the end of the stream.
    int GetBits(int n, char& bits);
    // True when the stream has no more characters and no bits are buffered.
    bool EndOfStream();

private:
    // Reads one more byte into the buffer; false at the end of the stream.
    bool fill();

    unsigned m_buffer = 0; // two bytes of bits, right-aligned
    int m_bufferedBits = 0;
    std::istream& m_in;
};
