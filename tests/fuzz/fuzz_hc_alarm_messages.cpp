// hcsdk's decoding of the library's alarm messages on arbitrary input: the input picks the
// message command (the two alarm records, or any other), the sender address (a logged-in device,
// another text, none) and a length up to the record it hands over, which is the rest of the
// input in a heap block of exactly that size. The host must get one well-formed message for a
// known sender and nothing for an unknown one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "contract/kvs_exports.h"
#include "hcsdk/core.h"
#include "sim/core/sim_control.h"

namespace {

constexpr const char* kNvr = "192.0.2.20";

struct Host {
  int calls = 0;
  int login = 0;
  int code = -1;
  int count = 0;
  uint8_t states[KVS_MSG_CHANNEL_COUNT] = {};
};
Host s_host;

void KVS_CALLBACK OnMessage(int login, int code, const uint8_t* states, int count, void*) {
  ++s_host.calls;
  s_host.login = login;
  s_host.code = code;
  s_host.count = count;
  if (states != nullptr && count == KVS_MSG_CHANNEL_COUNT) std::memcpy(s_host.states, states, sizeof s_host.states);
}

// The adapter started, the NVR logged in (number 1000) and the host's message callback set.
SDKHIKConnect* Core() {
  static SDKHIKConnect* core = [] {
    Kvs_InitSDK(4);
    DevLoginInfo info{};
    int error = 0;
    if (Kvs_LoginDevice(kNvr, 8000, "admin", "12345", &info, &error, 0) != 1000) std::abort();
    Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&OnMessage), nullptr);
    return SDKHIKConnect::Instance();
  }();
  return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  SDKHIKConnect* core = Core();
  const LONG commands[] = {COMM_ALARM, COMM_ALARM_V30, static_cast<LONG>(data[0]) << 8, -1};
  const LONG command = commands[data[0] % 4];
  std::string other(reinterpret_cast<const char*>(data + 3), std::min<size_t>(size - 3, 40));
  const char* senders[] = {kNvr, other.c_str(), nullptr, "192.0.2.21"};
  const char* sender = senders[data[1] % 4];

  std::vector<char> record(data + 3, data + size);  // exactly what the library hands over
  const DWORD length = data[2] % 8 == 0 ? 0 : static_cast<DWORD>(record.size());
  std::vector<char> address = sender != nullptr ? std::vector<char>(sender, sender + std::strlen(sender) + 1)
                                                : std::vector<char>();

  s_host = Host{};
  SDKHIKConnect::MessageTrampoline()(command, sender != nullptr ? address.data() : nullptr,
                                     record.empty() ? nullptr : record.data(), length, core);
  const bool known = sender != nullptr && std::strcmp(sender, kNvr) == 0;
  if (s_host.calls != (known ? 1 : 0)) std::abort();
  if (known && (s_host.login != 1000 || s_host.count != KVS_MSG_CHANNEL_COUNT || s_host.code < 0 || s_host.code > 13))
    std::abort();
  return 0;
}
