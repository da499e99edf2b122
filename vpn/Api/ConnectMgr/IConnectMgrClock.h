#pragma once

#include <ctime>

class RequestCancel;

// The time source of the connection manager's delay rules: the wall clock in
// seconds and the sleeps of the attempt thread, which the cancel of the request
// that sleeps cuts short. Tests give their own.
class IConnectMgrClock
{
public:
    virtual ~IConnectMgrClock() = default;
    virtual std::time_t nowSeconds() = 0;
    virtual void sleepMs(unsigned ms, RequestCancel& request) = 0;
};
