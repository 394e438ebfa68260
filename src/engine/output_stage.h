// The output side of the streams beyond the shared header: bringing the
// progress meter up to date with the bytes written so far.
#pragma once

// Repaints the meter control at once; with `sendPosition` it is first told the
// percentage of the archive written so far.
void RefreshMeter(bool sendPosition);
