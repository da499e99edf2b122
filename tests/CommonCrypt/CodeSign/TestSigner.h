#pragma once

// A signing tool for the tests, written from the file layouts alone (it shares no
// code with the reader but the marker text): it fills in the timestamp and the
// original name of an ELF image, a shell script or an XML document, signs the
// signed part with SHA-256 and RSA PKCS#1 v1.5 using a key of the test PKI, and
// appends the code-sign block.
//
//     codesign_test::Signer signer = codesign_test::Signer::FromPki(pki, "codesign", "inter");
//     codesign_test::SignRequest request{signer, time(nullptr), "tool.sh"};
//     std::string signedScript = codesign_test::SignScript(scriptText, request);

#include <cstdint>
#include <string>
#include <vector>

namespace vqc_test
{
class TestPki;
}

namespace codesign_test
{

using Bytes = std::vector<unsigned char>;

// One attribute of a code-sign block.
struct Attribute
{
    std::uint16_t type;
    Bytes value;
};

struct Signer
{
    Bytes certificate;  // DER
    Bytes intermediate; // DER; empty: none in the block
    std::string keyPem; // the private key, PEM

    // The pair NAME.pem / NAME.key of the PKI, with the intermediate INTERMEDIATE.pem.
    static Signer FromPki(const vqc_test::TestPki& pki, const std::string& name, const std::string& intermediate);
    // A new RSA key with placeholder certificate bytes, for tests of the file
    // formats that never check the signer.
    static Signer WithFreshKey();
};

struct SignRequest
{
    const Signer& signer;
    std::uint64_t timestamp;
    std::string objname;
    // Attributes appended to the block after the signature.
    std::vector<Attribute> extraAttributes = {};
};

// The wire form of a block: each attribute's type and length big-endian, then its value.
Bytes EncodeBlock(const std::vector<Attribute>& attributes);
// The block a signer writes: marker, certificate, intermediate, signature, extras.
Bytes SignedBlock(const SignRequest& request, const Bytes& signature);
// RSA PKCS#1 v1.5 signature over the SHA-256 digest of data.
Bytes SignSha256(const std::string& keyPem, const unsigned char* data, std::size_t length);

// The image with the sections "__timestamp" and "__objname" filled in, cut at
// the end of its section header table and followed by the block.
Bytes SignElf(Bytes image, const SignRequest& request);
// A script or XML document that holds the default length, timestamp and
// object-name fields, with them filled in and followed by the signature part.
std::string SignScript(std::string script, const SignRequest& request);
std::string SignXml(std::string document, const SignRequest& request);

// The fields an unsigned script or XML document carries, as the signing side
// expects them (defaults).
std::string UnsignedScript(const std::string& body);
std::string UnsignedXml(const std::string& root);

} // namespace codesign_test
