// Pre-linking of the NetSdkModule stand-in. AddPreLink pre-links an address or device id of a
// device of the model (answer 0; -1 for one the model does not know); CheckPreLink answers 0 for
// a pre-linked one and -10000 for every other. Sim_Reset forgets them.
#include <mutex>
#include <set>

#include "sim/netsdk/prelink.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

constexpr int kNotPreLinked = -10000;

struct PreLinks {
  std::mutex mutex;
  std::set<std::string> linked;
};

PreLinks& prelinks() {
  static PreLinks* p = new PreLinks;  // never destroyed: callers' threads may outlive statics
  return *p;
}

const sim::Registration kRegistered = sim::AddResetHook([] {
  PreLinks& p = prelinks();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.linked.clear();
});

}  // namespace

bool IsPreLinked(const std::string& address) {
  PreLinks& p = prelinks();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.linked.count(address) != 0;
}

}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_CheckPreLink(const char* address) {
  sim::Call call("CheckPreLink");
  call.Str(address);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  return Answer(call, address != nullptr && netsdk::IsPreLinked(address) ? 0 : netsdk::kNotPreLinked);
}

int KVS_STDCALL NetSdk_AddPreLink(const char* address) {
  sim::Call call("AddPreLink");
  call.Str(address);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<int>(*fault));
  if (address == nullptr || !sim::FindDevice(netsdk::kFamily, address)) return Answer(call, -1);
  netsdk::PreLinks& p = netsdk::prelinks();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.linked.insert(address);
  }
  return Answer(call, 0);
}
