// The HTML page of `check --html`: one file with its style inline, no script, and a content
// policy that forbids loading anything, so that it shows the same wherever it is mailed.
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "tools/kvshost/check.h"

namespace kvshost {
namespace {

// Builds the HTML report page as one string from a finished CheckReport, without changing the
// report or keeping state between calls. CheckPage writes head, summary, step table, plots and
// configuration table in that order, and calls BitrateSvg for each stream. BitrateSvg scales its
// samples to a rounded axis top and returns markup that goes into the page as it stands. Text
// taken from the report is therefore escaped where it is inserted, quotes included, since some of
// it lands inside attributes.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// The returned names must match the class selectors in kStyle. They differ from VerdictName, whose
// "not supported" holds a space and would read as two classes in HTML.
const char* VerdictClass(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Failed: return "failed";
    case Verdict::NotSupported: return "unsupported";
    case Verdict::Skipped: return "skipped";
  }
  return "";
}

// The plot's size and margins, in SVG user units (pixels).
constexpr int kPlotWidth = 360;
constexpr int kPlotHeight = 120;
// The left margin holds the rate labels, which end 4 units before the axis, and the bottom one
// holds the time label. What remains for the curve is 296 by 88 units.
constexpr int kLeft = 56, kRight = 8, kTop = 10, kBottom = 22;

// A round top for the rate axis: 1, 2 or 5 times a power of ten at or above the peak.
double AxisTop(double peak) {
  // Written as a negated test so that NaN also ends here, along with zero and negative peaks, for
  // which log10 gives no usable power. The result of 1 keeps the later division by the top valid.
  if (!(peak > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(peak)));
  // A peak of 3400 gives a power of 1000; steps 1 and 2 fall short, so the top is 5000. A peak of
  // 7000 needs step 10.
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= peak) return step * power;
  // Reached only if rounding in log10 or pow left the power too small for the peak.
  return 10 * power;
}

// The unit is chosen per label, so one plot can mix them: a top of 1000 reads "1 Mbit/s" and its
// middle line "500 kbit/s".
QString AxisLabel(double kbps) {
  return kbps >= 1000 ? QStringLiteral("%1 Mbit/s").arg(kbps / 1000.0, 0, 'g', 3) : QStringLiteral("%1 kbit/s").arg(kbps, 0, 'g', 3);
}

const char* kStyle =
    "body{font:14px/1.4 sans-serif;margin:24px;color:#1b1b1b;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:24px 0 8px}"
    "p.meta{margin:0 0 12px;color:#444}"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.r{text-align:right}td:first-child{white-space:nowrap}"
    ".ok{background:#dff3df}.failed{background:#f8d3d0;font-weight:bold}.unsupported{background:#eeeedd}"
    ".skipped{background:#f2f2f2;color:#555}"
    ".plots{display:flex;flex-wrap:wrap;gap:16px}figure{margin:0}figcaption{font-size:13px;margin-bottom:2px}"
    "svg{background:#fafafa;border:1px solid #ccc}";

}  // namespace

// Works for an empty trace too: the peak becomes 0, the axis top 1, and the frame is drawn with
// "no data" in place of a curve.
QString BitrateSvg(const StreamTrace& trace) {
  const double peak = trace.kbps.empty() ? 0 : *std::max_element(trace.kbps.begin(), trace.kbps.end());
  const double top = AxisTop(peak);
  const double plotW = kPlotWidth - kLeft - kRight, plotH = kPlotHeight - kTop - kBottom;
  const double seconds = trace.sampleSeconds * static_cast<double>(trace.kbps.size());
  QStringList points;
  for (size_t i = 0; i < trace.kbps.size(); ++i) {
    // Each sample in the middle of its interval.
    const double x = kLeft + plotW * ((static_cast<double>(i) + 0.5) / static_cast<double>(trace.kbps.size()));
    // SVG y grows downwards, hence the inversion: 2500 under a top of 5000 lands at 10 + 88 * 0.5
    // = 54. The clamp keeps a negative sample on the base line.
    const double y = kTop + plotH * (1.0 - std::clamp(trace.kbps[i] / top, 0.0, 1.0));
    points << QStringLiteral("%1,%2").arg(x, 0, 'f', 1).arg(y, 0, 'f', 1);
  }
  // In a chain of arg() calls the label has to come last, or a "%2" within it would be replaced by
  // the next call.
  QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                               "role=\"img\" aria-label=\"bit rate of %3\">")
                    .arg(kPlotWidth).arg(kPlotHeight).arg(Escaped(trace.label));
  // Axes, the top and middle grid lines with their labels, the time at the right end.
  svg += QStringLiteral("<g stroke=\"#999\" stroke-width=\"1\"><line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/>"
                        "<line x1=\"%1\" y1=\"%3\" x2=\"%4\" y2=\"%3\"/></g>")
             .arg(kLeft).arg(kTop).arg(kTop + plotH).arg(kLeft + plotW);
  svg += QStringLiteral("<g stroke=\"#ddd\" stroke-dasharray=\"3 3\"><line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>"
                        "<line x1=\"%1\" y1=\"%4\" x2=\"%3\" y2=\"%4\"/></g>")
             .arg(kLeft).arg(kTop).arg(kLeft + plotW).arg(kTop + plotH / 2, 0, 'f', 1);
  // Each chained arg() fills the lowest marker left, so the order of the calls must follow the
  // numbers. The added 4 units drop the text baseline so that a label sits roughly centred on its
  // line.
  svg += QStringLiteral("<g font-size=\"10\" fill=\"#333\" font-family=\"sans-serif\">"
                        "<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>"
                        "<text x=\"%1\" y=\"%4\" text-anchor=\"end\">%5</text>"
                        "<text x=\"%1\" y=\"%6\" text-anchor=\"end\">0</text>"
                        "<text x=\"%7\" y=\"%8\" text-anchor=\"end\">%9 s</text></g>")
             .arg(kLeft - 4).arg(kTop + 4).arg(AxisLabel(top)).arg(kTop + plotH / 2 + 4, 0, 'f', 1).arg(AxisLabel(top / 2))
             .arg(kTop + plotH + 4, 0, 'f', 1).arg(kLeft + plotW).arg(kPlotHeight - 6).arg(seconds, 0, 'g', 3);
  // A line needs two points, so a trace with a single sample also gets the text.
  if (points.size() > 1)
    svg += QStringLiteral("<polyline fill=\"none\" stroke=\"#1565c0\" stroke-width=\"2\" points=\"%1\"/>").arg(points.join(QLatin1Char(' ')));
  else
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" fill=\"#a00\" font-family=\"sans-serif\">no data</text>")
               .arg(kLeft + 10).arg(kTop + plotH / 2, 0, 'f', 1);
  return svg + QStringLiteral("</svg>");
}

