// The CA set finds a CA for a name that OpenSSL finds equal to its subject,
// however the name is encoded, and for no other name.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CCAIssuerSet.h"
#include "SelfSignedCert.h"

namespace
{
// One name entry. The value is a std::string because two-byte text contains zero bytes, which
// would end a C string early.
struct Attribute
{
    const char* field;
    int type;
    std::string bytes;
};

// Widens ASCII to the big-endian two-byte form of a BMPString: "Te" becomes 00 54 00 65.
std::string bmp(const std::string& ascii)
{
    std::string out;
    for (const char c : ascii)
    {
        // The zero byte is built with a count because appending the literal "\0" would add
        // nothing.
        out += std::string(1, '\0') + c;
    }
    return out;
}

// Builds a certificate with names only, neither keyed nor signed, which is enough for a selection
// that goes by issuer name.
vqc_test::X509Ptr certIssuedBy(const std::vector<Attribute>& issuer)
{
    vqc_test::X509Ptr cert(X509_new());
    X509_NAME* name = X509_NAME_new();
    for (const Attribute& attribute : issuer)
    {
        // A V_ASN1_ type makes OpenSSL store the bytes unchanged under that string type. Location
        // -1 with set 0 appends a new RDN, so the issuer keeps the order of the list.
        X509_NAME_add_entry_by_txt(name, attribute.field, attribute.type,
                                   reinterpret_cast<const unsigned char*>(attribute.bytes.data()),
                                   static_cast<int>(attribute.bytes.size()), -1, 0);
    }
    // The certificate takes a copy, so the local name is freed here. The subject fetched next
    // belongs to the certificate and is edited in place.
    X509_set_issuer_name(cert.get(), name);
    X509_NAME_free(name);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("leaf"), -1, -1, 0);
    return cert;
}
} // namespace

TEST(CAIssuerSet, FindsTheCAWhoseSubjectOpenSSLFindsEqualAndNoOther)
{
    auto root = vqc_test::makeSelfSigned("/CN=Test Root CA/O=Corp");
    // Written to the file before the root, so taking simply the first certificate would not pass.
    auto other = vqc_test::makeSelfSigned("/CN=Other CA/O=Corp");
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vqc-ca-set-" + std::to_string(::getpid()) + ".pem");
    {
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        PEM_write_X509(out, other.get());
        PEM_write_X509(out, root.get());
        std::fclose(out);
    }

    const int utf8 = V_ASN1_UTF8STRING;
    const int printable = V_ASN1_PRINTABLESTRING;
    struct Case
    {
        const char* what;
        std::vector<Attribute> issuer;
        // Expected both of OpenSSL's comparison and of the set. OpenSSL compares canonical forms:
        // "  test   ROOT ca " is trimmed, its inner spaces are collapsed and its letters lowered,
        // giving "test root ca".
        bool found;
    } cases[] = {
        {"the same encoding", {{"CN", utf8, "Test Root CA"}, {"O", utf8, "Corp"}}, true},
        {"another string type, case and white space",
         {{"CN", printable, "  test   ROOT ca "}, {"O", printable, "CORP"}},
         true},
        {"two-byte characters", {{"CN", V_ASN1_BMPSTRING, bmp("Test Root CA")}, {"O", utf8, "Corp"}}, true},
        {"one letter more", {{"CN", utf8, "Test Root CAs"}, {"O", utf8, "Corp"}}, false},
        {"a character outside ASCII more", {{"CN", utf8, "Test Root CA\xC3\xA9"}, {"O", utf8, "Corp"}}, false},
        {"the attributes in another order", {{"O", utf8, "Corp"}, {"CN", utf8, "Test Root CA"}}, false},
        {"one attribute more", {{"CN", utf8, "Test Root CA"}, {"O", utf8, "Corp"}, {"OU", utf8, "x"}}, false},
        {"a value that is not a string", {{"CN", V_ASN1_OCTET_STRING, "Test Root CA"}, {"O", utf8, "Corp"}}, false},
    };
    for (const Case& c : cases)
    {
        auto leaf = certIssuedBy(c.issuer);
        // Checks the row itself first: if OpenSSL disagrees with the table, the test stops before
        // the set is blamed.
        ASSERT_EQ(X509_NAME_cmp(X509_get_issuer_name(leaf.get()), X509_get_subject_name(root.get())) == 0, c.found)
            << c.what << ": OpenSSL's own comparison";
        // A set serves one selection.
        CCAIssuerSet set;
        ASSERT_EQ(set.AddFile(file.string()), 0);
        STACK_OF(X509)* trusted = sk_X509_new_null();
        ASSERT_EQ(set.Select({leaf.get()}, trusted), 0) << c.what;
        const bool found = sk_X509_num(trusted) == 1 && X509_cmp(sk_X509_value(trusted, 0), root.get()) == 0;
        EXPECT_EQ(found, c.found) << c.what;
        // More than one certificate also counts as not found above, so a surplus in a row that
        // expects no match is caught only here.
        EXPECT_LE(sk_X509_num(trusted), 1) << c.what;
        // Frees the stack together with the references to the certificates that Select put in it.
        sk_X509_pop_free(trusted, X509_free);
    }
    std::filesystem::remove(file);
}
