#include "CommonCrypt/Certificates/CPemCertificateBlock.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace
{
// Steps over one DER element; false when it is malformed or runs past end.
bool skipElement(const unsigned char*& cursor, const unsigned char* end, int* tag = nullptr, int* cls = nullptr)
{
    const unsigned char* inner = cursor;
    long length = 0;
    int elementTag = 0;
    int elementClass = 0;
    const int kind = ASN1_get_object(&inner, &length, &elementTag, &elementClass, end - cursor);
    if ((kind & 0x80) != 0 || kind == 0x21 || length > end - inner)
    {
        return false;
    }
    if (tag != nullptr)
    {
        *tag = elementTag;
        *cls = elementClass;
    }
    cursor = inner + length;
    return true;
}

// Enters one constructed DER element: cursor moves to its content, end to its
// end. With partial set, bytes holds only the start of the element, which may
// end past end; end then stays.
bool enterElement(const unsigned char*& cursor, const unsigned char*& end, bool partial = false)
{
    long length = 0;
    int tag = 0;
    int cls = 0;
    const int kind = ASN1_get_object(&cursor, &length, &tag, &cls, end - cursor);
    if (partial && kind == (V_ASN1_CONSTRUCTED | 0x80) && length > end - cursor)
    {
        return true;
    }
    if ((kind & 0x80) != 0 || kind != V_ASN1_CONSTRUCTED || length > end - cursor)
    {
        return false;
    }
    end = cursor + length;
    return true;
}

// The subject name of a DER certificate, as its encoded bytes; empty when the
// certificate is malformed before it. With partial set, der may be only the
// certificate's first bytes: empty too when they end before the subject does.
std::string_view subjectOf(const unsigned char* der, long length, bool partial)
{
    const unsigned char* cursor = der;
    const unsigned char* end = der + length;
    if (!enterElement(cursor, end, partial) || !enterElement(cursor, end, partial))
    {
        return {};
    }
    const unsigned char* peek = cursor;
    int tag = 0;
    int cls = 0;
    if (!skipElement(peek, end, &tag, &cls))
    {
        return {};
    }
    if (cls == V_ASN1_CONTEXT_SPECIFIC && tag == 0)
    {
        cursor = peek; // version
    }
    // serial number, signature algorithm, issuer, validity
    for (int i = 0; i < 4; ++i)
    {
        if (!skipElement(cursor, end))
        {
            return {};
        }
    }
    const unsigned char* subject = cursor;
    if (!skipElement(cursor, end))
    {
        return {};
    }
    return {reinterpret_cast<const char*>(subject), static_cast<std::size_t>(cursor - subject)};
}

// The bytes per character of the string types that OpenSSL compares names by in
// their canonical form (converted to UTF-8, ASCII lower-cased, white space
// trimmed and collapsed); 0 for a value compared as it is encoded.
int canonicalWidth(int tag, int cls)
{
    if (cls != V_ASN1_UNIVERSAL)
    {
        return 0;
    }
    switch (tag)
    {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
        return 1;
    case V_ASN1_BMPSTRING:
        return 2;
    case V_ASN1_UNIVERSALSTRING:
        return 4;
    default:
        return 0;
    }
}

// The white space that the canonical form trims and collapses.
bool isCanonicalSpace(unsigned long character)
{
    return character == ' ' || (character >= '\t' && character <= '\r');
}

bool isCertificateBlock(std::string_view name, bool& trustedForm)
{
    trustedForm = name == PEM_STRING_X509_TRUSTED;
    return trustedForm || name == PEM_STRING_X509 || name == PEM_STRING_X509_OLD;
}

// One PEM block read from its text: its name and decoded bytes.
struct PemBlock
{
    ~PemBlock()
    {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // False when the text holds no block (the reason is on OpenSSL's error queue).
    bool read(std::string_view text)
    {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        const bool done = bio != nullptr && PEM_read_bio(bio, &name, &header, &data, &length) == 1;
        BIO_free(bio);
        return done;
    }
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
};

// The characters of base64 text, '=' apart.
constexpr std::array<bool, 256> kBase64 = []
{
    std::array<bool, 256> table{};
    for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
    {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

// Appends to base64 the lines of body from at on until it holds at least want
// characters or the body ends; at moves past the lines taken. False when a line
// is empty or holds other than base64 characters, with '=' only at the end of
// the body.
bool takeLines(std::string_view body, std::size_t& at, std::size_t want, std::string& base64)
{
    while (at < body.size() && base64.size() < want)
    {
        std::size_t lineEnd = body.find('\n', at);
        lineEnd = lineEnd == std::string_view::npos ? body.size() : lineEnd;
        std::string_view line = body.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const bool last = at >= body.size();
        const std::size_t padding = last ? line.size() - std::min(line.find_last_not_of('='), line.size() - 1) - 1 : 0;
        line.remove_suffix(std::min<std::size_t>(padding, 2));
        if (line.empty() ||
            !std::all_of(line.begin(), line.end(), [](char c) { return kBase64[static_cast<unsigned char>(c)]; }))
        {
            return false;
        }
        base64 += line;
        base64.append(std::min<std::size_t>(padding, 2), '=');
    }
    return true;
}

// Base64 characters decoded at first: 768 bytes, past the subject of a usual certificate.
constexpr std::size_t kFirstDecode = 1024;
} // namespace

std::string CPemCertificateBlock::NameKey(std::string_view name)
{
    // Parsing leaves its complaints off OpenSSL's error queue.
    ERR_set_mark();
    const std::string key = keyOf(name);
    ERR_pop_to_mark();
    return key;
}

std::string CPemCertificateBlock::keyOf(std::string_view name)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(name.data());
    const unsigned char* end = cursor + name.size();
    if (!enterElement(cursor, end))
    {
        return {};
    }
    std::string key = "N";
    while (cursor < end)
    {
        const unsigned char* setEnd = end;
        if (!enterElement(cursor, setEnd))
        {
            return {};
        }
        std::vector<std::string> attributes;
        while (cursor < setEnd)
        {
            const unsigned char* attributeEnd = setEnd;
            if (!enterElement(cursor, attributeEnd))
            {
                return {};
            }
            const unsigned char* type = cursor;
            if (!skipElement(cursor, attributeEnd))
            {
                return {};
            }
            std::string attribute(type, cursor);
            const unsigned char* value = cursor;
            long length = 0;
            int tag = 0;
            int cls = 0;
            const int kind = ASN1_get_object(&value, &length, &tag, &cls, attributeEnd - cursor);
            if ((kind & 0x80) != 0 || length > attributeEnd - value)
            {
                return {};
            }
            const int width = kind == V_ASN1_CONSTRUCTED ? 0 : canonicalWidth(tag, cls);
            if (width == 0)
            {
                attribute += "=" + std::string(cursor, value + length);
            }
            else
            {
                attribute += ":";
                for (long at = 0; at + width <= length; at += width)
                {
                    unsigned long character = 0;
                    for (int byte = 0; byte < width; ++byte)
                    {
                        character = (character << 8) | value[at + byte];
                    }
                    if (character < 0x80 && !isCanonicalSpace(character))
                    {
                        attribute += static_cast<char>(std::tolower(static_cast<int>(character)));
                    }
                }
            }
            attributes.push_back(std::move(attribute));
            cursor = attributeEnd;
        }
        std::sort(attributes.begin(), attributes.end());
        key += "S";
        for (const std::string& attribute : attributes)
        {
            key += std::to_string(attribute.size()) + "|" + attribute;
        }
        cursor = setEnd;
    }
    return key;
}

CPemCertificateBlock::Kind CPemCertificateBlock::Read(std::string_view text, std::string& subject, std::string& key)
{
    ERR_set_mark();
    PemBlock block;
    Kind kind = Kind::Other;
    bool trustedForm = false;
    if (!block.read(text))
    {
        // No block after all (a malformed first line is passed over), or a block whose encoding is broken.
        kind = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE ? Kind::Other : Kind::Broken;
    }
    else if (isCertificateBlock(block.name, trustedForm))
    {
        subject = subjectOf(block.data, block.length, false);
        key = keyOf(subject);
        kind = key.empty() ? Kind::Broken : Kind::Certificate;
    }
    ERR_pop_to_mark();
    return kind;
}

std::optional<CPemCertificateBlock::Kind> CPemCertificateBlock::Peek(std::string_view text, std::string& subject,
                                                                     std::string& key)
{
    ERR_set_mark();
    const std::optional<Kind> kind = peek(text, subject, key);
    ERR_pop_to_mark();
    return kind;
}

std::optional<CPemCertificateBlock::Kind> CPemCertificateBlock::peek(std::string_view text, std::string& subject,
                                                                     std::string& key)
{
    constexpr std::string_view kBegin = "-----BEGIN ";
    constexpr std::string_view kEnd = "-----END ";
    constexpr std::string_view kDashes = "-----";
    // The begin line, the body, and the end line that closes the text.
    const std::size_t beginEnd = text.find('\n');
    if (!text.starts_with(kBegin) || beginEnd == std::string_view::npos || !text.ends_with('\n'))
    {
        return std::nullopt;
    }
    const std::string_view beginLine = text.substr(0, beginEnd);
    if (!beginLine.ends_with(kDashes) || beginLine.size() <= kBegin.size() + kDashes.size())
    {
        return std::nullopt;
    }
    const std::string_view name = beginLine.substr(kBegin.size(), beginLine.size() - kBegin.size() - kDashes.size());
    const std::string_view rest = text.substr(beginEnd + 1, text.size() - beginEnd - 2);
    const std::size_t endStart = rest.rfind('\n');
    if (endStart == std::string_view::npos ||
        rest.substr(endStart + 1) != std::string(kEnd).append(name).append(kDashes))
    {
        return std::nullopt;
    }
    const std::string_view body = rest.substr(0, endStart);
    bool trustedForm = false;
    if (!isCertificateBlock(name, trustedForm))
    {
        return Kind::Other;
    }
    std::string base64;
    std::size_t at = 0;
    for (std::size_t want = kFirstDecode;; want = body.size())
    {
        if (!takeLines(body, at, want, base64))
        {
            return std::nullopt;
        }
        const bool whole = at >= body.size();
        const std::size_t decoded = whole ? base64.size() : base64.size() / 4 * 4;
        if ((whole && base64.size() % 4 != 0) || (!whole && base64.find('=') != std::string::npos))
        {
            return std::nullopt;
        }
        std::vector<unsigned char> der(decoded / 4 * 3);
        const int length = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                           static_cast<int>(decoded));
        if (length < 0)
        {
            return std::nullopt;
        }
        if (const std::string_view found = subjectOf(der.data(), length, !whole); !found.empty())
        {
            subject = found;
            key = keyOf(subject);
            return key.empty() ? std::nullopt : std::optional(Kind::Certificate);
        }
        if (whole)
        {
            return std::nullopt;
        }
    }
}

X509* CPemCertificateBlock::Decode(std::string_view text, std::vector<unsigned char>& der)
{
    ERR_set_mark();
    PemBlock block;
    bool trustedForm = false;
    X509* cert = nullptr;
    if (block.read(text) && isCertificateBlock(block.name, trustedForm))
    {
        der.assign(block.data, block.data + block.length);
        const unsigned char* cursor = block.data;
        cert = trustedForm ? d2i_X509_AUX(nullptr, &cursor, block.length) : d2i_X509(nullptr, &cursor, block.length);
    }
    ERR_pop_to_mark();
    return cert;
}
