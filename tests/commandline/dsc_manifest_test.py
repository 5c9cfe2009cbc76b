#!/usr/bin/python3
"""zktirnctl.dsc.resource.json, the DSC command resource manifest beside
zktirnctl.exe, checked the way a DSC engine uses it: each operation's
command line run exactly as the manifest states it, in a seeded Wine prefix,
with the instance on standard input; each output's lines checked for the
shape DSC reads and against the embedded schema; and the schema and the
tool's own check of a document agreeing on which documents are valid.

  dsc_manifest_test.py --bin DIR --work DIR --schema FILE"""

import argparse
import json
import pathlib
import re
import shutil
import sys
import warnings

import jsonschema

import machines
from checks import check

PROPERTIES = ["snmpRegistered", "setRequests", "userAccessLevel", "groupLevels"]
DESIRED = {"snmpRegistered": True, "setRequests": "enabled", "userAccessLevel": "admin",
           "groupLevels": {"3": "admin"}}
# On a freshly seeded machine every one of them differs.
DIFFERING = ["snmpRegistered", "setRequests", "userAccessLevel", "groupLevels"]

# The schema refers to DSC's definition of its canonical _inDesiredState
# property; this stands in for it, as DSC defines it, so that nothing is
# fetched.
IN_DESIRED_STATE = "https://aka.ms/dsc/schemas/v3/resource/properties/inDesiredState.json"
IN_DESIRED_STATE_SCHEMA = {"type": ["boolean", "null"], "readOnly": True}

# Documents, and whether the schema and the tool take them. The schema also
# describes what get and test report, so it takes two values that a desired
# document may not ask for: an absent set-requests setting and
# _inDesiredState.
DOCUMENTS = [
    ({}, True, True),
    ({"snmpRegistered": False}, True, True),
    ({"snmpRegistered": "yes"}, False, False),
    ({"setRequests": "disabled"}, True, True),
    ({"setRequests": "on"}, False, False),
    ({"setRequests": "absent"}, True, False),
    ({"userAccessLevel": "user"}, True, True),
    ({"userAccessLevel": "Admin"}, False, False),
    ({"userAccessLevel": 7}, False, False),
    ({"groupLevels": {"1": "poweruser", "3": "poweruser", "7": "admin"}}, True, True),
    ({"groupLevels": {"3": "user"}}, False, False),
    ({"groupLevels": {"7": "poweruser"}}, False, False),
    ({"groupLevels": {"2": "admin"}}, False, False),
    ({"groupLevels": ["3"]}, False, False),
    ({"groupLevel": {}}, False, False),
    ({"_inDesiredState": True}, True, False),
    ([], False, False),
]


def validator(schema):
    # RefResolver is what Debian's jsonschema (4.10) offers; later versions
    # still take it, with a deprecation warning.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver.from_schema(schema, store={IN_DESIRED_STATE: IN_DESIRED_STATE_SCHEMA})
        return jsonschema.Draft202012Validator(schema, resolver=resolver)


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


def check_operations(resource, valid):
    def schema_valid(state, what):
        errors = [e.message for e in valid.iter_errors(state)]
        check(not errors, f"{what} does not match the schema: {errors}: {state}")

    state, = resource.lines("get", {}, 1)
    check(list(state) == PROPERTIES, f"get: {state}")
    schema_valid(state, "get")

    state, diff = resource.lines("test", DESIRED, 2)
    check(state["_inDesiredState"] is False and diff == DIFFERING, f"test: {state} {diff}")
    check({k: state[k] for k in DESIRED} != DESIRED, f"test reports the desired state: {state}")
    schema_valid(state, "test")

    # What-if: the state set would leave, and nothing changed.
    predicted, diff = resource.lines("whatIf", DESIRED, 2)
    check(predicted == DESIRED and diff == DIFFERING, f"whatIf: {predicted} {diff}")
    state, diff = resource.lines("test", DESIRED, 2)
    check(state["_inDesiredState"] is False and diff == DIFFERING, f"whatIf changed something: {state}")

    after, diff = resource.lines("set", DESIRED, 2)
    check(after == DESIRED and diff == DIFFERING, f"set: {after} {diff}")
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
    """A set that fails: exit code 1, which the manifest maps, no state on
    standard output and the failing property on standard error."""
    resource.machine.seed(service=False)
    for operation in ["set", "test"]:
        run = resource.run(operation, DESIRED)
        check(run.returncode == 1 and run.stdout == "" and "/snmpRegistered: " in run.stderr,
              f"{operation} without the SNMP service: {run.returncode} {run.stdout} {run.stderr}")


def check_agreement(resource, valid):
    for document, schema_takes, tool_takes in DOCUMENTS:
        schema_says = valid.is_valid(document)
        run = resource.run("test", document)
        check(schema_says == schema_takes, f"the schema {'takes' if schema_says else 'refuses'} {document}")
        check(run.returncode == (0 if tool_takes else 2),
              f"state test of {document} exited {run.returncode}: {run.stderr}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--schema", required=True, type=pathlib.Path)
    args = parser.parse_args()

    manifest = json.loads((args.bin / "zktirnctl.dsc.resource.json").read_text())
    schema = json.loads(args.schema.read_text())
    machine = machines.Machine(args.work.resolve() / "host", (args.bin / "zktirnctl.exe").resolve())
    try:
        check_manifest(manifest, schema)
        machine.seed()
        resource = Resource(manifest, machine)
        valid = validator(schema)
        check_operations(resource, valid)
        check_agreement(resource, valid)
        check_failure(resource)
    except AssertionError as failure:
        print(f"dsc manifest: {failure}", file=sys.stderr)
        return 1
    finally:
        machine.stop()
        shutil.rmtree(args.work / "host", ignore_errors=True)
    print("dsc manifest: get, test, set, whatIf and export as the manifest states them, "
          f"{len(DOCUMENTS)} documents judged alike by the schema and the tool, and a failing set")
    return 0


if __name__ == "__main__":
    sys.exit(main())
