#pragma once

#include <ostream>

#include "Common/Foundation/Conversion/lBitStream.h"

// Collects bits, most significant first, and writes each full byte to a stream.
class lOBitStream : public lBitStream
{
public:
    explicit lOBitStream(std::ostream& out);

    // Appends the low n bits (0 to 8) of value.
    void PutBits(char value, int n);
    // Writes a partly filled byte, padded with zero bits, and empties the buffer.
    void Flush();

private:
    unsigned char m_byte = 0;
    int m_bits = 0;
    std::ostream& m_out;
};
