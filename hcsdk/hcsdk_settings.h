// The settings of hcsdk (docs/settings.md), read from "hcsdk.ini" beside the library or the
// environment, with these defaults.
#pragma once

#include "common/settings.h"

namespace hcsdk {

// The password offered in every device found by Kvs_SearchDevice; read once per search.
constexpr kvs::SettingDef kDefaultPasswordSetting{"discovery/defaultPassword", "HCSDK_DEFAULT_PASSWORD", "12345"};

}  // namespace hcsdk
