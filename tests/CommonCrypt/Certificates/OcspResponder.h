#pragma once

// "openssl ocsp" serving one request on a port of the current network namespace,
// started and stopped by the test. The constructor returns once the responder
// listens (it prints its ACCEPT line after binding).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vqc_test
{

class OcspResponder
{
public:
    // Runs in dir: openssl ocsp -index INDEX -port PORT -rsigner SIGNER.pem
    // -rkey SIGNER.key -CA inter.pem -nrequest 1 -ndays 1.
    OcspResponder(const std::string& dir, const std::string& index, const std::string& signer, int port = 8931)
    {
        int out[2];
        if (::pipe(out) != 0)
        {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(dir.c_str()) != 0)
            {
                ::_exit(126);
            }
            const std::string portText = std::to_string(port);
            const std::string signerCert = signer + ".pem";
            const std::string signerKey = signer + ".key";
            std::vector<const char*> argv = {"openssl",   "ocsp",
                                             "-index",    index.c_str(),
                                             "-port",     portText.c_str(),
                                             "-rsigner",  signerCert.c_str(),
                                             "-rkey",     signerKey.c_str(),
                                             "-CA",       "inter.pem",
                                             "-nrequest", "1",
                                             "-ndays",    "1",
                                             nullptr};
            ::execvp("openssl", const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* stream = ::fdopen(out[0], "r");
        char line[256];
        while (stream != nullptr && std::fgets(line, sizeof(line), stream) != nullptr)
        {
            if (std::string(line).rfind("ACCEPT", 0) == 0)
            {
                m_listening = true;
                break;
            }
        }
        m_stream = stream;
    }
    ~OcspResponder()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stream != nullptr)
        {
            std::fclose(m_stream);
        }
    }
    OcspResponder(const OcspResponder&) = delete;
    OcspResponder& operator=(const OcspResponder&) = delete;

    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    FILE* m_stream = nullptr;
    bool m_listening = false;
};

} // namespace vqc_test
