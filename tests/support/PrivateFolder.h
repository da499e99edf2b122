#pragma once

// A folder of the machine made private to a namespace child without hiding what
// the test does not fill. A mount over the whole folder would hide the rest of it
// (a checkout below "/opt" or "/var/tmp", the bus socket beside a file of the
// test's in "/run"), and a mount over only the test's own entries needs mount
// points that the machine may not have. So the folder is covered by the
// replacement (a folder of the test's, or a fresh tmpfs), and every entry of the
// machine's folder that the test does not fill is bound back at its name: inside
// the child the folder shows the machine's entries, except the hidden names and
// whatever the test puts there.
//
//     // Parent, before the fork: what the machine's "/opt" holds.
//     PrivateFolder opt("/opt", {"varek", ".varek"}, testOpt);
//     // Child, after unshare(CLONE_NEWNS) and making the mounts private:
//     const char* step = nullptr;
//     if (!opt.Mount(step)) { ... errno and step tell why ... }
//     // Parent, after the child has ended:
//     opt.RemoveMountPoints();
//
// The machine's entries are bound back as they are, writable where they are: a
// test writes only below the names it fills.

#include <set>
#include <string>
#include <vector>

namespace vqc_test
{

class PrivateFolder
{
public:
    // Reads the machine's folder: every entry but the hidden names and the names
    // replacement already holds is kept. An empty replacement stands for a fresh
    // tmpfs with the folder's mode. Throws std::runtime_error when the folder
    // cannot be read.
    PrivateFolder(const std::string& folder, const std::set<std::string>& hidden, const std::string& replacement = {});

    // In a child with a private mount namespace: covers the folder and binds the
    // kept entries back. Only system calls on what the constructor prepared, so it
    // may run between fork and exec. False, with errno set and step naming what
    // failed, when a mount or a mount point cannot be made.
    bool Mount(const char*& step) const;
    // In the parent, once the child has ended: removes the mount points Mount made
    // in a replacement folder (nothing to do for a tmpfs).
    void RemoveMountPoints() const;

    // In a namespace child: the folder with the hidden names left out (the test
    // makes them as it needs), everything else of the machine's folder in place.
    // Throws std::runtime_error when that cannot be done.
    static void MakePrivate(const std::string& folder, const std::set<std::string>& hidden);

private:
    enum class Kind
    {
        Folder,
        File,
        Link
    };
    struct Entry
    {
        std::string name;
        Kind kind;
        // The mount point: the name below the folder.
        std::string target;
        // For a symbolic link, which is copied rather than bound.
        std::string linkTarget;
    };

    // One kept entry in place below the covered folder: a copy of a symbolic link,
    // else a mount point with the machine's entry (reached through machine, the
    // machine's folder) bound on it.
    static bool restore(int machine, const Entry& entry, const char*& step);

    std::string m_folder;
    std::string m_replacement;
    std::string m_tmpfsOptions;
    std::vector<Entry> m_kept;
};

} // namespace vqc_test
