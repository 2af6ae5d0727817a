#!/usr/bin/env python3
"""Runs the benchmark programs of bench/ and turns one run into the ratios of docs/performance.md.

    report.py --bin build/default/bin --doc docs/performance.md    full run, rewrites the table
    report.py --smoke build/default/bin/bench_text                 brief run of one program (CTest)

Every figure is a ratio of two benchmarks of the same program run (the machines are shared and
noisy; an absolute time means little). Each benchmark runs --repetitions times, the repetitions
of all benchmarks of a program randomly interleaved. Single-threaded figures compare the best
repetitions of the two sides, the least time per iteration (CPU time, or real time for the
"/real_time" benchmarks): other jobs on the machine only ever add time, so the best repetition
is the least disturbed one. Multi-threaded figures compare the medians of the aggregate blocks
per second: there a disturbance can also make a repetition faster (a thread that is preempted
stops contending for the lock), so the best repetition is not the least disturbed one.

The full run rewrites the part of the document between the two markers below, and exits with 2
when a measured figure misses its goal (the document is written all the same). The smoke run
checks only what does not depend on timing: no benchmark failed, the allocation counter counts
(alloc_counter.calibration reports exactly 2 per iteration) and every other benchmark that
counts allocations reports 0.
"""
import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

BEGIN_MARK = "<!-- bench-report:begin (written by bench/report.py; edit there, not here) -->"
END_MARK = "<!-- bench-report:end -->"

CALIBRATION = "alloc_counter.calibration"
CALIBRATION_ALLOCATIONS = 2.0
THREAD_COUNTS = (1, 2, 4, 8, 16)
STREAM_COUNTS = (1, 8, 32, 128)

# ---- the figures ------------------------------------------------------------------------------
#
# A check compares benchmarks of one program run (benchmark names without "/real_time/threads:N").
#   time:       median time of subject / median time of reference, goal: at most `goal`
#   throughput: median time of reference / median time of subject (both do the same work per
#               iteration), goal: at least `goal`
#   allocs:     allocations per block counted in the subject, goal: exactly 0
#   aggregate:  aggregate blocks per second of subject / those of reference, goal: at least `goal`
#   report:     the subject's own figure, no goal
# A check whose benchmarks are not in the run is "not measurable yet" with the row's reason.


def time_check(label, subject, reference, goal, threads=1, floor=None, against=None, also=None):
    """against: how the ratio is named ("floor": "× floor"); also: a further benchmark whose ratio is
    shown beside it without a goal."""
    return {"kind": "time", "label": label, "subject": subject, "reference": reference, "goal": goal,
            "threads": threads, "floor": floor, "against": against, "also": also}


def scaling_check(label, subject, floor, goal, threads=8):
    """(subject's blocks/s at `threads` ÷ at 1 thread) ÷ (the floor's same ratio), medians; at least `goal`."""
    return {"kind": "scaling", "label": label, "subject": subject, "reference": floor, "goal": goal,
            "threads": threads}


def latency_check(label, subject):
    return {"kind": "latency", "label": label, "subject": subject, "threads": 1}


def throughput_check(label, subject, reference, goal):
    return {"kind": "throughput", "label": label, "subject": subject, "reference": reference, "goal": goal,
            "threads": 1}


def allocs_check(label, subject, threads=1, per="block"):
    return {"kind": "allocs", "label": label, "subject": subject, "threads": threads, "per": per}


def aggregate_check(label, subject, reference, goal, threads=8):
    return {"kind": "aggregate", "label": label, "subject": subject, "reference": reference, "goal": goal,
            "threads": threads}


def report_check(label, subject):
    return {"kind": "report", "label": label, "subject": subject, "threads": 1}


def linear_check(label, base, sizes, goal):
    """Time at the sizes (benchmark base/size); the growth over the upper half of the sizes may
    be at most `goal` × the growth over the lower half (1 for linear growth, 3 for quadratic)."""
    return {"kind": "linear", "label": label, "subject": f"{base}/{sizes[-1]}", "base": base, "sizes": sizes,
            "goal": goal, "threads": 1}


