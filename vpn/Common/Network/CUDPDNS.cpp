/*
 * Converts DNS messages between wire form and lists of queries and records, builds requests,
 * extracts answers and decides whether a request matches given domains or networks. Parsing reads
 * the header, the questions and then the three record sections in wire order, and stops at the
 * first error. Names and raw data are appended to m_store, and the lists refer to them by offset
 * and length, resolved through GetText. The header flags are held with the first wire byte in the
 * low half, which the bit masks rely on. Formatting needs a header from InitHeader or a parse.
 */
#include "Common/Network/CUDPDNS.h"

#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrUtil.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CNetworkList.h"
#include "StatusCodes.h"

namespace
{

constexpr unsigned kMaxLabel = 63;
// 253 characters of text take 255 bytes on the wire, with the first length byte and the closing
// zero added.
constexpr unsigned kMaxNameText = 253;
constexpr unsigned kMaxSplitName = 255;
constexpr std::size_t kMaxParsedName = 255;
// These masks apply to the low half of the stored flags, which is the first flag byte on the wire:
// the top bit marks a response and the next four bits are the opcode. An update has opcode 5, and
// 5 shifted left by 3 is 0x28.
constexpr std::uint8_t kQrBit = 0x80;
constexpr std::uint8_t kQrOpcodeMask = 0xF8;
constexpr std::uint8_t kUpdateOpcodeBits = 0x28;
constexpr unsigned char kOpcodeUpdate = 5;

std::uint16_t readWord(const unsigned char* at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint32_t readLong(const unsigned char* at)
{
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
}

void writeWord(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value & 0xFF);
}

void writeLong(unsigned char* at, std::uint32_t value)
{
    writeWord(at, static_cast<std::uint16_t>(value >> 16));
    writeWord(at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

bool hasRoom(unsigned length, unsigned offset, unsigned long long needed)
{
    // Adding in 64 bits keeps a large offset from wrapping round and passing the test.
    return static_cast<unsigned long long>(offset) + needed <= length;
}

// A 16-bit identifier from the kernel's random source (getrandom blocks only until
// the pool is first seeded, long before this runs).
std::uint16_t randomIdentifier()
{
    std::uint16_t value = 0;
    ssize_t got = 0;
    do
    {
        // A signal can interrupt the call before it delivers anything; that error alone repeats
        // it.
        got = getrandom(&value, sizeof(value), 0);
    } while (got < 0 && errno == EINTR);
    return value;
}

// Labels of 1 to 63 characters joined by single dots, an optional trailing dot.
bool isWritableName(std::string_view name)
{
    // The trailing dot is taken off before measuring, so "a.b." counts as three characters and a
    // lone "." is refused as empty.
    const std::size_t end = name.ends_with('.') ? name.size() - 1 : name.size();
    if (end == 0 || end > kMaxNameText)
    {
        return false;
    }
    std::size_t start = 0;
    // The loop also runs when start equals end, which catches an empty last label: "a.." has end
    // 2, the second round finds a label of length 0 there, and the name is refused.
    while (start <= end)
    {
        std::size_t dot = name.find('.', start);
        if (dot == std::string_view::npos || dot > end)
        {
            dot = end;
        }
        const std::size_t label = dot - start;
        if (label == 0 || label > kMaxLabel)
        {
            return false;
        }
        start = dot + 1;
    }
    return true;
}

bool isSupportedQueryType(unsigned type)
{
    return type == DNS_TYPE_A || type == DNS_TYPE_PTR || type == DNS_TYPE_TXT || type == DNS_TYPE_AAAA;
}

bool isSplitDnsType(std::uint16_t type)
{
    switch (type)
    {
    case DNS_TYPE_A:
    case DNS_TYPE_NS:
    case DNS_TYPE_CNAME:
    case DNS_TYPE_SOA:
    case DNS_TYPE_PTR:
    case DNS_TYPE_MX:
    case DNS_TYPE_TXT:
    case DNS_TYPE_AAAA:
    case DNS_TYPE_SRV:
    case DNS_TYPE_ANY:
        return true;
    default:
        return false;
    }
}

// The name is the domain or lies below it, ignoring case.
bool isInDomain(std::string_view name, const std::string& domain)
{
    if (domain.empty() || name.size() < domain.size())
    {
        return false;
    }
    const std::size_t tail = name.size() - domain.size();
    // The view need not end in a zero byte, so the comparison is bounded by the domain's length,
    // which the size check above has shown to be available.
    if (strncasecmp(name.data() + tail, domain.c_str(), domain.size()) != 0)
    {
        return false;
    }
    // A shared ending is not enough; the character before it must be a dot. For the domain "corp",
    // "mail.corp" matches, but "xcorp" has an 'x' before the ending and does not.
    return tail == 0 || name[tail - 1] == '.';
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t size = std::strlen(suffix);
    return text.size() >= size && strcasecmp(text.c_str() + text.size() - size, suffix) == 0;
}
} // namespace

CUDPDNS::CUDPDNS(unsigned offset, bool strictQueryNames) : m_bStrictQueryNames(strictQueryNames)
{
    m_offset = offset;
}

long CUDPDNS::InitHeader(unsigned short flags, unsigned short questions, unsigned short answers,
                         unsigned short authority, unsigned short additional)
{
    // Replaces the whole header and draws a new identifier on each call. The flags must be given
    // in stored order: a standard query asking for recursion, 01 00 on the wire, is 0x0001 here.
    m_header = Header{randomIdentifier(), flags, questions, answers, authority, additional};
    return 0;
}

long CUDPDNS::AddQueryRecord(unsigned type, const std::string& name)
{
    if (!isSupportedQueryType(type))
    {
        VQC_LOG_DEBUG('E', "Unexpected query type %d", static_cast<int>(type));
        return IPPACKET_ERROR_UNEXPECTED;
    }
    if (name.empty())
    {
        VQC_LOG_DEBUG('E', "Unexpected query length %d", 0);
        return IPPACKET_ERROR_UNEXPECTED;
    }
    if (!isWritableName(name))
    {
        VQC_LOG_DEBUG('E', "Unexpected query name of length %d", static_cast<int>(name.size()));
        return IPPACKET_ERROR_UNEXPECTED;
    }
    // The question count in the header is not raised here. Formatting writes no more queries than
    // the header announces, so InitHeader must be given the matching number.
    m_queries.push_back(_DNS_QUERY{store(name), static_cast<std::uint16_t>(type), DNS_CLASS_IN});
    return 0;
}

long CUDPDNS::Flatten(unsigned char* buffer, unsigned length, unsigned& written)
{
    // Starting at 0 writes the DNS message without a UDP header. After a failure, written holds
    // the number of bytes completed before it.
    written = 0;
    return FormatSubclassSpecific(buffer, length, written);
}

long CUDPDNS::Unflatten(const void* message, unsigned length)
{
    unsigned offset = 0;
    return ParseSubclassSpecific(message, length, offset);
}

// Returns an offset and a length, not a pointer, because appending can move the string's memory
// and would leave earlier pointers dangling.
_dns_string_t CUDPDNS::store(std::string_view text)
{
    const _dns_string_t stored{static_cast<std::uint32_t>(m_store.size()), static_cast<std::uint32_t>(text.size())};
    m_store.append(text);
    return stored;
}

long CUDPDNS::parseName(const unsigned char* message, unsigned length, unsigned pos, _dns_string_t& out,
                        unsigned& consumed)
{
    unsigned jumps = 0;
    return decodeName(message, length, pos, out, consumed, jumps);
}

// Appends the name's labels, joined by dots, to m_store and follows compression pointers on the
// way. Positions count from the start of the message. On success consumed is the space taken at
// the original position, and jumps the number of pointers followed. On failure out is not set, and
// text already appended stays in m_store without a reference to it.
long CUDPDNS::decodeName(const unsigned char* message, unsigned length, unsigned pos, _dns_string_t& out,
                         unsigned& consumed, unsigned& jumps)
{
    // A name that is one pointer to where an earlier name began is that name again
    // (within the same limit of jumps).
    if (pos + 1 < length && message[pos] >= 0xC0)
    {
        const unsigned target = ((message[pos] & 0x3FU) << 8) | message[pos + 1];
        for (std::size_t i = 0; i < m_decodedCount; ++i)
        {
            const DecodedName& decoded = m_decoded[i];
            // The reuse adds one jump to those the earlier name needed, so an entry already at the
            // limit is not reused; the loop below then follows the pointers and reports the
            // excess.
            if (decoded.position == target && decoded.jumps < MAX_COMPRESSION_JUMPS)
            {
                // The stored text is shared, not copied, so many records pointing to one name do
                // not make m_store grow.
                out = decoded.text;
                consumed = 2;
                jumps = decoded.jumps + 1;
                return 0;
            }
        }
    }
    const unsigned start = pos;
    const auto textStart = static_cast<std::uint32_t>(m_store.size());
    bool jumped = false;
    jumps = 0;
    // Each round handles one byte by its range: 0 ends the name, 1 to 63 starts a label, 0xC0 and
    // above starts a pointer, and the values between are refused.
    for (;;)
    {
        if (pos >= length)
        {
            return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
        }
        const unsigned char byte = message[pos];
        if (byte == 0)
        {
            if (!jumped)
            {
                // After a jump pos lies elsewhere in the message, so the length can be taken from
                // it only if no pointer was followed.
                consumed = pos + 1 - start;
            }
            out = _dns_string_t{textStart, static_cast<std::uint32_t>(m_store.size()) - textStart};
            // The name is remembered under its starting position, where later pointers can find
            // it. When the table is full, further names are still decoded, but pointers to them
            // are followed byte by byte.
            if (m_decodedCount < MAX_REMEMBERED_NAMES)
            {
                m_decoded[m_decodedCount++] = DecodedName{start, jumps, out};
            }
            return 0;
        }
        if (byte <= kMaxLabel)
        {
            // The label and at least the byte after it lie inside the message.
            if (!hasRoom(length, pos, 2ULL + byte))
            {
                return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
            }
            // No name of the protocol is longer: a longer one only makes the text grow.
            if (m_store.size() - textStart + 1 + byte > kMaxParsedName)
            {
                return IPPACKET_ERROR_UNEXPECTED;
            }
            if (m_store.size() != textStart)
            {
                m_store.push_back('.');
            }
            m_store.append(reinterpret_cast<const char*>(message + pos + 1), byte);
            pos += 1U + byte;
            continue;
        }
        if (byte >= 0xC0)
        {
            if (!hasRoom(length, pos, 2))
            {
                return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
            }
            // The pointer's low 14 bits are the position: C0 0C means 12, the first byte after the
            // header, where the first question's name begins.
            const unsigned target = ((byte & 0x3FU) << 8) | message[pos + 1];
            if (target >= length)
            {
                return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
            }
            if (!jumped)
            {
                // The name ends here in its original place, after the two pointer bytes. Later
                // jumps must not change this, or the caller would continue at the wrong position.
                consumed = pos + 2 - start;
                jumped = true;
            }
            // The limit ends chains that lead back to themselves; a pointer to its own position
            // would otherwise loop forever, since it adds no text for the length check to stop.
            if (++jumps > MAX_COMPRESSION_JUMPS)
            {
                return IPPACKET_ERROR_UNEXPECTED;
            }
            pos = target;
            continue;
        }
        return IPPACKET_ERROR_UNEXPECTED;
    }
}

long CUDPDNS::parseQuery(const unsigned char* message, unsigned length, unsigned& pos, _DNS_QUERY& query)
{
    unsigned consumed = 0;
    long result = parseName(message, length, pos, query.name, consumed);
    if (result != 0)
    {
        return result;
    }
    pos += consumed;
    const std::string_view name = GetText(query.name);
    const bool nameOk =
        m_bStrictQueryNames ? name.size() > 3 && name.find('.', 1) != std::string_view::npos : !name.empty();
    if (!nameOk)
    {
        return IPPACKET_ERROR_DROP;
    }
    if (!hasRoom(length, pos, 4))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    query.type = readWord(message + pos);
    query.qclass = readWord(message + pos + 2);
    pos += 4;
    return 0;
}

long CUDPDNS::parseResRec(const unsigned char* message, unsigned length, unsigned& pos, _DNS_RES_RECORD& record)
{
    unsigned consumed = 0;
    long result = parseName(message, length, pos, record.name, consumed);
    if (result != 0)
    {
        return result;
    }
    pos += consumed;
    // Type and class take 2 bytes each, the time to live 4 and the data length 2.
    if (!hasRoom(length, pos, 10))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    const unsigned char* fixed = message + pos;
    record.type = readWord(fixed);
    record.rrclass = readWord(fixed + 2);
    record.ttl = readLong(fixed + 4);
    record.dataLength = readWord(fixed + 8);
    pos += 10;
    // Checked before the data are touched, so the cases below may read up to dataLength bytes
    // without testing the message's end again.
    if (!hasRoom(length, pos, record.dataLength))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    const unsigned dataEnd = pos + record.dataLength;
    switch (record.type)
    {
    case DNS_TYPE_A:
    case DNS_TYPE_AAAA:
    {
        const unsigned size = record.type == DNS_TYPE_A ? 4 : 16;
        // The size must be exact because it also sets how much is copied into the fixed address
        // array and, later, written out.
        if (record.dataLength != size)
        {
            return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
        }
        std::memcpy(record.address, message + pos, size);
        break;
    }
    case DNS_TYPE_NS:
    case DNS_TYPE_PTR:
        // A record without data is accepted and keeps an empty dataName.
        if (record.dataLength != 0)
        {
            // The name is decoded against the whole message because a pointer may lead outside
            // this record's data. The test afterwards makes sure that the part stored here stays
            // within the data.
            result = parseName(message, length, pos, record.dataName, consumed);
            if (result != 0)
            {
                return result;
            }
            if (consumed > record.dataLength)
            {
                return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
            }
        }
        break;
    default:
        // Other types are kept as raw bytes, with any compression pointer inside their data left
        // unexpanded.
        record.rawData = store(std::string_view(reinterpret_cast<const char*>(message + pos), record.dataLength));
        break;
    }
    // The next record starts where the declared length says, even if the name used fewer bytes
    // than that.
    pos = dataEnd;
    return 0;
}

long CUDPDNS::parseResRecList(const unsigned char* message, unsigned length, unsigned& pos, unsigned count,
                              std::vector<_DNS_RES_RECORD>& records)
{
    // The smallest record takes 11 bytes: a count beyond what the rest could hold
    // reserves no more than that.
    records.reserve(std::min<unsigned>(count, (length - std::min(pos, length)) / 11));
    for (unsigned i = 0; i < count; ++i)
    {
        // The record joins the list before it is parsed, so after a failure the last entry may be
        // only partly filled.
        records.emplace_back();
        const long result = parseResRec(message, length, pos, records.back());
        if (result != 0)
        {
            return result;
        }
    }
    return 0;
}

long CUDPDNS::ParseSubclassSpecific(const void* packet, unsigned length, unsigned& offset)
{
    if (packet == nullptr || !hasRoom(length, offset, DNS_HEADER_SIZE))
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    // Positions below count from the first header byte, as compression pointers do.
    const unsigned char* message = static_cast<const unsigned char*>(packet) + offset;
    const unsigned messageLength = length - offset;
    Header header;
    header.identifier = readWord(message);
    // The first flag byte goes into the low half, unlike the other words: 81 80 on the wire
    // becomes 0x8081. FormatSubclassSpecific reverses this.
    header.flags = static_cast<std::uint16_t>(message[2] | (message[3] << 8));
    header.questions = readWord(message + 4);
    header.answers = readWord(message + 6);
    header.authority = readWord(message + 8);
    header.additional = readWord(message + 10);
    m_header = header;
    unsigned pos = DNS_HEADER_SIZE;
    // Space for the whole message is reserved at once to avoid repeated growth; expanded names can
    // still need more.
    m_store.reserve(m_store.size() + messageLength);

    long result = 0;
    // A question takes at least 5 bytes, one for the name and four for type and class. A 100-byte
    // message announcing 60000 questions thus reserves 20 entries.
    m_queries.reserve(std::min<unsigned>(header.questions, messageLength / 5));
    for (unsigned i = 0; i < header.questions && result == 0; ++i)
    {
        m_queries.emplace_back();
        result = parseQuery(message, messageLength, pos, m_queries.back());
    }
    if (result == 0)
    {
        result = parseResRecList(message, messageLength, pos, header.answers, m_answers);
    }
    if (result == 0)
    {
        result = parseResRecList(message, messageLength, pos, header.authority, m_authority);
    }
    if (result == 0)
    {
        result = parseResRecList(message, messageLength, pos, header.additional, m_additional);
    }
    // The caller's offset moves even after an error, to the end of the last part that was read.
    offset += pos;
    return result;
}

long CUDPDNS::formatName(std::string_view name, unsigned char* buffer, unsigned length, unsigned& offset)
{
    // The whole encoded size is checked up front, so the loop writes without further tests. Both
    // refusals come before the first byte is written and leave offset unchanged.
    if (!hasRoom(length, offset, nameSize(name)))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    if (!name.empty() && !isWritableName(name))
    {
        return IPPACKET_ERROR_UNEXPECTED;
    }
    std::size_t start = 0;
    const std::size_t end = name.ends_with('.') ? name.size() - 1 : name.size();
    while (start < end)
    {
        std::size_t dot = name.find('.', start);
        if (dot == std::string_view::npos || dot > end)
        {
            dot = end;
        }
        // A label fits into one byte because isWritableName has limited it to 63. "a.bc" is
        // written as 1, a, 2, b, c, 0, without compression.
        const auto label = static_cast<unsigned char>(dot - start);
        buffer[offset++] = label;
        std::memcpy(buffer + offset, name.data() + start, label);
        offset += label;
        start = dot + 1;
    }
    buffer[offset++] = 0;
    return 0;
}

long CUDPDNS::formatQuery(const _DNS_QUERY& query, unsigned char* buffer, unsigned length, unsigned& offset) const
{
    const std::string_view name = GetText(query.name);
    if (!hasRoom(length, offset, nameSize(name) + 4ULL))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    const long result = formatName(name, buffer, length, offset);
    if (result != 0)
    {
        return result;
    }
    writeWord(buffer + offset, query.type);
    writeWord(buffer + offset + 2, query.qclass);
    offset += 4;
    return 0;
}

long CUDPDNS::formatResRec(const _DNS_RES_RECORD& record, unsigned char* buffer, unsigned length,
                           unsigned& offset) const
{
    // For these types the data are rebuilt from the address or the name; all others are copied
    // from rawData and so need it to be present.
    const bool rawType = record.type != DNS_TYPE_A && record.type != DNS_TYPE_AAAA && record.type != DNS_TYPE_NS &&
                         record.type != DNS_TYPE_PTR;
    if (rawType && record.dataLength != 0 && record.rawData.length == 0)
    {
        return IPPACKET_ERROR_NULL_POINTER;
    }
    const std::string_view name = GetText(record.name);
    // Covers name, fixed part and data together, so the writes below need no checks of their own.
    if (!hasRoom(length, offset, nameSize(name) + 10ULL + dataSize(record)))
    {
        return IPPACKET_ERROR_INSUFFICIENT_BUFFER;
    }
    long result = formatName(name, buffer, length, offset);
    if (result != 0)
    {
        return result;
    }
    unsigned char* fixed = buffer + offset;
    writeWord(fixed, record.type);
    writeWord(fixed + 2, record.rrclass);
    writeLong(fixed + 4, record.ttl);
    offset += 10;
    const unsigned dataStart = offset;
    if (record.dataLength != 0)
    {
        switch (record.type)
        {
        case DNS_TYPE_A:
        case DNS_TYPE_AAAA:
        {
            const unsigned size = record.type == DNS_TYPE_A ? 4 : 16;
            std::memcpy(buffer + offset, record.address, size);
            offset += size;
            break;
        }
        case DNS_TYPE_NS:
        case DNS_TYPE_PTR:
            result = formatName(GetText(record.dataName), buffer, length, offset);
            if (result != 0)
            {
                return result;
            }
            break;
        default:
        {
            const std::string_view raw = GetText(record.rawData);
            std::memcpy(buffer + offset, raw.data(), raw.size());
            offset += static_cast<unsigned>(raw.size());
            break;
        }
        }
    }
    // The length is measured after writing, since a name is written in full. A PTR record parsed
    // with a 2-byte pointer to "a.bc" had length 2 and is written with 6.
    writeWord(fixed + 8, static_cast<std::uint16_t>(offset - dataStart));
    return 0;
}

long CUDPDNS::FormatSubclassSpecific(unsigned char* buffer, unsigned length, unsigned& offset)
{
    if (buffer == nullptr || !hasRoom(length, offset, DNS_HEADER_SIZE))
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    if (!m_header)
    {
        return IPPACKET_ERROR_NOT_INITIALIZED;
    }
    unsigned char* at = buffer + offset;
    writeWord(at, m_header->identifier);
    at[2] = static_cast<unsigned char>(m_header->flags & 0xFF);
    at[3] = static_cast<unsigned char>(m_header->flags >> 8);
    writeWord(at + 4, m_header->questions);
    writeWord(at + 6, m_header->answers);
    writeWord(at + 8, m_header->authority);
    writeWord(at + 10, m_header->additional);
    offset += DNS_HEADER_SIZE;

    // The smaller number wins: with two stored queries and a header count of 1, only the first is
    // written. The header counts themselves go out as they were set.
    const std::size_t questions = std::min<std::size_t>(m_header->questions, m_queries.size());
    for (std::size_t i = 0; i < questions; ++i)
    {
        const long result = formatQuery(m_queries[i], buffer, length, offset);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "UDPDNS::formatQuery", static_cast<unsigned>(result), nullptr, nullptr);
            return result;
        }
    }
    // The order is that of the wire format; a reader tells the sections apart only by the counts
    // and this sequence.
    const std::pair<const std::vector<_DNS_RES_RECORD>*, std::uint16_t> sections[] = {
        {&m_answers, m_header->answers}, {&m_authority, m_header->authority}, {&m_additional, m_header->additional}};
    for (const auto& [records, count] : sections)
    {
        const std::size_t limit = std::min<std::size_t>(count, records->size());
        for (std::size_t i = 0; i < limit; ++i)
        {
            const long result = formatResRec((*records)[i], buffer, length, offset);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "UDPDNS::formatResRec", static_cast<unsigned>(result), nullptr, nullptr);
                return result;
            }
        }
    }
    return 0;
}

