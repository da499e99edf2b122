#pragma once

#include <string>
#include <vector>

// Opens a URL in the desktop's default browser through the desktop's opener
// program. Only http and https URLs are opened.

// The opener: path "/usr/bin"; file "gio" on Red Hat 7, else "xdg-open". The flag is not used.
[[nodiscard]] long getBrowserPathAndFile(bool unused, std::string& path, std::string& file);

// The opener's arguments for a URL: the file, "open" when the file is "gio", then
// the URL. BROWSER_API_ERROR_BAD_PARAMETER (nothing added) for a URL that is null
// or not an http or https URL, so no argument can be taken for an option.
[[nodiscard]] long BuildBrowserArguments(const std::string& file, const char* url, std::vector<std::string>& arguments);

// Starts the opener detached, as userName with its display when runAsUser is true;
// its exit is not awaited. BROWSER_API_ERROR_PROCESSAPILAUNCH_FAILED when the
// launch fails.
[[nodiscard]] long BrowserApiLaunchDefault(bool runAsUser, const std::string& userName, const char* display,
                                           const char* url);
