#pragma once

#include <list>
#include <string>

// The gateway's custom attributes: administrator-defined settings pushed inside
// the configuration ("custom-attr" below its "opaque" element), one child element
// per attribute. Here only the names of the attributes that matter once the
// tunnel is up, which the aggregate-authentication reader strips from the
// configuration it keeps.
class CCustomAttributes
{
public:
    // Replaces the list with the post-tunnel attribute names, in their fixed order.
    static void GetPostTunnelCustomAttributes(std::list<std::string>& names);
};
