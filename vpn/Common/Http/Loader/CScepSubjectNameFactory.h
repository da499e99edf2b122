#pragma once

#include <memory>

class IScepSubjectName;

// Where certificate enrollment gets its subject-name builder: the SCEP library is
// in the HTTP module, which the first call loads.
class CScepSubjectNameFactory
{
public:
    // A new builder, or null with status CTRANSPORT_ERROR_INIT when the module could
    // not be loaded.
    static std::unique_ptr<IScepSubjectName> Create(long& status);
};
