// Every call of hcsdk into HCNetSDK and Sadp, wrapped for the vendor-call trace
// (common/vendor_trace.h): traced::NET_DVR_<Operation> and traced::SADP_<Operation> stand where
// the library's functions stood, with the same signatures and calling convention. The table below
// names, per operation, how the trace line shows each argument; the line form is that of the
// stand-ins' journal (docs/simulator.md), so that the two can be compared line by line.
#pragma once

#include <cstdio>

#include "common/vendor_trace.h"
#include "hcsdk/vendor/hcnetsdk.h"
#include "hcsdk/vendor/sadp.h"

namespace traced {
namespace hcnet_trace {

inline constexpr char kAdapter[] = "hcsdk";
inline constexpr char kRealDataPath[] = "RealData";
inline constexpr char kPlayDataPath[] = "PlayData";
using kvs::trace::AsHex;
using kvs::trace::AsInt;
using kvs::trace::AsPtr;
using kvs::trace::AsSecret;
using kvs::trace::AsText;
using kvs::trace::Line;

inline void PutTime(Line& line, const NET_DVR_TIME* time) {
  if (time == nullptr) {
    line.Raw("null");
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "{%04u-%02u-%02u %02u:%02u:%02u}", static_cast<unsigned>(time->dwYear),
                static_cast<unsigned>(time->dwMonth), static_cast<unsigned>(time->dwDay),
                static_cast<unsigned>(time->dwHour), static_cast<unsigned>(time->dwMinute),
                static_cast<unsigned>(time->dwSecond));
  line.Raw(text);
}

struct AsTime {
  static void Put(Line& line, const NET_DVR_TIME* time) { PutTime(line, time); }
};
struct AsClientInfo {
  static void Put(Line& line, const NET_DVR_CLIENTINFO* info) {
    if (info == nullptr) {
      line.Raw("null");
      return;
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "0x%x", static_cast<unsigned>(info->lLinkMode));
    line.BeginRecord().FieldInt("lChannel", info->lChannel).FieldRaw("lLinkMode", mode);
    line.FieldRaw("hPlayWnd", info->hPlayWnd == nullptr ? "null" : "ptr");
    if (info->sMultiCastIP == nullptr)
      line.FieldRaw("sMultiCastIP", "null");
    else
      line.FieldText("sMultiCastIP", info->sMultiCastIP, 64);
    line.EndRecord();
  }
};

template <auto Fn, const char* Name, typename... Put>
using Call = kvs::trace::VendorCall<Fn, kAdapter, Name, Put...>;

#define HCSDK_TRACED(symbol, ...)                 \
  inline constexpr char k_##symbol[] = #symbol; \
  inline constexpr auto symbol = &hcnet_trace::Call<&::symbol, k_##symbol, ##__VA_ARGS__>::Call;

}  // namespace hcnet_trace

// Both adapters' tables may be seen together (tests): names here are the library's own or
// carry its name.
using hcnet_trace::AsClientInfo;
using hcnet_trace::AsTime;
using kvs::trace::AsHex;
using kvs::trace::AsInt;
using kvs::trace::AsPtr;
using kvs::trace::AsSecret;
using kvs::trace::AsText;
inline constexpr const char* kHcsdkTrace = hcnet_trace::kAdapter;         // the lines' prefix
inline constexpr const char* kHcsdkRealData = hcnet_trace::kRealDataPath;  // the live data path
inline constexpr const char* kHcsdkPlayData = hcnet_trace::kPlayDataPath;  // the playback data path

// ---- Start-up and shut-down
HCSDK_TRACED(NET_DVR_Init)
HCSDK_TRACED(NET_DVR_Cleanup)
HCSDK_TRACED(NET_DVR_SetConnectTime, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_SetReconnect, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_GetLastError)

// ---- Login and alarms
HCSDK_TRACED(NET_DVR_Login_V30, AsText, AsInt, AsText, AsSecret, AsPtr)
HCSDK_TRACED(NET_DVR_Logout, AsInt)
HCSDK_TRACED(NET_DVR_SetupAlarmChan, AsInt)
HCSDK_TRACED(NET_DVR_CloseAlarmChan, AsInt)
HCSDK_TRACED(NET_DVR_SetDVRMessageCallBack, AsPtr, AsPtr)

// ---- Live view, key frames and talk
HCSDK_TRACED(NET_DVR_RealPlay_V30, AsInt, AsClientInfo, AsPtr, AsPtr, AsInt)
HCSDK_TRACED(NET_DVR_MakeKeyFrame, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_MakeKeyFrameSub, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_StartVoiceCom, AsInt, AsPtr, AsPtr)
HCSDK_TRACED(NET_DVR_StopVoiceCom, AsInt)
HCSDK_TRACED(NET_DVR_VoiceComSendData, AsInt, AsPtr, AsInt)

// The data paths' summaries end with their stops.
inline constexpr char k_NET_DVR_StopRealPlay[] = "NET_DVR_StopRealPlay";
inline BOOL HCNET_CALL NET_DVR_StopRealPlay(LONG lRealHandle) {
  const BOOL result = hcnet_trace::Call<&::NET_DVR_StopRealPlay, k_NET_DVR_StopRealPlay, AsInt>::Call(lRealHandle);
  if (kvs::trace::VendorCallsOn()) kvs::trace::StreamEnd(kHcsdkTrace, kHcsdkRealData, lRealHandle);
  return result;
}
inline constexpr char k_NET_DVR_StopPlayBack[] = "NET_DVR_StopPlayBack";
inline BOOL HCNET_CALL NET_DVR_StopPlayBack(LONG lPlayHandle) {
  const BOOL result = hcnet_trace::Call<&::NET_DVR_StopPlayBack, k_NET_DVR_StopPlayBack, AsInt>::Call(lPlayHandle);
  if (kvs::trace::VendorCallsOn()) kvs::trace::StreamEnd(kHcsdkTrace, kHcsdkPlayData, lPlayHandle);
  return result;
}

// ---- PTZ
HCSDK_TRACED(NET_DVR_PTZControl, AsInt, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_PTZControlWithSpeed, AsInt, AsInt, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_PTZPreset, AsInt, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_PTZCruise, AsInt, AsInt, AsInt, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_PTZTrack, AsInt, AsInt)
HCSDK_TRACED(NET_DVR_GetPTZCruise, AsInt, AsInt, AsInt, AsPtr)

// ---- File search, playback and download
HCSDK_TRACED(NET_DVR_FindFile, AsInt, AsInt, AsInt, AsTime, AsTime)
HCSDK_TRACED(NET_DVR_FindNextFile_V30, AsInt, AsPtr)
HCSDK_TRACED(NET_DVR_FindClose_V30, AsInt)
HCSDK_TRACED(NET_DVR_PlayBackByName, AsInt, AsText, AsPtr)
HCSDK_TRACED(NET_DVR_PlayBackByTime, AsInt, AsInt, AsTime, AsTime, AsPtr)
HCSDK_TRACED(NET_DVR_SetPlayDataCallBack_V40, AsInt, AsPtr, AsPtr)
HCSDK_TRACED(NET_DVR_PlayBackControl, AsInt, AsInt, AsInt, AsPtr)
HCSDK_TRACED(NET_DVR_PlayBackControl_V40, AsInt, AsInt, AsPtr, AsInt, AsPtr, AsPtr)
HCSDK_TRACED(NET_DVR_GetFileByName, AsInt, AsText, AsText)
HCSDK_TRACED(NET_DVR_GetDownloadPos, AsInt)
HCSDK_TRACED(NET_DVR_StopGetFile, AsInt)

// ---- Configuration: the device clock by its time, other blocks as ptr
inline constexpr char k_NET_DVR_SetDVRConfig[] = "NET_DVR_SetDVRConfig";
inline BOOL HCNET_CALL NET_DVR_SetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpInBuffer,
                                            DWORD dwInBufferSize) {
  if (!kvs::trace::VendorCallsOn()) return ::NET_DVR_SetDVRConfig(lUserID, dwCommand, lChannel, lpInBuffer, dwInBufferSize);
  const std::int64_t start = kvs::trace::NowMicros();
  const BOOL result = ::NET_DVR_SetDVRConfig(lUserID, dwCommand, lChannel, lpInBuffer, dwInBufferSize);
  const long long value = result;
  kvs::trace::Line line(kHcsdkTrace, k_NET_DVR_SetDVRConfig);
  line.Int(lUserID).Int(dwCommand).Int(lChannel);
  if (lpInBuffer != nullptr && dwCommand == NET_DVR_SET_TIMECFG && dwInBufferSize == sizeof(NET_DVR_TIME))
    hcnet_trace::PutTime(line, static_cast<const NET_DVR_TIME*>(lpInBuffer));
  else
    line.Ptr(lpInBuffer != nullptr);
  line.Int(dwInBufferSize);
  line.Finish(&value, kvs::trace::NowMicros() - start);
  return result;
}

// ---- LAN discovery (Sadp)
HCSDK_TRACED(SADP_Start_V30, AsPtr, AsInt, AsPtr)
HCSDK_TRACED(SADP_SetAutoRequestInterval, AsInt)
HCSDK_TRACED(SADP_Stop)

#undef HCSDK_TRACED

}  // namespace traced
