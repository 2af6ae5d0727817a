// Configuration: the `config` command, reads and writes of host records by field.
#include "tools/kvshost/config.h"

#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <cstring>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/config_fields.h"
#include "tools/kvshost/session.h"

namespace kvshost {
namespace {

// Room given to every read: the largest host record, so that no id can write past the buffer.
constexpr int kReadRoom = 2708996 + 4096;

}  // namespace

// Makes one read call and returns the buffer with the adapter's answer. A size above 0 wins over
// the record table's read size, and with neither the size is 0. The size is never handed to the
// adapter, so it tells how much of the buffer to use, not how much was written. Bytes the adapter
// leaves alone keep the fill value, also when ok is false, so check ok before using them.
ConfigRead GetConfig(Adapter& adapter, int login, int id, int channel, int waitMs, int subKind, bool raw,
                     const std::vector<uint8_t>& condition, int size, uint8_t fill) {
  ConfigRead read;
  const ConfigRecordDesc* row = FindConfigRecord(id, channel);
  read.size = size > 0 ? size : row != nullptr ? static_cast<int>(ReadSize(*row)) : 0;
  read.bytes.assign(static_cast<size_t>(std::max(kReadRoom, read.size)), fill);
  // The adapter gets a pointer to this copy, so the caller's const vector cannot be changed
  // through it; an empty condition goes as null.
  std::vector<uint8_t> conditionCopy = condition;
  read.ok = KVSHOST_NEED(adapter, Kvs_GetDevConfig)(login, id, channel, conditionCopy.empty() ? nullptr : conditionCopy.data(),
                                                    read.bytes.data(), waitMs, subKind, raw ? 1 : 0);
  return read;
}

// Gives an empty object when the id is not in the table or has no read record, so a caller cannot
// tell those two cases apart from the result.
QJsonObject ConfigViewJson(int id, const uint8_t* record, int channel) {
  const ConfigRecordDesc* row = FindConfigRecord(id, channel);
  if (row == nullptr || row->read.record == nullptr) return QJsonObject();
  FieldView view;
  view.channel = channel;
  view.channelPath = row->channelPath;
  return ListFields(*row->read.record, record, view).json;
}

// Only the ids in the switch have a summary; others give an empty string. The field names are
// looked up as text in the layout, so renaming a field there means changing it here.
QString ConfigSummary(int id, const uint8_t* record) {
  const ConfigRecordDesc* row = FindConfigRecord(id);
  if (row == nullptr || row->read.record == nullptr) return QString();
  const RecordLayout& layout = *row->read.record;
  switch (id) {
    case kConfigDeviceInfo:
      return QStringLiteral("%1, firmware %2").arg(FieldText(layout, record, QStringLiteral("TYPE_OR_MODEL")),
                                                   FieldText(layout, record, QStringLiteral("FIRMWARE")));
    case kConfigNetwork:
      return QStringLiteral("address %1").arg(FieldText(layout, record, QStringLiteral("ADDRESS_1")));
    case kConfigChannelNames:
      return QStringLiteral("channel 0 \"%1\"").arg(FieldText(layout, record, QStringLiteral("CHANNELS[0].NAME")));
    default:
      return QString();
  }
}

// Sixteen bytes a line, with the offset in six hex digits. 20 bytes give two lines, 000000 and
// 000010, the second with four byte values and twelve blanks of three spaces that keep the text
// column aligned. A size of 0 gives no lines.
QStringList HexDump(const uint8_t* data, int size) {
  QStringList lines;
  for (int at = 0; at < size; at += 16) {
    QString hex, ascii;
    for (int i = at; i < at + 16; ++i) {
      if (i < size) {
        hex += QStringLiteral("%1 ").arg(data[i], 2, 16, QLatin1Char('0'));
        ascii += data[i] >= 0x20 && data[i] < 0x7f ? QChar(data[i]) : QChar('.');
      } else {
        hex += QStringLiteral("   ");
      }
    }
    // The offset is filled in first, then hex and ascii in one call: with separate calls, a "%1"
    // among the dumped characters would be taken for a placeholder.
    lines << QStringLiteral("%1  %2 %3").arg(at, 6, 16, QLatin1Char('0')).arg(hex, ascii);
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// config [DEVICE] get ID [--channel C] [--all] [--hex]
// config [DEVICE] set ID NAME=VALUE... | --from FILE

void ConfigOptions(QCommandLineParser& parser) {
  parser.addOption({"channel", "Channel 0..63, or -1 for all channels / the device (default -1). With a "
                               "channel, NAME may be a field of that channel's entry.", "C", "-1"});
  parser.addOption({"all", "get: every element of long arrays (they are folded otherwise)."});
  parser.addOption({"hex", "get: the whole record in hex instead of its fields."});
  parser.addOption({"raw", "Raw pass-through: ID is the vendor block number and the record is the vendor's."});
  parser.addOption({"size", "Record size in bytes where kvshost does not know it (raw reads, other ids).", "N"});
  parser.addOption({"wait", "Wait in ms handed to the read (0: the adapter's default).", "MS", "0"});
  parser.addOption({"sub-kind", "Sub-kind of a read (schedule kind of ids 63 to 65).", "N", "0"});
  parser.addOption({"option", "Option of a write (schedule kind, or addresses-only for id 41).", "N", "0"});
  parser.addOption({"condition", "Condition block of a read (ids 32, 116, 117, 148), from FILE.", "FILE"});
  parser.addOption({"from", "set: the whole record to write, from FILE.", "FILE"});
  parser.addOption({"out", "get: write the record bytes to FILE.", "FILE"});
}

namespace {

// Throws UsageError when the file cannot be opened. An empty file gives an empty vector, which for
// --condition is the same as giving no condition.
std::vector<uint8_t> ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw UsageError{QStringLiteral("cannot read %1").arg(path)};
  QByteArray data = file.readAll();
  return std::vector<uint8_t>(data.begin(), data.end());
}

// A null row stands for --raw and also for an id that the table does not list.
QString TitleOf(const ConfigRecordDesc* row) { return row != nullptr ? QString::fromLatin1(row->title) : QStringLiteral("raw"); }

// The record's fields for people (a table) or scripts ("fields", "folded").
void ShowFields(Output& out, const RecordLayout& layout, const uint8_t* record, const FieldView& view) {
  FieldListing listing = ListFields(layout, record, view);
  // JSON output gets the field values and the names of the folded arrays, and returns before the
  // table and its hint for people are made.
  if (out.json()) {
    out.Set("fields", listing.json);
    out.Set("folded", QJsonArray::fromStringList(listing.folded));
    return;
  }
  TextTable table({{"field", "FIELD"}, {"value", "VALUE"}});
  for (const FieldRow& row : listing.rows) table.AddRow({row.path, row.text});
  out.Table("fields", table);
  if (!listing.folded.isEmpty())
    for (const QString& line : Wrap(QStringLiteral("Folded: %1 (--all shows every element, --channel C one channel)")
                                        .arg(listing.folded.join(QStringLiteral(", "))), kTerminalColumns))
      out.Line(line);
}

// `config set ID NAME=VALUE...`: the changes, resolved before the device is reached so that a
// wrong name or value never gets as far as a write.
std::vector<FieldChange> ResolveChanges(const ConfigRecordDesc* row, int id, const QStringList& assignments,
                                        const FieldView& where) {
  std::vector<FieldChange> changes;
  // This comes before the test of the row, because a write from a file, a raw write or a write
  // without a record has no assignments and needs no layout.
  if (assignments.isEmpty()) return changes;
  if (row == nullptr || row->write.record == nullptr)
    throw UsageError{row != nullptr && row->write.device != nullptr
                         ? QStringLiteral("id %1's write takes no record (%2): give no NAME=VALUE").arg(id).arg(QString::fromLatin1(row->write.device))
                         : QStringLiteral("id %1 cannot be written: the adapters answer false").arg(id)};
  for (const QString& assignment : assignments) changes.push_back(ResolveChange(*row->write.record, assignment, where));
  return changes;
}

}  // namespace

// Checks arguments, files and field changes first, then loads the adapter, logs in, and either
// writes or reads. Usage errors found here are thrown before a device is contacted, and new checks
// belong in that first part too.
int RunConfig(CommandContext& context) {
  QStringList positionals = context.Positionals();
  QString device;
  // The first word is the device unless it is get or set: "cam1 get 31" leaves "get 31", while
  // "get 31" leaves the device name empty for context.Device to deal with.
  if (!positionals.isEmpty() && positionals[0] != QLatin1String("get") && positionals[0] != QLatin1String("set"))
    device = positionals.takeFirst();
  if (positionals.size() < 2 || (positionals[0] != QLatin1String("get") && positionals[0] != QLatin1String("set")))
    throw UsageError{QStringLiteral("expected: config [DEVICE] get ID | config [DEVICE] set ID NAME=VALUE... | "
                                    "config [DEVICE] set ID --from FILE")};
  const bool isSet = positionals[0] == QLatin1String("set");
  bool numeric = false;
  // Base 0 takes C notation: 31 and 0x1f are the same id, but a leading zero means octal, so 010
  // is 8.
  const int id = positionals[1].toInt(&numeric, 0);
  if (!numeric) throw UsageError{QStringLiteral("ID must be a number, not '%1'").arg(positionals[1])};
  const QStringList assignments = positionals.mid(2);
  if (!isSet && !assignments.isEmpty()) throw UsageError{QStringLiteral("unexpected argument '%1'").arg(assignments.front())};
  DeviceArgs args = context.Device(device);
  const int channel = context.Int("channel", -1, -1, 1023);
  const bool raw = context.Has("raw");
  const int subKind = context.Int("sub-kind", 0, -0x7FFFFFFF, 0x7FFFFFFF);
  const int option = context.Int("option", 0, -0x7FFFFFFF, 0x7FFFFFFF);
  const int waitMs = context.Int("wait", 0, 0, 600000);
  // A raw id is a vendor block number, so it must not be matched against the host ids of the
  // table. The channel takes part in the lookup because it can decide which record an id has.
  const ConfigRecordDesc* row = raw ? nullptr : FindConfigRecord(id, channel);
  if (raw && !assignments.isEmpty()) throw UsageError{QStringLiteral("--raw records have no fields: use --from FILE")};
  // 0 lies outside the accepted range and so means that --size was not given.
  int size = context.Int("size", 0, 1, 64 * 1024 * 1024);
  if (size == 0 && row != nullptr) size = static_cast<int>(isSet ? WriteSize(*row) : ReadSize(*row));
  const bool fromFile = context.Has("from");
  // With size 0 a set may come without any data; the adapter then gets a null record pointer.
  if (isSet && !fromFile && assignments.isEmpty() && size != 0)
    throw UsageError{QStringLiteral("set needs NAME=VALUE... or --from FILE")};
  std::vector<uint8_t> record = isSet && fromFile ? ReadFileBytes(context.Text("from")) : std::vector<uint8_t>{};
  // A file longer than the record is refused, while a shorter one is filled up with zeros further
  // down. With size 0 there is nothing to compare with, and the file is taken at its own length.
  if (isSet && size != 0 && static_cast<int>(record.size()) > size)
    throw UsageError{QStringLiteral("%1 holds %2 bytes; id %3 takes %4").arg(context.Text("from")).arg(record.size()).arg(id).arg(size)};
  FieldView where;
  where.channel = channel;
  where.kind = isSet ? option : subKind;
  where.channelPath = row != nullptr ? row->channelPath : nullptr;
  // A set may have both --from and NAME=VALUE: the file is then the base, and the changes are laid
  // over it.
  const std::vector<FieldChange> changes = isSet ? ResolveChanges(row, id, assignments, where) : std::vector<FieldChange>{};
  std::vector<uint8_t> condition = context.Has("condition") ? ReadFileBytes(context.Text("condition")) : std::vector<uint8_t>{};
  // Only a read gets this default, since for a set size 0 has a meaning of its own. It sets how
  // much is shown and saved; the buffer has its full room anyway.
  if (!isSet && size == 0) size = 256;

  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  // A warning only: the call is still made, and a false answer ends the command with a Failure.
  if (!adapter.traits().configExports)
    context.out.Warn(QStringLiteral("%1 answers every configuration call with false").arg(QString::fromLatin1(adapter.traits().name)));
  if (row == nullptr && !raw) context.out.Warn(QStringLiteral("id %1 is not in the adapters' command table: expect false").arg(id));
  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  context.out.Set("config", QJsonObject{{"id", id}, {"channel", channel}, {"raw", raw}, {"size", size}, {"name", row != nullptr ? TitleOf(row) : QString()}});

  if (isSet) {
    const bool byField = !changes.empty();
    if (byField && !fromFile) {
      // Read, change the named fields, write: the rest of the record goes back as the device gave it.
      if (row->read.record != nullptr) {
        // The read takes --sub-kind if given and otherwise the write's option, so that by default
        // the same kind of schedule is read as is written.
        ConfigRead read = GetConfig(adapter, session.login(), id, channel, waitMs, context.Has("sub-kind") ? subKind : option, false, condition);
        // Going on after a failed read would write zeros over the fields that were not named.
        if (!read.ok) throw Failure(QStringLiteral("Kvs_GetDevConfig"), QStringLiteral("returned false for id %1, nothing written").arg(id));
        // The read and write records may differ in size, so only the common part is taken. A read
        // of 100 bytes for a write of 80 keeps 80; a read of 80 for a write of 100 leaves 20 to be
        // zeroed below.
        record.assign(read.bytes.begin(), read.bytes.begin() + std::min(read.size, size));
      } else {
        context.out.Line(QStringLiteral("Id %1 has no read: the fields not named are zero").arg(id));
      }
    }
    // Grows the record and never shrinks it: a 60-byte file for a 100-byte record gets 40 zero
    // bytes, and with size 0 it stays at 60. This must precede ApplyChange, which gets a bare
    // pointer and no length.
    record.resize(static_cast<size_t>(std::max(size, static_cast<int>(record.size()))), 0);
    // Fields not named go back as read: id 42's title too, which a read gives in code page 936
    // and a write takes as UTF-8; the adapter keeps a title written back as read (all of it, also
    // past the 32 bytes a read gives), where a conversion here would cut a long one.
    for (const FieldChange& change : changes) ApplyChange(change, record.data());
    // The call has no length argument, so the adapter cannot be told that a record is short; that
    // is why it was filled up to size before.
    bool ok = KVSHOST_NEED(adapter, Kvs_SetDevConfig)(session.login(), id, channel, record.empty() ? nullptr : record.data(), option,
                                                      raw ? 1 : 0);
    if (!ok) throw Failure(QStringLiteral("Kvs_SetDevConfig"), QStringLiteral("returned false for id %1").arg(id));
    QStringList paths;
    for (const FieldChange& change : changes) paths << change.path;
    context.out.Set("changed", QJsonArray::fromStringList(paths));
    context.out.Line(byField ? QStringLiteral("Id %1 written: %2").arg(id).arg(paths.join(QStringLiteral(", ")))
                             : QStringLiteral("Id %1 written (%2 bytes)").arg(id).arg(record.size()));
    // Shows what the device now holds rather than the bytes that were sent. It needs a read record
    // and named fields, so a write purely from a file is not read back.
    if (byField && row->read.record != nullptr) {
      ConfigRead back = GetConfig(adapter, session.login(), id, channel, waitMs, context.Has("sub-kind") ? subKind : option, false, condition);
      // By now the write has been accepted, so this failure does not mean that the device is
      // unchanged.
      if (!back.ok) throw Failure(QStringLiteral("Kvs_GetDevConfig"), QStringLiteral("returned false reading id %1 back").arg(id));
      context.out.Line(QStringLiteral("Read back:"));
      ShowFields(context.out, *row->read.record, back.bytes.data(), where);
    }
    return session.Finish();
  }

  ConfigRead read = GetConfig(adapter, session.login(), id, channel, waitMs, subKind, raw, condition, size);
  if (!read.ok) throw Failure(QStringLiteral("Kvs_GetDevConfig"), QStringLiteral("returned false for id %1").arg(id));
  const uint8_t* bytes = read.bytes.data();
  context.out.Line(QStringLiteral("Id %1 (%2), %3 bytes").arg(id).arg(TitleOf(row)).arg(read.size));
  const bool fullHex = context.Has("hex");
  // An explicit --size sets the layout aside, and the bytes are shown in hex instead of by field.
  const RecordLayout* layout = row != nullptr && !context.Has("size") ? row->read.record : nullptr;
  if (layout != nullptr && !fullHex) {
    where.all = context.Has("all");
    ShowFields(context.out, *layout, bytes, where);
  } else {
    // Without --hex the dump stops at 256 bytes: a read of 1000 shows 256 and reports 744 more.
    const int shown = fullHex ? read.size : std::min(read.size, 256);
    for (const QString& line : HexDump(bytes, shown)) context.out.Line(line);
    if (shown < read.size) context.out.Line(QStringLiteral("... %1 more bytes (--hex shows all)").arg(read.size - shown));
  }
  // The whole record as one hex string for scripts, set only with --hex; the shortened dump does
  // not set it.
  if (fullHex) context.out.Set("hex", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), read.size).toHex()));
  if (context.Has("out")) {
    QFile file(context.Text("out"));
    // The byte count is compared too, so a partial write counts as a failure. The file gets all
    // read.size bytes, however few were shown.
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(bytes), read.size) != read.size)
      throw Failure(QStringLiteral("write"), QStringLiteral("cannot write %1").arg(context.Text("out")));
    context.out.Field(QStringLiteral("Written"), context.Text("out"), QStringLiteral("written"), context.Text("out"));
  }
  return session.Finish();
}

}  // namespace kvshost
