/*
 * Turns a statistics record into text and delivers it to a file or to the log, with ExportStats
 * choosing the route. The file route gathers statistics, system version and the output of two
 * commands in one string stream, and touches the target only after those parts have succeeded. The
 * log route writes the statistics alone, and only when both byte counters have values. Both routes
 * answer with a status code, 0 for success.
 */
#include "Api/Model/VPNStatsWriter.h"

#include <cerrno>
#include <cstring>
#include <list>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CReplacementFile.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

namespace
{

long streamFailure(const char* function, unsigned line)
{
    // errno is saved first, because the logging calls below may change it.
    const int error = errno;
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', "tstringstream::operator<<", error, std::strerror(error),
                           nullptr);
    return VPNSTATSWRITER_ERROR_STRINGSTEAM_FAILURE;
}
} // namespace

VPNStatsWriter::VPNStatsWriter(VPNStats& stats)
{
    m_stats = stats;
}

VPNStatsWriter::~VPNStatsWriter() = default;

long VPNStatsWriter::ExportStats(const std::string& path)
{
    return path.empty() ? ExportStatisticsToEventViewer() : ExportStatisticsToFile(path);
}

long VPNStatsWriter::ExportStatisticsToFile(const std::string& path)
{
    std::stringstream text;
    text << m_stats;
    if (text.fail())
    {
        return streamFailure("ExportStatisticsToFile", __LINE__);
    }
    text << "\n"
         << "OS Version\n"
         << "    " << getUserFriendlyOSVersion() << "\n";
    if (text.fail())
    {
        return streamFailure("ExportStatisticsToFile", __LINE__);
    }
    text << "Interfaces\n";
    long status = outputCommandToStream("ip addr", text);
    if (status == 0)
    {
        status = outputCommandToStream("ip route", text);
    }
    // The second command runs only if the first succeeded. A failure of either ends the export
    // before the file is touched.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStatDetailDlg::outputCommandToStream", status, nullptr, nullptr);
        return status;
    }
    // str() returns a new string on each call, so the pointer and the size must both come from
    // this one named copy.
    const std::string contents = text.str();
    const int error = CReplacementFile::ReplaceContents(path, contents.data(), contents.size());
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "std::ofstream::open", error, std::strerror(error), nullptr);
        return VPNSTATSWRITER_ERROR_FILE_OPEN_FAILURE;
    }
    return 0;
}

long VPNStatsWriter::ExportStatisticsToEventViewer()
{
    const std::string notAvailable = UITranslator::Translate(UITranslator::NotAvailable);
    std::string bytesSent = VPNStats::BytesSent;
    std::string bytesReceived = VPNStats::BytesReceived;
    // One missing counter is enough to log nothing, and the 0 returned is the same as after a
    // logged message. The placeholder is compared in its translated form.
    if (m_stats.getStatValue(bytesSent) == notAvailable || m_stats.getStatValue(bytesReceived) == notAvailable)
    {
        return 0;
    }
    std::stringstream text;
    m_stats.StreamStats(text);
    if (text.fail())
    {
        return streamFailure("ExportStatisticsToEventViewer", __LINE__);
    }
    CAppLog::LogMessage(MID_QVXAPI_I_GUI_STATS_CACHED, text.str().c_str());
    return 0;
}

std::string VPNStatsWriter::getUserFriendlyOSVersion() const
{
    const OsVersionInfo info = GetOsVersion();
    // The prefix goes before the platform and version texts, which are appended even for an
    // unknown system.
    std::string text = IsOs_UNKNOWN() ? "Unknown : " : "";
    text += info.platformTypeText;
    text += " ";
    text += info.versionText;
    return text;
}

long VPNStatsWriter::outputCommandToStream(CCommandShell::CommandText command, std::stringstream& stream)
{
    std::list<std::string> lines;
    const long status = CCommandShell().Execute(command, lines);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCommandShell::Execute", status, nullptr, nullptr);
        return status;
    }
    for (const std::string& line : lines)
    {
        stream << line << "\n";
    }
    return 0;
}
