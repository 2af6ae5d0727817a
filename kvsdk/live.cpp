// Live view, key frame and talk.
#include "kvsdk/core.h"

// Not built yet: every operation of this area answers its failure value until it is written.
int SDKKvConnect::StartRealPlay(int, int, int, int, RealDataCallback, void*, int*) { return 0; }
bool SDKKvConnect::StopRealPlay(int, int, int) { return false; }
bool SDKKvConnect::MakeKeyFrame(int, int, int) { return false; }
int SDKKvConnect::StartTalk(int, int, TalkDataCallback, void*) { return 0; }
bool SDKKvConnect::StopTalk(int, int) { return false; }
bool SDKKvConnect::SendTalkData(int, const uint8_t*, int) { return false; }
int SDKKvConnect::AudioEnableSend(int, uint8_t) { return -1; }
