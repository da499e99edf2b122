#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Network/CUDP.h"
#include "Common/Network/DnsRecords.h"

class CIPAddr;
class CNetworkList;

// A DNS message (RFC 1035) carried in UDP: the 12-byte header, the questions and
// the answer, authority and additional records, with compression pointers followed
// when reading and names written uncompressed. The own DNS client builds its
// queries with InitHeader, AddQueryRecord and Flatten and reads replies with
// Unflatten and ExtractResponse; the rest serves an inspector of intercepted DNS
// datagrams (Parse through InstantiateUDP, the query tests, the split-DNS test).
//
// Parsing never reads beyond the message: a name may follow at most 10 pointers
// and decode to at most 255 characters,
// every label, pointer, fixed part and record data must lie inside the message,
// and an A or AAAA record must carry exactly 4 or 16 bytes. A parse that fails
// keeps what it read so far; the caller discards the object.
//
// The flags word is held as its two wire bytes: the low byte is the third message
// byte (QR bit 7, opcode bits 3-6, AA, TC, RD bit 0), the high byte the fourth
// (RA bit 7, Z, RCODE bits 0-3). InitHeader(1, ...) therefore asks for recursion.
class CUDPDNS : public CUDP
{
public:
    static constexpr unsigned DNS_HEADER_SIZE = 12;
    static constexpr unsigned MAX_COMPRESSION_JUMPS = 10;

    // An empty message that begins at offset; strictQueryNames makes a parsed question
    // name need a dot after its first character and more than 3 characters (else any
    // non-empty name passes).
    CUDPDNS(unsigned offset, bool strictQueryNames);
    ~CUDPDNS() override = default;

    // 8 (UDP header) + 12 + the questions and records as Format writes them.
    unsigned GetSize() const override;

    // Creates the header with a fresh identifier drawn from the kernel's
    // cryptographic random source, the flags word and the four counts.
    [[nodiscard]] long InitHeader(unsigned short flags, unsigned short questions, unsigned short answers,
                                  unsigned short authority, unsigned short additional);
    // Appends a question of class IN. Types A, PTR, TXT and AAAA only, a non-empty name
    // of labels of 1 to 63 characters (a trailing dot allowed) and at most 253
    // characters: else IPPACKET_ERROR_UNEXPECTED (logged).
    [[nodiscard]] long AddQueryRecord(unsigned type, const std::string& name);
    // Writes the bare DNS message (no UDP header) at the start of buffer; written
    // is its size. IPPACKET_ERROR_NOT_INITIALIZED without header,
    // IPPACKET_ERROR_INSUFFICIENT_BUFFER when it does not fit.
    [[nodiscard]] long Flatten(unsigned char* buffer, unsigned length, unsigned& written);
    // Parses a bare DNS message.
    [[nodiscard]] long Unflatten(const void* message, unsigned length);

    // The answer records of the asked type (1, 12, 16 or 28, else
    // IPPACKET_ERROR_UNEXPECTED) as extracted answers, and the reply's RCODE.
    // IPPACKET_ERROR_UNEXPECTED for a message that is no response or a TXT record
    // whose first length byte does not span its data; the list is then empty.
    // Authority and additional records are never looked at.
    [[nodiscard]] long ExtractResponse(unsigned type, DnsResponseList& list, unsigned char& rcode) const;

    bool IsQuery() const;
    unsigned char getOpcode() const;
    bool isStandardQuery() const;
    bool isUpdateQuery() const;
    // true clears QR (a query), false sets it; nothing without header.
    void SetQueryResponseFlag(bool query);
    // The low four bits become RCODE; nothing without header.
    void SetResponseCode(unsigned char code);

    // The text of a name or of raw data held by this message.
    std::string_view GetText(const _dns_string_t& text) const
    {
        return std::string_view(m_store).substr(text.offset, text.length);
    }

    unsigned getQueryCount() const { return static_cast<unsigned>(m_queries.size()); }
    // The question at the index, null past the end.
    const _DNS_QUERY* getQueryInfoByIndex(unsigned index) const;
    // IPPACKET_ERROR_NOT_INITIALIZED without header.
    [[nodiscard]] long GetIdentifier(unsigned short& identifier) const;

