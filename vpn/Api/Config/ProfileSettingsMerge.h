#pragma once

#include <string>

#include "Api/Config/PreferenceBase.h"

class HostInitSettings;

// How the client-initialization settings of several profiles combine into the
// merged defaults, one profile at a time. Every change goes through the merged
// settings' reader callbacks, so the same value and user-control checks apply as
// when a profile is read. Keeps what the merge remembers across profiles (a
// profile that leaves the service enabled keeps it enabled).
class ProfileSettingsMerge
{
public:
    // Merges one profile's settings into the merged defaults; other is only read.
    void mergeWith(HostInitSettings& merged, const HostInitSettings& other);

private:
    // Merge steps: set a value or an attribute through the callbacks.
    static void mergeSet(HostInitSettings& merged, PreferenceId id, const std::string& value);
    static void mergeSetAttribute(HostInitSettings& merged, PreferenceId id, PreferenceAttribute attribute,
                                  const std::string& value);
    static void mergeCopy(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id);
    static void mergeOr(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id);
    static void mergeAnd(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id);
    static void mergeAttribute(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id,
                               PreferenceAttribute attribute);
    static void mergeAlwaysOn(HostInitSettings& merged, const HostInitSettings& other);
    static void mergeTrustedNetwork(HostInitSettings& merged, const HostInitSettings& other);
    static void mergeCertificateStore(HostInitSettings& merged, const HostInitSettings& other);

    bool m_serviceDisableLatch = false;
};