HEADLINE_STREAMS = 128


def stream(name, streams=HEADLINE_STREAMS):
    return f"{name}/streams:{streams}"


DATA_PATHS = [("kvsdk", "trampoline.kvsdk"), ("OnVendorRealData", "trampoline.hcsdk_real"),
              ("OnVendorPlayData", "trampoline.hcsdk_play")]

ROWS = [
    {
        "path": "stream data paths (kvsdk trampoline, hcsdk `OnVendorRealData`, `OnVendorPlayData`), per data "
                "block, 1 vendor thread on 128 open streams",
        "compared": "floor: a bare indirect call of the host callback; reference: a minimal `QMutex` + "
                    "`std::map` lookup + call",
        "goal": "≤ 2.5 × the floor; heap allocations per block: 0 (counted, not assumed)",
        "checks": [c for label, name in DATA_PATHS for c in (
            time_check(label, stream(name), stream("trampoline.floor"), 2.5, against="floor",
                       also=stream("trampoline.reference")),
            allocs_check(label, stream(name)))],
        "missing": "bench_trampoline was built without one of the adapters",
    },
    {
        "path": "the same, 8 vendor threads on 128 open streams",
        "compared": "each path's own 1-thread rate, the floor's scaling, the reference at 8 threads",
        "goal": "(8-thread ÷ 1-thread blocks/s) ≥ 0.75 × the floor's same ratio, and ≥ 3 × the reference's "
                "8-thread blocks/s; 0 allocations",
        "checks": [c for label, name in DATA_PATHS for c in (
            scaling_check(label, stream(name), stream("trampoline.floor"), 0.75),
            aggregate_check(label, stream(name), stream("trampoline.reference"), 3.0),
            allocs_check(label, stream(name), threads=8))],
        "missing": "bench_trampoline was built without one of the adapters",
    },
    {
        "path": "latency from the vendor's call of the trampoline to the host callback, while host threads start "
                "and stop streams, log a device in and out and alarms arrive, 3 more vendor threads busy",
        "compared": "the floor and the reference under the same load (as far as they have a table)",
        "goal": "report p50 / p99 / p99.9",
        "checks": [latency_check(label, name.replace("trampoline.", "latency."))
                   for label, name in [("floor", "trampoline.floor"), ("reference", "trampoline.reference")]
                   + DATA_PATHS],
        "missing": "bench_trampoline was built without one of the adapters",
    },
    {
        "path": "export entry: `Kvs_IoControl` (an operation that answers false at once in both adapters), bound "
                "by name from the loaded library, diagnostics off",
        "compared": "a bare indirect call of a function with the same signature",
        "goal": "≤ 2 × the bare call; 0 allocations",
        "checks": [
            time_check("kvsdk", "export.kvsdk", "export.bare", 2.0),
            allocs_check("kvsdk", "export.kvsdk", per="call"),
            time_check("hcsdk", "export.hcsdk", "export.bare", 2.0),
            allocs_check("hcsdk", "export.hcsdk", per="call"),
        ],
        "missing": "bench_export did not run (it needs both adapters as shared libraries)",
    },
    {
        "path": "`LocalToUtf8` / `Utf8ToLocal` on 1 MiB of mixed GBK / ASCII text",
        "compared": "glibc iconv on the same buffer, one call",
        "goal": "≥ 1 × iconv's throughput",
        "checks": [
            throughput_check("LocalToUtf8", "text.local_to_utf8.ours", "text.local_to_utf8.iconv", 1.0),
            allocs_check("LocalToUtf8", "text.local_to_utf8.ours", per="call"),
            throughput_check("Utf8ToLocal", "text.utf8_to_local.ours", "text.utf8_to_local.iconv", 1.0),
            allocs_check("Utf8ToLocal", "text.utf8_to_local.ours", per="call"),
        ],
        "missing": "bench_text did not run",
    },
    {
        "path": "`TimeToNetTime` / `NetTimeToTime`",
        "compared": "`localtime_r` / `mktime`",
        "goal": "≤ 2 ×",
        "checks": [
            time_check("TimeToNetTime, Asia/Shanghai", "time.to_net_time.ours.shanghai",
                       "time.to_net_time.localtime_r.shanghai", 2.0),
            time_check("TimeToNetTime, Europe/Berlin", "time.to_net_time.ours.berlin",
                       "time.to_net_time.localtime_r.berlin", 2.0),
            time_check("NetTimeToTime, Asia/Shanghai", "time.net_time_to_time.ours.shanghai",
                       "time.net_time_to_time.mktime.shanghai", 2.0),
            time_check("NetTimeToTime, Europe/Berlin", "time.net_time_to_time.ours.berlin",
                       "time.net_time_to_time.mktime.berlin", 2.0),
            allocs_check("TimeToNetTime", "time.to_net_time.ours.shanghai", per="call"),
            allocs_check("NetTimeToTime", "time.net_time_to_time.ours.shanghai", per="call"),
        ],
        "missing": "bench_time did not run",
    },
    {
        "path": "configuration conversions of the largest records (ids 49, 63 all channels, 134, 61) read and "
                "write, stand-in answering from memory",
        "compared": "`memcpy` of the same number of bytes",
        "goal": "≤ 5 ×",
        "checks": [
            time_check("id 49 read", "config.read.49", "config.memcpy.49", 5.0),
            time_check("id 49 write", "config.write.49", "config.memcpy.49", 5.0),
            time_check("id 63 read", "config.read.63", "config.memcpy.63", 5.0),
            time_check("id 63 write", "config.write.63", "config.memcpy.63", 5.0),
            time_check("id 134 read", "config.read.134", "config.memcpy.134", 5.0),
            time_check("id 61 read", "config.read.61", "config.memcpy.61", 5.0),
            time_check("id 61 write", "config.write.61", "config.memcpy.61", 5.0),
        ],
        "note": "id 134 has no write (the device takes accounts one by one, ids 135 to 140)",
        "missing": "bench_config did not run",
    },
    {
        "path": "record query of 10 000 files (157 pages of 64) end to end to the callback",
        "compared": "the per-entry conversion alone × 10 000",
        "goal": "≤ 1.5 ×",
        "checks": [
            time_check("kvsdk", "query.kvsdk.end_to_end", "query.kvsdk.conversion_only", 1.5),
        ],
        "missing": "bench_query did not run",
    },
    {
        "path": "a vendor call through the vendor-call trace's wrapper, trace off (and on); one data block "
                "counted by the trace",
        "compared": "a direct call of the same operation",
        "goal": "off: ≤ 1.5 × the direct call, 0 allocations; on: report",
        "checks": [
            time_check("trace off", "trace.vendor_call.traced_off", "trace.vendor_call.plain", 1.5),
            allocs_check("trace off", "trace.vendor_call.traced_off", per="call"),
            report_check("trace on", "trace.vendor_call.traced_on"),
            allocs_check("trace on", "trace.vendor_call.traced_on", per="call"),
            report_check("data block, trace on", "trace.stream_block.on"),
            allocs_check("data block, trace on", "trace.stream_block.on", per="block"),
        ],
        "missing": "bench_trace did not run",
    },
    {
        "path": "hcsdk handle pool: `GetFreePort` with 999 numbers in use",
        "compared": "—",
        "goal": "report; no worse than linear in the pool size",
        "checks": [
            linear_check("GetFreePort + ReleasePort with n numbers in use:", "pool.get_free_port",
                         [0, 250, 500, 750, 999], 1.5),
            allocs_check("GetFreePort", "pool.get_free_port/999", per="call"),
        ],
        "missing": "bench_pool did not run",
    },
]

