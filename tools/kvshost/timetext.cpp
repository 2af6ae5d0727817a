/*
 * Turns typed times into seconds since 1970 and back into text through QDateTime, which supplies
 * the local time zone; ParseTime answers nothing for text it cannot read.
 */
#include "tools/kvshost/timetext.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kvshost {

std::optional<qint64> ParseTime(const QString& text) {
  static const QRegularExpression seconds(QStringLiteral("^-?[0-9]+$"));
  QString t = text.trimmed();
  // Digits alone are a count of seconds, so "20261201" is not read as a date; a count beyond 64
  // bits gives nothing.
  if (seconds.match(t).hasMatch()) {
    bool ok = false;
    qint64 value = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
  }
  static const QRegularExpression shape(
      QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}([T ][0-9]{2}:[0-9]{2}(:[0-9]{2})?(Z|[+-][0-9]{2}:?[0-9]{2})?)?$"));
  if (!shape.match(t).hasMatch()) return std::nullopt;
  t.replace(QLatin1Char(' '), QLatin1Char('T'));
  QDateTime time = QDateTime::fromString(t, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  return time.toSecsSinceEpoch();
}

QString LocalTimeText(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString IsoTimeText(qint64 seconds) {
  QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
  // Qt::ISODate prints no offset for a plain local time, hence the conversion to the fixed offset
  // valid at that moment.
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace kvshost
