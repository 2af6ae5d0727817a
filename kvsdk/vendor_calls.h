// Every call of kvsdk into NetSdkModule, wrapped for the vendor-call trace (common/vendor_trace.h):
// traced::NetSdk_<Operation> stands where NetSdk_<Operation> stood, with the same signature and
// calling convention. The table below names, per operation, how the trace line shows each
// argument; the line form is that of the stand-in's journal (docs/simulator.md), so that the two
// can be compared line by line. A new vendor operation gets its line here, and the build fails
// until every argument has a formatter.
#pragma once

#include <cstdio>
#include <cstring>

#include "common/vendor_trace.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk/vendor/npcmpimon_http.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"

namespace traced {
namespace netsdk_trace {

inline constexpr char kAdapter[] = "kvsdk";
inline constexpr char kRealDataPath[] = "RealData";
using kvs::trace::AsHex;
using kvs::trace::AsInt;
using kvs::trace::AsOutInt;
using kvs::trace::AsPtr;
using kvs::trace::AsSecret;
using kvs::trace::AsText;
using kvs::trace::Line;

// The library's opaque arguments: shown as the journal shows them, ptr or null.
struct AsOpaque {
  static void Put(Line& line, NetOpaqueArg value) { line.Ptr(value != 0); }
};

inline void PutNetTime(Line& line, const char* name, const NetTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  line.FieldRaw(name, text);
}

// Records, by the fields that tell one call from another.
struct AsLiveRequest {
  static void Put(Line& line, const NetLiveRequest* request) {
    if (request == nullptr) {
      line.Raw("null");
      return;
    }
    line.BeginRecord().FieldInt("channel", request->channel).FieldInt("stream", request->streamSelector).EndRecord();
  }
};
struct AsFileCondition {
  static void Put(Line& line, const NetFileCondition* c) {
    if (c == nullptr) {
      line.Raw("null");
      return;
    }
    line.BeginRecord().FieldInt("channel", c->channel).FieldInt("type", c->recordType).FieldInt("extra", c->extraSelector);
    PutNetTime(line, "start", c->start);
    PutNetTime(line, "end", c->end);
    line.EndRecord();
  }
};
struct AsRecordFile {
  static void Put(Line& line, const NetRecordFile* f) {
    if (f == nullptr) {
      line.Raw("null");
      return;
    }
    line.BeginRecord().FieldInt("channel", f->channel).FieldInt("size", f->size);
    line.FieldText("name", f->name, kNetFileNameSize).EndRecord();
  }
};
// A path in code page 936: ASCII as it is, other bytes as \xNN.
struct AsLocalPath {
  static void Put(Line& line, const char* text) {
    if (text == nullptr) {
      line.Raw("null");
      return;
    }
    char escaped[4 * 260 + 3];
    std::size_t used = 0;
    escaped[used++] = '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && used + 6 < sizeof escaped; ++p) {
      if (*p < 0x80)
        escaped[used++] = static_cast<char>(*p);
      else
        used += static_cast<std::size_t>(std::snprintf(escaped + used, sizeof escaped - used, "\\x%02X", *p));
    }
    escaped[used++] = '"';
    escaped[used] = '\0';
    line.Raw(escaped);
  }
};

// The configuration block of SetConfig: the device clock (block 45) by its time, others as ptr.
inline constexpr int kClockBlock = 45;
inline void PutConfigBuffer(Line& line, int block, const void* buffer, int size) {
  if (buffer == nullptr || block != kClockBlock || size < static_cast<int>(sizeof(NetFileTime))) {
    line.Ptr(buffer != nullptr);
    return;
  }
  NetFileTime clock;
  std::memcpy(&clock, buffer, sizeof clock);
  char text[48];
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d\"", clock.year, clock.month, clock.day,
                clock.hour, clock.minute, clock.second);
  line.BeginRecord().FieldRaw("time", text).EndRecord();
}

template <auto Fn, const char* Name, typename... Put>
using Call = kvs::trace::VendorCall<Fn, kAdapter, Name, Put...>;
// The cloud account service's operations use the compiler's default convention.
template <auto Fn, const char* Name, typename... Put>
using PlainCall = kvs::trace::PlainVendorCall<Fn, kAdapter, Name, Put...>;

#define KVSDK_TRACED(symbol, name, ...)                                           \
  inline constexpr char k_##symbol[] = name;                                       \
  inline constexpr auto symbol = &netsdk_trace::Call<&::symbol, k_##symbol, ##__VA_ARGS__>::Call;

}  // namespace netsdk_trace

