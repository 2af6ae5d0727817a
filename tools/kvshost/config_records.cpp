// The host records of the configuration command ids, one description per record. Records the
// adapter copies from a device block unchanged are one opaque field: their meaning is the
// device's. Records the adapter converts name every field it fills or takes; bytes it neither
// fills nor takes are named reserved, so that every byte of a record has exactly one field
// (the unit test checks this against the record sizes).
#include "tools/kvshost/config_records.h"

#include <iterator>

namespace kvshost {
namespace {

// Holds the constant tables from which records are shown, changed and documented. Small builders
// make the field descriptions, Layout ties an array of them to a name and a size, and Entries
// nests one layout in another, so records are built from the inside out and a layout must stand
// before its first use. Two templates describe blocks and channel slots copied whole. kRecords
// joins the layouts to command ids and to the text of what a read and a write do, and
// FindConfigRecord picks the row for an id and a channel.
constexpr TextEncoding kNone = TextEncoding::None;
constexpr TextEncoding kUtf8 = TextEncoding::Utf8;
constexpr TextEncoding kCp936 = TextEncoding::Cp936;
// DecodedText and EncodeElement treat this like UTF-8, escaping what does not decode; what differs
// is the name EncodingName gives, which promises no encoding.
constexpr TextEncoding kBytes = TextEncoding::Bytes;

constexpr FieldDesc Make(const char* name, uint32_t offset, FieldKind kind, uint32_t width, uint32_t count = 1,
                         const char* note = nullptr) {
  // The values go in by position, so their order must follow the members of FieldDesc. Encodings,
  // value names, nested entry and the channel mark start unset, and the builders below fill in
  // what their kind needs. The width is that of one element, so a field takes width * count bytes.
  return FieldDesc{name, offset, kind, width, count, kNone, kNone, nullptr, 0, nullptr, note, false};
}
constexpr FieldDesc I32(const char* name, uint32_t offset, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Int32, 4, 1, note);
}
// The values lie next to each other, 4 bytes each: VALUES at 4 with a count of 6 covers bytes
// 4..27, and element k is at 4 + 4 * k.
constexpr FieldDesc I32s(const char* name, uint32_t offset, uint32_t count, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Int32, 4, count, note);
}
constexpr FieldDesc U8(const char* name, uint32_t offset, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Byte, 1, 1, note);
}
constexpr FieldDesc Switch(const char* name, uint32_t offset, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Switch, 1, 1, note);
}
// Each switch takes one byte, not a word: SWITCHES at 108 with a count of 4 ends at 112. One of
// them is set as SWITCHES[2]=on, the whole array from a list such as on,off,on,on.
constexpr FieldDesc Switches(const char* name, uint32_t offset, uint32_t count, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Switch, 1, count, note);
}
// Reading and writing have separate encodings because one field can differ by direction: TITLE is
// decoded from code page 936 but encoded as UTF-8. Texts with None as their write encoding stand
// in records that no write takes.
constexpr FieldDesc Text(const char* name, uint32_t offset, uint32_t width, TextEncoding read, TextEncoding write,
                         const char* note = nullptr) {
  FieldDesc f = Make(name, offset, FieldKind::Text, width, 1, note);
  f.readEncoding = read;
  f.writeEncoding = write;
  return f;
}
// The width is fixed at 20 bytes. The longest dotted IPv4 text has 15 characters and needs a zero
// after it, so four bytes remain spare.
constexpr FieldDesc Address(const char* name, uint32_t offset, const char* note = nullptr) {
  FieldDesc f = Make(name, offset, FieldKind::Address, 20, 1, note);
  f.readEncoding = f.writeEncoding = TextEncoding::Utf8;
  return f;
}
// The width is that of the slot and may exceed the text: a formatted time has 19 characters and a
// zero, and BUILD_TIME has 32 bytes for it. EncodeElement refuses a slot below 20 bytes.
constexpr FieldDesc TimeText(const char* name, uint32_t offset, uint32_t width, const char* note = nullptr) {
  return Make(name, offset, FieldKind::TimeText, width, 1, note);
}
// The width is fixed at 32 because DateWordsText and EncodeElement both count on eight 32-bit
// words at set places.
constexpr FieldDesc DateWords(const char* name, uint32_t offset, const char* note = nullptr) {
  return Make(name, offset, FieldKind::DateWords, 32, 1, note);
}
// The array parameter supplies the count, so it cannot drift from the table of names. Only the
// address of the table is kept, so it must have static storage, as the constants at namespace
// scope do.
template <size_t N>
constexpr FieldDesc Enum(const char* name, uint32_t offset, const NamedValue (&names)[N], const char* note = nullptr) {
  FieldDesc f = Make(name, offset, FieldKind::Enum32, 4, 1, note);
  f.names = names;
  f.nameCount = N;
  return f;
}
// Built like Enum, but the kind makes each named value a mask: several names can apply to one
// word, and bits without a name are shown in hex.
template <size_t N>
constexpr FieldDesc Bits(const char* name, uint32_t offset, const NamedValue (&names)[N], const char* note = nullptr) {
  FieldDesc f = Make(name, offset, FieldKind::Bits32, 4, 1, note);
  f.names = names;
  f.nameCount = N;
  return f;
}
// The number of flags goes in as the width, with a count of 1. The field is thereby one set of
// indices, shown and replaced as a whole, and not an array whose elements could be named singly.
constexpr FieldDesc Flags(const char* name, uint32_t offset, uint32_t count, const char* note = nullptr) {
  return Make(name, offset, FieldKind::FlagBytes, count, 1, note);
}
// One element is one row, with a byte for each column. GRID has 32 rows of 32 columns, so it takes
// 1024 bytes and row r starts at 24 + 32 * r within its entry.
constexpr FieldDesc BitRows(const char* name, uint32_t offset, uint32_t width, uint32_t count,
                            const char* note = nullptr) {
  return Make(name, offset, FieldKind::BitRow, width, count, note);
}
// The entry's size becomes the stride, so element k starts at offset + k * entry.size, and a
// change to the entry's size moves whatever follows the array. Only the address of the layout is
// kept, so the argument must be a constant with static storage and not a temporary.
constexpr FieldDesc Entries(const char* name, uint32_t offset, const RecordLayout& entry, uint32_t count,
                            const char* note = nullptr) {
  FieldDesc f = Make(name, offset, FieldKind::Entry, entry.size, count, note);
  f.entry = &entry;
  return f;
}
// Marks an entry array whose index is the channel. AREAS of the AlarmConfigRecord goes without the
// mark, as its index is the kind. The channel path in kRecords names the same array as text,
// compared exactly by the Lister, so a renamed array needs its path changed too.
constexpr FieldDesc PerChannel(FieldDesc f) {
  f.perChannel = true;
  return f;
}
// The count stays 1 however many bytes there are, so a listing gives one preview and not a row per
// byte. A change can still name one byte, as in DATA[5]=0x10, with the width as the limit.
constexpr FieldDesc Opaque(const char* name, uint32_t offset, uint32_t width, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Opaque, width, 1, note);
}
// ListFields skips such a field and ResolveChange refuses it, so its name appears in no listing.
// It still needs the right offset and width, or the fields would leave a gap in the record.
constexpr FieldDesc Reserved(const char* name, uint32_t offset, uint32_t width, const char* note = nullptr) {
  return Make(name, offset, FieldKind::Reserved, width, 1, note);
}

// The size is stated and not summed from the fields, which makes a wrong offset or width show up
// as a difference between the two. The number of fields comes from the array itself.
template <size_t N>
constexpr RecordLayout Layout(const char* name, uint32_t size, const FieldDesc (&fields)[N]) {
  return RecordLayout{name, size, fields, static_cast<uint32_t>(N)};
}

