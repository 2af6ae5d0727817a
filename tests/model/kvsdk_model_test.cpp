// kvsdk against its model: random sequences of every export over the hostile stand-ins
// (model_support.h), shrunk and printed on failure.
#include "model_support.h"

namespace model {

// The true makes Serves() hold in every model state, so LoginEffect opens a slot even before
// Kvs_InitSDK. The false makes LogoutEffect close the login's views, talks, playbacks and
// downloads along with it. The channel counts bound LiveChannel: a = 35 gives channel 3 on the
// first device (35 % 16) and 0 on the second.
const AdapterInfo kAdapter = {{"192.0.2.10", "192.0.2.11"}, 6036, "123456", {16, 1}, {"kvnvr", "kvipc"}, true, false};
// Kind names handed to Sim_OpenCount after each shut-down; their counts must add up to 0 even when
// the clean-up failed. Logins are not listed: they have to be gone only after a clean-up that
// succeeded.
const char* const kTransferKinds[] = {"NetSdkModule.stream", "NetSdkModule.talk", "NetSdkModule.playback",
                                      "NetSdkModule.download"};
// Must equal the number of names above: OpenTransfers reads that many entries, so a larger value
// runs past the array and a smaller one leaves a kind unchecked.
const int kTransferKindCount = 4;
// Compared as a prefix of journal lines; the parenthesis keeps out calls whose names are merely
// longer.
const char* const kCleanupCall = "NetCleanup(";

namespace {

// The exports of kvsdk alone whose answer the model knows only before a start: the value each
// gives without a started adapter. Each is called with arguments of the command.
struct PlainExport {
  const char* name;
  int notStarted;
  int (*call)(const Args& args);
};
// A row's position is its template index in RunPlain; AddPlain takes in a new row without further
// changes.
static const PlainExport kPlainExports[] = {
    {"KVS_CheckUpgradeFromServer", -1, [](const Args&) { return KVS_CheckUpgradeFromServer(0, 0, 0); }},
    {"KVS_StartUpgradeFromServer", -1,
     [](const Args&) { return KVS_StartUpgradeFromServer(0, 0, 0, 0); }},
    {"KVS_SetConfigOverNet", -1,
     [](const Args& args) {
       // c is at most 99, so the length passed is at most 99 * 40 = 3960 and stays inside the
       // record.
       static uint8_t record[4096];
       return KVS_SetConfigOverNet(args.a, 0, record, args.c * 40, 0);
     }},
    {"KVS_Importend", 0, [](const Args&) { return static_cast<int>(KVS_Importend()); }},
    {"KVS_LoginUser", -1, [](const Args&) { return KVS_LoginUser(0, 0, 0); }},
    {"KVS_GetDeviceList", -1, [](const Args&) { return KVS_GetDeviceList(0, 0, 0); }},
    {"KVS_LoginAliUser", -1, [](const Args&) { return KVS_LoginAliUser(0, 0, 0); }},
    {"KVS_UserRegCheck", -1, [](const Args&) { return KVS_UserRegCheck(0, 0, 0); }},
    {"KVS_ForgetPwdCheck", -1, [](const Args&) { return KVS_ForgetPwdCheck(0, 0, 0); }},
    {"KVS_AddDevice", -1, [](const Args&) { return KVS_AddDevice(0, 0); }},
    {"KVS_DeviceEdit", -1, [](const Args&) { return KVS_DeviceEdit(0, 0); }},
    {"KVS_DeviceShare", -1, [](const Args&) { return KVS_DeviceShare(0, 0, 0, 0); }},
    {"KVS_DecDevice", -1, [](const Args&) { return KVS_DecDevice(0); }},
    {"KVS_ForgetPwd", -1, [](const Args&) { return KVS_ForgetPwd(0); }},
    {"KVS_GetAliDeviceList", -1, [](const Args&) { return KVS_GetAliDeviceList(0); }},
    {"KVS_Registered", -1, [](const Args&) { return KVS_Registered(0); }},
    {"KVS_HS_GerDevState", KVS_DEVSTATE_RELAY_UNREACHABLE,
     [](const Args& args) {
       // b % 3 gives a count of 0, 1 or 2, never more than the array holds; only the first entry
       // carries an id.
       DevStateEntry entries[2] = {};
       std::snprintf(entries[0].deviceId, sizeof entries[0].deviceId, "KV000001NVR");
       return KVS_HS_GerDevState(entries, args.b % 3);
     }},
    {"KVS_AddPreLink", -1, [](const Args& args) { return KVS_AddPreLink(args.b == 0 ? "KV000002IPC" : "unknown-id"); }},
    {"KVS_LoginKvUser", 0,
     [](const Args& args) { return static_cast<int>(KVS_LoginKvUser("demo", args.b == 3 ? "wrong" : "demo-pass")); }},
    {"KVS_GetKvDevList", 0,
     [](const Args& args) {
       // The size passed is 1 to 8 (a = 63 gives 1 + 7), never more than this array has room for.
       static CloudDevInfo devices[8];
       int count = 0;
       return static_cast<int>(KVS_GetKvDevList(0, args.b, 1 + args.a % 8, devices, &count));
     }},
    {"KVS_SetDevStatusChangeCallback", 0,
     [](const Args& args) { return KVS_SetDevStatusChangeCallback(nullptr, reinterpret_cast<void*>(args.a)); }},
};

// Op::run is a plain function pointer and cannot carry a captured index, so each table row gets
// its own instantiation.
template <int index>
void RunPlain(const Model& before, const Model&, Sut&, const Args& args) {
  const int answer = kPlainExports[index].call(args);
  if (!Serves(before)) RC_ASSERT(answer == kPlainExports[index].notStarted);
}

// The comma fold appends the rows in table order. With slot kind -1 no slot is drawn and the
// stale-handle check is skipped.
template <size_t... I>
void AddPlain(std::vector<Op>& ops, std::index_sequence<I...>) {
  (ops.push_back({kPlainExports[I].name, -1, NoEffect, &RunPlain<I>}), ...);
}

}  // namespace

const std::vector<Op>& Ops() {
  // Built once and then left alone, because each Step keeps a pointer into this vector. Steps draw
  // their command by index, so adding or reordering entries changes what an earlier replay string
  // runs.
  static const std::vector<Op> ops = [] {
    std::vector<Op> all = SharedOps();
    AddPlain(all, std::make_index_sequence<sizeof kPlainExports / sizeof kPlainExports[0]>());
    all.push_back({"KVS_MouseClick", kLogin, NoEffect, [](const Model& before, const Model&, Sut& sut, const Args& args) {
                     uint8_t click[64] = {};
                     // The macro reads before and args by name, so the lambda must name them so.
                     // Only a login that is not open has a predicted answer, false.
                     MODEL_FAILS_WITHOUT_LOGIN(KVS_MouseClick(LoginHandle(sut, args), click));
                   }});
    all.push_back({"KVS_AudioEnableSend", kTalk, NoEffect, [](const Model& before, const Model&, Sut& sut, const Args& args) {
                     const int answer = KVS_AudioEnableSend(HandleOf(sut, kTalk, args.slot), args.b % 2);
                     if (!Serves(before)) RC_ASSERT(answer == -1);
                   }});
    all.push_back({"KVS_Upgrade", kLogin, NoEffect, [](const Model& before, const Model&, Sut& sut, const Args& args) {
                     const int answer = KVS_Upgrade(LoginHandle(sut, args), "/tmp/firmware.bin", 0, 0, 0);
                     if (!Serves(before)) RC_ASSERT(answer == 0);
                   }});
    all.push_back({"KVS_DownLoadByTime", kLogin, NoEffect, [](const Model& before, const Model&, Sut& sut, const Args& args) {
                     // b moves the start from 8 to 11 o'clock; the span is 600 seconds, so b = 3
                     // asks for 11:00 to 11:10.
                     const int32_t from = LocalSeconds(2026, 12, 1, 8 + args.b);
                     const int handle = KVS_DownLoadByTime(LoginHandle(sut, args), args.a % 2, from, from + 600, 0, 0, 0, 0, 0, 0);
                     if (!Started(before, args)) RC_ASSERT(handle == 0);
                     // NoEffect gives this download no slot, so no later command could stop it; it
                     // is ended here, and stopping a handle just given must succeed.
                     if (handle != 0) RC_ASSERT(Kvs_StopDownLoad(handle, 0, 0));
                   }});
    // Only ever clears the event callback; Model::messages, which follows the message kind, stays
    // as it was.
    all.push_back({"Kvs_SetMessageCallback(event)", -1, NoEffect, [](const Model&, const Model&, Sut& sut, const Args& args) {
                     Kvs_SetMessageCallback(KVS_CBKIND_EVENT, nullptr, &sut);
                     (void)args;
                   }});
    return all;
  }();
  return ops;
}

}  // namespace model

// The label only names the property in RapidCheck's report; the adapter is set by the definitions
// above and the exports linked in.
TEST(KvsdkModel, RandomSequencesOfEveryExportMatchTheModel) { model::CheckSequences("kvsdk"); }
