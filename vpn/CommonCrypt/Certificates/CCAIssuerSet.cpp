#include "CommonCrypt/Certificates/CCAIssuerSet.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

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

// Enters one constructed DER element: cursor moves to its content, end to its end.
bool enterElement(const unsigned char*& cursor, const unsigned char*& end)
{
    long length = 0;
    int tag = 0;
    int cls = 0;
    const int kind = ASN1_get_object(&cursor, &length, &tag, &cls, end - cursor);
    if ((kind & 0x80) != 0 || kind != V_ASN1_CONSTRUCTED || length > end - cursor)
    {
        return false;
    }
    end = cursor + length;
    return true;
}

// The subject name of a DER certificate, as its encoded bytes, found without
// decoding the rest of it; empty when the certificate is malformed before it.
std::string_view subjectOf(const unsigned char* der, long length)
{
    const unsigned char* cursor = der;
    const unsigned char* end = der + length;
    if (!enterElement(cursor, end) || !enterElement(cursor, end))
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

// A key of an encoded name that is equal for any two names that X509_NAME_cmp
// finds equal: per relative name, its attributes in sorted order, each its type
// and either its ASCII characters other than white space, lower-cased (a value
// compared in canonical form: what that form keeps of the ASCII part), or its
// tag and bytes. Names with different keys differ; equal keys are compared in
// full. Empty when the name does not parse.
std::string nameKey(std::string_view name)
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

constexpr std::string_view kBeginMarker = "-----BEGIN ";
constexpr std::string_view kEndMarker = "-----END ";

// The first line of text from at on that starts with marker, as PEM reading
// sees its lines; npos when there is none.
std::size_t findLine(std::string_view text, std::string_view marker, std::size_t at)
{
    for (std::size_t found = text.find(marker, at); found != std::string_view::npos;
         found = text.find(marker, found + 1))
    {
        if (found == 0 || text[found - 1] == '\n')
        {
            return found;
        }
    }
    return std::string_view::npos;
}

bool isCertificateBlock(const char* name, bool& trustedForm)
{
    trustedForm = std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
    return trustedForm || std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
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

// The certificate of a block that AddFile accepted, and the block's bytes.
X509* decode(std::string_view text, std::vector<unsigned char>& der)
{
    PemBlock block;
    bool trustedForm = false;
    if (!block.read(text) || !isCertificateBlock(block.name, trustedForm))
    {
        return nullptr;
    }
    der.assign(block.data, block.data + block.length);
    const unsigned char* cursor = block.data;
    return trustedForm ? d2i_X509_AUX(nullptr, &cursor, block.length) : d2i_X509(nullptr, &cursor, block.length);
}
} // namespace

CCAIssuerSet::~CCAIssuerSet()
{
    release(m_entries);
}

void CCAIssuerSet::release(std::vector<Entry>& entries)
{
    for (Entry& entry : entries)
    {
        X509_NAME_free(entry.subject);
    }
    entries.clear();
}

bool CCAIssuerSet::subjectIs(Entry& entry, const X509_NAME* name, const std::string& nameKey)
{
    // A name whose key could not be made is compared in full.
    if (!nameKey.empty() && entry.key != nameKey)
    {
        return false;
    }
    if (entry.subject == nullptr)
    {
        const auto* cursor = reinterpret_cast<const unsigned char*>(entry.subjectDer.data());
        entry.subject = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(entry.subjectDer.size()));
    }
    return entry.subject != nullptr && X509_NAME_cmp(name, entry.subject) == 0;
}

long CCAIssuerSet::AddFile(const std::string& path)
{
    return addFile(path, m_nextPlace++);
}