# Data paths whose scaling curve the document shows, in this order.
CURVES = [
    ("floor", "trampoline.floor"),
    ("reference", "trampoline.reference"),
    ("kvsdk", "trampoline.kvsdk"),
    ("OnVendorRealData", "trampoline.hcsdk_real"),
    ("OnVendorPlayData", "trampoline.hcsdk_play"),
]

# bench_trampoline runs twice: the benchmarks the goals read (1 and 8 threads on 128 streams, the
# latencies) with 2 × --repetitions - 1 repetitions, then the scaling table (every path, stream count
# and thread count) with fewer, shorter ones.
TRAMPOLINE_PROGRAM = "bench_trampoline"
HEADLINE_FILTER = (r"^(alloc_counter\.calibration|trampoline\.[a-z_]+/streams:128/real_time/threads:(1|8)|"
                   r"latency\.[a-z_]+/real_time)$")
TABLE_REPETITIONS = 5
TABLE_MIN_TIME = 0.05

# ---- running the programs ---------------------------------------------------------------------

TIME_UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_program(program, repetitions, min_time, extra=()):
    # The results go to a file of their own: the code under test may write to standard output
    # (kvsdk's live view prints a line per stream it opens).
    with tempfile.TemporaryDirectory() as folder:
        results = Path(folder) / "results.json"
        command = [str(program), f"--benchmark_out={results}", "--benchmark_out_format=json",
                   f"--benchmark_min_time={min_time}", f"--benchmark_repetitions={repetitions}", *extra]
        if repetitions > 1:
            command.append("--benchmark_enable_random_interleaving=true")
        env = dict(os.environ, TZ=os.environ.get("TZ", "Asia/Shanghai"))
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        if done.returncode != 0:
            raise RuntimeError(f"{program} exited with {done.returncode}:\n{done.stderr}")
        return json.loads(results.read_text(encoding="utf-8"))


