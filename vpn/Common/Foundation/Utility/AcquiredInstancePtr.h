#pragma once

#include <memory>

// Gives back one acquisition of a counted instance (a singleton or multiton slot):
// its releaseInstance, which deletes the instance with the last acquisition.
struct InstanceReleaser
{
    template <class T> void operator()(T* instance) const { instance->releaseInstance(); }
};

// One acquisition that its holder took from a create or acquire call, given back
// when the holder goes. CInstanceSmartPtr acquires by itself; this adopts.
template <class T> using AcquiredInstancePtr = std::unique_ptr<T, InstanceReleaser>;
