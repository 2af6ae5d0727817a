// Cloud account, device list and the cloud pass-through operations.
#include "kvsdk/cloud.h"

#include <cstring>
#include <memory>
#include <new>

#include <QByteArray>

#include "common/byte_record.h"
#include "common/checked_alloc.h"
#include "common/diag.h"
#include "common/vendor_out_record.h"
#include "common/settings.h"
#include "kvsdk/core.h"
#include "kvsdk/kvsdk_settings.h"
#include "kvsdk/text_time.h"
#include "kvsdk/vendor/npcmpimon_http.h"

namespace kvsdk {
namespace {

// Constants of the service creation whose meaning is the service's.
constexpr int kServiceInitValue3 = NPC_HTTP_SRV_INIT_VALUE3;
constexpr int kServiceInitValue6 = NPC_HTTP_SRV_INIT_VALUE6;
constexpr int kServiceInitValue9 = NPC_HTTP_SRV_INIT_VALUE9;

// Compared with the kind as the service sent it, before FillCloudDevInfo replaces that value with
// KVS_CLOUD_KIND_ALTERNATE_ID.
constexpr int32_t kKindWithAlternateId = 1;

// FillCloudDevInfo copies as many bytes as the host's field holds, so a host field wider than the
// entry's would pull in bytes of the neighbouring field. These checks stop the build if the two
// layouts drift apart.
static_assert(sizeof(CloudDevInfo::shortText1) == NPC_HTTP_DEV_SHORT_TEXT_SIZE, "short text");
static_assert(sizeof(CloudDevInfo::deviceId) == NPC_HTTP_DEV_ID_SIZE, "identifier");
static_assert(sizeof(CloudDevInfo::longText1) == NPC_HTTP_DEV_LONG_TEXT_SIZE, "long text");
static_assert(sizeof(CloudDevInfo::name) == NPC_HTTP_DEV_NAME_SIZE, "name");

// Bytes of the form 10xxxxxx continue a character; ASCII and lead bytes do not match. In E4 BD A0
// the last two bytes are continuations.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The name field's UTF-8 form into the host's 128-byte field: at most 127 bytes, cut before a
// character that would not fit whole.
void ConvertName(const uint8_t* gbk, char (&name)[NPC_HTTP_DEV_NAME_SIZE]) {
  // The whole field is converted into a larger buffer first, so that the cut is made on finished
  // UTF-8 and can respect its characters.
  char utf8[LocalToUtf8BufferSize(NPC_HTTP_DEV_NAME_SIZE)];
  LocalToUtf8(reinterpret_cast<const char*>(gbk), NPC_HTTP_DEV_NAME_SIZE, utf8, sizeof utf8);
  std::size_t length = std::strlen(utf8);
  if (length >= sizeof name) {
    // The byte tested is the first one dropped: while it continues a character, that character
    // began earlier and has to go too. With 43 characters of three bytes (129 bytes), length
    // starts at 127, byte 127 is a continuation, byte 126 is a lead byte, and 42 whole characters
    // in 126 bytes remain.
    length = sizeof name - 1;
    while (length > 0 && IsUtf8Continuation(utf8[length])) --length;
  }
  // Since length is at most 127 here, clearing the full field also supplies the terminating NUL.
  std::memset(name, 0, sizeof name);
  std::memcpy(name, utf8, length);
}

}  // namespace

int CloudPageCount(int total, int pageIndex, int pageSize) {
  // Pages count from 0. With a total of 45 and pages of 20, page 0 gives 20, page 2 gives 5 and
  // page 3 gives 0, its rest being -15. The product is formed in 64 bits because a large page
  // index times the page size can exceed an int.
  const long long rest = static_cast<long long>(total) - static_cast<long long>(pageIndex) * pageSize;
  if (rest < 0) return 0;
  return rest > pageSize ? pageSize : static_cast<int>(rest);
}

void FillCloudDevInfo(const uint8_t* item, CloudDevInfo* record) {
  std::memset(record, 0, sizeof *record);
  std::memcpy(record->shortText1, item + NPC_HTTP_DEV_SHORT_TEXT1, sizeof record->shortText1);
  std::memcpy(record->shortText2, item + NPC_HTTP_DEV_SHORT_TEXT2, sizeof record->shortText2);
  record->kind = kvs::ReadLe32(item + NPC_HTTP_DEV_KIND);
  ConvertName(item + NPC_HTTP_DEV_NAME, record->name);
  std::memcpy(record->deviceId, item + NPC_HTTP_DEV_ID, sizeof record->deviceId);
  std::memcpy(record->longText1, item + NPC_HTTP_DEV_LONG_TEXT1, sizeof record->longText1);
  std::memcpy(record->longText2, item + NPC_HTTP_DEV_LONG_TEXT2, sizeof record->longText2);
  // An identifier counts as missing when its first byte is NUL. The kind is changed together with
  // the identifier, so the host can tell which of the two deviceId holds.
  if (item[NPC_HTTP_DEV_ID] == 0 && record->kind == kKindWithAlternateId) {
    record->kind = KVS_CLOUD_KIND_ALTERNATE_ID;
    std::memcpy(record->deviceId, item + NPC_HTTP_DEV_ALT_ID, sizeof record->deviceId);
  }
}

}  // namespace kvsdk

