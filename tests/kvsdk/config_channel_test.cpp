// Channel blocks: the title overlay (id 42) and the channel block behind the firmware version
// gate (id 50).
#include <gtest/gtest.h>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

// Id 42's host record starts with a count at 0 and the channel number at 4. From byte 8 come 64
// entries of 168 bytes, then 520 bytes for block 92 at 8 + 64 * 168 = 10760 and 48 bytes for block
// 75 at 11280, which makes 11328 in all.
constexpr std::size_t kEntry = 8;
constexpr std::size_t kEntryStride = 168;
// Gives the start of a channel's entry: channel 3 is at 8 + 3 * 168 = 512. Within an entry the
// channel number is at +0, the title at +4, eight rectangle values at +132 and two flag bytes at
// +164 and +165. A channel of -1 has no entry, so the all-channel tests don't call this with it.
constexpr std::size_t EntryAt(int channel) { return kEntry + static_cast<std::size_t>(channel) * kEntryStride; }

const std::string kUtf8Title = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98";  // four characters
// The same title in the device's code page, two bytes a character: 8 bytes against 12 in UTF-8.
// The length limits below therefore cut the two forms at different characters.
const std::string kGbkTitle = "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2";

// ---- id 42 read ----------------------------------------------------------------------------

void SeedOverlay(FakeVendor& v, int channel) {
    Bytes& overlay = v.Block(30, channel, 348);
    overlay = Pattern(348, 1);
    // Negative and large values show that the rectangles travel as full signed 32-bit numbers.
    const std::int32_t rect1[] = {10, 20, 30, 40}, rect2[] = {-5, 6, 700, 8000};
    for (int i = 0; i < 4; ++i) {
        PutI32(overlay, 232 + 4 * i, rect1[i]);
        PutI32(overlay, 260 + 4 * i, rect2[i]);
    }
    overlay[249] = 1;
    overlay[277] = 0;
    Bytes& titles = v.Block(31, -1, 4096);
    titles = Bytes(4096, 0);
    // Block 31 is 64 slots of 64 bytes, one per channel. A different text in each slot makes a
    // write that strays into a neighbour visible.
    for (int k = 0; k < 64; ++k) PutText(titles, 64 * k, "Title " + std::to_string(k));
    // 8 + 40 = 48 bytes: longer than the 32 bytes a read hands over, yet within the 64-byte slot.
    if (channel >= 0) PutText(titles, 64 * channel, kGbkTitle + std::string(40, 'z'));
    v.blocks[{92, -1}] = Pattern(520, 9);
    v.blocks[{75, -1}] = Pattern(48, 4);
}

TEST(OverlayRead, FillsTheChannelsEntryAndTheTwoBlocks) {
    FakeDevice device;
    SeedOverlay(device.vendor, 3);
    Bytes host(11328, 0xEE);
    // The 800 passed here reaches the vendor as 200 in each of the four calls, a quarter apiece.
    // The next test passes 0 and gets 500 per call instead.
    ASSERT_TRUE(GetDevConfig(device.context, 1, 42, 3, nullptr, host.data(), 800, 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(30, 3, 348, 200) -> 348",
                                                             "GetConfig(31, -1, 4096, 200) -> 4096",
                                                             "GetConfig(92, -1, 520, 200) -> 520",
                                                             "GetConfig(75, -1, 48, 200) -> 48"}));
    EXPECT_EQ(GetI32(host, 0), static_cast<std::int32_t>(0xEEEEEEEE));  // the count is a write's
    EXPECT_EQ(GetI32(host, 4), 3);
    const std::size_t e = EntryAt(3);
    EXPECT_EQ(GetI32(host, e), 3);
    // The title comes as the device holds it: 32 bytes of block 31's slot.
    const Bytes& titles = device.vendor.blocks.at({31, -1});
    EXPECT_EQ(Bytes(host.begin() + e + 4, host.begin() + e + 36), Bytes(titles.begin() + 192, titles.begin() + 224));
    // The seeded title fills all 32 bytes, so the copy ends without a terminating zero and the
    // byte after it keeps the host's value.
    EXPECT_EQ(host[e + 36], 0xEE);
    // Block 30 holds the two rectangles apart, at 232 and 260, with the flags at 249 and 277. The
    // host entry packs them together: eight values in a row from +132, then the two flags.
    const std::int32_t rects[] = {10, 20, 30, 40, -5, 6, 700, 8000};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetI32(host, e + 132 + 4 * i), rects[i]) << i;
    EXPECT_EQ(host[e + 164], 1);
    EXPECT_EQ(host[e + 165], 0);
    EXPECT_EQ(Bytes(host.begin() + 10760, host.begin() + 11280), Pattern(520, 9));
    EXPECT_EQ(Bytes(host.begin() + 11280, host.end()), Pattern(48, 4));
    // Other entries stay as the host had them.
    EXPECT_TRUE(std::all_of(host.begin() + EntryAt(4), host.begin() + EntryAt(5), [](auto b) { return b == 0xEE; }));
}

