#pragma once

// Callback object of a timer, called on the loop's thread when the timer expires.
class ITimerCB
{
public:
    virtual void OnTimerExpired(void* userData, unsigned long timerData) = 0;
    virtual ~ITimerCB() = default;
};
