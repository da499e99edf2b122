// The documents the client writes, byte for byte.

#include <list>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "ProductVersion.h"

namespace
{
using testing::HasSubstr;
using testing::Not;

// Compares the XML that AggAuth writes with complete expected texts, so element order, line breaks
// and escaping all count. A test usually lets AggAuth parse a gateway reply, sets the version or
// the group, and then asks for a document. AggAuth carries state from call to call, such as the
// session, the opaque element, the group and the version, so the order of calls within a test is
// part of what it checks. Expected texts are joined from shared pieces and completed by golden.
const char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The expected text with "@VERSION@" standing for the product version.
std::string golden(std::string text)
{
    const std::string marker = "@VERSION@";
    // Replaces the first marker only. A text without one makes find return npos and replace throw
    // std::out_of_range, so each expected text must contain it.
    text.replace(text.find(marker), marker.length(), kProductVersion);
    // The raw strings begin with a line break, which puts the declaration on a line of its own.
    return kDeclaration + text;
}

// The identity block of version 2 for the fixture's device identity.
const char kFrameV2Identity[] = R"(
<version who="vpn">@VERSION@</version>
<device-id computer-name="lab&quot;&lt;&amp;&gt;" device-type="x86_64" platform-version="6.1" unique-id="U1" unique-id-global="G1">linux-64</device-id>
<mac-address-list>
<mac-address public-interface="true">00-11-22-33-44-55</mac-address>
<mac-address>00-aa-bb-cc-dd-ee</mac-address></mac-address-list>)";

// Begins with a line break and ends without one, like the other pieces, so that they can be joined
// in any place.
const char kCapabilities[] = R"(
<capabilities>
<auth-method>multiple-cert</auth-method>
<auth-method>single-sign-on</auth-method>
<auth-method>single-sign-on-v2</auth-method>
<auth-method>single-sign-on-external-browser</auth-method></capabilities>)";

// The gateway's opaque element as the fixture's auth-request carries it, and as it
// is echoed (values with "&" as CDATA, attribute values escaped).
const char kOpaqueReply[] =
    R"(<opaque is-for="sg" note="a&quot;b&amp;c"><group-tag>eng</group-tag><state-mark>1&amp;2</state-mark></opaque>)";
// Parsing turns "1&amp;2" into "1&2", and writing puts that into CDATA, while the attribute a"b&c
// is escaped again as it came.
const char kOpaqueEchoed[] = R"(
<opaque is-for="sg" note="a&quot;b&amp;c">
<group-tag>eng</group-tag>
<state-mark><![CDATA[1&2]]></state-mark></opaque>)";

// Gives each test an AggAuth with a full device identity, plus helpers that bring it into the
// state a gateway reply would leave.
class AggAuthDocuments : public testing::Test
{
protected:
    void SetUp() override
    {
        // Holds awkward input on purpose. unique-id comes twice and the expected block has the
        // last value, U1; the public address is given second but expected first; the computer name
        // needs every attribute escape.
        m_aggAuth.SetKLIdexParameters({{"unique-id-global", "G1"},
                                       {"platform-version", "6.1"},
                                       {"device-type", "x86_64"},
                                       {"unique-id", "U0"},
                                       {"unique-id", "U1"},
                                       {"computer-name", "lab\"<&>"}},
                                      {{"00-aa-bb-cc-dd-ee", false}, {"00-11-22-33-44-55", true}});
    }
    // Empties the identity through the same call that set it.
    void TearDown() override { m_aggAuth.SetKLIdexParameters({}, {}); }

    // Lets the aggregate-auth state take a gateway reply.
    void receive(const std::string& reply)
    {
        // The reader lives for this call only; what the tests use afterwards is kept in m_aggAuth.
        XmlAggAuthMgr reader;
        // A fatal failure leaves just this helper and the calling test goes on, so the reply is
        // printed to make the cause visible.
        ASSERT_EQ(m_aggAuth.processXML(reply, reader, true), 0) << reply;
    }
    void receiveOpaque()
    {
        // The auth element makes this a form request with the id "main", as well as carrying the
        // opaque element.
        receive(std::string(R"(<config-auth client="vpn" type="auth-request">)") + kOpaqueReply +
                "<auth id=\"main\"/></config-auth>");
    }
    void receiveSession()
    {
        // The token is escaped in the reply and becomes "T&1" once parsed, so documents that
        // repeat it must use CDATA.
        receive(R"(<config-auth client="vpn" type="complete"><session-token>T&amp;1</session-token>)"
                R"(<session-id>S1</session-id></config-auth>)");
    }

