/*
 * Starts the vendor library, hooks up alarm callbacks, logs in, and takes all of it down again in
 * reverse order. The setup steps leave their marks in m_initCalled, m_login and m_undo, and Close
 * reads these to see what is left to end. Each mark is cleared before its adapter call, so Finish
 * can close explicitly and the destructor can close again without repeating a step.
 */
#include "tools/kvshost/session.h"

#include "tools/kvshost/alarms.h"

namespace kvshost {

Session::~Session() { Close(); }

void Session::Init() {
  // Set before the call, so that Kvs_UnInitSDK also runs when Kvs_InitSDK answers false.
  m_initCalled = true;
  if (!KVSHOST_NEED(m_adapter, Kvs_InitSDK)(kHostAdapterTag))
    throw Failure(QStringLiteral("Kvs_InitSDK"), QStringLiteral("returned false: the vendor library did not start"));
}

void Session::ListenForAlarms(AlarmLog& log) {
  auto setCallback = KVSHOST_NEED(m_adapter, Kvs_SetMessageCallback);
  setCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&AlarmLog::OnMessage), &log);
  setCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&AlarmLog::OnEvent), &log);
}

void Session::Login(const DeviceTarget& target) {
  m_info = DevLoginInfo{};
  // The sentinel tells a code the adapter wrote, 0 included, from one it never wrote.
  int error = kErrorNotWritten;
  int handle = KVSHOST_NEED(m_adapter, Kvs_LoginDevice)(target.address.c_str(), target.port, target.user.c_str(),
                                                        target.password.c_str(), &m_info, &error, target.loginType);
  if (handle == KVS_INVALID_HANDLE) {
    if (error == kErrorNotWritten)
      throw Failure(QStringLiteral("Kvs_LoginDevice"), QStringLiteral("returned 0 and wrote no error code"));
    throw Failure(QStringLiteral("Kvs_LoginDevice"), QStringLiteral("returned 0"), error);
  }
  m_login = handle;
}

bool Session::Close() {
  bool ok = true;
  while (!m_undo.empty()) {
    auto undo = std::move(m_undo.back());
    // Removed before it runs, so a step that throws is not tried again.
    m_undo.pop_back();
    try {
      undo();
    } catch (const Failure& failure) {
      m_out.Warn(failure.Text());
      ok = false;
    }
  }
  try {
    Logout();
  } catch (const Failure& failure) {
    m_out.Warn(failure.Text());
    ok = false;
  }
  try {
    UnInit();
  } catch (const Failure& failure) {
    m_out.Warn(failure.Text());
    ok = false;
  }
  return ok;
}

void Session::Logout() {
  if (m_login == 0) return;
  const int login = m_login;
  m_login = 0;
  if (!KVSHOST_NEED(m_adapter, Kvs_Logout)(login))
    throw Failure(QStringLiteral("Kvs_Logout"), QStringLiteral("returned false for login %1").arg(login));
}

void Session::UnInit() {
  if (!m_initCalled) return;
  m_initCalled = false;
  KVSHOST_NEED(m_adapter, Kvs_UnInitSDK)();
}

int Session::Finish() { return Close() ? kExitOk : kExitFailed; }

}  // namespace kvshost
