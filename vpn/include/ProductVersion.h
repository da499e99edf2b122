#pragma once

// The version of the client library and programs: four dot-separated decimal
// numbers, shown in log lines, user agents and statistics.
inline constexpr const char* kProductVersion = "5.1.15.287";
