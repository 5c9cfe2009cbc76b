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
6. A host whose zktirnctl prints nothing and exits 0 (a shell that did not
   find the tool) fails alone, with a message that says so.
A failing host's message carries zktirnctl's error, help and failedProperty.
Prints what it checked, its verdict, and the time of each step: the wall
time of the whole fleet, and per host the time each host's own part took
(the tool's run as Ansible timed it, or the host's seeding)."""

import argparse
import concurrent.futures
import json
import os
import pathlib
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

    def write_inventory(self, silent=None):
        """The example's own inventory with this fleet's hosts in it; the
        silent host's tool prints nothing and exits 0."""
        example = yaml.safe_load((EXAMPLE / "inventory.yml").read_text())
        agents = example["agents"]
        agents["hosts"] = {h.name: {"wine_prefix": str(h.prefix)} for h in self.hosts}
        if silent is not None:
            agents["hosts"][self.hosts[silent].name]["zktirnctl"] = SILENT_TOOL
        agents["vars"]["zktirnctl_exe"] = str(self.hosts[0].tool)
        self.inventory.write_text(yaml.safe_dump(example))

    def playbook(self, title, check=False):
        """Runs the example playbook; returns its exit code, the tool task's
        result of every host, and the failure message of every failed host."""
        env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="json", ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_HOME=str(self.work / "ansible"),
                   ANSIBLE_LOCAL_TEMP=str(self.work / "ansible" / "tmp"),
                   # The example's filter plugin is loaded from the source tree.
                   PYTHONDONTWRITEBYTECODE="1")
        command = ["ansible-playbook", "-i", str(self.inventory), "-f", str(len(self.hosts)), str(PLAYBOOK)]
        start = time.monotonic()
        run = subprocess.run(command + (["--check"] if check else []), env=env, cwd=self.work, capture_output=True,
                             text=True)
        wall = time.monotonic() - start
        try:
            tasks = json.loads(run.stdout)["plays"][0]["tasks"]
            results = tasks[0]["hosts"]
        except (ValueError, KeyError, IndexError):
            raise AssertionError(f"{title}: ansible-playbook printed no result ({run.returncode}):\n"
                                 f"{run.stdout}\n{run.stderr}")
        messages = {host: r.get("msg", "") for task in tasks[1:] for host, r in task["hosts"].items()
                    if r.get("failed")}
        self.times.append((title, wall, [tool_seconds(r) for r in results.values()]))
        return run.returncode, results, messages

    def report(self, verdict):
        n = len(self.hosts)
        print(f"fleet of {n} hosts, {n} forks; checked:")
        for line in self.shown:
            print(f"  {line}")
        print(f"{'step':<34} {'wall':>8}   per host (median, slowest)")
        for title, seconds, each in self.times:
            per_host = f"{statistics.median(each):5.2f} s, {max(each):5.2f} s"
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


def changed_hosts(results):
    return {host for host, result in results.items() if result.get("changed")}


def expect_success(title, rc, results, changed):
    failed = {h: r.get("stderr", "") for h, r in results.items() if r.get("failed")}
    check(rc == 0 and not failed, f"{title}: ansible-playbook exited {rc}; failed hosts: {failed}")
    check(changed_hosts(results) == changed,
          f"{title}: changed on {sorted(changed_hosts(results))}, expected {sorted(changed)}")


def run_fleet(fleet):
    desired = json.dumps(DESIRED)
    everyone = {h.name for h in fleet.hosts}

    fleet.seed()
    rc, results, _ = fleet.playbook("first run")
    expect_success("first run", rc, results, fleet.differing())
    for host in everyone:
        state = tool_result(host, results[host])["state"]
        check(holds(state, DESIRED), f"first run: {host} reports another state: {state}")
    fleet.shown.append(f"first run: changed exactly the {len(fleet.differing())} hosts that differed, all report the document")
    tests = fleet.each_timed("state test on every host",
                             lambda i: fleet.hosts[i].run(["state", "test", "-", "--json"], desired))
    for host, test in zip(fleet.hosts, tests):
        check(test.returncode == 0 and json.loads(test.stdout)["inDesiredState"],
              f"after the first run {host.name} is not in the desired state: {test.stdout}{test.stderr}")
    fleet.shown.append("state test: every host in the desired state")

    rc, results, _ = fleet.playbook("second run")
    expect_success("second run", rc, results, set())
    fleet.shown.append("second run: changed none")

    if len(fleet.hosts) > FAILING:
        silent = fleet.hosts[FAILING]
        fleet.write_inventory(silent=FAILING)
        rc, results, messages = fleet.playbook("run with one host silent")
        fleet.write_inventory()
        failed = {h for h, r in results.items() if r.get("failed")}
        check(rc != 0 and failed == {silent.name},
              f"a tool that printed nothing: failed hosts {sorted(failed)}, expected only {silent.name}")
        check("printed nothing and exited 0" in messages.get(silent.name, ""),
              f"{silent.name}: the failure message does not say the tool printed nothing: {messages}")
        check(changed_hosts(results) == set(), f"with one host silent, changed on {sorted(changed_hosts(results))}")
        fleet.shown.append(f"a tool that prints nothing and exits 0 fails {silent.name} alone, and says so")

    fleet.seed()
    before = fleet.each_timed("snapshots", lambda i: fleet.hosts[i].snapshot())
    rc, results, _ = fleet.playbook("check run", check=True)
    expect_success("check run", rc, results, fleet.differing())
    for host in everyone:
        outcome = tool_result(host, results[host])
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
    rc, results, messages = fleet.playbook("run with one host failing")
    check(rc != 0, "a failing host went unnoticed")
    failed = {h for h, r in results.items() if r.get("failed")}
    check(failed == {failing.name}, f"failed hosts: {sorted(failed)}, expected only {failing.name}")
    outcome = tool_result(failing.name, results[failing.name])
    check(outcome["failedProperty"] == "/snmpRegistered" and outcome["status"] == 300
          and not outcome["changed"] and outcome["changes"] == [],
          f"{failing.name} failed otherwise: {outcome}")
    expect_failure_message(failing.name, messages.get(failing.name, ""), outcome)
    check(failing.snapshot() == before, f"the failing host {failing.name} was changed")
    check(changed_hosts(results) == fleet.differing() - {failing.name},
          f"with one host failing, changed on {sorted(changed_hosts(results))}")
    fleet.shown.append(f"no SNMP service: {failing.name} fails alone, unchanged; its message has error, help, failedProperty")

    fleet.seed(read_only=FAILING)
    before = failing.run(["state", "get", "--json"]).stdout
    rc, results, messages = fleet.playbook("run with one host rolling back")
    failed = {h for h, r in results.items() if r.get("failed")}
    check(rc != 0 and failed == {failing.name}, f"failed hosts: {sorted(failed)}, expected only {failing.name}")
    outcome = tool_result(failing.name, results[failing.name])
    made = [c["property"] for c in outcome["changes"]]
    check(outcome["failedProperty"] == "/setRequests" and made and not outcome["changed"]
          and [c["property"] for c in outcome["rolledBack"]] == made[::-1] and outcome["rollbackFailed"] == [],
          f"{failing.name} did not roll back: {outcome}")
    expect_failure_message(failing.name, messages.get(failing.name, ""), outcome)
    check(failing.run(["state", "get", "--json"]).stdout == before, f"{failing.name} is not as it was")
    check(changed_hosts(results) == fleet.differing() - {failing.name},
          f"with one host rolling back, changed on {sorted(changed_hosts(results))}")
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
