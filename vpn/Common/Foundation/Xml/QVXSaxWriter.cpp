#include "Common/Foundation/Xml/QVXSaxWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Xml/CLibXml2.h"
#include "StatusCodes.h"

namespace
{

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool isValidName(const std::string& name)
{
    return !name.empty() && name.find('\0') == std::string::npos &&
           CLibXml2::Get().xmlValidateNameValue(reinterpret_cast<const xmlChar*>(name.c_str())) == 1;
}

// Appends text (up to its first NUL) to the document with the characters that
// could end or break an attribute value replaced by references. Tabs and line
// ends are written as references too, so a reader gets them back unchanged.
void appendEscapedAttributeValue(SecureString<std::string>& document, const std::string& value)
{
    const std::size_t length = std::strlen(value.c_str());
    SecureString<std::string> escapedHolder;
    std::string& escaped = escapedHolder;
    // Reserved for the longest form up front, so the buffer never moves while it holds the value.
    escaped.reserve(length * 6 + 1);
    for (std::size_t i = 0; i < length; ++i)
    {
        switch (value[i])
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\t':
            escaped += "&#9;";
            break;
        case '\n':
            escaped += "&#10;";
            break;
        case '\r':
            escaped += "&#13;";
            break;
        default:
            escaped += value[i];
            break;
        }
    }
    document += escaped;
}

// Writes all of text to fd; false with errno set when a write fails.
bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.length())
    {
        const ssize_t count = ::write(fd, text.data() + written, text.length() - written);
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The process id in the name of a temporary file of fileName ("<fileName>.<pid>.<n>.tmp"),
// or 0 when name is not one.
pid_t temporaryFileOwner(const std::string& name, const std::string& fileName)
{
    const std::string prefix = fileName + ".";
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        return 0;
    }
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() ||
        middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos)
    {
        return 0;
    }
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files of fileName in directory that a writer left behind
// when it was stopped before it could rename or remove them: those of processes
// that no longer run. Another process's save in progress keeps its file.
void removeStaleTemporaryFiles(const std::string& directory, const std::string& fileName)
{
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr)
    {
        return;
    }
    while (const dirent* entry = ::readdir(folder))
    {
        const pid_t owner = temporaryFileOwner(entry->d_name, fileName);
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
        {
            continue;
        }
        const std::string stale = directory + entry->d_name;
        if (::unlink(stale.c_str()) != 0)
        {
            const int error = errno;
            VQC_LOG_RETURN_CODE_AS("writeDocument", 'W', "unlink", error, std::strerror(error), "%s", stale.c_str());
        }
    }
    ::closedir(folder);
}

// Flushes the directory entry of a file just renamed into place; failures are
// logged, the file itself is already complete.
void syncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE_AS("writeDocument", 'W', fd < 0 ? "open" : "fsync", error, std::strerror(error), "%s",
                               directory.c_str());
    }
    if (fd >= 0)
    {
        ::close(fd);
    }
}

// Creates a new, empty file next to path, with the mode a newly created file
// would get; -1 after logging when that fails.
int createTemporaryFile(const std::string& path, std::string& temporaryPath)
{
    static std::atomic<unsigned> sm_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporaryPath = path + "." + std::to_string(::getpid()) + "." + std::to_string(sm_counter++) + ".tmp";
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
        {
            if (fd < 0)
            {
                const int error = errno;
                VQC_LOG_RETURN_CODE_AS("writeDocument", 'E', "open", error, std::strerror(error), nullptr);
            }
            return fd;
        }
    }
    VQC_LOG_RETURN_CODE_AS("writeDocument", 'E', "open", EEXIST, std::strerror(EEXIST), nullptr);
    return -1;
}

// Gives the new file the mode and owner of the file it replaces, as rewriting
// that file in place would have kept them.
void keepModeAndOwner(int fd, const std::string& path)
{
    struct stat existing
    {
    };
    if (::stat(path.c_str(), &existing) != 0)
    {
        return;
    }
    const char* failedCall = nullptr;
    if (::fchmod(fd, existing.st_mode & 07777) != 0)
    {
        failedCall = "fchmod";
    }
    else if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
             ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
    {
        failedCall = "fchown";
    }
    if (failedCall != nullptr)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE_AS("writeDocument", 'W', failedCall, error, std::strerror(error), nullptr);
    }
}

} // namespace