unsigned CUDPDNS::nameSize(std::string_view name)
{
    if (name.empty())
    {
        return 1;
    }
    // Every dot between labels stands for a length byte, which leaves the first length byte and
    // the closing zero to add. A trailing dot already pays for one of them: "a.bc" and "a.bc."
    // both need 6.
    return static_cast<unsigned>(name.ends_with('.') ? name.size() + 1 : name.size() + 2);
}

// Gives the bytes formatResRec will write, not the length received, so the two must be changed
// together; its room check depends on this value.
unsigned CUDPDNS::dataSize(const _DNS_RES_RECORD& record) const
{
    if (record.dataLength == 0)
    {
        return 0;
    }
    switch (record.type)
    {
    case DNS_TYPE_A:
        return 4;
    case DNS_TYPE_AAAA:
        return 16;
    case DNS_TYPE_NS:
    case DNS_TYPE_PTR:
        return nameSize(GetText(record.dataName));
    default:
        return record.rawData.length;
    }
}

unsigned CUDPDNS::computeSizeQueryList(const std::vector<_DNS_QUERY>& queries) const
{
    unsigned size = 0;
    for (const _DNS_QUERY& query : queries)
    {
        size += nameSize(GetText(query.name)) + 4;
    }
    return size;
}

unsigned CUDPDNS::computeSizeResRecList(const std::vector<_DNS_RES_RECORD>& records) const
{
    unsigned size = 0;
    for (const _DNS_RES_RECORD& record : records)
    {
        size += nameSize(GetText(record.name)) + 10 + dataSize(record);
    }
    return size;
}