// ---- Cloud login, device list, logout -------------------------------------------------------

bool SDKKvConnect::LoginKvUser(const char* userName, const char* password) {
  if (userName == nullptr || password == nullptr) return false;  // no account to log in with
  namespace settings = kvsdk::settings;
  // The settings are read before the service lock is taken (their reads take a lock of their own).
  const int port = static_cast<int>(kvs::ReadSettingNumber(settings::kCloudPort));
  // These arrays stay named locals because the vendor calls below receive pointers into them
  // through constData().
  const QByteArray host = kvs::ReadSetting(settings::kCloudApiHost).toUtf8();
  const QByteArray tag = kvs::ReadSetting(settings::kCloudServiceTag).toUtf8();
  const QByteArray key = kvs::ReadSetting(settings::kCloudAppKey).toUtf8();
  const QByteArray version = kvs::ReadSetting(settings::kCloudClientVersion).toUtf8();
  const QByteArray appId = kvs::ReadSetting(settings::kCloudAppId).toUtf8();

  // Creating the service and logging in through it are one step under the service lock, so that
  // racing logins create one service and no list or release runs on a service half set up.
  // The diagnostic line is written once the lock is released.
  const char* failure = nullptr;
  {
    kvs::MutexLocker lock(&m_cloudLock);
    if (m_hshttpHandle == nullptr && m_closing.load()) {
      // Shut-down has released this core's service: a service created now would outlive it.
      return false;
    }
    // An existing service is reused, so changed host, tag, key, version or id settings take effect
    // only once the handle has been cleared and a new service is created. The port is also passed
    // to the reset below, at each login.
    if (m_hshttpHandle == nullptr) {
      kvs::VendorOutBlock<NPC_HTTP_ADDRESS_SIZE> addressBuffer;
      char* const address = reinterpret_cast<char*>(addressBuffer.data());
      // Zero means success here. On failure the handle stays null, and the next login tries the
      // lookup again.
      if (traced::NPC_F_HTTP_GetBestNetIpFromDomain(host.constData(), address) != 0) {
        failure = "GetBestNetIp error";
      } else {
        address[NPC_HTTP_ADDRESS_SIZE - 1] = '\0';
        m_hshttpHandle = traced::NPC_S_HTTP_SRV_INIT(address, port, kvsdk::kServiceInitValue3,
                                             tag.constData(), key.constData(),
                                             kvsdk::kServiceInitValue6, version.constData(),
                                             appId.constData(), kvsdk::kServiceInitValue9);
        if (m_hshttpHandle == nullptr) failure = "m_hshttpHandle error";
      }
    }
    if (failure == nullptr) {
      kvs::VendorOutBlock<NPC_HTTP_SERVER_TEXT_SIZE> textABuffer;
      kvs::VendorOutBlock<NPC_HTTP_SERVER_TEXT_SIZE> textBBuffer;
      char* const textA = reinterpret_cast<char*>(textABuffer.data());
      char* const textB = reinterpret_cast<char*>(textBBuffer.data());
      int valueA = 0;
      int valueB = 0;
      // Of the four outputs only textB is used further: terminated in its last byte, it goes into
      // the reset, which must come before the login on the same handle.
      traced::NPC_S_HTTP_SRV_GET_BEST_SERVER(m_hshttpHandle, userName, textA, &valueA, textB, &valueB);
      textB[NPC_HTTP_SERVER_TEXT_SIZE - 1] = '\0';
      traced::NPC_S_HTTP_SRV_RESET(m_hshttpHandle, textB, port);
      // A refused login leaves the service in place, so the next attempt starts again at the
      // server choice.
      if (traced::NPC_S_HTTP_SRV_LOGIN(m_hshttpHandle, userName, password) != NPC_HTTP_OK)
        failure = "LOGIN False";
    }
  }
  // failure points to string literals, so it can still be read after the block above has ended.
  if (failure == nullptr) return true;
  kvs::diag::Line(failure);
  return false;
}

