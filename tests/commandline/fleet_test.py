#!/usr/bin/python3
"""examples/ansible/ against a fleet: N hosts, each a Wine prefix of its own,
seeded in one of four ways, driven by ansible-playbook with
ansible_connection: local and N forks.

  fleet_test.py --bin DIR --work DIR [--hosts N] [--keep]

1. The first run reports changed exactly on the hosts that differed, and
   leaves every host in the desired state (state test says so).
2. A second run reports changed on none.
3. A --check run on freshly seeded hosts reports the pending changes and
   leaves every host's registry keys and INI files byte-identical.
4. On freshly seeded hosts where one has no SNMP service, that host fails
   alone, with nothing changed on it (the missing service is found when the
   settings are read, before any setter), while the others succeed.
5. On freshly seeded hosts where one has a read-only set-requests file, that
   host fails alone at setRequests, with the setters before it rolled back in
   reverse and its settings as they were, while the others succeed.
6. Hosts broken in every way an operator meets (BROKEN: never seeded, a
   tool path that does not exist, a tool that prints nothing and exits 0, a
   document with more problems than the tool lists), run beside the fleet
   with Ansible's own output as an operator reads it: each fails with one
   fatal: line whose message says why and what to do, the unseeded one
   before any prefix is made for it, and the fleet succeeds unchanged.
A failing host's message carries zktirnctl's error, help and failedProperty.
Prints what it checked, its verdict, and the time of each step: the wall
time of the whole fleet, and per host the time each host's own part took
(the tool's run as Ansible timed it, or the host's seeding)."""

import argparse
import concurrent.futures
import json
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

import yaml

import machines
from checks import check

EXAMPLE = machines.ROOT / "examples" / "ansible"
PLAYBOOK = EXAMPLE / "playbook.yml"
DESIRED = json.loads((EXAMPLE / "agent-state.json").read_text())

SETS_ON = "[MIB Manager]\r\nsnmpsets.enabled=1\r\n"
SETS_OFF = "[MIB Manager]\r\nsnmpsets.enabled=0\r\n"
ACCESS_POWERUSER = "[ZKSMIL]\r\nuseraccess.rpl=poweruser\r\n"
ACCESS_ADMIN = "[ZKSMIL]\r\nuseraccess.rpl=admin\r\n"
GROUP3_ADMIN = "[UGC]\r\nJa9ZeP3wYc=admin\r\n"

# How host i is seeded: KINDS[i % 4], and whether it differs from DESIRED.
KINDS = [
    ("in the desired state already",
     dict(registered=True, ini={"zksndy64.ini": SETS_ON, "zkdmdy64.ini": ACCESS_POWERUSER,
                                "zksmdy64.ini": GROUP3_ADMIN}), False),
    ("fresh", dict(), True),
    ("registered, set-requests disabled, group 3 admin",
     dict(registered=True, ini={"zksndy64.ini": SETS_OFF, "zksmdy64.ini": GROUP3_ADMIN}), True),
    ("set-requests enabled, access level admin",
     dict(ini={"zksndy64.ini": SETS_ON, "zkdmdy64.ini": ACCESS_ADMIN}), True),
]
# The host of the last two runs that has no SNMP service, then a read-only
# set-requests file: a "fresh" one, so that every setter would run.
FAILING = 1
SETS_FILE = "zksndy64.ini"
# What a shell prints, and its exit code, when it did not find the tool. It
# reads the document all the same: a command gone before its input was
# written gives Ansible a broken pipe instead.
SILENT_TOOL = ["/bin/sh", "-c", "cat >/dev/null"]
# More problems than the tool lists (ten), so that its "and 2 more" shows;
# named so that any order of the keys is this one.
TWELVE_PROBLEMS = {f"unknown{i:02}": i for i in range(12)}
TOOL_TASK = "Run zktirnctl state set"


def broken_hosts(work, machine):
    """Hosts beside the fleet, each broken one way: (name, its inventory
    variables, what its one failure message must say). All but the first use
    the seeded prefix of machine, where they change nothing."""
    never_seeded = work / "hosts" / "never-seeded"
    return [
        ("never-seeded", {"wine_prefix": str(never_seeded)},
         ["is not a machine for zktirnctl yet", f"scripts/seed-machine {never_seeded}"]),
        ("no-tool", {"wine_prefix": str(machine.prefix), "zktirnctl_exe": str(work / "nowhere" / "zktirnctl.exe")},
         ["printed nothing and exited 53", "c0000135", "nowhere"]),
        ("silent-tool", {"wine_prefix": str(machine.prefix), "zktirnctl": SILENT_TOOL},
         ["printed nothing and exited 0"]),
        ("twelve-problems", {"wine_prefix": str(machine.prefix), "agent_state": TWELVE_PROBLEMS},
         [f"/unknown{i:02}: unknown property" for i in range(10)] + ["and 2 more problems",
                                                                      "help: correct the document"]),
    ]