// A device block handed over unchanged.
template <uint32_t N>
struct DeviceBlock {
  // N is both the width of the field and the size of the record, so the field covers the record
  // for any N. Each N has one description in the program: ids 45 and 46, both of 3204 bytes, share
  // theirs.
  static constexpr FieldDesc fields[] = {Opaque("DATA", 0, N, "the device block as the device holds it")};
  static constexpr RecordLayout layout = Layout("DeviceBlock", N, fields);
};
// A per-channel array of 64 device slots handed over unchanged.
template <uint32_t N>
struct ChannelSlots {
  static constexpr FieldDesc slot[] = {Opaque("DATA", 0, N, "the channel's slot as the device holds it")};
  // Must stand before fields, whose initialiser takes the address and the size of this layout.
  static constexpr RecordLayout slotLayout = Layout("ChannelSlot", N, slot);
  static constexpr FieldDesc fields[] = {PerChannel(Entries("CHANNELS", 0, slotLayout, 64))};
  // With N = 60 the record has 64 * 60 = 3840 bytes and channel c starts at c * 60. A slot is a
  // single opaque field, so it is listed on one line as CHANNELS[c] with a preview.
  static constexpr RecordLayout layout = Layout("ChannelSlots", 64 * N, fields);
};
// Naming a size in kRecords is enough to create its description; a record copied whole needs no
// table of its own. Read and write may name different sizes, as id 56 does with 80 and 5120 bytes.
template <uint32_t N>
constexpr const RecordLayout* Block() {
  return &DeviceBlock<N>::layout;
}
// N is the size of one slot, not of the record: Slots<396>() describes 64 * 396 = 25344 bytes.
template <uint32_t N>
constexpr const RecordLayout* Slots() {
  return &ChannelSlots<N>::layout;
}

// ---- id 1: channel names ----------------------------------------------------------------------
constexpr FieldDesc kNameEntry[] = {
    I32("INDEX", 0, "the channel, 0..63"),
    Text("NAME", 4, 128, kUtf8, kNone, "the device's name of the channel"),
};
// INDEX takes 4 bytes and NAME 128, which makes 132. The name of channel 2 is therefore at 2 * 132
// + 4 = 268 in the record.
constexpr RecordLayout kNameEntryLayout = Layout("ChannelName", 132, kNameEntry);
constexpr FieldDesc kChannelNames[] = {PerChannel(Entries("CHANNELS", 0, kNameEntryLayout, 64))};
// 64 entries of 132 bytes are 8448. Both fields are scalars, so an entry is listed on one line if
// it fits, and the first 16 channels are shown unless --all or a channel is given.
constexpr RecordLayout kChannelNameList = Layout("ChannelNameList", 8448, kChannelNames);

// ---- id 2: constants --------------------------------------------------------------------------
constexpr FieldDesc kConstants[] = {I32s("VALUES", 0, 4, "always 1, 2, 16, 8000")};
// Four values of 4 bytes. They are fewer than nine, so a listing puts them in one row.
constexpr RecordLayout kConstantRecord = Layout("ConstantRecord", 16, kConstants);

// ---- id 31: device information ----------------------------------------------------------------
constexpr FieldDesc kDevInfo[] = {
    Text("TYPE_OR_MODEL", 0, 64, kUtf8, kNone, "DVR, NVR, IPC, HVR, IVR or MVR; the model text for some device kinds"),
    Text("FIRST_TEXT", 64, 256, kUtf8, kNone, "device information text at 224"),
    Text("FIRMWARE", 320, 256, kUtf8, kNone, "firmware version text"),
    Text("SECOND_TEXT", 576, 256, kUtf8, kNone, "device information text at 128"),
    TimeText("BUILD_TIME", 832, 32, "firmware build time"),
    I32("VALUE_B", 864, "device information value at 296"),
    I32("VALUE_C", 868, "device information value at 300"),
    I32("VALUE_A", 872, "device information value at 288"),
    I32("VALUE_D", 876, "device information value at 324"),
    I32("VALUE_E", 880, "device information value at 404"),
};
// The texts take 64 + 3 * 256 = 832 bytes, the time 32 and the five values 20, which gives 884.
// The values do not stand in the order of their letters: B and C come first, at 864 and 868, then
// A at 872. Go by the offset, not the name.
constexpr RecordLayout kDevInfoRecord = Layout("DevInfoRecord", 884, kDevInfo);

// ---- id 32: list ------------------------------------------------------------------------------
constexpr FieldDesc kListEntry[] = {
    Text("TEXT_A", 0, 24, kUtf8, kNone),
    Text("TEXT_B", 24, 32, kUtf8, kNone),
    Text("TEXT_C", 56, 68, kUtf8, kNone),
    Opaque("REST", 124, 36, "as the device library wrote it"),
};
// Three texts fill 24 + 32 + 68 = 124 bytes and REST the other 36. The opaque REST keeps the entry
// from being listed on one line, so each entry gets several rows and only the first two of 128 are
// shown without --all.
constexpr RecordLayout kListEntryLayout = Layout("ListEntry", 160, kListEntry);
constexpr FieldDesc kList[] = {
    I32("COUNT", 0, "filled by the device library"),
    Entries("ENTRIES", 4, kListEntryLayout, 128),
};
// 4 + 128 * 160 = 20484. The array is described at its full 128 entries, and a listing goes by
// that number and not by COUNT.
constexpr RecordLayout kListRecord = Layout("ListRecord", 20484, kList);

// ---- id 33: device kind -----------------------------------------------------------------------
constexpr FieldDesc kDeviceKind[] = {I32("KIND", 0, "kind code"), Text("TEXT", 4, 96, kBytes, kNone)};
// 4 + 96 = 100. The text is read as Bytes: no encoding is promised, and what is not valid UTF-8
// shows as \xNN.
constexpr RecordLayout kDeviceKindRecord = Layout("DeviceKindRecord", 100, kDeviceKind);

// ---- id 34: channel rate table ----------------------------------------------------------------
constexpr FieldDesc kRatePair[] = {
    I32("VALUE", 0, "the device's table value of the channel"),
    I32("PER_HOUR", 4, "VALUE x 3600 / 1024"),
};
// Two 32-bit values make 8 bytes. Being scalars, they stand on one line per channel, in the form
// VALUE=a PER_HOUR=b.
constexpr RecordLayout kRatePairLayout = Layout("ChannelRate", 8, kRatePair);
constexpr FieldDesc kRates[] = {PerChannel(Entries("CHANNELS", 0, kRatePairLayout, 64))};
// 64 * 8 = 512 bytes; channel 10 starts at 80, and its PER_HOUR is at 84.
constexpr RecordLayout kChannelRateTable = Layout("ChannelRateTable", 512, kRates);

// ---- id 41: network parameters ----------------------------------------------------------------
constexpr FieldDesc kNetParams[] = {
    Address("ADDRESS_1", 0, "network block address at 64"),
    Address("ADDRESS_2", 20, "network block address at 68"),
    Address("ADDRESS_3", 40, "network block address at 72"),
    Text("TEXT", 60, 32, kBytes, kBytes, "network block bytes 109..140; not written with --option 1"),
    I32("VALUE_92", 92, "network block value at 80"),
    I32("VALUE_96", 96, "network block value at 76; not written with --option 1"),
    I32("VALUE_100", 100, "network block value at 88; not written with --option 1"),
    I32("READ_MARK", 104, "1 after a read; not written"),
    Switches("SWITCHES", 108, 4, "first word of the four entries of block 37; not written with --option 1"),
};
// Three addresses of 20 bytes end at 60, the text at 92, four values at 108 and the four switches
// at 112. The positions in the notes are those in the device block and not in this record:
// ADDRESS_2 is at 20 here and at 68 there.
constexpr RecordLayout kNetParamRecord = Layout("NetParamRecord", 112, kNetParams);

