#pragma once

// Callback object of an event, called on the waiting thread when the event is dispatched.
class IEventCB
{
public:
    virtual void OnEventSignaled(void* userData, unsigned long eventData) = 0;
    virtual ~IEventCB() = default;
};
