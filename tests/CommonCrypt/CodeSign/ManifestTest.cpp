/*
 * Checks how a manifest is loaded from bytes, changed in memory and written back. The helpers
 * word, text and record build the stored form independently of the tested class. Loading tests
 * feed such bytes to it, and the writing test compares the file with them before reading it back.
 * Each test has its own temporary folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "LogCapture.h"
#include "StatusCodes.h"
#include "TempFolder.h"

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// Lowest byte first, so text("4.0") is 04 00 00 00 followed by the characters and a NUL.
std::string word(std::uint32_t value)
{
    std::string bytes;
    for (unsigned i = 0; i < 4; ++i)
    {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// A stored text: its length with the NUL, its bytes and the NUL.
std::string text(const std::string& value)
{
    return word(static_cast<std::uint32_t>(value.size() + 1)) + value + '\0';
}

// The stored order is type, version, name, whereas AddInstalledEntry takes the name first.
std::string record(std::uint32_t type, const std::string& version, const std::string& name)
{
    return word(type) + text(version) + text(name);
}

// Eight bytes: version 1.0 as two words.
const std::string kHeader = word(1) + word(0);

class Manifest : public testing::Test
{
protected:
    // Uses the same file name for each load; the loaded object is what the tests examine.
    CInstalledManifestInfo load(const std::string& contents) const
    {
        return CInstalledManifestInfo(m_folder.write("VPNManifest.dat", contents));
    }

    codesign_test::TempFolder m_folder;
};

TEST_F(Manifest, LoadsWhatTheFileHolds)
{
    // Types 17 and 1 are kept on loading, 3 is known but dropped, and 7 is unknown.
    const std::string core = record(17, "5.1.2", "VPNCore");
    const std::string dropped = record(3, "1", "Dropped");
    const std::string posture = record(1, "4.0", "Posture");
    const std::string unknown = record(7, "9", "Unknown");
    // A file that breaks off inside a record loads as empty, even if whole records came before. Up
    // to three stray bytes where a type should start are just the end, and earlier records stay. A
    // text ends at its first NUL and its last byte never counts, so "4.0X" with length 4 reads as
    // 4.0. A repeated name takes the new version but keeps its first place.
    const struct
    {
        const char* name;
        std::string contents;
        Entries expected;
    } cases[] = {
        {"kept records around a dropped one",
         kHeader + core + dropped + posture,
         {{"VPNCore", "5.1.2"}, {"Posture", "4.0"}}},
        {"an unknown type is skipped with its texts",
         kHeader + core + unknown + posture,
         {{"VPNCore", "5.1.2"}, {"Posture", "4.0"}}},
        {"header 0.7 reads like 1.0", word(0) + word(7) + core, {{"VPNCore", "5.1.2"}}},
        {"header 1.1", word(1) + word(1) + core, {}},
        {"header 2.0", word(2) + word(0) + core, {}},
        {"a short header", kHeader.substr(0, 6), {}},
        {"only a header", kHeader, {}},
        {"ends after a whole record", kHeader + core + posture, {{"VPNCore", "5.1.2"}, {"Posture", "4.0"}}},
        {"ends after three bytes of a type", kHeader + core + word(1).substr(0, 3), {{"VPNCore", "5.1.2"}}},
        {"ends inside a text", kHeader + core + posture.substr(0, posture.size() - 2), {}},
        {"ends before a text's length", kHeader + core + word(1), {}},
        {"a text of length 0", kHeader + core + word(1) + word(0) + text("x"), {}},
        {"a text longer than the file", kHeader + core + word(1) + word(0xFFFFFFF0) + "abc", {}},
        {"a version with bytes after its NUL",
         kHeader + word(1) + word(6) + std::string("4.0\0zz", 6) + text("A"),
         {{"A", "4.0"}}},
        {"a last byte that is no NUL", kHeader + word(1) + word(4) + "4.0X" + text("A"), {{"A", "4.0"}}},
        {"a later record of the same name",
         kHeader + core + posture + record(18, "6.0", "VPNCore"),
         {{"VPNCore", "6.0"}, {"Posture", "4.0"}}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(load(c.contents).GetInstalledEntries(), c.expected) << c.name;
    }

    const CInstalledManifestInfo replaced = load(kHeader + core + record(18, "6.0", "VPNCore"));
    EXPECT_EQ(replaced.GetInstalledType("VPNCore"), 18u);
    EXPECT_EQ(replaced.GetInstalledType("vpncore"), 0u) << "names are case-sensitive";
    // A missing file is no error and loads as an empty manifest.
    EXPECT_EQ(CInstalledManifestInfo(m_folder.path("missing")).GetInstalledEntries(), Entries{});
}

TEST_F(Manifest, UnsupportedVersionAndUnknownTypesAreLogged)
{
    // Must exist before the loads, since the messages are logged while they run.
    vqc_test::LogCapture log;
    static_cast<void>(load(word(1) + word(1)));
    static_cast<void>(load(kHeader + record(12, "1", "X")));
    EXPECT_EQ(log.count("Unsupported manifest version"), 1u);
    EXPECT_EQ(log.count("Unknown file type 12"), 1u);
}

TEST_F(Manifest, WritesKeptEntriesAndReadsThemBack)
{
    CInstalledManifestInfo manifest(m_folder.path("VPNManifest.dat"));
    manifest.AddInstalledEntry("VPNCore", 17, "5.1.2");
    manifest.AddInstalledEntry("Dropped", 3, "1");
    manifest.AddInstalledEntry("NoVersion", 1, "");
    manifest.AddInstalledEntry("Posture", 2, "4.0");
    // Adding a known name again replaces its type and version but keeps its place, so VPNCore is
    // still first below.
    manifest.AddInstalledEntry("VPNCore", 18, "5.2");
    EXPECT_EQ(manifest.GetInstalledEntries(),
              (Entries{{"VPNCore", "5.2"}, {"Dropped", "1"}, {"NoVersion", ""}, {"Posture", "4.0"}}));
    // A dropped type is held in memory like any other; it is left out only when the file is
    // written.
    EXPECT_EQ(manifest.GetInstalledType("Dropped"), 3u);
    ASSERT_EQ(manifest.WriteFile(), 0);
    EXPECT_EQ(m_folder.read("VPNManifest.dat"), kHeader + record(18, "5.2", "VPNCore") + record(2, "4.0", "Posture"))
        << "a dropped type and an empty version are not stored";
    EXPECT_EQ(CInstalledManifestInfo(m_folder.path("VPNManifest.dat")).GetInstalledEntries(),
              (Entries{{"VPNCore", "5.2"}, {"Posture", "4.0"}}));

    manifest.RemoveInstalledEntry("VPNCore");
    // An unknown name gives the same empty text as an entry without a version, so this result
    // alone cannot tell them apart.
    EXPECT_EQ(manifest.GetInstalledVersion("VPNCore"), "");
    // Takes out the remaining entries, including the two that were never stored, so that the
    // manifest is empty.
    for (const char* name : {"Dropped", "NoVersion", "Posture"})
    {
        manifest.RemoveInstalledEntry(name);
    }
    ASSERT_EQ(manifest.WriteFile(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("VPNManifest.dat"))) << "no entries: no file";
    EXPECT_EQ(manifest.WriteFile(), 0) << "nothing to remove";

    CInstalledManifestInfo unwritable(m_folder.path("missing/VPNManifest.dat"));
    // The entry is needed: an empty manifest writes no file, so the missing folder would not cause
    // a failure.
    unwritable.AddInstalledEntry("VPNCore", 17, "1");
    EXPECT_EQ(unwritable.WriteFile(), GLOBAL_ERROR_UNEXPECTED);
}

} // namespace
