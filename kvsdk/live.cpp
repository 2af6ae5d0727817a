// Live view, key frame and talk. Every stream gets the core's stream trampoline attached; the
// trampoline forwards each data block to the host's RealDataCallback through the stream table.
// Talk and key frames pass their arguments to the vendor library; a talk's handle is kept for the
// shut-down.
#include <cstdio>

#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace {

constexpr int kP2PLiveWaitMs = 10000;  // live view of a device reached by P2P

// Kvs_StartRealPlay: stream types 2, 3 and 4 are the sub stream, every other value the main one.
int LiveSelector(int streamType) {
  return streamType >= KVS_STREAM_SUB && streamType <= KVS_STREAM_SUB_4 ? kNetStreamSub : kNetStreamMain;
}

// Kvs_MakeKeyFrame: 0 and 1 are the main stream, every other value the sub stream.
int KeyFrameSelector(int streamType) {
  return streamType == KVS_STREAM_MAIN || streamType == KVS_STREAM_MAIN_1 ? kNetStreamMain : kNetStreamSub;
}

// A bool answer of this adapter is the low byte of the vendor's answer.
bool LowByte(int answer) { return static_cast<uint8_t>(answer) != 0; }

bool EndTalk(int talk) { return LowByte(traced::NetSdk_StopVoiceCom(talk)); }

}  // namespace

int KVS_STDCALL SDKKvConnect::RealDataTrampoline(int streamHandle, NetRealData* data, void* user) {
  if (user == nullptr || data == nullptr) return 1;
  if (kvs::trace::VendorCallsOn())  // the trace counts the block; it formats only now and then
    kvs::trace::StreamBlock(traced::kKvsdkTrace, traced::kKvsdkRealData, streamHandle, data->dataType,
                            static_cast<std::uint32_t>(data->length));
  // One lookup in the stream table, which takes no lock; the host is called with the copy.
  // Nothing here allocates.
  RealDataSink sink;
  if (!static_cast<SDKKvConnect*>(user)->FindStream(streamHandle, &sink)) return 1;
  if (sink.callback != nullptr && sink.user != nullptr)
    sink.callback(streamHandle, data->dataType, data->data, data->length, sink.user);
  return 1;
}

int SDKKvConnect::StartRealPlay(int loginHandle, int channel, int streamType, int, RealDataCallback callback,
                                void* user, int* errorCode) {
  std::fputs("ConnectChanel\n", stdout);
  const NetLiveRequest request{channel, LiveSelector(streamType), {0, 0}};
  GoolinkInfo record;
  const int waitMs = FindGoolinkInfoByLogin(loginHandle, &record) == 0 ? kP2PLiveWaitMs : 0;
  const int stream = traced::NetSdk_RealPlay(loginHandle, &request, waitMs);
  if (stream == 0) {
    if (errorCode != nullptr) *errorCode = traced::NetSdk_GetLastError();
    return 0;
  }
  // The entry is stored before the trampoline is attached, so that the first blocks find it.
  // A stream the trampoline cannot be attached to would never deliver to the host: it is closed
  // again and the start fails with the vendor's error, as a refused RealPlay does.
  StoreStream(stream, RealDataSink{callback, user});
  if (traced::NetSdk_SetRealDataCallback(stream, &SDKKvConnect::RealDataTrampoline, this) == 0) {
    const int error = traced::NetSdk_GetLastError();
    RemoveStream(stream);
    traced::NetSdk_StopRealPlay(stream);
    if (errorCode != nullptr) *errorCode = error;
    return 0;
  }
  // A shut-down began while the stream was opened (it may even be open in a restarted library,
  // with this core as its user value): closed again here, unless the shut-down's own detaching
  // took it first.
  if (Closing()) {
    if (TakeStream(stream)) {
      traced::NetSdk_RemoveRealDataCallback(stream, &SDKKvConnect::RealDataTrampoline, this);
      traced::NetSdk_StopRealPlay(stream);
    }
    return 0;
  }
  return stream;
}

bool SDKKvConnect::StopRealPlay(int streamHandle, int, int) {
  // Once the trampoline is detached, the vendor library runs no block of this stream through it.
  if (traced::NetSdk_RemoveRealDataCallback(streamHandle, &SDKKvConnect::RealDataTrampoline, this) == 0) return false;
  if (traced::NetSdk_StopRealPlay(streamHandle) == 0) return false;  // the entry stays: a later stop can retry
  RemoveStream(streamHandle);
  return true;
}

bool SDKKvConnect::MakeKeyFrame(int loginHandle, int channel, int streamType) {
  return LowByte(traced::NetSdk_MakeKeyFrame(loginHandle, channel, KeyFrameSelector(streamType)));
}

int SDKKvConnect::StartTalk(int loginHandle, int, TalkDataCallback callback, void* user) {
  return KeepOpened(kvsdk::ObjectKind::kTalk,
                    traced::NetSdk_StartVoiceCom(loginHandle, reinterpret_cast<NetVoiceDataCallback>(callback), user),
                    loginHandle, &EndTalk);
}

bool SDKKvConnect::StopTalk(int talkHandle, int) {
  // The answer is the low byte of the vendor's, as for every bool answer of this adapter.
  return m_objects.Stop(kvsdk::ObjectKind::kTalk, talkHandle, &EndTalk);
}

bool SDKKvConnect::SendTalkData(int talkHandle, const uint8_t* data, int length) {
  if (data == nullptr && length > 0) return false;  // nothing to read the audio from
  return traced::NetSdk_VoiceComSendData(talkHandle, data, length) != 0;
}

int SDKKvConnect::AudioEnableSend(int handle, uint8_t enable) { return traced::NetSdk_AudioEnableSend(handle, enable); }
