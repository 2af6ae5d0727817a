// Live view, key frames and talk.
#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::HandlePool;

namespace {

// lLinkMode of a host stream type: 2, 3 and 4 ask for the sub stream, every other the main one.
// Talk handle <-> vendor voice handle, wrapping like the 32-bit registers they live in.
int32_t TalkHandleOf(LONG voice) { return static_cast<int32_t>(static_cast<uint32_t>(voice) + 1u); }
LONG VoiceHandleOf(int32_t talk) { return static_cast<LONG>(static_cast<uint32_t>(talk) - 1u); }

// Clears the liveHandles slot a view was recorded in, if it still holds the view's vendor handle.
// Called under the stream lock.
void ForgetSlot(const hcsdk::RealPlayContext& context, int32_t liveHandle) {
  auto record = context.login.lock();
  if (!record || context.slot < 0) return;
  int32_t& slot = record->liveHandles[static_cast<size_t>(context.slot)];
  if (slot == liveHandle) slot = hcsdk::kEmptySlot;
}

LONG LinkModeFor(int32_t streamType) {
  bool sub = streamType >= KVS_STREAM_SUB && streamType <= KVS_STREAM_SUB_4;
  return static_cast<LONG>(sub ? NET_DVR_LINKMODE_SUBSTREAM : NET_DVR_LINKMODE_MAIN_TCP);
}

}  // namespace

// The view's number and context exist before the vendor opens the stream, and the context is the
// user value the library hands back with every block: blocks the library delivers before
// NET_DVR_RealPlay_V30 has returned (the stream header among them) reach the host under the number
// the start is about to return.
int32_t SDKHIKConnect::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t /*unused*/,
                                     RealDataCallback callback, void* user, int* error) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return 0;
  auto record = FindLogin(loginId);

  int32_t number = m_ports.GetFreePort();
  if (number == 0) return 0;  // no number to reach a view by: nothing is opened
  auto context = std::make_unique<hcsdk::RealPlayContext>();
  context->callback = callback;
  context->user = user;
  context->port = number;
  bool recorded = record && channel >= 0 && channel < hcsdk::kLiveSlots;
  if (recorded) {
    context->login = record;
    context->slot = channel;
  }

  NET_DVR_CLIENTINFO clientInfo{};
  clientInfo.lChannel = hcsdk::MapChannelIn(record.get(), channel, hcsdk::ChannelUse::kLiveView);
  clientInfo.lLinkMode = LinkModeFor(streamType);
  clientInfo.hPlayWnd = nullptr;
  clientInfo.sMultiCastIP = nullptr;
  LONG liveHandle = traced::NET_DVR_RealPlay_V30(loginId, &clientInfo, &SDKHIKConnect::OnVendorRealData, context.get(), 1);
  if (liveHandle < 0) {
    m_ports.ReleasePort(number);  // the library never delivers for a refused open: the context goes
    if (error != nullptr) *error = KVS_ERR_LIVE_REFUSED;
    return 0;
  }
  m_ports.BindPort(liveHandle, number, HandleKind::kLive);
  hcsdk::RealPlayContext* view = context.get();
  {
    kvs::MutexLocker lock(&m_streamMutex);
    std::unique_ptr<hcsdk::RealPlayContext>& entry = m_realPlayMap[liveHandle];
    // An entry under this vendor handle belongs to a view whose stop has closed it at the vendor
    // but not yet reached this table: the vendor has already handed the handle on to this view,
    // possibly while its stop still waits for a block in delivery to that view's context. The
    // context is left to that stop.
    if (entry) {
      ForgetSlot(*entry, liveHandle);
      m_displacedViews.push_back(std::move(entry));
    }
    if (recorded) record->liveHandles[static_cast<size_t>(channel)] = liveHandle;
    entry = std::move(context);
  }
  // A shut-down began while the view was opened (it may even be open in a restarted library, with
  // this core as its user value): closed again here. Until the start returns neither a stop nor
  // the shut-down's detaching takes the view (it is still opening).
  std::unique_ptr<hcsdk::RealPlayContext> undone;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    if (Closing()) {
      undone = TakeLiveContext(liveHandle, view);
    } else {
      view->opening = false;  // from here on the host's stop of the number may take it
      view = nullptr;
    }
  }
  if (view != nullptr) {
    if (undone) CloseView(liveHandle, std::move(undone));
    m_ports.UnbindPort(number);
    m_ports.ReleasePort(number);
    return 0;
  }
  return number;
}

