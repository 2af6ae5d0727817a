// kvshost: a host program for the kvsdk and hcsdk adapters.
#include <QCoreApplication>
#include <QStringList>

#include "tools/kvshost/cli.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kvshost"));
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  return kvshost::RunKvshost(arguments, QCoreApplication::applicationDirPath());
}
