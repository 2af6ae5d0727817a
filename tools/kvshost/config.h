// Device configuration as a host reads and writes it: Kvs_GetDevConfig / Kvs_SetDevConfig with
// the host record of each command id, shown and changed by field (config_fields.h).
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "tools/kvshost/adapter.h"
#include "tools/kvshost/config_records.h"
#include "tools/kvshost/output.h"

namespace kvshost {

// Command ids kvshost names.
enum ConfigId : int {
  kConfigChannelNames = 1,
  kConfigDeviceInfo = 31,
  kConfigNetwork = 41,
};

// Kvs_GetDevConfig into a buffer of at least the record size (larger, so that an adapter
// that writes too much cannot reach past it). Answers the adapter's bool.
struct ConfigRead {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the buffer; the record is the first `size` bytes
  int size = 0;
};
ConfigRead GetConfig(Adapter& adapter, int login, int id, int channel, int waitMs = 0, int subKind = 0,
                     bool raw = false, const std::vector<uint8_t>& condition = {}, int size = 0, uint8_t fill = 0);

// The fields of a record read for id (config_records.h), as JSON, long arrays folded.
QJsonObject ConfigViewJson(int id, const uint8_t* record, int channel = -1);
// One line: "NVR N9000-16, firmware V3.0.2.R07" for the demo's summary.
QString ConfigSummary(int id, const uint8_t* record);

// "0000  0a 0b ...  ascii" lines.
QStringList HexDump(const uint8_t* data, int size);

}  // namespace kvshost