unsigned CUDPDNS::GetSize() const
{
    // Counts all stored entries whatever the header announces, so the result can exceed what is
    // written. It includes the UDP header, which Flatten does not write.
    return CUDP::HEADER_SIZE + DNS_HEADER_SIZE + computeSizeQueryList(m_queries) + computeSizeResRecList(m_answers) +
           computeSizeResRecList(m_authority) + computeSizeResRecList(m_additional);
}

long CUDPDNS::ExtractResponse(unsigned type, DnsResponseList& list, unsigned char& rcode) const
{
    if (!isSupportedQueryType(type))
    {
        VQC_LOG_DEBUG('E', "Unexpected query type %u", type);
        return IPPACKET_ERROR_UNEXPECTED;
    }
    // A message without a header passes this test, and its response code is then reported as 0.
    if (m_header && (m_header->flags & kQrBit) == 0)
    {
        VQC_LOG_DEBUG('E', "Unexpected DNS packet type, expected type: response");
        return IPPACKET_ERROR_UNEXPECTED;
    }
    // The list is emptied only after the checks above, so a refused type or a query leaves the
    // caller's list as it was.
    list.clear();
    for (const _DNS_RES_RECORD& record : m_answers)
    {
        // Answers of other types are passed over, such as the CNAME records that often precede an
        // address.
        if (record.type != type)
        {
            continue;
        }
        _DNS_RESPONSE_RECORD answer;
        answer.type = record.type;
        answer.ttl = record.ttl;
        if (type == DNS_TYPE_A || type == DNS_TYPE_AAAA)
        {
            const long result = answer.address.setIPAddress(record.address, type == DNS_TYPE_A ? 4 : 16);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(result), nullptr, nullptr);
                list.clear();
                return result;
            }
        }
        else if (type == DNS_TYPE_PTR)
        {
            answer.text = GetText(record.dataName);
        }
        else
        {
            const std::string_view raw = GetText(record.rawData);
            const std::size_t textLength = raw.empty() ? 0 : static_cast<unsigned char>(raw[0]);
            // The data must be exactly one character string: a length byte of 5 followed by
            // "hello" needs dataLength 6. Data with several strings fail, and the answers
            // collected so far are discarded.
            if (raw.empty() || textLength + 1 != record.dataLength)
            {
                VQC_LOG_DEBUG('E', "Invalid format of TXT response (data len %d, txt len %d)",
                              static_cast<int>(record.dataLength), static_cast<int>(textLength));
                list.clear();
                return IPPACKET_ERROR_UNEXPECTED;
            }
            answer.text.assign(raw.substr(1));
        }
        list.push_back(std::move(answer));
    }
    // The response code is the low four bits of the second flag byte, which is the high half of
    // the stored value. It is written only on success.
    rcode = m_header ? static_cast<unsigned char>((m_header->flags >> 8) & 0x0F) : 0;
    return 0;
}

