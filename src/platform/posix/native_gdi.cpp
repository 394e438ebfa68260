// GDI objects as records and drawing as a log: fonts, contexts, colours,
// alignment, text extents from a fixed cell size, ExtTextOutA recorded.
#include <string.h>
#include <map>
#include <string>
#include <utility>
#include "native_internal.h"

namespace {

enum ObjectKind { OBJECT_FONT, OBJECT_BRUSH, OBJECT_DC };

// One record serves every kind: fonts use only font, brushes only color, and contexts use window
// and the fields after it, so a maintainer adding a field must decide which kind reads it.
struct GdiObject {
    ObjectKind kind;
    LOGFONTA font;
    COLORREF color;
    // contexts
    HWND window;
    HGDIOBJ selectedFont;
    COLORREF textColor;
    COLORREF backColor;
    UINT align;
    int backMode;
};

// IsStock accepts the 32 values from this base, and GetStockObject masks its index with 31, so
// every stock handle it returns passes that test.
const uintptr_t STOCK_BASE = 0x8c000000;  // stock objects: never created, never deleted
// Live created objects keyed by handle value; NativeLiveGdiObjects reports its size, which is how
// leaks of fonts, brushes and contexts show up.
std::map<uintptr_t, GdiObject> objects;
// Each new handle is 0x10 above the last and none is reused after deletion, so the first two are
// 0x04010000 and 0x04010010.
uintptr_t nextObject = 0x04010000;
std::vector<NativePaintRecord> paintLog;
// GetDeviceCaps answers this one value for both LOGPIXELSX and LOGPIXELSY.
int logPixelsY = 96;

HGDIOBJ StockFont() { return (HGDIOBJ)(STOCK_BASE + SYSTEM_FONT); }
bool IsStock(HGDIOBJ object) { return (uintptr_t)object >= STOCK_BASE && (uintptr_t)object < STOCK_BASE + 32; }

HGDIOBJ Add(const GdiObject& object) {
    uintptr_t handle = nextObject;
    nextObject += 0x10;
    objects[handle] = object;
    return (HGDIOBJ)handle;
}

// Null when the handle is unknown or names another kind, so a brush passed as a context fails
// every context call; the pointer lasts only until that entry is erased.
GdiObject* Find(HGDIOBJ handle, ObjectKind kind) {
    auto it = objects.find((uintptr_t)handle);
    if (it == objects.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

// A new context starts with the stock font selected, black text on an opaque white background,
// aligned left and top.
GdiObject NewDC(HWND window) {
    GdiObject dc{};
    dc.kind = OBJECT_DC;
    dc.window = window;
    dc.selectedFont = StockFont();
    dc.textColor = RGB(0, 0, 0);
    dc.backColor = RGB(255, 255, 255);
    dc.align = TA_LEFT | TA_TOP;
    dc.backMode = OPAQUE;
    return dc;
}

// Text cells: half as wide as the font is high; the stock font has 6 x 13.
void CellOf(const GdiObject* dc, int* width, int* height) {
    *width = 6;
    *height = 13;
    // A missing context keeps the stock 6 x 13 cell.
    if (!dc) return;
    if (const GdiObject* f = Find(dc->selectedFont, OBJECT_FONT)) {
        // Uses the height's magnitude, so lfHeight -16 with lfWidth 0 gives a 16-high cell
        // (16+1)/2 = 8 wide, and 15 also gives 8.
        int h = f->font.lfHeight < 0 ? -f->font.lfHeight : f->font.lfHeight;
        // A zero height, and any stock font, keep the 6 x 13 cell.
        if (h > 0) {
            *height = h;
            *width = f->font.lfWidth > 0 ? f->font.lfWidth : (h + 1) / 2;
        }
    }
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    // A fault injected for NATIVE_OP_FONT fails creation like a null LOGFONTA, before any handle
    // is issued.
    if (NativeFaultHits(NATIVE_OP_FONT) || !font) return nullptr;
    GdiObject object{};
    object.kind = OBJECT_FONT;
    object.font = *font;
    return (HFONT)Add(object);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = (BYTE)italic;
    font.lfUnderline = (BYTE)underline;
    font.lfStrikeOut = (BYTE)strikeOut;
    font.lfCharSet = (BYTE)charSet;
    font.lfOutPrecision = (BYTE)outPrecision;
    font.lfClipPrecision = (BYTE)clipPrecision;
    font.lfQuality = (BYTE)quality;
    font.lfPitchAndFamily = (BYTE)pitchAndFamily;
    // The face name is truncated to LF_FACESIZE; without one it stays empty.
    if (faceName) lstrcpynA(font.lfFaceName, faceName, LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
    // Only the "DISPLAY" driver, in any case, yields a context, and that context has no window.
    if (!driver || lstrcmpiA(driver, "DISPLAY") != 0) return nullptr;
    return (HDC)Add(NewDC(nullptr));
}

BOOL DeleteDC(HDC dc) { return objects.erase((uintptr_t)dc) ? TRUE : FALSE; }

HDC NativeCreateWindowDC(HWND window) { return (HDC)Add(NewDC(window)); }
void NativeReleaseWindowDC(HDC dc) { objects.erase((uintptr_t)dc); }

int GetDeviceCaps(HDC dc, int index) {
    if (!Find(dc, OBJECT_DC)) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return logPixelsY;
        case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
        default: return 0;
    }
}

// Any handle in the stock range is taken as a font and stored; a brush is not stored, and the
// stock white brush comes back as the previous one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context || !object) return nullptr;
    if (IsStock(object) || Find(object, OBJECT_FONT)) {
        HGDIOBJ previous = context->selectedFont;
        context->selectedFont = object;
        return previous;
    }
    if (Find(object, OBJECT_BRUSH)) return (HGDIOBJ)(STOCK_BASE + WHITE_BRUSH);
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (IsStock(object)) return TRUE;
    auto it = objects.find((uintptr_t)object);
    // A context is refused here; DeleteDC or NativeReleaseWindowDC remove it.
    if (it == objects.end() || it->second.kind == OBJECT_DC) return FALSE;
    objects.erase(it);
    return TRUE;
}

HGDIOBJ GetStockObject(int index) { return (HGDIOBJ)(STOCK_BASE + (uintptr_t)(index & 31)); }

HBRUSH CreateSolidBrush(COLORREF color) {
    GdiObject object{};
    object.kind = OBJECT_BRUSH;
    object.color = color;
    return (HBRUSH)Add(object);
}

// The index is masked to 0..7, so system colour brushes sit at stock offsets 20 to 27.
HBRUSH GetSysColorBrush(int index) { return (HBRUSH)(STOCK_BASE + 20 + (uintptr_t)(index & 7)); }

// Like the other setters below, returns the earlier value, or that setter's error value when the
// handle is not a context.
COLORREF SetBkColor(HDC dc, COLORREF color) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context) return CLR_INVALID;
    COLORREF previous = context->backColor;
    context->backColor = color;
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context) return CLR_INVALID;
    COLORREF previous = context->textColor;
    context->textColor = color;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context) return 0;
    int previous = context->backMode;
    context->backMode = mode;
    return previous;
}

