#pragma once

#include <string>

// A fresh private directory made from the template "/tmp/vpnXXXXXX" (mode 0700),
// removed with everything in it when the object goes.
class TemporaryDirectory
{
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory; empty when none could be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
