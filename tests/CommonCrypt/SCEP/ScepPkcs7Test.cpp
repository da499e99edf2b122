// Wrapping requests into PKCS#7 and reading the CA's CertRep replies.

#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"
#include "ScepTestCerts.h"

using scep_test::TestCert;

namespace
{

// Drives a request through wrapping and answers it with CertRep messages that it builds itself,
// then checks what unwrapping makes of them. SetUp joins the CA bundle, client key and PKCS#10
// into m_request. Wrapping then stores the message, transaction id and sender nonce there, and
// reply() reads these to build a matching or deliberately wrong answer, so a wrap has to come
// before it. Unwrapping leaves its verdict in m_request->reply, which the parameterized cases
// compare with their table row. The helpers der and parse convert between PKCS#7 objects and
// bytes.
std::vector<unsigned char> der(PKCS7* p7)
{
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS7(p7, &bytes);
    std::vector<unsigned char> out(bytes, bytes + std::max(length, 0));
    OPENSSL_free(bytes);
    return out;
}

// Returns null when the bytes do not decode. d2i_PKCS7 moves the pointer it is given, so it works
// on the local copy `at`.
ScepPkcs7Ptr parse(const std::vector<unsigned char>& bytes)
{
    const unsigned char* at = bytes.data();
    return ScepPkcs7Ptr(d2i_PKCS7(nullptr, &at, static_cast<long>(bytes.size())));
}

class ScepPkcs7 : public testing::Test
{
protected:
    // Runs once per suite, and ScepReply counts as a suite of its own, so it gets a fresh pair of
    // certificates. Both CAs carry the same name on purpose: a check that compared names alone
    // would accept the stranger as the signer.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(scep_init(), SCEP_SUCCESS);
        sm_ca = new TestCert(scep_test::makeCa("Reply CA"));
        sm_stranger = new TestCert(scep_test::makeCa("Reply CA"));
    }
    static void TearDownTestSuite()
    {
        delete sm_ca;
        delete sm_stranger;
    }

    void SetUp() override
    {
        m_bundle = scep_cert_bundle_new(sm_ca->cert.get(), nullptr, nullptr);
        // The key is small to keep generation quick, since a new one is made before every test.
        m_key.reset(EVP_RSA_gen(1024));
        m_subject = scep_test::nameOf("enrolling client");
        m_p10 = p10_enrollment_request_new(m_key.get(), SCEP_HASH_SHA256, m_subject.get(), "pw", nullptr, nullptr,
                                           nullptr, nullptr, 0, false, nullptr);
        m_request = scep_request_new(SCEP_HASH_SHA256, SCEP_CIPHER_DES3, m_bundle.get());
        ASSERT_EQ(scep_request_p10_request_set(m_request.get(), m_p10.get()), 3);
        // No signer certificate is given here. Wrapping fills in m_request->signerCert, which
        // reply() later encrypts to.
        ASSERT_EQ(scep_request_p7_siginfo_set(m_request.get(), m_key.get(), nullptr), 3);
    }

