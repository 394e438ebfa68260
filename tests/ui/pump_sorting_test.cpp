// How the abort pump sorts the messages it takes from the queue.
#include <gtest/gtest.h>
#include "ui/abort_pump.h"

namespace {

struct SortCase {
    UINT message;
    LPARAM lParam;
    PumpTreatment expected;
};

const LPARAM KEY_UP = static_cast<LPARAM>(0x80000000u);

TEST(PumpSorting, SortsByMessageNumber) {
    const SortCase cases[] = {
        {WM_SETCURSOR, 0, PUMP_WAIT_CURSOR},
        {WM_NCMOUSEMOVE, 0, PUMP_WAIT_CURSOR},
        {WM_MOUSEMOVE, 0, PUMP_WAIT_CURSOR},
        {WM_VKEYTOITEM, 0, PUMP_ASK_ABORT},
        {WM_KEYDOWN, 0, PUMP_ASK_ABORT},
        {WM_NCLBUTTONDOWN, 0, PUMP_ASK_ABORT},
        {WM_NCLBUTTONDBLCLK, 0, PUMP_ASK_ABORT},
        {WM_LBUTTONDOWN, 0, PUMP_ASK_ABORT},
        {WM_LBUTTONDBLCLK, 0, PUMP_ASK_ABORT},
        {WM_CHAR, KEY_UP, PUMP_ASK_ABORT},
        {WM_CHAR, 0x001E0001, PUMP_DISCARD},
        // Everything else is served as usual: painting, timers, key releases,
        // right clicks, system keys, button-ups.
        {WM_PAINT, 0, PUMP_DISPATCH},
        {WM_TIMER, 0, PUMP_DISPATCH},
        {WM_KEYUP, KEY_UP, PUMP_DISPATCH},
        {WM_RBUTTONDOWN, 0, PUMP_DISPATCH},
        {WM_SYSKEYDOWN, 0, PUMP_DISPATCH},
        {WM_LBUTTONUP, 0, PUMP_DISPATCH},
        {WM_NCLBUTTONUP, 0, PUMP_DISPATCH},
    };
    for (const SortCase& c : cases) {
        EXPECT_EQ(c.expected, SortPumpedMessage(c.message, c.lParam))
            << "message 0x" << std::hex << c.message << " lParam 0x" << c.lParam;
    }
}

}  // namespace