class Run:
    """One ansible-playbook run: its exit code, the tool task's result of
    every host that got that far, and the failure message of every host
    that failed."""

    def __init__(self, rc, tool, messages):
        self.rc = rc
        self.tool = tool
        self.messages = messages

    @property
    def failed(self):
        return set(self.messages)


class Fleet:
    def __init__(self, work, tool, count):
        self.work = work
        self.hosts = [machines.Machine(work / "hosts" / f"host{i + 1}", tool) for i in range(count)]
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=count)
        self.inventory = work / "inventory.yml"
        self.times = []
        # What the runs have shown so far, in the order they showed it.
        self.shown = []

    def each(self, function):
        return list(self.pool.map(function, range(len(self.hosts))))

    def each_timed(self, title, function):
        """function on every host at once; the wall time and each host's own."""
        def one(i):
            start = time.monotonic()
            result = function(i)
            return result, time.monotonic() - start
        start = time.monotonic()
        pairs = self.each(one)
        self.times.append((title, time.monotonic() - start, [seconds for _, seconds in pairs]))
        return [result for result, _ in pairs]

    def seed(self, failing=None, read_only=None):
        def seed_one(i):
            self.hosts[i].seed(service=i != failing, **KINDS[i % len(KINDS)][1])
            if i == read_only:
                sets = self.hosts[i].prefix / machines.INI_FOLDER / SETS_FILE
                sets.write_bytes(SETS_OFF.encode())
                sets.chmod(0o444)
        self.each_timed("seeding", seed_one)

    def differing(self):
        return {h.name for i, h in enumerate(self.hosts) if KINDS[i % len(KINDS)][2]}

    def write_inventory(self, extra=()):
        """The example's own inventory with this fleet's hosts in it, and
        extra hosts: (name, their variables)."""
        example = yaml.safe_load((EXAMPLE / "inventory.yml").read_text())
        agents = example["agents"]
        agents["hosts"] = {h.name: {"wine_prefix": str(h.prefix)} for h in self.hosts}
        agents["hosts"].update({name: variables for name, variables in extra})
        agents["vars"]["zktirnctl_exe"] = str(self.hosts[0].tool)
        self.inventory.write_text(yaml.safe_dump(example))

    def ansible_playbook(self, check, callback):
        env = dict(machines.tool_environment(), ANSIBLE_STDOUT_CALLBACK=callback, ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_HOME=str(self.work / "ansible"),
                   ANSIBLE_LOCAL_TEMP=str(self.work / "ansible" / "tmp"),
                   # The example's filter plugin is loaded from the source tree.
                   PYTHONDONTWRITEBYTECODE="1")
        command = ["ansible-playbook", "-i", str(self.inventory), "-f", str(len(self.hosts)), str(PLAYBOOK)]
        return subprocess.run(command + (["--check"] if check else []), env=env, cwd=self.work, capture_output=True,
                              text=True)

    def playbook(self, title, check=False):
        """Runs the example playbook, read through Ansible's JSON output."""
        start = time.monotonic()
        run = self.ansible_playbook(check, "json")
        wall = time.monotonic() - start
        try:
            tasks = json.loads(run.stdout)["plays"][0]["tasks"]
            tool = next(task["hosts"] for task in tasks if task["task"]["name"] == TOOL_TASK)
        except (ValueError, KeyError, IndexError, StopIteration):
            raise AssertionError(f"{title}: ansible-playbook printed no result ({run.returncode}):\n"
                                 f"{run.stdout}\n{run.stderr}")
        messages = {host: r.get("msg", "") for task in tasks for host, r in task["hosts"].items() if r.get("failed")}
        self.times.append((title, wall, [tool_seconds(r) for r in tool.values()]))
        return Run(run.returncode, tool, messages)

    def playbook_as_read(self, title):
        """Runs the example playbook with Ansible's own output, as an
        operator reads it: every host's fatal: lines (the message of each,
        as the line carries it) and its recap's failed count."""
        start = time.monotonic()
        run = self.ansible_playbook(False, "default")
        # Ansible's text output times no host's task.
        self.times.append((title, time.monotonic() - start, []))
        fatal = {}
        for line in run.stdout.splitlines():
            match = re.match(r"fatal: \[([^\]]+)\]: FAILED! => (.*)$", line)
            if match:
                fatal.setdefault(match[1], []).append(json.loads(match[2]).get("msg", ""))
        recap = {m[1]: int(m[2]) for m in re.finditer(r"^(\S+)\s+: ok=\d+ .*failed=(\d+)", run.stdout, re.M)}
        return run, fatal, recap

    def report(self, verdict):
        n = len(self.hosts)
        print(f"fleet of {n} hosts, {n} forks; checked:")
        for line in self.shown:
            print(f"  {line}")
        print(f"{'step':<34} {'wall':>8}   per host (median, slowest)")
        for title, seconds, each in self.times:
            per_host = f"{statistics.median(each):5.2f} s, {max(each):5.2f} s" if each else "    -"
            print(f"  {title:<32} {seconds:6.2f} s   {per_host}")
        print(f"verdict: {verdict}")

    def close(self, keep):
        self.each(lambda i: self.hosts[i].stop())
        self.pool.shutdown()
        if not keep:
            shutil.rmtree(self.work / "hosts", ignore_errors=True)