// Both adapters' tables may be seen together (tests): names here are the library's own or
// carry its name.
using kvs::trace::AsHex;
using kvs::trace::AsInt;
using kvs::trace::AsOutInt;
using kvs::trace::AsPtr;
using kvs::trace::AsSecret;
using kvs::trace::AsText;
using netsdk_trace::AsFileCondition;
using netsdk_trace::AsLiveRequest;
using netsdk_trace::AsLocalPath;
using netsdk_trace::AsOpaque;
using netsdk_trace::AsRecordFile;
inline constexpr const char* kKvsdkTrace = netsdk_trace::kAdapter;         // the lines' prefix
inline constexpr const char* kKvsdkRealData = netsdk_trace::kRealDataPath;  // the live data path

// ---- Start-up and shut-down
KVSDK_TRACED(NetSdk_NetInit, "NetInit", AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_NetCleanup, "NetCleanup")
KVSDK_TRACED(NetSdk_GetLastError, "GetLastError")
KVSDK_TRACED(NetSdk_SetConnectTime, "SetConnectTime", AsInt, AsInt)
KVSDK_TRACED(NetSdk_SetAlarmCallback, "SetAlarmCallback", AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_SetClientInfo, "SetClientInfo", AsText, AsText, AsText, AsInt, AsInt)
KVSDK_TRACED(NetSdk_SetDevStatusCallback, "SetDevStatusCallback", AsPtr, AsPtr)
KVSDK_TRACED(NET_SDK_InitAli, "NET_SDK_InitAli")
KVSDK_TRACED(NET_SDK_ExitAli, "NET_SDK_ExitAli")

// ---- Login
KVSDK_TRACED(NetSdk_Login, "Login", AsText, AsInt, AsText, AsSecret, AsPtr, AsHex, AsOutInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_Logout, "Logout", AsInt)
KVSDK_TRACED(NetSdk_SetupAlarmChan, "SetupAlarmChan", AsInt)
KVSDK_TRACED(NetSdk_CloseAlarmChan, "CloseAlarmChan", AsInt)
KVSDK_TRACED(NetSdk_CheckPreLink, "CheckPreLink", AsText)
KVSDK_TRACED(NetSdk_AddPreLink, "AddPreLink", AsText)

// ---- Configuration
KVSDK_TRACED(NetSdk_GetConfig, "GetConfig", AsInt, AsInt, AsInt, AsPtr, AsInt, AsOutInt, AsInt)
KVSDK_TRACED(NetSdk_SetConfigNoLogin, "SetConfigNoLogin", AsInt, AsInt, AsPtr, AsInt, AsInt)
KVSDK_TRACED(NetSdk_QueryList, "QueryList", AsInt, AsPtr, AsPtr, AsInt, AsInt)
KVSDK_TRACED(NetSdk_DeviceControl, "DeviceControl", AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_GetChannelTable, "GetChannelTable", AsInt, AsPtr, AsInt)
KVSDK_TRACED(NetSdk_GetDeviceKind, "GetDeviceKind", AsInt, AsPtr)
KVSDK_TRACED(NetSdk_GetChannelBlock, "GetChannelBlock", AsInt, AsInt, AsPtr, AsInt)
KVSDK_TRACED(NET_SDK_GetDevConfigV2, "NET_SDK_GetDevConfigV2", AsInt, AsInt, AsInt, AsPtr, AsInt, AsPtr, AsInt,
             AsOutInt, AsInt)

// SetConfig shows the clock block by its time, so its buffer's formatter depends on the block.
inline int KVS_STDCALL NetSdk_SetConfig(int loginHandle, int block, int channel, void* buffer, int size, int waitMs) {
  if (!kvs::trace::VendorCallsOn()) return ::NetSdk_SetConfig(loginHandle, block, channel, buffer, size, waitMs);
  const std::int64_t start = kvs::trace::NowMicros();
  const int result = ::NetSdk_SetConfig(loginHandle, block, channel, buffer, size, waitMs);
  const long long value = result;
  kvs::trace::Line line(kKvsdkTrace, "SetConfig");
  line.Int(loginHandle).Int(block).Int(channel);
  netsdk_trace::PutConfigBuffer(line, block, buffer, size);
  line.Int(size).Int(waitMs);
  line.Finish(&value, kvs::trace::NowMicros() - start);
  return result;
}

// ---- Live view, key frames and talk
KVSDK_TRACED(NetSdk_RealPlay, "RealPlay", AsInt, AsLiveRequest, AsInt)
KVSDK_TRACED(NetSdk_SetRealDataCallback, "SetRealDataCallback", AsInt, AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_RemoveRealDataCallback, "RemoveRealDataCallback", AsInt, AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_MakeKeyFrame, "MakeKeyFrame", AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_StartVoiceCom, "StartVoiceCom", AsInt, AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_VoiceComSendData, "VoiceComSendData", AsInt, AsPtr, AsInt)
KVSDK_TRACED(NetSdk_StopVoiceCom, "StopVoiceCom", AsInt)
KVSDK_TRACED(NetSdk_AudioEnableSend, "AudioEnableSend", AsInt, AsInt)

