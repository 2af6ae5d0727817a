// `check`: a site check of one device through one adapter. The run's result is a report (steps
// with verdicts and figures, the bit rate of every stream over the run, the configuration ids)
// that the command prints as a table, as JSON, and as one self-contained HTML page.
#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

namespace kvshost {

enum class Verdict { Ok, Failed, NotSupported, Skipped };

// "ok", "failed", "not supported", "skipped"
const char* VerdictName(Verdict verdict);

struct CheckStep {
  QString name;    // "live ch0 main"
  QString what;    // one line: what the step does
  Verdict verdict = Verdict::Ok;
  QString detail;  // the figures, or the adapter's error text
  QJsonObject data;
};

// The bit rate of one stream, sampled over its run.
struct StreamTrace {
  QString label;            // "ch0 main"
  double sampleSeconds = 0; // length of one sample
  std::vector<double> kbps; // one value per sample
};

// One configuration id as the read answered it.
struct ConfigAnswer {
  int id = 0;
  int channel = -1;
  QString title;
  QString result;  // "answered", "refused", "skipped"
  int size = 0;    // bytes of the record, when answered
  QString note;    // why it was skipped
};

struct CheckReport {
  QString adapter;   // "kvsdk"
  QString library;   // path
  QString device;    // DeviceTarget::Text(): address, port, user; never the password
  QString started;   // local time of the start, ISO 8601
  int seconds = 0;
  bool interrupted = false;  // Ctrl-C: the steps after it were skipped, logout and shut-down ran
  std::vector<CheckStep> steps;
  std::vector<StreamTrace> streams;
  std::vector<ConfigAnswer> config;

  // Steps that ran and were not ok.
  int FailedCount() const;
  int Count(Verdict verdict) const;
};

// The page a field engineer mails back: the verdict table, the configuration ids and an inline
// SVG bit-rate plot per stream. No script and no resource from outside the page.
QString CheckPage(const CheckReport& report);
// One stream's plot: an <svg> element of fixed size with axes and the rate as a polyline.
QString BitrateSvg(const StreamTrace& trace);

}  // namespace kvshost