bool CUDPDNS::IsQuery() const
{
    return m_header && (m_header->flags & kQrBit) == 0;
}

unsigned char CUDPDNS::getOpcode() const
{
    // The opcode lies in bits 3 to 6 of the stored flags, so 0x28 gives 5. Without a header the
    // result is 0, the same as a standard query, which is why the callers test IsQuery first.
    return m_header ? static_cast<unsigned char>((m_header->flags >> 3) & 0x0F) : 0;
}

bool CUDPDNS::isStandardQuery() const
{
    return IsQuery() && getOpcode() == 0;
}

bool CUDPDNS::isUpdateQuery() const
{
    return IsQuery() && getOpcode() == kOpcodeUpdate;
}

void CUDPDNS::SetQueryResponseFlag(bool query)
{
    if (m_header)
    {
        // The mask is widened to int before it is inverted, so clearing the bit keeps the upper
        // half with the response code.
        m_header->flags = static_cast<std::uint16_t>(query ? m_header->flags & ~kQrBit : m_header->flags | kQrBit);
    }
}

void CUDPDNS::SetResponseCode(unsigned char code)
{
    if (m_header)
    {
        // Only the low four bits of the code are used, so 0x13 is stored as 3 and cannot spill
        // into neighbouring flags.
        m_header->flags = static_cast<std::uint16_t>((m_header->flags & ~0x0F00) | ((code & 0x0F) << 8));
    }
}

