// Running kvshost from a test as a host runs it: its own process, no password in the environment
// (a test that wants one says so), no standard input, and a bound on how long it may take.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kvshost_test {

struct HostRun {
  int exit = -1;
  QString out;
  QString err;
  QJsonObject json;  // stdout parsed, when it is one JSON document
};

// Runs KVSHOST_PROGRAM (defined by the test's build) with `arguments` and the environment plus
// `extra`; a run that has not finished after `timeoutMs` is killed and reported with exit -1.
inline HostRun RunKvshost(const QStringList& arguments, const QProcessEnvironment& extra, int timeoutMs) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("KVSHOST_PASSWORD"));
  for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KVSHOST_PROGRAM), arguments);
  process.closeWriteChannel();
  HostRun run;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.err = QStringLiteral("kvshost did not finish");
    return run;
  }
  run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QByteArray out = process.readAllStandardOutput();
  run.out = QString::fromUtf8(out);
  run.err = QString::fromUtf8(process.readAllStandardError());
  const QJsonDocument document = QJsonDocument::fromJson(out);
  if (document.isObject()) run.json = document.object();
  return run;
}

}  // namespace kvshost_test
