// The settings of hcsdk (docs/settings.md), read from "hcsdk.ini" beside the library or the
// environment, with these defaults.
#pragma once

#include "common/settings.h"

namespace hcsdk {

// The password offered in every device found by Kvs_SearchDevice; read once per search.
constexpr kvs::SettingDef kDefaultPasswordSetting{"discovery/defaultPassword", "HCSDK_DEFAULT_PASSWORD", "12345"};

// The vendor-call trace (common/vendor_trace.h): on with 1, true, on or yes; read at Kvs_InitSDK.
constexpr kvs::SettingDef kTraceVendorCallsSetting{"trace/vendor-calls", "HCSDK_TRACE_VENDOR_CALLS", "0"};

}  // namespace hcsdk
