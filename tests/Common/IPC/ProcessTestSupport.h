#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace process_test
{

// A temporary directory that every user may read and search; removed when it goes.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/vqc-process-XXXXXX";
        m_path = mkdtemp(pattern);
        chmod(m_path.c_str(), 0755);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& contents, mode_t mode = 0755)
{
    std::ofstream(path, std::ios::trunc) << contents;
    chmod(path.c_str(), mode);
}

// A shell script that ends with the given status.
inline std::string ExitScript(int status)
{
    return "#!/bin/sh\nexit " + std::to_string(status) + "\n";
}

// Runs body in a forked child and returns its exit status (-1 when it did not exit).
// Identity switches stay in the child.
inline int RunInChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace process_test

// Inside a RunInChild body: reports a failed check on standard error and ends the child with 1.
#define CHILD_CHECK(cond)                                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
        {                                                                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                   \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (false)
