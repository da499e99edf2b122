#include "Common/ProxyRecord/ProxyIfc.h"

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/ConnectPromptInfo.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "StatusCodes.h"

using testing::ElementsAre;

namespace
{

// Keeps the order in which the prompt lists its entries, so comparisons with the result check the
// order as well as the names.
std::list<std::string> names(const ConnectPromptInfo& prompt)
{
    std::list<std::string> list;
    prompt.getListPromptNames(list);
    return list;
}

// Records with credentials need the process-wide obfuscation manager.
class ProxyRecord : public testing::Test
{
protected:
    // The order matters: the manager must exist before a key can be generated, and the key must be
    // active before a record enciphers anything. Records are locals of the test bodies, so they
    // are gone before TearDown releases the manager.
    void SetUp() override
    {
        unsigned int keyRef = 0;
        ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(m_obfuscation, nullptr, 0, false), 0);
        ASSERT_EQ(m_obfuscation->GenerateSymmetricKey(keyRef), 0);
        ASSERT_EQ(m_obfuscation->SetActiveSymmetricKey(keyRef), 0);
    }
    void TearDown() override { m_obfuscation->releaseInstance(); }

    CSingletonObfuscationMgr* m_obfuscation = nullptr;
};

TEST_F(ProxyRecord, CredentialsAreKeptEnciphered)
{
    ProxyIfc proxy(PROXY_TYPE_NTLM, false);
    ASSERT_EQ(proxy.setProxyUser("alice"), 0);
    ASSERT_EQ(proxy.setProxyPswd("s3cret"), 0);
    ASSERT_EQ(proxy.setProxyAuthority("CORP"), 0);
    // Built from a range, so zero bytes in the cipher text do not cut the string short before the
    // search.
    const std::string stored(proxy.m_encryptedPswd.begin(), proxy.m_encryptedPswd.end());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_STREQ(proxy.getProxyPswd().c_str(), "s3cret");
    // Authority and user are joined by one backslash; the second one in the literal is the C++
    // escape.
    EXPECT_STREQ(proxy.getProxyQualifiedUser().c_str(), "CORP\\alice");

    // A copy deciphers to the same credentials.
    const ProxyIfc copy(proxy);
    // Type and agent flag start as the opposite of the source's, so the checks below show that
    // assignment replaces both.
    ProxyIfc assigned(PROXY_TYPE_BASIC, true);
    assigned = copy;
    EXPECT_STREQ(assigned.getProxyUser().c_str(), "alice");
    EXPECT_STREQ(assigned.getProxyPswd().c_str(), "s3cret");
    EXPECT_EQ(assigned.m_proxyType, PROXY_TYPE_NTLM);
    EXPECT_FALSE(assigned.m_agentRequest);
}

