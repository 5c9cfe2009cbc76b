"""zktirnctl_outcome: what one run of zktirnctl ... --json came to, for the
playbooks' failed_when, changed_when and failure message.

A run counts as done only where zktirnctl printed one JSON object whose
status is 0 and whose exitCode is the exit code the host saw. Anything else
fails the task: a non-zero exit, a failing status, and also no output at all
with exit 0, which is what a shell prints when it did not find the tool."""

import json


def _parsed(stdout):
    try:
        value = json.loads(stdout)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def _why(result, rc, stdout):
    if result is None:
        printed = "printed nothing" if not stdout.strip() else "printed no JSON object"
        return f"zktirnctl {printed} and exited {rc}: was it run at all? Check the command that starts it"
    parts = [" ".join(filter(None, ["zktirnctl", result.get("command"), f"exited {rc}"]))]
    if result.get("exitCode") != rc:
        parts.append(f"its JSON says exit code {result.get('exitCode')}")
    if result.get("statusName"):
        parts.append(f"status {result.get('statusName')} ({result.get('status')})")
    if result.get("failedProperty"):
        parts.append(f"failedProperty {result['failedProperty']}")
    for key in ("error", "help"):
        if result.get(key):
            parts.append(f"{key}: {result[key]}")
    return "; ".join(parts)


def zktirnctl_outcome(registered):
    """registered: a command task's registered result (rc, stdout).
    Returns ok, changed, msg (why it failed, or "") and result (the object)."""
    stdout = registered.get("stdout", "") or ""
    rc = registered.get("rc")
    result = _parsed(stdout)
    ok = result is not None and result.get("status") == 0 and result.get("exitCode") == rc and rc == 0
    return {
        "ok": ok,
        "changed": bool(result.get("changed")) if ok else False,
        "msg": "" if ok else _why(result, rc, stdout),
        "result": result or {},
    }


class FilterModule:
    def filters(self):
        return {"zktirnctl_outcome": zktirnctl_outcome}