TEST(OverlayRead, AllChannelsFillOnlyTheTwoBlocks) {
    FakeDevice device;
    SeedOverlay(device.vendor, -1);
    device.vendor.blocks.erase({75, -1});  // a failing block 75 leaves zeros
    Bytes host(11328, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 42, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls.front(), "GetConfig(30, -1, 348, 500) -> 348");
    // With channel -1 there is no entry to fill, so the head of the record stays untouched too,
    // including the channel number at offset 4 that a single-channel read sets.
    EXPECT_TRUE(std::all_of(host.begin(), host.begin() + 10760, [](auto b) { return b == 0xEE; }));
    EXPECT_EQ(Bytes(host.begin() + 10760, host.begin() + 11280), Pattern(520, 9));
    EXPECT_EQ(Bytes(host.begin() + 11280, host.end()), Bytes(48, 0));
}

// Blocks 30 and 31 are required, unlike block 75, whose failure the read survives. A vendor result
// of 0 counts as a failure here, and the host buffer must come back unchanged, so nothing may be
// copied into it before both reads have succeeded.
TEST(OverlayRead, FailsWhenBlock30Or31Fails) {
    for (int failing : {30, 31}) {
        FakeDevice device;
        SeedOverlay(device.vendor, 2);
        device.vendor.FailNext("GetConfig", failing, 0);
        Bytes host(11328, 0xEE);
        EXPECT_FALSE(GetDevConfig(device.context, 1, 42, 2, nullptr, host.data(), 0, 0, false)) << failing;
        EXPECT_EQ(host, Bytes(11328, 0xEE));
    }
}

// ---- id 42 write ---------------------------------------------------------------------------

Bytes OverlayRecord(int channel, const std::string& title) {
    Bytes host(11328, 0);
    const std::size_t e = EntryAt(channel);
    PutI32(host, e, channel);
    std::copy(title.begin(), title.end(), host.begin() + static_cast<std::ptrdiff_t>(e + 4));
    const std::int32_t rects[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i) PutI32(host, e + 132 + 4 * i, rects[i]);
    // The opposite of the flags that SeedOverlay stores, so a write that skipped them would be
    // noticed.
    host[e + 164] = 0;
    host[e + 165] = 1;
    const Bytes a = Pattern(520, 50), b = Pattern(48, 60);
    std::copy(a.begin(), a.end(), host.begin() + 10760);
    std::copy(b.begin(), b.end(), host.begin() + 11280);
    return host;
}

