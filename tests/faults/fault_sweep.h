// The fault sweep over the stand-ins' journal: an operation is run once cleanly and its vendor
// calls recorded; then, for every call k of that run, the operation is run again from scratch
// with exactly call k failing (Sim_FaultCall), once per failure value the call can give, and
// what the host got is compared with what the rule for that call says. Afterwards the host
// undoes the operation its own way and nothing may stay open in the stand-ins.
//
// An operation is a row of data: how to bring the adapter to where the operation starts, the
// operation itself, the host's way back, and one rule per vendor call. A vendor call without a
// rule fails the sweep, so that a new step of an operation cannot go unswept.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/core/sim_control.h"

namespace sweep {

// One failure a vendor call is made to give: its result, the vendor error code it leaves
// behind (0: none), and what the host must see for it where a rule needs that (an error code).
struct Injection {
  long long result;
  int vendorError = 0;
  long long expected = 0;
};

// One vendor call of the clean run.
struct Step {
  int index = 0;           // position in the clean run's journal
  std::string operation;   // as the journal names it
  int nth = 0;             // 1-based count of this operation up to and including this call
  std::string line;        // the clean run's journal line
};

// What an operation gave the host: its answer and the bytes of every host record it could
// write (out-records, error out-arguments), before and after the call.
struct Outcome {
  long long answer = 0;
  std::vector<uint8_t> hostBefore;
  std::vector<uint8_t> hostAfter;
  std::vector<std::string> journal;
};

enum class Effect {
  kFails,    // the operation answers its failure value and writes nothing to the host
  kIgnored,  // the operation answers and writes as in the clean run
  kCustom,   // the rule's own check
  kElsewhere,  // the same steps are swept in another operation (named in the rule's reason)
};

using Check = std::function<void(const Step&, const Injection&, const Outcome& clean, const Outcome& faulted)>;

struct Rule {
  std::string operation;
  int nth = 0;  // 0: every call of the operation
  Effect effect = Effect::kFails;
  std::vector<Injection> injections;
  Check check;       // for kCustom
  int leftOpen = 0;  // objects the stand-ins still hold after the host's way back (until shut-down)
  int leftAfterShutDown = 0;  // objects that even shut-down does not release
};

// Rules, as the tables write them.
inline Rule Fails(std::string operation, std::vector<Injection> injections, int nth = 0) {
  return Rule{std::move(operation), nth, Effect::kFails, std::move(injections), nullptr, 0, 0};
}
inline Rule Ignored(std::string operation, std::vector<Injection> injections, int nth = 0) {
  return Rule{std::move(operation), nth, Effect::kIgnored, std::move(injections), nullptr, 0, 0};
}
inline Rule Custom(std::string operation, std::vector<Injection> injections, Check check, int leftOpen = 0,
                   int leftAfterShutDown = 0) {
  return Rule{std::move(operation), 0,        Effect::kCustom, std::move(injections), std::move(check),
              leftOpen,             leftAfterShutDown};
}
// Steps that are those of another operation and swept there (a relay login's steps after the
// vendor login are those of the direct login, each run of it taking five seconds).
inline Rule Elsewhere(std::string operation) {
  return Rule{std::move(operation), 0, Effect::kElsewhere, {}, nullptr, 0, 0};
}

struct Operation {
  std::string name;
  std::function<void()> setup;                 // from a reset simulator to where the operation starts
  std::function<Outcome()> run;                // the operation; fills the Outcome
  std::function<void(const Outcome&)> undo;    // the host's way back (stop, logout)
  std::function<void()> shutDown;              // Kvs_UnInitSDK of the adapter under test
  long long failure = 0;                       // the operation's failure answer
  std::vector<Rule> rules;
  // Calls that the adapter's own threads make meanwhile (the relay log): not steps of the
  // operation, left out of its journal.
  std::vector<std::string> background = {};
};

// gtest shows an operation by its name.
inline void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// Figures of all sweeps of the program.
struct Figures {
  std::atomic<long> operations{0}, runs{0}, faults{0};
};
inline Figures& Totals() {
  static Figures figures;
  return figures;
}

inline std::vector<std::string> Journal() {
  std::vector<std::string> lines;
  for (int i = 0, n = Sim_JournalCount(); i < n; ++i) {
    std::string line(static_cast<size_t>(Sim_JournalLine(i, nullptr, 0)) + 1, '\0');
    Sim_JournalLine(i, line.data(), static_cast<int>(line.size()));
    line.resize(line.size() - 1);
    lines.push_back(line);
  }
  return lines;
}

inline std::string OperationOf(const std::string& line) { return line.substr(0, line.find('(')); }
inline std::string CallOf(const std::string& line) { return line.substr(0, line.rfind(" -> ")); }

inline std::vector<Step> StepsOf(const std::vector<std::string>& journal) {
  std::vector<Step> steps;
  for (size_t i = 0; i < journal.size(); ++i) {
    Step s;
    s.index = static_cast<int>(i);
    s.operation = OperationOf(journal[i]);
    s.line = journal[i];
    for (size_t j = 0; j <= i; ++j) s.nth += OperationOf(journal[j]) == s.operation ? 1 : 0;
    steps.push_back(s);
  }
  return steps;
}

inline const Rule* RuleFor(const Operation& op, const Step& step) {
  for (const Rule& r : op.rules)
    if (r.operation == step.operation && r.nth == step.nth) return &r;
  for (const Rule& r : op.rules)
    if (r.operation == step.operation && r.nth == 0) return &r;
  return nullptr;
}

// The journal without the background calls of the operation.
inline std::vector<std::string> StepsJournal(const Operation& op) {
  std::vector<std::string> lines;
  for (const std::string& line : Journal()) {
    bool background = false;
    for (const std::string& b : op.background) background = background || OperationOf(line) == b;
    if (!background) lines.push_back(line);
  }
  return lines;
}

inline Outcome RunFresh(const Operation& op) {
  Sim_Reset();
  op.setup();
  Sim_JournalClear();
  Outcome outcome = op.run();
  outcome.journal = StepsJournal(op);
  return outcome;
}

inline void Finish(const Operation& op, const Outcome& outcome, int leftOpen, int leftAfterShutDown,
                   const std::string& where) {
  Sim_FaultClear();
  op.undo(outcome);
  EXPECT_EQ(Sim_OpenTotal(), leftOpen) << where << ": left open in the stand-ins after the host's way back";
  op.shutDown();
  EXPECT_EQ(Sim_OpenTotal(), leftAfterShutDown) << where << ": left open in the stand-ins after shut-down";
}

// Runs the whole sweep of one operation.
inline void Sweep(const Operation& op) {
  ++Totals().operations;
  const Outcome clean = RunFresh(op);
  ++Totals().runs;
  Finish(op, clean, 0, 0, op.name + " (clean run)");
  ASSERT_FALSE(clean.journal.empty()) << op.name << ": the clean run made no vendor call";

  for (const Step& step : StepsOf(clean.journal)) {
    const Rule* rule = RuleFor(op, step);
    if (rule == nullptr) {
      ADD_FAILURE() << op.name << ": no rule for vendor call " << step.index + 1 << ": " << step.line;
      continue;
    }
    for (const Injection& injection : rule->injections) {
      const std::string where = op.name + ", call " + std::to_string(step.index + 1) + " " + CallOf(step.line) +
                                " failing with " + std::to_string(injection.result) +
                                (injection.vendorError != 0 ? " (error " + std::to_string(injection.vendorError) + ")"
                                                            : "");
      SCOPED_TRACE(where);
      Sim_Reset();
      op.setup();
      Sim_JournalClear();
      Sim_FaultCall(step.operation.c_str(), step.nth, injection.result);
      if (injection.vendorError != 0) Sim_FaultError(step.operation.c_str(), injection.vendorError);
      Outcome faulted = op.run();
      faulted.journal = StepsJournal(op);
      ++Totals().runs;
      ++Totals().faults;

      // The calls before the failing one are those of the clean run, and the failing one took
      // the fault.
      ASSERT_GT(faulted.journal.size(), static_cast<size_t>(step.index)) << "the failing call was not made";
      for (int i = 0; i < step.index; ++i)
        EXPECT_EQ(CallOf(faulted.journal[static_cast<size_t>(i)]), CallOf(clean.journal[static_cast<size_t>(i)]));
      // (Out-arguments in the line may differ: the failing call did not do its work.)
      const std::string& failing = faulted.journal[static_cast<size_t>(step.index)];
      EXPECT_EQ(OperationOf(failing), step.operation);
      EXPECT_EQ(failing.substr(failing.rfind(" -> ") + 4), std::to_string(injection.result)) << failing;
      std::string calls;
      for (const std::string& line : faulted.journal) calls += "\n  " + line;

      switch (rule->effect) {
        case Effect::kFails:
          EXPECT_EQ(faulted.answer, op.failure) << "answer; calls:" << calls;
          EXPECT_EQ(faulted.hostAfter, faulted.hostBefore) << "the failed operation wrote to the host";
          break;
        case Effect::kIgnored:
          EXPECT_EQ(faulted.answer, clean.answer) << "answer; calls:" << calls;
          EXPECT_EQ(faulted.hostAfter, clean.hostAfter) << "what reached the host";
          break;
        case Effect::kCustom: {
          SCOPED_TRACE("calls:" + calls);
          rule->check(step, injection, clean, faulted);
          break;
        }
        case Effect::kElsewhere:
          break;
      }
      Finish(op, faulted, rule->leftOpen, rule->leftAfterShutDown, where);
    }
  }
}

// Host bytes of a value, for Outcome::hostBefore / hostAfter.
template <class T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

}  // namespace sweep