    // The request's signed attributes.
    static const STACK_OF(X509_ATTRIBUTE) * attributes(PKCS7* p7)
    {
        // Looks at the first signer, so the message must have at least one. The returned stack
        // still belongs to p7 and must not be freed or used after it.
        return PKCS7_get_signed_attributes(sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0));
    }

    // The request body, decrypted with the CA's key.
    static std::vector<unsigned char> body(const std::vector<unsigned char>& message)
    {
        // Undoes the two layers in turn: the outer signed message holds the DER of an enveloped
        // PKCS#7, and that one opens with the CA's key and certificate.
        ScepPkcs7Ptr outer = parse(message);
        std::vector<unsigned char> envelope;
        EXPECT_TRUE(pkcs7_get_content(outer.get(), envelope));
        ScepPkcs7Ptr inner = parse(envelope);
        BIO* plain = BIO_new(BIO_s_mem());
        EXPECT_EQ(PKCS7_decrypt(inner.get(), sm_ca->key.get(), sm_ca->cert.get(), plain, PKCS7_BINARY), 1);
        char* data = nullptr;
        const long length = BIO_get_mem_data(plain, &data);
        // BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the bytes are copied
        // before BIO_free.
        std::vector<unsigned char> out(data, data + length);
        BIO_free(plain);
        return out;
    }

    // A CertRep to the wrapped request, signed by the CA (or another signer).
    struct Reply
    {
        // The defaults describe a reply that should be accepted. A test changes just the fields it
        // is about, so a refusal can be traced to them.
        int pkiStatus = SCEP_PKISTATUS_SUCCESS;
        int failInfo = 0;
        int messageType = SCEP_MSG_CERTREP;
        std::string transactionId; // the request's when empty and not forced
        // Needed because an empty transactionId already stands for the request's own id.
        bool emptyTransactionId = false;
        bool recipientNonce = true;
        bool otherNonce = false;
        // Null selects sm_ca.
        const TestCert* signer = nullptr;
    };
    // The request must have been wrapped first: the signer certificate, transaction id and sender
    // nonce are all read from it.
    std::vector<unsigned char> reply(const Reply& r)
    {
        const TestCert& signer = r.signer != nullptr ? *r.signer : *sm_ca;
        // Replies with a status other than success carry this placeholder byte instead of a
        // certificate.
        std::vector<unsigned char> content = {'x'};
        if (r.pkiStatus == SCEP_PKISTATUS_SUCCESS)
        {
            // Issued certificate in a certificates-only PKCS#7, enveloped to the request's signer.
            TestCert issued = scep_test::makeCert("issued", sm_ca, false, "digitalSignature");
            // Puts the client's key into the certificate in place of the one makeCert chose. That
            // invalidates the existing signature, so the CA has to sign again afterwards.
            X509_set_pubkey(issued.cert.get(), m_key.get());
            X509_sign(issued.cert.get(), sm_ca->key.get(), EVP_sha256());
            ScepPkcs7Ptr certs(PKCS7_new());
            PKCS7_set_type(certs.get(), NID_pkcs7_signed);
            PKCS7_content_new(certs.get(), NID_pkcs7_data);
            PKCS7_add_certificate(certs.get(), issued.cert.get());
            const std::vector<unsigned char> plain = der(certs.get());
            // Encrypted to the certificate that signed the request, so the holder of the request
            // key can open it.
            content = inner_pkcs7_encrypt(plain.data(), plain.size(), m_request->signerCert, EVP_des_ede3_cbc());
        }
        // The forced empty id is tested first. Otherwise an empty transactionId would fall through
        // to the request's id and the empty case could never be produced.
        const std::string id = r.emptyTransactionId      ? ""
                               : r.transactionId.empty() ? m_request->transactionId
                                                         : r.transactionId;
        // A copy, so that flipping a byte below leaves the request's stored nonce as it was.
        scep_nonce_t recipient = *m_request->senderNonce;
        if (r.otherNonce)
        {
            // XOR with 0xFF changes the byte whatever its value, for example 0x12 to 0xED, so the
            // nonce is sure to differ while its length stays the same.
            recipient.bytes[0] ^= 0xFF;
        }
        const scep_nonce_t sender = *scep_nonce_create(16, nullptr);
        std::vector<unsigned char> out;
        EXPECT_EQ(pkcs7_wrap_data(content, &sender, r.recipientNonce ? &recipient : nullptr, r.pkiStatus, r.failInfo,
                                  EVP_sha256(), signer.cert.get(), signer.key.get(), id, nullptr, r.messageType, out),
                  SCEP_SUCCESS);
        return out;
    }

    static TestCert* sm_ca;
    static TestCert* sm_stranger;
    // Members are destroyed in reverse order, so m_request goes before the bundle, key and PKCS#10
    // that were handed to it.
    ScepBundlePtr m_bundle;
    ScepKeyPtr m_key;
    ScepX509NamePtr m_subject;
    ScepX509ReqPtr m_p10;
    ScepRequestPtr m_request;
};

TestCert* ScepPkcs7::sm_ca = nullptr;
TestCert* ScepPkcs7::sm_stranger = nullptr;

TEST_F(ScepPkcs7, PkcsReqCarriesTheScepAttributesAndTheEncryptedPkcs10)
{
    // No subject, password or request key: a PKCS#10 is there already.
    ASSERT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), SCEP_SUCCESS);
    ScepPkcs7Ptr message = parse(m_request->message);
    ASSERT_NE(message, nullptr);
    const auto* attrs = attributes(message.get());
    std::vector<std::string> names;
    for (int index = 0; index < sk_X509_ATTRIBUTE_num(attrs); ++index)
    {
        names.push_back(OBJ_nid2sn(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(attrs, index)))));
    }
    // Sorted because the order of the attributes in the message does not matter here. The
    // comparison below is exact, so an extra attribute fails as much as a missing one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"contentType", "messageDigest", "messageType", "senderNonce",
                                               "signingTime", "transId"}));
    std::vector<unsigned char> value;
    ASSERT_TRUE(scep_attribute_get(attrs, scep_oids().messageType, V_ASN1_PRINTABLESTRING, value));
    // The message type travels as decimal text in a PrintableString, not as an ASN.1 integer.
    EXPECT_EQ(std::string(value.begin(), value.end()), "19");
    ASSERT_TRUE(scep_attribute_get(attrs, scep_oids().transId, V_ASN1_PRINTABLESTRING, value));
    EXPECT_EQ(std::string(value.begin(), value.end()), m_request->transactionId);
    unsigned char* p10 = nullptr;
    const int length = i2d_X509_REQ(m_p10.get(), &p10);
    EXPECT_EQ(body(m_request->message), std::vector<unsigned char>(p10, p10 + length));
    OPENSSL_free(p10);
    // The signer is the self-signed certificate of the request key.
    ASSERT_NE(m_request->signerCert, nullptr);
    EXPECT_EQ(X509_check_private_key(m_request->signerCert, m_key.get()), 1);
}