QString CheckPage(const CheckReport& report) {
  // The policy has to allow inline style, or the browser would ignore the style element that
  // follows.
  QString html = QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>kvshost check: %1</title><style>%2</style></head><body>\n")
                     .arg(Escaped(report.device), QString::fromLatin1(kStyle));
  // One arg() call for all of it: a text that holds "%5" must not take a later argument.
  html += QStringLiteral("<h1>Site check of %1</h1>\n<p class=\"meta\">through %2 (%3), started %4, %5 s per view. "
                         "%6 ok, %7 failed, %8 not supported, %9 skipped.</p>\n")
              .arg(Escaped(report.device.isEmpty() ? QStringLiteral("(no device)") : report.device), Escaped(report.adapter),
                   Escaped(report.library), Escaped(report.started), QString::number(report.seconds),
                   QString::number(report.Count(Verdict::Ok)), QString::number(report.Count(Verdict::Failed)),
                   QString::number(report.Count(Verdict::NotSupported)), QString::number(report.Count(Verdict::Skipped)));
  if (report.interrupted)
    html += QStringLiteral("<p class=\"meta failed\">Interrupted (Ctrl-C): the steps after it were skipped.</p>\n");
  html += QStringLiteral("<table id=\"steps\"><thead><tr><th>Step</th><th>Result</th><th>What came back</th></tr></thead><tbody>\n");
  for (const CheckStep& step : report.steps)
    html += QStringLiteral("<tr class=\"%1\"><td title=\"%2\">%3</td><td>%4</td><td>%5</td></tr>\n")
                .arg(QString::fromLatin1(VerdictClass(step.verdict)), Escaped(step.what), Escaped(step.name),
                     QString::fromLatin1(VerdictName(step.verdict)), Escaped(step.detail));
  html += QStringLiteral("</tbody></table>\n");
  if (!report.streams.empty()) {
    html += QStringLiteral("<h2>Bit rate of each stream</h2>\n<div class=\"plots\">\n");
    // The plot is inserted unescaped because it is markup; BitrateSvg has already escaped the
    // label within it. Both texts go into one arg() call, so a percent sign in the caption cannot
    // take the plot's place.
    for (const StreamTrace& trace : report.streams)
      html += QStringLiteral("<figure><figcaption>%1</figcaption>%2</figure>\n").arg(Escaped(trace.label), BitrateSvg(trace));
    html += QStringLiteral("</div>\n");
  }
  // Like the plots, this section is left out entirely when it has no entries, heading included.
  if (!report.config.empty()) {
    html += QStringLiteral("<h2>Configuration ids</h2>\n<table id=\"config\"><thead><tr><th>Id</th><th>Channel</th><th>Record</th>"
                           "<th>Result</th><th>Bytes</th></tr></thead><tbody>\n");
    for (const ConfigAnswer& answer : report.config) {
      // A refusal is the device's answer for an id it lacks: shown, not alarming.
      const char* shade = answer.result == QLatin1String("answered") ? "ok" : answer.result == QLatin1String("refused") ? "unsupported" : "skipped";
      // A note is joined to the result, as in "skipped: reason", and the sum is escaped once on
      // insertion. The shade is chosen from the bare result, so a note does not affect it.
      const QString result = answer.note.isEmpty() ? answer.result : answer.result + QStringLiteral(": ") + answer.note;
      html += QStringLiteral("<tr><td class=\"r\">%1</td><td class=\"r\">%2</td><td>%3</td><td class=\"%4\">%5</td><td class=\"r\">%6</td></tr>\n")
                  .arg(QString::number(answer.id), QString::number(answer.channel), Escaped(answer.title), QString::fromLatin1(shade),
                       Escaped(result), answer.size > 0 ? QString::number(answer.size) : QString());
    }
    html += QStringLiteral("</tbody></table>\n");
  }
  return html + QStringLiteral("</body></html>\n");
}

}  // namespace kvshost
