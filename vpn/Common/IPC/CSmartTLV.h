#pragma once

#include "Common/IPC/COpaqueDataAccessorBase.h"
#include "Common/IPC/CTLV.h"

// A TLV list read as a record of optional fields: field n is the first byte
// attribute of type n. Strings are kept without a terminating NUL.
class CSmartTLV : public CTLV, public COpaqueDataAccessorBase
{
public:
    CSmartTLV() = default;

    // Adds field id; TLV_ERROR_BAD_PARAMETER for null data with a length, or a value
    // longer than an attribute can hold.
    [[nodiscard]] long setDataHelper(unsigned id, const unsigned char* data, unsigned long length) override;
    [[nodiscard]] long getDataHelper(unsigned id, unsigned char* buffer, unsigned long& size, unsigned occurrence,
                                     unsigned reserved) const override;
};
