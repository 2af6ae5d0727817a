// Reading and changing configuration records by field.
#include "tools/kvshost/config_fields.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

#include "common/platform/codepage936.h"
#include "tools/kvshost/output.h"

namespace kvshost {
namespace {

// Shows configuration records field by field and turns NAME=VALUE text into byte changes, with the
// field descriptions as the source of each offset and size. For showing, ListFields runs a Lister
// down the description tree; ShowElement gives each element its text and JSON, and the FieldView
// decides which entries are picked or folded. For changing, ResolveChange follows a path down the
// same tree, sums the offsets and has EncodeElement build bytes with a keep mask, which
// ApplyChange copies into the record. Both directions share ChannelSteps, so one channel path
// picks the same entry in each.
int32_t I32At(const uint8_t* at) {
  int32_t value;
  // A record pointer promises no alignment, so the word is copied and not read through a cast
  // pointer.
  std::memcpy(&value, at, sizeof value);  // records are little-endian, as is every host we build for
  return value;
}
uint32_t U32At(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A text that fills its slot has no terminator, and the length is then the full width, so no
// reader goes past the slot. In a 32-byte slot, AB and a zero give 2; 32 non-zero bytes give 32.
size_t TextLength(const uint8_t* at, size_t width) {
  const void* nul = std::memchr(at, 0, width);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - at) : width;
}

// Bytes that are not text (control bytes, malformed UTF-8) as \xNN, so that a terminal or a
// JSON reader never sees them raw.
QString EscapedUtf8(const QByteArray& bytes) {
  QString text;
  int at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte fixes the length: 0x41 gives 1, 0xC3 gives 2, 0xE4 gives 3 and 0xF0 gives 4. A
    // continuation byte such as 0x80, or anything from 0xF8 up, gives 0 and ends in the escape
    // below.
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // The length is checked against the end here so that the loop below cannot read past a
    // sequence that was cut off. 0xC0 and 0xC1 could only begin overlong forms of ASCII.
    bool valid = length > 0 && at + length <= bytes.size() && !(lead == 0xC0 || lead == 0xC1);
    for (int i = 1; valid && i < length; ++i) valid = (static_cast<unsigned char>(bytes[at + i]) & 0xC0) == 0x80;
    if (valid && length > 1) {
      const QString decoded = QString::fromUtf8(bytes.constData() + at, length);
      // The bit patterns checked so far still admit surrogates and overlong three-byte forms; Qt's
      // decoder turns those into U+FFFD. A correctly encoded U+FFFD is escaped as well for that
      // reason.
      valid = !decoded.contains(QChar::ReplacementCharacter);
      if (valid) text += decoded;
    } else if (valid) {
      valid = lead >= 0x20 && lead != 0x7F;
      if (valid) text += QChar(lead);
    }
    if (!valid) {
      text += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
      // Only the lead byte is given up, and decoding starts again at the next one: C3 28 becomes
      // \xc3 followed by an opening parenthesis.
      length = 1;
    }
    at += length;
  }
  return text;
}

// Only Cp936 has a decoder of its own; None, Utf8 and Bytes all take the escaping UTF-8 path. What
// follows the first zero byte is not shown.
QString DecodedText(const uint8_t* at, size_t width, TextEncoding encoding) {
  const size_t n = TextLength(at, width);
  const char* bytes = reinterpret_cast<const char*>(at);
  if (encoding == TextEncoding::Cp936) return Cp936ToText(bytes, n);
  return EscapedUtf8(QByteArray(bytes, static_cast<int>(n)));
}

// The JSON side of an Opaque field: every byte, without separators or shortening, where
// OpaquePreview stops after eight.
QString HexText(const uint8_t* at, size_t size) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(at), static_cast<int>(size)).toHex());
}

// Bytes fields for people: all zero, or the first bytes in hex.
QString OpaquePreview(const uint8_t* at, size_t size) {
  if (std::all_of(at, at + size, [](uint8_t b) { return b == 0; })) return QStringLiteral("all 0 (%1 bytes)").arg(size);
  constexpr size_t kShown = 8;
  QStringList hex;
  for (size_t i = 0; i < std::min(size, kShown); ++i) hex << QStringLiteral("%1").arg(at[i], 2, 16, QLatin1Char('0'));
  QString text = hex.join(QLatin1Char(' '));
  // Eight bytes or fewer are complete and need no size; a 12-byte field shows its first eight and
  // then ... (12 bytes).
  if (size > kShown) text += QStringLiteral(" ... (%1 bytes)").arg(size);
  return text;
}

// The field is eight 32-bit words, of which the fourth and the eighth are skipped, hence the jump
// from offset 8 to 16. The numbers are printed unchecked: 32 zero bytes show as
// 0000-00-00T00:00:00.
QString DateWordsText(const uint8_t* at) {
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", I32At(at), I32At(at + 4), I32At(at + 8), I32At(at + 16),
                           I32At(at + 20), I32At(at + 24));
}

