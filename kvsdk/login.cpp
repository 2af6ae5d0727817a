// Device login and logout: the login methods (direct with sub-type flags, pre-link, HS relay with
// a local port mapping, TUTK and further vendor P2P methods), DevLoginInfo from the vendor's
// device information block, the alarm channel and the device clock at login, the P2P
// bookkeeping of the device-record table, and logout.
#include <cstring>
#include <string_view>

#include "common/cmythread.h"
#include "common/diag.h"
#include "common/vendor_out_record.h"
#include "kvsdk/core.h"
#include "kvsdk/text_time.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_devinfo.h"
#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"

namespace {

namespace info = netsdk_devinfo;

constexpr std::size_t kAddressCopySize = 64;  // the address copy holds 63 bytes and its zero
constexpr const char* kLocalAddress = "127.0.0.1";
constexpr int kRelayLoginDelayMs = 5000;       // between the port mapping and the login
constexpr int kPreLinkPending = NET_PRELINK_PENDING;

// The vendor login parameters of each method (low four bits of the login type). A flags value
// of kSubTypeFlags stands for the login type's sub-type (bits 4 to 7) with bit 0 set.
constexpr int kSubTypeFlags = -1;
struct LoginMethod {
  int method;
  int flags;
  int waitMs;
  int extra;
};
static const LoginMethod kLoginMethods[] = {
    {KVS_LOGIN_PRELINK, NET_LOGIN_FLAGS_PRELINK, 20000, 0},
    {KVS_LOGIN_HS_P2P, kSubTypeFlags, 10000, NET_LOGIN_EXTRA_HS_P2P},
    {KVS_LOGIN_TUTK_P2P, NET_LOGIN_FLAGS_TUTK_P2P, 0, 0},
    {KVS_LOGIN_VENDOR_P2P, NET_LOGIN_FLAGS_VENDOR_P2P, 0, 0},
    {KVS_LOGIN_VENDOR_801, NET_LOGIN_FLAGS_801, 0, 0},
    {KVS_LOGIN_VENDOR_1001, NET_LOGIN_FLAGS_1001, 0, 0},
};
constexpr LoginMethod kDirectLogin{KVS_LOGIN_DIRECT, kSubTypeFlags, 0, 0};

const LoginMethod& MethodOf(int method) {
  for (const auto& m : kLoginMethods)
    if (m.method == method) return m;
  return kDirectLogin;
}

int VendorFlags(const LoginMethod& m, int loginType) {
  if (m.flags != kSubTypeFlags) return m.flags;
  return ((loginType & KVS_LOGIN_SUBTYPE_MASK) >> KVS_LOGIN_SUBTYPE_SHIFT) | 1;
}

// A negative port-mapping answer is the relay service's own failure (no mapping was made): the
// login fails at once and the host is told it could not connect.
constexpr int kRelayServiceFailure = KVS_ERR_CONNECT_FAILED;

// Relay port-mapping answers the login reports to the host under its own codes.
struct RelayError {
  int relay;
  int host;
};
static const RelayError kRelayErrors[] = {
    {NPC_DNP_ERR_NO_SUCH_DEVICE, KVS_ERR_NO_SUCH_USER},
    {NPC_DNP_ERR_AUTH, KVS_ERR_BAD_PASSWORD},
    {NPC_DNP_ERR_DEVICE_OFFLINE, KVS_ERR_CONNECT_FAILED},
};

// Device kinds of DevLoginInfo by the block's device type word; any other type is a DVR.
struct KindOfType {
  int32_t deviceType;
  int32_t kind;
};
static const KindOfType kKinds[] = {
    {info::kNvr, KVS_DEVKIND_NVR},
    {info::kIpc, KVS_DEVKIND_IPC},
    {info::kHvr, KVS_DEVKIND_HVR},
};

int32_t KindOf(int32_t deviceType) {
  for (const auto& k : kKinds)
    if (k.deviceType == deviceType) return k.kind;
  return KVS_DEVKIND_DVR;
}

// The login types whose logins keep a device record: the whole argument is compared.
bool KeepsRecord(int loginType) {
  return loginType == KVS_LOGIN_HS_P2P || loginType == KVS_LOGIN_TUTK_P2P || loginType == KVS_LOGIN_VENDOR_P2P;
}

bool ModelIsZt(const std::uint8_t* block) {
  std::string_view model(reinterpret_cast<const char*>(block + info::kModel),
                         info::TextLength(block, info::kModel, info::kModelSize));
  return model.find("ZT") != std::string_view::npos;
}

// DevLoginInfo from the device information block, channel and alarm counts only where the
// device reports them (255 = not reported).
void FillLoginInfo(const std::uint8_t* block, int status, DevLoginInfo* out) {
  const int32_t analog = info::ReadI32(block, info::kAnalogChannels);
  const int32_t ip = info::ReadI32(block, info::kIpChannels);
  const int32_t alarmInputs = info::ReadI32(block, info::kAlarmInputs);
  const int32_t alarmOutputs = info::ReadI32(block, info::kAlarmOutputs);
  if (status == 1) out->loginStatusFlag = 1;
  out->deviceKind = -1;
  if (analog != info::kNotReported) {
    out->channelCount = analog + ip;
    out->ipChannelCount = ip;
  }
  if (alarmInputs != info::kNotReported) out->alarmInCount = alarmInputs;
  if (alarmOutputs != info::kNotReported) out->alarmOutCount = alarmOutputs;
  out->audioChannelCount = info::ReadI32(block, info::kCount316);
  out->deviceInfoCount = info::ReadI32(block, info::kCount304);
  out->deviceInfoWord40 = info::ReadI32(block, info::kWord400);
}

void FillDeviceKind(const std::uint8_t* block, DevLoginInfo* out) {
  out->deviceKind = KindOf(info::ReadI32(block, info::kDeviceType));
  if (out->deviceKind == KVS_DEVKIND_NVR) out->audioChannelCount = info::ReadI32(block, info::kIpChannels);
  if (ModelIsZt(block)) out->deviceKind = KVS_DEVKIND_ZT;
  out->zero36 = 0;
  out->deviceInfoWord44 = info::ReadI32(block, info::kWord404);
}

// A login undone by its start during a shut-down: its alarm channel closed and the device logged out.
bool UndoLogin(int handle) {
  traced::NetSdk_CloseAlarmChan(handle);
  return traced::NetSdk_Logout(handle) != 0;
}

// Block 18 of the device with its clock replaced by the computer's local time, written back as
// the device clock (block 45). The answers are not used.
void SetClockAtLogin(int handle) {
  constexpr int kSettingsBlock = NET_BLOCK_SETTINGS, kClockBlock = NET_BLOCK_CLOCK, kDeviceWide = NET_CHANNEL_DEVICE_WIDE,
                kSettingsSize = NET_BLOCK_SETTINGS_SIZE;
  std::uint8_t settings[kSettingsSize] = {};
  int returned = 0;
  if (traced::NetSdk_GetConfig(handle, kSettingsBlock, kDeviceWide, settings, kSettingsSize, &returned, 1000) <= 0) return;
  NetFileTime clock;
  std::memcpy(&clock, settings, sizeof clock);  // the words the conversion leaves keep the device's values
  kvsdk::LocalNowToNetFileTime(clock);
  std::memcpy(settings, &clock, sizeof clock);
  traced::NetSdk_SetConfig(handle, kClockBlock, kDeviceWide, settings, kSettingsSize, 2000);
}

}  // namespace