TEST(OverlayWrite, WritesTheEntryTheTitleAndTheTwoBlocks) {
    FakeDevice device;
    SeedOverlay(device.vendor, 2);
    const Bytes overlayBefore = device.vendor.blocks.at({30, 2});
    const Bytes titlesBefore = device.vendor.blocks.at({31, -1});
    Bytes host = OverlayRecord(2, kUtf8Title);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 42, 2, host.data(), 0, false));
    // Blocks 30 and 31 are read first because the host record covers only part of them; the other
    // bytes must go back as the device had them. Blocks 75 and 92 come whole from the host and
    // need no read. The titles are written last, and the answer depends on that write.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(30, 2, 348, 1000) -> 348",
                                                             "GetConfig(31, -1, 4096, 1000) -> 4096",
                                                             "SetConfig(30, 2, 348, 2000) -> 348",
                                                             "SetConfig(75, -1, 48, 1000) -> 48",
                                                             "SetConfig(92, -1, 520, 1000) -> 520",
                                                             "SetConfig(31, -1, 4096, 1000) -> 4096"}));
    // The write reports the number of entries back through the host's own buffer, which is why the
    // record is not const.
    EXPECT_EQ(GetI32(host, 0), 64);

    const Bytes& overlay = device.vendor.blocks.at({30, 2});
    EXPECT_EQ(GetText(overlay, 280, 32), kUtf8Title);  // the host's UTF-8 bytes
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetI32(overlay, 232 + 4 * i), i + 1);
        EXPECT_EQ(GetI32(overlay, 260 + 4 * i), i + 5);
    }
    EXPECT_EQ(overlay[249], 0);
    EXPECT_EQ(overlay[277], 1);
    // The bytes before the first rectangle have no counterpart in the host record and must survive
    // the write.
    EXPECT_EQ(Bytes(overlay.begin(), overlay.begin() + 232), Bytes(overlayBefore.begin(), overlayBefore.begin() + 232));

    const Bytes& titles = device.vendor.blocks.at({31, -1});
    EXPECT_EQ(GetText(titles, 128, 64), kGbkTitle);  // converted to the device's code page
    // The new title takes 8 bytes where the old one had 48, so the rest of slot 2 (bytes 128 to
    // 191) must be cleared or the old tail would remain.
    EXPECT_TRUE(std::all_of(titles.begin() + 128 + 8, titles.begin() + 192, [](auto b) { return b == 0; }));
    EXPECT_EQ(Bytes(titles.begin(), titles.begin() + 128), Bytes(titlesBefore.begin(), titlesBefore.begin() + 128));
    EXPECT_EQ(Bytes(titles.begin() + 192, titles.end()), Bytes(titlesBefore.begin() + 192, titlesBefore.end()));

    EXPECT_EQ(device.vendor.blocks.at({92, -1}), Pattern(520, 50));
    EXPECT_EQ(device.vendor.blocks.at({75, -1}), Pattern(48, 60));
}

// Each block has its own limit, applied to its own encoding. Forty three-byte characters are 120
// bytes of UTF-8: ten of them (30 bytes) fit in 31, since an eleventh would be split. In the code
// page they are 80 bytes, and 31 of them (62 bytes) fit in 63. The title for block 31 is thus not
// made from the shorter one in block 30. The ASCII title fills both limits exactly.
TEST(OverlayWrite, LongTitlesAreCutAtCharacterBoundaries) {
    struct Case {
        std::string title;
        std::string inOverlay;  // block 30: at most 31 bytes
        std::string inTitles;   // block 31: at most 63 bytes
    };
    std::string utf8Forty, gbkThirtyOne, utf8Ten;
    for (int i = 0; i < 40; ++i) utf8Forty += kUtf8Title.substr(0, 3);
    for (int i = 0; i < 31; ++i) gbkThirtyOne += kGbkTitle.substr(0, 2);
    for (int i = 0; i < 10; ++i) utf8Ten += kUtf8Title.substr(0, 3);
    const Case cases[] = {
        {std::string(80, 'T'), std::string(31, 'T'), std::string(63, 'T')},
        {utf8Forty, utf8Ten, gbkThirtyOne},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        SeedOverlay(device.vendor, 5);
        Bytes host = OverlayRecord(5, c.title);
        ASSERT_TRUE(SetDevConfig(device.context, 1, 42, 5, host.data(), 0, false));
        const Bytes& overlay = device.vendor.blocks.at({30, 5});
        const Bytes& titles = device.vendor.blocks.at({31, -1});
        EXPECT_EQ(GetText(overlay, 280, 32), c.inOverlay);
        EXPECT_EQ(GetText(titles, 5 * 64, 64), c.inTitles);
        // The last byte of the slot stays free for the terminator, even for the 63-byte title.
        EXPECT_EQ(titles[5 * 64 + 63], 0);
    }
}

