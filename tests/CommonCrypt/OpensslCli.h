#pragma once

// Runs the openssl command line in a private temporary folder, so the tests can
// check this library's output against an independent implementation.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vqc_test
{

class OpensslCli
{
public:
    OpensslCli()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-crypt-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~OpensslCli()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    OpensslCli(const OpensslCli&) = delete;
    OpensslCli& operator=(const OpensslCli&) = delete;

    // Full path of a file in the folder.
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs "openssl <arguments>" in the folder; true when it exits with 0.
    bool run(const std::string& arguments) const
    {
        const std::string command = "cd '" + m_dir + "' && openssl " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Runs "openssl <arguments>" and returns what it printed on standard output.
    std::string output(const std::string& arguments) const
    {
        const std::string command = "cd '" + m_dir + "' && openssl " + arguments + " > out.txt 2>/dev/null";
        if (std::system(command.c_str()) != 0)
        {
            return {};
        }
        const std::vector<unsigned char> bytes = read("out.txt");
        return {bytes.begin(), bytes.end()};
    }

    void write(const std::string& name, const void* data, std::size_t size) const
    {
        std::ofstream file(path(name), std::ios::binary);
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    std::vector<unsigned char> read(const std::string& name) const
    {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_dir;
};

} // namespace vqc_test
