#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Common/Http/Loader/ICertHelper.h"

// Where the API engine gets its access to the certificate stores: the first call
// loads the HTTP module (CHttpModule), which holds the stores, with NSS and libssl.
class CCertHelperFactory
{
public:
    using Maker =
        std::function<std::unique_ptr<ICertHelper>(long& status, unsigned int storeMask, const std::string& userName)>;

    // The stores of storeMask for userName. Null with CTRANSPORT_ERROR_INIT when the
    // module could not be loaded; otherwise the object, with status the result of
    // opening the stores (non-zero: the object answers "not initialized").
    static std::unique_ptr<ICertHelper> Create(long& status, unsigned int storeMask, const std::string& userName);

    // Replaces the module by maker for this process, for programs that link the
    // certificate library themselves (the tests); an empty maker restores the module.
    static void SetMaker(Maker maker);
};
