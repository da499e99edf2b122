/*
 * Gives the enroller's failures their numeric codes, each computed at compile time by StatusCode
 * from the family number 0x3E and a code within the family. The codes have gaps, 3 and 6 for
 * instance, so a constant's position does not tell its number.
 */
#pragma once

#include "StatusCodes.h"

// Status codes of the SCEP enroller: the CERTSCEPENROLLER family (0x3E); the names
// are those of the error-name table.
constexpr long CERTSCEPENROLLER_ERROR_BAD_PARAMETER = StatusCode(0x3E, 2);
constexpr long CERTSCEPENROLLER_ERROR_MEMALLOC_FAILED = StatusCode(0x3E, 4);
constexpr long CERTSCEPENROLLER_ERROR_NULL_POINTER = StatusCode(0x3E, 5);
constexpr long CERTSCEPENROLLER_ERROR_NOT_INITIALIZED = StatusCode(0x3E, 7);
constexpr long CERTSCEPENROLLER_ERROR_UNEXPECTED = StatusCode(0x3E, 9);
// The codes are hexadecimal from here on: 0x0A follows 9, and 0x10 is 16.
constexpr long CERTSCEPENROLLER_ERROR_POLLING_NOT_SUPPORTED = StatusCode(0x3E, 0x0A);
constexpr long CERTSCEPENROLLER_ERROR_CACERT_REQUEST_FAILED = StatusCode(0x3E, 0x0B);
constexpr long CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED = StatusCode(0x3E, 0x0C);
constexpr long CERTSCEPENROLLER_ERROR_MALFORMED_REQUEST = StatusCode(0x3E, 0x0E);
constexpr long CERTSCEPENROLLER_ERROR_CA_THUMBPRINT_MISMATCH = StatusCode(0x3E, 0x0F);
constexpr long CERTSCEPENROLLER_ERROR_UNKNOWN = StatusCode(0x3E, 0x10);
