#include "Api/Config/PackedHostProfile.h"

#include <array>
#include <cstring>
#include <list>
#include <string>

#include "Api/Config/HostProfile.h"

namespace
{

// Positions of the packed texts and lists; the block holds the flags, the texts and
// the lists in this order.
enum TextIndex : std::size_t
{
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
    kBackupServers,
    kLoadBalancingServers,
    kCertificatePins,
    kAlwaysConnectDomains,
    kNeverConnectDomains,
    kConnectIfNeededDomains,
    kListCount
};

enum Flag : unsigned char
{
    kPromptForChallengePW = 1,
    kConnectOnDemand = 2,
    kActivateOnImport = 4,
    kStandardAuthOnly = 8,
    kHostInProfile = 16
};

// Lengths and counts are unsigned numbers of 7 bits per byte, the lowest first; a
// set top bit says another byte follows.
std::size_t numberSize(std::size_t number)
{
    std::size_t size = 1;
    for (; number >= 0x80; number >>= 7)
    {
        ++size;
    }
    return size;
}

unsigned char* putNumber(unsigned char* out, std::size_t number)
{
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
    return numberSize(text.size()) + text.size();
}

unsigned char* putText(unsigned char* out, const std::string& text)
{
    out = putNumber(out, text.size());
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The text at in, and in moved past it.
std::string_view getText(const unsigned char*& in)
{
    const std::size_t size = getNumber(in);
    const std::string_view text(reinterpret_cast<const char*>(in), size);
    in += size;
    return text;
}

} // namespace

std::string_view PackedHostProfile::Texts::Iterator::operator*() const
{
    const unsigned char* at = m_at;
    return getText(at);
}

PackedHostProfile::Texts::Iterator& PackedHostProfile::Texts::Iterator::operator++()
{
    static_cast<void>(getText(m_at));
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

PackedHostProfile PackedHostProfile::pack(const HostProfile& entry, std::pmr::memory_resource& arena)
{
    const HostProfile::Details& more = entry.details();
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
    std::size_t size = 1;
    for (const std::string* text : texts)
    {
        size += textSize(*text);
    }
    for (const std::list<std::string>* list : lists)
    {
        size += numberSize(list->size());
        for (const std::string& text : *list)
        {
            size += textSize(text);
        }
    }
    auto* const block = static_cast<unsigned char*>(arena.allocate(size, 1));
    unsigned char* out = block;
    *out++ = static_cast<unsigned char>(
        (entry.m_promptForChallengePW ? kPromptForChallengePW : 0) | (entry.m_connectOnDemand ? kConnectOnDemand : 0) |
        (entry.m_activateOnImport ? kActivateOnImport : 0) | (entry.m_standardAuthOnly ? kStandardAuthOnly : 0) |
        (entry.m_hostInProfile ? kHostInProfile : 0));
    for (const std::string* text : texts)
    {
        out = putText(out, *text);
    }
    for (const std::list<std::string>* list : lists)
    {
        out = putNumber(out, list->size());
        for (const std::string& text : *list)
        {
            out = putText(out, text);
        }
    }
    return PackedHostProfile(block);
}

std::string_view PackedHostProfile::text(std::size_t index) const
{
    const unsigned char* at = m_data + 1;
    for (std::size_t skipped = 0; skipped < index; ++skipped)
    {
        static_cast<void>(getText(at));
    }
    return getText(at);
}

PackedHostProfile::Texts PackedHostProfile::list(std::size_t index) const
{
    const unsigned char* at = m_data + 1;
    for (std::size_t skipped = 0; skipped < kTextCount; ++skipped)
    {
        static_cast<void>(getText(at));
    }
    for (std::size_t skipped = 0; skipped < index; ++skipped)
    {
        for (std::size_t count = getNumber(at); count > 0; --count)
        {
            static_cast<void>(getText(at));
        }
    }
    const std::size_t count = getNumber(at);
    return Texts(count > 0 ? at : nullptr, count);
}

std::string_view PackedHostProfile::hostName() const
{
    return text(kHostName);
}

std::string_view PackedHostProfile::hostAddress() const
{
    const unsigned char* at = m_data + 1;
    const std::string_view name = getText(at);
    const std::string_view address = getText(at);
    return address.empty() ? name : address;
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

std::unique_ptr<HostProfile> PackedHostProfile::unpack() const
{
    const unsigned char flags = m_data[0];
    auto entry = std::make_unique<HostProfile>((flags & kHostInProfile) != 0);
    entry->m_promptForChallengePW = (flags & kPromptForChallengePW) != 0;
    entry->m_connectOnDemand = (flags & kConnectOnDemand) != 0;
    entry->m_activateOnImport = (flags & kActivateOnImport) != 0;
    entry->m_standardAuthOnly = (flags & kStandardAuthOnly) != 0;

    const unsigned char* at = m_data + 1;
    std::array<std::string_view, kTextCount> texts;
    for (std::string_view& text : texts)
    {
        text = getText(at);
    }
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
        if (!texts[index].empty())
        {
            entry->writableDetails().*field = texts[index];
        }
    }
    const std::array<std::list<std::string> Details::*, kListCount - 1> detailLists = {
        &Details::loadBalancingServers, &Details::certificatePins,        &Details::alwaysConnectDomains,
        &Details::neverConnectDomains,  &Details::connectIfNeededDomains,
    };
    for (std::size_t index = 0; index < kListCount; ++index)
    {
        const std::size_t count = getNumber(at);
        if (count == 0)
        {
            continue;
        }
        std::list<std::string>& target =
            index == kBackupServers ? entry->m_backupServers : entry->writableDetails().*detailLists[index - 1];
        for (std::size_t left = count; left > 0; --left)
        {
            target.emplace_back(getText(at));
        }
    }
    return entry;
}
