#pragma once

#include <vector>

#include "Common/Foundation/Events/CCEvent.h"
#include "StatusCodes.h"

namespace events_test
{

// Plain event callback: records the event data in the vector that userData points at.
inline void recordDispatch(void* userData, int eventData)
{
    static_cast<std::vector<int>*>(userData)->push_back(eventData);
}

constexpr unsigned int kPoll = 0;
constexpr unsigned int kInfinite = 0xFFFFFFFF;

} // namespace events_test
