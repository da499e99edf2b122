#pragma once

// Status codes of code signing that the certificate and TLV families do not
// already define: the ELF section reader (ELFFILESECTIONDATA), the file-signature
// check (VERIFY_FILE_SIGNATURE) and the code-signing members of the CERTIFICATE
// family. Their names are in the shared error-name tables.

#include "StatusCodes.h"

// Family 0xAD: ELFFILESECTIONDATA
constexpr long ELFFILESECTIONDATA_ERROR_BAD_PARAMETER = StatusCode(0xAD, 2);
constexpr long ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER = StatusCode(0xAD, 6);
constexpr long ELFFILESECTIONDATA_ERROR_FILE_INVALID = StatusCode(0xAD, 0x0A);
constexpr long ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND = StatusCode(0xAD, 0x0B);

// Family 0xB7: VERIFY_FILE_SIGNATURE
constexpr long VERIFY_FILE_SIGNATURE_ERROR_NOT_IMPLEMENTED = StatusCode(0xB7, 1);

// Family 0x21: CERTIFICATE, the code-signing members
constexpr long CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED = StatusCode(0x21, 0x20);
constexpr long CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV = StatusCode(0x21, 0x22);
constexpr long CERTIFICATE_ERROR_NO_TIMESTAMP = StatusCode(0x21, 0x25);
