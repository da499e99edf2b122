#pragma once

#include <string>
#include <vector>

// The receiver of a headend selection's result (the engine).
class IHeadendSelectionCB
{
public:
    virtual ~IHeadendSelectionCB() = default;

    // Called exactly once per selection that ran, on the selection's results thread,
    // with the selection's reason and the headend texts best first. The status:
    //   0: the list comes from the cache;
    //   HEADENDSELECTION_ERROR_ADDED_TO_CACHE: the list comes from new probes and the
    //     cache gained an entry (the global preferences want saving);
    //   HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED: an authenticating proxy answered;
    //     the list is empty and text holds the realm of its Basic challenge;
    //   any other: no selection was made; the list holds the last headend when known.
    // The text is empty except in the proxy case.
    virtual void AHSSelectedHost(unsigned reason, const std::vector<std::string>& headends, long status,
                                 const std::string& text) = 0;
};
