// The descriptions of the configuration records: every byte of every record in exactly one
// field, at the sizes the test suite's own record table gives; fields shown by name from real
// record bytes; NAME=VALUE changes landing where the layout says, and refused with the field's
// name when they do not fit.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cstring>
#include <string>
#include <vector>

#include "tests/faults/config_record_sizes.h"
#include "tools/kvshost/config_fields.h"
#include "tools/kvshost/config_records.h"
#include "tools/kvshost/output.h"

namespace kvshost {
namespace {

// What is wrong with a layout (and the layouts of its entries), empty when nothing is.
std::vector<std::string> LayoutFaults(const RecordLayout& layout) {
  // Walks the fields in table order and collects every fault instead of stopping at the first, so
  // one run shows all that is wrong with a record. The gap and overlap checks compare each field
  // only with what came before it, so a table must list its fields by rising offset.
  std::vector<std::string> faults;
  const std::string where = layout.name;
  // First byte that no field has claimed yet. A field must start exactly here: a larger offset
  // leaves a hole, a smaller one runs into an earlier field.
  uint32_t next = 0;
  for (uint32_t i = 0; i < layout.fieldCount; ++i) {
    const FieldDesc& f = layout.fields[i];
    const std::string field = where + "." + f.name;
    // With a field ending at byte 4 and the next starting at 8, this reports bytes 4..7.
    if (f.offset > next) faults.push_back(field + ": bytes " + std::to_string(next) + ".." + std::to_string(f.offset - 1) + " belong to no field");
    if (f.offset < next) faults.push_back(field + ": overlaps the field before it");
    if (f.width == 0 || f.count == 0) faults.push_back(field + ": empty");
    for (uint32_t j = 0; j < i; ++j)
      if (std::strcmp(layout.fields[j].name, f.name) == 0) faults.push_back(field + ": named twice");
    // One encoding is enough, since a text may be only read or only written; it is a fault only
    // when both directions have none.
    const bool text = f.kind == FieldKind::Text || f.kind == FieldKind::Address;
    if (text && f.readEncoding == TextEncoding::None && f.writeEncoding == TextEncoding::None)
      faults.push_back(field + ": a text without an encoding");
    if ((f.kind == FieldKind::Enum32 || f.kind == FieldKind::Bits32) && f.nameCount == 0)
      faults.push_back(field + ": no named values");
    // Holds in both directions: an Entry field must point to the layout of its elements, and no
    // other kind may carry one.
    if ((f.kind == FieldKind::Entry) != (f.entry != nullptr)) faults.push_back(field + ": entry and kind disagree");
    if (f.entry != nullptr) {
      // The width is that of one element, so it must equal the entry's size, or element N would be
      // looked up at the wrong offset. The entry's own layout is then checked by recursion, with
      // its faults reported under its own name.
      if (f.entry->size != f.width) faults.push_back(field + ": element width differs from its entry's size");
      for (const std::string& inner : LayoutFaults(*f.entry)) faults.push_back(inner);
    }
    // The width the kind demands: 4 for the 32-bit kinds, 1 for a byte or switch, 32 for a date of
    // eight 32-bit words. 0 means that the kind has no fixed width, which turns the check below
    // off.
    const uint32_t scalar = f.kind == FieldKind::Int32 || f.kind == FieldKind::UInt32 || f.kind == FieldKind::Enum32 ||
                                    f.kind == FieldKind::Bits32 ? 4 : f.kind == FieldKind::Byte || f.kind == FieldKind::Switch ? 1
                                    : f.kind == FieldKind::DateWords ? 32 : 0;
    if (scalar != 0 && f.width != scalar) faults.push_back(field + ": width does not fit its type");
    // The maximum keeps a short field lying inside a longer one from moving the mark back, which
    // would make the next field look like a gap.
    next = std::max(next, f.End());
  }
  // At most one of these two end checks can fire. The subtraction cannot wrap, because a size
  // greater than an unsigned value is at least 1.
  if (next < layout.size) faults.push_back(where + ": bytes " + std::to_string(next) + ".." + std::to_string(layout.size - 1) + " belong to no field");
  if (next > layout.size) faults.push_back(where + ": fields reach past the record's " + std::to_string(layout.size) + " bytes");
  return faults;
}

TEST(ConfigRecords, EveryByteOfEveryRecordIsInExactlyOneField) {
  const ConfigRecordTable table = ConfigRecords();
  // Without this an empty table would pass, as the loop would have nothing to check.
  ASSERT_GT(table.count, 0u);
  for (size_t i = 0; i < table.count; ++i) {
    const ConfigRecordDesc& row = table.rows[i];
    // A row may lack a record in either direction; a null pointer stands for that and is skipped.
    for (const RecordLayout* layout : {row.read.record, row.write.record}) {
      if (layout == nullptr) continue;
      SCOPED_TRACE("id " + std::to_string(row.id) + " " + layout->name);
      // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
      // faults themselves.
      EXPECT_EQ(LayoutFaults(*layout), std::vector<std::string>{});
    }
  }
}

// The checker itself finds what it is for.
TEST(ConfigRecords, TheLayoutCheckFindsGapsOverlapsAndWrongSizes) {
  // A covers bytes 0..3 and B bytes 8..11, which leaves 4..7 unclaimed.
  static const FieldDesc gap[] = {{"A", 0, FieldKind::Int32, 4, 1, TextEncoding::None, TextEncoding::None, nullptr, 0, nullptr, nullptr, false},
                                  {"B", 8, FieldKind::Int32, 4, 1, TextEncoding::None, TextEncoding::None, nullptr, 0, nullptr, nullptr, false}};
  // A has two elements of 4 bytes and so covers 0..7; B at 4 lies wholly inside it.
  static const FieldDesc overlap[] = {{"A", 0, FieldKind::Int32, 4, 2, TextEncoding::None, TextEncoding::None, nullptr, 0, nullptr, nullptr, false},
                                      {"B", 4, FieldKind::Int32, 4, 1, TextEncoding::None, TextEncoding::None, nullptr, 0, nullptr, nullptr, false}};
  // Both fields end at byte 12, the size given here, so the hole is the only fault. The last two
  // cases below reuse the same fields with a size of 4 and of 16 to add an end fault to it.
  EXPECT_EQ(LayoutFaults(RecordLayout{"Gap", 12, gap, 2}).size(), 1u);
  EXPECT_EQ(LayoutFaults(RecordLayout{"Overlap", 8, overlap, 2}).size(), 1u);
  EXPECT_EQ(LayoutFaults(RecordLayout{"Long", 4, gap, 2}).size(), 2u);         // gap, and past the end
  EXPECT_EQ(LayoutFaults(RecordLayout{"Short", 16, gap, 2}).size(), 2u);       // gap, and the tail
}

// Every id of the command table has its row, with the record sizes the sweeps and the fuzz
// target hand the adapter (written independently of kvshost).
TEST(ConfigRecords, SizesAreThoseOfTheCommandTable) {
  using kvs_test::ConfigDirection;
  // The range runs over ids without a command too, so a row that the independent size table does
  // not know is also caught.
  for (int id = -1; id <= 200; ++id) {
    for (int channel : {-1, 0, 2}) {
      SCOPED_TRACE("id " + std::to_string(id) + " channel " + std::to_string(channel));
      const size_t read = kvs_test::ConfigRecordSize(id, ConfigDirection::kGet, channel);
      const size_t write = kvs_test::ConfigRecordSize(id, ConfigDirection::kSet, channel);
      const ConfigRecordDesc* row = FindConfigRecord(id, channel);
      // Size 0 in both directions means the id is no command for this channel, and then there must
      // be no row at all.
      if (read == 0 && write == 0) {
        EXPECT_EQ(row, nullptr);
        continue;
      }
      ASSERT_NE(row, nullptr);
      if (row->subMode != kAnySubMode && row->subMode != channel) continue;  // id 110: a sub-mode it lacks
      EXPECT_EQ(ReadSize(*row), read);
      // The device pointer says whether a direction exists, apart from whether it has a record: a
      // command without a record still has one.
      EXPECT_EQ(row->read.device != nullptr, read != 0);
      EXPECT_EQ(row->write.device != nullptr, write != 0);
      // A write that is a device command takes no record (the sweeps hand it one byte).
      EXPECT_EQ(WriteSize(*row), row->write.record != nullptr ? write : 0u);
      if (row->write.record == nullptr && write != 0) {
        EXPECT_EQ(write, 1u);
      }
    }
  }
}

// ---- fields shown ------------------------------------------------------------------------------

const ConfigRecordDesc& Row(int id, int channel = -1) {
  // Throws because a gtest ASSERT can return only from a void function. The exception ends the
  // calling test as a failure instead of letting it dereference null.
  const ConfigRecordDesc* row = FindConfigRecord(id, channel);
  if (row == nullptr) throw std::runtime_error("no row");
  return *row;
}

// A missing path yields a text naming it, so a failed comparison says which row was absent.
QString RowText(const FieldListing& listing, const QString& path) {
  for (const FieldRow& row : listing.rows)
    if (row.path == path) return row.text;
  return QStringLiteral("<no row %1>").arg(path);
}

// Copies in host byte order and needs no alignment. Nothing checks the range: the caller must keep
// at + 4 within the record.
void PutI32(std::vector<uint8_t>& record, size_t at, int32_t value) { std::memcpy(record.data() + at, &value, 4); }

TEST(ConfigFields, TitlesOfTheDeviceCodePageAreShownAsText) {
  std::vector<uint8_t> record(ReadSize(Row(42)));
  // Channel 3 in a record with an 8-byte head and entries of 168 bytes: 8 + 504 = 512. Within the
  // entry the title starts at 4 and the two switches sit at 164 and 165.
  const size_t entry = 8 + 3 * 168;
  PutI32(record, entry, 3);
  // The literal is split before 01 because a hex escape takes in all hex digits that follow it.
  // The six bytes carry no terminator; the zeros of the fresh record end the text.
  std::memcpy(record.data() + entry + 4, "\xCD\xA8\xB5\xC0" "01", 6);  // "通道01" in code page 936
  record[entry + 164] = 1;
  record[entry + 165] = 2;
  FieldView view;
  view.channel = 3;
  view.channelPath = Row(42).channelPath;
  FieldListing listing = ListFields(*Row(42).read.record, record.data(), view);
  EXPECT_EQ(RowText(listing, "CHANNELS[3].TITLE"), QStringLiteral("通道01"));
  EXPECT_EQ(RowText(listing, "CHANNELS[3].FIRST_SWITCH"), QStringLiteral("on"));
  EXPECT_EQ(RowText(listing, "CHANNELS[3].SECOND_SWITCH"), QStringLiteral("2"));  // not a switch value: the number
  // When only some elements are shown, the JSON is an object keyed by index, so element 3 keeps
  // its number instead of moving to position 0.
  const QJsonObject entry3 = listing.json.value("CHANNELS").toObject().value("3").toObject();
  EXPECT_EQ(entry3.value("TITLE").toString(), QStringLiteral("通道01"));
  EXPECT_EQ(entry3.value("FIRST_SWITCH").toBool(), true);
  EXPECT_TRUE(listing.json.value("CHANNELS").toObject().value("0").isUndefined()) << "only the selected channel";
  EXPECT_TRUE(listing.folded.isEmpty());
  // A lone lead byte and a control byte are shown escaped, never raw.
  std::memcpy(record.data() + entry + 4, "A\x01\xCD", 4);
  // The four bytes copied include the literal's own zero, which cuts off the rest of the earlier
  // title and leaves 0xCD without a second byte.
  EXPECT_EQ(RowText(ListFields(*Row(42).read.record, record.data(), view), "CHANNELS[3].TITLE"), QStringLiteral("A\\x01\\xcd"));
}

TEST(ConfigFields, TimesEnumerationsAndFlagsByName) {
  std::vector<uint8_t> info(ReadSize(Row(31)));
  std::memcpy(info.data() + 832, "2019-03-05 10:04:09", 19);
  EXPECT_EQ(FieldText(*Row(31).read.record, info.data(), "BUILD_TIME"), QStringLiteral("2019-03-05T10:04:09"));

  std::vector<uint8_t> sources(ReadSize(Row(49)));
  // 4 + 84656 + 56 + 660 = 85376: the head, two channels of 42328 bytes, the start of the sources
  // within a channel, and one source of 660 bytes. The kind is 616 bytes further on.
  const size_t source = 4 + 2 * 42328 + 56 + 1 * 660;  // channel 2, source 1
  PutI32(sources, source + 616, 5);
  // The words are year, month, day, unused, hour, minute, second, unused. At 42296 their 32 bytes
  // end exactly at the channel's 42328.
  const int32_t built[8] = {2016, 12, 21, 0, 7, 8, 9, 0};
  std::memcpy(sources.data() + 4 + 2 * 42328 + 42296, built, sizeof built);
  FieldView view;
  view.channel = 2;
  view.channelPath = Row(49).channelPath;
  FieldListing listing = ListFields(*Row(49).read.record, sources.data(), view);
  EXPECT_EQ(RowText(listing, "CHANNELS[2].SOURCES[1].KIND"), QStringLiteral("vendor-2"));
  // Source 0 was never written, so this also pins the name of the value 0.
  EXPECT_EQ(RowText(listing, "CHANNELS[2].SOURCES[0].KIND"), QStringLiteral("other"));
  EXPECT_EQ(RowText(listing, "CHANNELS[2].BUILD_TIME"), QStringLiteral("2016-12-21T07:08:09"));
  PutI32(sources, source + 616, 3);  // no name: the number
  EXPECT_EQ(RowText(ListFields(*Row(49).read.record, sources.data(), view), "CHANNELS[2].SOURCES[1].KIND"), QStringLiteral("3"));

  std::vector<uint8_t> alarm(ReadSize(Row(61)));
  const size_t linkage = 8 + 1352;  // channel 0
  // One byte per flag: the position is the index shown. A byte of 1 lists the bare index, while
  // another nonzero value is shown with it, as in 40=2, and left out of the JSON array.
  alarm[linkage + 41 + 0] = 1;
  alarm[linkage + 41 + 33] = 1;
  alarm[linkage + 41 + 40] = 2;
  FieldListing flags = ListFields(*Row(61).read.record, alarm.data(), FieldView{});
  EXPECT_EQ(RowText(flags, "CHANNELS[0].LINKAGE.FLAGS_A"), QStringLiteral("0,33,40=2"));
  EXPECT_EQ(flags.json.value("CHANNELS").toObject().value("0").toObject().value("LINKAGE").toObject().value("FLAGS_A").toArray(),
            (QJsonArray{0, 33}));

  std::vector<uint8_t> capabilities(ReadSize(Row(110, 0)));
  // Bit 0 has a name and bit 2 has none, so the text joins the name and the remainder in hex.
  capabilities[16] = 0x01 | 0x04;
  EXPECT_EQ(FieldText(*Row(110, 0).read.record, capabilities.data(), "BITS"), QStringLiteral("WORD_236_BIT_40|0x4"));
}

TEST(ConfigFields, LongArraysFoldUnlessAllAreAsked) {
  std::vector<uint8_t> names(ReadSize(Row(1)));
  for (int k = 0; k < 64; ++k) PutI32(names, static_cast<size_t>(k) * 132, k);
  const RecordLayout& layout = *Row(1).read.record;
  FieldListing folded = ListFields(layout, names.data(), FieldView{});
  // Entries that fit on one line take one row each, under the path of the entry itself; the first
  // 16 are shown and 16..63 folded.
  EXPECT_EQ(folded.rows.size(), kShownOneLineEntries);
  EXPECT_EQ(folded.folded, QStringList{QStringLiteral("CHANNELS[16..63]")});
  EXPECT_EQ(folded.json.value("CHANNELS").toObject().size(), 16) << "a folded array: its shown elements by index";
  FieldView all;
  all.all = true;
  FieldListing every = ListFields(layout, names.data(), all);
  EXPECT_EQ(every.rows.size(), 64u);
  EXPECT_TRUE(every.folded.isEmpty());
  // With nothing folded the JSON becomes a plain array, where position and index agree.
  ASSERT_EQ(every.json.value("CHANNELS").toArray().size(), 64);
  EXPECT_EQ(every.json.value("CHANNELS").toArray().at(63).toObject().value("INDEX").toInt(), 63);
  EXPECT_EQ(RowText(every, "CHANNELS[63]"), QStringLiteral("INDEX=63 NAME="));
  // Every line fits 80 columns (the value column wraps; a path never needs to).
  for (const FieldRow& row : ListFields(*Row(63).read.record, std::vector<uint8_t>(ReadSize(Row(63))).data(), FieldView{}).rows)
    EXPECT_LE(DisplayWidth(row.path), 50) << row.path.toStdString();
}

// ---- changes ----------------------------------------------------------------------------------

struct ChangeCase {
  int id;
  int channel;
  int kind;
  const char* assignment;
  // The full path after resolving: upper case, with the channel filled in when the assignment left
  // it out.
  const char* path;
  // Counted from the start of the record, not of the entry.
  uint32_t offset;
  // Only the leading bytes of the change; what follows them is checked separately.
  std::vector<uint8_t> bytes;
};

// Lowest byte first, whatever the host's order. The cast to unsigned makes negative values shift
// as their bit pattern: -4 gives FC FF FF FF.
std::vector<uint8_t> Le(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> bytes;
  for (int32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
  return bytes;
}

TEST(ConfigFields, ChangesLandWhereTheLayoutSays) {
  // A bare name resolves inside the selected channel, while a full path overrides it: CHANNELS[1]
  // wins over channel 5. SECOND_RECT[3] of channel 5 lands at 8 + 840 + 148 + 12 = 1008. For id
  // 63, kind 1 picks the second area, which starts after 64 entries of 3736 bytes (239104).
  const ChangeCase cases[] = {
      {42, 0, 0, "TITLE=测试", "CHANNELS[0].TITLE", 8 + 4, {0xE6, 0xB5, 0x8B, 0xE8, 0xAF, 0x95}},
      {42, -1, 0, "channels[2].first_rect=1,2,3,-4", "CHANNELS[2].FIRST_RECT", 8 + 2 * 168 + 132, Le({1, 2, 3, -4})},
      {42, 5, 0, "SECOND_RECT[3]=7", "CHANNELS[5].SECOND_RECT[3]", 8 + 5 * 168 + 148 + 12, Le({7})},
      {42, 5, 0, "CHANNELS[1].SECOND_SWITCH=on", "CHANNELS[1].SECOND_SWITCH", 8 + 168 + 165, {1}},
      {63, 5, 1, "SWITCH=off", "AREAS[1].ENTRIES[5].SWITCH", 16 + 239104 + 5 * 3736 + 4, {0}},
      {61, 0, 0, "LINKAGE.FLAGS_D=1,3", "CHANNELS[0].LINKAGE.FLAGS_D", 8 + 1352 + 3,
       {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {49, 0, 0, "SOURCES[1].KIND=vendor-2", "CHANNELS[0].SOURCES[1].KIND", 4 + 56 + 660 + 616, Le({5})},
      {41, -1, 0, "ADDRESS_2=10.0.0.255", "ADDRESS_2", 20, {'1', '0', '.', '0', '.', '0', '.', '2', '5', '5'}},
      {41, -1, 0, "VALUE_92=0x7fffffff", "VALUE_92", 92, Le({0x7FFFFFFF})},
      {110, 0, 0, "BITS=WORD_236_BIT_40|0x10", "BITS", 16, Le({0x11})},
      {7, -1, 0, "DATA=0a0B", "DATA", 0, {0x0A, 0x0B}},
      {7, -1, 0, "DATA[519]=255", "DATA[519]", 519, {0xFF}},
      {135, -1, 0, "ENTRY.TEXT_8196=用户", "ENTRY.TEXT_8196", 8196, {0xE7, 0x94, 0xA8, 0xE6, 0x88, 0xB7}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.assignment);
    const ConfigRecordDesc& row = Row(c.id, c.channel);
    // The write layout comes first because it may differ from the read one; the read layout serves
    // rows that have no write record.
    const RecordLayout& layout = row.write.record != nullptr ? *row.write.record : *row.read.record;
    FieldView where;
    where.channel = c.channel;
    where.kind = c.kind;
    where.channelPath = row.channelPath;
    FieldChange change = ResolveChange(layout, QString::fromUtf8(c.assignment), where);
    EXPECT_EQ(change.path, QString::fromLatin1(c.path));
    EXPECT_EQ(change.offset, c.offset);
    // Must stop the test when it fails: the next line would otherwise read past the end of the
    // change.
    ASSERT_GE(change.bytes.size(), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(change.bytes.begin(), change.bytes.begin() + static_cast<long>(c.bytes.size())), c.bytes);
    // Bytes of the field after the value are either cleared or marked to be kept as the record has
    // them; any other content would be a stray write.
    for (size_t i = c.bytes.size(); i < change.bytes.size(); ++i)
      EXPECT_TRUE(change.bytes[i] == 0 || change.keep[i]) << "byte " << i << " beyond the value";
  }
}

TEST(ConfigFields, AChangeKeepsTheBytesTheValueDoesNotCover) {
  const ConfigRecordDesc& row = Row(47);
  // The filler differs from every byte of the new date, so each byte left alone can be recognised.
  std::vector<uint8_t> record(WriteSize(row), 0xEE);
  ApplyChange(ResolveChange(*row.write.record, QStringLiteral("CLOCK=2026-01-02T03:04:05"), FieldView{}), record.data());
  const std::vector<uint8_t> expected = [] {
    // Words 3 and 7 are the unused ones, at bytes 12..15 and 28..31, and they must still hold the
    // filler.
    std::vector<uint8_t> words = Le({2026, 1, 2, 0, 3, 4, 5, 0});
    for (size_t i : {12, 13, 14, 15, 28, 29, 30, 31}) words[i] = 0xEE;  // the unused words stay
    return words;
  }();
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 32), expected);
  // First byte after the 32 of CLOCK, which shows that the change ends with its field.
  EXPECT_EQ(record[32], 0xEE);
  // A bytes field takes its first bytes; the rest stays.
  std::vector<uint8_t> block(520, 0x11);
  ApplyChange(ResolveChange(*Row(7).read.record, QStringLiteral("DATA=a1a2"), FieldView{}), block.data());
  EXPECT_EQ(block[0], 0xA1);
  EXPECT_EQ(block[1], 0xA2);
  EXPECT_EQ(block[2], 0x11);
}

TEST(ConfigFields, ValuesThatDoNotFitAreRefusedNamingTheField) {
  struct Refusal {
    int id;
    int channel;
    const char* assignment;
    const char* said;  // the message names the field and what it takes
  };
  // Several cases sit just past a limit: 2147483648 is one above the largest 32-bit integer, flag
  // 64 and element 520 are one past the last index, and DATA=abc has an odd number of hex digits.
  const Refusal cases[] = {
      {42, 0, "TITEL=x", "no field 'TITEL'"},
      {42, -1, "TITLE=x", "(with --channel C also the fields of CHANNELS[C])"},
      {42, 0, "RESERVED_166=1", "CHANNELS[0].RESERVED_166 is reserved"},
      {42, -1, "CHANNELS.TITLE=x", "CHANNELS holds 64 entries"},
      {42, -1, "CHANNELS[64].TITLE=x", "CHANNELS has elements 0..63, not 64"},
      {42, -1, "CHANNELS[1]=x", "CHANNELS[1] is an entry: name one of its fields"},
      {42, 0, "FIRST_SWITCH=maybe", "CHANNELS[0].FIRST_SWITCH takes on or off"},
      {42, 0, "FIRST_RECT=1,2,3,4,5", "CHANNELS[0].FIRST_RECT takes up to 4 values"},
      {42, 0, "TITLE.X=1", "CHANNELS[0].TITLE has no fields of its own"},
      {42, 0, "COUNT=2147483648", "COUNT takes a 32-bit integer"},
      {42, 0, "TITLE", "expected NAME=VALUE"},
      {42, 0, "TI-TLE=1", "is not a field name"},
      {41, -1, "ADDRESS_1=300.1.1.1", "ADDRESS_1 takes an IPv4 address"},
      {41, -1, "ADDRESS_1=1.2.3", "ADDRESS_1 takes an IPv4 address"},
      {41, -1, "TEXT=" "0123456789012345678901234567890123", "TEXT takes bytes text of at most 31 bytes"},
      {47, -1, "CLOCK=2026-02-30T00:00:00", "CLOCK takes a date and time"},
      {49, 0, "SOURCES[0].KIND=vendor-9", "one of other, vendor-1, vendor-0, vendor-2"},
      {61, 0, "LINKAGE.FLAGS_A=64", "FLAGS_A takes the indices to set, 0..63"},
      {63, 0, "GRID[0]=0120", "GRID[0] takes up to 32 digits 0 or 1"},
      {7, -1, "DATA=abc", "DATA takes hex bytes (at most 520)"},
      {7, -1, "DATA[520]=1", "DATA has elements 0..519, not 520"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.assignment);
    const ConfigRecordDesc& row = Row(c.id, c.channel);
    const RecordLayout& layout = row.write.record != nullptr ? *row.write.record : *row.read.record;
    FieldView where;
    where.channel = c.channel;
    where.channelPath = row.channelPath;
    try {
      ResolveChange(layout, QString::fromUtf8(c.assignment), where);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      // Looks for a part of the message, so the wording around the field's name and its limits may
      // change freely.
      EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.said))) << error.message.toStdString();
    }
  }
}

}  // namespace
}  // namespace kvshost