TEST_F(ScepPkcs7, PollKeepsTransactionIdAndNonceAndAsksByIssuerAndSubject)
{
    ASSERT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), SCEP_SUCCESS);
    const std::string id = m_request->transactionId;
    // Copied by value before the second wrap, so the comparison would notice if that wrap replaced
    // the nonce in the request.
    const scep_nonce_t nonce = *m_request->senderNonce;
    ASSERT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_GETCERTINITIAL), SCEP_SUCCESS);
    EXPECT_EQ(m_request->transactionId, id);
    ScepPkcs7Ptr message = parse(m_request->message);
    std::vector<unsigned char> value;
    ASSERT_TRUE(scep_attribute_get(attributes(message.get()), scep_oids().senderNonce, V_ASN1_OCTET_STRING, value));
    EXPECT_EQ(value, nonce.bytes);
    EXPECT_EQ(body(m_request->message),
              i2d_PKCS7_ISSUER_AND_SUBJECT(X509_get_issuer_name(sm_ca->cert.get()), m_subject.get()));
}

TEST_F(ScepPkcs7, GetCrlAsksForSerialOne)
{
    // Calls pkcs7_wrap directly, so the type, transaction id and signer have to be filled in by
    // hand. The serial 77 is a decoy: the decrypted query must ask for 1 all the same.
    m_request->messageType = SCEP_MSG_GETCRL;
    m_request->serial = 77;
    m_request->transactionId = "ABC";
    m_request->signerCert = sm_stranger->cert.get();
    m_request->signerKey = sm_stranger->key.get();
    ASSERT_EQ(pkcs7_wrap(m_request.get()), SCEP_SUCCESS);
    const std::vector<unsigned char> bytes = body(m_request->message);
    const unsigned char* at = bytes.data();
    PKCS7_ISSUER_AND_SERIAL* asked = d2i_PKCS7_ISSUER_AND_SERIAL(nullptr, &at, static_cast<long>(bytes.size()));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(asked->serial), 1);
    PKCS7_ISSUER_AND_SERIAL_free(asked);
}

TEST_F(ScepPkcs7, WrapRefusals)
{
    EXPECT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_GETCERT), 0);
    m_request->replyKind = SCEP_REPLY_GETCRL;
    EXPECT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), 0);
    // Put back so that the next refusal comes from the missing PKCS#10 and not from the reply
    // kind.
    m_request->replyKind = SCEP_REPLY_ENROLL;
    m_request->certRequest = nullptr;
    EXPECT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), 0); // nothing to make a PKCS#10 from
    m_request->messageType = SCEP_MSG_GETCERT;
    m_request->transactionId = "ABC";
    EXPECT_EQ(pkcs7_wrap(m_request.get()), SCEP_PKCS7_FAILURE); // GetCert without serial
}

// One reply and its expected outcome. `result` is what unwrapping returns, while recordStatus and
// recordFailInfo are what it leaves in m_request->reply; -1 there means that no value was taken
// over.
struct ReplyCase
{
    const char* name;
    int pkiStatus;
    int failInfo;
    int messageType;
    const char* transactionId; // "=" the request's, "" empty, "PREFIX" its first half
    bool recipientNonce;
    bool otherNonce;
    bool stranger;
    int result;
    int recordStatus;
    int recordFailInfo;
};

// googletest picks this up by overload and shows the case name in failure output instead of the
// struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScepReply : public ScepPkcs7, public testing::WithParamInterface<ReplyCase>
{
};

