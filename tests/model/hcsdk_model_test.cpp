// hcsdk against its model: random sequences of every export over the hostile stand-ins
// (model_support.h), shrunk and printed on failure.
#include "model_support.h"

bool HcSdk_MouseClick(KvsLong loginHandle, void* clickRecord);  // exported under its decorated name

namespace model {

const AdapterInfo kAdapter = {{"192.0.2.20", "192.0.2.21"}, 8000, "12345", {8, 1}, {"hcnvr", "hcipc"}, false, true};
const char* const kTransferKinds[] = {"HCNetSDK.stream", "HCNetSDK.voice", "HCNetSDK.playback", "HCNetSDK.download",
                                      "HCNetSDK.find"};
const int kTransferKindCount = 5;
const char* const kCleanupCall = "NET_DVR_Cleanup(";

const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = [] {
    std::vector<Op> all = SharedOps();
    all.push_back({"KVS_MouseClick", kLogin, NoEffect, [](const Model&, const Model&, Sut& sut, const Args& args) {
                     uint8_t click[64] = {};
                     RC_ASSERT(!HcSdk_MouseClick(LoginHandle(sut, args), click));  // hcsdk refuses it always
                   }});
    return all;
  }();
  return ops;
}

}  // namespace model

TEST(HcsdkModel, RandomSequencesOfEveryExportMatchTheModel) { model::CheckSequences("hcsdk"); }
