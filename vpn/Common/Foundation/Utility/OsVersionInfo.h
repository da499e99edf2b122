#pragma once

#include <string>

#include "Common/Foundation/Utility/Version.h"

// Facts about the operating system and its distribution. Nothing is cached: every
// call reads the system afresh.

// Platform types of OsVersionInfo::platformType.
enum OS_PLATFORM_TYPE : unsigned
{
    OS_PLATFORM_UNKNOWN = 0,
    OS_PLATFORM_WINNT = 3,
    OS_PLATFORM_LINUX = 6,
    OS_PLATFORM_SOLARIS = 7,
};

struct OsVersionInfo
{
    unsigned platformType;
    unsigned majorVersion;
    unsigned minorVersion;
    char platformTypeText[64];
    char versionText[256];
};

// The text that describes the distribution: the whole of "/etc/os-release", else the
// first line of "/proc/version", else the first line of "/etc/issue". False when none
// exists or the chosen one cannot be read.
bool getOSReleaseText(std::string& text);

// The value of key in the lines "KEY=value" of such a text. The key matches only at
// the start of a line; a value in double quotes is taken without them, any other runs
// to the first character that is not printable.
bool getOSIDValue(const std::string& text, const std::string& key, std::string& value);

// The record of this system: platform type Linux, the distribution's NAME and VERSION
// or else the kernel's description, "Unknown" when even that fails.
OsVersionInfo GetOsVersion();

// The distribution's "version_id" as a Version (separators "." and ","); an empty
// version when there is none.
Version GetOsVersionID();

// Copy the record's platform-type text or version text into the buffer, cut to its size.
void GetOs_PlatformTypeString(char* buffer, unsigned size);
void GetOs_PlatformVersionString(char* buffer, unsigned size);

// "Ubuntu", "RHEL" or "Linux", followed by a blank and the version when there is one:
// the given version unless it is empty, else the system's when useOsVersion is set.
std::string GetFriendlyOSInfo(const bool& useOsVersion, const Version& version);

bool IsOs_UNKNOWN();
bool IsOs_WIN32();
bool IsOs_WINNT_2000();
bool IsOs_WINNT_2000_Only();
bool IsOs_LINUX();
bool IsOs_SOLARIS();
bool IsOs_PalmWebOS();
bool IsOsType_Mobile();
bool IsOs_LINUX_RedHat();
bool IsOs_LINUX_SUSE();
bool IsOs_LINUX_Ubuntu();
bool IsOs_LINUX_RedHat_7_Only();
bool IsOs_LINUX_Ubuntu_1804_OrGreater();

// Other platforms: never true on this one.
bool CheckOsVersion(unsigned char major, unsigned char minor);
bool IsOs_WINNT_XP();
bool IsOs_WINNT_XP_Only();
bool IsOs_WINNT_XP_HomeEdition();
bool IsOs_WINNT_2K3_Only();
bool IsOs_Wow64();
bool IsOs_Wow64_ARM64();
bool IsOs_WIN_VISTA();
bool IsOs_WIN_VISTA_Only();
bool IsOs_WIN_7();
bool IsOs_WIN_7_Only();
bool IsOs_WIN_7_SP1();
bool IsOs_WIN_8();
bool IsOs_WIN_8_Only();
bool IsOs_WIN_8Point10();
bool IsOs_WIN_8Point10_Only();
bool IsOs_WIN_10();
bool IsOs_WIN_10_Only();
bool IsOs_WIN_11();
bool IsOs_WIN_11_Only();
bool IsOs_WIN_Server();
bool IsOs_MAC();
bool IsOS_MacOSX_10_10_OrGreater();
bool IsOS_MacOSX_10_11_OrGreater();
bool IsOS_MacOSX_10_12_OrGreater();
bool IsOS_MacOSX_10_13_OrGreater();
bool IsOS_MacOSX_10_15_OrGreater();
bool IsOS_MacOS_11_OrGreater();
bool IsOS_MacOS_13_OrGreater();
bool IsOS_MacOS_13_2_OrGreater();
bool IsOS_MacOS_15_OrGreater();
bool IsOS_MacOS_26_OrGreater();
bool IsOs_AppleIOS();
bool IsOs_WindowsPhone();
bool IsOS_AppleIOS_7_OrGreater();
bool IsOS_AppleIOS_10_OrGreater();
bool IsOS_AppleIOS_12_OrGreater();
bool IsOs_Android();
bool IsOs_ChromeOS();