// With channel -1 no entry is taken from the host, so the title placed in entry 0 must not reach
// the device. Blocks 30, 75 and 92 are not written; the titles go back just as they were read, and
// the count is still set to 64.
TEST(OverlayWrite, AllChannelsWriteBackOnlyTheTitles) {
    FakeDevice device;
    SeedOverlay(device.vendor, -1);
    const Bytes titlesBefore = device.vendor.blocks.at({31, -1});
    Bytes host = OverlayRecord(0, "ignored");
    ASSERT_TRUE(SetDevConfig(device.context, 1, 42, -1, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(30, -1, 348, 1000) -> 348",
                                                             "GetConfig(31, -1, 4096, 1000) -> 4096",
                                                             "SetConfig(31, -1, 4096, 1000) -> 4096"}));
    EXPECT_EQ(device.vendor.blocks.at({31, -1}), titlesBefore);
    EXPECT_EQ(GetI32(host, 0), 64);
}

// Without the current titles the other channels' slots could not be written back intact, so a
// failed read of block 31 ends the write before any SetConfig. The count in the host record stays
// 0 as well.
TEST(OverlayWrite, FailedTitleReadWritesNothing) {
    FakeDevice device;
    SeedOverlay(device.vendor, 1);
    device.vendor.FailNext("GetConfig", 31, -1);
    Bytes host = OverlayRecord(1, "t");
    EXPECT_FALSE(SetDevConfig(device.context, 1, 42, 1, host.data(), 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());
    EXPECT_EQ(GetI32(host, 0), 0);
}

// A failed read of block 30 does not stop the write. The entry's rectangles and flags are not
// stored, since the rest of the block is unknown, but the title still goes into slot 1 at byte 64
// and the call succeeds.
TEST(OverlayWrite, FailedOverlayReadKeepsBlock30AsTheDeviceHasIt) {
    FakeDevice device;
    SeedOverlay(device.vendor, 1);
    const Bytes overlayBefore = device.vendor.blocks.at({30, 1});
    device.vendor.FailNext("GetConfig", 30, 0);
    Bytes host = OverlayRecord(1, "t");
    ASSERT_TRUE(SetDevConfig(device.context, 1, 42, 1, host.data(), 0, false));
    EXPECT_EQ(device.vendor.blocks.at({30, 1}), overlayBefore);
    EXPECT_EQ(GetText(device.vendor.blocks.at({31, -1}), 64, 64), "t");
}

// The bytes also differ from what slot 1 holds, so they count as a new title and have to convert.
// The refusal comes before the first SetConfig, so block 30 is not left changed on its own.
TEST(OverlayWrite, TitleThatIsNotUtf8WritesNothing) {
    FakeDevice device;
    SeedOverlay(device.vendor, 1);
    Bytes host = OverlayRecord(1, "ab\xFF\xFE");
    EXPECT_FALSE(SetDevConfig(device.context, 1, 42, 1, host.data(), 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());
}

// A host that reads the record and writes it back hands the title over as the device's bytes.
// Whatever those bytes would mean as UTF-8 (a character the code page lacks, another character,
// no UTF-8 at all, the first 32 bytes of a longer title), the title stays as the device has it in
// both blocks, and the rest of the entry is written.
TEST(OverlayWrite, TitleAsReadIsLeftAsTheDeviceHasIt) {
    // The literals are split after the hex escapes because an escape takes in every hex digit that
    // follows: unsplit, the 01 would become part of it.
    const std::string titles[] = {
        "\xC4\xA3" "01",                   // UTF-8 for a letter code page 936 lacks: would be erased
        "\xC3\xA8" "01",                   // UTF-8 for a letter stored as A8 A8: would be altered
        kGbkTitle,                         // not UTF-8: would be refused
        kGbkTitle + std::string(40, 'z'),  // longer than the 32 bytes a read hands over
        "",
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(::testing::PrintToString(title));
        FakeDevice device;
        SeedOverlay(device.vendor, 6);
        Bytes& slots = device.vendor.blocks.at({31, -1});
        // The seeded title is 48 bytes long; clearing the slot keeps its tail from showing behind
        // a shorter title.
        std::fill(slots.begin() + 6 * 64, slots.begin() + 7 * 64, 0);
        PutText(slots, 6 * 64, title);
        const Bytes titlesBefore = slots;
        const Bytes overlayBefore = device.vendor.blocks.at({30, 6});

        Bytes host(11328, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 42, 6, nullptr, host.data(), 0, 0, false));
        PutI32(host, EntryAt(6) + 132, 77);  // a changed rectangle goes out with the unchanged title
        device.vendor.calls.clear();
        ASSERT_TRUE(SetDevConfig(device.context, 1, 42, 6, host.data(), 0, false));
        EXPECT_EQ(device.vendor.blocks.at({31, -1}), titlesBefore);
        // The expected block differs from the old one in the first rectangle value alone. This
        // also covers the title area at 280, which must keep the device's bytes and not receive
        // the title that was read from block 31.
        Bytes overlayExpected = overlayBefore;
        PutI32(overlayExpected, 232, 77);
        EXPECT_EQ(device.vendor.blocks.at({30, 6}), overlayExpected);
        // Blocks 30, 75, 92 and 31 are all still sent; an unchanged title does not shorten the
        // sequence.
        EXPECT_EQ(device.vendor.CallsOf("SetConfig").size(), 4u);
    }
}

// The same bytes written to another channel are a new title for that one, taken as UTF-8.
TEST(OverlayWrite, TitleIsComparedWithItsOwnChannelsSlot) {
    FakeDevice device;
    SeedOverlay(device.vendor, 6);
    // SeedOverlay made block 30 for channel 6 only. Channel 7 needs its own, or its read would
    // fail and the title would not be stored there.
    device.vendor.Block(30, 7, 348);
    PutText(device.vendor.blocks.at({31, -1}), 6 * 64, "\xC3\xA8" "01");
    Bytes host = OverlayRecord(7, "\xC3\xA8" "01");
    ASSERT_TRUE(SetDevConfig(device.context, 1, 42, 7, host.data(), 0, false));
    // Slot 7 held another text, so the bytes are read as UTF-8 and converted: C3 A8 becomes A8 A8
    // in the code page, while block 30 keeps the UTF-8 form. Compared with slot 6, they would have
    // passed for an unchanged title.
    EXPECT_EQ(GetText(device.vendor.blocks.at({31, -1}), 7 * 64, 64), "\xA8\xA8" "01");
    EXPECT_EQ(GetText(device.vendor.blocks.at({30, 7}), 280, 32), "\xC3\xA8" "01");
}

// A title with a character the code page has no form for would be stored cut before it; the
// write is refused instead and nothing is written.
TEST(OverlayWrite, TitleTheCodePageCannotHoldWritesNothing) {
    // The character without a form stands in the middle, alone, and at the end, so the position
    // must not matter.
    for (const std::string title : {"ab\xC4\xA3" "cd", "\xC4\xA3", "cam \xF0\x9F\x93\xB7"}) {
        SCOPED_TRACE(::testing::PrintToString(title));
        FakeDevice device;
        SeedOverlay(device.vendor, 1);
        Bytes host = OverlayRecord(1, title);
        EXPECT_FALSE(SetDevConfig(device.context, 1, 42, 1, host.data(), 0, false));
        EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());
    }
}