QVXSaxWriter::QVXSaxWriter(const std::string& directory, const std::string& fileName, const std::string& rootName)
    : m_rootName(rootName), m_directory(directory), m_fileName(fileName)
{
}

long QVXSaxWriter::startDocument(XmlAttributeList* attributes)
{
    m_document = SecureString<std::string>(kDeclaration);
    return startElement(m_rootName, attributes);
}

long QVXSaxWriter::startElement(const std::string& name, XmlAttributeList* attributes)
{
    bool valid = isValidName(name);
    if (attributes != nullptr)
    {
        for (const auto& attribute : *attributes)
        {
            valid = valid && isValidName(std::string(attribute.first.c_str()));
        }
    }
    if (!valid)
    {
        VQC_LOG_DEBUG('E', "Refusing an element or attribute name that is not a valid XML name");
        return GLOBAL_ERROR_UNEXPECTED;
    }

    m_document += "\n<";
    m_document += name;
    if (attributes != nullptr)
    {
        for (const auto& [attributeName, value] : *attributes)
        {
            m_document += " ";
            m_document += attributeName;
            m_document += "=\"";
            appendEscapedAttributeValue(m_document, value);
            m_document += "\"";
        }
    }
    m_document += ">";
    return 0;
}

long QVXSaxWriter::characters(const std::string& text)
{
    // "]]>" is not allowed in plain text either, so it also takes the CDATA form.
    if (text.find_first_of("&<") == std::string::npos && text.find("]]>") == std::string::npos)
    {
        m_document += text;
        return 0;
    }
    std::string wrapped = cdataWrapper(text);
    m_document += wrapped;
    SecureString<std::string>::Reset(wrapped);
    return 0;
}

std::string QVXSaxWriter::cdataWrapper(const std::string& text) const
{
    SecureString<std::string> remainderHolder(text);
    std::string& remainder = remainderHolder;
    std::string result;
    result.reserve(remainder.length() + 12 * (remainder.length() / 3 + 1));
    std::size_t start = 0;
    for (std::size_t end = remainder.find("]]>"); end != std::string::npos; end = remainder.find("]]>", end + 2))
    {
        result.append("<![CDATA[").append(remainder, start, end + 2 - start).append("]]>");
        start = end + 2;
    }
    result.append("<![CDATA[").append(remainder, start, std::string::npos).append("]]>");
    return result;
}

long QVXSaxWriter::endElement(const std::string& name)
{
    return appendEndTag(name);
}

long QVXSaxWriter::endDocument()
{
    if (!isValidName(m_rootName))
    {
        VQC_LOG_DEBUG('E', "Refusing a root name that is not a valid XML name");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    m_document += "\n";
    // The root name was checked when the document started.
    static_cast<void>(appendEndTag(m_rootName));
    m_document += "\n";
    return 0;
}

long QVXSaxWriter::appendEndTag(const std::string& name)
{
    if (!isValidName(name))
    {
        VQC_LOG_DEBUG('E', "Refusing an element name that is not a valid XML name");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    m_document += "</";
    m_document += name;
    m_document += ">";
    return 0;
}

const std::string& QVXSaxWriter::getDocument()
{
    return m_document;
}

long QVXSaxWriter::writeDocument()
{
    if (!MakeSureDirectoryPathExists(m_directory.c_str()))
    {
        VQC_LOG_RETURN_CODE('E', "QVXSaxWriter::writeDocument", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Error creating needed directory");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    const std::string path = m_directory + m_fileName;
    removeStaleTemporaryFiles(m_directory, m_fileName);
    std::string temporaryPath;
    const int fd = createTemporaryFile(path, temporaryPath);
    if (fd < 0)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    keepModeAndOwner(fd, path);

    const char* failedCall = nullptr;
    int error = 0;
    if (!writeAll(fd, m_document))
    {
        failedCall = "write";
        error = errno;
    }
    else if (::fsync(fd) != 0)
    {
        failedCall = "fsync";
        error = errno;
    }
    if (::close(fd) != 0 && failedCall == nullptr)
    {
        failedCall = "close";
        error = errno;
    }
    if (failedCall == nullptr && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
    {
        failedCall = "rename";
        error = errno;
    }
    if (failedCall != nullptr)
    {
        VQC_LOG_RETURN_CODE('E', failedCall, error, std::strerror(error), nullptr);
        ::unlink(temporaryPath.c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    syncDirectory(m_directory);
    return 0;
}
