/*
 * Turns an --adapter value into a library path, loads that library and records how its exports
 * compare with the contract. ChooseAdapter yields the path and perhaps a family; Adapter::Load
 * opens the library, runs Bind, settles the family and ends with Judge. That order matters: the
 * family may have to be guessed from the symbols Bind recorded, and Judge needs the family's
 * traits. The vector m_exports is the shared state: Bind fills it, Judge marks it, Missing and
 * Unexpected read it.
 */
#include "tools/kvshost/adapter.h"

#include <QFileInfo>
#include <cstring>

namespace kvshost {
namespace {

// The simulator's motion alarm per family: kvsdk's vendor reports a state word that the adapter
// inverts (0 = active); hcsdk's marks the channel involved with a non-zero byte.
static const FamilyTraits kFamilies[] = {
    {Family::Kvsdk, "kvsdk", "kv", 6036, true, false, false, false, 4, 0},
    {Family::Hcsdk, "hcsdk", "hc", 8000, false, true, true, true, 3, 1},
};

struct ContractExport {
  const char* name;
  ExportScope scope;
};

// These macros turn the contract's lists into table rows. Bind indexes m_exports by KvsExportId,
// so the lists must be expanded in the order of that enum; the static_assert below checks the
// count, not the order.
#define KVSHOST_SHARED(result, name, params) {#name, ExportScope::Shared},
#define KVSHOST_MOUSE(result, name, params) {#name, ExportScope::MouseClick},
#define KVSHOST_KVSDK(result, name, params) {#name, ExportScope::KvsdkOnly},
static const ContractExport kContractExports[] = {
    KVS_SHARED_EXPORTS(KVSHOST_SHARED) KVS_MOUSECLICK_EXPORT(KVSHOST_MOUSE) KVS_KVSDK_ONLY_EXPORTS(KVSHOST_KVSDK)};
#undef KVSHOST_SHARED
#undef KVSHOST_MOUSE
#undef KVSHOST_KVSDK
static_assert(sizeof kContractExports / sizeof kContractExports[0] == KvsExportId_Count,
              "one entry per function of the contract");

}  // namespace

// A family without a row falls back to the first one, so a new Family value needs its own row or
// it silently gets the kvsdk traits.
const FamilyTraits& TraitsOf(Family family) {
  for (const auto& traits : kFamilies)
    if (traits.family == family) return traits;
  return kFamilies[0];
}

// The comparison is exact, including case. The result points into the static table, so a caller
// may keep it.
const FamilyTraits* TraitsByName(const QString& name) {
  for (const auto& traits : kFamilies)
    if (name == QLatin1String(traits.name)) return &traits;
  return nullptr;
}

QString FamilyNames() {
  QStringList names;
  for (const auto& traits : kFamilies) names << QString::fromLatin1(traits.name);
  return names.join(QStringLiteral(", "));
}

std::unique_ptr<Adapter> Adapter::Load(const std::string& path, std::optional<Family> family) {
  std::unique_ptr<Adapter> adapter(new Adapter);
  if (!QFileInfo::exists(QString::fromStdString(path)))
    throw Failure(QStringLiteral("load"), QStringLiteral("%1: no such file (not built?)").arg(QString::fromStdString(path)));
  if (!adapter->m_library.Open(path))
    throw Failure(QStringLiteral("load"), QStringLiteral("%1: %2").arg(QString::fromStdString(path),
                                                                      QString::fromStdString(adapter->m_library.Error())));
  // Bind comes before the family is settled, because the last resort below reads the symbols it
  // recorded.
  adapter->Bind();
  if (!family) {
    if (const FamilyTraits* byName = TraitsByName(QString::fromStdString(BaseNameOf(path)))) family = byName->family;
  }
  if (!family) {
    // A library of unknown name: it is a kvsdk build when it has any kvsdk-only export.
    family = Family::Hcsdk;
    for (const auto& state : adapter->m_exports)
      if (state.scope == ExportScope::KvsdkOnly && !state.symbol.empty()) family = Family::Kvsdk;
  }
  adapter->m_traits = &TraitsOf(*family);
  adapter->Judge();
  return adapter;
}

// Binds every export by its plain name, as a host does; KVS_MouseClick also by the decorated
// name under which hcsdk exports it.
void Adapter::Bind() {
  // Start from a clean record with one entry per contract function; find then indexes it by export
  // id and notes the symbol, which stays empty for an absent export.
  m_exports.clear();
  for (const auto& entry : kContractExports) m_exports.push_back({entry.name, entry.scope, false, {}, false});
  auto find = [this](KvsExportId id) -> Library::Symbol {
    ExportState& state = m_exports[static_cast<size_t>(id)];
    Library::Symbol symbol = m_library.Find(state.name);
    if (symbol != nullptr) state.symbol = state.name;
    return symbol;
  };
#define KVSHOST_BIND(result, name, params) m_api.name = reinterpret_cast<name##_Fn>(find(KvsExportId_##name));
  KVS_SHARED_EXPORTS(KVSHOST_BIND)
  KVS_MOUSECLICK_EXPORT(KVSHOST_BIND)
  KVS_KVSDK_ONLY_EXPORTS(KVSHOST_BIND)
#undef KVSHOST_BIND
  if (m_api.KVS_MouseClick == nullptr) {
    // Tried only after the plain name failed, so a library that has both names is bound under the
    // plain one.
    if (Library::Symbol decorated = m_library.Find(KVS_HCSDK_MOUSECLICK_SYMBOL)) {
      m_api.KVS_MouseClick = reinterpret_cast<KVS_MouseClick_Fn>(decorated);
      m_exports[KvsExportId_KVS_MouseClick].symbol = KVS_HCSDK_MOUSECLICK_SYMBOL;
    }
  }
}

// Compares what was found with what the contract says this family exports.
void Adapter::Judge() {
  const bool kvsdk = m_traits->family == Family::Kvsdk;
  for (auto& state : m_exports) {
    const bool found = !state.symbol.empty();
    switch (state.scope) {
      case ExportScope::Shared:
        state.expected = true;
        break;
      case ExportScope::KvsdkOnly:
        state.expected = kvsdk;
        // A kvsdk-only function found in an hcsdk library still stays bound; it is merely marked
        // as one the contract excludes.
        state.unexpectedForm = found && !kvsdk;
        break;
      case ExportScope::MouseClick: {
        state.expected = true;
        const bool decorated = state.symbol == KVS_HCSDK_MOUSECLICK_SYMBOL;
        // kvsdk: the plain name only; hcsdk: the decorated name only (a plain one is extra).
        state.unexpectedForm = found && (kvsdk ? decorated : (!decorated || m_library.Find("KVS_MouseClick") != nullptr));
        break;
      }
    }
  }
}

QStringList Adapter::Missing() const {
  QStringList names;
  for (const auto& state : m_exports)
    if (state.expected && state.symbol.empty()) names << QString::fromLatin1(state.name);
  return names;
}

// Lists the symbol that was bound, not the contract name, so a decorated KVS_MouseClick in a kvsdk
// library shows in its decorated form.
QStringList Adapter::Unexpected() const {
  QStringList names;
  for (const auto& state : m_exports)
    if (state.unexpectedForm) names << QString::fromStdString(state.symbol);
  return names;
}

// An explicit --family wins over the family implied by the name: "kvsdk" with --family hcsdk gives
// the kvsdk library's path but the hcsdk family.
AdapterChoice ChooseAdapter(const QString& value, const QString& programDirectory, const QString& familyOption) {
  AdapterChoice choice;
  if (!familyOption.isEmpty()) {
    const FamilyTraits* traits = TraitsByName(familyOption);
    if (traits == nullptr)
      throw UsageError{QStringLiteral("unknown --family '%1' (one of: %2)").arg(familyOption, FamilyNames())};
    choice.family = traits->family;
  }
  if (const FamilyTraits* traits = TraitsByName(value)) {
    choice.path = (programDirectory + QLatin1Char('/')).toStdString() + Library::FileName(traits->name);
    if (!choice.family) choice.family = traits->family;
    return choice;
  }
  // A bare file name such as "kvsdk.dll" counts as a path because of its dot, and is then used as
  // given, not looked up beside the program.
  if (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('.'))) {
    choice.path = value.toStdString();
    return choice;
  }
  throw UsageError{QStringLiteral("unknown adapter '%1': give %2 or the path of a library").arg(value, FamilyNames())};
}

}  // namespace kvshost
