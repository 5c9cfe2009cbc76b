#!/usr/bin/python3
"""zktirnctl.dsc.resource.json, the DSC command resource manifest beside
zktirnctl.exe, checked the way a DSC engine uses it: each operation's
command line run exactly as the manifest states it, in a seeded Wine prefix,
with the instance on standard input; each output's lines checked for the
shape DSC reads and against the embedded schema's reported document.
(schema_agreement_test.py holds the schema and the tool's own check of a
desired document to one table.)

  dsc_manifest_test.py --bin DIR --work DIR --schema FILE"""

import json
import re
import shutil
import sys

import jsonschema

import machines
from checks import check
import state_schema

PROPERTIES = ["snmpRegistered", "setRequests", "userAccessLevel", "groupLevels"]
DESIRED = {"snmpRegistered": True, "setRequests": "enabled", "userAccessLevel": "admin",
           "groupLevels": {"3": "admin"}}
# On a freshly seeded machine every one of them differs; DSC's diff lists
# them in the order set changes them.
DIFFERING = ["groupLevels", "userAccessLevel", "setRequests", "snmpRegistered"]
# The whole state after set on a freshly seeded machine.
AFTER = {"snmpRegistered": True, "setRequests": "enabled", "userAccessLevel": "admin",
         "groupLevels": {"1": "user", "3": "admin", "7": "admin"}}
# What whatIf cannot promise: the group's elevation permission, which no
# export reports, allows or refuses the change of group 3; the message says
# what allows it, in the INI folder of the machine.
WHAT_IF_MESSAGES = [r"/groupLevels/3: poweruser -> admin, only where group 3's elevation permission allows it, "
                    r"which no export reports: allowed by Wc5nTq2XeJ=1 in section \[SC\] of zksmst64\.ini "
                    r"\(C:\\.+\\ini\\zksmst64\.ini\)"]




class Resource:
    """The manifest's operations, run on one machine."""

    def __init__(self, manifest, machine):
        self.manifest = manifest
        self.machine = machine

    def run(self, operation, instance):
        method = self.manifest[operation]
        check(method["executable"] == "zktirnctl", f"{operation}: runs {method['executable']}")
        # No instance: an empty input, as DSC sends for export.
        stdin = ("" if instance is None else json.dumps(instance)) if method.get("input") == "stdin" else None
        return self.machine.run(method["args"], stdin)

    def lines(self, operation, instance, count=None):
        """The JSON lines an operation prints; it must succeed."""
        run = self.run(operation, instance)
        check(run.returncode == 0, f"{operation} exited {run.returncode}: {run.stderr}")
        lines = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
        check(count is None or len(lines) == count, f"{operation} printed {len(lines)} lines: {run.stdout}")
        return lines


def check_manifest(manifest, schema):
    check(manifest["schema"]["embedded"] == schema, "the manifest does not embed the shipped schema")
    jsonschema.Draft202012Validator.check_schema(schema)
    for operation in ["get", "test", "set", "whatIf", "export"]:
        check(manifest[operation].get("input") == "stdin", f"{operation} does not take the instance on stdin")
    for operation in ["test", "set", "whatIf"]:
        check(manifest[operation].get("return") == "stateAndDiff", f"{operation} does not return stateAndDiff")
    check(manifest["set"].get("implementsPretest") is True, "set tests before it sets, and says not")
    check(re.fullmatch(r"\w+(\.\w+){0,2}/\w+", manifest["type"]), f"not a resource type name: {manifest['type']}")
    check(sorted(manifest["exitCodes"]) == ["0", "1", "2", "3", "4"], f"exit codes: {manifest['exitCodes']}")


