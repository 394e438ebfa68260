// The rules a stored name must follow to stay inside the destination folder.
// Plain code with no platform calls: the builder refuses the same names.
#pragma once

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// False for an empty name, a ':' anywhere, a component that climbs out of its
// folder or names a device, and (with no destination in front) a rooted name.
bool IsSafeNameText(const char* name, bool hasDestination);