// The first match wins if two names share a value. A null result tells ShowElement to show the
// number instead.
const NamedValue* NameOf(const FieldDesc& f, uint32_t value) {
  for (uint32_t i = 0; i < f.nameCount; ++i)
    if (f.names[i].value == value) return &f.names[i];
  return nullptr;
}

QString BitsText(const FieldDesc& f, uint32_t value) {
  QStringList names;
  // Collects the bits that no name covers, so that they are shown and not dropped. With the one
  // name WORD_236_BIT_40 for 0x1, the value 5 gives WORD_236_BIT_40|0x4.
  uint32_t rest = value;
  for (uint32_t i = 0; i < f.nameCount; ++i) {
    if (value & f.names[i].value) {
      names << QString::fromLatin1(f.names[i].name);
      rest &= ~f.names[i].value;
    }
  }
  if (rest != 0) names << QStringLiteral("0x%1").arg(rest, 0, 16);
  return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1Char('|'));
}

// One element of a field that is not an entry: its text and its JSON value.
struct Shown {
  QString text;
  QJsonValue json;
};

// The pointer must already include the field's offset and the element's index. Entry and Reserved
// yield an empty result; Lister::Record deals with both before it gets here.
Shown ShowElement(const FieldDesc& f, const uint8_t* at) {
  switch (f.kind) {
    case FieldKind::Int32: return {QString::number(I32At(at)), I32At(at)};
    // JSON takes the value as a 64-bit number because the upper half of the range would turn
    // negative in 32 bits: 0xffffffff is the number 4294967295.
    case FieldKind::UInt32: return {QStringLiteral("0x%1").arg(U32At(at), 8, 16, QLatin1Char('0')), static_cast<qint64>(U32At(at))};
    case FieldKind::Byte: return {QString::number(*at), *at};
    case FieldKind::Switch:
      // Only 0 and 1 become off and on, false and true. A byte of 7 stays the number 7 in both
      // forms, so it is not mistaken for a plain on.
      if (*at <= 1) return {*at ? QStringLiteral("on") : QStringLiteral("off"), *at == 1};
      return {QString::number(*at), *at};
    case FieldKind::Text:
    case FieldKind::Address: {
      QString text = DecodedText(at, f.width, f.readEncoding);
      return {text, text};
    }
    case FieldKind::TimeText: {
      // The builders leave the encodings of a TimeText field at None, so UTF-8 is named here.
      // 2020-01-02 03:04:05 is shown with a T in the middle; text that does not parse, an empty
      // one included, is shown as it stands.
      const QString raw = DecodedText(at, f.width, TextEncoding::Utf8);
      const QDateTime time = QDateTime::fromString(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      const QString text = time.isValid() ? time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : raw;
      return {text, text};
    }
    case FieldKind::DateWords: {
      const QString text = DateWordsText(at);
      return {text, text};
    }
    case FieldKind::Enum32: {
      const int32_t value = I32At(at);
      if (const NamedValue* name = NameOf(f, static_cast<uint32_t>(value)))
        return {QString::fromLatin1(name->name), QString::fromLatin1(name->name)};
      // A value without a name is shown signed: four bytes of FF give -1.
      return {QString::number(value), value};
    }
    case FieldKind::Bits32: {
      const QString text = BitsText(f, U32At(at));
      return {text, text};
    }
    case FieldKind::FlagBytes: {
      QStringList set;
      QJsonArray indices;
      for (uint32_t i = 0; i < f.width; ++i) {
        // A byte other than 0 and 1 stands out in the text as index=value: the bytes 0, 1, 2 give
        // 1,2=2.
        if (at[i] == 1) {
          set << QString::number(i);
          indices.append(static_cast<int>(i));
        } else if (at[i] != 0) {
          set << QStringLiteral("%1=%2").arg(i).arg(at[i]);
        }
      }
      return {set.isEmpty() ? QStringLiteral("none") : set.join(QLatin1Char(',')), indices};
    }
    case FieldKind::BitRow: {
      QString row;
      // One character per byte keeps the columns of successive rows in line, so a byte above 9 has
      // to become a single #.
      for (uint32_t i = 0; i < f.width; ++i) row += at[i] <= 9 ? QChar('0' + at[i]) : QChar('#');
      return {row, row};
    }
    case FieldKind::Opaque: return {OpaquePreview(at, f.width), HexText(at, f.width)};
    case FieldKind::Entry:
    case FieldKind::Reserved: break;
  }
  return {};
}

bool IsScalar(const FieldDesc& f) {
  return f.kind != FieldKind::Entry && f.kind != FieldKind::Reserved && f.kind != FieldKind::Opaque &&
         f.kind != FieldKind::FlagBytes && f.kind != FieldKind::BitRow;
}

// An entry that fits one line: only scalars (short arrays of them included), or one field.
bool OneLine(const RecordLayout& entry) {
  int shown = 0;
  bool scalars = true;
  for (uint32_t i = 0; i < entry.fieldCount; ++i) {
    const FieldDesc& f = entry.fields[i];
    if (f.kind == FieldKind::Reserved) continue;
    ++shown;
    // The limit of 8 matches Record, which puts an array of up to 8 elements in one row and gives
    // a longer one a row per element. Change both together.
    if (!IsScalar(f) || f.count > 8) scalars = false;
  }
  // A TimeSegment passes as scalars: a switch and six values. A ChannelSlot passes as a single
  // Opaque field. A ScheduleRow does not pass, because its single field is itself an array of
  // entries.
  return scalars || (shown == 1 && entry.fields[0].kind != FieldKind::Entry);
}

// The channel path as steps: "AREAS[%k].ENTRIES[%c]" -> (AREAS, kind), (ENTRIES, channel).
struct Step {
  QString name;
  int index;
};
std::vector<Step> ChannelSteps(const FieldView& view) {
  std::vector<Step> steps;
  // Without a channel there are no steps at all, the kind included: nothing is selected, and the
  // fold limits alone decide what is shown.
  if (view.channelPath == nullptr || view.channel < 0) return steps;
  for (const QString& part : QString::fromLatin1(view.channelPath).split(QLatin1Char('.'))) {
    const int open = static_cast<int>(part.indexOf(QLatin1Char('[')));
    // In AREAS[%k] the bracket is at 5 and the length is 9, so two characters from 6 are taken:
    // %k. Each part of the path needs a bracketed index, and whatever is not %c selects by kind.
    const QString index = part.mid(open + 1, part.size() - open - 2);
    steps.push_back({part.left(open), index == QLatin1String("%c") ? view.channel : view.kind});
  }
  return steps;
}

class Lister {
 public:
  // The view and the listing are held by reference and must outlive the Lister. The steps are
  // worked out once and kept by value.
  Lister(const FieldView& view, FieldListing& out) : m_view(view), m_steps(ChannelSteps(view)), m_out(out) {}

  // `step`: the next channel-path step that applies here, or -1 when the path left this branch.
  QJsonObject Record(const RecordLayout& layout, const uint8_t* at, const QString& prefix, int step) {
    // Rows and JSON grow in the same pass, so both name the same fields.
    QJsonObject json;
    for (uint32_t i = 0; i < layout.fieldCount; ++i) {
      const FieldDesc& f = layout.fields[i];
      if (f.kind == FieldKind::Reserved) continue;
      const QString name = QString::fromLatin1(f.name);
      const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
      if (f.kind == FieldKind::Entry) {
        json.insert(name, Entries(f, at + f.offset, path, step));
      } else if (f.count == 1) {
        Shown shown = ShowElement(f, at + f.offset);
        m_out.rows.push_back({path, shown.text});
        json.insert(name, shown.json);
      } else {
        QJsonArray values;
        QStringList texts;
        for (uint32_t k = 0; k < f.count; ++k) {
          Shown shown = ShowElement(f, at + f.offset + k * f.width);
          values.append(shown.json);
          texts << shown.text;
          if (f.count > 8) m_out.rows.push_back({QStringLiteral("%1[%2]").arg(path).arg(k), shown.text});
        }
        // Up to 8 elements share one row, separated by spaces; a longer array has already got its
        // NAME[k] rows in the loop. The JSON is an array in both cases.
        if (f.count <= 8) m_out.rows.push_back({path, texts.join(QLatin1Char(' '))});
        json.insert(name, values);
      }
    }
    return json;
  }

 private:
  QJsonValue Entries(const FieldDesc& f, const uint8_t* at, const QString& path, int step) {
    const RecordLayout& entry = *f.entry;
    // The array must be the next step by position and by its exact name, so an array beside the
    // path, such as SOURCES inside a channel, is not narrowed.
    const bool selected = step >= 0 && step < static_cast<int>(m_steps.size()) &&
                          m_steps[static_cast<size_t>(step)].name == QLatin1String(f.name);
    // An array off the path hands -1 down, which keeps an equally named array deeper in that
    // branch from being selected.
    const int nextStep = selected ? step + 1 : -1;
    if (f.count == 1) return Element(entry, at, path, nextStep);
    uint32_t first = 0, end = f.count;
    if (selected) {
      // An index past the end shows the last element: kind 5 on the three AREAS gives AREAS[2].
      first = static_cast<uint32_t>(std::min<int>(m_steps[static_cast<size_t>(step)].index, static_cast<int>(f.count) - 1));
      end = first + 1;
    } else if (!m_view.all) {
      // Of 64 channels, 16 are shown when an entry fits one line, and CHANNELS[16..63] is noted as
      // folded; larger entries stop after 2. Arrays inside a selected entry fold by the same
      // limits.
      end = std::min(f.count, OneLine(entry) ? kShownOneLineEntries : kShownLargeEntries);
      if (end < f.count) m_out.folded << QStringLiteral("%1[%2..%3]").arg(path).arg(end).arg(f.count - 1);
    }
    // A JSON array would renumber a partial list from 0, so that becomes an object keyed by the
    // real index: channel 5 alone stands under the key 5.
    const bool whole = first == 0 && end == f.count;
    QJsonArray array;
    QJsonObject byIndex;
    for (uint32_t k = first; k < end; ++k) {
      const QJsonValue element = Element(entry, at + k * f.width, QStringLiteral("%1[%2]").arg(path).arg(k), nextStep);
      if (whole) array.append(element);
      else byIndex.insert(QString::number(k), element);
    }
    return whole ? QJsonValue(array) : QJsonValue(byIndex);
  }

  QJsonValue Element(const RecordLayout& entry, const uint8_t* at, const QString& path, int step) {
    if (!OneLine(entry)) return Record(entry, at, path, step);
    // One line: "NAME=value NAME=value", or the single field's value.
    FieldListing inner;
    // The inner listing starts with an empty prefix, so its rows carry bare field names, ready for
    // NAME=value or for joining to the entry's path below.
    Lister lister(m_view, inner);
    QJsonObject json = lister.Record(entry, at, QString(), -1);
    QStringList parts;
    for (const FieldRow& row : inner.rows) parts << row.path + QLatin1Char('=') + row.text;
    const QString line = inner.rows.size() == 1 ? inner.rows.front().text : parts.join(QLatin1Char(' '));
    // A single field is never split, however wide, and its row bears the entry's path alone:
    // CHANNELS[0], not CHANNELS[0].DATA. With several fields, the path, two columns and the line
    // must fit the terminal together.
    if (inner.rows.size() == 1 || DisplayWidth(path) + 2 + DisplayWidth(line) <= kTerminalColumns) {
      m_out.rows.push_back({path, line});
    } else {
      // Too long for one line: a row per field, as any other entry.
      for (const FieldRow& row : inner.rows) m_out.rows.push_back({path + QLatin1Char('.') + row.path, row.text});
    }
    return json;
  }

  const FieldView& m_view;
  std::vector<Step> m_steps;
  FieldListing& m_out;
};

// ---- changes ----------------------------------------------------------------------------------

[[noreturn]] void Refuse(const QString& text) { throw UsageError{text}; }

QStringList FieldNames(const RecordLayout& layout) {
  QStringList names;
  for (uint32_t i = 0; i < layout.fieldCount; ++i) {
    const FieldDesc& f = layout.fields[i];
    if (f.kind == FieldKind::Reserved) continue;
    QString name = QString::fromLatin1(f.name);
    // Arrays are listed with their range, so a refusal shows which indices can be used:
    // CHANNELS[0..63].
    if (f.count > 1) name += QStringLiteral("[0..%1]").arg(f.count - 1);
    names << name;
  }
  return names;
}

const FieldDesc* FindField(const RecordLayout& layout, const QString& name) {
  // Reserved fields are found too, which lets ResolveChange refuse them with a reason of their own
  // and not as unknown names.
  for (uint32_t i = 0; i < layout.fieldCount; ++i)
    if (name.compare(QLatin1String(layout.fields[i].name), Qt::CaseInsensitive) == 0) return &layout.fields[i];
  return nullptr;
}

bool ParseInteger(const QString& text, qint64 min, qint64 max, qint64& value) {
  bool ok = false;
  // Base 0 follows the C prefixes: 0x10 is 16 and 010 is 8. The 64-bit type holds the whole
  // unsigned 32-bit range, so the limits are checked before any narrowing. The value counts only
  // when the result is true.
  value = text.trimmed().toLongLong(&ok, 0);
  return ok && value >= min && value <= max;
}

void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// What a field takes, for the messages.
QString Takes(const FieldDesc& f) {
  // These texts must agree with what EncodeElement accepts, since they are shown when it returns
  // false.
  switch (f.kind) {
    case FieldKind::Int32: return QStringLiteral("a 32-bit integer (-2147483648..2147483647)");
    case FieldKind::UInt32: return QStringLiteral("an unsigned 32-bit integer (0..4294967295, 0x hex)");
    case FieldKind::Byte: return QStringLiteral("a byte (0..255)");
    case FieldKind::Switch: return QStringLiteral("on or off (or a byte 0..255)");
    case FieldKind::Text:
      // One byte is held back for the terminator: a 128-byte field takes 127.
      return QStringLiteral("%1 text of at most %2 bytes").arg(QString::fromLatin1(EncodingName(f.writeEncoding))).arg(f.width - 1);
    case FieldKind::Address: return QStringLiteral("an IPv4 address a.b.c.d (each 0..255)");
    case FieldKind::TimeText:
    case FieldKind::DateWords: return QStringLiteral("a date and time YYYY-MM-DDThh:mm:ss");
    case FieldKind::Enum32: {
      QStringList names;
      for (uint32_t i = 0; i < f.nameCount; ++i) names << QString::fromLatin1(f.names[i].name);
      return QStringLiteral("one of %1 (or a 32-bit integer)").arg(names.join(QStringLiteral(", ")));
    }
    case FieldKind::Bits32: {
      QStringList names;
      for (uint32_t i = 0; i < f.nameCount; ++i) names << QString::fromLatin1(f.names[i].name);
      return QStringLiteral("flags joined by | from %1, none, or a number").arg(names.join(QStringLiteral(", ")));
    }
    case FieldKind::FlagBytes:
      return QStringLiteral("the indices to set, 0..%1, separated by commas (or none)").arg(f.width - 1);
    case FieldKind::BitRow: return QStringLiteral("up to %1 digits 0 or 1").arg(f.width);
    case FieldKind::Opaque: return QStringLiteral("hex bytes (at most %1), replacing the first bytes").arg(f.width);
    case FieldKind::Entry:
    case FieldKind::Reserved: break;
  }
  return QString();
}

// The bytes of one element of f for the value text; false when the value does not fit.
bool EncodeElement(const FieldDesc& f, const QString& value, std::vector<uint8_t>& bytes, std::vector<bool>& keep) {
  bytes.assign(f.width, 0);
  // Both vectors cover the whole element. What keep does not mark is written, zeros included, so a
  // short text also clears the rest of a longer one that stood there before.
  keep.assign(f.width, false);
  qint64 number = 0;
  switch (f.kind) {
    case FieldKind::Int32:
      if (!ParseInteger(value, INT32_MIN, INT32_MAX, number)) return false;
      PutI32(bytes, 0, static_cast<int32_t>(number));
      return true;
    case FieldKind::UInt32:
      if (!ParseInteger(value, 0, UINT32_MAX, number)) return false;
      // The casts keep the bit pattern: 4294967295 is stored as four bytes of FF.
      PutI32(bytes, 0, static_cast<int32_t>(static_cast<uint32_t>(number)));
      return true;
    case FieldKind::Byte:
      if (!ParseInteger(value, 0, 255, number)) return false;
      bytes[0] = static_cast<uint8_t>(number);
      return true;
    case FieldKind::Switch: {
      const QString v = value.trimmed().toLower();
      if (v == QLatin1String("on") || v == QLatin1String("yes") || v == QLatin1String("true")) number = 1;
      else if (v == QLatin1String("off") || v == QLatin1String("no") || v == QLatin1String("false")) number = 0;
      else if (!ParseInteger(value, 0, 255, number)) return false;
      // Numbers above 1 are taken because ShowElement shows such a byte as a number; what was read
      // can so be written back.
      bytes[0] = static_cast<uint8_t>(number);
      return true;
    }
    case FieldKind::Text: {
      QByteArray encoded;
      if (f.writeEncoding == TextEncoding::Cp936) {
        if (!TextToCp936(value, encoded)) return false;
      } else {
        encoded = value.toUtf8();
      }
      // A zero byte inside would end the text early at the next read. The limit counts encoded
      // bytes, not characters, and leaves at least one zero at the end: a 32-byte field takes 31.
      if (encoded.contains('\0') || static_cast<uint32_t>(encoded.size()) > f.width - 1) return false;
      std::memcpy(bytes.data(), encoded.constData(), static_cast<size_t>(encoded.size()));
      return true;
    }
    case FieldKind::Address: {
      static const QRegularExpression quad(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
      const auto match = quad.match(value.trimmed());
      if (!match.hasMatch()) return false;
      // The pattern alone would let 999 through. The text is stored as typed, leading zeros
      // included, and its 15 characters at most leave room for a terminator in the 20 bytes of an
      // address field.
      for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toInt() > 255) return false;
      const QByteArray text = value.trimmed().toLatin1();
      std::memcpy(bytes.data(), text.constData(), static_cast<size_t>(text.size()));
      return true;
    }
    case FieldKind::TimeText:
    case FieldKind::DateWords: {
      QString text = value.trimmed();
      // Both the shown form with T and the stored form with a space are accepted. A day that does
      // not exist, such as 2021-02-30, fails in the parse.
      text.replace(QLatin1Char(' '), QLatin1Char('T'));
      const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
      if (!time.isValid()) return false;
      if (f.kind == FieldKind::TimeText) {
        const QByteArray formatted = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        // The formatted time has 19 characters, so a field needs at least 20 bytes.
        if (static_cast<uint32_t>(formatted.size()) > f.width - 1) return false;
        std::memcpy(bytes.data(), formatted.constData(), static_cast<size_t>(formatted.size()));
        return true;
      }
      const QDate d = time.date();
      const QTime t = time.time();
      // The zeros in words 3 and 7 only fill their places and never reach the record: keep covers
      // bytes 12..15 and 28..31.
      const int32_t words[8] = {d.year(), d.month(), d.day(), 0, t.hour(), t.minute(), t.second(), 0};
      for (size_t i = 0; i < 8; ++i) PutI32(bytes, i * 4, words[i]);
      keep[12] = keep[13] = keep[14] = keep[15] = true;  // the two unused words stay as they are
      std::fill(keep.begin() + 28, keep.end(), true);
      return true;
    }
    case FieldKind::Enum32:
      for (uint32_t i = 0; i < f.nameCount; ++i) {
        if (value.trimmed().compare(QLatin1String(f.names[i].name), Qt::CaseInsensitive) == 0) {
          PutI32(bytes, 0, static_cast<int32_t>(f.names[i].value));
          return true;
        }
      }
      // Names go first; the number serves values without one, which a listing also shows as
      // numbers.
      if (!ParseInteger(value, INT32_MIN, INT32_MAX, number)) return false;
      PutI32(bytes, 0, static_cast<int32_t>(number));
      return true;
    case FieldKind::Bits32: {
      uint32_t bits = 0;
      if (value.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        // The parts make up a whole new word, so bits that are not listed are cleared.
        // WORD_236_BIT_40|0x4 gives 0x1 | 0x4 = 5, the reverse of BitsText. An empty part is
        // refused.
        for (const QString& part : value.split(QLatin1Char('|'))) {
          bool named = false;
          for (uint32_t i = 0; i < f.nameCount && !named; ++i) {
            if (part.trimmed().compare(QLatin1String(f.names[i].name), Qt::CaseInsensitive) == 0) {
              bits |= f.names[i].value;
              named = true;
            }
          }
          if (!named) {
            if (!ParseInteger(part, 0, UINT32_MAX, number)) return false;
            bits |= static_cast<uint32_t>(number);
          }
        }
      }
      std::memcpy(bytes.data(), &bits, 4);
      return true;
    }
    case FieldKind::FlagBytes:
      if (value.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return true;
      for (const QString& part : value.split(QLatin1Char(','))) {
        // The list replaces the whole field: 3,5 sets those two bytes to 1 and every other byte to
        // 0.
        if (!ParseInteger(part, 0, f.width - 1, number)) return false;
        bytes[static_cast<size_t>(number)] = 1;
      }
      return true;
    case FieldKind::BitRow: {
      const QString row = value.trimmed();
      if (static_cast<uint32_t>(row.size()) > f.width) return false;
      for (int i = 0; i < row.size(); ++i) {
        if (row[i] != QLatin1Char('0') && row[i] != QLatin1Char('1')) return false;
        bytes[static_cast<size_t>(i)] = row[i] == QLatin1Char('1') ? 1 : 0;
      }
      // A short row changes only its own columns: 101 in a 32-byte row writes three bytes and
      // keeps 29.
      std::fill(keep.begin() + row.size(), keep.end(), true);
      return true;
    }
    case FieldKind::Opaque: {
      QString hex = value.trimmed();
      hex.remove(QLatin1Char(' '));
      static const QRegularExpression hexDigits(QStringLiteral("^([0-9a-fA-F]{2})*$"));
      // The pattern insists on whole pairs of digits, because fromHex would silently skip anything
      // else. Spaces are already gone, so pairs copied from OpaquePreview are accepted.
      if (!hexDigits.match(hex).hasMatch() || static_cast<uint32_t>(hex.size() / 2) > f.width) return false;
      const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
      std::memcpy(bytes.data(), raw.constData(), static_cast<size_t>(raw.size()));
      std::fill(keep.begin() + raw.size(), keep.end(), true);
      return true;
    }
    case FieldKind::Entry:
    case FieldKind::Reserved: break;
  }
  return false;
}

struct PathPart {
  QString name;
  int index = -1;  // -1: none given
};

std::vector<PathPart> ParsePath(const QString& path) {
  // CHANNELS[3] gives the name and 3, TITLE gives the name and -1. Empty brackets, a sign or a
  // blank in one part refuse the whole path.
  static const QRegularExpression part(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)(?:\\[([0-9]+)\\])?$"));
  std::vector<PathPart> parts;
  for (const QString& text : path.split(QLatin1Char('.'))) {
    const auto match = part.match(text);
    if (!match.hasMatch()) Refuse(QStringLiteral("'%1' is not a field name: NAME, NAME[k] or NAME.NAME").arg(path));
    parts.push_back({match.captured(1), match.captured(2).isEmpty() ? -1 : match.captured(2).toInt()});
  }
  return parts;
}

// The same steps a listing uses, as path parts: AREAS[%k].ENTRIES[%c] with kind 1 and channel 5
// becomes AREAS[1], ENTRIES[5].
std::vector<PathPart> ChannelPrefix(const FieldView& where) {
  std::vector<PathPart> prefix;
  for (const Step& step : ChannelSteps(where)) prefix.push_back({step.name, step.index});
  return prefix;
}

}  // namespace

FieldListing ListFields(const RecordLayout& layout, const uint8_t* record, const FieldView& view) {
  FieldListing listing;
  Lister lister(view, listing);
  listing.json = lister.Record(layout, record, QString(), 0);
  return listing;
}

QString FieldText(const RecordLayout& layout, const uint8_t* record, const QString& path) {
  FieldView all;
  // Nothing may be folded here, or the row looked for could be absent. The path must match a
  // listing's row exactly, letter case included; fields joined into a one-line entry have no row
  // of their own.
  all.all = true;
  for (const FieldRow& row : ListFields(layout, record, all).rows)
    if (row.path == path) return row.text;
  return QString();
}

FieldChange ResolveChange(const RecordLayout& layout, const QString& assignment, const FieldView& where) {
  const int equals = static_cast<int>(assignment.indexOf(QLatin1Char('=')));
  if (equals <= 0) Refuse(QStringLiteral("'%1': expected NAME=VALUE").arg(assignment));
  const QString path = assignment.left(equals).trimmed();
  // The first equals sign splits, so a value may contain others. Blanks around the value are kept
  // because they can belong to a text; EncodeElement trims for the other kinds.
  const QString value = assignment.mid(equals + 1);
  std::vector<PathPart> parts = ParsePath(path);
  // A name the record does not have at its top is looked for in the entry of --channel.
  if (FindField(layout, parts.front().name) == nullptr) {
    // With channel 3, TITLE in an OverlayRecord becomes CHANNELS[3].TITLE. CHANNEL exists at the
    // top and so means the record's own field; the entry's field of that name needs the full path
    // CHANNELS[3].CHANNEL.
    std::vector<PathPart> prefix = ChannelPrefix(where);
    if (!prefix.empty()) parts.insert(parts.begin(), prefix.begin(), prefix.end());
  }

  const RecordLayout* current = &layout;
  uint32_t base = 0;
  QString resolved;
  for (size_t i = 0; i < parts.size(); ++i) {
    const PathPart& part = parts[i];
    const FieldDesc* f = FindField(*current, part.name);
    if (f == nullptr) {
      const QString owner = resolved.isEmpty() ? QStringLiteral("the record") : resolved;
      QString hint;
      if (current == &layout && where.channelPath != nullptr && where.channel < 0)
        hint = QStringLiteral(" (with --channel C also the fields of %1)")
                   .arg(QString::fromLatin1(where.channelPath).replace(QLatin1String("%c"), QLatin1String("C")).replace(QLatin1String("%k"), QLatin1String("K")));
      Refuse(QStringLiteral("%1 has no field '%2'; its fields: %3%4")
                 .arg(owner, part.name, FieldNames(*current).join(QStringLiteral(", ")), hint));
    }
    const QString name = QString::fromLatin1(f->name);
    // The resolved path takes the spelling of the description, whatever letter case was typed.
    resolved += (resolved.isEmpty() ? QString() : QStringLiteral(".")) + name;
    if (f->kind == FieldKind::Reserved) Refuse(QStringLiteral("%1 is reserved: the adapter neither fills nor takes it").arg(resolved));
    const bool last = i + 1 == parts.size();
    if (part.index >= 0 && f->count == 1 && f->kind != FieldKind::Opaque)
      Refuse(QStringLiteral("%1 is not an array").arg(resolved));
    // An Opaque field has a count of 1 but its single bytes can be named, so the limit for its
    // index is the width.
    const uint32_t elements = f->kind == FieldKind::Opaque ? f->width : f->count;
    if (part.index >= 0 && static_cast<uint32_t>(part.index) >= elements)
      Refuse(QStringLiteral("%1 has elements 0..%2, not %3").arg(resolved).arg(elements - 1).arg(part.index));

    if (f->kind == FieldKind::Entry) {
      if (f->count > 1 && part.index < 0)
        Refuse(QStringLiteral("%1 holds %2 entries: name one, as %1[k].FIELD").arg(resolved).arg(f->count));
      const uint32_t index = part.index < 0 ? 0 : static_cast<uint32_t>(part.index);
      if (f->count > 1) resolved += QStringLiteral("[%1]").arg(index);
      if (last)
        Refuse(QStringLiteral("%1 is an entry: name one of its fields: %2").arg(resolved, FieldNames(*f->entry).join(QStringLiteral(", "))));
      // Adds up the entries passed on the way. CHANNELS[3] of an OverlayRecord gives 8 + 3 * 168 =
      // 512, and TITLE at 4 then lands at 516.
      base += f->offset + index * f->width;
      current = f->entry;
      continue;
    }
    if (!last) Refuse(QStringLiteral("%1 has no fields of its own").arg(resolved));

    FieldChange change;
    change.offset = base + f->offset;
    if (f->kind == FieldKind::Opaque && part.index >= 0) {
      // One byte of a bytes field.
      qint64 number = 0;
      resolved += QStringLiteral("[%1]").arg(part.index);
      if (!ParseInteger(value, 0, 255, number)) Refuse(QStringLiteral("%1 takes a byte (0..255), not '%2'").arg(resolved, value));
      change.path = resolved;
      change.offset += static_cast<uint32_t>(part.index);
      change.bytes = {static_cast<uint8_t>(number)};
      change.keep = {false};
      return change;
    }
    if (part.index >= 0 || f->count == 1) {
      // One element.
      const uint32_t index = part.index < 0 ? 0 : static_cast<uint32_t>(part.index);
      if (part.index >= 0) resolved += QStringLiteral("[%1]").arg(index);
      change.offset += index * f->width;
      if (!EncodeElement(*f, value, change.bytes, change.keep))
        Refuse(QStringLiteral("%1 takes %2, not '%3'").arg(resolved, Takes(*f), value));
    } else {
      // Every element of an array, from a list: "1,2,3,4" or "1 2 3 4".
      const QStringList items = value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
      if (items.isEmpty() || static_cast<uint32_t>(items.size()) > f->count)
        Refuse(QStringLiteral("%1 takes up to %2 values, each %3 (or %1[k]=VALUE), not '%4'")
                   .arg(resolved).arg(f->count).arg(Takes(*f), value));
      for (const QString& item : items) {
        std::vector<uint8_t> bytes;
        std::vector<bool> keep;
        if (!EncodeElement(*f, item, bytes, keep))
          Refuse(QStringLiteral("%1 takes values each %2, not '%3'").arg(resolved, Takes(*f), item));
        change.bytes.insert(change.bytes.end(), bytes.begin(), bytes.end());
        change.keep.insert(change.keep.end(), keep.begin(), keep.end());
      }
    }
    change.path = resolved;
    return change;
  }
  // A parsed path has at least one part, and the last part either returns a change or is refused,
  // so the loop does not run out. The call is needed because the function must not end without a
  // value.
  Refuse(QStringLiteral("'%1': expected NAME=VALUE").arg(assignment));
}

void ApplyChange(const FieldChange& change, uint8_t* record) {
  // The record must have the layout that ResolveChange was given; the offset and the number of
  // bytes are valid for that one only.
  for (size_t i = 0; i < change.bytes.size(); ++i)
    if (!change.keep[i]) record[change.offset + i] = change.bytes[i];
}

QString Cp936ToText(const char* bytes, size_t size) {
  const auto& tables = kvs::platform::Cp936LookupTables();
  QString text;
  for (size_t i = 0; i < size; ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F) text += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
      else text += QChar(lead);
      continue;
    }
    const char16_t unit = i + 1 < size ? kvs::platform::Cp936PairToUnicode(tables, lead, static_cast<unsigned char>(bytes[i + 1])) : 0;
    // A lead byte at the very end, or a pair without a mapping, costs only the lead byte, and the
    // next byte is read afresh. A slot that cuts a two-byte character in half therefore ends in an
    // escape.
    if (unit == 0) {
      text += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
      continue;
    }
    text += QChar(static_cast<ushort>(unit));
    ++i;
  }
  return text;
}

bool TextToCp936(const QString& text, QByteArray& bytes) {
  const auto& tables = kvs::platform::Cp936LookupTables();
  bytes.clear();
  for (QChar c : text) {
    unsigned char out[2];
    const int n = kvs::platform::UnicodeToCp936(tables, static_cast<char16_t>(c.unicode()), out);
    // Characters beyond U+FFFF arrive as two surrogates and are refused. On false, bytes holds
    // whatever was converted before, so the result must be looked at first.
    if (n == 0 || c.isSurrogate()) return false;
    bytes.append(reinterpret_cast<const char*>(out), n);
  }
  return true;
}

}  // namespace kvshost
