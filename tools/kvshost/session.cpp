#include "tools/kvshost/session.h"

#include "tools/kvshost/alarms.h"

namespace kvshost {

Session::~Session() { Close(); }

void Session::Init() {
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
    m_undo.pop_back();
    try {
      undo();
    } catch (const Failure& failure) {
      m_out.Warn(failure.Text());
      ok = false;
    }
  }
  if (m_login != 0) {
    int login = m_login;
    m_login = 0;
    if (m_adapter.api().Kvs_Logout != nullptr && !m_adapter.api().Kvs_Logout(login)) {
      m_out.Warn(QStringLiteral("Kvs_Logout(%1) returned false").arg(login));
      ok = false;
    }
  }
  if (m_initCalled) {
    m_initCalled = false;
    if (m_adapter.api().Kvs_UnInitSDK != nullptr) m_adapter.api().Kvs_UnInitSDK();
  }
  return ok;
}

int Session::Finish() { return Close() ? kExitOk : kExitFailed; }

}  // namespace kvshost
