#pragma once

#include "Api/Model/ClientIfcTypes.h"
#include "Common/Foundation/Utility/CManualLock.h"

// The user's answers as the application hands them to the engine: the answer to
// the last banner, reminder or certificate question (and whether one was given),
// the certificate-import choice, and the last VPN error. Any thread.
class UserResponses
{
public:
    UserResponses() = default;
    UserResponses(const UserResponses&) = delete;
    UserResponses& operator=(const UserResponses&) = delete;

    // Records an accept or decline answer.
    void setResponse(bool accepted);
    // Records the answer to a certificate warning with the import choice.
    void setCertWarningResponse(bool accepted, bool import);
    // Forgets the last answer: a new question is being asked.
    void clearResponse();
    bool getUserResponse();
    bool isUserResponseSet();
    bool getCertImportResponse();

    void setLastVpnError(VPNError error);
    VPNError getLastVpnError();

private:
    CManualLock m_lock{500};
    bool m_bUserResponse = false;
    bool m_bUserResponseSet = false;
    bool m_bCertImportResponse = false;
    VPNError m_lastVpnError = VPNError_None;
};
