#include "CommonCrypt/Certificates/CHashedCADirectory.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "StatusCodes.h"

namespace
{
constexpr std::size_t kHashDigits = 8;

bool isCertFileName(std::string_view name)
{
    return name.find('/') == std::string_view::npos && (name.ends_with(".pem") || name.ends_with(".crt"));
}
} // namespace

CHashedCADirectory::CHashedCADirectory(std::string directory) : m_directory(std::move(directory)) {}

bool CHashedCADirectory::IsHashLinkName(std::string_view name)
{
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return name.size() > kHashDigits + 1 && name[kHashDigits] == '.' &&
           std::all_of(name.begin(), name.begin() + kHashDigits, isHexDigit) &&
           std::all_of(name.begin() + kHashDigits + 1, name.end(), isDigit);
}

long CHashedCADirectory::FilesFor(const X509_NAME* name, std::vector<std::string>& paths) const
{
    int hashed = 0;
    const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
    if (hashed != 1)
    {
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    char linkName[32];
    char target[4096];
    for (unsigned int suffix = 0;; ++suffix)
    {
        std::snprintf(linkName, sizeof(linkName), "%08lx.%u", hash, suffix);
        const std::string link = m_directory + linkName;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target));
        if (length < 0 && errno != EINVAL)
        {
            // The first suffix missing ends the names of this hash.
            return 0;
        }
        // A file under the link's own name, or a link anywhere but to a
        // certificate file beside it, is no file of the directory's.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof(target) &&
            isCertFileName(std::string_view(target, static_cast<std::size_t>(length))))
        {
            paths.push_back(m_directory + std::string(target, static_cast<std::size_t>(length)));
        }
    }
}