// ---- id 42: channel title overlay -------------------------------------------------------------
constexpr FieldDesc kOverlayEntry[] = {
    I32("CHANNEL", 0, "the channel, 0..63"),
    Text("TITLE", 4, 128, kCp936, kUtf8,
         "read: the 32 bytes of the device's title slot (code page 936); write: UTF-8, at most 63 "
         "bytes in code page 936 reach the title slot, 31 the overlay"),
    I32s("FIRST_RECT", 132, 4, "first rectangle"),
    I32s("SECOND_RECT", 148, 4, "second rectangle"),
    Switch("FIRST_SWITCH", 164),
    Switch("SECOND_SWITCH", 165),
    Reserved("RESERVED_166", 166, 2),
};
// 4 + 128 + 16 + 16 + 1 + 1 = 166, and two reserved bytes bring the entry to 168. That is a
// multiple of 4, so the 32-bit fields of the next entry keep their alignment within the record.
constexpr RecordLayout kOverlayEntryLayout = Layout("OverlayEntry", 168, kOverlayEntry);
constexpr FieldDesc kOverlay[] = {
    I32("COUNT", 0, "64 after a write"),
    I32("CHANNEL", 4, "the channel of the last read"),
    PerChannel(Entries("CHANNELS", 8, kOverlayEntryLayout, 64, "a read fills only the entry of its channel")),
    Opaque("BLOCK_92", 10760, 520, "block 92 unchanged"),
    Opaque("BLOCK_75", 11280, 48, "block 75 unchanged"),
};
// The entries run from 8 to 8 + 64 * 168 = 10760, where BLOCK_92 starts; 520 and 48 bytes more
// give 11328. CHANNEL at 4 is not the CHANNEL inside an entry: without a path, a change to CHANNEL
// means this one.
constexpr RecordLayout kOverlayRecord = Layout("OverlayRecord", 11328, kOverlay);

// ---- id 47: block 18 with the network bytes ---------------------------------------------------
constexpr FieldDesc kDeviceSettings[] = {
    DateWords("CLOCK", 0, "the device clock; a write sets the device clock from it"),
    Opaque("BYTES_32", 32, 12, "block 18 bytes 32..43"),
    Opaque("NETWORK_BYTES", 44, 64, "bytes 0..63 of the network block (block 20)"),
    Opaque("BYTES_108", 108, 84, "block 18 bytes 108..191"),
};
// 32 + 12 + 64 + 84 = 192. A change to CLOCK leaves bytes 12..15 and 28..31 of the record as they
// were, because DateWords does not carry those two words.
constexpr RecordLayout kDeviceSettingsRecord = Layout("DeviceSettings", 192, kDeviceSettings);

// ---- id 48: capability words ------------------------------------------------------------------
constexpr FieldDesc kCapabilityWords[] = {
    I32("WORD_60", 0, "capability word at 60"),
    Opaque("BYTES_64", 4, 24, "capability block bytes 64..87"),
    I32("WORD_88", 28, "capability word at 88"),
    Opaque("BYTES_92", 32, 96, "capability block bytes 92..187"),
};
// The record begins at byte 60 of the capability block, so a block position is the offset here
// plus 60: WORD_88 is at 28. The last field ends at 32 + 96 = 128, that is after block byte 187.
constexpr RecordLayout kCapabilityWordsRecord = Layout("CapabilityWords", 128, kCapabilityWords);

// ---- id 49: channel source list ---------------------------------------------------------------
constexpr NamedValue kSourceKinds[] = {{0, "other"}, {1, "vendor-1"}, {2, "vendor-0"}, {5, "vendor-2"}};
// In KIND the number in a name is the device's, while the value beside it in kSourceKinds is the
// record's: KIND=vendor-0 stores 2 and KIND=vendor-2 stores 5. A value outside the table, such as
// 3, is shown as the number and can be set as one.
constexpr FieldDesc kSource[] = {
    I32("VALUE_0", 0, "a byte on the device; a write sends 1 for any non-zero value"),
    Text("TEXT_4", 4, 32, kBytes, kBytes),
    Text("TEXT_36", 36, 64, kBytes, kBytes),
    Reserved("RESERVED_100", 100, 448),
    I32("VALUE_548", 548),
    Text("TEXT_552", 552, 32, kBytes, kBytes),
    Text("TEXT_584", 584, 32, kBytes, kBytes),
    Enum("KIND", 616, kSourceKinds, "the device's kind 0, 1, 2 as 2, 1, 5; any other as 0"),
    I32("VALUE_620", 620),
    I32("VALUE_624", 624),
    Reserved("RESERVED_628", 628, 12),
    I32("VALUE_640", 640),
    Reserved("RESERVED_644", 644, 16),
};
// The reserved runs close the gaps: 100 + 448 = 548, 628 + 12 = 640 and 644 + 16 = 660. The other
// fields are scalars, so a source goes on one line if the terminal is wide enough and otherwise
// takes a row per field.
constexpr RecordLayout kSourceLayout = Layout("Source", 660, kSource);
constexpr FieldDesc kSourceEntry[] = {
    I32("VALUE_0", 0),
    Reserved("RESERVED_4", 4, 4),
    I32("VALUE_8", 8),
    I32("VALUE_12", 12, "written by a single-channel write only"),
    I32("VALUE_16", 16),
    I32("VALUE_20", 20),
    Reserved("RESERVED_24", 24, 28),
    I32("SOURCE_COUNT", 52, "sources in use: at most 4 (newer firmware) or 8 (older)"),
    Entries("SOURCES", 56, kSourceLayout, 64),
    DateWords("BUILD_TIME", 42296, "the firmware build time of the device"),
};
// 56 bytes of head, 64 * 660 = 42240 bytes of sources and 32 of time give 42328. The array has
// room for 64 sources whatever SOURCE_COUNT says, and neither a listing nor a change looks at that
// count; a listing without --all stops after 16.
constexpr RecordLayout kSourceEntryLayout = Layout("SourceEntry", 42328, kSourceEntry);
constexpr FieldDesc kSourceList[] = {
    I32("SIZE", 0, "2708996, written by an all-channel read"),
    PerChannel(Entries("CHANNELS", 4, kSourceEntryLayout, 64)),
};
// 4 + 64 * 42328 = 2708996, the number the note on SIZE gives. Channel 5 starts at 4 + 5 * 42328 =
// 211644. If a field is added to a source, the sizes of the source, the entry and this record and
// the offset of BUILD_TIME all change with it.
constexpr RecordLayout kSourceListRecord = Layout("SourceList", 2708996, kSourceList);

// ---- ids 61, 63, 64, 65: alarm schedules and linkage ------------------------------------------
constexpr FieldDesc kSegment[] = {
    Switch("ENABLE", 0),
    Reserved("RESERVED_1", 1, 3),
    I32s("VALUES", 4, 6, "the segment's six values as the device holds them"),
};
// 1 + 3 + 24 = 28; the reserved bytes put VALUES on a multiple of 4. One switch and six values
// count as scalars, so a segment is listed on one line if it fits.
constexpr RecordLayout kSegmentLayout = Layout("TimeSegment", 28, kSegment);
constexpr FieldDesc kScheduleRow[] = {Entries("SEGMENTS", 0, kSegmentLayout, 6)};
// 6 * 28 = 168. The row is a level of its own, so a segment is named by two indices, as in
// SCHEDULE[2].SEGMENTS[0].ENABLE. A listing shows all six segments of a row but only the first two
// rows without --all.
constexpr RecordLayout kScheduleRowLayout = Layout("ScheduleRow", 168, kScheduleRow);
// The switches with their flag bytes do not stand in the order of their letters: D at 2, A at 40,
// C at 112 and B at 177. FLAGS_D has 32 bytes and the other three 64, so an index of 40 is
// accepted for A, B and C but refused for D.
constexpr FieldDesc kLinkage[] = {
    U8("BYTE_0", 0),
    U8("BYTE_1", 1),
    Switch("SWITCH_D", 2),
    Flags("FLAGS_D", 3, 32),
    Reserved("RESERVED_35", 35, 1),
    I32("VALUE_36", 36),
    Switch("SWITCH_A", 40),
    Flags("FLAGS_A", 41, 64),
    Reserved("RESERVED_105", 105, 3),
    I32("VALUE_108", 108),
    Switch("SWITCH_C", 112),
    Flags("FLAGS_C", 113, 64),
    Switch("SWITCH_B", 177),
    Flags("FLAGS_B", 178, 64),
    Reserved("RESERVED_242", 242, 2),
    I32("VALUE_244", 244),
    Reserved("RESERVED_248", 248, 1),
    U8("BYTE_249", 249),
    U8("BYTE_250", 250),
    Reserved("RESERVED_251", 251, 1),
    Opaque("AREA_252", 252, 512, "the linkage area's 512 bytes as the device holds them"),
};
// The flag bytes end at odd places, and reserved bytes at 35, 105..107 and 242..243 put the 32-bit
// values that follow at 36, 108 and 244. AREA_252 closes the block: 252 + 512 = 764.
constexpr RecordLayout kLinkageLayout = Layout("LinkageBlock", 764, kLinkage);

