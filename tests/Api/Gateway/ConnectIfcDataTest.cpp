/*
 * Checks how a ConnectIfcData object stores, keeps, copies and forgets the state of one connection
 * attempt. Table-driven tests feed host texts, server replies and address pairs through the
 * setters and compare what the getters return. The reset and copy tests both start from the same
 * filled object, so together they pin down which fields outlive an attempt and which travel with a
 * copy. The remaining tests cover shared replies, the client certificate pair, and the fallbacks
 * for out-of-range or repeated input. Each test builds its own objects, so their order does not
 * matter.
 */
#include "Api/Gateway/ConnectIfcData.h"

#include <cstddef>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// One host text and what the getters must return after it is stored. The protocol is
// URL_PROTOCOL_NONE when the text names no scheme.
struct HostCase
{
    const char* name;
    const char* text;
    const char* host;
    const char* path;
    // The value "before" means the text must leave the earlier token alone, while an empty string
    // means the text must overwrite it with nothing.
    const char* token;
    URL::URL_PROTOCOL protocol;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostTextTest : public testing::TestWithParam<HostCase>
{
};

// setHost and setURL read the same fragments: the URL before the first '#', the
// posture token from the first later part that begins with "nimbreltoken=".
TEST_P(HostTextTest, SplitsTheFragmentsOfAHostText)
{
    const HostCase& c = GetParam();
    // Both setters must give the same result. The object is built inside the loop so that nothing
    // from the setHost pass can satisfy the setURL pass.
    for (bool viaSetURL : {false, true})
    {
        ConnectIfcData data;
        // Seeded so that a token left untouched can be told from one replaced by an empty value.
        data.setNimbrelToken("before");
        if (viaSetURL)
        {
            data.setURL(c.text);
        }
        else
        {
            data.setHost(c.text);
        }
        EXPECT_EQ(data.getHost(), c.host) << (viaSetURL ? "setURL" : "setHost");
        EXPECT_EQ(data.getLocation(), c.path);
        EXPECT_EQ(data.getNimbrelToken(), c.token);
        EXPECT_EQ(data.getURLProtocol(), c.protocol);
    }
}

// TokenThenMore splits at each '#' into the URL, "nimbreltoken=T0k" and "more": the URL gives the
// scheme, host and "/staff", the second part gives "T0k", and "more" does not end up in the token.
// In OtherTextThenEmptyToken, "other" is passed over and the empty token still replaces "before".
// The case names become test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Fragments, HostTextTest,
    testing::Values(HostCase{"PlainHost", "gw.example.test", "gw.example.test", "", "before", URL::URL_PROTOCOL_NONE},
                    HostCase{"TokenThenMore", "https://gw.example.test/staff#nimbreltoken=T0k#more", "gw.example.test",
                             "/staff", "T0k", URL::URL_PROTOCOL_HTTPS},
                    HostCase{"OtherTextThenEmptyToken", "gw.example.test#other#nimbreltoken=", "gw.example.test", "",
                             "", URL::URL_PROTOCOL_NONE},
                    HostCase{"FragmentWithoutToken", "gw.example.test#other", "gw.example.test", "", "before",
                             URL::URL_PROTOCOL_NONE},
                    // The token's own text may hold what a URL would not.
                    HostCase{"TokenKeptWhole", "gw#nimbreltoken=a=b/c?d", "gw", "", "a=b/c?d", URL::URL_PROTOCOL_NONE}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// The port is not a number, so no host and port can be split off. The whole text, colon included,
// then becomes the host.
TEST(ConnectIfcDataHost, UnparsableHostIsKeptAsTextWithoutScheme)
{
    ConnectIfcData data;
    data.setHost("gw.example.test:notaport");
    EXPECT_EQ(data.getHost(), "gw.example.test:notaport");
    EXPECT_EQ(data.getURLProtocol(), URL::URL_PROTOCOL_NONE);
}

TEST(ConnectIfcDataHost, EmptyTextChangesNothing)
{
    ConnectIfcData data;
    // Host and token are set first so that the two empty calls have something to destroy. Both
    // values must survive setHost and setURL alike.
    data.setHost("https://gw.example.test#nimbreltoken=abc");
    data.setHost("");
    data.setURL("");
    EXPECT_EQ(data.getHost(), "gw.example.test");
    EXPECT_EQ(data.getNimbrelToken(), "abc");
}

struct ResponseCase
{
    const char* name;
    ConnectIfcData::ResponseType type;
    // A std::string and not a char pointer, because two cases carry a NUL inside the text and need
    // the explicit length to get past it.
    std::string text;
    const char* stored;
};

void PrintTo(const ResponseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ResponseStringTest : public testing::TestWithParam<ResponseCase>
{
};

// The type has to be set before the text, because it decides how the text is stored: RT_FAILED
// drops whatever precedes the first '<', while RT_USER_AUTHENTICATED keeps the leading blanks.
TEST_P(ResponseStringTest, StripsOnlyWhileTheReplyIsUnclassified)
{
    const ResponseCase& c = GetParam();
    ConnectIfcData data;
    data.setResponseType(c.type);
    data.setResponseString(c.text);
    EXPECT_EQ(data.getResponseString(), c.stored);
}

// The lengths count the embedded NUL: "<a/>" (4) + NUL (1) + "tail" (4) = 9, and "ab" (2) + NUL
// (1) + "<c/>" (4) = 7. The text ends at the NUL before the search for '<', so the first stores
// "<a/>" and the second, with only "ab" left, stores an empty string.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResponseStringTest,
    testing::Values(ResponseCase{"BlanksBeforeXml", ConnectIfcData::RT_FAILED, "  <auth/>", "<auth/>"},
                    ResponseCase{"KeptWhenClassified", ConnectIfcData::RT_USER_AUTHENTICATED, "  <auth/>", "  <auth/>"},
                    ResponseCase{"NoXmlAtAll", ConnectIfcData::RT_FAILED, "plain text", ""},
                    ResponseCase{"AlreadyXml", ConnectIfcData::RT_FAILED, "<a>x</a>", "<a>x</a>"},
                    ResponseCase{"CutAtNul", ConnectIfcData::RT_FAILED, std::string("<a/>\0tail", 9), "<a/>"},
                    ResponseCase{"XmlOnlyAfterNul", ConnectIfcData::RT_FAILED, std::string("ab\0<c/>", 7), ""}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(ConnectIfcDataResponse, ASharedReplyStaysAsItWasWhileTheNextIsStored)
{
    ConnectIfcData data;
    data.setResponseType(ConnectIfcData::RT_CONNECTED);
    data.setResponseString("<first/>");
    // Holds the first reply across the later calls. Storing or clearing must therefore put a new
    // string in place and not edit the one already handed out.
    const std::shared_ptr<const SecureString<std::string>> shared = data.shareResponseString();
    data.setResponseString("<second/>");
    EXPECT_EQ(static_cast<const std::string&>(*shared), "<first/>");
    EXPECT_EQ(data.getResponseString(), "<second/>");
    // Stored again from its own text, and cleared: the shared one is untouched.
    data.setResponseString(data.getResponseString());
    EXPECT_EQ(data.getResponseString(), "<second/>");
    data.clearResponseString();
    EXPECT_EQ(data.getResponseString(), "");
    EXPECT_EQ(static_cast<const std::string&>(*shared), "<first/>");
}

// A data set with every field of interest filled in.
void fill(ConnectIfcData& data)
{
    // Where a test expects a field to fall back, the value here must differ from the constructed
    // one, such as OP_POST against OP_GET or 30 against 0. Otherwise the check would pass without
    // any reset.
    data.setHost("https://gw.example.test/staff");
    // Takes no argument and records the URL already held, so it must come after setHost.
    data.setOrigURL();
    data.setServerCertThumbprint("AB:CD");
    data.setReconnect(true);
    data.setProtocolType(PROTOCOL_TYPE_IPSEC);
    data.setIkeIdentity("ike-id");
    data.setAggAuthMarker("1");
    // The request repeats the password on purpose: clearing the credentials alone would leave a
    // second copy of it here.
    data.setAggAuthRequest("<auth><password>hunter2</password></auth>");
    data.setSsoLogoutUrl("https://idp/logout");
    data.setSsoLoginUrl("https://idp/login");
    data.setAuthCookie("cookie-value");
    data.setConfigCookie("config");
    data.setAvailableVersion("5.1");
    data.addCredential("password", "hunter2");
    // No test deletes this proxy; it is handed over to the data object.
    data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    data.setDetermineProxy(true);
    data.setNimbrelToken("token");
    data.setNimbrelWaitUrl("/wait");
    data.SetStrapPubKey("strap");
    data.setOpcode(ConnectIfcData::OP_POST);
    data.setResponseType(ConnectIfcData::RT_USER_AUTHENTICATED);
    data.setAuthIdleTimeout(30);
    data.setNimbrelErrorText("posture failed");
    static_cast<void>(data.updateHostAddresses("198.51.100.1", "198.51.100.2"));
}

TEST(ConnectIfcDataReset, KeepsTheLastingFieldsAndForgetsTheAttempt)
{
    ConnectIfcData data;
    fill(data);
    data.reset();

    // Kept across attempts.
    EXPECT_EQ(data.getOrigURL(), "https://gw.example.test/staff");
    // The original URL outlives the reset although the host itself is forgotten, so the two must
    // not share one lifetime.
    EXPECT_EQ(data.getServerCertThumbprint(), "AB:CD");
    EXPECT_TRUE(data.getReconnect());
    EXPECT_EQ(data.getProtocolType(), PROTOCOL_TYPE_IPSEC);
    EXPECT_EQ(data.getIkeIdentity(), "ike-id");
    EXPECT_EQ(data.getAggAuthMarker(), "1");
    EXPECT_EQ(data.getSsoLogoutUrl(), "https://idp/logout");
    EXPECT_EQ(data.getNimbrelWaitUrl(), "/wait");
    // Forgotten: the attempt's secrets, among them the last request, which held the password.
    EXPECT_EQ(data.getAggAuthRequest(), "");
    EXPECT_FALSE(data.hasAuthCookie());
    EXPECT_FALSE(data.hasCredentials());
    EXPECT_EQ(data.getCredentialValue("password"), "");
    // And the rest of the attempt.
    EXPECT_FALSE(data.hasHost());
    EXPECT_FALSE(data.hasProxy());
    EXPECT_FALSE(data.getDetermineProxy());
    EXPECT_FALSE(data.hasConfigCookie());
    EXPECT_FALSE(data.hasAvailableVersion());
    EXPECT_FALSE(data.hasNimbrelToken());
    // Only the login URL goes; the logout URL set beside it is among the kept fields.
    EXPECT_EQ(data.getSsoLoginUrl(), "");
    EXPECT_EQ(data.GetStrapPubKey(), "");
    EXPECT_EQ(data.getOpcode(), ConnectIfcData::OP_GET);
    EXPECT_EQ(data.getResponseType(), ConnectIfcData::RT_FAILED);
    EXPECT_EQ(data.getAuthIdleTimeout(), 0U);
    EXPECT_FALSE(data.hasPrimaryHostAddr());
    // Falls back to the default text, not to an empty one.
    EXPECT_EQ(data.getNimbrelErrorText(), ConnectIfcData::kDefaultNimbrelErrorText);
}

TEST(ConnectIfcDataCopy, CarriesTheAttemptButNotItsOwnedResources)
{
    ConnectIfcData data;
    fill(data);
    // An assertion, since without an event in the source the null checks on the copies would prove
    // nothing.
    ASSERT_TRUE(data.createNimbrelEvent());
    ConnectIfcData copy(data);
    ConnectIfcData assigned;
    // Assignment must clear the fields it does not carry, not just skip them. The stale version
    // would otherwise survive in the target.
    assigned.setAvailableVersion("stale");
    assigned = data;

    for (const ConnectIfcData* c : {&copy, &assigned})
    {
        EXPECT_EQ(c->getHost(), "gw.example.test");
        EXPECT_EQ(c->getAuthCookie(), "cookie-value");
        EXPECT_EQ(c->getCredentialValue("password"), "hunter2");
        EXPECT_EQ(c->getAggAuthRequest(), data.getAggAuthRequest());
        EXPECT_TRUE(c->getReconnect());
        EXPECT_TRUE(c->hasPrimaryHostAddr());
        EXPECT_EQ(c->GetStrapPubKey(), "strap");
        // Its own proxy, not the original's.
        ASSERT_TRUE(c->hasProxy());
        // Compares addresses. The check for a proxy has to come first, because a null pointer
        // would also differ from the original's.
        EXPECT_NE(c->getProxy(), data.getProxy());
        // Not carried: these start as constructed.
        EXPECT_EQ(c->getNimbrelEvent(), nullptr);
        EXPECT_FALSE(c->hasAvailableVersion());
        EXPECT_FALSE(c->getDetermineProxy());
        // Copy and reset keep different sets: the protocol type, logout URL and wait URL survive a
        // reset but not a copy, while the cookie, credentials and strap key are copied but do not
        // survive a reset. A new field needs a decision for both.
        EXPECT_EQ(c->getProtocolType(), PROTOCOL_TYPE_SSL);
        EXPECT_EQ(c->getSsoLogoutUrl(), "");
        EXPECT_EQ(c->getNimbrelWaitUrl(), ConnectIfcData::kDefaultNimbrelWaitUrl);
        EXPECT_EQ(c->getAuthIdleTimeout(), 0U);
    }
    // Copying must not take the event away from the source either.
    EXPECT_NE(data.getNimbrelEvent(), nullptr);
    const auto& same = assigned; // through a reference, as self-assignment happens in real code
    assigned = same;
    // An assignment that cleared its target before reading the source would lose the host here.
    EXPECT_EQ(assigned.getHost(), "gw.example.test");
}

// The certificate object and the store certificate the handshake offers travel
// together: cleared together, never a certificate without its object, kept across
// attempts and shared by a copy. Neither is dereferenced by the data.
TEST(ConnectIfcDataClientCert, TheHandshakeCertificateFollowsTheAttemptsCertificate)
{
    // Only the addresses matter, so one byte each is enough to get two distinct pointers. The
    // alignment keeps the casts below valid for types of any ordinary alignment.
    alignas(std::max_align_t) unsigned char objectStorage[1];
    alignas(std::max_align_t) unsigned char certificateStorage[1];
    CertObj* const object = reinterpret_cast<CertObj*>(objectStorage);
    CCertificate* const certificate = reinterpret_cast<CCertificate*>(certificateStorage);

    ConnectIfcData data;
    EXPECT_EQ(data.getClientAuthCertificate(), nullptr);
    // A certificate offered without its object must be dropped, not stored alone.
    data.setClientAuthCert(nullptr, certificate);
    EXPECT_FALSE(data.hasClientAuthCert());
    EXPECT_EQ(data.getClientAuthCertificate(), nullptr);

    data.setClientAuthCert(object, certificate);
    data.reset();
    EXPECT_EQ(data.getClientAuthCert(), object);
    EXPECT_EQ(data.getClientAuthCertificate(), certificate);
    // The temporary copy is destroyed at the end of this statement and must not release the
    // pointers, which refer to stack memory.
    EXPECT_EQ(ConnectIfcData(data).getClientAuthCertificate(), certificate);

    data.clearClientAuthCert();
    EXPECT_FALSE(data.hasClientAuthCert());
    EXPECT_EQ(data.getClientAuthCertificate(), nullptr);
}

struct AddressCase
{
    const char* name;
    const char* primary;
    const char* secondary;
    // Zero when everything given could be stored, otherwise the error code.
    long status;
    bool hasPrimary;
    bool hasSecondary;
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostAddressTest : public testing::TestWithParam<AddressCase>
{
};

TEST_P(HostAddressTest, StoresWhatParsesAndReportsTheRest)
{
    const AddressCase& c = GetParam();
    ConnectIfcData data;
    // Starts with two valid addresses, so a false flag afterwards proves that the call removed the
    // old address.
    static_cast<void>(data.updateHostAddresses("192.0.2.1", "192.0.2.2"));
    EXPECT_EQ(data.updateHostAddresses(c.primary, c.secondary), c.status);
    EXPECT_EQ(data.hasPrimaryHostAddr(), c.hasPrimary);
    EXPECT_EQ(data.hasSecondaryHostAddr(), c.hasSecondary);
}

// An empty secondary is allowed and simply leaves none, but an empty primary is an error and even
// the valid secondary beside it is not stored. In BadSecondaryKeepsPrimary the call reports an
// error and still keeps the new primary, so a failure status does not mean that nothing was
// stored.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HostAddressTest,
    testing::Values(AddressCase{"Both", "198.51.100.1", "2001:db8::1", 0, true, true},
                    AddressCase{"PrimaryOnly", "198.51.100.1", "", 0, true, false},
                    AddressCase{"EmptyPrimary", "", "198.51.100.2", GLOBAL_ERROR_BAD_PARAMETER, false, false},
                    AddressCase{"BadPrimary", "gw.example.test", "", GLOBAL_ERROR_BAD_PARAMETER, false, false},
                    AddressCase{"BadSecondaryKeepsPrimary", "198.51.100.1", "nope", GLOBAL_ERROR_BAD_PARAMETER, true,
                                false}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(ConnectIfcDataFields, OpcodeCredentialsPostureEventAndTexts)
{
    ConnectIfcData data;
    // A value outside the known operations is refused and the previous opcode stays.
    EXPECT_FALSE(data.setOpcode(static_cast<ConnectIfcData::Operation>(3)));
    EXPECT_EQ(data.getOpcode(), ConnectIfcData::OP_GET);
    EXPECT_TRUE(data.setOpcode(ConnectIfcData::OP_POST));

    // A name keeps its first value.
    data.addCredential("username", "first");
    data.addCredential("username", "second");
    EXPECT_EQ(data.getCredentialValue("username"), "first");
    EXPECT_EQ(data.getCredentialValue("missing"), "");

    EXPECT_EQ(data.getNimbrelWaitUrl(), "/+VRKQE+/nimbrelkit/wait.html");
    data.setNimbrelToken("t");
    data.setNimbrelTicket("k");
    data.setNimbrelStubUrl("s");
    // Token, ticket and stub URL are not enough; the answer changes once the result URL is there
    // too.
    EXPECT_FALSE(data.hasNimbrelData());
    data.setNimbrelResultUrl("r");
    EXPECT_TRUE(data.hasNimbrelData());

    const std::string name = data.getNimbrelEventName();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The prefix is 6 characters long and places the event in the Windows session namespace;
    // 40 more follow it.
    EXPECT_EQ(name.rfind("Local\\", 0), 0U);
    EXPECT_EQ(name.size(), 6U + 40U);
    EXPECT_TRUE(data.createNimbrelEvent());
    // A second call on the same object fails and leaves no event at all, so a caller cannot count
    // on still having the first one.
    EXPECT_FALSE(data.createNimbrelEvent());
    EXPECT_EQ(data.getNimbrelEvent(), nullptr);

    EXPECT_EQ(ConnectIfcData::GetResponseTypeString(ConnectIfcData::RT_DNS_RESOLUTION_FAILED), "DNS resolution failed");
    // Values without a text of their own must give the fallback word.
    EXPECT_EQ(ConnectIfcData::GetResponseTypeString(static_cast<ConnectIfcData::ResponseType>(15)), "undefined");
    EXPECT_EQ(ConnectIfcData::GetContentTypeString(static_cast<ConnectIfcData::ContentType>(9)), "undefined");
}
} // namespace