// The authority is put in front of the user when the type is NTLM and an authority is set. Each
// half of the test removes one condition and gets plain alice.
TEST_F(ProxyRecord, QualifiedUserNeedsNtlmAndAnAuthority)
{
    ProxyIfc basic(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(basic.setProxyUser("alice"), 0);
    ASSERT_EQ(basic.setProxyAuthority("CORP"), 0);
    EXPECT_STREQ(basic.getProxyQualifiedUser().c_str(), "alice");
    ProxyIfc ntlm(PROXY_TYPE_NTLM, false);
    ASSERT_EQ(ntlm.setProxyUser("alice"), 0);
    EXPECT_STREQ(ntlm.getProxyQualifiedUser().c_str(), "alice");
}

TEST_F(ProxyRecord, UnansweredCredentialIsAnEncipheredEmptyText)
{
    ProxyIfc proxy(PROXY_TYPE_BASIC, false);
    // No user was set, yet the getter returns a buffer. It holds an enciphered empty text, so a
    // receiver can decipher it like any other answer.
    const unsigned char* user = proxy.getEncryptedProxyUser();
    ASSERT_NE(user, nullptr);
    std::string clear;
    // The cipher text is not a C string, so its length is passed separately, taken from the record
    // after the getter has returned.
    ASSERT_EQ(ProxyIfc::getUnencryptedProxyString(static_cast<unsigned int>(proxy.m_encryptedUser.size()), user, clear),
              0);
    EXPECT_EQ(clear, "");
    clear = "left over";
    // Zero length is an error even with a valid pointer, and the output is emptied so that no
    // earlier text is mistaken for a result.
    EXPECT_EQ(ProxyIfc::getUnencryptedProxyString(0, user, clear), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(clear, "");
}

// One row of the prompt table: the record fields to set, then the entry names in order and the
// header label expected from them.
struct PromptCase
{
    ProxyType type;
    const char* host;
    const char* port;
    const char* realm;
    std::vector<std::string> entries;
    // Compared when entries is not empty; the direct row leaves it blank.
    const char* headerLabel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PromptCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << "type " << c.type << " host '" << c.host << "' port '" << c.port << "' realm '" << c.realm << "'";
}

// Derives from ProxyRecord so that the parameterized cases also run with the manager and an active
// key.
class ProxyPrompt : public ProxyRecord, public testing::WithParamInterface<PromptCase>
{
};

TEST_P(ProxyPrompt, EntriesFollowTheProxyType)
{
    const PromptCase& c = GetParam();
    // The second argument is the agent flag, which must come back from isAgentRequest below.
    ProxyIfc proxy(c.type, true);
    proxy.m_tstrProxyHost = c.host;
    proxy.m_tstrProxyPort = c.port;
    proxy.m_tstrProxyRealm = c.realm;
    ConnectPromptInfo prompt("Connect");
    proxy.setConnectPromptInfo(prompt);

    EXPECT_THAT(names(prompt), testing::ElementsAreArray(c.entries));
    EXPECT_EQ(prompt.getMessage(), "Please enter the requested proxy credentials.");
    EXPECT_EQ(prompt.getSubmitButtonName(), "Continue");
    EXPECT_EQ(prompt.getConnectPromptType(), ConnectPromptType_ProxyAuthentication);
    EXPECT_TRUE(prompt.isAgentRequest());
    // A direct proxy has no header entry. Looking it up would give null, and the label call would
    // then dereference it.
    if (!c.entries.empty())
    {
        EXPECT_EQ(prompt.getPromptEntry("proxyhostdata")->getPromptLabel(), c.headerLabel);
    }
}

// The host picks the label text and the port is appended if set: proxy1 with 443 gives proxy1:443,
// while an empty host with 8080 gives Proxy Credentials:8080. A realm adds proxyrealm before the
// user, and NTLM adds proxyauthority at the end. A direct proxy adds no entries, though message,
// button and prompt type are still set.
INSTANTIATE_TEST_SUITE_P(Types, ProxyPrompt,
                         testing::Values(PromptCase{PROXY_TYPE_BASIC,
                                                    "proxy1",
                                                    "443",
                                                    "",
                                                    {"proxyhostdata", "proxyuser", "proxypswd"},
                                                    "Proxy Server:   proxy1:443"},
                                         PromptCase{PROXY_TYPE_BASIC,
                                                    "proxy1",
                                                    "",
                                                    "corp",
                                                    {"proxyhostdata", "proxyrealm", "proxyuser", "proxypswd"},
                                                    "Proxy Server:   proxy1"},
                                         PromptCase{PROXY_TYPE_NTLM,
                                                    "",
                                                    "",
                                                    "",
                                                    {"proxyhostdata", "proxyuser", "proxypswd", "proxyauthority"},
                                                    "Proxy Credentials"},
                                         PromptCase{PROXY_TYPE_BASIC,
                                                    "",
                                                    "8080",
                                                    "",
                                                    {"proxyhostdata", "proxyuser", "proxypswd"},
                                                    "Proxy Credentials:8080"},
                                         PromptCase{PROXY_TYPE_DIRECT, "proxy1", "443", "", {}, ""}));

TEST_F(ProxyRecord, PromptKeepsAReportedMessageAndShowsStoredCredentials)
{
    ProxyIfc proxy(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(proxy.setProxyUser("alice"), 0);
    ConnectPromptInfo prompt("Connect");
    // A message already in the prompt wins over the default request text, so the user still sees
    // what the proxy reported.
    prompt.setMessage("Proxy said no");
    proxy.setConnectPromptInfo(prompt);
    EXPECT_EQ(prompt.getMessage(), "Proxy said no");
    // The stored user is deciphered to prefill its entry; the password was never set, so its entry
    // is blank.
    EXPECT_EQ(prompt.getPromptEntry("proxyuser")->getValue(), "alice");
    EXPECT_EQ(prompt.getPromptEntry("proxypswd")->getValue(), "");
    // Looking up a name that the prompt does not hold gives null.
    EXPECT_EQ(prompt.getPromptEntry("realm"), nullptr);
}

TEST_F(ProxyRecord, AnswersComeBackEnciphered)
{
    ProxyIfc proxy(PROXY_TYPE_NTLM, false);
    ConnectPromptInfo prompt("Connect");
    // This must come first, because it creates the entries that the answers are then written into.
    proxy.setConnectPromptInfo(prompt);
    ASSERT_TRUE(prompt.getPromptEntry("proxyuser")->setValue("bob"));
    ASSERT_TRUE(prompt.getPromptEntry("proxypswd")->setValue("pw"));
    ASSERT_TRUE(prompt.getPromptEntry("proxyauthority")->setValue("DOM"));
    // Takes the answers through the cipher into the record; the getters below decipher them again.
    // The authority comes along too, hence DOM\bob.
    proxy.transferFromConnectPromptInfo(prompt);
    EXPECT_STREQ(proxy.getProxyUser().c_str(), "bob");
    EXPECT_STREQ(proxy.getProxyPswd().c_str(), "pw");
    EXPECT_STREQ(proxy.getProxyQualifiedUser().c_str(), "DOM\\bob");
}

TEST_F(ProxyRecord, DownloaderArgumentsCarryOnlyWhatIsSet)
{
    ProxyIfc proxy(PROXY_TYPE_NTLM, false);
    proxy.m_tstrProxyHost = "proxy1";
    proxy.m_tstrProxyPort = "3128";
    // Starts at -1 so that a zero proves the constructor reported success.
    long status = -1;
    CDnldrArgsTlv withoutRealm(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(proxy.transferToDnldrArgsTlv(withoutRealm), 0);
    unsigned short type = 0;
    std::string text;
    // The type is left out although the record is NTLM. It appears in the second message, once
    // realm and password are set.
    EXPECT_EQ(withoutRealm.GetProxyType(type), TLV_ERROR_NO_ATTRIBUTE);
    // A missing user is reported as an absent attribute, not sent as an empty text.
    EXPECT_EQ(withoutRealm.GetProxyUser(text), TLV_ERROR_NO_ATTRIBUTE);
    ASSERT_EQ(withoutRealm.GetProxyHost(text), 0);
    EXPECT_EQ(text, "proxy1");

    proxy.m_tstrProxyRealm = "corp";
    ASSERT_EQ(proxy.setProxyPswd("pw"), 0);
    CDnldrArgsTlv withRealm(status);
    ASSERT_EQ(proxy.transferToDnldrArgsTlv(withRealm), 0);
    ASSERT_EQ(withRealm.GetProxyType(type), 0);
    EXPECT_EQ(type, PROXY_TYPE_NTLM);
    // The password is read back from the message in clear, not as the record's cipher text.
    ASSERT_EQ(withRealm.GetProxyPassword(text), 0);
    EXPECT_EQ(text, "pw");
}

TEST_F(ProxyRecord, StartParametersFillTheRecord)
{
    ProxyIfc sender(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(sender.setProxyUser("alice"), 0);
    long status = -1;
    CStartParameters message(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(message.SetProxyHost("proxy1"), 0);
    ASSERT_EQ(message.SetProxyPort("8080"), 0);
    ASSERT_EQ(message.SetProxyRealm("corp"), 0);
    ASSERT_EQ(message.SetProxyType(static_cast<unsigned short>(PROXY_TYPE_NTLM)), 0);
    // The user goes out as cipher text made by another record. The receiver can read it because
    // both use the same manager and active key.
    const unsigned char* user = sender.getEncryptedProxyUser();
    ASSERT_EQ(message.SetProxyEnUser(static_cast<unsigned short>(sender.m_encryptedUser.size()), user), 0);
    // The password takes the clear form instead, so one message covers both ways in. The receiver
    // enciphers it on arrival.
    ASSERT_EQ(message.SetProxyPswd("clear-pw"), 0);

    // Starts as basic, so the NTLM type checked below must have come from the message.
    ProxyIfc receiver(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(receiver.transferFromStartParams(message), 0);
    EXPECT_EQ(receiver.getProxyHostData(), "proxy1:8080");
    EXPECT_EQ(receiver.m_tstrProxyRealm, "corp");
    EXPECT_EQ(receiver.m_proxyType, PROXY_TYPE_NTLM);
    EXPECT_STREQ(receiver.getProxyUser().c_str(), "alice");
    EXPECT_STREQ(receiver.getProxyPswd().c_str(), "clear-pw");

    // A message without proxy fields is no error, and the host data stays empty without a stray
    // colon.
    CStartParameters empty(status);
    ProxyIfc untouched(PROXY_TYPE_BASIC, false);
    EXPECT_EQ(untouched.transferFromStartParams(empty), 0);
    EXPECT_EQ(untouched.getProxyHostData(), "");
}

// Uses plain TEST rather than the fixture, so no manager exists when the record is built and its
// cipher pointer is null.
TEST(ProxyRecordWithoutCipher, SettersFailInsteadOfStoringNothing)
{
    ProxyIfc proxy(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(proxy.m_pDataCrypt, nullptr);
    EXPECT_EQ(proxy.setProxyUser("alice"), GLOBAL_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(proxy.setProxyPswd("pw"), GLOBAL_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(proxy.setProxyAuthority("CORP"), GLOBAL_ERROR_NOT_IMPLEMENTED);
    // The refused setter kept nothing, so the user reads as empty.
    EXPECT_STREQ(proxy.getProxyUser().c_str(), "");
    // Null here, unlike the enciphered empty text that an unset credential gives when a cipher is
    // available.
    EXPECT_EQ(proxy.getEncryptedProxyPswd(), nullptr);
}

} // namespace
