// What a command says: tables and fields for people (fitted to 80 columns), one JSON document
// for scripts (--json), and the failures that decide the exit code.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdio>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kvshost {

// Exit codes of every command.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// A step that did not work: what was called, what it answered, and the adapter's error code
// with its meaning where the export reports one. Ends the command with exit code 1.
struct Failure {
  QString step;     // the export or action, "Kvs_LoginDevice"
  QString message;  // "returned 0", "is not exported by the adapter"
  std::optional<int> code;

  Failure(QString stepName, QString text, std::optional<int> errorCode = std::nullopt)
      : step(std::move(stepName)), message(std::move(text)), code(errorCode) {}
  // "Kvs_LoginDevice returned 0: error -11301 (wrong user name or password)"
  QString Text() const;
  QJsonObject Json() const;
};

// Wrong use of the command line. Ends the command with exit code 2.
struct UsageError {
  QString message;
};

// One table cell: the text people see and the value a script gets.
struct Cell {
  QString text;
  QJsonValue json;
  Cell(const QString& value) : text(value), json(value) {}          // NOLINT: implicit on purpose
  Cell(const char* value) : Cell(QString::fromUtf8(value)) {}       // NOLINT
  Cell(int value) : text(QString::number(value)), json(value) {}    // NOLINT
  Cell(qint64 value) : text(QString::number(value)), json(value) {} // NOLINT
  Cell(bool value) : text(value ? "yes" : "no"), json(value) {}     // NOLINT
  Cell(QString shown, QJsonValue value) : text(std::move(shown)), json(std::move(value)) {}
};

class TextTable {
 public:
  struct Column {
    const char* key;     // JSON member name
    const char* header;  // column title
    bool right = false;  // numbers are right-aligned
  };
  explicit TextTable(std::vector<Column> columns) : m_columns(std::move(columns)) {}

  void AddRow(std::vector<Cell> cells);
  size_t RowCount() const { return m_rows.size(); }

  // Lines no wider than width: the last column takes what is left and wraps onto
  // continuation lines; other columns are as wide as their widest cell.
  QStringList Render(int width = 80) const;
  // One object per row, keyed by the column keys.
  QJsonArray Json() const;

 private:
  std::vector<Column> m_columns;
  std::vector<std::vector<Cell>> m_rows;
};

class Output {
 public:
  Output(QString command, bool json);

  bool json() const { return m_json; }

  // A named value: "label: text" for people, key: value in the JSON document.
  void Field(const QString& label, const QString& text, const QString& key, const QJsonValue& value);
  // A value for scripts only.
  void Set(const QString& key, const QJsonValue& value) { m_document.insert(key, value); }
  // A line for people only (printed at once).
  void Line(const QString& text = QString());
  void Table(const QString& key, const TextTable& table);
  // Something that went wrong but does not end the command by itself.
  void Warn(const QString& text);
  // Live progress for people on a terminal ("\r" updates); elsewhere plain lines when
  // `lines` is set (a download's percentage), else nothing.
  void Progress(const QString& text, bool lines = false);
  void EndProgress();

  void Fail(const Failure& failure);
  void Usage(const QString& message);

  // Prints the JSON document (with "ok" and "exit") and hands the exit code back.
  int Finish(int exitCode);
  // With --json: the JSON document goes to the process's standard output as it was; from here
  // on anything else written there (an adapter's own lines) goes to standard error.
  void KeepStandardOutputForTheDocument();

 private:
  QString m_command;
  bool m_json;
  std::FILE* m_documentStream = stdout;
  bool m_progressOpen = false;
  QString m_lastProgress;
  QJsonObject m_document;
  QJsonArray m_warnings;
};

// A text field of a host record (a fixed array, NUL-terminated when shorter), as UTF-8, with
// control bytes shown as '.'.
QString FixedText(const char* field, size_t size);
template <size_t N>
QString FixedText(const char (&field)[N]) {
  return FixedText(field, N);
}

// The width kvshost's lines for a person keep to.
constexpr int kTerminalColumns = 80;
// One line of text as lines of at most `width` columns (the line itself when it fits).
QStringList FitLine(const QString& text, int width);
// Terminal columns text takes: two for East Asian wide characters, none for combining marks.
int DisplayWidth(const QString& text);
// Wraps text into lines of at most width characters, breaking at spaces where it can.
QStringList Wrap(const QString& text, int width);

}  // namespace kvshost
