// Names that would leave the destination: a ".." component, a drive prefix,
// a rooted or UNC name with no destination in front, a device.
#include "engine/entry_name_rules.h"

bool IsSafeNameText(const char* name, bool hasDestination) { return IsSafeNameUnits(name, hasDestination); }
