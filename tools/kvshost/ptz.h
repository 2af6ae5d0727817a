// PTZ: the contract's command codes by name, and Kvs_SendPtzCtrl as a host calls it.
#pragma once

#include <QString>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"

namespace kvshost {

struct PtzCommandDef {
  const char* name;  // "left", "goto-preset", ...
  int code;          // KvsPtzCommand
  unsigned families; // which adapters accept it (bit 1 kvsdk, bit 2 hcsdk)
  const char* what;
};

const PtzCommandDef* FindPtzCommand(const QString& nameOrCode);
bool PtzAccepts(const PtzCommandDef& command, Family family);
QString PtzCommandNames();

// Kvs_SendPtzCtrl(login, channel, code, param, routes, 0, 0); Failure when it answers false.
void SendPtz(Adapter& adapter, int login, int channel, int code, PtzParam& param, CruiseRoute* routes = nullptr);

}  // namespace kvshost
