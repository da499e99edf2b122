/*
 * Creation and removal failures are only logged, so a caller has to test path() for empty before
 * using it.
 */
#include "Api/Posture/TemporaryDirectory.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "Common/Foundation/Logging/LogMacros.h"

TemporaryDirectory::TemporaryDirectory()
{
    char pattern[] = "/tmp/vpnXXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "mkdtemp", errno, nullptr, nullptr);
        return;
    }
    // mkdtemp has overwritten the X's in the array, which now holds the real name.
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    if (m_path.empty())
    {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (error)
    {
        VQC_LOG_DEBUG('W', "Could not remove %s: %s", m_path.c_str(), error.message().c_str());
    }
}