// The call succeeds if the titles were written or the restart succeeded. A restart is requested
// only when block 92 answers -11401: with -3 none is sent, and the failed titles decide. A failed
// write of block 92 does not by itself fail the call, as the row with -11401, a refused restart
// and 4096 shows.
TEST(OverlayWrite, AnswerComesFromTheTitlesOrTheRestart) {
    struct Case {
        int block92Result;
        bool restartAnswer;
        int block31Result;
        bool expected;
    };
    const Case cases[] = {
        {520, true, 4096, true},       {520, true, 0, false},       {-11401, true, 0, true},
        {-11401, false, 0, false},     {-11401, false, 4096, true}, {-3, true, 0, false},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        SeedOverlay(device.vendor, 1);
        device.vendor.controlAnswer = c.restartAnswer;
        // FailNext sets the result of the next matching call, so rows with 520 or 4096 inject a
        // success.
        device.vendor.FailNext("SetConfig", 92, c.block92Result);
        device.vendor.FailNext("SetConfig", 31, c.block31Result);
        Bytes host = OverlayRecord(1, "t");
        EXPECT_EQ(SetDevConfig(device.context, 1, 42, 1, host.data(), 0, false), c.expected)
            << c.block92Result << " " << c.restartAnswer << " " << c.block31Result;
        EXPECT_EQ(device.vendor.CallsOf("DeviceControl").size(), c.block92Result == -11401 ? 1u : 0u);
    }
}

