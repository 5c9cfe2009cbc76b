#!/usr/bin/python3
"""The shipped state schema and zktirnctl's own check of a desired document
held to one table: every document is taken by both or refused by both, the
schema read with python3-jsonschema offline (every $ref resolved from the
schema itself; nothing is fetched), the tool's verdict its exit code of
state test (2: refused). The one thing the tool must read the machine to
know, a group's elevation permission, the table marks: schema and check take
such a document, state test says that the change depends on the permission,
and state set on a machine that refuses it fails with
ZKTIRN_STATUS_INVALID_PARAMETER.

  schema_agreement_test.py --bin DIR --work DIR --schema FILE"""

import json
import shutil
import sys

import machines
import state_schema

TAKEN, REFUSED = True, False
# Taken, and refused by state set on a freshly seeded machine: nothing in
# zksmst64.ini, so group 1 may not be set.
PERMISSION = "permission"
# state test's verdicts: refused; taken, and in or not in the desired state
# (drift has an exit code of its own; a tool of before it exits 0 there).
EXIT_REFUSED = 2
EXIT_TAKEN = (0, 5)

DOCUMENTS = [
    ({}, TAKEN),
    ({"snmpRegistered": False}, TAKEN),
    ({"snmpRegistered": "yes"}, REFUSED),
    ({"snmpRegistered": 1}, REFUSED),
    ({"setRequests": "enabled"}, TAKEN),
    ({"setRequests": "disabled"}, TAKEN),
    # Reported where the setting does not exist, never asked for.
    ({"setRequests": "absent"}, REFUSED),
    ({"setRequests": "on"}, REFUSED),
    ({"setRequests": True}, REFUSED),
    ({"userAccessLevel": "poweruser"}, TAKEN),
    ({"userAccessLevel": "Admin"}, REFUSED),
    ({"userAccessLevel": 7}, REFUSED),
    ({"groupLevels": {}}, TAKEN),
    ({"groupLevels": {"1": "user", "3": "poweruser", "7": "admin"}}, TAKEN),
    ({"groupLevels": {"3": "admin"}}, TAKEN),
    ({"groupLevels": {"1": "poweruser"}}, PERMISSION),
    ({"groupLevels": {"1": "admin", "3": "admin"}}, PERMISSION),
    ({"groupLevels": {"3": "user"}}, REFUSED),
    ({"groupLevels": {"7": "poweruser"}}, REFUSED),
    ({"groupLevels": {"2": "admin"}}, REFUSED),
    ({"groupLevels": {"3": 3}}, REFUSED),
    ({"groupLevels": ["3"]}, REFUSED),
    ({"groupLevel": {}}, REFUSED),
    ({"SnmpRegistered": True}, REFUSED),
    # DSC's own properties that DSC may send back: taken, and ignored.
    ({"_inDesiredState": True, "setRequests": "enabled"}, TAKEN),
    ({"_inDesiredState": None}, TAKEN),
    ({"_rebootRequested": False}, TAKEN),
    ({"_metadata": {"whatIf": ["a message"]}}, TAKEN),
    # ...but only with the values DSC gives them.
    ({"_inDesiredState": "yes"}, REFUSED),
    ({"_rebootRequested": 1}, REFUSED),
    ({"_metadata": []}, REFUSED),
    # DSC's properties that this resource does not define.
    ({"_exist": True}, REFUSED),
    ({"_purge": False}, REFUSED),
    ([], REFUSED),
    ("snmpRegistered", REFUSED),
    (None, REFUSED),
]


def disagreements(machine, valid, document, verdict):
    """What is wrong with one row; empty where schema and tool agree."""
    text = json.dumps(document)
    schema_takes = valid.is_valid(document)
    test = machine.run(["state", "test", "-", "--json"], text)
    tool_takes = test.returncode in EXIT_TAKEN
    wrong = []
    if schema_takes != (verdict is not REFUSED):
        wrong.append(f"the schema {'takes' if schema_takes else 'refuses'} it")
    if tool_takes != (verdict is not REFUSED) or test.returncode not in (*EXIT_TAKEN, EXIT_REFUSED):
        wrong.append(f"state test exits {test.returncode}: {test.stderr.strip()}")
    if verdict == PERMISSION and not wrong:
        changes = json.loads(test.stdout)["changes"]
        if not any(c["property"] == "/groupLevels/1" and c["dependsOnPermission"] for c in changes):
            wrong.append(f"state test does not say that group 1's change depends on the permission: {changes}")
        result = machine.run(["state", "set", "-", "--json"], text)
        refused = json.loads(result.stdout) if result.returncode == 1 else {}
        if refused.get("statusName") != "ZKTIRN_STATUS_INVALID_PARAMETER" or \
                refused.get("failedProperty") != "/groupLevels/1":
            wrong.append(f"state set is not refused by the permission: {result.returncode} {result.stdout}")
    return wrong


def main():
    args = state_schema.command_line(__doc__)

    try:
        valid = state_schema.validator(json.loads(args.schema.read_text()))
    except AssertionError as failure:
        print(f"schema agreement: {failure}", file=sys.stderr)
        return 1
    machine = machines.Machine(args.work.resolve() / "host", (args.bin / "zktirnctl.exe").resolve())
    failures = []
    try:
        machine.seed()
        for document, verdict in DOCUMENTS:
            failures += [f"{json.dumps(document)}: {wrong}" for wrong in disagreements(machine, valid, document, verdict)]
    finally:
        machine.stop()
        shutil.rmtree(args.work / "host", ignore_errors=True)
    for failure in failures:
        print(f"schema agreement: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"schema agreement: {len(DOCUMENTS)} documents judged alike by the schema and by state test, "
          f"{sum(v == PERMISSION for _, v in DOCUMENTS)} of them taken and refused by the group permission alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
