// hcsdk as a host loads it: bound by name at run time. KVS_MouseClick only under its decorated
// symbol, the refusing exports, and a fresh core after Kvs_UnInitSDK.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"

namespace {

#if defined(_WIN32)
void* OpenLibrary(const char* path) {
  // Dependencies are searched beside the library first, as a host loads an adapter.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
std::string OpenError() { return "LoadLibraryEx failed, error " + std::to_string(GetLastError()); }
#else
void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
std::string OpenError() { return dlerror(); }
#endif

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    m_handle = OpenLibrary(HCSDK_LIBRARY_PATH);
    ASSERT_NE(m_handle, nullptr) << OpenError();
  }
  // The library stays loaded, as a host keeps its adapter; its core goes as the host ends it.
  void TearDown() override {
    if (auto uninit = Bind<Kvs_UnInitSDK_Fn>("Kvs_UnInitSDK")) uninit();
  }
  template <class Fn>
  Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(FindSymbol(m_handle, name));
  }
  void* m_handle = nullptr;
};

TEST_F(Library, MouseClickResolvesOnlyByItsDecoratedSymbolAndRefuses) {
  EXPECT_EQ(FindSymbol(m_handle, "KVS_MouseClick"), nullptr);
  auto click = Bind<KVS_MouseClick_Fn>(KVS_HCSDK_MOUSECLICK_SYMBOL);
  ASSERT_NE(click, nullptr);
  uint8_t record[64];
  std::memset(record, 0x33, sizeof record);
  EXPECT_FALSE(click(1000, record));
  for (uint8_t b : record) ASSERT_EQ(b, 0x33);
  EXPECT_EQ(Sim_JournalCount(), 0);
}

TEST_F(Library, ConfigurationIoAndP2PExportsRefuseAndTouchNothing) {
  auto init = Bind<Kvs_InitSDK_Fn>("Kvs_InitSDK");
  auto login = Bind<Kvs_LoginDevice_Fn>("Kvs_LoginDevice");
  auto getConfig = Bind<Kvs_GetDevConfig_Fn>("Kvs_GetDevConfig");
  auto setConfig = Bind<Kvs_SetDevConfig_Fn>("Kvs_SetDevConfig");
  auto io = Bind<Kvs_IoControl_Fn>("Kvs_IoControl");
  auto p2p = Bind<KVS_InitP2PServerAddress_Fn>("KVS_InitP2PServerAddress");
  ASSERT_TRUE(init && login && getConfig && setConfig && io && p2p);
  ASSERT_TRUE(init(4));
  DevLoginInfo info{};
  int error = 0;
  ASSERT_EQ(login("192.0.2.20", 8000, "admin", "12345", &info, &error, 0), 1000);
  Sim_JournalClear();

  std::vector<uint8_t> condition(512, 0x44), record(4096, 0x55);
  char address[32] = "198.51.100.1";
  EXPECT_FALSE(getConfig(1000, 1, 0, condition.data(), record.data(), 0, 0, 1));
  EXPECT_FALSE(setConfig(1000, 1, 0, record.data(), 0, 1));
  EXPECT_FALSE(io(1000, 1, 1, 1));
  for (int type : {2, 3, 7}) EXPECT_FALSE(p2p(address, 6000, "user", "secret", type)) << type;
  EXPECT_EQ(condition, std::vector<uint8_t>(512, 0x44));
  EXPECT_EQ(record, std::vector<uint8_t>(4096, 0x55));
  EXPECT_STREQ(address, "198.51.100.1");
  EXPECT_EQ(Sim_JournalCount(), 0);
}

// After Kvs_UnInitSDK every export works against a new, empty core: before a new Kvs_InitSDK
// the vendor library answers as an unstarted one does.
TEST_F(Library, AfterUnInitTheNextCallFindsAFreshCore) {
  auto init = Bind<Kvs_InitSDK_Fn>("Kvs_InitSDK");
  auto login = Bind<Kvs_LoginDevice_Fn>("Kvs_LoginDevice");
  auto logout = Bind<Kvs_Logout_Fn>("Kvs_Logout");
  auto uninit = Bind<Kvs_UnInitSDK_Fn>("Kvs_UnInitSDK");
  ASSERT_TRUE(init && login && logout && uninit);
  DevLoginInfo info{};
  int error = 0;
  ASSERT_TRUE(init(4));
  ASSERT_EQ(login("192.0.2.20", 8000, "admin", "12345", &info, &error, 0), 1000);
  ASSERT_EQ(login("192.0.2.21", 8000, "admin", "12345", &info, &error, 0), 1001);
  uninit();
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.login"), 0);  // the vendor library dropped its sessions
  EXPECT_FALSE(logout(1000));                      // the new core has no numbers bound
  EXPECT_EQ(login("192.0.2.20", 8000, "admin", "12345", &info, &error, 0), 0);
  EXPECT_EQ(error, 3);  // the stand-in's "not started" code, passed through
  ASSERT_TRUE(init(4));
  EXPECT_EQ(login("192.0.2.21", 8000, "admin", "12345", &info, &error, 0), 1000);
}

}  // namespace