// ---- id 50 ---------------------------------------------------------------------------------

void SeedGated(FakeVendor& v, const std::string& version) {
    Bytes& info = v.Block(17, 0, 408);
    // The area is cleared first so that the version text ends where it should, also when it is
    // empty.
    std::fill(info.begin(), info.begin() + 128, 0);
    PutText(info, 0, version);
    v.blocks[{19, -1}] = Pattern(25344, 1);
    for (int k : {0, 5, 63}) v.blocks[{19, k}] = Pattern(396, static_cast<std::uint8_t>(k));
}

struct GateCase {
    std::string version;
    int gate;
};
class VersionGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGate, ReadEvaluatesItByTextComparison) {
    FakeDevice device;
    SeedGated(device.vendor, GetParam().version);
    Bytes host(25344, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 5, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.gate.load(), GetParam().gate) << GetParam().version;
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionGate,
                         ::testing::Values(GateCase{"V2.62.R06", 0}, GateCase{"V2.62.R07", 1},
                                           GateCase{"V2.62.R07.1", 1}, GateCase{"V2.62.R08", 1},
                                           GateCase{"V2.61.R99", 0}, GateCase{"V3.00", 1}, GateCase{"", 0},
                                           GateCase{"v2.62.R07", 1}));  // lower case sorts after

// The first read fetches the version from block 17 before the data. Later reads use the stored
// gate, so a device that reports another version afterwards keeps the old value, here 0, for as
// long as this context holds it.
TEST(GatedBlock, GateIsEvaluatedOnceAndKept) {
    FakeDevice device;
    SeedGated(device.vendor, "V2.62.R06");
    Bytes host(25344, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                             "GetConfig(19, 0, 396, 2000) -> 396"}));
    SeedGated(device.vendor, "V2.62.R07");
    device.vendor.calls.clear();
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(19, 0, 396, 2000) -> 396"});
    EXPECT_EQ(device.gate.load(), 0);
}

// The version is only needed for the gate, so the read itself still succeeds without it. The
// unknown state is kept rather than turned into 0, which lets the next read ask again and find 1.
TEST(GatedBlock, FailedDeviceInformationLeavesTheGateUnknown) {
    FakeDevice device;
    SeedGated(device.vendor, "V2.62.R07");
    device.vendor.FailNext("GetConfig", 17, -1);
    Bytes host(25344, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 63, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.gate.load(), kGateUnknown);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 63, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.gate.load(), 1);
}

TEST(GatedBlock, ReadPlacesTheChannelsSlotOrAllSlots) {
    FakeDevice device;
    SeedGated(device.vendor, "V2.62.R07");
    Bytes host(25344, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, 5, nullptr, host.data(), 600, 0, false));
    // Id 50's record has no header: channel 5 starts at 5 * 396 = 1980 and ends at 2376.
    EXPECT_TRUE(std::all_of(host.begin(), host.begin() + 1980, [](auto b) { return b == 0xEE; }));
    EXPECT_EQ(Bytes(host.begin() + 1980, host.begin() + 2376), Pattern(396, 5));
    EXPECT_TRUE(std::all_of(host.begin() + 2376, host.end(), [](auto b) { return b == 0xEE; }));
    // The 600 is passed on whole to the read of block 19, not divided as for id 42. Only the last
    // call is checked because the first read also fetches block 17.
    EXPECT_EQ(device.vendor.calls.back(), "GetConfig(19, 5, 396, 600) -> 396");

    ASSERT_TRUE(GetDevConfig(device.context, 1, 50, -1, nullptr, host.data(), 600, 0, false));
    EXPECT_EQ(host, Pattern(25344, 1));
    EXPECT_EQ(device.vendor.calls.back(), "GetConfig(19, -1, 25344, 600) -> 25344");
}

TEST(GatedBlock, ChannelsOutsideTheArrayAreRefusedWithoutDeviceAccess) {
    FakeDevice device;
    SeedGated(device.vendor, "V2.62.R07");
    Bytes host(25344, 0);
    // The valid channels are 0 to 63, plus -1 for all; 64 and -2 are the nearest values outside.
    // They must be refused before the version is fetched, so the gate stays unknown too.
    for (int channel : {64, -2}) {
        EXPECT_FALSE(GetDevConfig(device.context, 1, 50, channel, nullptr, host.data(), 0, 0, false));
        EXPECT_FALSE(SetDevConfig(device.context, 1, 50, channel, host.data(), 0, false));
    }
    EXPECT_TRUE(device.vendor.calls.empty());
    EXPECT_EQ(device.gate.load(), kGateUnknown);
}

