#include "Api/ConnectMgr/Attempt/RequestCancel.h"

#include <condition_variable>
#include <utility>

#include "Common/Foundation/Utility/CTestPoints.h"

RequestCancel::Wait::Wait(RequestCancel& request, std::function<void()> wake) : m_request(request)
{
    std::lock_guard<std::recursive_mutex> guard(request.m_lock);
    m_cancelled = request.isCancelled();
    if (!m_cancelled)
    {
        m_entry = request.m_wakes.insert(request.m_wakes.end(), std::move(wake));
    }
}

RequestCancel::Wait::~Wait()
{
    if (!m_cancelled)
    {
        std::lock_guard<std::recursive_mutex> guard(m_request.m_lock);
        m_request.m_wakes.erase(m_entry);
    }
}

bool RequestCancel::begin()
{
    CTestPoints::reach("RequestCancel.beginning");
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    State none = State::None;
    if (!m_state.compare_exchange_strong(none, State::UnderWay))
    {
        return false;
    }
    for (const std::function<void()>& wake : m_wakes)
    {
        wake();
    }
    return true;
}

bool RequestCancel::end()
{
    State underWay = State::UnderWay;
    return m_state.compare_exchange_strong(underWay, State::Ended);
}

bool RequestCancel::pause(std::chrono::milliseconds time)
{
    std::mutex lock;
    std::condition_variable woken;
    bool cancelled = false;
    const Wait wait(*this,
                    [&]
                    {
                        const std::lock_guard<std::mutex> guard(lock);
                        cancelled = true;
                        woken.notify_all();
                    });
    CTestPoints::reach("RequestCancel.pausing");
    std::unique_lock<std::mutex> guard(lock);
    return woken.wait_for(guard, time, [&] { return cancelled || wait.cancelled(); });
}

bool RequestCancel::handOverTunnel(const std::function<long()>& send, long& status)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CTestPoints::reach("RequestCancel.handingOverTunnel");
    if (isCancelled())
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
