/*
 * Translates numeric codes to words through small constant tables. Each lookup goes through Find,
 * which gives null for an unlisted code, and the public function then picks its own fallback, so
 * unknown codes still yield text. Record types have two tables, chosen by adapter family; the
 * query table also serves the opposite direction, from typed name to code.
 */
#include "tools/kvshost/codes.h"

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"

namespace kvshost {
namespace {

// Names are string literals read as Latin-1, so they must stay within that character set.
struct CodeName {
  int code;
  const char* name;
};

static const CodeName kErrorCodes[] = {
    {KVS_ERR_BAD_PASSWORD, "wrong user name or password"},
    {KVS_ERR_NO_SUCH_USER, "user does not exist"},
    {KVS_ERR_USER_LOCKED, "user locked"},
    {KVS_ERR_CONNECT_FAILED, "connection to the device failed"},
    {KVS_ERR_TIMEOUT, "device did not answer in time"},
    {KVS_ERR_DEVICE_BUSY, "device busy"},
    {KVS_ERR_LIVE_REFUSED, "live view refused"},
};

static const CodeName kDeviceKinds[] = {
    {KVS_DEVKIND_DVR, "DVR"},  {KVS_DEVKIND_IPC, "IP camera"}, {KVS_DEVKIND_ZT, "ZT model"},
    {KVS_DEVKIND_NVR, "NVR"},  {KVS_DEVKIND_HVR, "HVR"},       {KVS_DEVKIND_IVR, "IVR"},
    {KVS_DEVKIND_MVR, "MVR"},
};

static const CodeName kMessageCodes[] = {
    {KVS_MSG_ALARM_INPUT, "alarm input"},
    {KVS_MSG_MOTION, "motion"},
    {KVS_MSG_VIDEO_TAMPER, "video tampering"},
    {KVS_MSG_VIDEO_LOSS, "video loss"},
};

// RecordQuery.recordType, which kvsdk also writes into every result entry.
static const CodeName kQueryRecordTypes[] = {
    {KVS_REC_ALL, "all"},           {KVS_REC_ALARM, "alarm"},   {KVS_REC_MOTION, "motion"},
    {KVS_REC_SCHEDULED, "scheduled"}, {KVS_REC_MANUAL, "manual"},
};

// RecordFileInfo.recordType as hcsdk reports it per file.
static const CodeName kFileTypes[] = {
    {KVS_FILETYPE_SCHEDULED, "scheduled"}, {KVS_FILETYPE_ALARM, "alarm"},
    {KVS_FILETYPE_MOTION, "motion"},       {KVS_FILETYPE_MANUAL, "manual"},
    {KVS_FILETYPE_OTHER, "other"},
};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count.
// The first entry with the code wins.
template <size_t N>
const char* Find(const CodeName (&table)[N], int code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.name;
  return nullptr;
}

}  // namespace

QString ErrorMeaning(int code) {
  const char* name = Find(kErrorCodes, code);
  // Unlike the other fallbacks here, this text does not contain the number; a caller that wants it
  // seen must print the code itself.
  return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("the vendor library's own error code");
}

QString DeviceKindName(int kind) {
  const char* name = Find(kDeviceKinds, kind);
  return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("kind %1").arg(kind);
}

QString MessageCodeName(int code) {
  const char* name = Find(kMessageCodes, code);
  return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("vendor class %1").arg(code);
}

QString FileRecordTypeName(Family family, int type) {
  if (family == Family::Hcsdk) {
    const char* name = Find(kFileTypes, type);
    return name != nullptr ? QString::fromLatin1(name) : QString::number(type);
  }
  // Types from this bound upwards are printed as numbers without consulting the table.
  if (type >= KVS_REC_HIGH_TYPES) return QString::number(type);
  const char* name = Find(kQueryRecordTypes, type);
  return name != nullptr ? QString::fromLatin1(name) : QString::number(type);
}

bool ParseQueryRecordType(const QString& text, int& type) {
  // Names are compared exactly, so "motion" matches and "Motion" does not; the latter then fails
  // as a number too.
  for (const auto& entry : kQueryRecordTypes)
    if (text == QLatin1String(entry.name)) return type = entry.code, true;
  bool ok = false;
  // Base 0 also accepts 0x10 as 16. A number need not be in the table, only non-negative, and type
  // is left untouched when the answer is false.
  int number = text.toInt(&ok, 0);
  if (!ok || number < 0) return false;
  type = number;
  return true;
}

// Built from the table the parser searches, so a new entry is accepted and listed at once.
QString QueryRecordTypeNames() {
  QStringList names;
  for (const auto& entry : kQueryRecordTypes) names << QString::fromLatin1(entry.name);
  return names.join(QStringLiteral(", "));
}

}  // namespace kvshost