// The stop claims the view before it calls the library, and only the claiming stop calls it: the
// library gives the vendor handle up as its stop begins, so a second stop of the same number (a
// stop from the view's own block while the host's thread stops it too, a stale number) would
// otherwise reach whichever view was handed the handle meanwhile. The context is found again by
// its identity once the library's stop of its own vendor handle has returned, in the table or
// among the displaced views, and freed only then.
bool SDKHIKConnect::StopRealPlay(int32_t live, int32_t /*unused2*/, int32_t /*unused3*/) {
  int32_t liveHandle = m_ports.PortToHandle(live, HandleKind::kLive);
  if (liveHandle == HandlePool::kNotBound) return false;
  hcsdk::RealPlayContext* view = nullptr;
  bool displaced = false;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    auto it = m_realPlayMap.find(liveHandle);
    if (it != m_realPlayMap.end() && it->second->port == live) {
      view = it->second.get();
    } else {
      for (const auto& other : m_displacedViews)
        if (other->port == live) {
          view = other.get();
          displaced = true;
          break;
        }
    }
    // Opening: the host holds no such number yet. Stopping: another stop is under way and answers.
    if (view == nullptr || view->opening || view->stopping) return false;
    view->stopping = true;
  }
  // A displaced view nobody stopped was closed by the library itself, which gave its handle to a
  // newer view: no vendor call, that handle is no longer this view's.
  if (!displaced && traced::NET_DVR_StopRealPlay(liveHandle) == 0) {
    kvs::MutexLocker lock(&m_streamMutex);
    view->stopping = false;  // still open: everything stays
    return false;
  }
  std::unique_ptr<hcsdk::RealPlayContext> context;
  {
    kvs::MutexLocker lock(&m_streamMutex);
    context = TakeLiveContext(liveHandle, view);
  }
  m_ports.UnbindPort(live);
  m_ports.ReleasePort(live);
  return true;
}

std::unique_ptr<hcsdk::RealPlayContext> SDKHIKConnect::TakeLiveContext(LONG liveHandle,
                                                                         const hcsdk::RealPlayContext* view) {
  std::unique_ptr<hcsdk::RealPlayContext> context;
  auto it = m_realPlayMap.find(liveHandle);
  if (it != m_realPlayMap.end() && it->second.get() == view) {
    context = std::move(it->second);
    m_realPlayMap.erase(it);
    ForgetSlot(*context, liveHandle);  // a displaced view's slot was given up when it was displaced
    return context;
  }
  for (auto displaced = m_displacedViews.begin(); displaced != m_displacedViews.end(); ++displaced)
    if (displaced->get() == view) {
      context = std::move(*displaced);
      m_displacedViews.erase(displaced);
      break;
    }
  return context;
}

// The data path: the view comes from the user pointer, whose fields never change once the stream
// is open (but for the callback, cleared when a view that cannot be stopped is retired); the host
// is called with the vendor's buffer. No lock, no lookup, nothing allocated.
// The context lives until the vendor's stop has returned, after which the library calls no more;
// nothing of it is touched once the host's callback has been entered (the host may stop the view
// from there).
void HCNET_CALLBACK SDKHIKConnect::OnVendorRealData(LONG liveHandle, DWORD dataType, BYTE* block, DWORD size,
                                                    void* user) {
  if (kvs::trace::VendorCallsOn())  // the trace counts the block; it formats only now and then
    kvs::trace::StreamBlock(traced::kHcsdkTrace, traced::kHcsdkRealData, liveHandle, dataType, size);
  const auto* view = static_cast<const hcsdk::RealPlayContext*>(user);
  if (view == nullptr) return;
  RealDataCallback callback = view->callback.load(std::memory_order_relaxed);
  void* hostUser = view->user;
  int32_t port = view->port;
  if (callback != nullptr) callback(port, static_cast<int>(dataType), block, static_cast<int>(size), hostUser);
}

// The channel goes to the vendor as the host gave it.
bool SDKHIKConnect::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return false;
  bool main = streamType == KVS_STREAM_MAIN || streamType == KVS_STREAM_MAIN_1;
  return (main ? traced::NET_DVR_MakeKeyFrame(loginId, channel) : traced::NET_DVR_MakeKeyFrameSub(loginId, channel)) != 0;
}

// Talk handles are the vendor voice handle plus one (0 means failure); the host's voice
// callback, which has the vendor's voice-data shape, goes to the vendor unchanged.
int32_t SDKHIKConnect::StartTalk(int32_t login, int32_t /*unused*/, TalkDataCallback callback, void* user) {
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return 0;
  LONG voice = traced::NET_DVR_StartVoiceCom(loginId, reinterpret_cast<VOICEDATACALLBACK>(callback), user);
  if (voice < 0) return 0;
  if (Closing()) {  // opened while the shut-down began: nobody would stop it
    traced::NET_DVR_StopVoiceCom(voice);
    return 0;
  }
  return TalkHandleOf(voice);
}

bool SDKHIKConnect::StopTalk(int32_t talk, int32_t /*unused*/) { return traced::NET_DVR_StopVoiceCom(VoiceHandleOf(talk)) != 0; }

bool SDKHIKConnect::SendTalkData(int32_t talk, const uint8_t* data, int32_t length) {
  if (data == nullptr && length > 0) return false;  // nothing to read the audio from
  return traced::NET_DVR_VoiceComSendData(VoiceHandleOf(talk), data, static_cast<DWORD>(length)) != 0;
}