// Going by the notes, the order differs from the device block: SWITCH at 5 comes from byte 0 and
// BYTE_4 from byte 4, so an offset here cannot serve as a block position.
constexpr FieldDesc kChannelAlarmEntry[] = {
    I32("INDEX", 0, "the channel"),
    U8("BYTE_4", 4, "block 27 byte 4"),
    Switch("SWITCH", 5, "block 27 byte 0"),
    Reserved("RESERVED_6", 6, 2),
    Entries("SCHEDULE", 8, kScheduleRowLayout, 8),
    Entries("LINKAGE", 1352, kLinkageLayout, 1),
};
// SCHEDULE takes 8 * 168 = 1344 bytes, from 8 to 1352, and LINKAGE 764 more, to 2116. LINKAGE is
// an array of one and so takes no index: the path is LINKAGE.SWITCH_A, and LINKAGE[0] is refused.
constexpr RecordLayout kChannelAlarmEntryLayout = Layout("ChannelAlarmEntry", 2116, kChannelAlarmEntry);
constexpr FieldDesc kChannelAlarm[] = {
    I32("CHANNEL", 0, "the channel of the request, -1 for all"),
    I32("COUNT", 4, "64"),
    PerChannel(Entries("CHANNELS", 8, kChannelAlarmEntryLayout, 64)),
};
// 8 + 64 * 2116 = 135432. CHANNEL and COUNT stand ahead of the entries, so channel c starts at 8 +
// c * 2116; for channel 1 that is 2124.
constexpr RecordLayout kChannelAlarmRecord = Layout("ChannelAlarmRecord", 135432, kChannelAlarm);

// Ids 63, 64 and 65 share this entry. The grid fields keep their place even where the notes say
// they are not used, so SCHEDULE and LINKAGE have the same offsets for all three ids.
constexpr FieldDesc kAlarmEntry[] = {
    I32("INDEX", 0, "the channel"),
    Switch("SWITCH", 4),
    Reserved("RESERVED_5", 5, 3),
    I32("GRID_COLUMNS", 8, "kind 0 of id 63 only; 32 when the device gives no grid size"),
    I32("GRID_ROWS", 12, "kind 0 of id 63 only; 32 when the device gives no grid size"),
    I32("VALUE", 16),
    Reserved("RESERVED_20", 20, 4),
    BitRows("GRID", 24, 32, 32, "kind 0 of id 63 only: row r, column c"),
    Reserved("RESERVED_1048", 1048, 576),
    Entries("SCHEDULE", 1624, kScheduleRowLayout, 8),
    Entries("LINKAGE", 2968, kLinkageLayout, 1),
    Reserved("RESERVED_3732", 3732, 4),
};
// GRID runs from 24 to 24 + 32 * 32 = 1048, the reserved bytes to 1624, SCHEDULE to 1624 + 1344 =
// 2968 and LINKAGE to 2968 + 764 = 3732. Four reserved bytes bring the entry to 3736.
constexpr RecordLayout kAlarmEntryLayout = Layout("AlarmEntry", 3736, kAlarmEntry);
constexpr FieldDesc kAlarmArea[] = {PerChannel(Entries("ENTRIES", 0, kAlarmEntryLayout, 64))};
// 64 * 3736 = 239104. The area is a layout of its own so that AREAS can hold three of them, one
// index for the kind and one below it for the channel.
constexpr RecordLayout kAlarmAreaLayout = Layout("AlarmArea", 239104, kAlarmArea);

// The values are also the indices of AREAS: kind 1 is named block-25, and its entries are in
// AREAS[1]. A listing takes the area from the kind in the FieldView and not from the KIND field of
// the record.
constexpr NamedValue kScheduleKinds[] = {{0, "block-24"}, {1, "block-25"}, {2, "block-26"}};
constexpr FieldDesc kAlarmConfig[] = {
    I32("CHANNEL", 0, "the channel of the request, -1 for all"),
    Reserved("RESERVED_4", 4, 4),
    Enum("KIND", 8, kScheduleKinds, "the kind read (--sub-kind); a write takes --option"),
    Reserved("RESERVED_12", 12, 4),
    Entries("AREAS", 16, kAlarmAreaLayout, 3, "one per kind"),
    I32("ERROR", 717328, "the device's answer of a failed read or write"),
    Reserved("RESERVED_717332", 717332, 4),
};
// 16 + 3 * 239104 = 717328, then ERROR and four reserved bytes give 717336. Kind 1 and channel 5
// lead to AREAS[1].ENTRIES[5], which starts at 16 + 239104 + 5 * 3736 = 257800.
constexpr RecordLayout kAlarmConfigRecord = Layout("AlarmConfigRecord", 717336, kAlarmConfig);
constexpr FieldDesc kEventConfig[] = {
    I32("CHANNEL", 0, "the channel of the request, -1 for all"),
    Reserved("RESERVED_4", 4, 4),
    I32("KIND", 8, "0"),
    Reserved("RESERVED_12", 12, 4),
    PerChannel(Entries("ENTRIES", 16, kAlarmEntryLayout, 64)),
    I32("ERROR", 239120, "the device's answer of a failed read or write"),
    Reserved("RESERVED_239124", 239124, 4),
};
// Head and tail are those of the AlarmConfigRecord, but the 64 entries stand directly at 16,
// without areas: 16 + 239104 + 8 = 239128. The channel path therefore has the single step
// ENTRIES[%c], and the kind plays no part in it.
constexpr RecordLayout kEventConfigRecord = Layout("EventConfigRecord", 239128, kEventConfig);

// ---- id 84: block 33 --------------------------------------------------------------------------
constexpr FieldDesc kBlock33[] = {
    Opaque("BYTES_0", 0, 16),
    I32("FLAG_16", 16, "non-zero: a device that answers busy counts as accepted"),
    Opaque("BYTES_20", 20, 20),
};
// 16 + 4 + 20 = 40. Bytes around FLAG_16 can be set from hex or one at a time; BYTES_20[3] is byte
// 23 of the record.
constexpr RecordLayout kBlock33Record = Layout("Block33", 40, kBlock33);

// ---- id 85: blocks 32 and 86 ------------------------------------------------------------------
constexpr FieldDesc kBlockPair[] = {
    I32s("VALUES", 0, 3, "block 32"),
    Switch("HAS_BLOCK_86", 12, "read: block 86 was read; write: non-zero writes block 86"),
    Reserved("RESERVED_13", 13, 3),
    Opaque("BLOCK_86", 16, 108, "block 86 unchanged"),
};
// VALUES take 12 bytes, the switch and its reserved bytes 4 and BLOCK_86 108: 124. By the note on
// the switch, a write sends BLOCK_86 only if HAS_BLOCK_86 is non-zero, so a change to the one
// needs the other set.
constexpr RecordLayout kBlockPairRecord = Layout("BlockPair", 124, kBlockPair);