const _DNS_QUERY* CUDPDNS::getQueryInfoByIndex(unsigned index) const
{
    // The pointer leads into the vector and becomes invalid when a later query makes the vector
    // grow.
    return index < m_queries.size() ? &m_queries[index] : nullptr;
}

long CUDPDNS::GetIdentifier(unsigned short& identifier) const
{
    if (!m_header)
    {
        return IPPACKET_ERROR_NOT_INITIALIZED;
    }
    identifier = m_header->identifier;
    return 0;
}

long CUDPDNS::extractBinaryAddressFromPtrQuery(const char* name, unsigned long length, CIPAddr& address) const
{
    static const char kIPv4Suffix[] = "in-addr.arpa";
    static const char kIPv6Suffix[] = "ip6.arpa";
    if (name == nullptr || length <= sizeof(kIPv4Suffix) - 1)
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    const std::string text(name, length);
    std::string prefix;
    bool ipv6 = false;
    if (endsWithNoCase(text, kIPv4Suffix))
    {
        prefix = text.substr(0, text.size() - (sizeof(kIPv4Suffix) - 1));
    }
    else if (endsWithNoCase(text, kIPv6Suffix))
    {
        prefix = text.substr(0, text.size() - (sizeof(kIPv6Suffix) - 1));
        ipv6 = true;
    }
    else
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    // Removes the dot that separated the address from the suffix; left in, it would add an empty
    // label.
    if (prefix.ends_with('.'))
    {
        prefix.pop_back();
    }
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= prefix.size())
    {
        const std::size_t dot = std::min(prefix.find('.', start), prefix.size());
        labels.push_back(prefix.substr(start, dot - start));
        start = dot + 1;
    }
    std::string assembled;
    if (!ipv6)
    {
        for (auto label = labels.rbegin(); label != labels.rend(); ++label)
        {
            if (label != labels.rbegin())
            {
                assembled.push_back('.');
            }
            assembled += *label;
        }
        // Only a full address is accepted; a name for a whole range, such as
        // "168.192.in-addr.arpa", has too few labels and is refused.
        if (std::count(assembled.begin(), assembled.end(), '.') != 3)
        {
            return IPPACKET_ERROR_BAD_PARAMETER;
        }
    }
    else
    {
        std::string digits;
        for (auto label = labels.rbegin(); label != labels.rend(); ++label)
        {
            digits += *label;
        }
        // An IPv6 reverse name has one label for each of the 32 hexadecimal digits, so a shorter
        // prefix is refused too.
        if (digits.size() != 32)
        {
            return IPPACKET_ERROR_BAD_PARAMETER;
        }
        for (std::size_t i = 0; i < digits.size(); ++i)
        {
            if (i != 0 && i % 4 == 0)
            {
                assembled.push_back(':');
            }
            assembled.push_back(digits[i]);
        }
    }
    const long result = address.setIPAddress(assembled.c_str());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(result), nullptr, nullptr);
    }
    return result;
}

