// Device configuration as a host reads and writes it: Kvs_GetDevConfig / Kvs_SetDevConfig with
// the host record of each command id, and readable views of the records kvshost knows.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "tools/kvshost/adapter.h"
#include "tools/kvshost/output.h"

namespace kvshost {

// Command ids kvshost names.
enum ConfigId : int {
  kConfigChannelNames = 1,
  kConfigDeviceInfo = 31,
  kConfigNetwork = 41,
};

struct ConfigIdDef {
  int id;
  int getSize;  // host record bytes of a read, 0: no read
  int setSize;  // host record bytes of a write, 0: no write (or no record)
  const char* name;
};

// The id's entry, or null for an id the adapters do not list (they answer false).
const ConfigIdDef* FindConfigId(int id);

// Kvs_GetDevConfig into a buffer of at least the record size (larger, so that an adapter
// that writes too much cannot reach past it). Answers the adapter's bool.
struct ConfigRead {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the buffer; the record is the first `size` bytes
  int size = 0;
};
ConfigRead GetConfig(Adapter& adapter, int login, int id, int channel, int waitMs = 0, int subKind = 0,
                     bool raw = false, const std::vector<uint8_t>& condition = {}, int size = 0, uint8_t fill = 0);

// A readable view of the records kvshost knows (ids 1, 31, 41): "field: value" rows and JSON.
bool HasConfigView(int id);
TextTable ConfigView(int id, const uint8_t* record, int channelsShown = 64);
QJsonObject ConfigViewJson(int id, const uint8_t* record, int channelsShown = 64);
// One line: "NVR N9000-16, firmware V3.0.2.R07" for the demo's summary.
QString ConfigSummary(int id, const uint8_t* record);

// "0000  0a 0b ...  ascii" lines.
QStringList HexDump(const uint8_t* data, int size);

}  // namespace kvshost
