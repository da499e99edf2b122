#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"

CurrentAttempt::CurrentAttempt(IConnectIfcCB& callbacks, RequestHistory& history)
    : m_callbacks(callbacks), m_history(history),
      m_pAttempt(std::make_shared<Attempt>(callbacks, history, RequestStart()))
{
}

std::shared_ptr<Attempt> CurrentAttempt::share() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pAttempt;
}

std::shared_ptr<Attempt> CurrentAttempt::renew(const RequestStart& start)
{
    std::shared_ptr<Attempt> next = std::make_shared<Attempt>(m_callbacks, m_history, start);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pAttempt.swap(next);
    return next;
}
