#pragma once

#include <string>
#include <vector>

#include "Api/AHS/IHeadendSelectionCB.h"

class IHostReports;

// The engine as a headend selection reports to it: the result comes on the
// selection's results thread and enters the engine through its gate (the engine
// given is the gate), under the facade's "Internal Access" lock like every other
// call from the engine's threads.
class HeadendSelectionClient : public IHeadendSelectionCB
{
public:
    explicit HeadendSelectionClient(IHostReports& hostReports);

    void AHSSelectedHost(unsigned reason, const std::vector<std::string>& headends, long status,
                         const std::string& text) override;

    // Whether the calling thread is delivering a selection's result: the selection
    // that delivers it cannot end before this call returns.
    static bool IsDeliveringResult();

private:
    IHostReports& m_hostReports;
};
