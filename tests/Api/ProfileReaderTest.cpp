/*
 * Feeds small XML profiles through parseProfile and checks the host entries that come out, then
 * drives HostProfile directly. The reader tests look at the parse status, the entries in document
 * order and the log messages for refused values, so each LogCapture is created before the parse it
 * watches. The direct tests rely on call order: setActiveElement picks the target, and the
 * setActiveElementValue or setAttribute call that follows applies to it.
 */
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/HostProfile.h"
#include "LogCapture.h"
#include "ParsedProfile.h"

namespace
{

using profile_test::parseProfile;
using profile_test::profileText;

// EXPECT_EQ is a macro over templates, so a bare braced list would have no type to deduce and its
// commas would split the macro's arguments. Wrapping the items in a call settles both.
std::list<std::string> list(std::initializer_list<std::string> items)
{
    return items;
}

// The values are chosen so that parsing, trimming and refusal can be told apart: the address is
// padded with blanks, some words have the wrong case, and the last element repeats HostName in
// lower case, which must not replace the name.
TEST(ProfileReader, HostEntryElementsFillTheEntry)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText("", R"(
  <HostEntry>
    <HostName>Main Gate</HostName>
    <HostAddress>  gate.example.com/group  </HostAddress>
    <UserGroup>staff</UserGroup>
    <BackupServerList><HostAddress>b1.example.com</HostAddress><HostAddress>b2.example.com</HostAddress></BackupServerList>
    <LoadBalancingServerList><HostAddress>lb1</HostAddress></LoadBalancingServerList>
    <CertificatePinList><Pin Subject="x" Thumbprint="ignored">AB:CD</Pin></CertificatePinList>
    <CertificatePolicy>auto</CertificatePolicy>
    <PrimaryProtocol>IPsec<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>EAP-MD5</AuthMethodDuringIKENegotiation><IKEIdentity>me</IKEIdentity></StandardAuthenticationOnly></PrimaryProtocol>
    <CAURL PromptForChallengePW="true" Thumbprint="12AB">http://ca.example.com</CAURL>
    <AutomaticSCEPHost>gate.example.com/scep</AutomaticSCEPHost>
    <ConnectOnDemand>True</ConnectOnDemand>
    <ActivateOnImport>true</ActivateOnImport>
    <MobileHostEntryInfo>
      <AlwaysConnectDomainList><Domain>a.example.com</Domain><Domain>b.example.com</Domain></AlwaysConnectDomainList>
      <NeverConnectDomainList>never.example.com</NeverConnectDomainList>
    </MobileHostEntryInfo>
    <ConnectIfNeededDomainList><Domain>child.example.com</Domain></ConnectIfNeededDomainList>
    <hostname>ignored</hostname>
  </HostEntry>)"));
    ASSERT_EQ(parsed.status, 0);
    ASSERT_EQ(parsed.entries.size(), 1u);
    const HostProfile& entry = *parsed.entries.front();
    EXPECT_EQ(entry.getHostName(), "Main Gate");
    EXPECT_EQ(entry.getHostAddress(), "gate.example.com/group");
    EXPECT_EQ(entry.getUserGroup(), "staff");
    EXPECT_EQ(entry.getBackupServerList(), list({"b1.example.com", "b2.example.com"}));
    EXPECT_EQ(entry.getLoadBalancingServerList(), list({"lb1"}));
    EXPECT_EQ(entry.getCertificatePinList(), list({"AB:CD"}));
    // The policy text is compared with its case, so "auto" is refused and the default put in its
    // place. The result looks like a mere change of case, and only the log message shows that a
    // fallback took place.
    EXPECT_EQ(entry.getCertificatePolicy(), "Auto");
    EXPECT_EQ(log.count("Invalid certificate policy \"auto\" specified in profile. Defaulting to Automatic."), 1u);
    // The protocol and the three values after it come from elements nested in one another. Each
    // parent has its own text ahead of its child, which is the order in which that text counts.
    EXPECT_EQ(entry.getPrimaryProtocol(), "IPsec");
    EXPECT_TRUE(entry.getStandardAuthOnly());
    EXPECT_EQ(entry.getAuthMethodDuringIKENegotiation(), "EAP-MD5");
    EXPECT_EQ(entry.getIKEIdentity(), "me");
    EXPECT_EQ(entry.getCAURL(), "http://ca.example.com");
    // The Pin element carries a Thumbprint attribute as well, but the entry's CA thumbprint is the
    // one given on CAURL.
    EXPECT_EQ(entry.getCAThumbprint(), "12AB");
    EXPECT_TRUE(entry.getPromptForChallengePW());
    EXPECT_EQ(entry.getAutomaticSCEPHost(), "gate.example.com/scep");
    // The profile says "True" here and "true" for ActivateOnImport, and only the latter flag ends
    // up on.
    EXPECT_FALSE(entry.isConnectOnDemandEnabled());
    EXPECT_TRUE(entry.isActiveOnImportEnabled());
    EXPECT_TRUE(entry.isHostInProfile());
    EXPECT_EQ(entry.getAlwaysConnectDomainList(), list({"a.example.com", "b.example.com"}));
    EXPECT_EQ(entry.getNeverConnectDomainList(), list({"never.example.com"}));
    // Outside MobileHostEntryInfo only the list element's own text counts.
    EXPECT_TRUE(entry.getConnectIfNeededDomainList().empty());
}

