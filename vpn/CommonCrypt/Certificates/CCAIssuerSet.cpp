#include "CommonCrypt/Certificates/CCAIssuerSet.h"

#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/Certificates/CPemCertificateBlock.h"
#include "StatusCodes.h"

namespace
{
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

// Calls visit with the text of each PEM block of text, as PEM reading finds
// them, until it returns false.
template <typename Visit> void forEachBlock(std::string_view text, Visit visit)
{
    std::size_t begin = findLine(text, kBeginMarker, 0);
    while (begin != std::string_view::npos)
    {
        const std::size_t end = findLine(text, kEndMarker, begin);
        std::size_t stop = end == std::string_view::npos ? std::string_view::npos : text.find('\n', end);
        stop = stop == std::string_view::npos ? text.size() : stop + 1;
        const std::string_view blockText = text.substr(begin, stop - begin);
        begin = findLine(text, kBeginMarker, stop);
        if (!visit(blockText))
        {
            return;
        }
    }
}

// The text of a file; false (logged) when it cannot be read.
bool readText(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
    {
        VQC_LOG_DEBUG('E', "BIO_new_file could not read file: %s. Please check file permissions.", path.c_str());
        return false;
    }
    // Read at its size: a system bundle is large, and the buffer is the peak.
    const std::streamoff size = file.tellg();
    text.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return true;
}

void logUnreadable(const std::string& path)
{
    VQC_LOG_DEBUG('E', "PEM_X509_INFO_read_bio failed to convert file: %s to X509 certificates.", path.c_str());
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

long CCAIssuerSet::AddFile(const std::string& path, bool peek)
{
    return addFile(path, m_nextPlace++, peek);
}

long CCAIssuerSet::addFile(const std::string& path, std::size_t place, bool peek)
{
    std::string text;
    if (!readText(path, text))
    {
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    if (peek && addPeeked(path, text, place))
    {
        return 0;
    }
    std::vector<Entry> added;
    // The blocks new to the set, with the index their entries will have.
    std::map<std::string, std::size_t, std::less<>> addedBlocks;
    // The entries of blocks read before, with this file's place of them.
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> metAgain;
    bool parsed = true;
    std::size_t blockPlace = 0;
    // Block by block, so that a block read from an earlier file (a bundle
    // repeats the single files) is passed over before it is decoded.
    forEachBlock(text,
                 [&](std::string_view blockText)
                 {
                     const std::pair<std::size_t, std::size_t> here(place, blockPlace++);
                     if (const auto known = m_blocks.find(blockText); known != m_blocks.end())
                     {
                         metAgain.emplace_back(known->second, here);
                         return true;
                     }
                     if (addedBlocks.contains(blockText))
                     {
                         return true;
                     }
                     std::string subject;
                     std::string key;
                     const CPemCertificateBlock::Kind kind = CPemCertificateBlock::Read(blockText, subject, key);
                     if (kind == CPemCertificateBlock::Kind::Certificate)
                     {
                         // The map's elements keep their place when merged into m_blocks.
                         const auto block = addedBlocks.emplace(blockText, m_entries.size() + added.size()).first;
                         added.push_back(Entry{block->first, std::move(subject), std::move(key), nullptr, false, here});
                     }
                     parsed = kind != CPemCertificateBlock::Kind::Broken;
                     return parsed;
                 });
    if (!parsed)
    {
        release(added);
        logUnreadable(path);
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

bool CCAIssuerSet::addPeeked(const std::string& path, std::string& text, std::size_t place)
{
    auto file = std::make_unique<PeekedFile>(PeekedFile{path, std::move(text)});
    std::vector<Entry> added;
    bool plain = true;
    std::size_t blockPlace = 0;
    forEachBlock(file->text,
                 [&](std::string_view blockText)
                 {
                     const std::pair<std::size_t, std::size_t> here(place, blockPlace++);
                     std::string subject;
                     std::string key;
                     const auto kind = CPemCertificateBlock::Peek(blockText, subject, key);
                     plain = kind.has_value();
                     if (kind == CPemCertificateBlock::Kind::Certificate)
                     {
                         added.push_back(Entry{blockText, std::move(subject), std::move(key), nullptr, false, here,
                                               m_peekedFiles.size()});
                     }
                     return plain;
                 });
    if (!plain)
    {
        text = std::move(file->text);
        return false;
    }
    m_peekedFiles.push_back(std::move(file));
    m_entries.insert(m_entries.end(), added.begin(), added.end());
    return true;
}

bool CCAIssuerSet::readsWhole(std::size_t peekedFile)
{
    PeekedFile& file = *m_peekedFiles[peekedFile];
    if (!file.checked)
    {
        file.checked = true;
        forEachBlock(file.text,
                     [&file](std::string_view blockText)
                     {
                         std::string subject;
                         std::string key;
                         file.whole =
                             CPemCertificateBlock::Read(blockText, subject, key) != CPemCertificateBlock::Kind::Broken;
                         return file.whole;
                     });
        if (!file.whole)
        {
            logUnreadable(file.path);
            // Such a file adds nothing.
            for (Entry& entry : m_entries)
            {
                entry.taken = entry.taken || entry.peekedFile == peekedFile;
            }
        }
    }
    return file.whole;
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
            wanted.emplace_back(name, CPemCertificateBlock::NameKey({reinterpret_cast<const char*>(der), length}));
        }
    };
    for (X509* cert : chain)
    {
        want(X509_get_subject_name(cert));
        want(X509_get_issuer_name(cert));
    }
    std::vector<std::vector<unsigned char>> takenDers;
    // Each pass looks for the names found by the one before: the issuers of the
    // CA certificates just taken.
    std::size_t from = 0;
    while (from < wanted.size())
    {
        const std::size_t to = wanted.size();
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
        // A peeked file counts only when every block of it reads.
        std::erase_if(matches,
                      [this](std::size_t index)
                      {
                          const std::size_t file = m_entries[index].peekedFile;
                          return file != kNotPeeked && !readsWhole(file);
                      });
        std::sort(matches.begin(), matches.end(),
                  [this](std::size_t a, std::size_t b) { return m_entries[a].place < m_entries[b].place; });
        for (const std::size_t index : matches)
        {
            Entry& entry = m_entries[index];
            entry.taken = true;
            std::vector<unsigned char> der;
            X509* cert = CPemCertificateBlock::Decode(entry.block, der);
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
    return 0;
}
