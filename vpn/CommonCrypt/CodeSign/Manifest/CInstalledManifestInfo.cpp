/*
 * Reads a component manifest into a list in memory, answers lookups from that list and writes it
 * back as one file. Both constructors end in the loader, which drives a bounded reader through
 * header and records and passes kept records to AddInstalledEntry. That method and
 * RemoveInstalledEntry change only the list, so edits reach the disk when WriteFile is called.
 * Loader and writer must agree on record order and text encoding.
 */
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CBinaryFile.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "StatusCodes.h"

namespace
{
constexpr std::uint32_t kWrittenMajor = 1;
constexpr std::uint32_t kWrittenMinor = 0;
constexpr const char* kCoreComponent = "VPNCore";

// Used on both sides: the loader stores only these types and WriteFile writes only these, so an
// entry added by hand with another type stays in memory but never reaches the file.
bool isKeptType(ManifestFileType type)
{
    return type == 1 || type == 2 || type == 4 || type == 13 || type == 17 || type == 18;
}

// These records are still read in full; being listed here only spares them the unknown-type
// warning.
bool isDroppedType(ManifestFileType type)
{
    return type == 3 || type == 5 || (type >= 8 && type <= 11);
}

// Reads the manifest's words and texts, keeping count of what remains of the
// file so that no length taken from the file reserves more than is there.
class ManifestReader
{
public:
    enum class Result
    {
        Read,
        Ended, // the file ended before the item
        Failed,
    };

    // size must count the bytes from the stream's current position to its end, since every later
    // bound is checked against it.
    ManifestReader(std::istream& in, std::uint64_t size) : m_in(in), m_remaining(size) {}

    // Sets value only on Read. The bytes are assembled lowest first, whatever the host's byte
    // order: 0D 00 00 00 gives 13.
    Result word(std::uint32_t& value)
    {
        unsigned char bytes[4] = {};
        const Result result = read(bytes, sizeof(bytes));
        if (result == Result::Read)
        {
            value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                    static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        }
        return result;
    }

    // A length and that many bytes; the text ends at its first NUL, its last byte
    // never counts. False (logged) for a missing length, a length of 0 or one past
    // the end of the file, and a short read.
    bool text(std::string& value)
    {
        std::uint32_t length = 0;
        // The length is checked before the buffer is allocated, so a corrupt word such as
        // 0xFFFFFFFF in a small file fails here instead of reserving about 4 GB.
        if (word(length) != Result::Read || length == 0 || length > m_remaining)
        {
            failed();
            return false;
        }
        std::string bytes(length, '\0');
        if (read(reinterpret_cast<unsigned char*>(bytes.data()), length) != Result::Read)
        {
            failed();
            return false;
        }
        // Drops the final byte, then cuts at the first NUL left: length 4 with "1.2" and a NUL
        // gives "1.2", and length 1 gives an empty text.
        bytes.resize(length - 1);
        value = bytes.substr(0, bytes.find('\0'));
        return true;
    }

    void failed() const
    {
        VQC_LOG_RETURN_CODE_AS("readManifestData", 'E', "CInstalledManifestInfo::readManifestData",
                               GLOBAL_ERROR_BAD_PARAMETER, nullptr, nullptr);
    }

private:
    Result read(unsigned char* bytes, std::uint64_t count)
    {
        // Checked before the stream is touched, so one to three stray bytes after the last record
        // count as Ended, not as a read error.
        if (count > m_remaining)
        {
            return Result::Ended;
        }
        if (!m_in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count)))
        {
            // errno is copied first because the logging calls may change it.
            const int error = errno;
            VQC_LOG_RETURN_CODE_AS("readManifestData", 'E', "fstream::read", error, nullptr, "%s",
                                   std::strerror(error));
            return Result::Failed;
        }
        // Cannot wrap below zero, as count was compared with m_remaining above.
        m_remaining -= count;
        return Result::Read;
    }

    std::istream& m_in;
    std::uint64_t m_remaining;
};

void appendWord(std::string& out, std::uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i)
    {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The stored length includes the NUL, as ManifestReader::text expects: "1.2" is written as the
// word 4 followed by four bytes.
void appendText(std::string& out, const std::string& text)
{
    appendWord(out, static_cast<std::uint32_t>(text.size() + 1));
    out += text;
    out += '\0';
}
} // namespace

CInstalledManifestInfo::CInstalledManifestInfo(eManifestDataPath which)
    : CInstalledManifestInfo(
          std::string(which == MANIFEST_DATA_PATH_LEGACY ? kLegacyInstallDirectory : kCurrentInstallDirectory) + "/" +
          kManifestFileName)
{
}

CInstalledManifestInfo::CInstalledManifestInfo(std::string manifestPath) : m_path(std::move(manifestPath))
{
    loadInstalledFileData();
}

