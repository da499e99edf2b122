#pragma once

#include <string>

// Facts that identify the machine.
class MachineIDInfo
{
public:
    // The machine's serial number from the firmware tables, one trailing line feed
    // removed; false (and an empty result) when it cannot be read or is empty.
    static bool GetMachineID(std::string& serial);
};
