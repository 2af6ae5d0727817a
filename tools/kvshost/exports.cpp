// `exports`: the functions the adapter library exports, against the contract's list for it.
#include <QJsonArray>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"

namespace kvshost {

// Walks the adapter's export states once for the rows and two counters, then takes the missing and
// unexpected names from the adapter. The exit code depends on those two lists, not on the
// counters.
int RunExports(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  Adapter& adapter = context.LoadAdapter();

  TextTable table({{"name", "EXPORT"}, {"status", "STATUS"}, {"symbol", "SYMBOL"}});
  int expected = 0, found = 0;
  for (const auto& state : adapter.exports()) {
    // An empty symbol means the lookup found nothing under this name.
    const bool present = !state.symbol.empty();
    // A function that is neither in this adapter's contract nor exported says nothing about a
    // mismatch, so it gets no row.
    if (!state.expected && !present) continue;
    if (state.expected) ++expected;
    // Counts only exports in the contract's own form. With 10 expected, one absent and one in an
    // unexpected form, found is 8.
    if (state.expected && present && !state.unexpectedForm) ++found;
    // The unexpected form is tested first, so such an export is not reported as plainly found.
    QString status = state.unexpectedForm ? QStringLiteral("unexpected") : present ? QStringLiteral("found") : QStringLiteral("MISSING");
    // The symbol column is shown where it differs from the name (hcsdk's decorated KVS_MouseClick).
    QString symbol = present && state.symbol != state.name ? QString::fromStdString(state.symbol) : QString();
    table.AddRow({QString::fromLatin1(state.name), Cell(status, status.toLower()), Cell(symbol, QString::fromStdString(state.symbol))});
  }
  const QStringList missing = adapter.Missing();
  const QStringList unexpected = adapter.Unexpected();

  context.out.Line(QStringLiteral("%1 (%2 contract)").arg(QString::fromStdString(adapter.path()),
                                                        QString::fromLatin1(adapter.traits().name)));
  context.out.Table("exports", table);
  context.out.Line(QStringLiteral("%1 expected, %2 found as the contract has them, %3 missing, %4 unexpected")
                       .arg(expected).arg(found).arg(missing.size()).arg(unexpected.size()));
  if (!missing.isEmpty()) context.out.Line(QStringLiteral("missing: ") + missing.join(QStringLiteral(", ")));
  if (!unexpected.isEmpty()) context.out.Line(QStringLiteral("unexpected: ") + unexpected.join(QStringLiteral(", ")));
  // The counts and lists are set before the verdict, so a failed check still reports them.
  context.out.Set("expected", expected);
  context.out.Set("found", found);
  context.out.Set("missing", QJsonArray::fromStringList(missing));
  context.out.Set("unexpected", QJsonArray::fromStringList(unexpected));
  if (missing.isEmpty() && unexpected.isEmpty()) return kExitOk;
  context.out.Fail(Failure(QStringLiteral("exports"),
                           QStringLiteral("do not match the contract: %1 missing, %2 unexpected").arg(missing.size()).arg(unexpected.size())));
  return kExitFailed;
}

}  // namespace kvshost