// The live stream's data summary ends with its stop.
inline constexpr char k_NetSdk_StopRealPlay[] = "StopRealPlay";
inline NetBool KVS_STDCALL NetSdk_StopRealPlay(int streamHandle) {
  if (!kvs::trace::VendorCallsOn()) return ::NetSdk_StopRealPlay(streamHandle);
  const NetBool result = netsdk_trace::Call<&::NetSdk_StopRealPlay, k_NetSdk_StopRealPlay, AsInt>::Call(streamHandle);
  kvs::trace::StreamEnd(kKvsdkTrace, kKvsdkRealData, streamHandle);
  return result;
}

// ---- Record files, playback and download
KVSDK_TRACED(NetSdk_FindFile, "FindFile", AsInt, AsFileCondition, AsPtr, AsInt, AsPtr, AsInt)
KVSDK_TRACED(NetSdk_PlayBackByFile, "PlayBackByFile", AsInt, AsRecordFile, AsInt, AsPtr, AsPtr)
KVSDK_TRACED(NetSdk_PlayBackByTime, "PlayBackByTime", AsInt, AsFileCondition, AsPtr, AsPtr, AsInt, AsPtr)
KVSDK_TRACED(NetSdk_DownloadByFile, "DownloadByFile", AsInt, AsRecordFile, AsText, AsPtr, AsPtr)
KVSDK_TRACED(NET_SDK_GetFileByTime_V4, "NET_SDK_GetFileByTime_V4", AsInt, AsFileCondition, AsInt, AsInt, AsInt, AsInt,
             AsInt)
KVSDK_TRACED(NetSdk_PlayBackControl, "PlayBackControl", AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_StopPlayBack, "StopPlayBack", AsInt)
KVSDK_TRACED(NetSdk_StopDownload, "StopDownload", AsInt)

// ---- PTZ, discovery, upgrade, mouse
KVSDK_TRACED(NetSdk_PtzControl, "PtzControl", AsInt, AsInt, AsInt, AsInt, AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_LanSearch, "LanSearch", AsPtr, AsInt, AsPtr, AsInt, AsInt)
KVSDK_TRACED(NetSdk_UpgradeFirmware, "UpgradeFirmware", AsInt, AsLocalPath, AsInt, AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_StartServerUpgrade, "StartServerUpgrade", AsInt, AsInt, AsInt, AsInt)
KVSDK_TRACED(NetSdk_CheckServerUpgrade, "CheckServerUpgrade", AsInt, AsInt, AsInt)
KVSDK_TRACED(NET_SDK_ClickMouse, "NET_SDK_ClickMouse", AsInt, AsPtr)

// ---- Cloud accounts and their devices: the arguments are the library's own
KVSDK_TRACED(NET_SDK_DanaLoginUser, "NET_SDK_DanaLoginUser", AsOpaque, AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_DanaGetDeviceList, "NET_SDK_DanaGetDeviceList", AsOpaque, AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_AliLoginUser, "NET_SDK_AliLoginUser", AsOpaque, AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_AliGetDeviceList, "NET_SDK_AliGetDeviceList", AsOpaque)
KVSDK_TRACED(NET_SDK_Registered, "NET_SDK_Registered", AsOpaque)
KVSDK_TRACED(NET_SDK_UserRegCheck, "NET_SDK_UserRegCheck", AsOpaque, AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_ForgetPwd, "NET_SDK_ForgetPwd", AsOpaque)
KVSDK_TRACED(NET_SDK_ForgetPwdCheck, "NET_SDK_ForgetPwdCheck", AsOpaque, AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_AddDevice, "NET_SDK_AddDevice", AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_DecDevice, "NET_SDK_DecDevice", AsOpaque)
KVSDK_TRACED(NET_SDK_DeviceEdit, "NET_SDK_DeviceEdit", AsOpaque, AsOpaque)
KVSDK_TRACED(NET_SDK_DeviceShare, "NET_SDK_DeviceShare", AsOpaque, AsOpaque, AsOpaque, AsOpaque)

// ---- The cloud account service (NpcMpiMon HTTP): the service handle by its value; the
// application key and the account's password masked
#define KVSDK_TRACED_PLAIN(symbol, ...)                 \
  inline constexpr char k_##symbol[] = #symbol;       \
  inline constexpr auto symbol = &netsdk_trace::PlainCall<&::symbol, k_##symbol, __VA_ARGS__>::Call;

