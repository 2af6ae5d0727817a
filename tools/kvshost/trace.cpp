#include "tools/kvshost/trace.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

namespace kvshost {
namespace {

// The adapters write their diagnostic lines to this logging category (and on Windows to the
// debugger output as well).
constexpr const char* kAdapterCategory = "kvs.diag";

QtMessageHandler g_previousHandler = nullptr;

void RouteMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category == nullptr || std::strcmp(context.category, kAdapterCategory) != 0) {
    if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
    return;
  }
  QByteArray text = message.toUtf8();
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  std::fprintf(stderr, "%s%s\n", kTraceMark, text.constData());
  std::fflush(stderr);
}

}  // namespace

void StartVendorTrace() {
  qputenv("KVSDK_TRACE_VENDOR_CALLS", "1");
  qputenv("HCSDK_TRACE_VENDOR_CALLS", "1");
  QLoggingCategory::setFilterRules(QStringLiteral("kvs.diag.debug=true"));
  g_previousHandler = qInstallMessageHandler(RouteMessage);
}

}  // namespace kvshost