def tool_seconds(result):
    """The time the tool's command took on one host, as Ansible measured it
    there ("delta": H:MM:SS.ffffff)."""
    hours, minutes, seconds = result.get("delta", "0:0:0").split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def expect_failure_message(host, message, outcome):
    """The failure message carries what the tool said."""
    for key in ("error", "help", "failedProperty"):
        if outcome.get(key):
            check(outcome[key] in message, f"{host}: the failure message lacks {key} {outcome[key]!r}: {message!r}")


def tool_result(host, result):
    try:
        return json.loads(result["stdout"])
    except (KeyError, ValueError):
        raise AssertionError(f"{host}: zktirnctl printed no JSON: {result}")


def holds(state, wanted):
    """Whether the whole state reported has every value the document wants."""
    return all(holds(state.get(key) or {}, value) if isinstance(value, dict) else state.get(key) == value
               for key, value in wanted.items())


def changed_hosts(run):
    return {host for host, result in run.tool.items() if result.get("changed")}


def expect_success(title, run, changed):
    check(run.rc == 0 and not run.failed, f"{title}: ansible-playbook exited {run.rc}; failed hosts: {run.messages}")
    check(changed_hosts(run) == changed, f"{title}: changed on {sorted(changed_hosts(run))}, expected {sorted(changed)}")


def expect_broken_hosts_fail_alone(fleet):
    """The broken hosts beside the fleet, as an operator reads Ansible's
    output: one fatal: line each, with what it must say; the fleet's hosts
    succeed; the unseeded host's prefix is never made."""
    broken = broken_hosts(fleet.work, fleet.hosts[0])
    fleet.write_inventory([(name, variables) for name, variables, _ in broken])
    try:
        run, fatal, recap = fleet.playbook_as_read("run with broken hosts beside")
    finally:
        fleet.write_inventory()
    for name, variables, words in broken:
        messages = fatal.get(name, [])
        check(len(messages) == 1, f"{name}: {len(messages)} fatal: lines, expected one: {messages}\n{run.stdout}")
        missing = [word for word in words if word not in messages[0]]
        check(not missing, f"{name}: the failure message lacks {missing}: {messages[0]!r}")
    never_seeded = pathlib.Path(broken[0][1]["wine_prefix"])
    check(not never_seeded.exists(), f"the playbook made a prefix for the host never seeded: {never_seeded}")
    failed = {host for host, count in recap.items() if count}
    check(run.returncode != 0 and failed == {name for name, _, _ in broken},
          f"failed hosts {sorted(failed)}, expected {sorted(name for name, _, _ in broken)}:\n{run.stdout}")
    fleet.shown.append(f"{len(broken)} broken hosts beside the fleet ({', '.join(name for name, _, _ in broken)}): "
                       "one fatal: line each that says why and what to do, no prefix made, the fleet unharmed")


