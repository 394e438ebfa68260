// The "Meter" control: a bar with a centred text whose colours invert where
// the bar ends. Range and position live in the window's two 16-bit words.
#include "ui/meter.h"
#include "launch/text_util.h"

namespace {

const int WORD_RANGE = 0;
const int WORD_POSITION = 2;
const int METER_EXTRA_BYTES = 4;
// Character set 128 on every system, whatever its code page, so that the
// meter's look does not change with the locale.
const BYTE METER_CHARSET = 128;
const char METER_FACE[] = "MS Sans Serif";

void RepaintNow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

HFONT CreateMeterFont() {
    int pixelsPerInch = 0;
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (display) {
        pixelsPerInch = GetDeviceCaps(display, LOGPIXELSY);
        DeleteDC(display);
    }
    LOGFONTA font = {};
    font.lfHeight = pixelsPerInch * -6 / 72;
    font.lfCharSet = METER_CHARSET;
    for (int i = 0; METER_FACE[i]; ++i) font.lfFaceName[i] = METER_FACE[i];
    return CreateFontIndirectA(&font);
}

void PaintMeter(HWND window) {
    uint16_t range = static_cast<uint16_t>(SendMessageA(window, METER_GETRANGE, 0, 0));
    uint16_t position = static_cast<uint16_t>(SendMessageA(window, METER_GETPOS, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    // Drawn in UTF-16, which every system draws, so the name keeps its characters.
    WCHAR text[METER_TEXT_SIZE];
    FormatProgressText(text, METER_TEXT_SIZE);
    int length = 0;
    while (text[length]) ++length;

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HFONT font = CreateMeterFont();
    HGDIOBJ keptFont = font ? SelectObject(dc, font) : nullptr;
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextAlign(dc, TA_CENTER | TA_TOP);

    RECT client;
    GetClientRect(window, &client);
    int32_t width = client.right - client.left;
    int32_t height = client.bottom - client.top;
    int32_t split = MeterSplit(width, position, range);
    int32_t x = width / 2;

    RECT filled = {0, 0, split, height};
    SIZE letter;
    // Without a measured height the text sits at the top of the empty part.
    int32_t y = 0;
    if (GetTextExtentPoint32A(dc, "X", 1, &letter)) {
        y = (height - letter.cy) >> 2;
        ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &filled, text, length, nullptr);
    }
    RECT empty = {split, 0, width, height};
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &empty, text, length, nullptr);

    if (font) {
        SelectObject(dc, keptFont);
        DeleteObject(font);
    }
    EndPaint(window, &paint);
}

}  // namespace

void RegisterMeterClass(HINSTANCE instance) {
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterWndProc;
    meterClass.cbWndExtra = METER_EXTRA_BYTES;
    meterClass.hInstance = instance;
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = "Meter";
    RegisterClassA(&meterClass);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case METER_SETRANGE:
        SetWindowWord(window, WORD_RANGE, static_cast<WORD>(wParam));
        RepaintNow(window);
        return 0;
    case METER_GETRANGE:
        return static_cast<WORD>(GetWindowWord(window, WORD_RANGE));
    case METER_SETPOS:
        SetWindowWord(window, WORD_POSITION, static_cast<WORD>(wParam));
        RepaintNow(window);
        return 0;
    case METER_GETPOS:
        return static_cast<WORD>(GetWindowWord(window, WORD_POSITION));
    case WM_CREATE:
        SendMessageA(window, METER_SETRANGE, 100, 0);
        SendMessageA(window, METER_SETPOS, 50, 0);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        PaintMeter(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int32_t MeterSplit(int32_t width, uint16_t position, uint16_t range) {
    // Widened so that no real width can overflow the product.
    return static_cast<int32_t>(static_cast<int64_t>(width) * position / range);
}

// The product cannot overflow: at most 1,032 bytes come out of each byte of a
// deflate stream, so no run from an image under 4 GiB writes near 2^57 bytes.
uint16_t ProgressPercent(uint64_t written, uint64_t total) {
    if (total == 0) return 0;
    return static_cast<uint16_t>(written * 100 / total);
}
