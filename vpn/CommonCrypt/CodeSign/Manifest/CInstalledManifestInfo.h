#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Which install directory's manifest to open: 1 the legacy one
// ("/opt/varek/kestrelink"), anything else the current one ("/opt/varek/qorvelclient").
enum eManifestDataPath : int
{
    MANIFEST_DATA_PATH_CURRENT = 0,
    MANIFEST_DATA_PATH_LEGACY = 1,
};

// The kind of a manifest entry, 0 to 18. Kept and written: 1, 2, 4, 13, 17, 18.
// Read and dropped: 3, 5, 8, 9, 10, 11. Any other value is unknown.
using ManifestFileType = std::uint32_t;

// The installed-components manifest "VPNManifest.dat" of an install directory,
// loaded once when the object is made, and the installed version of "update.txt".
//
// File layout, every integer unsigned 32-bit little-endian: major version (1),
// minor version (0), then records up to the end of the file: type, n, n bytes of
// version text with its NUL, m, m bytes of name with its NUL (n, m at least 1; a
// text ends at its first NUL and its last byte counts as NUL whatever it holds).
// Headers 0.x and 1.0 are read. A record of an unknown type is skipped with a
// warning, its two texts with it.
//
// Loading never fails as a whole: a missing file gives no entries; an unsupported
// header, a failed text (length 0, or longer than what remains) or a read error
// gives no entries at all; a file that ends within or right at the start of a
// type keeps every whole record read so far. Nothing is locked: an object belongs
// to its caller.
class CInstalledManifestInfo
{
public:
    struct InstalledManifestEntry
    {
        std::string name; // the component's file id
        ManifestFileType type = 0;
        std::string version;

        // Entries are told apart by name: exact, case-sensitive.
        bool FileIdEquals(const std::string& other) const { return name == other; }
    };

    static constexpr const char* kCurrentInstallDirectory = "/opt/varek/qorvelclient";
    static constexpr const char* kLegacyInstallDirectory = "/opt/varek/kestrelink";
    static constexpr const char* kManifestFileName = "VPNManifest.dat";
    static constexpr const char* kUpdateFileName = "update.txt";

    // The manifest of that install directory.
    explicit CInstalledManifestInfo(eManifestDataPath which);
    // The manifest at that path.
    explicit CInstalledManifestInfo(std::string manifestPath);

    // Updates the first entry of that name in place, or appends a new one.
    void AddInstalledEntry(const std::string& name, ManifestFileType type, const std::string& version);
    // Removes every entry of that name.
    void RemoveInstalledEntry(const std::string& name);
    // (name, version) of every entry, in list order.
    std::vector<std::pair<std::string, std::string>> GetInstalledEntries() const;
    // Of the first entry with that name: its version (empty when none), its type (0 when none).
    std::string GetInstalledVersion(const std::string& name) const;
    ManifestFileType GetInstalledType(const std::string& name) const;

    // Writes the entries of kept types, replacing the file whole; an entry with an
    // empty name or version cannot be stored and is skipped (logged). Without
    // entries the file is removed. 0, or GLOBAL_ERROR_UNEXPECTED when the file
    // cannot be written.
    [[nodiscard]] long WriteFile() const;

    // The first line of the current install's "update.txt", ',' read as '.',
    // without surrounding white space; empty when it cannot be read.
    static std::string GetLocalUpdateTxtVersion();
    // True when the legacy install's manifest lists "VPNCore" with a non-empty version.
    static bool IsInstalledVersionCorvaxOrEarlier();

private:
    void loadInstalledFileData();

    std::string m_path;
    std::vector<InstalledManifestEntry> m_entries;
};
