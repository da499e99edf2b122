/*
 * Hands a selection's result to the engine and marks the delivering thread for as long as that
 * call lasts.
 */
#include "Api/Engine/HeadendSelectionClient.h"

#include "Api/Engine/IHostReports.h"

namespace
{
// One flag per thread: another thread that asks during a delivery still reads false and may wait
// for the selection to end.
thread_local bool tl_deliveringResult = false;
}

HeadendSelectionClient::HeadendSelectionClient(IHostReports& hostReports) : m_hostReports(hostReports) {}

void HeadendSelectionClient::AHSSelectedHost(unsigned reason, const std::vector<std::string>& headends, long status,
                                             const std::string& text)
{
    tl_deliveringResult = true;
    m_hostReports.AHSSelectedHost(reason, headends, status, text);
    tl_deliveringResult = false;
}

bool HeadendSelectionClient::IsDeliveringResult()
{
    return tl_deliveringResult;
}
