#pragma once

#include <string>
#include <vector>

#include "Api/AHS/CHeadendSelection.h"
#include "Common/Foundation/Utility/CThread.h"

// Hands a selection's result to its client on a thread of its own.
class CHeadendSelection::CResultsThread : public CThread
{
public:
    CResultsThread(IHeadendSelectionCB* client, unsigned reason, const std::vector<std::string>& headends, long status,
                   const std::string& text);
    ~CResultsThread() override = default;
    CResultsThread(const CResultsThread&) = delete;
    CResultsThread& operator=(const CResultsThread&) = delete;

    // Calls IHeadendSelectionCB::AHSSelectedHost; 0.
    [[nodiscard]] long Run() override;

private:
    IHeadendSelectionCB* m_client;
    unsigned m_reason;
    std::vector<std::string> m_headends;
    long m_status;
    std::string m_text;
};