class Run:
    """The samples of one program run (or several), by (benchmark name, threads)."""

    def __init__(self):
        self.samples = {}   # (name, threads) -> list of per-repetition dicts
        self.errors = []    # (name, message)
        self.context = None

    def add(self, output):
        if self.context is None:
            self.context = output.get("context", {})
        for b in output.get("benchmarks", []):
            if b.get("run_type") != "iteration":
                continue
            # The name with its arguments ("pool.get_free_port/999"), without the markers of
            # the time measured and the thread count, which are fields of their own.
            name = "/".join(part for part in b["run_name"].split("/")
                            if part != "real_time" and not part.startswith("threads:"))
            threads = int(b.get("threads", 1))
            if b.get("error_occurred"):
                self.errors.append((b["run_name"], b.get("error_message", "")))
                continue
            scale = TIME_UNITS_NS[b.get("time_unit", "ns")]
            real_time = "/real_time" in b["run_name"]
            self.samples.setdefault((name, threads), []).append({
                "time_ns": (b["real_time"] if real_time else b["cpu_time"]) * scale,
                "items_per_second": b.get("items_per_second"),
                "allocs_per_block": b.get("allocs_per_block"),
                "counters": {k: b[k] for k in ("p50_ns", "p99_ns", "p999_ns") if k in b},
            })

    def has(self, name, threads=1):
        return (name, threads) in self.samples

    def values(self, name, threads, field):
        return [s[field] for s in self.samples[(name, threads)] if s[field] is not None]

    def time(self, name, threads=1):
        """Least time per iteration over the repetitions."""
        values = self.values(name, threads, "time_ns")
        return min(values) if values else None

    def rate(self, name, threads):
        """Items per second: the most over the repetitions for one thread, the median for more."""
        values = self.values(name, threads, "items_per_second")
        if not values:
            return None
        return max(values) if threads == 1 else statistics.median(values)

    def median_rate(self, name, threads):
        values = self.values(name, threads, "items_per_second")
        return statistics.median(values) if values else None

    def median_counter(self, name, threads, key):
        values = [s["counters"][key] for s in self.samples[(name, threads)] if key in s["counters"]]
        return statistics.median(values) if values else None

    def rate_spread(self, name, threads):
        """The repetitions' blocks/s as the range around their median, in percent ("-12 % / +8 %")."""
        values = self.values(name, threads, "items_per_second")
        m = statistics.median(values)
        return f"{(min(values) / m - 1) * 100:+.0f} % / {(max(values) / m - 1) * 100:+.0f} %"

    def spread(self, name, threads=1):
        """Median time ÷ least time: how much the other jobs disturbed this benchmark."""
        values = self.values(name, threads, "time_ns")
        return statistics.median(values) / min(values) if values else None

    def allocations(self, name, threads=1):
        values = [s["allocs_per_block"] for s in self.samples[(name, threads)]]
        return None if any(v is None for v in values) else max(values)


