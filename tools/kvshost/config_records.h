// The host records of the configuration command ids, described field by field: name, offset,
// type, count, text encoding, named values, nested entries and per-channel arrays. One table
// (config_records.cpp) serves `config get` and `config set`, `config-records` and the generated
// docs/config-records.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvshost {

// How the bytes of a field are read and shown.
enum class FieldKind : uint8_t {
  Int32,      // signed 32-bit
  UInt32,     // unsigned 32-bit, shown in hex
  Byte,       // unsigned 8-bit number
  Switch,     // one byte, 0 off, 1 on (other values shown as numbers)
  Text,       // NUL-terminated text in a fixed field, in the field's encoding
  Address,    // IPv4 dotted text in a fixed field
  TimeText,   // "YYYY-MM-DD hh:mm:ss" in a fixed field, shown as an ISO date
  DateWords,  // eight int32: year, month, day, -, hour, minute, second, - (shown as an ISO date)
  Enum32,     // int32 with named values
  Bits32,     // uint32 whose bits have names
  FlagBytes,  // one byte per flag (1 set); shown as the indices that are set
  BitRow,     // one byte per cell (1 set); shown as a row of 0 and 1
  Entry,      // a nested record (FieldDesc::entry)
  Opaque,     // bytes the adapter passes unchanged, in the device's layout; shown in hex
  Reserved,   // bytes the adapter neither fills nor reads
};

// Text encodings of a field's bytes.
enum class TextEncoding : uint8_t {
  None,   // not a text
  Utf8,   // UTF-8
  Cp936,  // code page 936, the devices' own
  Bytes,  // passed unchanged: whatever the device holds (shown as UTF-8 where it is that)
};

struct NamedValue {
  uint32_t value;  // the value (Enum32) or the bit mask (Bits32)
  const char* name;
};

struct RecordLayout;

struct FieldDesc {
  const char* name;
  uint32_t offset;  // from the start of the enclosing record or entry
  FieldKind kind;
  uint32_t width;   // bytes of one element
  uint32_t count;   // elements; 1 for a single field
  TextEncoding readEncoding;   // what a read leaves there
  TextEncoding writeEncoding;  // what a write takes
  const NamedValue* names;     // Enum32 values, Bits32 bits
  uint32_t nameCount;
  const RecordLayout* entry;   // Entry: the layout of one element
  const char* note;            // one line for the field list; may be null
  bool perChannel;             // an array of 64 elements, element k belonging to channel k

  uint32_t End() const { return offset + width * count; }
};

struct RecordLayout {
  const char* name;  // "OverlayRecord"
  uint32_t size;
  const FieldDesc* fields;
  uint32_t fieldCount;
};

// What a direction does on the device, for the field list and the document.
struct ConfigAccess {
  const char* device;     // the device side: blocks, sizes, channels, waits
  const RecordLayout* record;  // null: the direction takes no record (or is not provided)
};

// One configuration id as the host sees it.
struct ConfigRecordDesc {
  int id;
  int subMode;            // -2: any --channel; otherwise the --channel this entry is for (id 110)
  const char* title;      // "channel title overlay"
  ConfigAccess read;      // device null: not provided (false)
  ConfigAccess write;
  const char* channelPath;  // where --channel C points: "CHANNELS[%c]", "AREAS[%k].ENTRIES[%c]"; may be null
  const char* writeBack;  // what writing back a record just read does to the device; may be null
};

constexpr int kAnySubMode = -2;

struct ConfigRecordTable {
  const ConfigRecordDesc* rows;
  size_t count;
};
ConfigRecordTable ConfigRecords();

// The row for id (for id 110 the one of the sub-mode in `channel`), or null for an id the
// command table does not list.
const ConfigRecordDesc* FindConfigRecord(int id, int channel = -1);

// Host record bytes of each direction, 0 when it takes none.
inline uint32_t ReadSize(const ConfigRecordDesc& row) { return row.read.record ? row.read.record->size : 0; }
inline uint32_t WriteSize(const ConfigRecordDesc& row) { return row.write.record ? row.write.record->size : 0; }

// The type of a field as the field list shows it: "int32", "text[32] UTF-8", "entry OverlayEntry".
const char* KindName(FieldKind kind);
const char* EncodingName(TextEncoding encoding);

}  // namespace kvshost