    // The address of a reverse name: "4.3.2.1.in-addr.arpa" gives 1.2.3.4, 32 nibble
    // labels before "ip6.arpa" give the IPv6 address (suffixes in any case).
    // IPPACKET_ERROR_BAD_PARAMETER for a name of neither form.
    [[nodiscard]] long extractBinaryAddressFromPtrQuery(const char* name, unsigned long length, CIPAddr& address) const;
    // True when a question of a standard query or update falls under split DNS: its
    // name is one of the domains or below one (ignoring case), or it is a reverse
    // name whose address lies in one of the networks of its family.
    bool IsSplitDnsMatch(const std::vector<std::string>& domains, const CNetworkList& ipv4Networks,
                         const CNetworkList& ipv6Networks) const;
    // True when every question of a standard query or update asks for AAAA (ipv6)
    // or A; mixed types are logged.
    bool IsSelectTypeQuery(bool ipv6) const;

protected:
    [[nodiscard]] long ParseSubclassSpecific(const void* packet, unsigned length, unsigned& offset) override;
    [[nodiscard]] long FormatSubclassSpecific(unsigned char* buffer, unsigned length, unsigned& offset) override;

private:
    struct Header
    {
        std::uint16_t identifier = 0;
        std::uint16_t flags = 0;
        std::uint16_t questions = 0;
        std::uint16_t answers = 0;
        std::uint16_t authority = 0;
        std::uint16_t additional = 0;
    };

    // A name decoded earlier, found again through a pointer to where it began.
    struct DecodedName
    {
        unsigned position;
        unsigned jumps;
        _dns_string_t text;
    };

    // Decodes the name at pos of message[0..length) into the store, following
    // pointers; consumed is the number of bytes the name occupies at pos.
    long parseName(const unsigned char* message, unsigned length, unsigned pos, _dns_string_t& out, unsigned& consumed);
    long decodeName(const unsigned char* message, unsigned length, unsigned pos, _dns_string_t& out, unsigned& consumed,
                    unsigned& jumps);
    long parseQuery(const unsigned char* message, unsigned length, unsigned& pos, _DNS_QUERY& query);
    long parseResRec(const unsigned char* message, unsigned length, unsigned& pos, _DNS_RES_RECORD& record);
    long parseResRecList(const unsigned char* message, unsigned length, unsigned& pos, unsigned count,
                         std::vector<_DNS_RES_RECORD>& records);
    _dns_string_t store(std::string_view text);
    static long formatName(std::string_view name, unsigned char* buffer, unsigned length, unsigned& offset);
    long formatQuery(const _DNS_QUERY& query, unsigned char* buffer, unsigned length, unsigned& offset) const;
    long formatResRec(const _DNS_RES_RECORD& record, unsigned char* buffer, unsigned length, unsigned& offset) const;
    static unsigned nameSize(std::string_view name);
    unsigned dataSize(const _DNS_RES_RECORD& record) const;
    unsigned computeSizeQueryList(const std::vector<_DNS_QUERY>& queries) const;
    unsigned computeSizeResRecList(const std::vector<_DNS_RES_RECORD>& records) const;
    static bool isNetworkMatch(const CIPAddr& address, const CNetworkList& networks);
    bool isQueryOrUpdate() const;

    std::optional<Header> m_header;
    // The texts of every name and raw data of the message, back to back.
    std::string m_store;
    // Names remembered for pointers to them; a message rarely has more distinct ones.
    static constexpr std::size_t MAX_REMEMBERED_NAMES = 16;
    std::array<DecodedName, MAX_REMEMBERED_NAMES> m_decoded{};
    std::size_t m_decodedCount = 0;
    std::vector<_DNS_QUERY> m_queries;
    std::vector<_DNS_RES_RECORD> m_answers;
    std::vector<_DNS_RES_RECORD> m_authority;
    std::vector<_DNS_RES_RECORD> m_additional;
    bool m_bStrictQueryNames;
};