# ---- the checks ---------------------------------------------------------------------------------

def needed(check):
    names = [check["subject"]] + ([check["reference"]] if "reference" in check else [])
    names += [f"{check['base']}/{size}" for size in check.get("sizes", [])]
    pairs = [(n, check["threads"]) for n in names]
    if check["kind"] == "scaling":
        pairs += [(n, 1) for n in names]
    return pairs


def evaluate_time(run, c):
    ratio = run.time(c["subject"], c["threads"]) / run.time(c["reference"], c["threads"])
    text = f"{c['label']} {ratio:.2f} ×" + (f" {c['against']}" if c.get("against") else "")
    if c.get("also") and run.has(c["also"], c["threads"]):
        text += f" ({run.time(c['subject'], c['threads']) / run.time(c['also'], c['threads']):.2f} × reference)"
    if c.get("floor") and run.has(c["floor"], c["threads"]):
        text += f" ({run.time(c['subject'], c['threads']) / run.time(c['floor'], c['threads']):.1f} × floor)"
    return text, ratio <= c["goal"]


def evaluate_throughput(run, c):
    ratio = run.time(c["reference"]) / run.time(c["subject"])
    return f"{c['label']} {ratio:.2f} ×", ratio >= c["goal"]


def evaluate_allocs(run, c):
    value = run.allocations(c["subject"], c["threads"])
    if value is None:
        return f"{c['label']}: allocations not counted", False
    where = f", {c['threads']} threads" if c["threads"] != 1 else ""
    shown = "0" if value == 0 else f"{value:.3g}"
    return f"{c['label']} {shown} allocations per {c['per']}{where}", value == 0


def evaluate_aggregate(run, c):
    ratio = run.rate(c["subject"], c["threads"]) / run.rate(c["reference"], c["threads"])
    return f"{c['label']} {ratio:.2f} × the reference's blocks/s", ratio >= c["goal"]


def evaluate_scaling(run, c):
    t = c["threads"]
    own = run.median_rate(c["subject"], t) / run.median_rate(c["subject"], 1)
    floor = run.median_rate(c["reference"], t) / run.median_rate(c["reference"], 1)
    ratio = own / floor
    return (f"{c['label']} scales {own:.2f} × from 1 to {t} threads, the floor {floor:.2f} ×: {ratio:.2f} of the "
            f"floor's scaling (repetitions at {t} threads within {run.rate_spread(c['subject'], t)} of their "
            f"median)"), ratio >= c["goal"]


def evaluate_latency(run, c):
    quantiles = [run.median_counter(c["subject"], 1, key) for key in ("p50_ns", "p99_ns", "p999_ns")]
    if any(q is None for q in quantiles):
        return f"{c['label']}: no latency figures", False
    return f"{c['label']} {' / '.join(format_time(q) for q in quantiles)}", True


def evaluate_report(run, c):
    return f"{c['label']}: {format_time(run.time(c['subject']))}", True


