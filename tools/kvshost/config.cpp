// Configuration: the command id table, the record views and the `config` command.
#include "tools/kvshost/config.h"

#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <cstring>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"

namespace kvshost {
namespace {

// Host record sizes per id. A write listed with size 0 takes no record (it is a device
// command); ids 32, 116, 117 and 148 read with a condition block.
static const ConfigIdDef kConfigIds[] = {
    {1, 8448, 0, "channel names"}, {2, 16, 0, "constants"}, {7, 520, 0, "block 92"},
    {31, 884, 0, "device information"}, {32, 20484, 0, "list (with --condition); write: device command"},
    {33, 100, 0, "device kind"}, {34, 512, 0, "channel rate table"}, {41, 112, 112, "network parameters"},
    {42, 11328, 11328, "channel settings"}, {43, 3840, 3840, "channel block 21"}, {44, 3840, 3840, "channel block 83"},
    {45, 3204, 0, "block 11"}, {46, 3204, 0, "block 84"}, {47, 192, 192, "block 18 with network bytes"},
    {48, 128, 0, "capability words"}, {49, 2708996, 2708996, "channel source list"}, {50, 25344, 25344, "channel block 19"},
    {52, 9220, 0, "channel block"}, {53, 1028, 0, "block 93"}, {54, 252, 0, "block 9"}, {55, 48, 0, "block 88"},
    {56, 80, 5120, "block 78"}, {57, 24, 24, "block 78 (short)"}, {58, 212, 212, "block 134"}, {59, 36, 0, "block 135"},
    {61, 135432, 135432, "alarm schedule block 27"}, {62, 256, 256, "block 28"}, {63, 717336, 717336, "schedules by kind"},
    {64, 239128, 239128, "block 161"}, {65, 239128, 239128, "block 160"}, {66, 4664, 4664, "block 89"},
    {67, 96, 96, "block 143"}, {68, 8, 8, "block 43"}, {69, 2184, 2184, "block 85"}, {81, 65536, 0, "block 53"},
    {82, 65536, 0, "block 51"}, {83, 65536, 0, "block 52"}, {84, 0, 40, "block 33"}, {85, 124, 124, "blocks 32 and 86"},
    {101, 99328, 99328, "channel block 23"}, {110, 4692, 0, "capabilities (--channel 0) or block 10 (--channel 2)"},
    {111, 516, 516, "block 36"}, {112, 324, 0, "block 15"}, {113, 1680, 1680, "block 38"}, {114, 524, 524, "block 39"},
    {115, 540, 540, "block 39 (long)"}, {116, 604, 0, "block 101 (with --condition)"},
    {117, 604, 0, "block 101 (with --condition)"}, {118, 1720, 1720, "block 57"}, {119, 16, 16, "block 65"},
    {120, 208, 208, "block 60"}, {121, 332, 332, "block 59"}, {122, 144, 144, "block 37"}, {123, 284, 284, "block 66"},
    {124, 4484, 0, "block 67"}, {125, 216, 216, "block 41"}, {126, 212, 212, "block 42"}, {127, 208, 208, "block 40"},
    {128, 412, 412, "block 73"}, {129, 472, 472, "block 44"}, {130, 1380, 1380, "block 69"}, {131, 68, 68, "block 74"},
    {132, 124, 124, "block 81"}, {133, 68, 68, "block 82"}, {134, 921364, 0, "account list"},
    {135, 0, 8336, "account write (block 2)"}, {136, 0, 8368, "account write (block 3)"},
    {137, 0, 8336, "account write (block 4)"}, {138, 0, 8260, "account write (block 5)"},
    {139, 0, 8292, "account write (block 6)"}, {140, 0, 8260, "account write (block 7)"},
    {141, 0, 100, "block 8"}, {142, 2504, 0, "block 34"}, {143, 0, 24, "block 29"}, {144, 0, 0, "restart the device"},
    {145, 324, 324, "block 115"}, {146, 4, 4, "block 114"}, {147, 2052, 0, "block 116"},
    {148, 10500, 0, "block 117 (with --condition)"}, {149, 288, 288, "block 111"}, {150, 1640, 1640, "block 111 (long)"},
    {152, 200, 0, "block 61"}, {153, 104, 104, "block 104"}, {154, 8, 8, "block 112"}, {155, 8196, 0, "block 48"},
    {156, 196, 0, "block 64"}, {157, 4, 0, "block 156"}, {158, 93, 0, "address record"}, {168, 260, 260, "block 168"},
    {169, 1280, 0, "block 171"},
};

// Room given to every read: the largest host record, so that no id can write past the buffer.
constexpr int kReadRoom = 2708996 + 4096;

// ChannelNameList (id 1): 64 entries of 132 bytes: int32 index, then the UTF-8 name.
constexpr size_t kNameEntrySize = 132;
constexpr size_t kNameEntryIndex = 0;
constexpr size_t kNameEntryText = 4;
constexpr size_t kNameTextSize = 128;
constexpr int kNameEntries = 64;

// DevInfoRecord (id 31).
constexpr size_t kInfoTypeOrModel = 0;
constexpr size_t kInfoTypeOrModelSize = 64;
constexpr size_t kInfoFirstText = 64;
constexpr size_t kInfoFirmware = 320;
constexpr size_t kInfoSecondText = 576;
constexpr size_t kInfoLongTextSize = 256;
constexpr size_t kInfoBuildTime = 832;
constexpr size_t kInfoBuildTimeSize = 32;
constexpr size_t kInfoValueB = 864;
constexpr size_t kInfoValueC = 868;
constexpr size_t kInfoValueA = 872;
constexpr size_t kInfoValueD = 876;
constexpr size_t kInfoValueE = 880;

// NetParamRecord (id 41).
constexpr size_t kNetAddress1 = 0;
constexpr size_t kNetAddress2 = 20;
constexpr size_t kNetAddress3 = 40;
constexpr size_t kNetAddressSize = 20;
constexpr size_t kNetText = 60;
constexpr size_t kNetTextSize = 32;
constexpr size_t kNetValue92 = 92;
constexpr size_t kNetValue96 = 96;
constexpr size_t kNetValue100 = 100;
constexpr size_t kNetReadMark = 104;
constexpr size_t kNetSwitches = 108;
constexpr int kNetSwitchCount = 4;

int32_t Int32At(const uint8_t* record, size_t offset) {
  uint32_t value = static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
                   static_cast<uint32_t>(record[offset + 2]) << 16 | static_cast<uint32_t>(record[offset + 3]) << 24;
  int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

QString TextAt(const uint8_t* record, size_t offset, size_t size) {
  return FixedText(reinterpret_cast<const char*>(record + offset), size);
}

struct ViewRow {
  QString label;
  QString key;
  QJsonValue value;
};

std::vector<ViewRow> ViewRows(int id, const uint8_t* r, int channelsShown) {
  std::vector<ViewRow> rows;
  auto text = [&](const char* label, const char* key, size_t offset, size_t size) {
    rows.push_back({QString::fromLatin1(label), QString::fromLatin1(key), TextAt(r, offset, size)});
  };
  auto number = [&](const char* label, const char* key, size_t offset) {
    rows.push_back({QString::fromLatin1(label), QString::fromLatin1(key), Int32At(r, offset)});
  };
  switch (id) {
    case kConfigChannelNames:
      for (int k = 0; k < kNameEntries && k < channelsShown; ++k) {
        size_t entry = static_cast<size_t>(k) * kNameEntrySize;
        rows.push_back({QStringLiteral("channel %1").arg(Int32At(r, entry + kNameEntryIndex)),
                        QStringLiteral("channel%1").arg(k), TextAt(r, entry + kNameEntryText, kNameTextSize)});
      }
      break;
    case kConfigDeviceInfo:
      text("type or model", "typeOrModel", kInfoTypeOrModel, kInfoTypeOrModelSize);
      text("first text", "firstText", kInfoFirstText, kInfoLongTextSize);
      text("firmware", "firmware", kInfoFirmware, kInfoLongTextSize);
      text("second text", "secondText", kInfoSecondText, kInfoLongTextSize);
      text("build time", "buildTime", kInfoBuildTime, kInfoBuildTimeSize);
      number("value A", "valueA", kInfoValueA);
      number("value B", "valueB", kInfoValueB);
      number("value C", "valueC", kInfoValueC);
      number("value D", "valueD", kInfoValueD);
      number("value E", "valueE", kInfoValueE);
      break;
    case kConfigNetwork: {
      text("IPv4 address 1", "address1", kNetAddress1, kNetAddressSize);
      text("IPv4 address 2", "address2", kNetAddress2, kNetAddressSize);
      text("IPv4 address 3", "address3", kNetAddress3, kNetAddressSize);
      text("text", "text", kNetText, kNetTextSize);
      number("value 92", "value92", kNetValue92);
      number("value 96", "value96", kNetValue96);
      number("value 100", "value100", kNetValue100);
      number("read mark (1)", "readMark", kNetReadMark);
      QStringList switches;
      for (int k = 0; k < kNetSwitchCount; ++k) switches << QString::number(r[kNetSwitches + static_cast<size_t>(k)]);
      rows.push_back({QStringLiteral("switches"), QStringLiteral("switches"), switches.join(QLatin1Char(' '))});
      break;
    }
    default:
      break;
  }
  return rows;
}

}  // namespace

const ConfigIdDef* FindConfigId(int id) {
  for (const auto& entry : kConfigIds)
    if (entry.id == id) return &entry;
  return nullptr;
}

ConfigRead GetConfig(Adapter& adapter, int login, int id, int channel, int waitMs, int subKind, bool raw,
                     const std::vector<uint8_t>& condition, int size, uint8_t fill) {
  ConfigRead read;
  const ConfigIdDef* def = FindConfigId(id);
  read.size = size > 0 ? size : def != nullptr ? def->getSize : 0;
  read.bytes.assign(static_cast<size_t>(std::max(kReadRoom, read.size)), fill);
  std::vector<uint8_t> conditionCopy = condition;
  read.ok = KVSHOST_NEED(adapter, Kvs_GetDevConfig)(login, id, channel, conditionCopy.empty() ? nullptr : conditionCopy.data(),
                                                    read.bytes.data(), waitMs, subKind, raw ? 1 : 0);
  return read;
}

bool HasConfigView(int id) { return id == kConfigChannelNames || id == kConfigDeviceInfo || id == kConfigNetwork; }

TextTable ConfigView(int id, const uint8_t* record, int channelsShown) {
  TextTable table({{"field", "FIELD"}, {"value", "VALUE"}});
  for (const ViewRow& row : ViewRows(id, record, channelsShown))
    table.AddRow({row.label, Cell(row.value.isString() ? row.value.toString() : QString::number(row.value.toInt()), row.value)});
  return table;
}

QJsonObject ConfigViewJson(int id, const uint8_t* record, int channelsShown) {
  QJsonObject object;
  for (const ViewRow& row : ViewRows(id, record, channelsShown)) object.insert(row.key, row.value);
  return object;
}

QString ConfigSummary(int id, const uint8_t* record) {
  switch (id) {
    case kConfigDeviceInfo:
      return QStringLiteral("%1, firmware %2").arg(TextAt(record, kInfoTypeOrModel, kInfoTypeOrModelSize),
                                                   TextAt(record, kInfoFirmware, kInfoLongTextSize));
    case kConfigNetwork:
      return QStringLiteral("address %1").arg(TextAt(record, kNetAddress1, kNetAddressSize));
    case kConfigChannelNames:
      return QStringLiteral("channel 0 \"%1\"").arg(TextAt(record, kNameEntryText, kNameTextSize));
    default:
      return QString();
  }
}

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
    lines << QStringLiteral("%1  %2 %3").arg(at, 6, 16, QLatin1Char('0')).arg(hex, ascii);
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// config [DEVICE] get ID [--channel C] [--hex]  |  config [DEVICE] set ID --from FILE

void ConfigOptions(QCommandLineParser& parser) {
  parser.addOption({"channel", "Channel 0..63, or -1 for all channels / the device (default -1).", "C", "-1"});
  parser.addOption({"hex", "Show the whole record in hex."});
  parser.addOption({"raw", "Raw pass-through: ID is the vendor block number and the record is the vendor's."});
  parser.addOption({"size", "Record size in bytes where kvshost does not know it (raw reads, other ids).", "N"});
  parser.addOption({"wait", "Wait in ms handed to the read (0: the adapter's default).", "MS", "0"});
  parser.addOption({"sub-kind", "Sub-kind of a read (schedule kind of ids 63 to 65).", "N", "0"});
  parser.addOption({"option", "Option of a write (schedule kind, or addresses-only for id 41).", "N", "0"});
  parser.addOption({"condition", "Condition block of a read (ids 32, 116, 117, 148), from FILE.", "FILE"});
  parser.addOption({"from", "set: the record to write, from FILE.", "FILE"});
  parser.addOption({"out", "get: write the record bytes to FILE.", "FILE"});
}

namespace {

std::vector<uint8_t> ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw UsageError{QStringLiteral("cannot read %1").arg(path)};
  QByteArray data = file.readAll();
  return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace

int RunConfig(CommandContext& context) {
  QStringList positionals = context.Positionals();
  QString device;
  if (!positionals.isEmpty() && positionals[0] != QLatin1String("get") && positionals[0] != QLatin1String("set"))
    device = positionals.takeFirst();
  if (positionals.size() != 2 || (positionals[0] != QLatin1String("get") && positionals[0] != QLatin1String("set")))
    throw UsageError{QStringLiteral("expected: config [DEVICE] get ID | config [DEVICE] set ID --from FILE")};
  const bool isSet = positionals[0] == QLatin1String("set");
  bool numeric = false;
  const int id = positionals[1].toInt(&numeric, 0);
  if (!numeric) throw UsageError{QStringLiteral("ID must be a number, not '%1'").arg(positionals[1])};
  DeviceArgs args = context.Device(device);
  const int channel = context.Int("channel", -1, -1, 1023);
  const bool raw = context.Has("raw");
  const ConfigIdDef* def = raw ? nullptr : FindConfigId(id);
  int size = context.Int("size", 0, 1, 64 * 1024 * 1024);
  if (size == 0 && def != nullptr) size = isSet ? def->setSize : def->getSize;
  if (isSet && !context.Has("from") && size != 0) throw UsageError{QStringLiteral("set needs --from FILE")};
  std::vector<uint8_t> record = isSet && context.Has("from") ? ReadFileBytes(context.Text("from")) : std::vector<uint8_t>{};
  if (isSet && size != 0 && static_cast<int>(record.size()) > size)
    throw UsageError{QStringLiteral("%1 holds %2 bytes; id %3 takes %4").arg(context.Text("from")).arg(record.size()).arg(id).arg(size)};
  std::vector<uint8_t> condition = context.Has("condition") ? ReadFileBytes(context.Text("condition")) : std::vector<uint8_t>{};
  if (!isSet && size == 0) size = 256;

  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  if (!adapter.traits().configExports)
    context.out.Warn(QStringLiteral("%1 answers every configuration call with false").arg(QString::fromLatin1(adapter.traits().name)));
  if (def == nullptr && !raw) context.out.Warn(QStringLiteral("id %1 is not in the adapters' command table: expect false").arg(id));
  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  context.out.Set("config", QJsonObject{{"id", id}, {"channel", channel}, {"raw", raw}, {"size", size},
                                        {"name", def != nullptr ? QString::fromLatin1(def->name) : QString()}});

  if (isSet) {
    record.resize(static_cast<size_t>(std::max(size, static_cast<int>(record.size()))), 0);
    bool ok = KVSHOST_NEED(adapter, Kvs_SetDevConfig)(session.login(), id, channel, record.empty() ? nullptr : record.data(),
                                                      context.Int("option", 0, -0x7FFFFFFF, 0x7FFFFFFF), raw ? 1 : 0);
    if (!ok) throw Failure(QStringLiteral("Kvs_SetDevConfig"), QStringLiteral("returned false for id %1").arg(id));
    context.out.Line(QStringLiteral("Id %1 written (%2 bytes)").arg(id).arg(record.size()));
    return session.Finish();
  }

  ConfigRead read = GetConfig(adapter, session.login(), id, channel, context.Int("wait", 0, 0, 600000),
                              context.Int("sub-kind", 0, -0x7FFFFFFF, 0x7FFFFFFF), raw, condition, size);
  if (!read.ok) throw Failure(QStringLiteral("Kvs_GetDevConfig"), QStringLiteral("returned false for id %1").arg(id));
  const uint8_t* bytes = read.bytes.data();
  context.out.Line(QStringLiteral("Id %1 (%2), %3 bytes").arg(id).arg(def != nullptr ? def->name : "raw").arg(read.size));
  if (!raw && HasConfigView(id)) {
    int shown = id == kConfigChannelNames ? std::max(1, static_cast<int>(session.info().channelCount)) : 64;
    if (context.out.json()) context.out.Set("fields", ConfigViewJson(id, bytes, shown));
    else context.out.Table("fields", ConfigView(id, bytes, shown));
  }
  const bool fullHex = context.Has("hex");
  if (fullHex || raw || !HasConfigView(id)) {
    const int shown = fullHex ? read.size : std::min(read.size, 256);
    for (const QString& line : HexDump(bytes, shown)) context.out.Line(line);
    if (shown < read.size) context.out.Line(QStringLiteral("... %1 more bytes (--hex shows all)").arg(read.size - shown));
  }
  if (fullHex) context.out.Set("hex", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), read.size).toHex()));
  if (context.Has("out")) {
    QFile file(context.Text("out"));
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(bytes), read.size) != read.size)
      throw Failure(QStringLiteral("write"), QStringLiteral("cannot write %1").arg(context.Text("out")));
    context.out.Field(QStringLiteral("Written"), context.Text("out"), QStringLiteral("written"), context.Text("out"));
  }
  return session.Finish();
}

}  // namespace kvshost