// ---- id 110: capability flags (sub-mode 0) ----------------------------------------------------
constexpr NamedValue kCapabilityBits[] = {{0x1, "WORD_236_BIT_40"}};
// The switches take one byte each, while BITS at 16 is a 32-bit word with a single named bit, 0x1.
// BIT_1000, BIT_800, BIT_200 and BIT_400 are bytes of this record and not bits of that word.
constexpr FieldDesc kCapabilities[] = {
    Switch("DEVICE_INFO_READ", 0, "the device information block was read"),
    Switch("WORDS_60_AND_88", 1, "capability words 60 and 88 both non-zero"),
    Switch("NOT_NVR_2", 2, "device information read and the device is not an NVR"),
    Switch("NOT_NVR_3", 3, "as NOT_NVR_2"),
    Switch("WORD_196", 4, "capability word 196 non-zero"),
    Reserved("RESERVED_5", 5, 1),
    Switch("WORD_8", 6, "capability word 8 non-zero"),
    Switch("VALUE_B", 7, "device information value B non-zero"),
    Switch("VALUE_C", 8, "device information value C non-zero"),
    Switch("WORD_16", 9, "capability word 16 non-zero"),
    Switch("WORD_20", 10, "capability word 20 non-zero"),
    Switch("WORD_24", 11, "capability word 24 non-zero"),
    Switch("BIT_1000", 12, "capability bit 0x1000, or byte 3 of block 135"),
    Switch("BIT_800", 13, "capability bit 0x800, or byte 3 of block 135"),
    Switch("RECORDER_WITH_D", 14, "an NVR or HVR with device information value D above 0"),
    Reserved("RESERVED_15", 15, 1),
    Bits("BITS", 16, kCapabilityBits),
    Switch("WORD_56", 20, "capability word 56 non-zero"),
    Switch("BIT_200", 21, "capability bit 0x200"),
    Switch("BIT_400", 22, "capability bit 0x400"),
    Reserved("RESERVED_23", 23, 1),
};
// Bytes 0..15 hold switches and two reserved bytes, BITS takes 16..19 and four more single bytes
// end at 24.
constexpr RecordLayout kCapabilityRecord = Layout("CapabilityRecord", 24, kCapabilities);

// ---- ids 134 to 140: accounts -----------------------------------------------------------------
constexpr FieldDesc kAccountA[] = {
    Opaque("BYTES_0", 0, 4),
    Text("TEXT_4", 4, 32, kUtf8, kUtf8),
    Text("TEXT_36", 36, 32, kUtf8, kUtf8),
    Opaque("BYTES_68", 68, 8192),
};
// 4 + 32 + 32 + 8192 = 8260. The two texts stand ahead of the long run of bytes here and behind it
// in kind B, so offsets of one kind do not fit the other.
constexpr RecordLayout kAccountALayout = Layout("AccountEntryA", 8260, kAccountA);
constexpr FieldDesc kAccountB[] = {
    Opaque("BYTES_0", 0, 8196),
    Text("TEXT_8196", 8196, 32, kUtf8, kUtf8),
    Text("TEXT_8228", 8228, 32, kUtf8, kUtf8),
    Text("TEXT_8260", 8260, 32, kUtf8, kUtf8),
    Opaque("BYTES_8292", 8292, 44),
};
// 8196 + 3 * 32 + 44 = 8336. The numbers in the field names are offsets from the start of the
// entry, not of the record that contains it.
constexpr RecordLayout kAccountBLayout = Layout("AccountEntryB", 8336, kAccountB);
constexpr FieldDesc kAccountList[] = {
    Opaque("HEAD", 0, 8196),
    I32("COUNT_A", 8196, "entries of kind A, at most 50"),
    Entries("ENTRIES_A", 8200, kAccountALayout, 50),
    I32("COUNT_B", 421200, "entries of kind B, at most 60"),
    Entries("ENTRIES_B", 421204, kAccountBLayout, 60),
};
// The entries of kind A end at 8200 + 50 * 8260 = 421200, where COUNT_B stands; those of kind B
// end at 421204 + 60 * 8336 = 921364. A listing goes over the 50 and 60 places described, whatever
// the counts say, and shows two of each without --all.
constexpr RecordLayout kAccountListRecord = Layout("AccountList", 921364, kAccountList);
constexpr FieldDesc kAccountWriteA[] = {Entries("ENTRY", 0, kAccountALayout, 1)};
constexpr RecordLayout kAccountWriteARecord = Layout("AccountWriteA", 8260, kAccountWriteA);
constexpr FieldDesc kAccountWriteB[] = {Entries("ENTRY", 0, kAccountBLayout, 1)};
// The counterpart for kind B, shared by ids 135 and 137. ENTRY.TEXT_8196 lies at 8196, as the
// entry starts the record.
constexpr RecordLayout kAccountWriteBRecord = Layout("AccountWriteB", 8336, kAccountWriteB);
constexpr FieldDesc kAccountTextA[] = {Text("TEXT_0", 0, 32, kUtf8, kUtf8), Entries("ENTRY", 32, kAccountALayout, 1)};
// TEXT_0 moves the entry back by its 32 bytes: 32 + 8260 = 8292, and ENTRY.TEXT_4 lies at 36.
constexpr RecordLayout kAccountTextARecord = Layout("AccountTextWriteA", 8292, kAccountTextA);
constexpr FieldDesc kAccountTextB[] = {Text("TEXT_0", 0, 32, kUtf8, kUtf8), Entries("ENTRY", 32, kAccountBLayout, 1)};
// 32 + 8336 = 8368. ENTRY.TEXT_8196 lies at 8228 of the record, although the entry has another
// field named TEXT_8228, which is at 8260.
constexpr RecordLayout kAccountTextBRecord = Layout("AccountTextWriteB", 8368, kAccountTextB);

// ---- id 158: address record -------------------------------------------------------------------
constexpr FieldDesc kAddresses[] = {
    Reserved("RESERVED_0", 0, 1),
    Address("ADDRESS_1", 1, "block 164 address at 68"),
    Address("ADDRESS_2", 21, "block 164 address at 72"),
    Address("ADDRESS_3", 41, "block 164 address at 76"),
    Opaque("BYTES_61", 61, 32, "block 164 bytes 80..111"),
};
// 1 + 3 * 20 + 32 = 93. The one reserved byte puts the addresses at 1, 21 and 41, which is no
// matter for texts and raw bytes; a 32-bit field added here would be unaligned.
constexpr RecordLayout kAddressRecord = Layout("AddressRecord", 93, kAddresses);

// Ids whose device access is one block in one call, as text: "block N, SIZE bytes, CHANNEL, WAIT".
#define KVSHOST_NO nullptr, nullptr