def evaluate_linear(run, c):
    sizes = c["sizes"]
    times = [run.time(f"{c['base']}/{size}") for size in sizes]
    low, middle, high = times[0], times[len(times) // 2], times[-1]
    lower = (middle - low) / (sizes[len(sizes) // 2] - sizes[0])
    upper = (high - middle) / (sizes[-1] - sizes[len(sizes) // 2])
    growth = upper / lower if lower > 0 else float("inf")
    figures = ", ".join(f"{size}: {format_time(t)}" for size, t in zip(sizes, times))
    return (f"{c['label']} {figures}; growth per number in use over the upper half ÷ over the lower half "
            f"{growth:.2f} (1 = linear)"), growth <= c["goal"]


EVALUATE = {"time": evaluate_time, "throughput": evaluate_throughput, "allocs": evaluate_allocs,
            "aggregate": evaluate_aggregate, "report": evaluate_report, "linear": evaluate_linear,
            "scaling": evaluate_scaling, "latency": evaluate_latency}


def format_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def evaluate_row(run, row):
    """(measured text, status) of a row: status 'met', 'missed', 'partly measured' or 'not measured'."""
    parts, missed, measured, unmeasured = [], False, 0, 0
    for c in row["checks"]:
        if not all(run.has(n, t) for n, t in needed(c)):
            unmeasured += 1
            continue
        text, ok = EVALUATE[c["kind"]](run, c)
        measured += 1
        parts.append(text if ok or c["kind"] in ("report", "latency") else f"**{text} (missed)**")
        missed = missed or not ok
    if measured == 0:
        return f"not measurable yet: {row['missing']}", "not measured"
    if unmeasured:
        parts.append(f"the rest not measurable yet: {row['missing']}")
    if row.get("note"):
        parts.append(row["note"])
    status = "MISSED" if missed else ("met" if not unmeasured else "met so far")
    if all(c["kind"] in ("report", "latency") for c in row["checks"]):
        status = "reported"
    return "; ".join(parts), status


# ---- the document -------------------------------------------------------------------------------

def machine_line(run):
    ctx = run.context or {}
    cores = ctx.get("num_cpus", os.cpu_count())
    mhz = ctx.get("mhz_per_cpu")
    load = ctx.get("load_avg") or []
    parts = [f"{cores} cores" + (f" at {mhz} MHz" if mhz else "")]
    parts.append(ctx.get("compiler", "compiler unknown"))
    parts.append(f"Qt {ctx.get('qt_version', 'unknown')}")
    parts.append(f"build type {ctx.get('build_type', 'unknown')}")
    if load:
        parts.append(f"load average {load[0]:.1f} at the start (the machine is shared)")
    parts.append(f"Google Benchmark library: {ctx.get('library_build_type', 'unknown')} build (Debian's package)")
    return ", ".join(parts)


def curve_lines(table):
    """The scaling table: per path and number of open streams, the aggregate blocks/s (medians) at each
    number of vendor threads, and in brackets ÷ the same path's 1-thread rate on as many streams."""
    lines = ["| data path | open streams | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}"
                                                       for t in THREAD_COUNTS) + " |",
             "|---|---|" + "---|" * len(THREAD_COUNTS)]
    shown = 0
    for label, name in CURVES:
        for streams in STREAM_COUNTS:
            key = stream(name, streams)
            if not all(table.has(key, t) for t in THREAD_COUNTS):
                continue
            base = table.median_rate(key, 1)
            cells = [f"{table.median_rate(key, t) / 1e6:.0f} M ({table.median_rate(key, t) / base:.2f})"
                     for t in THREAD_COUNTS]
            lines.append(f"| {label} | {streams} | " + " | ".join(cells) + " |")
            shown += 1
    return lines if shown else []


def report_section(run, table, repetitions, min_time):
    when = (run.context or {}).get("date") or datetime.datetime.now().isoformat(timespec="seconds")
    out = [BEGIN_MARK, "",
           f"Last run: {when}, {repetitions} repetitions of at least {min_time} s each, interleaved.",
           f"Machine: {machine_line(run)}.", "",
           "| path | compared with (same run) | goal | measured (ratios: best repetitions for 1 thread, "
           "medians for more) | status |",
           "|---|---|---|---|---|"]
    for row in ROWS:
        measured, status = evaluate_row(run, row)
        out.append(f"| {row['path']} | {row['compared']} | {row['goal']} | {measured} | {status} |")
    curves = curve_lines(table)
    if curves:
        out += ["", f"Scaling of the stream data paths (a second pass of bench_trampoline, {TABLE_REPETITIONS} "
                f"repetitions of at least {TABLE_MIN_TIME} s, medians): aggregate blocks/s of n vendor threads "
                "over the first 1, 8, 32 or 128 open streams (with more threads than streams, several threads "
                "feed one stream), in brackets ÷ the same path's 1-thread rate on as many streams.", ""] + curves
    out += ["", "Absolute figures of this run, for orientation only (best repetition for 1 thread, median "
            "for more; in brackets the median time ÷ the least, how much the other jobs on the machine "
            "disturbed the benchmark):", ""]
    for (name, threads) in sorted(run.samples):
        rate = run.rate(name, threads)
        spread = f" ({run.spread(name, threads):.2f})"
        if threads == 1:
            out.append(f"- `{name}`: {format_time(run.time(name, threads))} per iteration{spread}")
        elif rate:
            out.append(f"- `{name}`, {threads} threads: {rate / 1e6:.3g} M blocks/s in all{spread}")
    out += ["", END_MARK]
    return "\n".join(out)


def rewrite_document(doc, section):
    text = doc.read_text(encoding="utf-8") if doc.exists() else ""
    if BEGIN_MARK in text and END_MARK in text:
        head, rest = text.split(BEGIN_MARK, 1)
        tail = rest.split(END_MARK, 1)[1]
        text = head + section + tail
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section + "\n"
    doc.write_text(text, encoding="utf-8")


# ---- the two modes ------------------------------------------------------------------------------

def smoke(programs):
    failures = []
    for program in programs:
        run = Run()
        run.add(run_program(program, 1, 0.0001))
        failures += [f"{name}: {message}" for name, message in run.errors]
        if not run.samples:
            failures.append(f"{program}: no benchmark ran")
        for name, threads in sorted(run.samples):
            value = run.allocations(name, threads)
            if value is None:
                if name == CALIBRATION:
                    failures.append(f"{name}: no allocation count")
                continue
            expected = CALIBRATION_ALLOCATIONS if name == CALIBRATION else 0.0
            if value != expected:
                failures.append(f"{name} ({threads} threads): {value} allocations per block, expected {expected:g}")
        print(f"{program}: {len(run.samples)} benchmarks ran")
    for f in failures:
        print(f"FAILED {f}", file=sys.stderr)
    return 1 if failures else 0


def full(bin_dir, doc, repetitions, min_time):
    programs = sorted(p for p in Path(bin_dir).glob("bench_*") if p.is_file() and os.access(p, os.X_OK))
    if not programs:
        print(f"no benchmark programs in {bin_dir}", file=sys.stderr)
        return 1
    run, table = Run(), Run()
    for program in programs:
        print(f"running {program.name} ...", flush=True)
        if program.name == TRAMPOLINE_PROGRAM:
            # The figures with goals, more repetitions; then the whole table, shorter.
            run.add(run_program(program, 2 * repetitions - 1, min_time, [f"--benchmark_filter={HEADLINE_FILTER}"]))
            table.add(run_program(program, TABLE_REPETITIONS, TABLE_MIN_TIME, ["--benchmark_filter=^trampoline\\."]))
        else:
            run.add(run_program(program, repetitions, min_time))
    for name, message in run.errors + table.errors:
        print(f"FAILED {name}: {message}", file=sys.stderr)
    if CALIBRATION in {n for n, _ in run.samples} and run.allocations(CALIBRATION) != CALIBRATION_ALLOCATIONS:
        print("FAILED the allocation counter does not count; the allocation figures mean nothing",
              file=sys.stderr)
        return 1
    section = report_section(run, table, repetitions, min_time)
    rewrite_document(Path(doc), section)
    print(section)
    statuses = [evaluate_row(run, row)[1] for row in ROWS]
    if run.errors or table.errors or "MISSED" in statuses:
        print("a benchmark failed or a goal was missed (see above)", file=sys.stderr)
        return 2
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", nargs="+", metavar="PROGRAM", help="brief run of these programs, no document")
    parser.add_argument("--bin", default="build/default/bin", help="folder of the bench_* programs")
    parser.add_argument("--doc", default="docs/performance.md", help="document whose table is rewritten")
    parser.add_argument("--repetitions", type=int, default=11)
    parser.add_argument("--min-time", type=float, default=0.15, help="seconds per repetition of a benchmark")
    args = parser.parse_args()
    if args.smoke:
        return smoke(args.smoke)
    return full(args.bin, args.doc, args.repetitions, args.min_time)


if __name__ == "__main__":
    sys.exit(main())