long CCAIssuerSet::addFile(const std::string& path, std::size_t place)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
    {
        VQC_LOG_DEBUG('E', "BIO_new_file could not read file: %s. Please check file permissions.", path.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    // Read at its size: a system bundle is large, and the buffer is the peak.
    const std::streamoff size = file.tellg();
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));

    std::vector<Entry> added;
    // The blocks new to the set, with the index their entries will have.
    std::map<std::string, std::size_t, std::less<>> addedBlocks;
    // The entries of blocks read before, with this file's place of them.
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> metAgain;
    bool parsed = true;
    ERR_set_mark();
    // Block by block, so that a block read from an earlier file (a bundle
    // repeats the single files) is passed over before it is decoded.
    std::size_t blockPlace = 0;
    std::size_t begin = findLine(text, kBeginMarker, 0);
    while (begin != std::string::npos && parsed)
    {
        const std::size_t end = findLine(text, kEndMarker, begin);
        std::size_t stop = end == std::string::npos ? std::string::npos : text.find('\n', end);
        stop = stop == std::string::npos ? text.size() : stop + 1;
        const std::string_view blockText(text.data() + begin, stop - begin);
        const std::pair<std::size_t, std::size_t> here(place, blockPlace++);
        begin = findLine(text, kBeginMarker, stop);
        if (const auto known = m_blocks.find(blockText); known != m_blocks.end())
        {
            metAgain.emplace_back(known->second, here);
            continue;
        }
        if (addedBlocks.contains(blockText))
        {
            continue;
        }
        PemBlock block;
        if (!block.read(blockText))
        {
            // No block after all (a malformed first line is passed over), or
            // a block whose encoding is broken.
            parsed = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
            continue;
        }
        bool trustedForm = false;
        if (!isCertificateBlock(block.name, trustedForm))
        {
            continue;
        }
        const std::string_view subject = subjectOf(block.data, block.length);
        std::string key = nameKey(subject);
        if (key.empty())
        {
            parsed = false;
            continue;
        }
        // The map's elements keep their place when merged into m_blocks.
        const auto blockEntry = addedBlocks.emplace(blockText, m_entries.size() + added.size()).first;
        added.push_back(Entry{&blockEntry->first, std::string(subject), std::move(key), nullptr, false, here});
    }
    ERR_pop_to_mark();
    if (!parsed)
    {
        release(added);
        VQC_LOG_DEBUG('E', "PEM_X509_INFO_read_bio failed to convert file: %s to X509 certificates.", path.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    // A file read through a link may come before the file a block was first read from.
    for (const auto& [index, at] : metAgain)
    {
        m_entries[index].place = std::min(m_entries[index].place, at);
    }
    m_blocks.merge(addedBlocks);
    m_entries.insert(m_entries.end(), added.begin(), added.end());
    return 0;
}

long CCAIssuerSet::Select(const std::vector<X509*>& chain, STACK_OF(X509) * trusted)
{
    // Each wanted name with its key.
    std::vector<std::pair<const X509_NAME*, std::string>> wanted;
    auto want = [&wanted](const X509_NAME* name)
    {
        const unsigned char* der = nullptr;
        std::size_t length = 0;
        if (X509_NAME_get0_der(name, &der, &length) == 1)
        {
            wanted.emplace_back(name, nameKey({reinterpret_cast<const char*>(der), length}));
        }
    };
    ERR_set_mark();
    for (X509* cert : chain)
    {
        want(X509_get_subject_name(cert));
        want(X509_get_issuer_name(cert));
    }
    ERR_pop_to_mark();
    std::vector<std::vector<unsigned char>> takenDers;
    long result = 0;
    // Each pass looks for the names found by the one before: the issuers of the
    // CA certificates just taken.
    std::size_t from = 0;
    while (from < wanted.size())
    {
        const std::size_t to = wanted.size();
        std::vector<const X509_NAME*> names;
        std::transform(wanted.begin() + static_cast<long>(from), wanted.end(), std::back_inserter(names),
                       [](const auto& name) { return name.first; });
        if (const long linked = addLinkedFiles(names); linked != 0)
        {
            result = linked;
        }
        std::vector<std::size_t> matches;
        for (std::size_t index = 0; index < m_entries.size(); ++index)
        {
            Entry& entry = m_entries[index];
            if (!entry.taken &&
                std::any_of(wanted.begin() + static_cast<long>(from), wanted.begin() + static_cast<long>(to),
                            [&entry](const auto& name) { return subjectIs(entry, name.first, name.second); }))
            {
                matches.push_back(index);
            }
        }
        std::sort(matches.begin(), matches.end(),
                  [this](std::size_t a, std::size_t b) { return m_entries[a].place < m_entries[b].place; });
        for (const std::size_t index : matches)
        {
            Entry& entry = m_entries[index];
            entry.taken = true;
            std::vector<unsigned char> der;
            ERR_set_mark();
            X509* cert = decode(*entry.block, der);
            ERR_pop_to_mark();
            if (cert == nullptr)
            {
                return CERTSTORE_ERROR_CERT_NOT_FOUND;
            }
            if (std::find(takenDers.begin(), takenDers.end(), der) != takenDers.end())
            {
                X509_free(cert);
                continue;
            }
            if (sk_X509_push(trusted, cert) <= 0)
            {
                X509_free(cert);
                return CERTSTORE_ERROR_PROVIDER_ERROR;
            }
            takenDers.push_back(std::move(der));
            want(X509_get_issuer_name(cert));
        }
        from = to;
    }
    return result;
}

void CCAIssuerSet::AddHashedDirectory(CHashedCADirectory directory)
{
    const std::size_t firstPlace = m_nextPlace;
    m_nextPlace += directory.ListingSize();
    for (const auto& [place, path] : directory.UnlinkedFiles())
    {
        // A file that cannot be read adds nothing and says so, as in a scan of the directory.
        static_cast<void>(addFile(path, firstPlace + place));
    }
    m_hashedDirectories.push_back(HashedDirectory{std::move(directory), firstPlace});
}

long CCAIssuerSet::addLinkedFiles(const std::vector<const X509_NAME*>& names)
{
    long result = 0;
    for (const HashedDirectory& hashed : m_hashedDirectories)
    {
        std::vector<CHashedCADirectory::File> files;
        for (const X509_NAME* name : names)
        {
            if (const long status = hashed.directory.FilesFor(name, files); status != 0)
            {
                result = status;
            }
        }
        for (const auto& [place, path] : files)
        {
            if (m_placesRead.insert(hashed.firstPlace + place).second)
            {
                static_cast<void>(addFile(path, hashed.firstPlace + place));
            }
        }
    }
    return result;
}
