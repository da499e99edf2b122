#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// The posture token check of the first and later requests. The posture module's
// downloads and its token poll come with the posture work; until then a request
// of an attempt that holds a posture token fails as a failed posture assessment.

long ConnectIfc::checkNimbrelTokenValidity(ConnectIfcData& data)
{
    VQC_LOG_RETURN_CODE('E', "ConnectIfc::checkNimbrelTokenValidity", CONNECTIFC_ERROR_NOT_IMPLEMENTED, nullptr,
                        "Posture assessment is not available.");
    data.setLastError(TranslateStatusCode(CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID),
                      CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID, false);
    return CONNECTIFC_ERROR_NOT_IMPLEMENTED;
}