void CInstalledManifestInfo::loadInstalledFileData()
{
    m_entries.clear();
    if (!fileExists(m_path))
    {
        return;
    }
    // Opening at the end lets tellg give the file size, which becomes the reader's limit; seekg
    // then returns to the header.
    std::ifstream file(m_path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open())
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "fstream::open", error, nullptr, "%s", std::strerror(error));
        return;
    }
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size < 0 || !file)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "fstream::open", error, nullptr, "%s", std::strerror(error));
        return;
    }
    ManifestReader reader(file, static_cast<std::uint64_t>(size));
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    if (reader.word(major) != ManifestReader::Result::Read || reader.word(minor) != ManifestReader::Result::Read)
    {
        reader.failed();
        return;
    }
    // Any minor is accepted with major 0, but only minor 0 with major 1, so 0.7 loads and 1.1
    // leaves the list empty.
    if (major != 0 && !(major == 1 && minor == 0))
    {
        VQC_LOG_DEBUG('W', "Unsupported manifest version");
        return;
    }
    for (;;)
    {
        ManifestFileType type = 0;
        const ManifestReader::Result result = reader.word(type);
        if (result == ManifestReader::Result::Ended)
        {
            // A file that ends within or at a type keeps its whole records.
            return;
        }
        if (result == ManifestReader::Result::Failed)
        {
            reader.failed();
            m_entries.clear();
            return;
        }
        if (!isKeptType(type) && !isDroppedType(type))
        {
            VQC_LOG_DEBUG('W', "Unknown file type %d", static_cast<int>(type));
        }
        std::string version;
        std::string name;
        // Version comes before name. Both are consumed even for types that are not kept, because
        // the next record's type starts right after them.
        if (!reader.text(version) || !reader.text(name))
        {
            m_entries.clear();
            return;
        }
        if (isKeptType(type))
        {
            // Going through AddInstalledEntry merges repeated names: the last record's type and
            // version win, at the first one's position.
            AddInstalledEntry(name, type, version);
        }
    }
}

void CInstalledManifestInfo::AddInstalledEntry(const std::string& name, ManifestFileType type,
                                               const std::string& version)
{
    // This search keeps names unique in the list, so the lookups below can stop at their first
    // match.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&name](const InstalledManifestEntry& entry) { return entry.FileIdEquals(name); });
    if (found != m_entries.end())
    {
        found->type = type;
        found->version = version;
        return;
    }
    m_entries.push_back({name, type, version});
}

void CInstalledManifestInfo::RemoveInstalledEntry(const std::string& name)
{
    std::erase_if(m_entries, [&name](const InstalledManifestEntry& entry) { return entry.FileIdEquals(name); });
}

std::vector<std::pair<std::string, std::string>> CInstalledManifestInfo::GetInstalledEntries() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const InstalledManifestEntry& entry : m_entries)
    {
        entries.emplace_back(entry.name, entry.version);
    }
    return entries;
}

std::string CInstalledManifestInfo::GetInstalledVersion(const std::string& name) const
{
    for (const InstalledManifestEntry& entry : m_entries)
    {
        if (entry.FileIdEquals(name))
        {
            return entry.version;
        }
    }
    return {};
}

// Since 0 also means "not found", an entry added with type 0 looks the same as a missing one.
ManifestFileType CInstalledManifestInfo::GetInstalledType(const std::string& name) const
{
    for (const InstalledManifestEntry& entry : m_entries)
    {
        if (entry.FileIdEquals(name))
        {
            return entry.type;
        }
    }
    return 0;
}

long CInstalledManifestInfo::WriteFile() const
{
    if (m_entries.empty())
    {
        // A file that is already gone counts as removed; any other removal failure is logged, yet
        // the result is still 0.
        if (std::remove(m_path.c_str()) != 0 && errno != ENOENT)
        {
            VQC_LOG_RETURN_CODE('E', "remove", errno, nullptr, "%s", m_path.c_str());
        }
        return 0;
    }
    std::string contents;
    appendWord(contents, kWrittenMajor);
    appendWord(contents, kWrittenMinor);
    for (const InstalledManifestEntry& entry : m_entries)
    {
        // Skipped entries do not fail the write. If all are skipped, the file holds just the
        // 8-byte header, which loads as an empty list.
        if (!isKeptType(entry.type))
        {
            continue;
        }
        if (entry.name.empty() || entry.version.empty())
        {
            VQC_LOG_RETURN_CODE_AS("writeManifestData", 'E', "CInstalledManifestInfo::writeManifestData",
                                   GLOBAL_ERROR_BAD_PARAMETER, nullptr, "Entry \"%s\" has no name or no version",
                                   entry.name.c_str());
            continue;
        }
        // Type, version, name: the same order in which loadInstalledFileData reads them.
        appendWord(contents, entry.type);
        appendText(contents, entry.version);
        appendText(contents, entry.name);
    }
    const long status = CBinaryFile::Write(m_path, reinterpret_cast<const unsigned char*>(contents.data()),
                                           static_cast<unsigned int>(contents.size()));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("writeManifestData", 'E', "CBinaryFile::Write", status, nullptr, "%s", m_path.c_str());
        // The detailed status goes only to the log; callers get one general code.
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}

std::string CInstalledManifestInfo::GetLocalUpdateTxtVersion()
{
    std::ifstream file(std::string(kCurrentInstallDirectory) + "/" + kUpdateFileName);
    std::string line;
    if (!file.is_open() || !std::getline(file, line))
    {
        return {};
    }
    // A first line of " 5,1,2 " becomes "5.1.2"; anything from a NUL onwards is cut before
    // trimming.
    std::replace(line.begin(), line.end(), ',', '.');
    return CStringUtils::removeLeadingAndTrailingWhitespaces(line.substr(0, line.find('\0')));
}

bool CInstalledManifestInfo::IsInstalledVersionCorvaxOrEarlier()
{
    // Loads the legacy manifest from disk on each call. A missing or unreadable file leaves no
    // entries, so the answer is then false.
    return !CInstalledManifestInfo(MANIFEST_DATA_PATH_LEGACY).GetInstalledVersion(kCoreComponent).empty();
}
