#pragma once

#include <memory>

// The base of the headers that follow an IP header in a packet. A header knows
// where it begins in the buffer it was parsed from or written to (its offset).
class CIPNextHeader
{
public:
    virtual ~CIPNextHeader() = default;

    // Size in bytes of this header and everything it carries.
    virtual unsigned GetSize() const = 0;
    // Protocol number of the header that follows this one (255: none modelled).
    virtual unsigned char GetNextHeader() const = 0;
    // Reads the header at offset of packet[0..length) and advances offset past it.
    [[nodiscard]] virtual long Parse(const void* packet, unsigned length, unsigned& offset) = 0;
    // Writes the header at offset of buffer[0..length) and advances offset past it.
    [[nodiscard]] virtual long Format(unsigned char* buffer, unsigned length, unsigned& offset) = 0;

    bool IsICMP() const { return m_bICMP; }
    bool IsUDP() const { return m_bUDP; }
    unsigned GetOffset() const { return m_offset; }
    void SetOffset(unsigned offset) { m_offset = offset; }

    // For protocol 17 (UDP) the parsed header of a DNS datagram (CUDP::InstantiateUDP);
    // IPPACKET_ERROR_PASSTHRU for any other protocol.
    [[nodiscard]] static long InstantiateNextHeader(unsigned char protocol, const void* packet, unsigned length,
                                                    unsigned& offset, std::unique_ptr<CIPNextHeader>& header);
    // True for UDP (17) only.
    static bool IsNextHeaderRelevant(unsigned char protocol);

protected:
    CIPNextHeader() = default;

    bool m_bICMP = false;
    bool m_bUDP = false;
    unsigned m_offset = 0;
};
