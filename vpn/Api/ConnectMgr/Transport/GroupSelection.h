#pragma once

#include <string>

class AttemptContext;

// The tunnel group the gateway is asked for in the init document of an attempt,
// and the converted host (host, port and path of the attempt's URL) that names
// the attempt's profile entry. Every road uses it.
class GroupSelection
{
public:
    explicit GroupSelection(AttemptContext& context);
    GroupSelection(const GroupSelection&) = delete;
    GroupSelection& operator=(const GroupSelection&) = delete;

    // Host, port and path (unless "/") of the attempt's URL.
    void getConvertedHost(std::string& out);
    // The group and group-access text of the init document: the requested group
    // (remembered, or the cached one), else the user's default group with the
    // attempt's URL (SSL) or the host entry's user group as group access.
    void getGroupInfo(std::string& group, std::string& groupAccess, bool useCachedGroup);

private:
    AttemptContext& m_context;
};
