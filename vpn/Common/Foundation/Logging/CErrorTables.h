#pragma once

// One family of the status-code name table: its count and its names, index 0 first.
// A name may carry a description after a colon; the whole string is the code's text.
struct CErrorTable
{
    unsigned count;
    const char* const* names;
};

// The name table, one entry per family in family order.
const CErrorTable* GetErrorTables(unsigned& count);
