#pragma once

#include <cstdint>

// Why a server certificate was put to the user, as the API reports it.
enum CertConfirmReason : std::int32_t
{
    CertConfirmReason_Other = 0,
    CertConfirmReason_NameMismatch = 1,
    CertConfirmReason_Expired = 2,
    CertConfirmReason_NotYetValid = 3,
    CertConfirmReason_Untrusted = 4,
    CertConfirmReason_WrongUsage = 5,
    CertConfirmReason_Revoked = 6,
    CertConfirmReason_Malformed = 7,
    CertConfirmReason_NotFipsCompliant = 8,
    CertConfirmReason_InvalidDate = 9,
    CertConfirmReason_SignatureAlgorithm = 10,
    CertConfirmReason_KeyTooShort = 11
};
