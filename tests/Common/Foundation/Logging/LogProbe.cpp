// A small program for the logging integration test: it starts the log front end
// with the sink the environment selects, writes one return-code line, the
// verbose lines of the component vpn_api at levels 0 to 3 (each only when the
// configuration lets it through) and the names of the components on at level 1.

#include <string>

#include "Common/Foundation/Logging/CAppLog.h"
#include "StatusCodes.h"

namespace
{

const char kFile[] = "../../tests/Common/Logging/LogProbe.cpp";

} // namespace

int main()
{
    long result = -1;
    CAppLog log(result, "vqc_logprobe", nullptr);

    CAppLog::LogReturnCode("main", kFile, __LINE__, 'E', "probe", GLOBAL_ERROR_BAD_PARAMETER, nullptr, nullptr);

    for (CUST_LOG_LEVEL level = 0; level <= 3; ++level)
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, level);
        if (!component.empty())
        {
            CAppLog::LogVerboseMessage("main", "LogProbe.cpp", __LINE__, 'I', component, level, "verbose level %d",
                                       level);
        }
    }

    const std::string enabled =
        CAppLog::IsLogAggVerboseMessage({LOG_COMPONENT_VPN_API, LOG_COMPONENT_VPN_CURL, LOG_COMPONENT_KL_PROFILES}, 1);
    CAppLog::LogDebugMessage("main", kFile, __LINE__, 'I', "enabled at 1: [%s]", enabled.c_str());
    return result == 0 ? 0 : 1;
}
