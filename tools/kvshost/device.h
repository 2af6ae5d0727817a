// The device as login describes it: DevLoginInfo by field name.
#pragma once

#include <QJsonObject>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"
#include "tools/kvshost/output.h"

namespace kvshost {

// The fields the family fills, by name (FIELD, VALUE, OFFSET).
TextTable LoginInfoTable(Family family, const DevLoginInfo& info);
QJsonObject LoginInfoJson(Family family, const DevLoginInfo& info);

}  // namespace kvshost