    AggAuth m_aggAuth;
};

// The fixture's identity is set here too, yet version 1 writes a bare device-id and no addresses,
// capabilities or version attribute.
TEST_F(AggAuthDocuments, InitVersion1HoldsOnlyTheFrameAndTheGroupValues)
{
    receiveOpaque();
    m_aggAuth.SetInitXMLParameters("eng", "https://vpn.example/eng");

    EXPECT_EQ(m_aggAuth.CreateInitXML(AGGAUTH_VERSION_1), golden(std::string(R"(
<config-auth client="vpn" type="init">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>)") + kOpaqueEchoed + R"(
<group-select>eng</group-select>
<group-access>https://vpn.example/eng</group-access>
</config-auth>
)"));
}

TEST_F(AggAuthDocuments, InitVersion2CarriesIdentityAddressesAndCapabilities)
{
    receiveOpaque();
    m_aggAuth.SetInitXMLParameters("eng", "https://vpn.example/eng");

    EXPECT_EQ(m_aggAuth.CreateInitXML(AGGAUTH_VERSION_2), golden(std::string(R"(
<config-auth client="vpn" type="init" aggregate-auth-version="2">)") +
                                                                 kFrameV2Identity + kOpaqueEchoed + R"(
<group-select>eng</group-select>
<group-access>https://vpn.example/eng</group-access>)" + kCapabilities +
                                                                 R"(
</config-auth>
)"));
    // Creating the document also stores its version, which later documents then follow.
    EXPECT_EQ(m_aggAuth.GetAggAuthVersion(), AGGAUTH_VERSION_2);
}

TEST_F(AggAuthDocuments, InitWithoutGroupsOrAddressesLeavesThemOut)
{
    // Replaces the fixture's identity with nothing, so that even version 2 writes a bare device-id
    // and no address list.
    m_aggAuth.SetKLIdexParameters({}, {});

    EXPECT_EQ(m_aggAuth.CreateInitXML(AGGAUTH_VERSION_2), golden(std::string(R"(
<config-auth client="vpn" type="init" aggregate-auth-version="2">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>)") + kCapabilities + R"(
</config-auth>
)"));
}

TEST_F(AggAuthDocuments, OnlyTheExactText2SelectsVersion2)
{
    // Near misses such as "2 " and "02" have the numeric value 2 but are not the same text. They
    // fall back to version 1 without an error.
    for (const char* text : {"1", "", "2 ", " 2", "02", "2.0", "3"})
    {
        EXPECT_THAT(m_aggAuth.CreateInitXML(std::string(text)), Not(HasSubstr("aggregate-auth-version"))) << text;
        EXPECT_EQ(m_aggAuth.GetAggAuthVersion(), AGGAUTH_VERSION_1) << text;
    }
    EXPECT_THAT(m_aggAuth.CreateInitXML(std::string("2")), HasSubstr(R"(aggregate-auth-version="2")"));
}

// The order is essential: the certificate failure is written first and must leave the session,
// then the init must clear it.
TEST_F(AggAuthDocuments, InitForgetsTheSessionAndCertFailKeepsIt)
{
    receiveSession();
    m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_2);
    // The empty access address is why no group-access element is expected below.
    m_aggAuth.SetInitXMLParameters("eng", "");

    EXPECT_EQ(m_aggAuth.CreateCertFailXML(), golden(std::string(R"(
<config-auth client="vpn" type="init" aggregate-auth-version="2">)") +
                                                    kFrameV2Identity + R"(
<client-cert-fail></client-cert-fail>
<group-select>eng</group-select>)" + kCapabilities + R"(
</config-auth>
)"));
    EXPECT_EQ(m_aggAuth.getSessionToken(), "T&1");

    // The document is discarded; only its effect on the session is examined.
    static_cast<void>(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
    EXPECT_EQ(m_aggAuth.getSessionToken(), "");
    EXPECT_EQ(m_aggAuth.getSessionId(), "");
}

// Fills the caller's object and returns its address for use in a chain, so that object must
// outlive the list. A null store leaves the store unset.
CCertificateInfoTlv* entry(CCertificateInfoTlv& info, const char* store, bool viaProtocol, bool complete)
{
    if (store != nullptr)
    {
        EXPECT_EQ(info.SetCertStoreMultiCertAuth(store), 0);
    }
    if (viaProtocol)
    {
        EXPECT_EQ(info.SetCertExchangedViaProtocol(true), 0);
        // Returns before a certificate or signature is set, so complete has no influence on this
        // kind of entry.
        return &info;
    }
    EXPECT_EQ(info.SetCertBase64("TUlJQw=="), 0);
    EXPECT_EQ(info.SetCertFormat("pkcs7"), 0);
    EXPECT_EQ(info.SetCertAuthSignatureBase64("c2ln"), 0);
    // Without the hash algorithm the entry has a signature that cannot be described, which is the
    // incomplete case of the auth reply test.
    if (complete)
    {
        EXPECT_EQ(info.SetCertAuthSignatureHashAlg("sha256"), 0);
    }
    return &info;
}

// Puts the whole mapping into one reply: renamed answers, answers placed outside the auth element,
// answers left out, and certificates both written and skipped.
TEST_F(AggAuthDocuments, AuthReplyMapsHoldsAndLeavesOutAnswers)
{
    receiveOpaque();
    receiveSession();
    m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_2);
    CCertificateInfoTlv signedCert;
    CCertificateInfoTlv sentCert;
    CCertificateInfoTlv noStore;
    CCertificateInfoTlv noHash;
    // Of five entries two are written. The null one, the one without a store and the one without a
    // hash algorithm are passed over, and the rest keep their order.
    const std::list<CCertificateInfoTlv*> chain = {
        entry(signedCert, "user", false, true), nullptr, entry(noStore, nullptr, false, true),
        entry(noHash, "user", false, false), entry(sentCert, "machine", true, true)};
    // new_password is written as a second password element and group_list as group-select.
    // verify_password and pin_max are left out, as is "bad name", whose space makes it impossible
    // as an element name. The zen-probe-token follows the auth element.
    const AggAuth::AnswerList answers = {
        {"username", "u\"<&"},    {"password", "p&<]]>q"},     {"new_password", "n"},
        {"verify_password", "n"}, {"group_list", "sales"},     {"zen-probe-token", "z"},
        {"pin_max", "8"},         {"secondary_password", "s"}, {"bad name", "x"}};
    // Starts with text so that the comparison proves the output is replaced and not appended to.
    std::string out = "previous";

    m_aggAuth.CreateAuthReplyXML(answers, out, &chain);

    // The password contains "]]>", which would close a CDATA section early. It is therefore split:
    // the first section ends after "]]" and a second one begins with ">".
    EXPECT_EQ(out, golden(std::string(R"(
<config-auth client="vpn" type="auth-reply" aggregate-auth-version="2">)") +
                          kFrameV2Identity + R"(
<session-token><![CDATA[T&1]]></session-token>
<session-id>S1</session-id>)" +
                          kOpaqueEchoed + R"(
<auth>
<username><![CDATA[u"<&]]></username>
<password><![CDATA[p&<]]]]><![CDATA[>q]]></password>
<password>n</password>
<secondary_password>s</secondary_password>
<client-cert-chain cert-store="user">
<client-cert cert-format="pkcs7">TUlJQw==</client-cert>
<client-cert-auth-signature hash-algorithm-chosen="sha256">c2ln</client-cert-auth-signature></client-cert-chain>
<client-cert-chain cert-store="machine">
<client-cert-sent-via-protocol></client-cert-sent-via-protocol></client-cert-chain></auth>
<zen-probe-token>z</zen-probe-token>
<group-select>sales</group-select>
</config-auth>
)"));
    // The group answered in the reply is remembered and appears in the next init.
    EXPECT_THAT(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion(), HasSubstr("<group-select>sales</group-select>"));
}

// The version is not set here, so the reply is written as version 1: the usable certificate is
// left out, and the session and opaque elements appear empty because nothing was received.
TEST_F(AggAuthDocuments, VersionOneAuthReplyHasNoCertificateChainAndAnEmptyOpaque)
{
    CCertificateInfoTlv signedCert;
    const std::list<CCertificateInfoTlv*> chain = {entry(signedCert, "user", false, true)};
    std::string out;

    m_aggAuth.CreateAuthReplyXML({{"username", "u"}}, out, &chain);

    EXPECT_EQ(out, golden(R"(
<config-auth client="vpn" type="auth-reply">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
<session-token></session-token>
<session-id></session-id>
<opaque></opaque>
<auth>
<username>u</username></auth>
</config-auth>
)"));
}

// Shows that a reply without group_list clears the group set before it, where one might expect the
// old value to stay.
TEST_F(AggAuthDocuments, AnswersWithoutAGroupEmptyTheNextInitsGroup)
{
    m_aggAuth.SetInitXMLParameters("eng", "");
    std::string out;
    m_aggAuth.CreateAuthReplyXML({{"username", "u"}}, out, nullptr);

    EXPECT_THAT(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion(), Not(HasSubstr("group-select")));
}

// In contrast to the auth reply, pin_max is written here as an element. group_list is still the
// exception and becomes group-select after the auth element.
TEST_F(AggAuthDocuments, AuthPollWritesEveryAnswerUnderItsOwnName)
{
    receiveOpaque();
    receiveSession();

    EXPECT_EQ(m_aggAuth.CreateAuthPollXML("c2Vzc2lvbg==", "aGFzaA==", "sha256",
                                          {{"group_list", "sales"}, {"password", "p"}, {"pin_max", "8"}}),
              golden(std::string(R"(
<config-auth client="vpn" type="auth-poll">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
<session-token><![CDATA[T&1]]></session-token>
<session-id>S1</session-id>)") +
                     kOpaqueEchoed + R"(
<auth>
<sso-session>c2Vzc2lvbg==</sso-session>
<sso-session-hash>aGFzaA==</sso-session-hash>
<sso-hash-method>sha256</sso-hash-method>
<password>p</password>
<pin_max>8</pin_max></auth>
<group-select>sales</group-select>
</config-auth>
)"));
}

// Two logouts in a row: the first writes the session and then drops it, so the second has nothing
// left but its reason.
TEST_F(AggAuthDocuments, LogoutEndsTheSessionAndResetsTheOpaqueElement)
{
    receiveOpaque();
    receiveSession();

    EXPECT_EQ(m_aggAuth.CreateLogoutXML("User <requested> logout."), golden(std::string(R"(
<config-auth client="vpn" type="logout">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
<logout-reason><![CDATA[User <requested> logout.]]></logout-reason>
<session-token><![CDATA[T&1]]></session-token>
<session-id>S1</session-id>)") + kOpaqueEchoed + R"(
</config-auth>
)"));
    // The document above still contained the token, so it is cleared only after the text has been
    // built.
    EXPECT_EQ(m_aggAuth.getSessionToken(), "");

    // Without a session only the reason goes; the opaque element is now empty.
    EXPECT_EQ(m_aggAuth.CreateLogoutXML("again"), golden(R"(
<config-auth client="vpn" type="logout">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
<logout-reason>again</logout-reason>
</config-auth>
)"));
    // The logout leaves out an empty opaque element altogether, so an auth reply is needed to see
    // that the attributes and children are gone.
    std::string out;
    m_aggAuth.CreateAuthReplyXML({}, out, nullptr);
    EXPECT_THAT(out, HasSubstr("\n<opaque></opaque>\n<auth></auth>"));
}

// The version set first applies to both documents, and the emptied identity keeps the expected
// texts short.
TEST_F(AggAuthDocuments, ConfigRequestAndAck)
{
    m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_2);
    m_aggAuth.SetKLIdexParameters({}, {});

    EXPECT_EQ(m_aggAuth.CreateConfigRequestXML("T2", "S2"), golden(R"(
<config-auth client="vpn" type="config-request" aggregate-auth-version="2">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
<session-token>T2</session-token>
<session-id>S2</session-id>
</config-auth>
)"));
    // The token passed as an argument is stored as the current session too, although the ack that
    // follows does not mention it.
    EXPECT_EQ(m_aggAuth.getSessionToken(), "T2");
    EXPECT_EQ(m_aggAuth.CreateAckXML(), golden(R"(
<config-auth client="vpn" type="ack" aggregate-auth-version="2">
<version who="vpn">@VERSION@</version>
<device-id>linux-64</device-id>
</config-auth>
)"));
}

} // namespace
