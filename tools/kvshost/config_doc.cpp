// `kvshost config-records`: the host records of the configuration ids without a device, and
// docs/config-records.md, written from the same descriptions (config_records.cpp).
#include <QJsonArray>
#include <QRegularExpression>
#include <cstdio>
#include <set>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/config_doc.h"
#include "tools/kvshost/config_records.h"

namespace kvshost {
namespace {

QString Latin(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

QString TypeText(const FieldDesc& f) {
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Address:
    case FieldKind::TimeText:
    case FieldKind::FlagBytes:
    case FieldKind::BitRow:
    case FieldKind::Opaque:
    case FieldKind::Reserved: return QStringLiteral("%1[%2]").arg(Latin(KindName(f.kind))).arg(f.width);
    case FieldKind::Entry: return QStringLiteral("entry %1").arg(Latin(f.entry->name));
    default: return Latin(KindName(f.kind));
  }
}

QString EncodingText(const FieldDesc& f) {
  if (f.readEncoding == f.writeEncoding) return Latin(EncodingName(f.readEncoding));
  if (f.writeEncoding == TextEncoding::None) return Latin(EncodingName(f.readEncoding));
  if (f.readEncoding == TextEncoding::None) return Latin(EncodingName(f.writeEncoding));
  return QStringLiteral("read %1, write %2").arg(Latin(EncodingName(f.readEncoding)), Latin(EncodingName(f.writeEncoding)));
}

QString NotesText(const FieldDesc& f) {
  QStringList parts;
  if (f.note != nullptr) parts << Latin(f.note);
  if (f.perChannel) parts << QStringLiteral("element k is channel k");
  if (f.nameCount > 0) {
    QStringList names;
    for (uint32_t i = 0; i < f.nameCount; ++i)
      names << (f.kind == FieldKind::Bits32 ? QStringLiteral("0x%1 %2").arg(f.names[i].value, 0, 16)
                                            : QStringLiteral("%1 %2").arg(f.names[i].value))
                   .arg(Latin(f.names[i].name));
    parts << (f.kind == FieldKind::Bits32 ? QStringLiteral("bits: ") : QStringLiteral("values: ")) +
                 names.join(QStringLiteral(", "));
  }
  return parts.join(QStringLiteral("; "));
}

QString CountText(const FieldDesc& f) {
  return f.count > 1 ? QStringLiteral("%1 (every %2 bytes)").arg(f.count).arg(f.width) : QStringLiteral("1");
}

QString MarkdownCell(QString text) { return text.replace(QLatin1Char('|'), QStringLiteral("\\|")); }

// The layout's table, then those of the entries it holds, each once.
void LayoutTables(const RecordLayout& layout, QStringList& lines, std::set<const RecordLayout*>& done) {
  if (!done.insert(&layout).second) return;
  lines << QStringLiteral("`%1`, %2 bytes:").arg(Latin(layout.name)).arg(layout.size) << QString()
        << QStringLiteral("| Offset | Field | Type | Count | Encoding | Notes |")
        << QStringLiteral("|---|---|---|---|---|---|");
  for (uint32_t i = 0; i < layout.fieldCount; ++i) {
    const FieldDesc& f = layout.fields[i];
    lines << QStringLiteral("| %1 | `%2` | %3 | %4 | %5 | %6 |")
                 .arg(f.offset).arg(Latin(f.name), TypeText(f), CountText(f), EncodingText(f), MarkdownCell(NotesText(f)));
  }
  lines << QString();
  for (uint32_t i = 0; i < layout.fieldCount; ++i)
    if (layout.fields[i].entry != nullptr) LayoutTables(*layout.fields[i].entry, lines, done);
}

// Bytes of a direction's record: "-" when the direction is not provided, "command" when it
// takes no record.
QString SizeText(const ConfigAccess& access) {
  if (access.device == nullptr) return QStringLiteral("-");
  return access.record != nullptr ? QString::number(access.record->size) : QStringLiteral("command");
}
Cell SizeCell(const ConfigAccess& access) {
  if (access.record != nullptr) return Cell(static_cast<int>(access.record->size));
  return Cell(SizeText(access), QJsonValue());
}

QString SectionTitle(const ConfigRecordDesc& row) {
  return QStringLiteral("## Id %1: %2").arg(row.id).arg(Latin(row.title));
}

QString Anchor(const ConfigRecordDesc& row) {
  QString anchor = SectionTitle(row).mid(3).toLower();
  anchor.remove(QRegularExpression(QStringLiteral("[^a-z0-9 _-]")));
  return anchor.replace(QLatin1Char(' '), QLatin1Char('-'));
}

}  // namespace

QString ConfigRecordsMarkdown() {
  QStringList lines;
  lines << QStringLiteral("# Configuration records") << QString()
        << QStringLiteral("<!-- Generated from tools/kvshost/config_records.cpp by `make config-records`; "
                          "do not edit by hand. -->")
        << QString()
        << QStringLiteral("The host record of every configuration command id of `Kvs_GetDevConfig` and `Kvs_SetDevConfig` "
                          "(kvsdk; hcsdk answers every configuration call with false), field by field: offset in bytes, "
                          "type, count, text encoding, named values. Records are little-endian; integers are 32-bit "
                          "signed unless the type says otherwise; texts end at their first NUL. Every byte of a record "
                          "belongs to exactly one field: what the adapter neither fills nor takes is named reserved.")
        << QString()
        << QStringLiteral("Types: `int32`, `uint32`, `byte`; `switch` is one byte, 0 off and 1 on; `text[N]` is a text "
                          "field of N bytes with its NUL; `IPv4 text` a dotted address; `time text` the text "
                          "`YYYY-MM-DD hh:mm:ss`; `date words` eight int32 (year, month, day, unused, hour, minute, "
                          "second, unused) in the device's local time; `enum32` and `flags32` have named values; "
                          "`flag bytes[N]` hold one byte per flag (1 set); `bit row[N]` one byte per cell; `bytes[N]` "
                          "are passed unchanged in the device's own layout, which the adapter does not interpret; "
                          "`entry` is a nested record, listed after the record that holds it.")
        << QString()
        << QStringLiteral("Encodings: UTF-8; code page 936, the devices' own; bytes, passed unchanged (whatever the "
                          "device holds). Where a read and a write differ, the field says both.")
        << QString()
        << QStringLiteral("`kvshost config get ID` shows these fields by name (`--all` unfolds long arrays, `--hex` "
                          "dumps the record, `--json` gives the same fields as JSON); `kvshost config set ID "
                          "NAME=VALUE ...` reads the record, changes the named fields (`CHANNELS[3].TITLE`, or with "
                          "`--channel 3` just `TITLE`), writes it and reads it back; `kvshost config-records ID` lists "
                          "the fields without a device. What writing back a record does to the device's other bytes is "
                          "in the host guide, [Configuration write-backs](host-guide.md#configuration-write-backs).")
        << QString() << QStringLiteral("| Id | Record | Read bytes | Write bytes |") << QStringLiteral("|---|---|---|---|");
  const ConfigRecordTable table = ConfigRecords();
  for (size_t i = 0; i < table.count; ++i) {
    const ConfigRecordDesc& row = table.rows[i];
    lines << QStringLiteral("| [%1](#%2) | %3 | %4 | %5 |")
                 .arg(row.id).arg(Anchor(row), Latin(row.title))
                 .arg(SizeText(row.read), SizeText(row.write));
  }
  lines << QString();
  for (size_t i = 0; i < table.count; ++i) {
    const ConfigRecordDesc& row = table.rows[i];
    lines << SectionTitle(row) << QString();
    lines << QStringLiteral("- Read: %1.").arg(row.read.device != nullptr ? Latin(row.read.device)
                                                                         : QStringLiteral("not provided (false)"));
    lines << QStringLiteral("- Write: %1.").arg(row.write.device != nullptr ? Latin(row.write.device)
                                                                           : QStringLiteral("not provided (false)"));
    if (row.channelPath != nullptr)
      lines << QStringLiteral("- With `--channel C` a field name not found in the record is looked for in `%1`.")
                   .arg(QString::fromLatin1(row.channelPath).replace(QLatin1String("%c"), QLatin1String("C"))
                            .replace(QLatin1String("%k"), QLatin1String("K")));
    if (row.write.record != nullptr) {
      const QString guide = QStringLiteral("what writing back a record does to the device's other bytes: "
                                           "[Configuration write-backs](host-guide.md#configuration-write-backs)");
      lines << (row.writeBack != nullptr ? QStringLiteral("- Write-back: %1; %2.").arg(Latin(row.writeBack), guide)
                                         : QStringLiteral("- Write-back: %1.").arg(guide));
    }
    lines << QString();
    std::set<const RecordLayout*> done;
    if (row.read.record != nullptr && row.read.record == row.write.record) {
      lines << QStringLiteral("Read and write record:") << QString();
      LayoutTables(*row.read.record, lines, done);
    } else {
      if (row.read.record != nullptr) {
        lines << QStringLiteral("Read record:") << QString();
        LayoutTables(*row.read.record, lines, done);
      }
      if (row.write.record != nullptr) {
        lines << QStringLiteral("Write record:") << QString();
        done.clear();
        LayoutTables(*row.write.record, lines, done);
      }
    }
  }
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---------------------------------------------------------------------------------------------
// config-records [ID] [--channel C] [--markdown]

void ConfigRecordsOptions(QCommandLineParser& parser) {
  parser.addOption({"channel", "For id 110: the sub-mode whose record to show (0 or 2).", "C", "-1"});
  parser.addOption({"markdown", "Print docs/config-records.md, every id's record."});
}

int RunConfigRecords(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  Output& out = context.out;
  if (context.Has("markdown")) {
    std::fputs(ConfigRecordsMarkdown().toUtf8().constData(), stdout);
    return kExitOk;
  }
  const ConfigRecordTable table = ConfigRecords();
  if (context.Positionals().isEmpty()) {
    TextTable list({{"id", "ID", true}, {"read", "READ", true}, {"write", "WRITE", true}, {"title", "RECORD"}});
    for (size_t i = 0; i < table.count; ++i) {
      const ConfigRecordDesc& row = table.rows[i];
      list.AddRow({row.id, SizeCell(row.read), SizeCell(row.write), Latin(row.title)});
    }
    out.Table("records", list);
    return kExitOk;
  }
  bool numeric = false;
  const int id = context.Positionals().front().toInt(&numeric, 0);
  if (!numeric) throw UsageError{QStringLiteral("ID must be a number, not '%1'").arg(context.Positionals().front())};
  const ConfigRecordDesc* row = FindConfigRecord(id, context.Int("channel", -1, -1, 1023));
  if (row == nullptr) throw UsageError{QStringLiteral("id %1 is not in the adapters' command table").arg(id)};
  out.Field(QStringLiteral("Id"), QStringLiteral("%1, %2").arg(id).arg(Latin(row->title)), QStringLiteral("id"), id);
  out.Field(QStringLiteral("Read"), row->read.device ? Latin(row->read.device) : QStringLiteral("not provided"),
            QStringLiteral("read"), Latin(row->read.device));
  out.Field(QStringLiteral("Write"), row->write.device ? Latin(row->write.device) : QStringLiteral("not provided"),
            QStringLiteral("write"), Latin(row->write.device));
  for (const RecordLayout* layout : {row->read.record, row->write.record}) {
    if (layout == nullptr) continue;
    std::vector<const RecordLayout*> pending{layout};
    std::set<const RecordLayout*> done;
    while (!pending.empty()) {
      const RecordLayout* current = pending.front();
      pending.erase(pending.begin());
      if (!done.insert(current).second) continue;
      TextTable fields({{"offset", "OFFSET", true}, {"name", "FIELD"}, {"type", "TYPE"}, {"count", "N", true}, {"notes", "ENCODING, NOTES"}});
      for (uint32_t i = 0; i < current->fieldCount; ++i) {
        const FieldDesc& f = current->fields[i];
        QString notes = EncodingText(f);
        const QString more = NotesText(f);
        if (!more.isEmpty()) notes = notes.isEmpty() ? more : notes + QStringLiteral("; ") + more;
        fields.AddRow({static_cast<int>(f.offset), Latin(f.name), TypeText(f), static_cast<int>(f.count), notes});
        if (f.entry != nullptr) pending.push_back(f.entry);
      }
      out.Line();
      out.Line(QStringLiteral("%1 (%2 bytes)").arg(Latin(current->name)).arg(current->size));
      out.Table(QStringLiteral("%1").arg(Latin(current->name)), fields);
    }
    if (row->read.record == row->write.record) break;
  }
  return kExitOk;
}

}  // namespace kvshost