def run_fleet(fleet):
    desired = json.dumps(DESIRED)
    everyone = {h.name for h in fleet.hosts}

    fleet.seed()
    run = fleet.playbook("first run")
    expect_success("first run", run, fleet.differing())
    for host in everyone:
        state = tool_result(host, run.tool[host])["state"]
        check(holds(state, DESIRED), f"first run: {host} reports another state: {state}")
    fleet.shown.append(f"first run: changed exactly the {len(fleet.differing())} hosts that differed, all report the document")
    tests = fleet.each_timed("state test on every host",
                             lambda i: fleet.hosts[i].run(["state", "test", "-", "--json"], desired))
    for host, test in zip(fleet.hosts, tests):
        check(test.returncode == 0 and json.loads(test.stdout)["inDesiredState"],
              f"after the first run {host.name} is not in the desired state: {test.stdout}{test.stderr}")
    fleet.shown.append("state test: every host in the desired state")

    run = fleet.playbook("second run")
    expect_success("second run", run, set())
    fleet.shown.append("second run: changed none")

    expect_broken_hosts_fail_alone(fleet)

    fleet.seed()
    before = fleet.each_timed("snapshots", lambda i: fleet.hosts[i].snapshot())
    run = fleet.playbook("check run", check=True)
    expect_success("check run", run, fleet.differing())
    for host in everyone:
        outcome = tool_result(host, run.tool[host])
        check(outcome["whatIf"] and bool(outcome["changes"]) == (host in fleet.differing()),
              f"check run: {host} reports {outcome['changes']}")
    after = fleet.each(lambda i: fleet.hosts[i].snapshot())
    for host, b, a in zip(fleet.hosts, before, after):
        check(b == a, f"check run changed {host.name}:\nbefore {b}\nafter {a}")
    fleet.shown.append("check run: reports the pending changes, registry and INI files byte-identical")

    if len(fleet.hosts) <= FAILING:
        return
    fleet.seed(failing=FAILING)
    failing = fleet.hosts[FAILING]
    before = failing.snapshot()
    run = fleet.playbook("run with one host failing")
    check(run.rc != 0, "a failing host went unnoticed")
    check(run.failed == {failing.name}, f"failed hosts: {sorted(run.failed)}, expected only {failing.name}")
    outcome = tool_result(failing.name, run.tool[failing.name])
    check(outcome["failedProperty"] == "/snmpRegistered" and outcome["status"] == 300
          and not outcome["changed"] and outcome["changes"] == [],
          f"{failing.name} failed otherwise: {outcome}")
    expect_failure_message(failing.name, run.messages[failing.name], outcome)
    check(failing.snapshot() == before, f"the failing host {failing.name} was changed")
    check(changed_hosts(run) == fleet.differing() - {failing.name},
          f"with one host failing, changed on {sorted(changed_hosts(run))}")
    fleet.shown.append(f"no SNMP service: {failing.name} fails alone, unchanged; its message has error, help, failedProperty")

    fleet.seed(read_only=FAILING)
    before = failing.run(["state", "get", "--json"]).stdout
    run = fleet.playbook("run with one host rolling back")
    check(run.rc != 0 and run.failed == {failing.name},
          f"failed hosts: {sorted(run.failed)}, expected only {failing.name}")
    outcome = tool_result(failing.name, run.tool[failing.name])
    made = [c["property"] for c in outcome["changes"]]
    check(outcome["failedProperty"] == "/setRequests" and made and not outcome["changed"]
          and [c["property"] for c in outcome["rolledBack"]] == made[::-1] and outcome["rollbackFailed"] == [],
          f"{failing.name} did not roll back: {outcome}")
    expect_failure_message(failing.name, run.messages[failing.name], outcome)
    check(failing.run(["state", "get", "--json"]).stdout == before, f"{failing.name} is not as it was")
    check(changed_hosts(run) == fleet.differing() - {failing.name},
          f"with one host rolling back, changed on {sorted(changed_hosts(run))}")
    fleet.shown.append(f"read-only set-requests file: {failing.name} fails alone, rolled back in reverse, as it was")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=pathlib.Path, help="the folder of zktirnctl.exe")
    parser.add_argument("--work", required=True, type=pathlib.Path, help="a folder for the hosts and the inventory")
    parser.add_argument("--hosts", type=int, default=4)
    parser.add_argument("--keep", action="store_true", help="keep the hosts' prefixes afterwards")
    args = parser.parse_args()

    args.work.mkdir(parents=True, exist_ok=True)
    fleet = Fleet(args.work.resolve(), (args.bin / "zktirnctl.exe").resolve(), args.hosts)
    try:
        fleet.write_inventory()
        run_fleet(fleet)
    except (AssertionError, subprocess.CalledProcessError) as failure:
        print(f"fleet: {failure}", file=sys.stderr)
        fleet.report(f"FAILED: {failure}".splitlines()[0])
        return 1
    finally:
        fleet.close(args.keep)
    fleet.report(f"passed: every host of {args.hosts} did what each run expected of it")
    return 0

if __name__ == "__main__":
    sys.exit(main())