void SDKKvConnect::RecordFailedLogin(const char* address, int loginType, GoolinkInfo& record,
                                     const RelayMapping& mapping) {
  // The mapping of a relay login goes with the login, whether or not its type keeps a record.
  if (mapping.port != 0) DeleteRelayMapping(mapping);
  if (!KeepsRecord(loginType)) return;
  record.linkState = -1;
  record.mappedPort = 0;
  StoreGoolinkInfo(address, record);
}

int SDKKvConnect::LoginDevice(const char* address, int port, const char* userName, const char* password,
                              DevLoginInfo* loginInfo, int* errorCode, int loginType) {
  const int method = loginType & KVS_LOGIN_METHOD_MASK;
  kvs::diag::Printf("---- nlogintype%d", method);
  // An address that does not fit the copy would be cut into a different address: refused.
  if (address == nullptr || strnlen(address, kAddressCopySize) >= kAddressCopySize) return 0;
  if (userName == nullptr || password == nullptr) return 0;  // no account to log in with

  const LoginMethod& params = MethodOf(method);
  GoolinkInfo record;
  RelayMapping mapping;  // the port mapping of a relay login
  char addressCopy[kAddressCopySize] = {};
  int loginPort = port & 0xFFFF;

  switch (method) {
    case KVS_LOGIN_PRELINK: {
      const int check = traced::NetSdk_CheckPreLink(address);
      if (check == kPreLinkPending) {
        traced::NetSdk_AddPreLink(address);  // the host retries once the device is pre-linked
        return 0;
      }
      if (check < 0) return 0;
      kvsdk::CopyCut(addressCopy, sizeof addressCopy, address);
      break;
    }
    case KVS_LOGIN_HS_P2P: {
      SetWork(&SDKKvConnect::RelayLogRoutine, this);
      Start();  // no effect when the relay log already runs
      // The record is booked under the method of this login, not that of an earlier one.
      FindGoolinkInfo(address, &record);
      record.loginType = KVS_LOGIN_HS_P2P;
      const int result = GetHSP2PIPPort(address, &record, &mapping);
      if (result != 0) {
        kvs::diag::Printf("GetHSP2PIPPort %s--%d--handle:%d\n", address, port, result);
        if (result < 0 && errorCode != nullptr) *errorCode = kRelayServiceFailure;
        for (const auto& e : kRelayErrors)
          if (e.relay == result && errorCode != nullptr) *errorCode = e.host;
        return 0;
      }
      // A shut-down ends the wait: the login fails and deletes its mapping while the shut-down
      // still waits for the calls inside (which it would give up on before the wait was over).
      if (!WaitUnlessClosing(kRelayLoginDelayMs)) {
        RecordFailedLogin(address, loginType, record, mapping);
        return 0;
      }
      kvsdk::CopyCut(addressCopy, sizeof addressCopy, kLocalAddress);
      loginPort = mapping.port & 0xFFFF;
      break;
    }
    case KVS_LOGIN_TUTK_P2P:
    case KVS_LOGIN_VENDOR_P2P:
      FindGoolinkInfo(address, &record);
      record.loginType = method;
      kvsdk::CopyCut(addressCopy, sizeof addressCopy, address);
      break;
    default:
      kvsdk::CopyCut(addressCopy, sizeof addressCopy, address);
      break;
  }

  kvs::VendorOutBlock<info::kSize> filled;
  std::uint8_t* const block = filled.data();
  int status = 0;
  const int handle = traced::NetSdk_Login(addressCopy, static_cast<unsigned short>(loginPort), userName, password, block,
                                  VendorFlags(params, loginType), &status, params.waitMs, params.extra);
  kvs::diag::Printf("lDevLoginID ---- %d--- nError%d", handle, status);

  if (handle == 0) {
    RecordFailedLogin(address, loginType, record, mapping);
    if (errorCode != nullptr) *errorCode = status;
    return 0;
  }
  if (info::ReadI32(block, info::kAnalogChannels) == 0 && info::ReadI32(block, info::kIpChannels) == 0) {
    kvs::diag::Line("get devinfo error-------------\n");
    traced::NetSdk_Logout(handle);
    RecordFailedLogin(address, loginType, record, mapping);
    return 0;
  }

  // Once the shut-down has deleted the mappings it found, none is stored: this login is undone below.
  const bool mappingStored = mapping.port != 0 && StoreRelayMapping(handle, mapping);
  if (loginInfo != nullptr) FillLoginInfo(block, status, loginInfo);
  traced::NetSdk_SetupAlarmChan(handle);
  SetClockAtLogin(handle);
  if (loginInfo != nullptr) FillDeviceKind(block, loginInfo);

  // Remembered for the shut-down, which logs out what the host left open. A shut-down that began
  // while the device logged in would not find it (nor would a restarted library's): the login is
  // undone and fails; its mapping too, unless the shut-down has taken the entry (and deleted it)
  // meanwhile.
  if (KeepOpened(kvsdk::ObjectKind::kLogin, handle, handle, &UndoLogin) == 0) {
    if (mapping.port != 0 && (!mappingStored || TakeRelayMapping(handle, &mapping))) DeleteRelayMapping(mapping);
    return 0;
  }

  if (KeepsRecord(loginType)) {
    record.loginHandle = handle;
    kvsdk::CopyCut(record.deviceText, sizeof record.deviceText, address);
    StoreGoolinkInfo(address, record);
  }
  return handle;
}

