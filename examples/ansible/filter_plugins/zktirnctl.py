"""zktirnctl_outcome: what one run of zktirnctl ... --json came to, for the
playbooks' changed_when and their one failure message.

A run counts as done only where zktirnctl printed one JSON object whose
status is 0 and whose exitCode is the exit code the host saw, every member
of the type zktirnctl writes: status and exitCode integers (not booleans,
floats or strings), changed a boolean. state test has one more outcome that
is no failure: exit code 5, the machine is not in the desired state
(changed, as a check reports what it would change); a tool of before that
code exits 0 with inDesiredState false, which counts the same. Anything
else fails the task: a non-zero exit, a failing status, no output at all
with exit 0 (what a shell prints when it did not find the tool), and
anything this filter cannot read, which it names instead of raising."""

import json

# state test's exit code for a machine that is not in the desired state.
EXIT_DRIFT = 5
# Where the tool printed no JSON, the last lines of its standard error say
# why it did not run: Wine's "failed to open ...: c0000135", a shell's "not
# found". At most this many.
STDERR_LINES = 5


class Unreadable(Exception):
    """zktirnctl's result does not read as what zktirnctl writes."""


def _member(result, key, kinds, what, whose="its"):
    """result[key], which must be absent or of one of kinds (exact types:
    a bool is no int)."""
    value = result.get(key)
    if value is not None and type(value) not in kinds:
        raise Unreadable(f"{whose} {key} is {json.dumps(value)[:60]}, not {what}")
    return value


def _problems(result):
    """The document's problems as the tool lists them (up to its limit,
    then "and N more problems"), as text."""
    problems = _member(result, "problems", (list,), "a list")
    lines = []
    for problem in problems or []:
        if type(problem) is not dict:
            raise Unreadable("one of its problems is not an object")
        pointer = _member(problem, "pointer", (str,), "a string", "one of its problems has a")
        message = _member(problem, "message", (str,), "a string", "one of its problems has a")
        lines.append(f"{pointer}: {message}" if pointer else message or "")
    return lines


def _read(stdout):
    """The one JSON object zktirnctl printed, or None where it printed none."""
    try:
        value = json.loads(stdout, parse_constant=lambda name: None)
    except ValueError:
        return None
    return value if type(value) is dict else None


def _stderr_tail(registered):
    stderr = registered.get("stderr")
    lines = [line.strip() for line in stderr.splitlines() if line.strip()] if isinstance(stderr, str) else []
    return lines[-STDERR_LINES:]


def _no_json(registered, rc, stdout):
    printed = "printed nothing" if not stdout.strip() else "printed no JSON object"
    parts = [f"zktirnctl {printed} and exited {rc}: was it run at all? Check the command that starts it"]
    tail = _stderr_tail(registered)
    if tail:
        parts.append("standard error: " + " | ".join(tail))
    elif isinstance(registered.get("msg"), str) and registered["msg"] and rc != 0:
        parts.append(registered["msg"])
    return "; ".join(parts)


def _judged(registered):
    """ok, changed, msg and result for a registered command result."""
    if type(registered) is not dict:
        raise Unreadable(f"the task's result is a {type(registered).__name__}, not a command's result")
    rc = registered.get("rc")
    if type(rc) is not int:
        raise Unreadable(f"the command reported no exit code ({registered.get('msg', 'no message')})")
    stdout = registered.get("stdout")
    if not isinstance(stdout, str):
        stdout = ""
    result = _read(stdout)
    if result is None:
        return False, False, _no_json(registered, rc, stdout), {}

    command = _member(result, "command", (str,), "a string")
    exit_code = _member(result, "exitCode", (int,), "an integer")
    status = _member(result, "status", (int,), "an integer")
    status_name = _member(result, "statusName", (str,), "a string")
    changed = _member(result, "changed", (bool,), "a boolean")
    in_desired_state = _member(result, "inDesiredState", (bool,), "a boolean")
    texts = {key: _member(result, key, (str,), "a string") for key in ("failedProperty", "error", "help")}
    problems = _problems(result)

    agrees = exit_code == rc and status == 0
    if command == "state test" and agrees and in_desired_state is not None and rc in (0, EXIT_DRIFT):
        if rc == EXIT_DRIFT and in_desired_state:
            raise Unreadable(f"it exited {EXIT_DRIFT}, yet says it is in the desired state")
        return True, not in_desired_state, "", result
    if agrees and rc == 0 and changed is not None:
        return True, changed, "", result

    parts = [" ".join(filter(None, ["zktirnctl", command, f"exited {rc}"]))]
    if exit_code is None:
        parts.append("its JSON has no exitCode")
    elif exit_code != rc:
        parts.append(f"its JSON says exit code {exit_code}")
    if status_name:
        parts.append(f"status {status_name} ({status})")
    elif rc == 0 and changed is None:
        parts.append("its JSON says nothing of what changed")
    if texts["failedProperty"]:
        parts.append(f"failedProperty {texts['failedProperty']}")
    for key in ("error", "help"):
        if texts[key]:
            parts.append(f"{key}: {texts[key]}")
    if problems:
        parts.append("problems: " + "; ".join(problems))
    return False, False, "; ".join(parts), {}


def zktirnctl_outcome(registered):
    """registered: a command task's registered result (rc, stdout, stderr).
    Returns ok, changed, msg (why it failed, or "") and result (the object,
    where ok). Never raises: what it cannot read fails with a message."""
    try:
        ok, changed, msg, result = _judged(registered)
    except Unreadable as problem:
        ok, changed, msg, result = False, False, f"zktirnctl's result cannot be read: {problem}", {}
    except RecursionError:
        # json.loads of an object nested deeper than Python's stack.
        ok, changed, msg, result = False, False, "zktirnctl's result cannot be read: nested too deep", {}
    return {"ok": ok, "changed": changed, "msg": msg, "result": result}


class FilterModule:
    def filters(self):
        return {"zktirnctl_outcome": zktirnctl_outcome}
