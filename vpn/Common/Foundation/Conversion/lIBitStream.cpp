/*
 * Hands out a stream's bits in small groups, refilling a buffer one byte at a time.
 */
#include "Common/Foundation/Conversion/lIBitStream.h"

lIBitStream::lIBitStream(std::istream& in) : m_in(in) {}

bool lIBitStream::fill()
{
    const int next = m_in.get();
    if (next == std::istream::traits_type::eof())
    {
        return false;
    }
    m_buffer = ((m_buffer << m_CharSize) | static_cast<unsigned char>(next)) & 0xFFFF;
    m_bufferedBits += m_CharSize;
    return true;
}

int lIBitStream::GetBits(int n, char& bits)
{
    if (n < 1 || n > m_CharSize)
    {
        bits = 0;
        return 0;
    }
    // One byte is enough: n is at most 8, and at most 7 bits are left over, so the buffer never
    // holds more than 15.
    if (m_bufferedBits < n)
    {
        fill();
    }
    const int taken = m_bufferedBits < n ? m_bufferedBits : n;
    m_bufferedBits -= taken;
    bits = static_cast<char>((m_buffer >> m_bufferedBits) & m_BitMask[taken]);
    return taken;
}

bool lIBitStream::EndOfStream()
{
    return m_bufferedBits == 0 && m_in.peek() == std::istream::traits_type::eof();
}
