#pragma once

// What an application is to do when the profiles change.
enum PROFILE_MONITOR_ACTION : int
{
    PROFILE_MONITOR_ACTION_NONE = 0,
    PROFILE_MONITOR_ACTION_RESTART = 1
};
