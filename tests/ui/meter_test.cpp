// The Meter control: its two 16-bit words and its painting.
#include <string>

#include "engine/unzip_state.h"
#include "launch/text_util.h"
#include "ui/meter.h"
#include "ui/shown_names.h"
#include "ui/ui_fixture.h"

namespace {

// Each test starts from the fixture's set-up, with messages prepared and the meter window class
// registered before any meter is created.
class MeterControl : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        PrepareMessages();
        RegisterMeterClass(nullptr);
    }

    // Creates a visible popup meter at the origin with no owner; a width of 200 gives the
    // 200-pixel client width that the painting test asserts.
    HWND MakeMeter(int width, int height = 20) {
        HWND meter = CreateWindowExA(0, "meter", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                     nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, meter);
        return meter;
    }

    // The text drawings of the last paint of `meter`: filled part, empty part.
    std::vector<NativePaintRecord> PaintAt(HWND meter, WPARAM position, WPARAM range) {
        // The range is set first and the log is cleared after it, because setting the range also
        // repaints; only the paint caused by setting the position is then collected.
        SendMessageA(meter, METER_SETRANGE, range, 0);
        NativeClearPaintLog();
        SendMessageA(meter, METER_SETPOS, position, 0);  // repaints at once
        std::vector<NativePaintRecord> texts;
        for (const auto& r : NativePaintLog())
            if (r.kind == NATIVE_PAINT_TEXT && r.window == meter) texts.push_back(r);
        return texts;
    }
};

TEST_F(MeterControl, KeepsLowSixteenBitsOfRangeAndPosition) {
    HWND meter = MakeMeter(200);
    // A new meter starts with range 100 and position 50.
    EXPECT_EQ(100, SendMessageA(meter, METER_GETRANGE, 0, 0));  // after creation
    EXPECT_EQ(50, SendMessageA(meter, METER_GETPOS, 0, 0));
    // Setting the range returns 0, and 70000 keeps only its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(0, SendMessageA(meter, METER_SETRANGE, 70000, 0));
    EXPECT_EQ(4464, SendMessageA(meter, METER_GETRANGE, 0, 0));
    // 0x1FFFF likewise keeps only 0xFFFF.
    SendMessageA(meter, METER_SETPOS, 0x1FFFF, 0);
    EXPECT_EQ(0xFFFF, SendMessageA(meter, METER_GETPOS, 0, 0));
    EXPECT_EQ(DLGC_STATIC, SendMessageA(meter, WM_GETDLGCODE, 0, 0));
    // Setting either value repaints at once.
    NativeClearPaintLog();
    SendMessageA(meter, METER_SETPOS, 7, 0);
    EXPECT_FALSE(NativePaintLog().empty());
}

TEST_F(MeterControl, PaintsTheSplitWithInvertedColoursAndCentredText) {
    // The name mixes both separators, so the shown text must cut after the last one of either
    // kind, leaving readme.txt.
    TextCopy(unzipState.currentFileName, "docs\\sub/readme.txt", PATH_BUFFER_SIZE);
    WidenName(unzipState.currentFileNameW, unzipState.currentFileName);
    HWND meter = MakeMeter(200);
    RECT client;
    GetClientRect(meter, &client);
    ASSERT_EQ(200, client.right);
    // Live GDI objects are counted before painting, so the check at the end shows that the paint
    // leaves none behind.
    int gdiBefore = NativeLiveGdiObjects();

    std::vector<NativePaintRecord> texts = PaintAt(meter, 50, 100);
    ASSERT_EQ(2u, texts.size());
    const NativePaintRecord& filled = texts[0];
    const NativePaintRecord& empty = texts[1];
    EXPECT_EQ("Unzipping readme.txt", filled.text);
    EXPECT_EQ(filled.text, empty.text);
    // The split is 200 * 50 / 100 = 100: the filled text is clipped to 0..100 and the empty one to
    // 100..200, both over the full client height.
    EXPECT_EQ(100, filled.rect.right);
    EXPECT_EQ(client.bottom, filled.rect.bottom);
    EXPECT_EQ(0, filled.rect.left);
    EXPECT_EQ(100, empty.rect.left);
    EXPECT_EQ(200, empty.rect.right);
    // The two halves swap the highlight colours, so the text reads inverted over the filled part.
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), filled.backColor);
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), filled.textColor);
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), empty.backColor);
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), empty.textColor);
    for (const NativePaintRecord* r : {&filled, &empty}) {
        EXPECT_EQ(static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED), r->options);
        EXPECT_EQ(static_cast<UINT>(TA_CENTER | TA_TOP), r->align);
        EXPECT_EQ(100, r->x);                       // centred over the whole control
        // The text sits a quarter of the spare height down; a 20-pixel client gives (20 - 8) >> 2
        // = 3.
        EXPECT_EQ((client.bottom - 8) >> 2, r->y);  // "X" is 8 pixels high in this font
        EXPECT_EQ(-8, r->font.lfHeight);            // 96 pixels per inch
        EXPECT_EQ(128, r->font.lfCharSet);
        EXPECT_STREQ("MS Sans Serif", r->font.lfFaceName);
        EXPECT_FALSE(r->stockFont);
    }
    // The meter font lives for one paint.
    EXPECT_EQ(gdiBefore, NativeLiveGdiObjects());
}

