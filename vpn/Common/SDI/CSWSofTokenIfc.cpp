/*
 * A soft-token interface with nothing behind it: construction succeeds, while passcode requests
 * are refused whatever the input.
 */
#include "Common/SDI/CSWSofTokenIfc.h"

#include "StatusCodes.h"

CSWSofTokenIfc::CSWSofTokenIfc(long& result)
{
    result = 0;
}

long CSWSofTokenIfc::GeneratePasscode(const std::string& /*pin*/, const std::string& /*challenge*/,
                                      std::string& /*passcode*/)
{
    return SWSOFTOKENIFC_ERROR_NOT_IMPLEMENTED;
}
