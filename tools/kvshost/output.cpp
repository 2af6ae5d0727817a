/*
 * Turns what a command reports into lines for a person or one JSON document for a script. Without
 * JSON, fields, lines and tables are printed to standard output as they come; with it they are
 * collected in m_document, and nothing but Finish() prints that document, so a command has to end
 * there. Warnings and failures go to standard error in both modes and are also kept for the
 * document. Text for people passes through FitLine() and Wrap(), and an open progress line is
 * closed before other output.
 */
#include "tools/kvshost/output.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

#include "tools/kvshost/codes.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {
namespace {

void Print(std::FILE* stream, const QString& text) {
  QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// Counts terminal columns, not characters, so wide characters still line up. Text already at or
// over the width comes back unpadded, not cut.
QString Pad(const QString& text, int width, bool right) {
  const QString fill(std::max(0, width - DisplayWidth(text)), QLatin1Char(' '));
  return right ? fill + text : text + fill;
}

}  // namespace

QString Failure::Text() const {
  QString text = step + QLatin1Char(' ') + message;
  // Tests whether a code is present, not its value, so a reported code of 0 is still shown.
  if (code) text += QStringLiteral(": error %1 (%2)").arg(*code).arg(ErrorMeaning(*code));
  return text;
}

QJsonObject Failure::Json() const {
  QJsonObject error{{"step", step}, {"message", message}};
  if (code) {
    error.insert("code", *code);
    error.insert("meaning", ErrorMeaning(*code));
  }
  return error;
}

// Never reads past size, so a field filled to its last byte without a NUL is fine.
QString FixedText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  QByteArray bytes(field, static_cast<int>(n));
  // Control bytes (some fields carry vendor binary data) would garble a terminal or a JSON reader.
  for (char& c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '.';
  return QString::fromUtf8(bytes);
}

int DisplayWidth(const QString& text) {
  int width = 0;
  // Works on whole code points, so a character stored as a surrogate pair is measured once.
  for (uint c : text.toUcs4()) {
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format) continue;
    // East Asian wide and full-width characters take two terminal columns.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

QStringList Wrap(const QString& text, int width) {
  QStringList lines;
  if (width < 1) width = 1;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString rest = paragraph;
    while (rest.size() > width) {
      // The search starts at index width itself, so a word that exactly fills the line stays
      // whole: "abc def" at width 3 finds the space at 3 and gives "abc" and "def".
      int cut = rest.lastIndexOf(QLatin1Char(' '), width);
      if (cut <= 0) {
        // A long word (a file name): break after a separator inside it where there is one.
        static const QRegularExpression separator(QStringLiteral("[_\\-/.]"));
        int at = rest.left(width).lastIndexOf(separator);
        // The separator stays at the end of the line: "report_final.txt" at width 10 has it at 6,
        // is cut at 7 and gives "report_" and "final.txt". The cut is at least 1, so the rest
        // shrinks on every pass and the loop ends.
        cut = at > 0 ? at + 1 : width;
      }
      lines << rest.left(cut).trimmed();
      rest = rest.mid(cut).trimmed();
    }
    // Added even when empty, so a blank line in the text stays a blank line.
    lines << rest;
  }
  return lines;
}

void TextTable::AddRow(std::vector<Cell> cells) {
  // Short rows get blank cells and surplus cells are dropped. Render() and Json() index each row
  // by column and rely on this.
  cells.resize(m_columns.size(), Cell(QString()));
  m_rows.push_back(std::move(cells));
}

// Needs at least one column, since the last one is addressed as n - 1.
QStringList TextTable::Render(int width) const {
  const size_t n = m_columns.size();
  std::vector<int> widths(n, 0);
  for (size_t c = 0; c < n; ++c) {
    widths[c] = DisplayWidth(QString::fromUtf8(m_columns[c].header));
    for (const auto& row : m_rows) widths[c] = std::max(widths[c], DisplayWidth(row[c].text));
  }
  // Every column but the last keeps its width; the last gets the rest (at least 12).
  int fixed = 0;
  for (size_t c = 0; c + 1 < n; ++c) fixed += widths[c] + 2;
  // Two columns of 10 and 8 before the last take 12 + 10 = 22, leaving 58 of 80. The minimum of 12
  // holds even when the others leave less.
  int last = std::max(12, width - fixed);
  widths[n - 1] = std::min(widths[n - 1], last);

  auto line = [&](const std::vector<QString>& cells) {
    std::vector<QStringList> wrapped(n);
    size_t height = 1;
    for (size_t c = 0; c < n; ++c) {
      wrapped[c] = c + 1 == n ? Wrap(cells[c], widths[c]) : QStringList{cells[c].left(widths[c])};
      height = std::max(height, static_cast<size_t>(wrapped[c].size()));
    }
    QStringList out;
    for (size_t h = 0; h < height; ++h) {
      QString text;
      for (size_t c = 0; c < n; ++c) {
        // Columns that have run out of lines give blank cells, which are padded below to keep the
        // last column's continuation lines in place.
        QString cell = h < static_cast<size_t>(wrapped[c].size()) ? wrapped[c][static_cast<int>(h)] : QString();
        text += c + 1 == n ? (m_columns[c].right ? Pad(cell, widths[c], true) : cell)
                           : Pad(cell, widths[c], m_columns[c].right) + QStringLiteral("  ");
      }
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
      out << text;
    }
    return out;
  };

  QStringList lines;
  std::vector<QString> header;
  for (const auto& column : m_columns) header.push_back(QString::fromUtf8(column.header));
  lines << line(header);
  for (const auto& row : m_rows) {
    std::vector<QString> cells;
    for (const auto& cell : row) cells.push_back(cell.text);
    lines << line(cells);
  }
  return lines;
}

QJsonArray TextTable::Json() const {
  QJsonArray rows;
  for (const auto& row : m_rows) {
    QJsonObject object;
    for (size_t c = 0; c < m_columns.size(); ++c) object.insert(QString::fromUtf8(m_columns[c].key), row[c].json);
    rows.append(object);
  }
  return rows;
}

Output::Output(QString command, bool json) : m_command(std::move(command)), m_json(json) {
  m_document.insert("command", m_command);
}

void Output::Field(const QString& label, const QString& text, const QString& key, const QJsonValue& value) {
  if (m_json) {
    m_document.insert(key, value);
    return;
  }
  Line(label + QStringLiteral(": ") + text);
}

QStringList FitLine(const QString& text, int width) {
  if (DisplayWidth(text) <= width) return {text};
  // "Label: value" lines go on under the value; others by two spaces.
  const int colon = text.indexOf(QStringLiteral(": "));
  // "Name: ..." at width 80 has its colon at 4, so later lines are indented by 6 and the value
  // wraps at 74. A colon at 26 or beyond is not taken as a label's end, which keeps enough room
  // for the value.
  const int indent = colon > 0 && colon < width / 3 ? colon + 2 : 2;
  const QString head = indent > 2 ? text.left(indent) : QString();
  QStringList lines = Wrap(text.mid(head.size()), width - indent);
  for (int i = 0; i < lines.size(); ++i) lines[i] = (i == 0 ? head : QString(indent, QLatin1Char(' '))) + lines[i];
  return lines;
}

void Output::Line(const QString& text) {
  if (m_json) return;
  EndProgress();
  for (const QString& line : text.isEmpty() ? QStringList{text} : FitLine(text, kTerminalColumns))
    Print(stdout, line + QLatin1Char('\n'));
  std::fflush(stdout);
}

void Output::Table(const QString& key, const TextTable& table) {
  if (m_json) {
    m_document.insert(key, table.Json());
    return;
  }
  // Render()'s default width equals kTerminalColumns, so rows within it pass through Line()
  // without being wrapped again. Change the two together.
  for (const QString& line : table.Render()) Line(line);
}

void Output::Warn(const QString& text) {
  EndProgress();
  m_warnings.append(text);
  // Both values go into one arg() call, so a "%1" inside the warning text is not replaced.
  Print(stderr, QStringLiteral("kvshost: %1: warning: %2\n").arg(m_command, text));
}

void Output::Progress(const QString& text, bool lines) {
  if (m_json || text == m_lastProgress) return;
  m_lastProgress = text;
  if (IsTerminal(stdout)) {
    // Returns to the line start and overwrites; the escape sequence then erases what is left of a
    // longer earlier text.
    Print(stdout, QStringLiteral("\r") + text + QStringLiteral("\x1b[K"));
    m_progressOpen = true;
  } else if (lines) {
    Print(stdout, text + QLatin1Char('\n'));
  }
  std::fflush(stdout);
}

void Output::EndProgress() {
  if (!m_progressOpen) return;
  m_progressOpen = false;
  Print(stdout, QStringLiteral("\n"));
}

// Only records and prints the failure; the caller still has to pass the exit code to Finish(). A
// later Fail() or Usage() replaces the "error" member.
void Output::Fail(const Failure& failure) {
  EndProgress();
  m_document.insert("error", failure.Json());
  Print(stderr, QStringLiteral("kvshost: %1: %2\n").arg(m_command, failure.Text()));
}

void Output::Usage(const QString& message) {
  EndProgress();
  m_document.insert("error", QJsonObject{{"usage", message}});
  Print(stderr, QStringLiteral("kvshost: %1: %2\n").arg(m_command, message));
  Print(stderr, QStringLiteral("Try 'kvshost %1 --help'.\n").arg(m_command));
}

int Output::Finish(int exitCode) {
  EndProgress();
  if (m_json) {
    m_document.insert("ok", exitCode == kExitOk);
    m_document.insert("exit", exitCode);
    if (!m_warnings.isEmpty()) m_document.insert("warnings", m_warnings);
    Print(m_documentStream, QString::fromUtf8(QJsonDocument(m_document).toJson(QJsonDocument::Indented)));
    std::fflush(m_documentStream);
  }
  return exitCode;
}

void Output::KeepStandardOutputForTheDocument() {
  // Once the stream has been switched, another call leaves it alone.
  if (m_json && m_documentStream == stdout) m_documentStream = KeepStandardOutput();
}

}  // namespace kvshost