bool SDKKvConnect::Logout(int loginHandle) {
  bool alarmChannelClosed = false;
  // The login and its talks, playbacks and downloads are forgotten: the library ends them with it.
  const bool loggedOut =
      m_objects.LogOut(loginHandle, [&] { return LogoutAtLibrary(loginHandle, &alarmChannelClosed); });
  // The answer is true only when the device was logged out too: a refused vendor logout leaves
  // the session open, and the host must not take it for closed.
  return alarmChannelClosed && loggedOut;
}

bool SDKKvConnect::LogoutAtLibrary(int loginHandle, bool* alarmChannelClosed) {
  // A relay login's mapping is taken out of the table before the vendor logout, which frees the
  // handle for reuse: a login given the same handle meanwhile stores its own entry.
  RelayMapping mapping;
  const bool mapped = TakeRelayMapping(loginHandle, &mapping);
  const NetBool closed = traced::NetSdk_CloseAlarmChan(loginHandle);
  if (closed == 0) kvs::diag::Printf("sdk_closeAlarmChan----%d", closed);
  *alarmChannelClosed = closed != 0;
  const NetBool loggedOut = traced::NetSdk_Logout(loginHandle);

  // The mapping is deleted on the service that made it, by the login's own entry: the device
  // record may hold another login of the same id by now, or none (type 0x13).
  if (mapped) DeleteRelayMapping(mapping);

  GoolinkInfo record;
  if (FindGoolinkInfoByLogin(loginHandle, &record) == 0) {
    if (record.loginType == KVS_LOGIN_HS_P2P) {
      kvs::diag::Line("DisconnectDevice ------------- Login_HSP2P----");
      if (record.mappedPort != 0) {
        record.mappedPort = 0;
        record.loginHandle = 0;
      }
    } else if (record.loginType == KVS_LOGIN_TUTK_P2P || record.loginType == KVS_LOGIN_VENDOR_P2P) {
      kvs::diag::Line("DisconnectDevice ------------- Login_TUTKP2P----");
      if (record.mappedPort != 0) {
        record.mappedPort = 0;
        record.loginHandle = 0;
      }
    }
    StoreGoolinkInfo(record.deviceText, record);
  }
  RemoveAlarmStates(loginHandle);
  return loggedOut != 0;
}
