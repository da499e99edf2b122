/*
 * Copies the outcome of a selection into the thread object when it is built, so that Run can pass
 * it to the client later without reaching back into the selection; a null client makes Run do
 * nothing.
 */
#include "Api/AHS/CResultsThread.h"

#include "Api/AHS/IHeadendSelectionCB.h"

CHeadendSelection::CResultsThread::CResultsThread(IHeadendSelectionCB* client, unsigned reason,
                                                  const std::vector<std::string>& headends, long status,
                                                  const std::string& text)
    : m_client(client), m_reason(reason), m_headends(headends), m_status(status), m_text(text)
{
}

long CHeadendSelection::CResultsThread::Run()
{
    if (m_client != nullptr)
    {
        m_client->AHSSelectedHost(m_reason, m_headends, m_status, m_text);
    }
    return 0;
}
