#!/usr/bin/env python3
"""Turns the figures bench/run collected into its one table.

usage: report.py RESULTS_FILE MODE OUT_MD

RESULTS_FILE holds key=value lines. A key given once per round reads as the
median of its rounds (".failed" keys as their sum). MODE is "full" or
"quick". Prints the table, writes it with the machine's description to
OUT_MD, and exits 1 when a figure the table needs is missing, zero or was
measured with failed requests. A quick run's timings are too short to
judge: its verdicts read "not judged", and only the presence of every figure
decides its exit status.
"""
import datetime
import os
import platform
import statistics
import sys

MIB = 1024.0


def load(path):
    rounds = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if "=" in line and not line.startswith("#"):
                k, _, v = line.partition("=")
                rounds.setdefault(k.strip(), []).append(v.strip())
    values = {}
    for k, vs in rounds.items():
        try:
            xs = [float(v) for v in vs]
        except ValueError:
            values[k] = vs[-1]
            continue
        x = sum(xs) if k.endswith(".failed") else statistics.median(xs)
        values[k] = str(int(x)) if x == int(x) else f"{x:g}"
    return values, rounds


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem_kib = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    return {
        "CPU": cpu,
        "cores": str(os.cpu_count()),
        "memory": f"{mem_kib / MIB / MIB:.1f} GiB",
        "kernel": platform.release(),
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
    }