// Sorted by id. read / write: what the device side does and the host record it fills or takes.
const ConfigRecordDesc kRecords[] = {
    {1, kAnySubMode, "channel names",
     {"reads block 31 (4096 bytes, the given channel, 1000 ms) and converts the 64 names from code page 936 to UTF-8",
      &kChannelNameList},
     {KVSHOST_NO}, "CHANNELS[%c]", nullptr},
    {2, kAnySubMode, "constants", {"no device access: four constants", &kConstantRecord}, {KVSHOST_NO}, nullptr,
     nullptr},
    {7, kAnySubMode, "block 92", {"reads block 92 (520 bytes, the given channel, 3000 ms); copied whole", Block<520>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {31, kAnySubMode, "device information",
     {"reads the device information block (block 17, 408 bytes, channel 0, the host wait) and the device kind; "
      "texts converted to UTF-8",
      &kDevInfoRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {32, kAnySubMode, "list (with --condition)",
     {"asks the device library for the list of the condition block (20484 bytes, the host wait); texts A, B, C "
      "converted to UTF-8",
      &kListRecord},
     {"a device command (control code 1, 2000 ms); takes no record", nullptr}, nullptr, nullptr},
    {33, kAnySubMode, "device kind", {"asks the device library for the device kind; copied whole", &kDeviceKindRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {34, kAnySubMode, "channel rate table",
     {"asks the device library for its channel table; 64 values and each value x 3600 / 1024", &kChannelRateTable},
     {KVSHOST_NO}, "CHANNELS[%c]", nullptr},
    {41, kAnySubMode, "network parameters",
     {"reads the network block (block 20, 144 bytes, channel -1, the host wait), the capability block (block 9) and, "
      "when its word 60 is set, the switches (block 37)",
      &kNetParamRecord},
     {"reads block 20, puts the fields in and writes it back (1000 ms); without --option 1 also reads block 37, sets "
      "the four switches and writes it back",
      &kNetParamRecord},
     nullptr, "the bytes of blocks 20 and 37 that the record does not carry stay as the device had them"},
    {42, kAnySubMode, "channel title overlay",
     {"reads the overlay of the given channel (block 30, 348 bytes), the titles (block 31, 4096 bytes), blocks 92 and 75, "
      "all with a quarter of the host wait; fills the entry of the given channel",
      &kOverlayRecord},
     {"reads blocks 30 and 31; for a channel 0..63 puts the entry into the overlay and the title slot (UTF-8 to code "
      "page 936) and writes blocks 30, 75 and 92 (a device that must restart is restarted); writes block 31",
      &kOverlayRecord},
     "CHANNELS[%c]",
     "the title is read as code page 936 and written as UTF-8; a title written back as read is kept as the device "
     "has it; blocks 92 and 75 go back as read"},
    {43, kAnySubMode, "channel block 21",
     {"reads the given channel's 60-byte slot of block 21 (2000 ms), or all 64 slots with --channel -1; copied",
      Slots<60>()},
     {"writes the given channel's slot (2000 ms), or all 3840 bytes with --channel -1 (4000 ms)", Slots<60>()},
     "CHANNELS[%c]", nullptr},
    {44, kAnySubMode, "channel block 83",
     {"as id 43 with block 83", Slots<60>()}, {"as id 43 with block 83", Slots<60>()}, "CHANNELS[%c]", nullptr},
    {45, kAnySubMode, "block 11", {"reads block 11 (3204 bytes, channel 0, 2000 ms); copied whole", Block<3204>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {46, kAnySubMode, "block 84", {"reads block 84 (3204 bytes, channel 0, 2000 ms); copied whole", Block<3204>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {47, kAnySubMode, "device settings (block 18)",
     {"reads block 18 (192 bytes, channel 0, 1000 ms) and puts bytes 0..63 of the network block (block 20) at 44",
      &kDeviceSettingsRecord},
     {"writes NETWORK_BYTES into block 20, CLOCK as the device clock (block 45) and the record as block 18 (2000 ms; "
      "a device that must restart is restarted)",
      &kDeviceSettingsRecord},
     nullptr, "writing back a record read earlier sets the device clock to the time of that read"},
    {48, kAnySubMode, "capability words",
     {"reads the capability block (block 9, 252 bytes, channel -1, 1000 ms); bytes 60..187", &kCapabilityWordsRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {49, kAnySubMode, "channel source list",
     {"reads the device information block for its firmware date; newer firmware (2016-12-21 on): block 106, four "
      "sources per channel; older: block 79, eight sources per channel; all channels or one (newer firmware only)",
      &kSourceListRecord},
     {"behind the same date: reads the device's block first (except a single channel on newer firmware), puts the "
      "host entries in and writes it back",
      &kSourceListRecord},
     "CHANNELS[%c]", "source fields the record does not carry keep the device's values"},
    {50, kAnySubMode, "channel block 19",
     {"reads the given channel's 396-byte slot of block 19 (the host wait), or all 64; the first read of the adapter "
      "also reads the firmware version",
      Slots<396>()},
     {"reads block 19, replaces the slot (or all 64) and writes it back (2000 ms)", Slots<396>()}, "CHANNELS[%c]",
     nullptr},
    {52, kAnySubMode, "channel block",
     {"asks the device library for the given channel's block (9220 bytes, 15000 ms); copied whole", Block<9220>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {53, kAnySubMode, "block 93", {"reads block 93 (1028 bytes, channel 0, the host wait); copied whole", Block<1028>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {54, kAnySubMode, "block 9",
     {"reads the capability block (block 9, 252 bytes, the given channel, 3000 ms); copied whole", Block<252>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {55, kAnySubMode, "block 88", {"reads block 88 (48 bytes, the given channel, 3000 ms); copied whole", Block<48>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {56, kAnySubMode, "block 78",
     {"reads the first 80 bytes of block 78 (the given channel, 1000 ms)", Block<80>()},
     {"writes 5120 bytes of block 78 (the given channel, 2000 ms)", Block<5120>()}, nullptr,
     "the read gives 80 bytes, the write takes 5120: `config set` sends the 80 bytes read and zeros after them"},
    {57, kAnySubMode, "block 78 (short)",
     {"reads block 78 (24 bytes, the given channel, 1000 ms); copied whole", Block<24>()},
     {"writes block 78 (24 bytes, the given channel, 2000 ms)", Block<24>()}, nullptr, nullptr},
    {58, kAnySubMode, "block 134",
     {"reads block 134 (212 bytes, the given channel, 1000 ms); copied whole", Block<212>()},
     {"writes block 134 (212 bytes, the given channel, 2000 ms)", Block<212>()}, nullptr, nullptr},
    {59, kAnySubMode, "block 135", {"reads block 135 (36 bytes, channel -1, 1000 ms); copied whole", Block<36>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {61, kAnySubMode, "alarm schedule (block 27)",
     {"reads the given channel's block 27 (2004 bytes, the host wait); with --channel -1 channel 0's block serves "
      "every entry",
      &kChannelAlarmRecord},
     {"reads the channel's block (channel 0's as the template of all 64 with --channel -1), puts the entries in and "
      "writes it (2000 ms)",
      &kChannelAlarmRecord},
     "CHANNELS[%c]", "an all-channel write starts every channel from channel 0's device bytes"},
    {62, kAnySubMode, "block 28",
     {"reads block 28 (256 bytes, channel -1, 1000 ms); copied whole", Block<256>()},
     {"writes block 28 (256 bytes, channel -1, 2000 ms)", Block<256>()}, nullptr, nullptr},
    {63, kAnySubMode, "alarm schedules by kind",
     {"--sub-kind 0, 1, 2 reads block 24, 25 or 26 (one channel or all 64, the host wait); kind 0 also reads each "
      "channel's grid size (block 13)",
      &kAlarmConfigRecord},
     {"--option selects the block; reads the channel's block (channel 0's as the template with --channel -1), puts "
      "the entries in and writes it (2000 ms)",
      &kAlarmConfigRecord},
     "AREAS[%k].ENTRIES[%c]", "an all-channel write starts every channel from channel 0's device bytes"},
    {64, kAnySubMode, "event schedule (block 161)",
     {"reads block 161 (2128 bytes per channel, one channel or all 64, the host wait); --sub-kind 0 only",
      &kEventConfigRecord},
     {"as id 63 with block 161; --option 0 only", &kEventConfigRecord}, "ENTRIES[%c]",
     "an all-channel write starts every channel from channel 0's device bytes"},
    {65, kAnySubMode, "event schedule (block 160)",
     {"reads block 160 (2040 bytes per channel, one channel or all 64, the host wait); --sub-kind 0 only",
      &kEventConfigRecord},
     {"as id 63 with block 160; --option 0 only", &kEventConfigRecord}, "ENTRIES[%c]",
     "an all-channel write starts every channel from channel 0's device bytes"},
    {66, kAnySubMode, "block 89",
     {"reads block 89 (4664 bytes, the given channel, 1000 ms); copied whole", Block<4664>()},
     {"writes block 89 (4664 bytes, the given channel, 2000 ms); a device that must restart is restarted",
      Block<4664>()},
     nullptr, nullptr},
    {67, kAnySubMode, "block 143",
     {"reads block 143 (96 bytes, the given channel, the host wait); copied whole", Block<96>()},
     {"writes block 143 (96 bytes, channel -1, 2000 ms)", Block<96>()}, nullptr, nullptr},
    {68, kAnySubMode, "block 43", {"reads block 43 (8 bytes, channel -1, 1000 ms); copied whole", Block<8>()},
     {"writes block 43 (8 bytes, channel -1, 2000 ms)", Block<8>()}, nullptr, nullptr},
    {69, kAnySubMode, "block 85",
     {"reads block 85 (2184 bytes, channel -1, 1000 ms); copied whole", Block<2184>()},
     {"writes block 85 (2184 bytes, channel -1, 2000 ms); a device that must restart is restarted", Block<2184>()},
     nullptr, nullptr},
    {81, kAnySubMode, "block 53",
     {"reads block 53 (65536 bytes, the given channel, the host wait) straight into the record", Block<65536>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {82, kAnySubMode, "block 51",
     {"reads block 51 (65536 bytes, the given channel, the host wait) straight into the record", Block<65536>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {83, kAnySubMode, "block 52",
     {"reads block 52 (65536 bytes, the given channel, the host wait) straight into the record, then restarts the "
      "device",
      Block<65536>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {84, kAnySubMode, "block 33", {KVSHOST_NO},
     {"writes block 33 (40 bytes, channel -1, 2000 ms); a device that must restart is restarted", &kBlock33Record},
     nullptr, "there is no read: fields not named are zero"},
    {85, kAnySubMode, "blocks 32 and 86",
     {"reads block 32 (12 bytes, the given channel, 3000 ms) and block 86 (108 bytes, 2000 ms)", &kBlockPairRecord},
     {"writes block 32 (channel -1, 3000 ms) and, when HAS_BLOCK_86 is set, block 86 (2000 ms)", &kBlockPairRecord},
     nullptr, nullptr},
    {101, kAnySubMode, "channel block 23",
     {"reads the given channel's 1552-byte slot of block 23, or all 64 (3000 ms)", Slots<1552>()},
     {"writes the given channel's slot, or all 64 (3000 ms)", Slots<1552>()}, "CHANNELS[%c]", nullptr},
    {110, 0, "capability flags (--channel 0)",
     {"reads the device information block (block 17), the capability block (block 9) and block 135; each flag "
      "from them",
      &kCapabilityRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {110, 2, "block 10 (--channel 2)",
     {"reads block 10 (4692 bytes, channel 0, 1000 ms); copied whole", Block<4692>()}, {KVSHOST_NO}, nullptr, nullptr},
    {111, kAnySubMode, "block 36", {"reads block 36 (516 bytes, channel -1, 1000 ms); copied whole", Block<516>()},
     {"writes block 36 (516 bytes, channel -1, 2000 ms)", Block<516>()}, nullptr, nullptr},
    {112, kAnySubMode, "block 15", {"reads block 15 (324 bytes, channel -1, 1000 ms); copied whole", Block<324>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {113, kAnySubMode, "block 38", {"reads block 38 (1680 bytes, channel -1, 1000 ms); copied whole", Block<1680>()},
     {"writes block 38 (1680 bytes, channel -1, 2000 ms)", Block<1680>()}, nullptr, nullptr},
    {114, kAnySubMode, "block 39", {"reads block 39 (524 bytes, channel -1, 1000 ms); copied whole", Block<524>()},
     {"writes block 39 (524 bytes, channel -1, 2000 ms)", Block<524>()}, nullptr, nullptr},
    {115, kAnySubMode, "block 39 (long)",
     {"reads block 39 (540 bytes, channel -1, 1000 ms); copied whole", Block<540>()},
     {"writes block 39 (540 bytes, channel -1, 2000 ms)", Block<540>()}, nullptr, nullptr},
    {116, kAnySubMode, "block 101 (with --condition)",
     {"reads block 101 of the given channel with a 524-byte condition block (604 bytes, 3000 ms); copied whole",
      Block<604>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {117, kAnySubMode, "block 101 (with --condition)",
     {"reads block 101 of the given channel with a 540-byte condition block (604 bytes, 3000 ms); copied whole",
      Block<604>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {118, kAnySubMode, "block 57", {"reads block 57 (1720 bytes, channel -1, 1000 ms); copied whole", Block<1720>()},
     {"writes block 57 (1720 bytes, channel -1, 2000 ms)", Block<1720>()}, nullptr, nullptr},
    {119, kAnySubMode, "block 65", {"reads block 65 (16 bytes, channel -1, 1000 ms); copied whole", Block<16>()},
     {"writes block 65 (16 bytes, channel -1, 2000 ms)", Block<16>()}, nullptr, nullptr},
    {120, kAnySubMode, "block 60", {"reads block 60 (208 bytes, channel -1, 1000 ms); copied whole", Block<208>()},
     {"writes block 60 (208 bytes, channel -1, 2000 ms)", Block<208>()}, nullptr, nullptr},
    {121, kAnySubMode, "block 59 (by firmware date)",
     {"reads the device information block for its firmware date; firmware after 2017-10-10: block 59 of 332 bytes, "
      "older: 268 bytes (channel -1, 1000 ms)",
      Block<332>()},
     {"behind the same date writes 332 or 268 bytes of block 59 (2000 ms); a device that must restart is restarted",
      Block<332>()},
     nullptr, "on older firmware only the first 268 bytes are read and written"},
    {122, kAnySubMode, "block 37", {"reads block 37 (144 bytes, channel -1, 1000 ms); copied whole", Block<144>()},
     {"writes block 37 (144 bytes, channel -1, 1000 ms)", Block<144>()}, nullptr, nullptr},
    {123, kAnySubMode, "block 66", {"reads block 66 (284 bytes, channel -1, 1000 ms); copied whole", Block<284>()},
     {"writes block 66 (284 bytes, channel -1, 2000 ms)", Block<284>()}, nullptr, nullptr},
    {124, kAnySubMode, "block 67", {"reads block 67 (4484 bytes, channel -1, 1000 ms); copied whole", Block<4484>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {125, kAnySubMode, "block 41", {"reads block 41 (216 bytes, channel -1, 1000 ms); copied whole", Block<216>()},
     {"writes block 41 (216 bytes, channel -1, 2000 ms)", Block<216>()}, nullptr, nullptr},
    {126, kAnySubMode, "block 42", {"reads block 42 (212 bytes, channel -1, 1000 ms); copied whole", Block<212>()},
     {"writes block 42 (212 bytes, channel -1, 2000 ms); a device that must restart is restarted", Block<212>()},
     nullptr, nullptr},
    {127, kAnySubMode, "block 40", {"reads block 40 (208 bytes, channel -1, 1000 ms); copied whole", Block<208>()},
     {"writes block 40 (208 bytes, channel -1, 2000 ms)", Block<208>()}, nullptr, nullptr},
    {128, kAnySubMode, "block 73", {"reads block 73 (412 bytes, channel -1, 1000 ms); copied whole", Block<412>()},
     {"writes block 73 (412 bytes, channel -1, 2000 ms); a device that must restart is restarted", Block<412>()},
     nullptr, nullptr},
    {129, kAnySubMode, "block 44 (by firmware date)",
     {"reads the device information block for its firmware date; newer firmware: the first 472 bytes of the "
      "1816-byte block 44, older: the 472-byte block 44 (channel -1, 1000 ms)",
      Block<472>()},
     {"newer firmware: reads block 44, replaces its first 472 bytes and writes 1816 bytes; older: writes 472 bytes "
      "(2000 ms)",
      Block<472>()},
     nullptr, nullptr},
    {130, kAnySubMode, "block 69", {"reads block 69 (1380 bytes, channel -1, 1000 ms); copied whole", Block<1380>()},
     {"writes block 69 (1380 bytes, channel -1, 2000 ms)", Block<1380>()}, nullptr, nullptr},
    {131, kAnySubMode, "block 74", {"reads block 74 (68 bytes, channel -1, 1000 ms); copied whole", Block<68>()},
     {"writes block 74 (68 bytes, channel -1, 2000 ms)", Block<68>()}, nullptr, nullptr},
    {132, kAnySubMode, "block 81", {"reads block 81 (124 bytes, channel -1, 1000 ms); copied whole", Block<124>()},
     {"writes block 81 (124 bytes, channel -1, 2000 ms)", Block<124>()}, nullptr, nullptr},
    {133, kAnySubMode, "block 82", {"reads block 82 (68 bytes, channel -1, 1000 ms); copied whole", Block<68>()},
     {"writes block 82 (68 bytes, channel -1, 2000 ms); a device that must restart is restarted", Block<68>()},
     nullptr, nullptr},
    {134, kAnySubMode, "account list",
     {"reads block 1 (921364 bytes, channel -1, 1000 ms); the texts of the entries in use converted to UTF-8",
      &kAccountListRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {135, kAnySubMode, "account write (block 2)", {KVSHOST_NO},
     {"writes block 2 (8336 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountWriteBRecord},
     nullptr, "there is no read: fields not named are zero"},
    {136, kAnySubMode, "account write (block 3)", {KVSHOST_NO},
     {"writes block 3 (8368 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountTextBRecord},
     nullptr, "there is no read: fields not named are zero"},
    {137, kAnySubMode, "account write (block 4)", {KVSHOST_NO},
     {"writes block 4 (8336 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountWriteBRecord},
     nullptr, "there is no read: fields not named are zero"},
    {138, kAnySubMode, "account write (block 5)", {KVSHOST_NO},
     {"writes block 5 (8260 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountWriteARecord},
     nullptr, "there is no read: fields not named are zero"},
    {139, kAnySubMode, "account write (block 6)", {KVSHOST_NO},
     {"writes block 6 (8292 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountTextARecord},
     nullptr, "there is no read: fields not named are zero"},
    {140, kAnySubMode, "account write (block 7)", {KVSHOST_NO},
     {"writes block 7 (8260 bytes, channel -1, 2000 ms); texts converted to code page 936", &kAccountWriteARecord},
     nullptr, "there is no read: fields not named are zero"},
    {141, kAnySubMode, "block 8", {KVSHOST_NO}, {"writes block 8 (100 bytes, channel -1, 2000 ms)", Block<100>()},
     nullptr, "there is no read: fields not named are zero"},
    {142, kAnySubMode, "block 34",
     {"reads block 34 (2504 bytes, the given channel, 3000 ms); copied whole", Block<2504>()}, {KVSHOST_NO}, nullptr,
     nullptr},
    {143, kAnySubMode, "block 29", {KVSHOST_NO},
     {"writes block 29 (24 bytes, channel -1 only, 300000 ms) straight from the record; a device that must restart "
      "is restarted",
      Block<24>()},
     nullptr, "there is no read: fields not named are zero"},
    {144, kAnySubMode, "restart the device", {KVSHOST_NO},
     {"a device command (control code 0, 5000 ms); takes no record", nullptr}, nullptr, nullptr},
    {145, kAnySubMode, "block 115",
     {"reads block 115 (324 bytes, the given channel, 3000 ms); copied whole", Block<324>()},
     {"writes block 115 (324 bytes, channel -1, 2000 ms)", Block<324>()}, nullptr, nullptr},
    {146, kAnySubMode, "block 114", {"reads block 114 (4 bytes, the given channel, 3000 ms); copied whole", Block<4>()},
     {"writes block 114 (4 bytes, channel -1, 2000 ms)", Block<4>()}, nullptr, nullptr},
    {147, kAnySubMode, "block 116",
     {"reads block 116 (2052 bytes, the given channel, 3000 ms); copied whole", Block<2052>()}, {KVSHOST_NO}, nullptr,
     nullptr},
    {148, kAnySubMode, "block 117 (with --condition)",
     {"reads block 117 of the given channel with a 32-byte condition block (10500 bytes, 3000 ms); copied whole",
      Block<10500>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {149, kAnySubMode, "block 111",
     {"reads block 111 (288 bytes, the given channel, 3000 ms); copied whole", Block<288>()},
     {"writes block 111 (288 bytes, channel -1, 2000 ms)", Block<288>()}, nullptr, nullptr},
    {150, kAnySubMode, "block 111 (long)",
     {"reads block 111 (1640 bytes, the given channel, 3000 ms); copied whole", Block<1640>()},
     {"writes block 111 (1640 bytes, channel -1, 2000 ms)", Block<1640>()}, nullptr, nullptr},
    {152, kAnySubMode, "block 61",
     {"reads block 61 (200 bytes, the given channel, 3000 ms); copied whole", Block<200>()}, {KVSHOST_NO}, nullptr,
     nullptr},
    {153, kAnySubMode, "block 104", {"reads block 104 (104 bytes, channel -1, 1000 ms); copied whole", Block<104>()},
     {"writes block 104 (104 bytes, channel -1, 2000 ms); a device that must restart is restarted", Block<104>()},
     nullptr, nullptr},
    {154, kAnySubMode, "block 112",
     {"reads block 112 (8 bytes, the given channel, the host wait) straight into the record", Block<8>()},
     {"writes block 112 (8 bytes, channel -1, 5000 ms)", Block<8>()}, nullptr, nullptr},
    {155, kAnySubMode, "block 48",
     {"reads block 48 (8196 bytes, the given channel, 2000 ms); copied whole", Block<8196>()}, {KVSHOST_NO}, nullptr,
     nullptr},
    {156, kAnySubMode, "block 64",
     {"reads block 64 (196 bytes, the given channel, 2000 ms); copied whole", Block<196>()}, {KVSHOST_NO}, nullptr,
     nullptr},
    {157, kAnySubMode, "block 156", {"reads block 156 (4 bytes, channel -1, 1000 ms); copied whole", Block<4>()},
     {KVSHOST_NO}, nullptr, nullptr},
    {158, kAnySubMode, "address record",
     {"reads block 164 (112 bytes, channel -1, the host wait); three addresses as dotted texts and bytes 80..111",
      &kAddressRecord},
     {KVSHOST_NO}, nullptr, nullptr},
    {168, kAnySubMode, "block 168",
     {"reads block 168 (260 bytes, the given channel, 1000 ms); copied whole", Block<260>()},
     {"writes block 168 (260 bytes, the given channel, 2000 ms); a device that must restart is restarted",
      Block<260>()},
     nullptr, nullptr},
    {169, kAnySubMode, "block 171", {"reads block 171 (1280 bytes, channel -1, 1000 ms); copied whole", Block<1280>()},
     {KVSHOST_NO}, nullptr, nullptr},
};

#undef KVSHOST_NO

}  // namespace

// The count comes from the array, so a new row in kRecords is included without another change. The
// result points into static data: nothing is copied, and the caller has nothing to free.
ConfigRecordTable ConfigRecords() { return ConfigRecordTable{kRecords, std::size(kRecords)}; }

// The channel matters only for id 110, the one id with sub-modes: 0 gives the capability flags, 2
// gives block 10, and 5 falls back to the first of the two rows, the flags. Any other id returns
// its row whatever the channel, and an id without a row, such as 3, returns nullptr. Callers must
// check for that before they use the row.
const ConfigRecordDesc* FindConfigRecord(int id, int channel) {
  const ConfigRecordDesc* found = nullptr;
  for (const ConfigRecordDesc& row : kRecords) {
    if (row.id != id) continue;
    // An exact sub-mode returns at once, even after a fallback was noted: for id 110 and channel 2
    // the row for 0 is remembered first, then the row for 2 is returned.
    if (row.subMode == kAnySubMode || row.subMode == channel) return &row;
    if (found == nullptr) found = &row;  // id 110 with a sub-mode of neither row: the first
  }
  return found;
}

const char* KindName(FieldKind kind) {
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // that was added without a name.
  switch (kind) {
    case FieldKind::Int32: return "int32";
    case FieldKind::UInt32: return "uint32";
    case FieldKind::Byte: return "byte";
    case FieldKind::Switch: return "switch";
    case FieldKind::Text: return "text";
    case FieldKind::Address: return "IPv4 text";
    case FieldKind::TimeText: return "time text";
    case FieldKind::DateWords: return "date words";
    case FieldKind::Enum32: return "enum32";
    // Some names differ from the enumerators: Bits32 reads flags32, Opaque reads bytes and Address
    // reads IPv4 text. Go by these cases when tracing a shown kind back to its builder.
    case FieldKind::Bits32: return "flags32";
    case FieldKind::FlagBytes: return "flag bytes";
    case FieldKind::BitRow: return "bit row";
    case FieldKind::Entry: return "entry";
    case FieldKind::Opaque: return "bytes";
    case FieldKind::Reserved: return "reserved";
  }
  // Reached only for a value outside the enumerators, so callers get a printable string and never
  // a null pointer.
  return "?";
}

// Takes puts this name in front of the size limit: for TITLE, with UTF-8 as its write encoding and
// 128 bytes of width, the message reads UTF-8 text of at most 127 bytes.
const char* EncodingName(TextEncoding encoding) {
  switch (encoding) {
    // An empty string and not a null pointer, so the result can go straight into a QString or a
    // message.
    case TextEncoding::None: return "";
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Cp936: return "code page 936";
    case TextEncoding::Bytes: return "bytes";
  }
  return "?";
}

}  // namespace kvshost
