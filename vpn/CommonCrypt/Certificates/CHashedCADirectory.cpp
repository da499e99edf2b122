/*
 * Indexes the symbolic links of a CA directory by the subject hash their names spell, so that
 * files can be picked by X509 name without parsing the rest. The constructor does all the disk
 * access: it collects the certificate file names, follows each hash link to one of them, and keeps
 * those no link reached in m_unlinked. FilesFor then only hashes the name and reads m_links.
 */
#include "CommonCrypt/Certificates/CHashedCADirectory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "StatusCodes.h"

namespace
{
constexpr std::size_t kHashDigits = 8;

bool isCertFileName(std::string_view name)
{
    return name.ends_with(".pem") || name.ends_with(".crt");
}

// A link name's hash and suffix as OpenSSL's lookup spells them: eight
// lower-case hex digits, a dot, a decimal number without leading zeros.
struct LinkName
{
    unsigned long hash = 0;
    unsigned int suffix = 0;
};

// Takes 0a1b2c3d.0 as hash 0x0a1b2c3d, suffix 0. It refuses 0a1b2c3d.01 for the leading zero and
// 0a1b2c3d.r0 because from_chars finds no digit at the r.
std::optional<LinkName> parseLinkName(std::string_view name)
{
    const auto isLowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.' ||
        !std::all_of(name.begin(), name.begin() + kHashDigits, isLowerHex))
    {
        return std::nullopt;
    }
    const std::string_view suffix = name.substr(kHashDigits + 1);
    if (suffix.size() > 1 && suffix.front() == '0')
    {
        return std::nullopt;
    }
    LinkName parsed;
    const auto [hashEnd, hashError] = std::from_chars(name.data(), name.data() + kHashDigits, parsed.hash, 16);
    const auto [suffixEnd, suffixError] =
        std::from_chars(suffix.data(), suffix.data() + suffix.size(), parsed.suffix, 10);
    if (hashError != std::errc() || suffixError != std::errc() || suffixEnd != suffix.data() + suffix.size())
    {
        return std::nullopt;
    }
    return parsed;
}
} // namespace

CHashedCADirectory::CHashedCADirectory(std::string directory, const std::vector<std::string>& names,
                                       const std::vector<unsigned char>& types)
    : m_directory(std::move(directory)), m_listingSize(names.size())
{
    // The keys are views into names, so they are good only during this constructor; the members
    // get copied strings.
    std::unordered_map<std::string_view, std::size_t> certFiles;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        if (isCertFileName(names[i]))
        {
            certFiles.emplace(names[i], i);
        }
    }
    std::vector<bool> linked(names.size(), false);
    char target[4096];
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::optional<LinkName> link = parseLinkName(names[i]);
        if (!link)
        {
            continue;
        }
        bool isLink = types[i] == DT_LNK;
        // Some file systems report no entry type. lstat is needed here because stat would follow
        // the link and describe its target.
        if (types[i] == DT_UNKNOWN)
        {
            struct stat info = {};
            isLink = lstat((m_directory + names[i]).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        }
        if (!isLink)
        {
            // One hash-named entry that is no link disqualifies the directory: m_hashed stays
            // false and m_unlinked empty.
            m_links.clear();
            return;
        }
        const ssize_t length = ::readlink((m_directory + names[i]).c_str(), target, sizeof(target));
        // readlink adds no terminator and cuts a long target silently, so a result that fills the
        // buffer may be incomplete and is skipped.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(target))
        {
            continue;
        }
        // A link anywhere but to a certificate file beside it leads to no file of the directory's.
        const auto file = certFiles.find(std::string_view(target, static_cast<std::size_t>(length)));
        if (file != certFiles.end())
        {
            m_links[link->hash][link->suffix] = File(file->second, m_directory + names[file->second]);
            linked[file->second] = true;
        }
    }
    m_hashed = !m_links.empty();
    for (const auto& [name, place] : certFiles)
    {
        if (!linked[place])
        {
            m_unlinked.emplace_back(place, m_directory + std::string(name));
        }
    }
    // The map yields its entries in no fixed order; sorting the pairs by place restores listing
    // order.
    std::sort(m_unlinked.begin(), m_unlinked.end());
}

long CHashedCADirectory::FilesFor(const X509_NAME* name, std::vector<File>& files) const
{
    int hashed = 0;
    const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
    if (hashed != 1)
    {
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    if (const auto links = m_links.find(hash); links != m_links.end())
    {
        for (const auto& link : links->second)
        {
            files.push_back(link.second);
        }
    }
    return 0;
}
