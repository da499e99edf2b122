#include "Api/ConnectMgr/Attempt/RequestCancel.h"

#include "Common/Foundation/Utility/CTestPoints.h"

bool RequestCancel::begin()
{
    CTestPoints::reach("RequestCancel.beginning");
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    State none = State::None;
    if (!m_state.compare_exchange_strong(none, State::UnderWay))
    {
        return false;
    }
    static_cast<void>(m_pAbort->abort()); // Only begin aborts it, once.
    return true;
}

void RequestCancel::stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    static_cast<void>(m_pAbort->abort()); // Already aborted by the cancel, or by an earlier stop.
}

bool RequestCancel::takeRun()
{
    return isCancelled() && !m_runTaken.exchange(true);
}

bool RequestCancel::end()
{
    State underWay = State::UnderWay;
    return m_state.compare_exchange_strong(underWay, State::Ended);
}

bool RequestCancel::handOverTunnel(const std::function<long()>& send, long& status)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CTestPoints::reach("RequestCancel.handingOverTunnel");
    if (isStopped())
    {
        return false;
    }
    // Marked before it goes: the agent's report of the tunnel may come at once (on
    // this thread, too), and clears the mark.
    m_tunnelHandedOver = true;
    status = send();
    if (status != 0)
    {
        m_tunnelHandedOver = false;
    }
    return true;
}

void RequestCancel::tunnelReported()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_tunnelHandedOver = false;
}

bool RequestCancel::isTunnelHandedOver() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_tunnelHandedOver;
}
