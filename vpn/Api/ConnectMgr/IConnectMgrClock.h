#pragma once

#include <ctime>

// The time source of the connection manager's delay rules: the wall clock in
// seconds and the sleeps of the attempt thread. Tests give their own.
class IConnectMgrClock
{
public:
    virtual ~IConnectMgrClock() = default;
    virtual std::time_t nowSeconds() = 0;
    virtual void sleepMs(unsigned ms) = 0;
};