// Neither the name of the root element nor the place of a HostEntry is fixed: entries are found
// under the root, inside another entry and inside the client settings, and all come out as one
// flat list.
TEST(ProfileReader, DocumentShapesTheReaderAccepts)
{
    struct Case
    {
        const char* name;
        const char* document;
        std::list<std::string> hostNames;
    };
    // In the nested case the inner HostEntry closes the outer one, so the HostAddress after it
    // belongs to neither. The result is two entries, "outer" and "inner", and the address "lost"
    // appears in none.
    const Case cases[] = {
        {"no sections", "<Profile/>", {}},
        {"entries under the root",
         "<P><HostEntry><HostName>a</HostName></HostEntry><HostEntry><HostName>b</HostName></HostEntry></P>",
         {"a", "b"}},
        {"nested entry ends the outer one",
         "<P><HostEntry><HostName>outer</HostName><HostEntry><HostName>inner</HostName></HostEntry>"
         "<HostAddress>lost</HostAddress></HostEntry></P>",
         {"outer", "inner"}},
        {"entry inside client initialization",
         "<P><ClientInitialization><HostEntry><HostName>c</HostName></HostEntry>"
         "</ClientInitialization></P>",
         {"c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto parsed = parseProfile(c.document);
        ASSERT_EQ(parsed.status, 0);
        std::list<std::string> names;
        for (const auto& entry : parsed.entries)
        {
            names.push_back(entry->getHostName());
            // An entry without an address answers with its host name, so the check looks for the
            // stray text and not for an empty string.
            EXPECT_NE(entry->getHostAddress(), "lost");
        }
        EXPECT_EQ(names, c.hostNames);
        // Settings are expected even from the documents that have no ClientInitialization section.
        ASSERT_NE(parsed.settings, nullptr);
    }
    // The end tag does not match the open HostEntry, so this is not well-formed XML and must give
    // a non-zero status.
    EXPECT_NE(parseProfile("<P><HostEntry></P>").status, 0);
}

// The first entry writes IPsec behind a child element: the text is lost and the protocol stays
// SSL, while the child's own "true" still counts. The second entry also ends at SSL, but because
// "ipsec" has the wrong case, and that is logged.
TEST(ProfileReader, TextAfterAChildElementIsDropped)
{
    vqc_test::LogCapture log;
    const auto parsed =
        parseProfile("<P><HostEntry><PrimaryProtocol><StandardAuthenticationOnly>true</StandardAuthenticationOnly>IPsec"
                     "</PrimaryProtocol><HostName>h</HostName></HostEntry>"
                     "<HostEntry><PrimaryProtocol>ipsec</PrimaryProtocol></HostEntry></P>");
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0]->getPrimaryProtocol(), "SSL");
    EXPECT_TRUE(parsed.entries[0]->getStandardAuthOnly());
    EXPECT_EQ(parsed.entries[1]->getPrimaryProtocol(), "SSL");
    EXPECT_EQ(log.count("Invalid PrimaryProtocol \"ipsec\" specified in profile. Defaulting to SSL."), 1u);
}