bool CUDPDNS::isQueryOrUpdate() const
{
    if (!m_header)
    {
        return false;
    }
    const std::uint8_t bits = static_cast<std::uint8_t>(m_header->flags & kQrOpcodeMask);
    // A response has the top bit set and so equals neither value; other opcodes fail as well.
    return bits == 0 || bits == kUpdateOpcodeBits;
}

bool CUDPDNS::isNetworkMatch(const CIPAddr& address, const CNetworkList& networks)
{
    NETWORK host;
    const long result = CIPAddrUtil::ConvertAddressToNetwork(address, host);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddrUtil::ConvertAddressToNetwork", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return false;
    }
    // The list is read by index until it returns null, so no separate count is needed.
    for (unsigned i = 0; const NETWORK* network = networks.GetNetworkFromList(i); ++i)
    {
        // The address and the mask must both be of the host's family before the network
        // comparisons are made.
        if (network->address.isIPv6() != address.isIPv6() || network->mask.isIPv6() != address.isIPv6())
        {
            continue;
        }
        if (CNetworkList::IsSameNet(host, *network) || CNetworkList::IsSubnet(host, *network))
        {
            return true;
        }
    }
    return false;
}

// Succeeds as soon as one query matches, by domain or, for a reverse lookup, by network. Queries
// that do not qualify are passed over and do not spoil a match by another.
bool CUDPDNS::IsSplitDnsMatch(const std::vector<std::string>& domains, const CNetworkList& ipv4Networks,
                              const CNetworkList& ipv6Networks) const
{
    if (!isQueryOrUpdate() || m_queries.empty())
    {
        return false;
    }
    for (const _DNS_QUERY& query : m_queries)
    {
        const std::string_view name = GetText(query.name);
        if (name.empty() || query.qclass != DNS_CLASS_IN || !isSplitDnsType(query.type) || name.size() > kMaxSplitName)
        {
            continue;
        }
        // Domains are tried for reverse lookups too, so a listed reverse zone matches before the
        // address is extracted.
        for (const std::string& domain : domains)
        {
            if (isInDomain(name, domain))
            {
                return true;
            }
        }
        if (query.type != DNS_TYPE_PTR)
        {
            continue;
        }
        CIPAddr address;
        // A reverse name that holds no full address is no error here; the search goes on with the
        // next query.
        if (extractBinaryAddressFromPtrQuery(name.data(), name.size(), address) != 0)
        {
            continue;
        }
        if (isNetworkMatch(address, address.isIPv6() ? ipv6Networks : ipv4Networks))
        {
            return true;
        }
    }
    return false;
}

bool CUDPDNS::IsSelectTypeQuery(bool ipv6) const
{
    if (!isQueryOrUpdate() || m_queries.empty())
    {
        return false;
    }
    const std::uint16_t wanted = ipv6 ? DNS_TYPE_AAAA : DNS_TYPE_A;
    for (std::size_t i = 0; i < m_queries.size(); ++i)
    {
        if (m_queries[i].type == wanted)
        {
            continue;
        }
        // Reaching a later entry means that the earlier ones had the wanted type, so the message
        // is mixed. A mismatch in the first entry returns without a warning.
        if (i != 0)
        {
            VQC_LOG_DEBUG('W', "DNS request contains query records of mixed type; # of records = %d",
                          static_cast<int>(m_queries.size()));
        }
        return false;
    }
    return true;
}