UINT SetTextAlign(HDC dc, UINT align) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context) return GDI_ERROR;
    UINT previous = context->align;
    context->align = align;
    return previous;
}

// The text itself is ignored: five characters in the stock font measure 30 x 13.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR, int length, LPSIZE size) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context || length < 0) return FALSE;
    int width, height;
    CellOf(context, &width, &height);
    size->cx = width * length;
    size->cy = height;
    return TRUE;
}

// Copies the context's state as it is now, so later changes to the context do not alter entries
// already logged; a stock font is marked by stockFont instead of a LOGFONTA.
static NativePaintRecord RecordFor(const GdiObject* context, NativePaintKind kind) {
    NativePaintRecord r{};
    r.kind = kind;
    r.window = context->window;
    r.textColor = context->textColor;
    r.backColor = context->backColor;
    r.align = context->align;
    if (const GdiObject* f = Find(context->selectedFont, OBJECT_FONT)) r.font = f->font;
    else r.stockFont = true;
    return r;
}

// Both forms record what was asked for in the ANSI page and what the user
// reads; a wide text keeps its own characters in the second.
static BOOL RecordText(HDC dc, int x, int y, UINT options, const RECT* rect, std::string ansi, std::string shown) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context) return FALSE;
    NativePaintRecord r = RecordFor(context, NATIVE_PAINT_TEXT);
    r.x = x;
    r.y = y;
    r.options = options;
    // The comma operator lets one if set both the rectangle and its flag.
    if (rect) r.rect = *rect, r.hasRect = true;
    r.text = std::move(ansi);
    r.shown = std::move(shown);
    paintLog.push_back(r);
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT*) {
    // A null text records as empty; the ANSI copy keeps length bytes, but the shown form is made
    // from c_str() and so stops at the first zero byte.
    std::string ansi = text ? std::string(text, length) : std::string();
    std::string shown = NativeShownAnsi(ansi.c_str());
    return RecordText(dc, x, y, options, rect, std::move(ansi), std::move(shown));
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT*) {
    std::u16string wide;
    // A null text gives an empty string for any length.
    for (UINT i = 0; text && i < length; ++i) wide.push_back((char16_t)text[i]);
    // Characters with no ANSI form become '?', without best-fit mapping.
    return RecordText(dc, x, y, options, rect, NativeWideToAnsi(wide, false, nullptr, '?'), NativeUtf8(wide));
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    return ExtTextOutA(dc, x, y, 0, nullptr, text, (UINT)length, nullptr);
}

// The brush is not consulted; the entry carries the context's colours and the rectangle.
int FillRect(HDC dc, const RECT* rect, HBRUSH) {
    GdiObject* context = Find(dc, OBJECT_DC);
    if (!context || !rect) return 0;
    NativePaintRecord r = RecordFor(context, NATIVE_PAINT_FILL);
    r.rect = *rect;
    r.hasRect = true;
    paintLog.push_back(r);
    return 1;
}

const std::vector<NativePaintRecord>& NativePaintLog() { return paintLog; }
void NativeClearPaintLog() { paintLog.clear(); }
int NativeLiveGdiObjects() { return (int)objects.size(); }
void NativeSetLogPixelsY(int dpi) { logPixelsY = dpi; }

bool NativeFontOf(HFONT font, LOGFONTA* logFont) {
    const GdiObject* f = Find(font, OBJECT_FONT);
    if (!f) return false;
    *logFont = f->font;
    return true;
}

// nextObject is left as it is, so handles issued after a reset do not repeat earlier ones.
void NativeResetGdi() {
    objects.clear();
    paintLog.clear();
    logPixelsY = 96;
}
