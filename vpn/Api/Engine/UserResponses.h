#pragma once

#include <atomic>
#include <cstdint>

#include "Api/Model/ClientIfcTypes.h"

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
    bool getUserResponse() const { return (m_answer.load() & kAccepted) != 0; }
    bool isUserResponseSet() const { return (m_answer.load() & kSet) != 0; }
    bool getCertImportResponse() const { return (m_answer.load() & kImport) != 0; }

    void setLastVpnError(VPNError error) { m_lastVpnError = error; }
    VPNError getLastVpnError() const { return m_lastVpnError; }

private:
    static constexpr std::uint8_t kAccepted = 0x1;
    static constexpr std::uint8_t kSet = 0x2;
    static constexpr std::uint8_t kImport = 0x4;

    // Replaces the bits of mask by bits, in one step.
    void update(std::uint8_t mask, std::uint8_t bits);

    // The answer, its given mark and the import choice, published as one word.
    std::atomic<std::uint8_t> m_answer{0};
    std::atomic<VPNError> m_lastVpnError{VPNError_None};
};
