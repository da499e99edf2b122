// How the profile manager keeps host entries: packed into an arena, and found by
// name without regard to case. What comes back out must be what went in.
#include <list>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/FoldedTextIndex.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PackedHostProfile.h"

namespace
{

using Element = HostProfile::Element;

// The entry is filled in two steps: the first call selects the element and the second stores a
// value for it. For list elements, repeated calls build up the list.
void add(HostProfile& entry, Element element, const std::string& value)
{
    entry.setActiveElement(element);
    entry.setActiveElementValue(value);
}

// The brackets keep the boundaries visible: {"a", "b"} gives "[a][b]" and {"ab"} gives "[ab]",
// while a list with one empty text gives "[]" and an empty list gives nothing.
std::string joined(const std::list<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
    {
        out += "[" + text + "]";
    }
    return out;
}

// Must format exactly like the overload above, because the results of the two are compared with
// each other.
std::string joined(PackedHostProfile::Texts texts)
{
    std::string out;
    for (const std::string_view text : texts)
    {
        out += "[" + std::string(text) + "]";
    }
    return out;
}

// Every value and list an entry holds, the stored address included.
std::string describe(const HostProfile& entry)
{
    // Entries are compared through this text, so a field that is missing here could be lost in
    // packing without a test noticing. A new field in HostProfile belongs in this list as well.
    return entry.GetDescription() + "Group=" + entry.getUserGroup() + "\nSCEP=" + entry.getAutomaticSCEPHost() +
           "\nCAURL=" + entry.getCAURL() + "\nThumbprint=" + entry.getCAThumbprint() +
           "\nPrompt=" + std::to_string(entry.getPromptForChallengePW()) +
           "\nOnDemand=" + std::to_string(entry.isConnectOnDemandEnabled()) +
           "\nOnImport=" + std::to_string(entry.isActiveOnImportEnabled()) + "\nAddress=" + entry.getHostAddress() +
           "\nBackup=" + joined(entry.getBackupServerList()) +
           "\nBalancing=" + joined(entry.getLoadBalancingServerList()) +
           "\nPins=" + joined(entry.getCertificatePinList()) +
           "\nAlways=" + joined(entry.getAlwaysConnectDomainList()) +
           "\nNever=" + joined(entry.getNeverConnectDomainList()) +
           "\nIfNeeded=" + joined(entry.getConnectIfNeededDomainList()) + "\n";
}

HostProfile fullEntry()
{
    HostProfile entry(true);
    // Lengths of one, two and three bytes in the packed form.
    add(entry, Element::HostName, "Gate " + std::string(200, 'n'));
    // This address is 17 + 20000 = 20017 bytes long and the name above 5 + 200 = 205, against 5
    // for "staff", which gives the three sizes of length.
    add(entry, Element::HostAddress, "gate.example.com/" + std::string(20000, 'p'));
    add(entry, Element::UserGroup, "staff");
    add(entry, Element::CertificatePolicy, "Manual");
    add(entry, Element::PrimaryProtocol, "IPsec");
    add(entry, Element::AutomaticSCEPHost, "scep.example.com");
    // The attributes belong to whichever element is active, so CAURL is selected first and its
    // value is set last. The add helper leaves no room for attributes in between.
    entry.setActiveElement(Element::CAURL);
    entry.setAttribute("Thumbprint", "AB:CD");
    entry.setAttribute("PromptForChallengePW", "true");
    entry.setActiveElementValue("http://ca.example.com");
    add(entry, Element::ConnectOnDemand, "true");
    add(entry, Element::ActivateOnImport, "true");
    add(entry, Element::StandardAuthenticationOnly, "true");
    add(entry, Element::AuthMethodDuringIKENegotiation, "EAP-MD5");
    add(entry, Element::IKEIdentity, "me@example.com");
    entry.setCertAuthHash("00FF");
    // The first server is repeated on purpose: packing has to preserve the list as the entry holds
    // it, in order and with any duplicates.
    for (const char* server : {"backup1.example.com", "backup2.example.com", "backup1.example.com"})
    {
        add(entry, Element::BackupServerList, server);
    }
    add(entry, Element::LoadBalancingServerList, "lb.example.com");
    add(entry, Element::CertificatePinList, "pin1");
    // An empty text inside a list is still an element, unlike an empty list, and must not vanish
    // in packing.
    add(entry, Element::CertificatePinList, "");
    add(entry, Element::AlwaysConnectDomainList, "always.example.com");
    add(entry, Element::NeverConnectDomainList, "never.example.com");
    add(entry, Element::ConnectIfNeededDomainList, "maybe.example.com");
    return entry;
}

TEST(PackedHostProfile, EveryValueAndListComesBackOut)
{
    HostProfile namedOnly(false);
    namedOnly.setHostName("namedonly.example.com");
    HostProfile secondProtocol(true);
    secondProtocol.setPrimaryProtocol("ipsec");
    // Empty values and lists take no room: values after left-out ones are found too.
    HostProfile gaps(true);
    add(gaps, Element::HostAddress, "gaps.example.com");
    add(gaps, Element::IKEIdentity, "gaps@example.com");
    add(gaps, Element::LoadBalancingServerList, "lb1.example.com");
    add(gaps, Element::LoadBalancingServerList, "lb2.example.com");
    add(gaps, Element::ConnectIfNeededDomainList, "maybe.example.com");

    // Declared outside the loop because the packed entries refer to memory in the arena. It frees
    // nothing until it is destroyed, so the six entries are laid down one after another.
    std::pmr::monotonic_buffer_resource arena;
    for (const HostProfile& entry :
         {fullEntry(), HostProfile(true), HostProfile(false), namedOnly, secondProtocol, gaps})
    {
        // Cuts the name to 20 characters, since the full entry's name of 205 would swamp a failure
        // message.
        SCOPED_TRACE(entry.getHostName().substr(0, 20));
        const PackedHostProfile packed = PackedHostProfile::pack(entry, arena);
        // The full round trip is checked here; the lines below read single values straight from
        // the packed form, without unpacking.
        EXPECT_EQ(describe(*packed.unpack()), describe(entry));
        EXPECT_EQ(packed.hostName(), entry.getHostName());
        EXPECT_EQ(packed.hostAddress(), entry.getHostAddress());
        EXPECT_EQ(packed.primaryProtocol(), entry.getPrimaryProtocol());
        EXPECT_EQ(joined(packed.backupServers()), joined(entry.getBackupServerList()));
        EXPECT_EQ(joined(packed.loadBalancingServers()), joined(entry.getLoadBalancingServerList()));
        EXPECT_EQ(packed.backupServers().size(), entry.getBackupServerList().size());
    }
}

TEST(FoldedTextIndex, FindsTextsWithoutRegardToCase)
{
    // Enough texts to grow the index several times.
    std::vector<std::string> texts;
    for (unsigned number = 0; number < 5000; ++number)
    {
        texts.push_back("Gateway " + std::to_string(number) + ".Example.COM");
    }
    texts.emplace_back("");
    // The index is given numbers, here positions in the vector, and asks this function for the
    // text behind a number when it compares. The vector must therefore keep its order for as long
    // as the index is used.
    const auto textOf = [&texts](std::uint32_t value) { return std::string_view(texts[value]); };

    FoldedTextIndex index;
    // A search in an index that has never held anything must come back empty.
    EXPECT_FALSE(index.find("anything", textOf));
    for (std::uint32_t value = 0; value < texts.size(); ++value)
    {
        index.insert(texts[value], value);
    }
    // 5000 gateway names and the empty text make 5001 entries.
    EXPECT_EQ(index.size(), texts.size());

    struct Case
    {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // The empty text was added last and so has the number 5000, while the gateway names stop at
    // 4999, which is why "gateway 5000" is not found. The ".co" and ".comm" cases show that
    // neither a shortened nor a lengthened text matches. The text with a NUL needs its length of
    // 22 + 1 + 4 = 27 spelled out, or the string would be cut at the NUL before the index saw it.
    for (const Case& c : {
             Case{"gateway 0.example.com", 0},
             Case{"GATEWAY 4999.EXAMPLE.COM", 4999},
             Case{"Gateway 17.Example.COM", 17},
             // As CStringUtils::toLower: a text ends at its first NUL.
             Case{std::string("gateway 42.example.com\0junk", 27), 42},
             Case{"", 5000},
             Case{"gateway 5000.example.com", std::nullopt},
             Case{"gateway 1.example.co", std::nullopt},
             Case{"gateway 1.example.comm", std::nullopt},
         })
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(index.find(c.text, textOf), c.value);
    }

    // Clearing has to forget the entries as well as the count, so a name found a moment ago is
    // searched for again.
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.find("gateway 0.example.com", textOf));
}

} // namespace