def main():
    (values, rounds), mode, out_md = load(sys.argv[1]), sys.argv[2], sys.argv[3]
    quick = mode == "quick"
    missing = []

    def num(key):
        v = values.get(key)
        try:
            x = float(v)
        except (TypeError, ValueError):
            missing.append(f"{key} (missing)")
            return None
        if x <= 0:
            missing.append(f"{key} (zero)")
            return None
        failed = values.get(key.rsplit(".", 1)[0] + ".failed")
        if failed and float(failed) != 0:
            missing.append(f"{key} ({failed} failed requests)")
            return None
        return x

    rows = []  # (figure, measured, reference, ratio, target, verdict)

    def fmt_rate(x):
        return "—" if x is None else (f"{x:,.0f}/s" if x >= 100 else f"{x:,.2f}/s")

    def fmt_ms(us):
        return "—" if us is None else f"{us / 1000:.2f} ms"

    def fmt_mib(kib):
        return "—" if kib is None else f"{kib / MIB:.1f} MiB"

    def judge(ok):
        if quick:
            return "not judged"
        return "met" if ok else "NOT MET"

    def at_least(figure, measured, ref, bound, fmt, ref_label=""):
        m, r = num(measured), num(ref)
        ratio = m / r if m is not None and r is not None else None
        rows.append((figure, fmt(m), fmt(r) + ref_label, "—" if ratio is None else f"{ratio:.2f}",
                     f"≥ {bound}", "missing" if ratio is None else judge(ratio >= bound)))

    at_least("GET /api/location/get?id=", "svc.location.rps", "ref.location.ops", 0.85, fmt_rate, " db")
    at_least("GET /api/player/get?team=", "svc.player.rps", "ref.player.ops", 0.85, fmt_rate, " db")
    at_least("GET /api/match/get (all, with goals)", "svc.match.rps", "ref.match.ops", 0.85, fmt_rate, " db")
    at_least("POST /api/location/add (cookie)", "svc.add.rps", "ref.add.ops", 0.85, fmt_rate, " db")
    at_least("GET /api/endpoints", "svc.endpoints.rps", "ref.nginx.rps", 0.8, fmt_rate, " nginx")
    at_least("POST /api/auth/login", "svc.login.rps", "ref.hash.limit", 0.9, fmt_rate, " bcrypt")

    # Latency: the storm's p99 against the same listing's p99 alone.
    alone, storm = num("svc.p99alone.p99_us"), num("svc.p99storm.p99_us")
    ratio = storm / alone if alone and storm else None
    rows.append(("location listing p99, login storm", fmt_ms(storm), fmt_ms(alone) + " alone",
                 "—" if ratio is None else f"{ratio:.2f}", "≤ 2", "missing" if ratio is None else judge(ratio <= 2)))

    def at_most_mib(figure, key, limit_mib):
        m = num(key)
        ratio = m / (limit_mib * MIB) if m is not None else None
        rows.append((figure, fmt_mib(m), f"{limit_mib} MiB limit", "—" if ratio is None else f"{ratio:.2f}", "≤ 1",
                     "missing" if ratio is None else judge(ratio <= 1)))

    at_most_mib("resident memory, idle after start", "rss.idle_kib", 30)
    conns = values.get("rss.conns.still_open", "?")
    at_most_mib(f"resident memory, 1,000 idle connections ({conns} held)", "rss.conns_kib", 100)

    num("svc.soak.rps")  # the soak itself must have run without failed requests
    warm, soak = num("rss.warm_kib"), num("rss.soak_kib")
    ratio = soak / warm if warm and soak else None
    growth = (soak - warm) / MIB if warm and soak else None
    rows.append((f"resident memory after the {values.get('soak.seconds', '?')} s mixed soak", fmt_mib(soak),
                 fmt_mib(warm) + " warm", "—" if ratio is None else f"{ratio:.2f} ({growth:+.1f} MiB)",
                 "≤ 1.10 or ≤ +4 MiB",
                 "missing" if ratio is None else judge(ratio <= 1.10 or growth <= 4)))

    # For the reader, not judged: what the request log costs, and the storm's sides.
    info = []

    def info_row(figure, measured, ref, fmt, note):
        m, r = values.get(measured), values.get(ref)
        try:
            m, r = float(m), float(r)
            info.append((figure, fmt(m), fmt(r) + note, f"{m / r:.2f}" if r else "—", "—", "info"))
        except (TypeError, ValueError):
            info.append((figure, "—", "—", "—", "—", "info"))

    info_row("GET /api/endpoints, log to /dev/null", "info.devnull.endpoints.rps", "info.logfile.endpoints.rps",
             fmt_rate, " log to file")
    info_row("GET /api/location/get, log to /dev/null", "info.devnull.location.rps", "info.logfile.location.rps",
             fmt_rate, " log to file")
    info_row("location listing during the storm", "svc.p99storm.rps", "svc.p99alone.rps", fmt_rate, " alone")
    info_row("logins during the storm", "svc.storm_login.rps", "svc.login.rps", fmt_rate, " alone")

    head = ("figure", "measured", "reference", "ratio", "target", "verdict")
    table = [head] + rows + info
    widths = [max(len(r[i]) for r in table) for i in range(len(head))]

    def line(r):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"

    text = [line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    text += [line(r) for r in rows + info]

    # Where the CPU goes: with the load generator, the service and MariaDB on
    # the same few cores, a route can only reach its reference's rate if its
    # own CPU per request is small beside the database's.
    def us(key):
        try:
            return float(values[key])
        except (KeyError, ValueError):
            return None

    def cell(x):
        return "—" if x is None else f"{x:,.0f}"

    def total(*xs):
        return None if any(x is None for x in xs) else sum(xs)

    cpu_head = ("CPU µs per request", "service", "MariaDB", "wrk", "sum", "new DB conn./req", "reference",
                "ref. server", "ref. client", "ref. sum", "ref. sum / (service + MariaDB)*")
    cpu_rows = []
    for label, svc, ref, ref_name, ref_server in (
            ("location listing", "svc.location", "ref.location", "dbref", "db"),
            ("player listing", "svc.player", "ref.player", "dbref", "db"),
            ("match listing", "svc.match", "ref.match", "dbref", "db"),
            ("protected add", "svc.add", "ref.add", "dbref", "db"),
            ("route listing", "svc.endpoints", "ref.nginx", "nginx, wrk", "server"),
            ("login", "svc.login", None, "one bcrypt hash (CPU)", None)):
        a, b, c = us(f"{svc}.server_us"), us(f"{svc}.db_us"), us(f"{svc}.load_us")
        if ref is None:
            hs = us("ref.hash.cpu_seconds")
            rs, rc = (hs * 1e6 if hs else None), 0.0
        else:
            rs, rc = us(f"{ref}.{ref_server}_us"), us(f"{ref}.load_us")
        fresh = us(f"{svc}.dbconns")
        # The reference's client stands for the service; wrk is left out, as
        # the reference has no HTTP client to pay for.
        # For nginx, both sides have wrk for a client: server against server.
        served, ref_sum = total(a, b), total(rs, rc)
        if ref == "ref.nginx":
            served, ref_sum = a, rs
        efficiency = "—" if not served or ref_sum is None else f"{ref_sum / served:.2f}"
        cpu_rows.append((label, cell(a), cell(b), cell(c), cell(total(a, b, c)),
                         "—" if fresh is None else f"{fresh:.2f}", ref_name, cell(rs), cell(rc), cell(ref_sum),
                         efficiency))
    cpu_widths = [max(len(r[i]) for r in [cpu_head] + cpu_rows) for i in range(len(cpu_head))]
    cpu_text = ["| " + " | ".join(c.ljust(w) for c, w in zip(r, cpu_widths)) + " |" for r in [cpu_head] + cpu_rows]
    cpu_text.insert(1, "|" + "|".join("-" * (w + 2) for w in cpu_widths) + "|")

    cpu_foot = ("* the throughput ratio to expect if CPU were the only limit and the load generator cost nothing: the reference's CPU "
                "(its client standing for the service) against the service's and MariaDB's, wrk left out; for the "
                "route listing nginx against the service.")

    m = machine()
    settings = values.get("settings", "")
    notes = [
        f"Mode: {mode}. {settings}",
        f"Load average (1 min) before / after: {values.get('load.before', '?')} / {values.get('load.after', '?')} "
        "(other work on the machine shares its cores and moves every figure).",
        f"MariaDB {values.get('version.mariadb', '?')}, nginx {values.get('version.nginx', '?')}, "
        f"{values.get('version.wrk', '?')}. One cost-12 bcrypt hash took {values.get('ref.hash.seconds', '?')} s "
        f"elapsed ({values.get('ref.hash.cpu_seconds', '?')} s of CPU) with one hashing thread per core; the "
        "hashing limit is the cores divided by that elapsed time. "
        f"Request log: {values.get('log.bytes_per_request', '?')} bytes a request.",
    ]
    print("\n".join(text))
    print()
    print("\n".join(cpu_text))
    print(cpu_foot)
    print()
    print("\n".join(notes))
    verdicts = [r[5] for r in rows]
    if not quick:
        print(f"\n{verdicts.count('met')} of {len(rows)} targets met.")
    with open(out_md, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written by `bench/run`" + (" --quick" if quick else "") + ". Each figure against a reference "
                "measured in the same run on the same machine.\n\n")
        f.write("| machine | |\n|---|---|\n")
        for k, v in m.items():
            f.write(f"| {k} | {v} |\n")
        f.write("\n" + "\n".join(text) + "\n\n")
        f.write("CPU time per request (per cycle for the references), from /proc while each figure was measured:\n\n")
        f.write("\n".join(cpu_text) + "\n\n" + cpu_foot + "\n\n")
        f.write("\n".join(f"- {n}" for n in notes) + "\n")
        multi = {k: vs for k, vs in rounds.items()
                 if len(vs) > 1 and k.rsplit(".", 1)[-1] in ("rps", "ops", "p99_us", "limit")}
        if multi:
            f.write("\n## Rounds\n\nEach figure above is the median of these.\n\n")
            for k, vs in multi.items():
                f.write(f"- `{k}`: {', '.join(vs)}\n")
    if missing:
        print("\nfigures missing or invalid: " + ", ".join(missing), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