TEST(HostProfileEntry, SettersAndConversions)
{
    vqc_test::LogCapture log;
    HostProfile entry(true);
    // The address falls back to the host name, so it is empty only while no name is set either.
    EXPECT_EQ(entry.getHostAddress(), "");
    entry.setHostName("gw");
    EXPECT_EQ(entry.getHostAddress(), "gw");

    // Unlike the profile reader, this overload keeps the text as given, so "ipsec" stays in lower
    // case. The overload taking a ConnectProtocolType maps known numbers to a name and others to
    // SSL.
    entry.setPrimaryProtocol(std::string("ipsec"));
    EXPECT_EQ(entry.getPrimaryProtocol(), "ipsec");
    entry.setPrimaryProtocol(PROTOCOL_TYPE_IPSEC);
    EXPECT_EQ(entry.getPrimaryProtocol(), "IPsec");
    entry.setPrimaryProtocol(static_cast<ConnectProtocolType>(7));
    EXPECT_EQ(entry.getPrimaryProtocol(), "SSL");
    EXPECT_EQ(log.count("Invalid ConnectProtocolType: 7. Defaulting to SSL."), 1u);

    entry.setCertificatePolicy(CERT_AUTH_MODE_MANUAL);
    EXPECT_EQ(entry.getCertificatePolicy(), "Manual");
    // Manual was set just before, so reading Auto proves that the unknown number 3 replaced the
    // old policy and was not simply ignored.
    entry.setCertificatePolicy(static_cast<CertAuthMode>(3));
    EXPECT_EQ(entry.getCertificatePolicy(), "Auto");

    // Method and flag move together: IKE-RSA turns standard authentication on, and EAP aggregate
    // clears the name and turns it off. The unknown number 2 is logged and leaves the method as it
    // was.
    entry.setAuthMethodDuringIKENegotiation(USER_AUTH_METHOD_IKE_RSA);
    EXPECT_EQ(entry.getAuthMethodDuringIKENegotiation(), "IKE-RSA");
    EXPECT_TRUE(entry.getStandardAuthOnly());
    entry.setAuthMethodDuringIKENegotiation(static_cast<USER_AUTH_METHOD>(2));
    EXPECT_EQ(entry.getAuthMethodDuringIKENegotiation(), "IKE-RSA");
    EXPECT_EQ(log.count("Unexpected auth method: 2."), 1u);
    entry.setAuthMethodDuringIKENegotiation(USER_AUTH_METHOD_EAP_AGGREGATE);
    EXPECT_EQ(entry.getAuthMethodDuringIKENegotiation(), "");
    EXPECT_FALSE(entry.getStandardAuthOnly());

    // Host= is empty because the description prints the stored address, not the fallback to the
    // name that getHostAddress gives.
    EXPECT_EQ(entry.GetDescription(), "Name=gw\nHost=\nCertPolicy=Auto\nCertHash=\nStandardAuthOnly=0\nIKEAuthMode=\n"
                                      "IKEIdentity=\nProtocolType=SSL\nHostinProfile=1\n");
}

TEST(HostProfileEntry, UnknownElementsAndAttributesAreDropped)
{
    HostProfile entry(true);
    entry.setActiveElement("Unknown");
    entry.setActiveElementValue("x");
    entry.setActiveElementValue("y");
    // Thumbprint is a name the entry accepts on CAURL, but with an unknown element active it must
    // not reach the CA thumbprint.
    entry.setAttribute("Thumbprint", "AA");
    EXPECT_EQ(entry.getCAThumbprint(), "");
    entry.setActiveElement("HostName");
    entry.setActiveElementValue("first");
    // HostName takes one value for each setActiveElement call, so this second text must not
    // overwrite the first.
    entry.setActiveElementValue("second");
    EXPECT_EQ(entry.getHostName(), "first");
}

TEST(HostProfileEntry, CopiesAreIndependent)
{
    auto parsed = parseProfile("<P><HostEntry><HostName>h</HostName><UserGroup>g</UserGroup><PrimaryProtocol>IPsec"
                               "</PrimaryProtocol><BackupServerList><A>b1</A></BackupServerList>"
                               "<CertificatePinList><Pin>p1</Pin></CertificatePinList></HostEntry></P>");
    ASSERT_EQ(parsed.entries.size(), 1u);
    // The copy starts with the source's lists and the calls below append to them, giving b1, b2
    // and p1, p2. If the two entries shared storage, the source would show the additions too.
    HostProfile copy(*parsed.entries.front());
    copy.setActiveElement("BackupServerList");
    copy.setActiveElementValue("b2");
    copy.setActiveElement("CertificatePinList");
    copy.setActiveElementValue("p2");
    copy.setIKEIdentity("copy");
    EXPECT_EQ(copy.getBackupServerList(), list({"b1", "b2"}));
    EXPECT_EQ(copy.getCertificatePinList(), list({"p1", "p2"}));
    EXPECT_EQ(parsed.entries.front()->getBackupServerList(), list({"b1"}));
    EXPECT_EQ(parsed.entries.front()->getCertificatePinList(), list({"p1"}));
    EXPECT_EQ(parsed.entries.front()->getIKEIdentity(), "");
    // Assigning an entry without pins or IKE values takes those away too.
    copy = HostProfile(true);
    EXPECT_TRUE(copy.getCertificatePinList().empty());
    EXPECT_EQ(copy.getIKEIdentity(), "");

    // The static type of the reference selects the constructor. Through the interface the new
    // entry gets the address and protocol, but the user group and backup servers stay empty,
    // although the source holds "g" and "b1".
    const IHostData& asInterface = *parsed.entries.front();
    HostProfile viaInterface(asInterface);
    EXPECT_EQ(viaInterface.getHostAddress(), "h");
    EXPECT_EQ(viaInterface.getPrimaryProtocol(), "IPsec");
    EXPECT_EQ(viaInterface.getUserGroup(), "");
    EXPECT_TRUE(viaInterface.getBackupServerList().empty());
}

} // namespace
