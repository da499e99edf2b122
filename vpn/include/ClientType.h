#pragma once

// The kind of application that attaches to the API.
enum ClientType : int
{
    ClientType_GUI = 0,
    ClientType_GUI_SBL = 1,
    ClientType_CLI = 2,
    ClientType_MGMT = 3,
};