// Each case paints once, and the split is 200 * position / range, truncated: 1/3 gives 66, a
// position beyond the range runs past the 200-pixel client to 300, and range 0 gives 0 instead of
// a division.
TEST_F(MeterControl, SplitCases) {
    HWND meter = MakeMeter(200);
    const struct {
        WPARAM position, range;
        LONG split;
    } cases[] = {
        {0, 100, 0},
        {100, 100, 200},
        {1, 3, 66},
        {150, 100, 300},  // above the range: the whole control is filled
        {40, 0, 0},       // range 0: an empty meter
    };
    for (const auto& c : cases) {
        std::vector<NativePaintRecord> texts = PaintAt(meter, c.position, c.range);
        ASSERT_EQ(2u, texts.size());
        EXPECT_EQ(c.split, texts[0].rect.right) << c.position << "/" << c.range;
        EXPECT_EQ(c.split, texts[1].rect.left) << c.position << "/" << c.range;
    }
}

TEST_F(MeterControl, FontFollowsTheDisplayAndMayBeMissing) {
    NativeSetLogPixelsY(120);
    HWND meter = MakeMeter(200);
    std::vector<NativePaintRecord> texts = PaintAt(meter, 10, 100);
    ASSERT_EQ(2u, texts.size());
    // At 120 pixels per inch, the 8-pixel height used at 96 pixels per inch scales to 8 * 120 / 96
    // = 10.
    EXPECT_EQ(-10, texts[0].font.lfHeight);

    int gdiBefore = NativeLiveGdiObjects();
    // Font creation now fails; both texts fall back to the stock font, and the paint still leaves
    // no GDI object behind.
    NativeFailCall(NATIVE_OP_FONT, 1, true);
    texts = PaintAt(meter, 10, 100);
    ASSERT_EQ(2u, texts.size());
    EXPECT_TRUE(texts[0].stockFont);
    EXPECT_TRUE(texts[1].stockFont);
    EXPECT_EQ(gdiBefore, NativeLiveGdiObjects());
}

TEST_F(MeterControl, LongNamesAreShortenedToTheTextBuffer) {
    std::string name(250, 'n');
    TextCopy(unzipState.currentFileName, ("dir\\" + name).c_str(), PATH_BUFFER_SIZE);
    WidenName(unzipState.currentFileNameW, unzipState.currentFileName);
    HWND meter = MakeMeter(200);
    std::vector<NativePaintRecord> texts = PaintAt(meter, 10, 100);
    ASSERT_EQ(2u, texts.size());
    // The 250-character file name overflows the meter text, so the text is cut to the buffer size
    // less its terminator and ends in an ellipsis.
    EXPECT_EQ(static_cast<size_t>(METER_TEXT_SIZE - 1), texts[0].text.size());
    EXPECT_EQ("Unzipping nnn", texts[0].text.substr(0, 13));
    EXPECT_EQ("...", texts[0].text.substr(texts[0].text.size() - 3));
}

}  // namespace
