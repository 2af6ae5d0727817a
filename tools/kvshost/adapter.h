// An adapter library as a host holds it: loaded by path, every export of the contract bound by
// name into a typed function pointer, and a record of which exports were found.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/kvs_exports.h"
#include "tools/kvshost/library.h"
#include "tools/kvshost/output.h"

namespace kvshost {

enum class Family { Kvsdk, Hcsdk };

// What differs between the two adapters where a host can see it.
struct FamilyTraits {
  Family family;
  const char* name;          // "kvsdk": the library's base name and the --adapter value
  const char* simFamily;     // the simulator's family of its devices
  int defaultPort;           // port of a device address given without one
  bool configExports;        // Kvs_GetDevConfig / Kvs_SetDevConfig do something
  bool ptzNeedsLive;         // PTZ addresses the camera through a live view on its channel
  bool talkHandlePlusOne;    // the talk handle is the vendor's voice handle plus one
  bool keyFrameDeviceChannel;  // Kvs_MakeKeyFrame takes the device's own channel number, not
                               // the 0-based index of live view
  // A motion alarm in the simulator's terms for this family, and the message code it maps to.
  int motionAlarmType;
  int motionAlarmActiveState;
};

const FamilyTraits& TraitsOf(Family family);
const FamilyTraits* TraitsByName(const QString& name);
QString FamilyNames();  // "kvsdk, hcsdk"

// The bound exports, one typed pointer per function of the contract's lists; null when the
// library does not export it.
struct Exports {
#define KVSHOST_EXPORT_MEMBER(result, name, params) name##_Fn name = nullptr;
  KVS_SHARED_EXPORTS(KVSHOST_EXPORT_MEMBER)
  KVS_MOUSECLICK_EXPORT(KVSHOST_EXPORT_MEMBER)
  KVS_KVSDK_ONLY_EXPORTS(KVSHOST_EXPORT_MEMBER)
#undef KVSHOST_EXPORT_MEMBER
};

enum class ExportScope { Shared, MouseClick, KvsdkOnly };

// One function of the contract, as found in the loaded library.
struct ExportState {
  const char* name;
  ExportScope scope;
  bool expected = false;        // the contract says this library exports it
  std::string symbol;           // the symbol it was bound under, empty when absent
  bool unexpectedForm = false;  // found, but under a name or in a library the contract excludes
};

class Adapter {
 public:
  // Loads the library and binds every export. The family comes from `family`, else from the
  // file name (kvsdk, hcsdk), else from the exports found. Throws Failure when the library
  // cannot be loaded.
  static std::unique_ptr<Adapter> Load(const std::string& path, std::optional<Family> family);

  const Exports& api() const { return m_api; }
  Family family() const { return m_traits->family; }
  const FamilyTraits& traits() const { return *m_traits; }
  const std::string& path() const { return m_library.Path(); }
  std::string directory() const { return DirectoryOf(path()); }

  // Every function of the contract's lists, in list order (KvsExportId).
  const std::vector<ExportState>& exports() const { return m_exports; }
  QStringList Missing() const;
  QStringList Unexpected() const;

  // The bound pointer, or a Failure naming the export the adapter lacks.
  template <typename Fn>
  Fn Need(Fn fn, const char* name) const {
    if (fn == nullptr) throw Failure(QString::fromLatin1(name), QStringLiteral("is not exported by %1").arg(QString::fromStdString(path())));
    return fn;
  }

 private:
  Adapter() = default;
  void Bind();
  void Judge();

  Library m_library;
  Exports m_api;
  std::vector<ExportState> m_exports;
  const FamilyTraits* m_traits = nullptr;
};

// Calls an export by its contract name, failing clearly when the adapter lacks it:
//   KVSHOST_NEED(adapter, Kvs_LoginDevice)(address, port, ...)
#define KVSHOST_NEED(adapter, name) ((adapter).Need((adapter).api().name, #name))

// Resolves --adapter: "kvsdk" or "hcsdk" name the libraries built beside the program; anything
// with a folder separator or a dot is a path. Throws UsageError for anything else.
struct AdapterChoice {
  std::string path;
  std::optional<Family> family;
};
AdapterChoice ChooseAdapter(const QString& value, const QString& programDirectory, const QString& familyOption);

}  // namespace kvshost
