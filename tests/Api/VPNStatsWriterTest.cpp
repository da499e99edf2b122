/*
 * Checks the text file that a VPNStatsWriter exports, by comparing it with the same text built
 * inside the test. The fixture gives each test its own scratch directory, made before the body and
 * deleted after it, and a default-built record on which the writers are constructed. The order
 * expected in the file is the record's stream form, the OS version, the interfaces and, at the
 * very end, the routes.
 */
#include "Api/Model/VPNStatsWriter.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Api/Model/VPNStats.h"
#include "StatusCodes.h"

namespace
{
namespace fs = std::filesystem;

class VPNStatsWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and sibling tests out of each
        // other's directory.
        m_dir = fs::temp_directory_path() / ("vqc_stats_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
    VPNStats m_stats;
};

TEST_F(VPNStatsWriterTest, FileHoldsStatisticsSystemInterfacesAndRoutes)
{
    const fs::path path = m_dir / "stats.txt";
    {
        // A file already at the path shows that an export replaces the content instead of
        // appending to it.
        std::ofstream old(path);
        old << "old content that must go\n";
    }
    VPNStatsWriter writer(m_stats);
    ASSERT_EQ(writer.ExportStats(path.string()), 0);

    std::stringstream statsText;
    statsText << m_stats;
    const std::string text = read(path);
    EXPECT_EQ(text.rfind(statsText.str(), 0), 0U) << "the file starts with the record's text form";
    EXPECT_NE(text.find("\nOS Version\n    " + writer.getUserFriendlyOSVersion() + "\nInterfaces\n"),
              std::string::npos);
    EXPECT_NE(text.find("lo:"), std::string::npos) << "the output of ip addr";
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(VPNStatsWriterTest, RouteOutputFollowsTheInterfaces)
{
    const fs::path path = m_dir / "stats.txt";
    VPNStatsWriter writer(m_stats);
    ASSERT_EQ(writer.ExportStatisticsToFile(path.string()), 0);
    std::stringstream routes;
    // The routes are fetched a second time here, so the comparison relies on the routing table
    // staying the same since the export.
    ASSERT_EQ(writer.outputCommandToStream("ip route", routes), 0);
    const std::string text = read(path);
    // Without this stop a file shorter than the routes would make the unsigned subtraction below
    // wrap around.
    ASSERT_GE(text.size(), routes.str().size());
    EXPECT_EQ(text.substr(text.size() - routes.str().size()), routes.str());
}

TEST_F(VPNStatsWriterTest, MissingDirectoryFailsWithoutWriting)
{
    const fs::path path = m_dir / "missing" / "stats.txt";
    VPNStatsWriter writer(m_stats);
    EXPECT_EQ(writer.ExportStats(path.string()), VPNSTATSWRITER_ERROR_FILE_OPEN_FAILURE);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(VPNStatsWriterTest, EmptyPathWritesNoFile)
{
    VPNStatsWriter writer(m_stats);
    // An empty path counts as success, unlike a path that cannot be opened.
    EXPECT_EQ(writer.ExportStats(""), 0);
    EXPECT_TRUE(fs::is_empty(m_dir));
}
} // namespace