bool SDKKvConnect::GetKvDevList(KvsOpaqueArg account, int pageIndex, int pageSize,
                                CloudDevInfo* devices, int* count) {
  if (pageSize <= 0 || devices == nullptr || count == nullptr) return false;
  // Allocated before the lock is taken, and owned by this call alone, so the entries can be
  // converted after the lock is released.
  auto items = kvs::NewVendorOutArrayOrNull(static_cast<std::size_t>(pageSize), NPC_HTTP_DEV_ITEM_SIZE);
  if (items == nullptr) return false;
  bool listed = false;
  {
    kvs::MutexLocker lock(&m_cloudLock);
    listed = traced::NPC_S_HTTP_SRV_DEV_LIST(m_hshttpHandle, account, pageIndex, pageSize, items.get(),
                                     count) == NPC_HTTP_OK;
  }
  if (!listed) return false;
  // The service reports the total of the whole list through count, and the host gets the entries
  // of this page in the same variable. A total of 45 at page 2 of size 20 comes back as 5.
  const int total = *count;
  kvs::diag::Printf("KvDevList total %d", total);
  const int entries = kvsdk::CloudPageCount(total, pageIndex, pageSize);
  *count = entries;
  kvs::diag::Printf("KvDevList count %d", entries);
  // entries never exceeds pageSize, which bounds both the buffer and the host's array; records
  // after the last entry are left as they were.
  for (int i = 0; i < entries; ++i)
    kvsdk::FillCloudDevInfo(items.get() + static_cast<std::size_t>(i) * NPC_HTTP_DEV_ITEM_SIZE,
                            &devices[i]);
  return true;
}

bool SDKKvConnect::Importend() {
  kvs::MutexLocker lock(&m_cloudLock);
  // Logout needs the live handle, so it precedes the release. Clearing the handle under the same
  // lock lets a later LoginKvUser create a new service, unless the core is closing.
  traced::NPC_S_HTTP_SRV_LOGOUT(m_hshttpHandle);
  traced::NPC_S_HTTP_SRV_UNINIT(m_hshttpHandle);
  m_hshttpHandle = nullptr;
  return true;
}

void SDKKvConnect::ReleaseCloudService() {
  // Called after m_closing is set: a login that takes the lock after this one finds the core
  // closing and creates no service.
  kvs::MutexLocker lock(&m_cloudLock);
  // Null when no service was created or Importend has already released it, so a repeated call does
  // nothing.
  if (m_hshttpHandle == nullptr) return;
  traced::NPC_S_HTTP_SRV_LOGOUT(m_hshttpHandle);
  traced::NPC_S_HTTP_SRV_UNINIT(m_hshttpHandle);
  m_hshttpHandle = nullptr;
}

// ---- Pass-through account operations of the device library ----------------------------------

int SDKKvConnect::LoginUser(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3) {
  // This and the methods below use neither m_hshttpHandle nor the cloud lock. Arguments go on in
  // the same order and the library's result code comes back unchanged, unlike the true or false of
  // the cloud methods above.
  return traced::NET_SDK_DanaLoginUser(a1, a2, a3);
}
int SDKKvConnect::GetDeviceList(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3) {
  return traced::NET_SDK_DanaGetDeviceList(a1, a2, a3);
}
int SDKKvConnect::LoginAliUser(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3) {
  return traced::NET_SDK_AliLoginUser(a1, a2, a3);
}
int SDKKvConnect::GetAliDeviceList(KvsOpaqueArg a1) { return traced::NET_SDK_AliGetDeviceList(a1); }
int SDKKvConnect::Registered(KvsOpaqueArg a1) { return traced::NET_SDK_Registered(a1); }
int SDKKvConnect::UserRegCheck(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3) {
  return traced::NET_SDK_UserRegCheck(a1, a2, a3);
}
int SDKKvConnect::ForgetPwd(KvsOpaqueArg a1) { return traced::NET_SDK_ForgetPwd(a1); }
int SDKKvConnect::ForgetPwdCheck(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3) {
  return traced::NET_SDK_ForgetPwdCheck(a1, a2, a3);
}
int SDKKvConnect::AddDevice(KvsOpaqueArg a1, KvsOpaqueArg a2) { return traced::NET_SDK_AddDevice(a1, a2); }
int SDKKvConnect::DecDevice(KvsOpaqueArg a1) { return traced::NET_SDK_DecDevice(a1); }
int SDKKvConnect::DeviceEdit(KvsOpaqueArg a1, KvsOpaqueArg a2) { return traced::NET_SDK_DeviceEdit(a1, a2); }
int SDKKvConnect::DeviceShare(KvsOpaqueArg a1, KvsOpaqueArg a2, KvsOpaqueArg a3,
                              KvsOpaqueArg a4) {
  return traced::NET_SDK_DeviceShare(a1, a2, a3, a4);
}
