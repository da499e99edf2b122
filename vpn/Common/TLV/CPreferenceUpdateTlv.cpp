/*
 * Builds and reads the message that carries two lists of id and value pairs, one for ordinary
 * preferences and one for automatic ones. Both lists run through addSetting and getSetting and
 * differ only in the attribute numbers passed in. A pair is held together by position alone, so
 * ids and values must be appended in step. The counts are separate attributes that the sender sets
 * itself; nothing here derives them from the pairs.
 */
#include "Common/TLV/CPreferenceUpdateTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CPreferenceUpdateTlv::CPreferenceUpdateTlv(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_PREFERENCE_UPDATE, IPC_MSG_TYPE_PREFERENCE, responseCB, nullptr)
{
}

CPreferenceUpdateTlv::CPreferenceUpdateTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // Tested only when the base class succeeded, so an earlier error code is kept and the id and
    // type are read only from a message that was accepted.
    if (status == 0 && (getMessageId() != IPC_MSG_PREFERENCE_UPDATE || getMessageType() != IPC_MSG_TYPE_PREFERENCE))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CPreferenceUpdateTlv::setPreferenceCount(unsigned count)
{
    return Found(addNumberValue(ATTR_PREFERENCE_COUNT, count));
}

long CPreferenceUpdateTlv::getPreferenceCount(unsigned& count) const
{
    return getNumberValue(ATTR_PREFERENCE_COUNT, count);
}

long CPreferenceUpdateTlv::addPreferenceSetting(unsigned id, const std::string& value)
{
    return addSetting(ATTR_PREFERENCE_ID, ATTR_PREFERENCE_VALUE, id, value);
}

long CPreferenceUpdateTlv::getPreferenceSetting(unsigned n, unsigned& id, std::string& value) const
{
    return getSetting(ATTR_PREFERENCE_ID, ATTR_PREFERENCE_VALUE, n, id, value);
}

long CPreferenceUpdateTlv::setAutoPreferenceCount(unsigned count)
{
    return Found(addNumberValue(ATTR_AUTO_PREFERENCE_COUNT, count));
}

long CPreferenceUpdateTlv::getAutoPreferenceCount(unsigned& count) const
{
    return getNumberValue(ATTR_AUTO_PREFERENCE_COUNT, count);
}

long CPreferenceUpdateTlv::addAutoPreferenceSetting(unsigned id, const std::string& value)
{
    return addSetting(ATTR_AUTO_PREFERENCE_ID, ATTR_AUTO_PREFERENCE_VALUE, id, value);
}

long CPreferenceUpdateTlv::getAutoPreferenceSetting(unsigned n, unsigned& id, std::string& value) const
{
    return getSetting(ATTR_AUTO_PREFERENCE_ID, ATTR_AUTO_PREFERENCE_VALUE, n, id, value);
}

long CPreferenceUpdateTlv::SetProfileName(const std::string& name)
{
    return Found(addStringValue(ATTR_PROFILE_NAME, name));
}

long CPreferenceUpdateTlv::GetProfileName(std::string& name) const
{
    return Found(getStringValue(ATTR_PROFILE_NAME, name));
}

// The id goes first, and the value is tried only if the id was stored, so no value can land
// without its id. Discard the message after a failure: a value added later would take the position
// belonging to the unpaired id.
long CPreferenceUpdateTlv::addSetting(std::uint16_t idType, std::uint16_t valueType, unsigned id,
                                      const std::string& value)
{
    long rc = Found(addNumberValue(idType, id));
    if (rc == 0)
    {
        rc = Found(addStringValue(valueType, value));
    }
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::AddAttribute", static_cast<unsigned>(rc), nullptr, "preference id %u", id);
    }
    return rc;
}

// Fetches the n-th id and then the n-th value. The id may already be written when the value read
// fails, so use the outputs only when the result is 0. Reading past the last pair logs an error,
// so loop up to the transmitted count instead of reading until failure.
long CPreferenceUpdateTlv::getSetting(std::uint16_t idType, std::uint16_t valueType, unsigned n, unsigned& id,
                                      std::string& value) const
{
    long rc = getNumberValue(idType, id, n);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::GetInfoByType", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    rc = Found(getStringValue(valueType, value, n));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::getStringValue", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}