// One row per way of deciding a single-channel write. With the gate at 1 or unknown, the write's
// own result is the answer and there are two calls. With the gate at 0, a read-back follows and
// its result alone decides: a write that returned -1 still counts as done if the read-back
// succeeds, and a good write counts as failed if it does not.
struct GatedWriteCase {
    int gate;
    int writeResult;
    int readBackResult;  // 0: no fault
    bool expected;
    std::vector<std::string> calls;
};
class GatedWrite : public ::testing::TestWithParam<GatedWriteCase> {};

TEST_P(GatedWrite, SingleChannelByFirmware) {
    const GatedWriteCase& c = GetParam();
    FakeDevice device;
    // The text sorts after V2.62.R07, so a write that did evaluate the gate would turn an unknown
    // one into 1 and be caught by the last check.
    SeedGated(device.vendor, "unused");
    device.gate = c.gate;
    if (c.writeResult) device.vendor.FailNext("SetConfig", 19, c.writeResult);
    if (c.readBackResult) {
        // Set results are used up in order, one per call. The first read of block 19 has to be
        // given its normal length of 396 so that the failure falls on the read-back.
        device.vendor.FailNext("GetConfig", 19, 396);  // the preparatory read succeeds
        device.vendor.FailNext("GetConfig", 19, c.readBackResult);
    }
    Bytes host = Pattern(25344, 7);
    EXPECT_EQ(SetDevConfig(device.context, 1, 50, 5, host.data(), 0, false), c.expected);
    EXPECT_EQ(device.vendor.calls, c.calls);
    EXPECT_EQ(device.gate.load(), c.gate);  // a write never evaluates the gate
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, GatedWrite,
    ::testing::Values(
        GatedWriteCase{kGateUnknown, 0, 0, true,
                       {"GetConfig(19, 5, 396, 1000) -> 396", "SetConfig(19, 5, 396, 2000) -> 396"}},
        GatedWriteCase{1, -1, 0, false,
                       {"GetConfig(19, 5, 396, 1000) -> 396", "SetConfig(19, 5, 396, 2000) -> -1"}},
        GatedWriteCase{0, -1, 0, true,
                       {"GetConfig(19, 5, 396, 1000) -> 396", "SetConfig(19, 5, 396, 2000) -> -1",
                        "GetConfig(19, 5, 396, 1000) -> 396"}},
        GatedWriteCase{0, 0, -4, false,
                       {"GetConfig(19, 5, 396, 1000) -> 396", "SetConfig(19, 5, 396, 2000) -> 396",
                        "GetConfig(19, 5, 396, 1000) -> -4"}}));

// A single-channel write gives up when the read before it returns 0; the all-channel write below
// goes on in spite of a failed one.
TEST(GatedBlock, SingleChannelWriteNeedsItsPreparatoryRead) {
    FakeDevice device;
    SeedGated(device.vendor, "unused");
    device.vendor.FailNext("GetConfig", 19, 0);
    Bytes host = Pattern(25344, 7);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 50, 5, host.data(), 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());
}

TEST(GatedBlock, AllChannelWriteSendsTheWholeHostRecord) {
    // The block is not seeded, so the read returns -1 for every gate value. The write's result
    // gives the answer, and even with the gate at 0 no read-back follows, unlike the
    // single-channel case.
    for (int gate : {kGateUnknown, 0, 1}) {
        FakeDevice device;
        device.gate = gate;
        Bytes host = Pattern(25344, 7);
        // The preparatory read's result is not examined.
        EXPECT_TRUE(SetDevConfig(device.context, 1, 50, -1, host.data(), 0, false));
        EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(19, -1, 25344, 1000) -> -1",
                                                                 "SetConfig(19, -1, 25344, 2000) -> 25344"}));
        EXPECT_EQ(device.vendor.blocks.at({19, -1}), host);
    }
}

}  // namespace
}  // namespace kvs::config::testing
