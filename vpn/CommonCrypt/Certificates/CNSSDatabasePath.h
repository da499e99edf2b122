#pragma once

#include <sys/types.h>

#include <string>

// Where a local user's NSS certificate database lives: the directory
// "/.varek/certificates/nssdb/" under the home directory when it exists, else the
// browser's default profile under "/.mozilla/firefox/", else that nssdb
// directory, created. The nssdb directory is given to the user with mode 0700.
//
// The components below the home directory are opened one by one without
// following links, and owner and mode are set on the opened directory, so a
// link planted in the user's home never redirects a change of owner or mode,
// nor the creation of a directory, to another place.
class CNSSDatabasePath
{
public:
    static constexpr const char* kNssDbDir = "/.varek/certificates/nssdb/";
    static constexpr const char* kFirefoxProfileRoot = "/.mozilla/firefox/";

    // path: the database directory. CERTSTORE_ERROR_BAD_PARAMETER for an empty
    // name, CERTSTORE_ERROR_NULL_POINTER for an unknown user,
    // CERTSTORE_ERROR_UNEXPECTED when the nssdb directory cannot be created, owned
    // or restricted.
    [[nodiscard]] static long GetCertDBPath(const std::string& userName, std::string& path);

    // dir: the profile root ending in "/" on entry, the profile directory on
    // success. From "profiles.ini" (sections in name order): the section named
    // "default-release", else the one with Default=1, else the locked install
    // default, else the first with a Path; without one, the first folder whose
    // name contains ".default". CERTSTORE_ERROR_BAD_HANDLE when nothing is found,
    // CERTSTORE_ERROR_CERTSTORE_NOT_FOUND when the root cannot be read.
    [[nodiscard]] static long FindFirefoxProfile(std::string& dir);

private:
    // Opens home + kNssDbDir component by component (creating missing ones when
    // create is set), then sets owner and mode 0700 on it.
    // CERTSTORE_ERROR_CERT_NOT_FOUND when it is missing or not a plain directory.
    [[nodiscard]] static long prepareDirectory(const std::string& home, uid_t uid, gid_t gid, bool create);
};
