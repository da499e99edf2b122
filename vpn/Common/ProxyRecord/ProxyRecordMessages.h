#pragma once

#include <string>

#include "Common/ProxyRecord/ProxyIfc.h"

class CDnldrArgsTlv;
class CStartParameters;

// The proxy record's transfers to and from IPC messages, through the record's
// own setters and getters (its credentials are enciphered by the record).
namespace ProxyRecordMessages
{
// Fills the record from a start-parameters message; 0 or the first failure.
// A message without a proxy host changes nothing.
[[nodiscard]] long transferFromStartParams(ProxyIfc& record, const CStartParameters& startParams);
// Copies the record into the downloader-arguments message; 0 or the first
// failing setter's status (attributes already added stay).
[[nodiscard]] long transferToDnldrArgsTlv(ProxyIfc& record, CDnldrArgsTlv& args);
// Deciphers a buffer received from elsewhere; GLOBAL_ERROR_BAD_PARAMETER for a
// null or empty buffer.
[[nodiscard]] long getUnencryptedProxyString(unsigned int length, const unsigned char* bytes, std::string& out);
} // namespace ProxyRecordMessages
