// Configuration records by field, through their descriptions (config_records.h): the values
// shown to people and scripts, and the changes `config set NAME=VALUE` makes.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "tools/kvshost/config_records.h"

namespace kvshost {

// Which elements of the arrays are shown.
struct FieldView {
  bool all = false;          // every element; otherwise long arrays of entries are folded
  int channel = -1;          // 0..63: only this channel's element of the record's per-channel array
  int kind = 0;              // the %k of the channel path (schedule kind)
  const char* channelPath = nullptr;
};

// Entry arrays longer than this show their first elements only (one-line entries), unless --all.
constexpr uint32_t kShownOneLineEntries = 16;
// ... and of entries that take several lines.
constexpr uint32_t kShownLargeEntries = 2;

struct FieldRow {
  QString path;  // "CHANNELS[0].TITLE", or "CHANNELS[0]" for an entry shown on one line
  QString text;
};

struct FieldListing {
  std::vector<FieldRow> rows;
  QJsonObject json;     // the same fields: entries as objects, arrays as arrays; a folded or
                        // selected array of entries as an object keyed by the element's index
  QStringList folded;   // "CHANNELS[16..63]" for every array not shown in full
};

FieldListing ListFields(const RecordLayout& layout, const uint8_t* record, const FieldView& view);

// The text of one field by its path ("FIRMWARE"), empty when the path names none.
QString FieldText(const RecordLayout& layout, const uint8_t* record, const QString& path);

// One NAME=VALUE of `config set`: where it lands and its bytes. Throws UsageError naming the
// field and what it takes.
struct FieldChange {
  QString path;            // as resolved: "CHANNELS[0].TITLE"
  uint32_t offset = 0;     // in the record
  std::vector<uint8_t> bytes;
  std::vector<bool> keep;  // per byte: true leaves the record's byte alone (partial bytes fields)
};
FieldChange ResolveChange(const RecordLayout& layout, const QString& assignment, const FieldView& where);
void ApplyChange(const FieldChange& change, uint8_t* record);

// Text of code page 936 bytes as Unicode, and back (false when a character has no code page 936 form).
QString Cp936ToText(const char* bytes, size_t size);
bool TextToCp936(const QString& text, QByteArray& bytes);

}  // namespace kvshost
