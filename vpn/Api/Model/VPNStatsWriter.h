#pragma once

#include <sstream>
#include <string>

#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CCommandShell.h"

// Writes a statistics record out for diagnosis: into a text file together with
// the operating-system version, the interfaces ("ip addr") and the routes
// ("ip route"), or, for an empty path, into the log as one numbered message.
class VPNStatsWriter
{
public:
    explicit VPNStatsWriter(VPNStats& stats);
    ~VPNStatsWriter();
    VPNStatsWriter(const VPNStatsWriter&) = delete;
    VPNStatsWriter& operator=(const VPNStatsWriter&) = delete;

    // The file when the path is not empty, else the log; a status code.
    [[nodiscard]] long ExportStats(const std::string& path);
    // Composes the whole text first and replaces the file in one step, so a
    // failure leaves an existing file as it was.
    [[nodiscard]] long ExportStatisticsToFile(const std::string& path);
    [[nodiscard]] long ExportStatisticsToEventViewer();
    std::string getUserFriendlyOSVersion() const;
    // Appends the output lines of a fixed command; nothing on failure.
    [[nodiscard]] long outputCommandToStream(CCommandShell::CommandText command, std::stringstream& stream);

private:
    VPNStats m_stats;
};
