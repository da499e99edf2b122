#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"

CurrentAttempt::CurrentAttempt(IConnectIfcCB& callbacks, RequestHistory& history)
    : m_pAttempt(std::make_shared<Attempt>(callbacks, history))
{
}
