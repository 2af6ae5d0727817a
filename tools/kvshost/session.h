// One command's life with an adapter, in the order a host keeps: Kvs_InitSDK, callbacks,
// Kvs_LoginDevice, the work, then stop everything still open, Kvs_Logout, Kvs_UnInitSDK.
#pragma once

#include <functional>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/output.h"

namespace kvshost {

class AlarmLog;

// The adapter tag kvshost hands to Kvs_InitSDK; the adapters copy it into every DevSearchInfo.
inline constexpr int kHostAdapterTag = 77;

class Session {
 public:
  Session(Adapter& adapter, Output& out) : m_adapter(adapter), m_out(out) {}
  // Closes whatever is still open (warnings for what fails), also when a step threw.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Kvs_InitSDK; Failure when it answers false.
  void Init();
  // Kvs_SetMessageCallback kinds 0 and 3 into log, which must outlive the session.
  void ListenForAlarms(AlarmLog& log);
  // Kvs_LoginDevice; Failure with the adapter's error code when it answers 0.
  void Login(const DeviceTarget& target);

  // Kvs_Logout of the current login; Failure when it answers false (the login is gone either way).
  void Logout();
  // Kvs_UnInitSDK, once Init was called.
  void UnInit();

  int login() const { return m_login; }
  bool initialised() const { return m_initCalled; }
  const DevLoginInfo& info() const { return m_info; }
  Adapter& adapter() { return m_adapter; }

  // Something to undo before logout (stop a stream, a playback, a download). Undo steps run
  // last-registered first; one that throws Failure is reported and the others still run.
  void Defer(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

  // Runs the undo steps, logs out, uninitialises; answers kExitOk or kExitFailed.
  int Finish();

 private:
  bool Close();

  Adapter& m_adapter;
  Output& m_out;
  bool m_initCalled = false;
  int m_login = 0;
  DevLoginInfo m_info{};
  std::vector<std::function<void()>> m_undo;
};

// A login error argument the adapter did not write keeps this value.
inline constexpr int kErrorNotWritten = -0x7FFFFFFF;

}  // namespace kvshost
