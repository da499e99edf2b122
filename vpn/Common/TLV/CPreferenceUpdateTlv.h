#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// PREFERENCE_UPDATE (id 17, type 7): the user-controllable preferences with their
// values, and the automatic preferences the client keeps by itself. The n-th id
// attribute pairs with the n-th value attribute. Preference ids travel as 4 bytes.
class CPreferenceUpdateTlv : public CIPCTLV
{
public:
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_PREFERENCE_COUNT = 1,
        ATTR_PREFERENCE_ID = 2,
        ATTR_PREFERENCE_VALUE = 3,
        ATTR_AUTO_PREFERENCE_COUNT = 4,
        ATTR_AUTO_PREFERENCE_ID = 5,
        ATTR_AUTO_PREFERENCE_VALUE = 6,
        ATTR_PROFILE_NAME = 7
    };

    CPreferenceUpdateTlv(long& status, IIpcResponseCB* responseCB);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 17 and type 7.
    CPreferenceUpdateTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long setPreferenceCount(unsigned count);
    [[nodiscard]] long getPreferenceCount(unsigned& count) const;
    // Appends the id, then the value; a value too long leaves the id unpaired.
    [[nodiscard]] long addPreferenceSetting(unsigned id, const std::string& value);
    [[nodiscard]] long getPreferenceSetting(unsigned n, unsigned& id, std::string& value) const;
    [[nodiscard]] long setAutoPreferenceCount(unsigned count);
    [[nodiscard]] long getAutoPreferenceCount(unsigned& count) const;
    [[nodiscard]] long addAutoPreferenceSetting(unsigned id, const std::string& value);
    [[nodiscard]] long getAutoPreferenceSetting(unsigned n, unsigned& id, std::string& value) const;
    [[nodiscard]] long SetProfileName(const std::string& name);
    [[nodiscard]] long GetProfileName(std::string& name) const;

private:
    [[nodiscard]] long addSetting(std::uint16_t idType, std::uint16_t valueType, unsigned id, const std::string& value);
    [[nodiscard]] long getSetting(std::uint16_t idType, std::uint16_t valueType, unsigned n, unsigned& id,
                                  std::string& value) const;
};
