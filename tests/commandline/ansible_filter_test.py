#!/usr/bin/python3
"""examples/ansible/filter_plugins/zktirnctl.py, the filter that judges one
run of zktirnctl for the playbooks, fed registered command results as
Ansible hands them over: what it takes as done (and changed), what fails
the host with which words, and that nothing it is given makes it raise."""

import json
import sys
import unittest

import machines

sys.path.insert(0, str(machines.ROOT / "examples" / "ansible" / "filter_plugins"))
from zktirnctl import zktirnctl_outcome  # noqa: E402


def tool(rc, stderr="", **members):
    """A registered result whose stdout is one JSON object; members after
    the six that every object begins with."""
    head = {"command": "state set", "exitCode": rc, "status": 0 if rc == 0 else None,
            "statusName": None, "error": None, "help": None}
    return {"rc": rc, "stdout": json.dumps({**head, **members}), "stderr": stderr}


def drift(rc, **members):
    return tool(rc, **{"command": "state test", "changed": False, "inDesiredState": False, "status": 0, **members})


PROBLEMS = [{"pointer": f"/p{i}", "message": f"unknown property {i}"} for i in range(10)] + \
           [{"pointer": "", "message": "and 2 more problems"}]

# (what, registered result, changed)
DONE = [
    ("a set that changed something", tool(0, changed=True), True),
    ("a set that changed nothing", tool(0, changed=False), False),
    ("a test in the desired state", drift(0, inDesiredState=True), False),
    ("a test not in the desired state, by its own exit code", drift(5), True),
    ("a test not in the desired state, exit 0 (a tool of before that code)", drift(0), True),
]

# (what, registered result, words the message must carry)
FAILED = [
    ("a failing status",
     tool(1, status=300, statusName="ZKTIRN_STATUS_SNMP_SERVICE_MISSING", failedProperty="/snmpRegistered",
          error="the SNMP service is missing", help="install the SNMP service", changed=False),
     ["zktirnctl state set exited 1", "status ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300)",
      "failedProperty /snmpRegistered", "error: the SNMP service is missing", "help: install the SNMP service"]),
    ("a document with twelve problems", tool(2, error="/p0: unknown property 0", problems=PROBLEMS),
     [f"/p{i}: unknown property {i}" for i in range(10)] + ["and 2 more problems"]),
    ("no output, exit 0", {"rc": 0, "stdout": "", "stderr": ""}, ["printed nothing and exited 0"]),
    ("a tool path that does not exist",
     {"rc": 53, "stdout": "", "stderr": 'wine: failed to open "/nowhere/zktirnctl.exe": c0000135\n'},
     ["printed nothing and exited 53", 'wine: failed to open "/nowhere/zktirnctl.exe": c0000135']),
    ("a command that could not start",
     {"rc": 2, "stdout": "", "stderr": "", "msg": "[Errno 2] No such file or directory: b'/nowhere/wine-run'"},
     ["exited 2", "No such file or directory"]),
    ("text, not JSON", {"rc": 1, "stdout": "zktirnctl: usage\n", "stderr": ""}, ["printed no JSON object"]),
    ("a JSON array", {"rc": 0, "stdout": "[0]", "stderr": ""}, ["printed no JSON object"]),
    ("an exit code its JSON does not state", tool(0, exitCode=1, changed=False), ["its JSON says exit code 1"]),
    ("no exitCode", tool(0, exitCode=None, changed=False), ["its JSON has no exitCode"]),
    ("nothing said of what changed", tool(0), ["its JSON says nothing of what changed"]),
    ("exit 5 from another command than state test", tool(5, status=0, changed=False), ["exited 5"]),
    ("exit 5, yet in the desired state", drift(5, inDesiredState=True), ["exited 5, yet says it is in the desired state"]),
    ("a failing status with exit 0", tool(0, status=1, statusName="ZKTIRN_STATUS_X", changed=False),
     ["status ZKTIRN_STATUS_X (1)"]),
]

# Members of the wrong type: each fails the host and names the member.
MISTYPED = [
    ("status", False), ("status", 0.0), ("status", "0"),
    ("exitCode", False), ("exitCode", 0.0), ("exitCode", "0"),
    ("changed", "false"), ("changed", 0), ("changed", 1.0),
    ("inDesiredState", "false"), ("command", 7), ("error", ["x"]), ("failedProperty", {}),
    ("problems", "none"), ("problems", [3]), ("problems", [{"pointer": 1, "message": "m"}]),
]

# Values of every kind, for every member and for the result itself.
ODD_VALUES = [None, True, False, 0, 1, -1, 2 ** 70, 0.5, float("inf"), "", "x", [], [None], {}, {"a": [{}]},
              [[[[[]]]]], "\u0000\ud800"]
MEMBERS = ["command", "exitCode", "status", "statusName", "error", "help", "changed", "inDesiredState",
           "failedProperty", "problems"]


class Judged(unittest.TestCase):
    def judge(self, registered):
        outcome = zktirnctl_outcome(registered)
        self.assertEqual(set(outcome), {"ok", "changed", "msg", "result"})
        self.assertIs(type(outcome["ok"]), bool)
        self.assertIs(type(outcome["changed"]), bool)
        self.assertIs(type(outcome["msg"]), str)
        return outcome

    def test_done(self):
        for what, registered, changed in DONE:
            with self.subTest(what):
                outcome = self.judge(registered)
                self.assertTrue(outcome["ok"], outcome["msg"])
                self.assertIs(outcome["changed"], changed)
                self.assertEqual(outcome["msg"], "")
                self.assertEqual(outcome["result"], json.loads(registered["stdout"]))

    def test_failed(self):
        for what, registered, words in FAILED:
            with self.subTest(what):
                outcome = self.judge(registered)
                self.assertFalse(outcome["ok"])
                self.assertFalse(outcome["changed"])
                for word in words:
                    self.assertIn(word, outcome["msg"])

    def test_mistyped_members_fail_by_name(self):
        for member, value in MISTYPED:
            for registered in (tool(0, changed=False), drift(0)):
                with self.subTest(member=member, value=value, command=json.loads(registered["stdout"])["command"]):
                    document = json.loads(registered["stdout"])
                    document[member] = value
                    outcome = self.judge(dict(registered, stdout=json.dumps(document)))
                    self.assertFalse(outcome["ok"])
                    self.assertIn("cannot be read", outcome["msg"])
                    self.assertIn(member, outcome["msg"])

    def test_nothing_makes_it_raise(self):
        deep = "[" * 100000 + "]" * 100000
        results = [None, [], "rc", 0, {"rc": "0", "stdout": "{}"}, {"rc": None}, {"rc": 0, "stdout": 7},
                   {"rc": 0, "stdout": deep}, {"rc": 0, "stdout": '{"a":' * 50000 + "0" + "}" * 50000},
                   {"rc": 0, "stdout": '{"exitCode": NaN, "status": Infinity}'}, {"rc": 0, "stdout": "{}", "stderr": 5}]
        results += [tool(0, **{"changed": True, member: value}) for member in MEMBERS for value in ODD_VALUES]
        results += [drift(5, **{member: value}) for member in MEMBERS for value in ODD_VALUES]
        for registered in results:
            with self.subTest(repr(registered)[:120]):
                outcome = self.judge(registered)
                if not outcome["ok"]:
                    self.assertNotEqual(outcome["msg"], "")

    def test_deep_output_is_named(self):
        outcome = self.judge({"rc": 0, "stdout": "[" * 100000 + "]" * 100000, "stderr": ""})
        self.assertIn("nested too deep", outcome["msg"])


if __name__ == "__main__":
    unittest.main()
