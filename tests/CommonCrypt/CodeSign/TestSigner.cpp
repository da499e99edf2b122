/*
 * Turns unsigned files into signed ones for the tests. Each format follows the same path: the
 * fields inside the signed part are filled in, those bytes are signed, and the signature is packed
 * with the marker and the certificates into a block that goes behind them. The order matters,
 * because a field changed after signing would no longer match the signature. Scripts and ELF
 * images carry the block as raw bytes, XML documents as Base64 inside a comment.
 */
#include "TestSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "CommonCrypt/CodeSign/CCodeSignTlv.h"
#include "TestPki.h"

namespace codesign_test
{
namespace
{
// Goes from the highest byte down, shifting as it goes: the bytes 34 12 with width 2 give 0x12,
// then 0x1234. A read past the end of the image throws.
std::uint64_t readLittleEndian(const Bytes& bytes, std::size_t at, unsigned width)
{
    if (at + width > bytes.size())
    {
        throw std::runtime_error("ELF image too short");
    }
    std::uint64_t value = 0;
    for (unsigned i = width; i > 0; --i)
    {
        value = (value << 8) | bytes[at + i - 1];
    }
    return value;
}

// The offset and size of the named section of an ELF64 image.
std::pair<std::size_t, std::size_t> findSection(const Bytes& image, const std::string& name)
{
    // Offsets in the ELF64 header: 40 is the position of the section header table, 60 the number
    // of entries, 62 the index of the section that holds the names. Each section header is 64
    // bytes, with the name's offset at 0, the section's file offset at 24 and its size at 32.
    const std::uint64_t table = readLittleEndian(image, 40, 8);
    const std::uint64_t count = readLittleEndian(image, 60, 2);
    const std::uint64_t names = readLittleEndian(image, 62, 2);
    const std::uint64_t namesOffset = readLittleEndian(image, table + names * 64 + 24, 8);
    for (std::uint64_t index = 0; index < count; ++index)
    {
        const std::size_t header = table + index * 64;
        const std::size_t nameAt = namesOffset + readLittleEndian(image, header, 4);
        if (std::strcmp(reinterpret_cast<const char*>(image.data()) + nameAt, name.c_str()) == 0)
        {
            return {readLittleEndian(image, header + 24, 8), readLittleEndian(image, header + 32, 8)};
        }
    }
    throw std::runtime_error("no section " + name);
}

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

// Prints the two 32-bit halves separately, high half first, for a fixed 18 characters: 0x100000002
// becomes "0x0000000100000002".
std::string hex64(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08x%08x", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFU));
    return text;
}

// Overwrites the field behind the first occurrence of marker.
void setField(std::string& text, const std::string& marker, std::string value, std::size_t width)
{
    const std::size_t at = text.find(marker);
    if (at == std::string::npos || value.size() > width)
    {
        throw std::runtime_error("cannot set " + marker);
    }
    value.resize(width, ' ');
    text.replace(at + marker.size(), width, value);
}

// Fills in the fields of a script or XML document and signs its first bytes.
std::string signText(std::string text, const std::string& sizeMarker, const SignRequest& request, Bytes& block)
{
    setField(text, sizeMarker, hex32(static_cast<std::uint32_t>(text.size())), 10);
    setField(text, "VAREK_KL_TIMESTAMP=", hex64(request.timestamp), 18);
    setField(text, "VAREK_KL_OBJNAME=", request.objname, 256);
    const Bytes signature =
        SignSha256(request.signer.keyPem, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    block = SignedBlock(request, signature);
    return text;
}

std::string base64Lines(const Bytes& bytes)
{
    // Four characters for each started group of three bytes, plus one for the terminating zero
    // that EVP_EncodeBlock writes: 114 bytes need 152 + 1. The returned length leaves out the
    // zero, so the resize below drops it.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::string lines;
    for (std::size_t at = 0; at < encoded.size(); at += 76)
    {
        lines += encoded.substr(at, 76);
        // Only a full line gets a line feed. 152 characters give two lines, each ended by one,
        // while a shorter last line is left open.
        if (at + 76 <= encoded.size())
        {
            lines += '\n';
        }
    }
    return lines;
}

// Gives 1234567890 repeated up to 256 characters, the full width of the name field, so leftovers
// of the default are easy to spot.
std::string defaultObjname()
{
    std::string digits;
    for (int i = 1; i <= 256; ++i)
    {
        digits += static_cast<char>('0' + i % 10);
    }
    return digits;
}
} // namespace

// An empty intermediate name gives empty bytes, which SignedBlock takes as the sign to leave that
// attribute out.
Signer Signer::FromPki(const vqc_test::TestPki& pki, const std::string& name, const std::string& intermediate)
{
    return {pki.der(name + ".pem"), intermediate.empty() ? Bytes{} : pki.der(intermediate + ".pem"),
            pki.text(name + ".key")};
}

Signer Signer::WithFreshKey()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    // Each failure leaves pem empty, so both objects are freed in one place before the check that
    // throws. The free functions accept null.
    if (key != nullptr && bio != nullptr &&
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1)
    {
        char* data = nullptr;
        // The pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
        const long length = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    if (pem.empty())
    {
        throw std::runtime_error("key generation failed");
    }
    // 30 00 is an empty DER sequence: well-formed DER, but not a certificate.
    return {{0x30, 0x00}, {}, pem};
}

// Type and length take two bytes each, so a value of 258 bytes gets the length 01 02. A value may
// have at most 65535 bytes, as only the low 16 bits of its size are written.
Bytes EncodeBlock(const std::vector<Attribute>& attributes)
{
    Bytes out;
    for (const Attribute& attribute : attributes)
    {
        out.push_back(static_cast<unsigned char>(attribute.type >> 8));
        out.push_back(static_cast<unsigned char>(attribute.type & 0xFF));
        out.push_back(static_cast<unsigned char>(attribute.value.size() >> 8));
        out.push_back(static_cast<unsigned char>(attribute.value.size() & 0xFF));
        out.insert(out.end(), attribute.value.begin(), attribute.value.end());
    }
    return out;
}

Bytes SignedBlock(const SignRequest& request, const Bytes& signature)
{
    const std::string_view marker = CCodeSignTlv::ms_Cookie;
    // The attribute types are 1 for the marker, 2 for the certificate, 3 for the intermediate and
    // 6 for the signature. Extras come last and may repeat a type, which EncodeBlock writes out as
    // given.
    std::vector<Attribute> attributes = {{1, Bytes(marker.begin(), marker.end())}, {2, request.signer.certificate}};
    if (!request.signer.intermediate.empty())
    {
        attributes.push_back({3, request.signer.intermediate});
    }
    attributes.push_back({6, signature});
    attributes.insert(attributes.end(), request.extraAttributes.begin(), request.extraAttributes.end());
    return EncodeBlock(attributes);
}

Bytes SignSha256(const std::string& keyPem, const unsigned char* data, std::size_t length)
{
    BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    Bytes signature;
    // With a null buffer EVP_DigestSign only reports the size needed. The second call signs, and
    // sets the size actually used.
    if (key != nullptr && context != nullptr && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &size, data, length) == 1)
    {
        signature.resize(size);
        if (EVP_DigestSign(context, signature.data(), &size, data, length) != 1)
        {
            signature.clear();
        }
        signature.resize(size);
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (signature.empty())
    {
        throw std::runtime_error("signing failed");
    }
    return signature;
}

Bytes SignElf(Bytes image, const SignRequest& request)
{
    const auto [timestampAt, timestampSize] = findSection(image, "__timestamp");
    const auto [objnameAt, objnameSize] = findSection(image, "__objname");
    if (timestampSize < 8 || request.objname.size() > objnameSize)
    {
        throw std::runtime_error("sections too small");
    }
    for (unsigned i = 0; i < 8; ++i)
    {
        image[timestampAt + i] = static_cast<unsigned char>(request.timestamp >> (8 * i));
    }
    // Clears the whole section first, so nothing of a longer previous name remains behind the new
    // one.
    std::memset(image.data() + objnameAt, 0, objnameSize);
    std::memcpy(image.data() + objnameAt, request.objname.data(), request.objname.size());
    // The end of the section header table: its offset plus the number of entries times the entry
    // size, at 58 in the header. Cutting here drops whatever followed, so the block starts exactly
    // at this offset.
    const std::size_t signedEnd =
        readLittleEndian(image, 40, 8) + readLittleEndian(image, 60, 2) * readLittleEndian(image, 58, 2);
    image.resize(signedEnd);
    const Bytes block = SignedBlock(request, SignSha256(request.signer.keyPem, image.data(), image.size()));
    image.insert(image.end(), block.begin(), block.end());
    return image;
}

std::string SignScript(std::string script, const SignRequest& request)
{
    Bytes block;
    std::string text = signText(std::move(script), "BASH_BASE_SIZE=", request, block);
    return text + std::string(block.begin(), block.end());
}

std::string SignXml(std::string document, const SignRequest& request)
{
    Bytes block;
    std::string text = signText(std::move(document), "VAREK_KL_BASE_SIZE=", request, block);
    return text + "<!--VAREK_KL_BASE64_SIGNATURE=" + base64Lines(block) + "-->";
}

std::string UnsignedScript(const std::string& body)
{
    // Timestamp and name sit in shell comments, while the length is a plain assignment at the
    // start of a line.
    return "#!/bin/sh\n# VAREK_KL_TIMESTAMP=0x0000000000000000\n# VAREK_KL_OBJNAME=" + defaultObjname() +
           "\nBASH_BASE_SIZE=0x00000000\n" + body;
}

std::string UnsignedXml(const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- VAREK_KL_BASE_SIZE=0x00000000 "
           "VAREK_KL_TIMESTAMP=0x0000000000000000 VAREK_KL_OBJNAME=" +
           defaultObjname() + " -->\n" + root + "\n";
}

} // namespace codesign_test
