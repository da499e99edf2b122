#include <list>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Http/CTransport.h"
#include "CommonCrypt/Certificates/CCertStore.h"

// The texts of a server certificate that does not meet the FIPS requirements.
// Kept apart: the certificate headers and the preference headers cannot meet in
// one source.

std::string ConnectIfc::fipsReasonText() const
{
    std::string text;
    if (m_pTransport == nullptr)
    {
        return text;
    }
    for (const std::string& line : CCertStore::GetFIPSReasonStrings(m_pTransport->getCertConfirmReasons()))
    {
        text += line + "\n";
    }
    return text;
}
