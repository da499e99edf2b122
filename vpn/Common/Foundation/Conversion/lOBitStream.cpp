/*
 * Packs groups of bits into bytes and writes each byte once it is full; a partial byte stays
 * buffered until Flush.
 */
#include "Common/Foundation/Conversion/lOBitStream.h"

lOBitStream::lOBitStream(std::ostream& out) : m_out(out) {}

void lOBitStream::PutBits(char value, int n)
{
    if (n < 0 || n > m_CharSize)
    {
        return;
    }
    const unsigned bits = static_cast<unsigned char>(value) & m_BitMask[n];
    // The bits that still fit into the current byte, then the rest into the next one.
    const int first = n < m_CharSize - m_bits ? n : m_CharSize - m_bits;
    // With 6 bits buffered and n = 6, first is 2 and rest is 4: two bits complete the byte and
    // four start the next.
    const int rest = n - first;
    m_byte = static_cast<unsigned char>((m_byte << first) | (bits >> rest));
    m_bits += first;
    if (m_bits == m_CharSize)
    {
        m_out.put(static_cast<char>(m_byte));
        m_byte = static_cast<unsigned char>(bits & m_BitMask[rest]);
        m_bits = rest;
    }
}

void lOBitStream::Flush()
{
    if (m_bits > 0)
    {
        m_out.put(static_cast<char>(m_byte << (m_CharSize - m_bits)));
        m_byte = 0;
        m_bits = 0;
    }
}
