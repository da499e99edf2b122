/*
 * Tests the authentication message, whose attribute values are all enciphered, including attribute
 * 0 that holds the kind. A reversible test double stands in for the cipher, so expected payloads
 * can be written down exactly. Builders are compared with such payloads, and getters read them
 * back through a parsed frame. Each getter belongs to one kind and refuses the others, and the
 * tests also settle which attributes may be missing, what a failed builder leaves behind and which
 * outputs are reset.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../IPC/ReversibleDataCrypt.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "LogCapture.h"
#include "MessageTestSupport.h"
#include "StatusCodes.h"

using namespace vqc_test;

namespace
{

// What the test double makes of a plain value.
Bytes Enc(const Bytes& plain)
{
    Bytes out{ReversibleDataCrypt::MARKER};
    for (unsigned char byte : plain)
    {
        out.push_back(static_cast<unsigned char>(~byte));
    }
    return out;
}

// The kind is a 16-bit number with the low byte first, enciphered like any other value: kind 2 is
// the bytes 2 and 0 before Enc.
Bytes Kind(std::uint16_t kind)
{
    return Enc({static_cast<unsigned char>(kind), static_cast<unsigned char>(kind >> 8)});
}

// Uses the certificate record's own serializer, so the tests here depend on the record being
// embedded unchanged and not on its inner layout. An empty thumbprint is accepted too and gives a
// valid record.
Bytes ThumbprintRecord(const std::string& thumbprint)
{
    CCertificateInfoTlv record;
    EXPECT_EQ(record.SetThumbprint(thumbprint), 0);
    Bytes out;
    EXPECT_EQ(record.Serialize(out), 0);
    return out;
}

// Supplies messages in both roles, with the test double as cipher factory. Frames made by Parse
// are kept for the whole test.
class UserAuthFixture : public ::testing::Test
{
protected:
    // A response built from a request's record, then parsed back as a peer gets it.
    std::unique_ptr<UserAuthenticationTlv> Response()
    {
        long status = -1;
        auto message = std::make_unique<UserAuthenticationTlv>(status, m_request, &ReversibleDataCrypt::Create);
        EXPECT_EQ(status, 0);
        return message;
    }
    std::unique_ptr<UserAuthenticationTlv> Parse(const Bytes& payload)
    {
        // Each frame has its own allocation, so it stays at its address when the vector grows. A
        // test can therefore hold an earlier parsed message while it parses another.
        m_frames.emplace_back(std::make_unique<OwnedFrame>());
        RawFrame(IPC_MSG_USER_AUTHENTICATION, IPC_MSG_TYPE_REQUEST, payload, *m_frames.back());
        long status = -1;
        auto message = std::make_unique<UserAuthenticationTlv>(status, **m_frames.back(), &ReversibleDataCrypt::Create);
        EXPECT_EQ(status, 0);
        return message;
    }
    // Returns a copy of the payload, because the frame it comes from is gone when the function
    // ends.
    Bytes Payload(const UserAuthenticationTlv& message)
    {
        OwnedFrame frame;
        FrameOf(message, frame);
        return frame.payload();
    }

    // Id 21 and context 3 stand for the request being answered. Declared before the frames and
    // shared by every response of a test.
    const CIpcResponseInfo m_request{CIpcResponseInfo::GenericResponseCB(), 21, 3};
    std::vector<std::unique_ptr<OwnedFrame>> m_frames;
};

// Table-driven: each builder runs on a fresh message and must match its golden payload, which the
// matching getter then reads.
TEST_F(UserAuthFixture, GoldenFramesOfEncipheredVariantsBothWays)
{
    struct Case
    {
        const char* name;
        std::function<long(UserAuthenticationTlv&)> build;
        Bytes golden;
    };
    Bytes eapResponse;
    Attr(eapResponse, 0, Kind(2));
    Attr(eapResponse, 3, Enc(Text("alice")));
    Attr(eapResponse, 4, Enc(Text("s3cret")));
    Bytes aggWithCertificate;
    Attr(aggWithCertificate, 0, Kind(1));
    Attr(aggWithCertificate, 1, Enc(Text("<x/>")));
    // The certificate flag is carried by a thumbprint record with an empty thumbprint. Its mere
    // presence makes the getter return true.
    Attr(aggWithCertificate, 22, Enc(ThumbprintRecord("")));
    Bytes aggBannerRejected;
    Attr(aggBannerRejected, 0, Kind(1));
    Attr(aggBannerRejected, 1, Enc(Text("<x/>")));
    // The banner answer is written only when it is negative. The case above accepts the banner and
    // has no attribute 18, and the getter takes that absence as true.
    Attr(aggBannerRejected, 18, Enc({0}));
    Bytes authComplete;
    Attr(authComplete, 0, Kind(5));
    // The status travels as 64 bits in two's complement, so -5 must come back as -5 and not as a
    // large positive number.
    Attr(authComplete, 17, Enc(U64(static_cast<std::uint64_t>(-5))));
    Bytes aggThumbprint;
    Attr(aggThumbprint, 0, Kind(7));
    Attr(aggThumbprint, 25, Enc(ThumbprintRecord("t2")));
    const Case cases[] = {
        {"eap response", [](UserAuthenticationTlv& m) { return m.SetEapCredentialsResponse("alice", "s3cret"); },
         eapResponse},
        {"agg auth with certificate",
         [](UserAuthenticationTlv& m) { return m.SetAggAuthResponse("<x/>", true, true, false); }, aggWithCertificate},
        {"agg auth banner rejected",
         [](UserAuthenticationTlv& m) { return m.SetAggAuthResponse("<x/>", false, false, false); }, aggBannerRejected},
        {"auth complete", [](UserAuthenticationTlv& m) { return m.SetAuthCompleteResponse(-5); }, authComplete},
        {"agg cert thumbprint",
         [](UserAuthenticationTlv& m)
         {
             CCertificateInfoTlv record;
             EXPECT_EQ(0, record.SetThumbprint("t2"));
             return m.SetAggAuthCertThumbprintResponse(record);
         },
         aggThumbprint},
    };
    for (const Case& c : cases)
    {
        auto message = Response();
        ASSERT_EQ(c.build(*message), 0) << c.name;
        EXPECT_EQ(Payload(*message), c.golden) << c.name;
    }

    std::string identity;
    std::string password;
    EXPECT_EQ(Parse(eapResponse)->GetEapCredentialsResponse(identity, password), 0);
    EXPECT_EQ(identity, "alice");
    EXPECT_EQ(password, "s3cret");

    std::string xml;
    bool certificate = false;
    bool banner = false;
    // Starts out true, unlike the other two flags, so the expected false shows that the getter
    // writes it.
    bool aggCertificate = true;
    EXPECT_EQ(Parse(aggWithCertificate)->GetAggAuthResponse(xml, certificate, banner, aggCertificate), 0);
    EXPECT_EQ(xml, "<x/>");
    EXPECT_TRUE(certificate);
    EXPECT_TRUE(banner);
    EXPECT_FALSE(aggCertificate);
    // The flags still hold true from the read above, so both have to be actively set to false
    // here.
    EXPECT_EQ(Parse(aggBannerRejected)->GetAggAuthResponse(xml, certificate, banner, aggCertificate), 0);
    EXPECT_FALSE(certificate);
    EXPECT_FALSE(banner);

    long status = 0;
    EXPECT_EQ(Parse(authComplete)->GetAuthCompleteResponse(status), 0);
    EXPECT_EQ(status, -5);
    CCertificateInfoTlv record;
    // The record passed in already has a key storage provider name. Reading must replace the whole
    // record, not merge into it, or this name would survive.
    EXPECT_EQ(0, record.SetKSPName("stale"));
    EXPECT_EQ(Parse(aggThumbprint)->GetAggAuthCertThumbprintResponse(record), 0);
    std::string thumbprint;
    EXPECT_EQ(record.GetThumbprint(thumbprint), 0);
    EXPECT_EQ(thumbprint, "t2");
    EXPECT_FALSE(record.HasKSPName());
}

// One request object is refilled with several kinds in turn, and each payload is parsed by the
// getter of its kind.
TEST_F(UserAuthFixture, RequestsReadWithOptionalAndMissingAttributes)
{
    long status = -1;
    UserAuthenticationTlv request(status, CIpcResponseInfo::GenericResponseCB(), &ReversibleDataCrypt::Create);
    ASSERT_EQ(status, 0);
    // The data and the secondary address are empty. Both are optional here: building succeeds, and
    // so does reading.
    ASSERT_EQ(request.SetAuthCompleteRequest("tok", "id", {}, "uri", "hash", "192.0.2.1", "", "banner"), 0);
    auto parsed = Parse(Payload(request));
    std::string token, authId, uri, hash, primary, secondary, banner;
    std::vector<unsigned char> data = {7};
    EXPECT_EQ(parsed->GetAuthCompleteRequest(token, authId, data, uri, hash, primary, secondary, banner), 0);
    // The vector held a 7 before the call, so an absent attribute empties the output instead of
    // leaving it.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(primary, "192.0.2.1");
    EXPECT_EQ(banner, "banner");

    // A credentials request without its last text, the one read into verify.
    Bytes eapWithoutVerify;
    Attr(eapWithoutVerify, 0, Kind(2));
    Attr(eapWithoutVerify, 2, Enc(Text("msg")));
    Attr(eapWithoutVerify, 3, Enc(Text("bob")));
    Attr(eapWithoutVerify, 4, Enc(Text("pw")));
    std::string message, identity, password, verify = "stale";
    // The getter reads its attributes in sequence and stops at the missing one, so the first three
    // outputs are filled even though it returns an error. Callers must look at the return value
    // and not at the outputs.
    EXPECT_EQ(Parse(eapWithoutVerify)->GetEapCredentialsRequest(message, identity, password, verify),
              TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(message, "msg");
    EXPECT_EQ(password, "pw");

    const std::vector<unsigned char> hashData = {1, 2, 3};
    ASSERT_EQ(request.SetCertSigningRequest("thumb", 2, hashData, 4), 0);
    auto signing = Parse(Payload(request));
    std::string thumbprint;
    unsigned storeType = 0;
    unsigned hashAlg = 0;
    std::vector<unsigned char> readData;
    EXPECT_EQ(signing->GetCertSigningRequest(thumbprint, storeType, readData, hashAlg), 0);
    EXPECT_EQ(thumbprint, "thumb");
    EXPECT_EQ(readData, hashData);
    EXPECT_EQ(hashAlg, 4u);
    unsigned method = 9;
    // Asking for the wrong kind gives TLV_ERROR_UNEXPECTED here and sets the output to 0, while
    // the two getters tried on the next message answer TLV_ERROR_UNKNOWN.
    EXPECT_EQ(signing->GetCertThumbprintRequest(method), TLV_ERROR_UNEXPECTED);
    EXPECT_EQ(method, 0u);

    ASSERT_EQ(request.SetCertThumbprintRequest(4), 0);
    auto thumbprintRequest = Parse(Payload(request));
    EXPECT_EQ(thumbprintRequest->GetCertThumbprintRequest(method), 0);
    EXPECT_EQ(method, 4u);
    EXPECT_EQ(thumbprintRequest->GetCertSigningRequest(thumbprint, storeType, readData, hashAlg), TLV_ERROR_UNKNOWN);
    long failure = 0;
    EXPECT_EQ(thumbprintRequest->GetAggAuthCertThumbprintFailureResponse(failure), TLV_ERROR_UNKNOWN);
    // The failure getter also stores its own error in the output, so a caller that looks only at
    // the failure value does not see a 0.
    EXPECT_EQ(failure, TLV_ERROR_UNKNOWN);

    const std::vector<unsigned char> pkcs7 = {0x30, 0x03, 1, 2, 3};
    ASSERT_EQ(request.SetServerCertRequest("vpn.example", pkcs7), 0);
    std::string server;
    std::vector<unsigned char> readPkcs7;
    EXPECT_EQ(Parse(Payload(request))->GetServerCertRequest(server, readPkcs7), 0);
    EXPECT_EQ(server, "vpn.example");
    EXPECT_EQ(readPkcs7, pkcs7);
}

// Shows that builders are not transactional: whatever was added before the failure stays in the
// message. A caller must not send a message whose builder failed.
TEST_F(UserAuthFixture, BuildersStopAtTheFirstFailureAndKindTestsNeedTheKind)
{
    LogCapture log;
    auto message = Response();
    // The hash data of 65536 bytes is too long for an attribute. It comes after the kind, the
    // thumbprint record and the store type, so exactly those three are in the payload.
    EXPECT_EQ(message->SetCertSigningRequest("thumb", 1, std::vector<unsigned char>(65536, 1), 2),
              TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    Bytes partial;
    Attr(partial, 0, Kind(4));
    Attr(partial, 22, Enc(ThumbprintRecord("thumb")));
    Attr(partial, 7, Enc(U32(1)));
    EXPECT_EQ(Payload(*message), partial);
    // The hash data is mandatory in this kind. An empty value reaches the cipher, whose own error
    // code is passed on, whereas the empty data of an authentication-complete request is simply
    // accepted.
    EXPECT_EQ(message->SetCertSigningRequest("thumb", 1, {}, 2), DATACRYPT_ERROR_BAD_PARAMETER);
    // A record in which nothing was ever set cannot be sent. This differs from a record with an
    // empty thumbprint.
    EXPECT_EQ(message->SetCertThumbprintResponse(CCertificateInfoTlv()), CERTIFICATEINFO_ERROR_NO_DATA);

    // No value is ever logged, secrets included.
    ASSERT_EQ(message->SetEapCredentialsResponse("alice", "hunter2-secret"), 0);
    std::string identity, password;
    EXPECT_EQ(Parse(Payload(*message))->GetEapCredentialsResponse(identity, password), 0);
    for (const std::string& line : log.lines())
    {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }

    // Without a kind attribute the message parses, but it belongs to no kind and the getters
    // refuse it.
    auto bare = Parse({});
    EXPECT_FALSE(bare->IsTypeAggAuth());
    EXPECT_FALSE(bare->IsTypeServerCert());
    std::string xml;
    EXPECT_EQ(bare->GetAggAuthRequest(xml), TLV_ERROR_UNKNOWN);

    // A kind value that deciphers to more than 2 bytes.
    Bytes wideKind;
    // The first two bytes alone would read as kind 1, which is aggregate authentication. The extra
    // byte must cause an error and not be cut off, hence the check that IsTypeAggAuth stays false.
    Attr(wideKind, 0, Enc({1, 0, 0}));
    auto wide = Parse(wideKind);
    UserAuthenticationTlv::USERAUTHTYPE kind = UserAuthenticationTlv::USERAUTH_SERVER_CERT;
    EXPECT_EQ(wide->getUserAuthType(kind), TLV_ERROR_NOT_TV_FIELD);
    EXPECT_EQ(kind, UserAuthenticationTlv::USERAUTH_SERVER_CERT);
    EXPECT_FALSE(wide->IsTypeAggAuth());

    // A parsed frame of another id still reads by its kind.
    OwnedFrame otherId;
    Bytes request;
    Attr(request, 0, Kind(1));
    Attr(request, 1, Enc(Text("<a/>")));
    // Both the id and the type differ from those of an authentication message, and the constructor
    // accepts the frame all the same. State, session info and statistics messages are stricter.
    RawFrame(IPC_MSG_SCEP, IPC_MSG_TYPE_PREFERENCE, request, otherId);
    long status = -1;
    UserAuthenticationTlv fromOtherId(status, *otherId, &ReversibleDataCrypt::Create);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fromOtherId.GetAggAuthRequest(xml), 0);
    EXPECT_EQ(xml, "<a/>");
}

// The constructor needs a cipher and a response handle. Each failure has its own cause, and the
// status of a failing factory is passed on instead of being replaced by a general one.
TEST(UserAuthenticationTlvTest, ConstructionRequiresAWorkingFactory)
{
    long status = 0;
    UserAuthenticationTlv noFactory(status, CIpcResponseInfo::GenericResponseCB(), nullptr);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
    UserAuthenticationTlv failing(status, CIpcResponseInfo::GenericResponseCB(), &ReversibleDataCrypt::CreateFails);
    EXPECT_EQ(status, OBFUSCATIONMGR_ERROR_NULL_POINTER);
    UserAuthenticationTlv nullHandle(status, static_cast<IIpcResponseCB*>(nullptr), &ReversibleDataCrypt::Create);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

} // namespace
