/*
 * Packs a host entry into one byte block taken from an arena and reads it back, either field by
 * field or as a whole new HostProfile. A header tells which fields are present, and those follow
 * in index order with their lengths but without offsets. So pack, field and unpack must agree on
 * the order, and reaching a late field means stepping over the earlier ones. The views handed out
 * point into the block and live only as long as the arena memory.
 */
#include "Api/Config/PackedHostProfile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>

#include "Api/Config/HostProfile.h"

namespace
{

// Positions of the packed texts and lists; the block holds the header, the texts and
// the lists in this order, each only when it is not empty.
enum TextIndex : std::size_t
{
    // The numbers serve three purposes: the header bit, the place in the block and the slot in the
    // arrays of pack and unpack. Reordering or inserting a name means changing those arrays too.
    kHostName,
    kHostAddress,
    kPrimaryProtocol,
    kUserGroup,
    kCertificatePolicy,
    kAutomaticSCEPHost,
    kCAURL,
    kCAThumbprint,
    kAuthMethod,
    kIKEIdentity,
    kCertAuthHash,
    kTextCount
};

enum ListIndex : std::size_t
{
    // Must stay first: unpack takes index 0 as the list outside the details and shifts the others
    // down by one.
    kBackupServers,
    kLoadBalancingServers,
    kCertificatePins,
    kAlwaysConnectDomains,
    kNeverConnectDomains,
    kConnectIfNeededDomains,
    kListCount
};

// The header: three bytes holding, lowest bits first, the flags and then one bit per
// text and list that the block holds (it leaves out empty ones).
constexpr std::uint32_t kPromptForChallengePW = 1;
constexpr std::uint32_t kConnectOnDemand = 2;
constexpr std::uint32_t kActivateOnImport = 4;
constexpr std::uint32_t kStandardAuthOnly = 8;
constexpr std::uint32_t kHostInProfile = 16;
constexpr unsigned kFlagBits = 5;
// 11 texts and 6 lists make 17 fields; with the 5 flags they use 22 of the 24 header bits, so two
// more fields fit before kHeaderSize must grow.
constexpr std::size_t kFieldCount = std::size_t{kTextCount} + std::size_t{kListCount};
constexpr std::size_t kHeaderSize = 3;
static_assert(kFlagBits + kFieldCount <= 8 * kHeaderSize, "the header holds every flag and field bit");

std::uint32_t headerOf(const unsigned char* block)
{
    // Put together byte by byte because the block has no alignment, and so the result does not
    // depend on the byte order of the machine.
    return block[0] | static_cast<std::uint32_t>(block[1]) << 8 | static_cast<std::uint32_t>(block[2]) << 16;
}

// Field: a text index, or kTextCount plus a list index.
bool holds(std::uint32_t header, std::size_t field)
{
    // The certificate pins, list 2, are field 11 + 2 = 13, so their presence is bit 5 + 13 = 18.
    return (header >> (kFlagBits + field) & 1U) != 0;
}

// Lengths and counts are unsigned numbers of 7 bits per byte, the lowest first; a
// set top bit says another byte follows.
std::size_t numberSize(std::size_t number)
{
    // Starts at one because zero also takes a byte. 127 fits in one byte, 128 and 300 need two.
    std::size_t size = 1;
    for (; number >= 0x80; number >>= 7)
    {
        ++size;
    }
    return size;
}

unsigned char* putNumber(unsigned char* out, std::size_t number)
{
    // The cast keeps the low eight bits only. 300 is written as 0xAC (its low seven bits, 0x2C,
    // with the top bit set) and then 0x02.
    for (; number >= 0x80; number >>= 7)
    {
        *out++ = static_cast<unsigned char>(number | 0x80);
    }
    *out++ = static_cast<unsigned char>(number);
    return out;
}

std::size_t getNumber(const unsigned char*& in)
{
    std::size_t number = 0;
    // Only a byte with a clear top bit ends the loop, so in must stand at a number written by
    // putNumber. 0xAC 0x02 gives 44 + (2 << 7) = 300.
    for (unsigned shift = 0;; shift += 7)
    {
        const unsigned char byte = *in++;
        number |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
        {
            return number;
        }
    }
}

std::size_t textSize(const std::string& text)
{
    // Must count exactly the bytes that putText writes, since pack sizes the block with it.
    return numberSize(text.size()) + text.size();
}

unsigned char* putText(unsigned char* out, const std::string& text)
{
    out = putNumber(out, text.size());
    // No terminator is stored; the length in front marks the end, so a text may contain zero
    // bytes.
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The text at in, and in moved past it.
std::string_view getText(const unsigned char*& in)
{
    // Moves in to the first byte of the text before the view is built on it.
    const std::size_t size = getNumber(in);
    const std::string_view text(reinterpret_cast<const char*>(in), size);
    in += size;
    return text;
}

// Moves in past a field that the block holds.
void skipField(const unsigned char*& in, std::size_t field)
{
    if (field < kTextCount)
    {
        static_cast<void>(getText(in));
        return;
    }
    // A list is its count followed by that many texts, so each has to be stepped over in turn.
    for (std::size_t count = getNumber(in); count > 0; --count)
    {
        static_cast<void>(getText(in));
    }
}

} // namespace

std::string_view PackedHostProfile::Texts::Iterator::operator*() const
{
    // Reads through a copy of the pointer, so the iterator stays on the same text and can be
    // dereferenced again.
    const unsigned char* at = m_at;
    return getText(at);
}

PackedHostProfile::Texts::Iterator& PackedHostProfile::Texts::Iterator::operator++()
{
    static_cast<void>(getText(m_at));
    // After the last text the pointer would stand at the next field or at the end of the block;
    // null replaces it, the same pointer an absent list starts with.
    if (--m_left == 0)
    {
        m_at = nullptr;
    }
    return *this;
}

PackedHostProfile::Texts::Iterator PackedHostProfile::Texts::Iterator::operator++(int)
{
    Iterator before = *this;
    ++*this;
    return before;
}

// Works in two passes: the first sets the header bits and adds up the size, the second writes into
// a block of just that size. Both must leave out the same empty fields.
PackedHostProfile PackedHostProfile::pack(const HostProfile& entry, std::pmr::memory_resource& arena)
{
    const HostProfile::Details& more = entry.details();
    // In TextIndex order, because the loops below use the array position as the field number.
    const std::array<const std::string*, kTextCount> texts = {
        &entry.m_hostName,  &entry.m_hostAddress,       &entry.m_primaryProtocol,
        &entry.m_userGroup, &entry.m_certificatePolicy, &more.automaticSCEPHost,
        &more.caURL,        &more.caThumbprint,         &more.authMethod,
        &more.ikeIdentity,  &more.certAuthHash,
    };
    const std::array<const std::list<std::string>*, kListCount> lists = {
        &entry.m_backupServers,     &more.loadBalancingServers, &more.certificatePins,
        &more.alwaysConnectDomains, &more.neverConnectDomains,  &more.connectIfNeededDomains,
    };
    std::uint32_t header =
        (entry.m_promptForChallengePW ? kPromptForChallengePW : 0) | (entry.m_connectOnDemand ? kConnectOnDemand : 0) |
        (entry.m_activateOnImport ? kActivateOnImport : 0) | (entry.m_standardAuthOnly ? kStandardAuthOnly : 0) |
        (entry.m_hostInProfile ? kHostInProfile : 0);
    std::size_t size = kHeaderSize;
    for (std::size_t index = 0; index < kTextCount; ++index)
    {
        // An empty text takes neither a bit nor a byte, and it reads back as empty.
        if (!texts[index]->empty())
        {
            header |= 1U << (kFlagBits + index);
            size += textSize(*texts[index]);
        }
    }
    for (std::size_t index = 0; index < kListCount; ++index)
    {
        if (lists[index]->empty())
        {
            continue;
        }
        header |= 1U << (kFlagBits + kTextCount + index);
        size += numberSize(lists[index]->size());
        for (const std::string& text : *lists[index])
        {
            size += textSize(text);
        }
    }
    // Alignment 1 is enough as everything is accessed as bytes. The memory stays with the arena,
    // and the size is not kept in the block.
    auto* const block = static_cast<unsigned char*>(arena.allocate(size, 1));
    unsigned char* out = block;
    for (std::size_t byte = 0; byte < kHeaderSize; ++byte)
    {
        *out++ = static_cast<unsigned char>(header >> (8 * byte));
    }
    // Same order and same empty test as the sizing pass; a difference would write past the block
    // or put fields where the header does not announce them.
    for (const std::string* text : texts)
    {
        if (!text->empty())
        {
            out = putText(out, *text);
        }
    }
    for (const std::list<std::string>* list : lists)
    {
        if (list->empty())
        {
            continue;
        }
        out = putNumber(out, list->size());
        for (const std::string& text : *list)
        {
            out = putText(out, text);
        }
    }
    return PackedHostProfile(block);
}

// Returns the start of the field, or null when the header says it is absent. For the primary
// protocol of an entry with a host name but no address, it steps over the host name alone.
const unsigned char* PackedHostProfile::field(std::size_t index) const
{
    const std::uint32_t header = headerOf(m_data);
    if (!holds(header, index))
    {
        return nullptr;
    }
    const unsigned char* at = m_data + kHeaderSize;
    for (std::size_t skipped = 0; skipped < index; ++skipped)
    {
        if (holds(header, skipped))
        {
            skipField(at, skipped);
        }
    }
    return at;
}

std::string_view PackedHostProfile::text(std::size_t index) const
{
    const unsigned char* at = field(index);
    return at != nullptr ? getText(at) : std::string_view();
}

PackedHostProfile::Texts PackedHostProfile::list(std::size_t index) const
{
    const unsigned char* at = field(kTextCount + index);
    if (at == nullptr)
    {
        return Texts(nullptr, 0);
    }
    // Also moves at past the count, to the first text of the list.
    const std::size_t count = getNumber(at);
    return Texts(at, count);
}

std::string_view PackedHostProfile::hostName() const
{
    return text(kHostName);
}

std::string_view PackedHostProfile::hostAddress() const
{
    const std::string_view address = text(kHostAddress);
    // Falls back to the host name only when reading; unpack leaves an absent address empty.
    return address.empty() ? hostName() : address;
}

std::string_view PackedHostProfile::primaryProtocol() const
{
    return text(kPrimaryProtocol);
}

PackedHostProfile::Texts PackedHostProfile::backupServers() const
{
    return list(kBackupServers);
}

PackedHostProfile::Texts PackedHostProfile::loadBalancingServers() const
{
    return list(kLoadBalancingServers);
}

// Rebuilds the entry in a single walk through the block, so the texts must be read before the
// lists and each present field exactly once.
std::unique_ptr<HostProfile> PackedHostProfile::unpack() const
{
    const std::uint32_t flags = headerOf(m_data);
    auto entry = std::make_unique<HostProfile>((flags & kHostInProfile) != 0);
    entry->m_promptForChallengePW = (flags & kPromptForChallengePW) != 0;
    entry->m_connectOnDemand = (flags & kConnectOnDemand) != 0;
    entry->m_activateOnImport = (flags & kActivateOnImport) != 0;
    entry->m_standardAuthOnly = (flags & kStandardAuthOnly) != 0;

    const unsigned char* at = m_data + kHeaderSize;
    std::array<std::string_view, kTextCount> texts;
    for (std::size_t index = 0; index < kTextCount; ++index)
    {
        if (holds(flags, index))
        {
            texts[index] = getText(at);
        }
    }
    // Assigning a view copies the characters, so the new entry does not depend on the arena.
    entry->m_hostName = texts[kHostName];
    entry->m_hostAddress = texts[kHostAddress];
    entry->m_primaryProtocol = texts[kPrimaryProtocol];
    entry->m_userGroup = texts[kUserGroup];
    entry->m_certificatePolicy = texts[kCertificatePolicy];
    // Details are made only for an entry that has some, as the reader makes them.
    using Details = HostProfile::Details;
    const std::array<std::pair<TextIndex, std::string Details::*>, 6> details = {{
        {kAutomaticSCEPHost, &Details::automaticSCEPHost},
        {kCAURL, &Details::caURL},
        {kCAThumbprint, &Details::caThumbprint},
        {kAuthMethod, &Details::authMethod},
        {kIKEIdentity, &Details::ikeIdentity},
        {kCertAuthHash, &Details::certAuthHash},
    }};
    for (const auto& [index, field] : details)
    {
        // writableDetails is reached only for a text that is there, so an entry without such texts
        // does not ask for details here.
        if (!texts[index].empty())
        {
            entry->writableDetails().*field = texts[index];
        }
    }
    // One shorter than ListIndex because the backup servers belong to the entry itself. The
    // certificate pins, list 2, are therefore found at position 1.
    const std::array<std::list<std::string> Details::*, kListCount - 1> detailLists = {
        &Details::loadBalancingServers, &Details::certificatePins,        &Details::alwaysConnectDomains,
        &Details::neverConnectDomains,  &Details::connectIfNeededDomains,
    };
    for (std::size_t index = 0; index < kListCount; ++index)
    {
        if (!holds(flags, kTextCount + index))
        {
            continue;
        }
        const std::size_t count = getNumber(at);
        // Only the chosen side of the conditional runs, so backup servers alone do not call
        // writableDetails, and index - 1 is never taken for index 0.
        std::list<std::string>& target =
            index == kBackupServers ? entry->m_backupServers : entry->writableDetails().*detailLists[index - 1];
        for (std::size_t left = count; left > 0; --left)
        {
            // Each getText moves at on, which leaves it at the next present list when the loop
            // ends.
            target.emplace_back(getText(at));
        }
    }
    return entry;
}