def check_operations(resource, reported):
    def schema_valid(state, what):
        errors = [e.message for e in reported.iter_errors(state)]
        check(not errors, f"{what} does not match the reported schema: {errors}: {state}")

    state, = resource.lines("get", {}, 1)
    check(list(state) == PROPERTIES, f"get: {state}")
    schema_valid(state, "get")
    before = state

    # test, whatIf and set report the whole state, not only what DESIRED names.
    state, diff = resource.lines("test", DESIRED, 2)
    check(state == {**before, "_inDesiredState": False} and diff == DIFFERING, f"test: {state} {diff}")
    schema_valid(state, "test")

    # What-if: the state set would leave, what it cannot promise, and nothing changed.
    predicted, diff = resource.lines("whatIf", DESIRED, 2)
    messages = predicted.get("_metadata", {}).get("whatIf", [])
    check({k: v for k, v in predicted.items() if k != "_metadata"} == AFTER and diff == DIFFERING
          and len(messages) == len(WHAT_IF_MESSAGES)
          and all(re.fullmatch(pattern, message) for pattern, message in zip(WHAT_IF_MESSAGES, messages)),
          f"whatIf: {predicted} {diff}")
    schema_valid(predicted, "whatIf")
    state, diff = resource.lines("test", DESIRED, 2)
    check(state["_inDesiredState"] is False and diff == DIFFERING, f"whatIf changed something: {state}")

    after, diff = resource.lines("set", DESIRED, 2)
    check(after == AFTER and diff == DIFFERING, f"set: {after} {diff}")
    schema_valid(after, "set")
    state, diff = resource.lines("test", DESIRED, 2)
    check(state["_inDesiredState"] is True and diff == [], f"after set, test: {state} {diff}")
    after, diff = resource.lines("set", DESIRED, 2)
    check(diff == [], f"a second set changed {diff}")

    # export: one line an instance; this resource has one.
    exported = resource.lines("export", None)
    check(len(exported) == 1, f"export: {exported}")
    for instance in exported:
        schema_valid(instance, "export")
        check(resource.lines("test", instance, 2)[1] == [], f"the exported instance is not the state: {instance}")

    # An instance that is no document: exit code 2, which the manifest maps.
    for operation in ["get", "test", "set", "whatIf", "export"]:
        run = resource.run(operation, {"groupLevels": {"3": "user"}})
        check(run.returncode == 2 and run.stdout == "" and "/groupLevels/3: " in run.stderr,
              f"{operation} of a bad instance: {run.returncode} {run.stdout} {run.stderr}")


def check_failure(resource):
    """Without the SNMP service: a set or test that needs the registration
    fails with exit code 1, which the manifest maps, no state on standard
    output and the failing property on standard error; get still reports
    every other property."""
    resource.machine.seed(service=False)
    for operation in ["set", "test"]:
        run = resource.run(operation, DESIRED)
        check(run.returncode == 1 and run.stdout == "" and "/snmpRegistered: " in run.stderr,
              f"{operation} without the SNMP service: {run.returncode} {run.stdout} {run.stderr}")
    run = resource.run("get", {})
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    check(run.returncode == 1 and len(lines) == 1 and list(lines[0]) == PROPERTIES[1:]
          and "/snmpRegistered: " in run.stderr,
          f"get without the SNMP service: {run.returncode} {run.stdout} {run.stderr}")


def main():
    args = state_schema.command_line(__doc__)

    manifest = json.loads((args.bin / "zktirnctl.dsc.resource.json").read_text())
    schema = json.loads(args.schema.read_text())
    machine = machines.Machine(args.work.resolve() / "host", (args.bin / "zktirnctl.exe").resolve())
    try:
        check_manifest(manifest, schema)
        machine.seed()
        resource = Resource(manifest, machine)
        check_operations(resource, state_schema.validator(schema, "#/$defs/reported"))
        check_failure(resource)
    except AssertionError as failure:
        print(f"dsc manifest: {failure}", file=sys.stderr)
        return 1
    finally:
        machine.stop()
        shutil.rmtree(args.work / "host", ignore_errors=True)
    print("dsc manifest: get, test, set, whatIf and export as the manifest states them, and without the SNMP "
          "service a failing set and test and a get of the rest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