using kvs::trace::AsHandle;
KVSDK_TRACED_PLAIN(NPC_F_HTTP_GetBestNetIpFromDomain, AsText, AsPtr)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_INIT, AsText, AsInt, AsInt, AsText, AsSecret, AsInt, AsText, AsText, AsInt)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_GET_BEST_SERVER, AsHandle, AsText, AsPtr, AsPtr, AsPtr, AsPtr)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_RESET, AsHandle, AsText, AsInt)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_LOGIN, AsHandle, AsText, AsSecret)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_DEV_LIST, AsHandle, AsOpaque, AsInt, AsInt, AsPtr, AsPtr)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_LOGOUT, AsHandle)
KVSDK_TRACED_PLAIN(NPC_S_HTTP_SRV_UNINIT, AsHandle)

// ---- The relay service (NpcMpiMon TSP): the service handle by its value, the password masked
namespace netsdk_trace {

// A local port the call wrote.
struct AsOutPort {
  static void Put(Line& line, const std::uint16_t* port) {
    if (port == nullptr) {
      line.Raw("null");
      return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "&%u", static_cast<unsigned>(*port));
    line.Raw(text);
  }
};
// A device of a state list, by its id.
struct AsStateItem {
  static void Put(Line& line, const NpcDnpDevStateItem* item) {
    if (item == nullptr) {
      line.Raw("null");
      return;
    }
    line.BeginRecord().FieldText("id", item->deviceId, sizeof item->deviceId).EndRecord();
  }
};

}  // namespace netsdk_trace

using netsdk_trace::AsOutPort;
using netsdk_trace::AsStateItem;
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_CreateDevNetPortServer, AsText, AsInt, AsText, AsSecret, AsInt)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_CheckSrvConnState, AsHandle)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_AddPortByChNo, AsHandle, AsText, AsInt, AsOutPort, AsInt)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_DelPort, AsHandle, AsInt)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_DevState_ClearList, AsHandle)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_DevState_AddDev, AsHandle, AsStateItem)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_DevState_RequQueryDevState, AsHandle, AsOutInt, AsInt)
KVSDK_TRACED_PLAIN(NPC_F_MPI_MON_DNP_DevState_GetDevState, AsHandle, AsStateItem, AsOutInt)

// The best server's address and port are shown once the call succeeded, else as ptr / null.
inline int NPC_F_MPI_MON_DNP_GetBestSrv(const char* serverAddress, std::uint16_t serverPort, char* bestAddress,
                                        int* bestPort) {
  if (!kvs::trace::VendorCallsOn()) return ::NPC_F_MPI_MON_DNP_GetBestSrv(serverAddress, serverPort, bestAddress, bestPort);
  const std::int64_t start = kvs::trace::NowMicros();
  const int result = ::NPC_F_MPI_MON_DNP_GetBestSrv(serverAddress, serverPort, bestAddress, bestPort);
  const long long value = result;
  kvs::trace::Line line(kKvsdkTrace, "NPC_F_MPI_MON_DNP_GetBestSrv");
  line.Str(serverAddress).Int(serverPort);
  if (result == 0 && bestAddress != nullptr && bestPort != nullptr) {
    char best[40];
    std::snprintf(best, sizeof best, "&\"%.31s\"", bestAddress);
    line.Raw(best).OutInt(bestPort);
  } else {
    line.Ptr(bestAddress != nullptr).Ptr(bestPort != nullptr);
  }
  line.Finish(&value, kvs::trace::NowMicros() - start);
  return result;
}

// The length the call wrote into its 4-byte block, once it answered one.
inline int NPC_F_MPI_MON_DNP_GetLogData(int maxLength, void* block, char* text, int waitMs) {
  if (!kvs::trace::VendorCallsOn()) return ::NPC_F_MPI_MON_DNP_GetLogData(maxLength, block, text, waitMs);
  const std::int64_t start = kvs::trace::NowMicros();
  const int result = ::NPC_F_MPI_MON_DNP_GetLogData(maxLength, block, text, waitMs);
  const long long value = result;
  kvs::trace::Line line(kKvsdkTrace, "NPC_F_MPI_MON_DNP_GetLogData");
  line.Int(maxLength);
  if (block != nullptr && result >= 0) {
    std::int32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    line.OutInt(&length);
  } else {
    line.Ptr(block != nullptr);
  }
  line.Ptr(text != nullptr).Int(waitMs);
  line.Finish(&value, kvs::trace::NowMicros() - start);
  return result;
}

#undef KVSDK_TRACED_PLAIN
#undef KVSDK_TRACED

}  // namespace traced