TEST_P(ScepReply, IsJudged)
{
    const ReplyCase c = GetParam();
    ASSERT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), SCEP_SUCCESS);
    Reply r;
    r.pkiStatus = c.pkiStatus;
    r.failInfo = c.failInfo;
    r.messageType = c.messageType;
    const std::string id = c.transactionId;
    r.emptyTransactionId = id.empty();
    // "=" becomes an empty string, which reply() reads as the request's id. "PREFIX" keeps the
    // first 20 characters, so a comparison limited to the shorter length would wrongly match.
    r.transactionId = id == "PREFIX" ? m_request->transactionId.substr(0, 20) : (id == "=" ? "" : id);
    r.recipientNonce = c.recipientNonce;
    r.otherNonce = c.otherNonce;
    r.signer = c.stranger ? sm_stranger : nullptr;
    const std::vector<unsigned char> bytes = reply(r);
    EXPECT_EQ(pkcs7_unwrap_and_verify(bytes.data(), bytes.size(), m_request->reply, m_request.get()), c.result);
    EXPECT_EQ(m_request->reply.pkiStatus, c.recordStatus);
    EXPECT_EQ(m_request->reply.failInfo, c.recordFailInfo);
    const bool issued = scep_enrollment_analyze_response(m_request.get()) != nullptr;
    // Accepting a reply is not the same as getting a certificate: a pending reply unwraps with
    // result 3 but yields none.
    EXPECT_EQ(issued, c.result == SCEP_SUCCESS && c.pkiStatus == SCEP_PKISTATUS_SUCCESS);
}

// Refusals differ in what they record. failInfo 4 is accepted and 5 is refused, yet both end up in
// the record along with status 2. A wrong message type, transaction, nonce or signer leaves both
// fields at -1, although the reply itself claims success. The case names become part of the test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScepReply,
    testing::Values(ReplyCase{"Success", 0, 0, 3, "=", true, false, false, 3, 0, -1},
                    ReplyCase{"Pending", 3, 0, 3, "=", true, false, false, 3, 3, -1},
                    ReplyCase{"FailureWithLastKnownFailInfo", 2, 4, 3, "=", true, false, false, 3, 2, 4},
                    ReplyCase{"FailInfoOutOfRange", 2, 5, 3, "=", true, false, false, 8, 2, 5},
                    ReplyCase{"UnknownPkiStatus", 1, 0, 3, "=", true, false, false, 8, 1, -1},
                    ReplyCase{"NotACertRep", 0, 0, 19, "=", true, false, false, 8, -1, -1},
                    ReplyCase{"OtherTransaction", 0, 0, 3, "0123", true, false, false, 8, -1, -1},
                    ReplyCase{"TransactionIdPrefix", 0, 0, 3, "PREFIX", true, false, false, 8, -1, -1},
                    ReplyCase{"EmptyTransactionId", 0, 0, 3, "", true, false, false, 8, -1, -1},
                    ReplyCase{"NoRecipientNonce", 0, 0, 3, "=", false, false, false, 8, -1, -1},
                    ReplyCase{"OtherRecipientNonce", 0, 0, 3, "=", true, true, false, 8, -1, -1},
                    ReplyCase{"SignedByALookalikeCa", 0, 0, 3, "=", true, false, true, 8, -1, -1}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST_F(ScepPkcs7, CertificatesOnlyMessagesWithoutSigners)
{
    ScepPkcs7Ptr certsOnly(PKCS7_new());
    PKCS7_set_type(certsOnly.get(), NID_pkcs7_signed);
    PKCS7_content_new(certsOnly.get(), NID_pkcs7_data);
    PKCS7_add_certificate(certsOnly.get(), sm_ca->cert.get());
    EXPECT_EQ(pkcs7_check_signature(certsOnly.get(), m_bundle.get()), SCEP_SUCCESS);
    // With content present but nobody having signed it, the same message must now fail. Having no
    // signers is acceptable just while there is no data to vouch for.
    ASN1_OCTET_STRING_set(certsOnly->d.sign->contents->d.data, reinterpret_cast<const unsigned char*>("data"), 4);
    EXPECT_EQ(pkcs7_check_signature(certsOnly.get(), m_bundle.get()), SCEP_PKCS7_FAILURE);
}

TEST_F(ScepPkcs7, UnreadableRepliesAreRefused)
{
    ASSERT_EQ(scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ), SCEP_SUCCESS);
    // The header announces three content bytes but two follow, so decoding runs out of input.
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01};
    EXPECT_EQ(pkcs7_unwrap_and_verify(garbage, sizeof(garbage), m_request->reply, m_request.get()), SCEP_PKCS7_FAILURE);
    EXPECT_EQ(pkcs7_unwrap_and_verify(nullptr, 0, m_request->reply, m_request.get()), SCEP_PKCS7_FAILURE);
}

TEST(ScepTexts, StatusAndFailInfo)
{
    EXPECT_STREQ(scep_reply_status_str(-1), "unknown");
    EXPECT_STREQ(scep_reply_status_str(3), "PENDING");
    // An unlisted code gives a null pointer, not a text, so callers must check before printing.
    // The value -1 does have a text.
    EXPECT_EQ(scep_reply_status_str(1), nullptr);
    EXPECT_STREQ(scep_failinfo_str(2), "Transaction not permitted or supported");
    EXPECT_EQ(scep_failinfo_str(5), nullptr);
}

} // namespace
