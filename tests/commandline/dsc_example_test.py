#!/usr/bin/python3
"""examples/dsc/agent-settings.dsc.yaml, checked without a DSC engine: its
one resource names the type of the manifest beside zktirnctl.exe; its
properties are valid by the manifest's embedded schema; and zktirnctl's own
check of a document takes them. That check runs before zktirn64.dll is
loaded, so a tool copied alone into a folder answers exit code 3 for a
document it took and 2 for one it refused, and no machine is needed.

  dsc_example_test.py --bin DIR --work DIR --prefix WINEPREFIX"""

import argparse
import json
import pathlib
import shutil
import subprocess
import sys

import yaml

import machines
from checks import check
from state_schema import validator

EXAMPLE = machines.ROOT / "examples" / "dsc" / "agent-settings.dsc.yaml"
CONFIG_SCHEMA = "https://aka.ms/dsc/schemas/v3/bundled/config/document.json"
EXIT_TAKEN = 3  # the document was checked and taken; then the library was missing
EXIT_REFUSED = 2


def tool_check(tool, prefix, document):
    """zktirnctl state test's answer to document, from a folder without
    zktirn64.dll."""
    run = subprocess.run([str(machines.WINE_RUN), "--prefix", str(prefix), "--stdin", str(tool),
                          "state", "test", "-", "--json"], input=json.dumps(document), capture_output=True,
                         text=True, timeout=120)
    return run.returncode, json.loads(run.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=pathlib.Path, help="the folder of zktirnctl.exe")
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--prefix", required=True, type=pathlib.Path, help="a Wine prefix to run the tool in")
    args = parser.parse_args()

    manifest = json.loads((args.bin / "zktirnctl.dsc.resource.json").read_text())
    config = yaml.safe_load(EXAMPLE.read_text())
    lone = args.work / "lone"
    shutil.rmtree(lone, ignore_errors=True)
    lone.mkdir(parents=True)
    tool = shutil.copy(args.bin / "zktirnctl.exe", lone)
    try:
        check(config.get("$schema") == CONFIG_SCHEMA, f"not a DSC v3 configuration document: {config.get('$schema')}")
        resources = config.get("resources", [])
        check(len(resources) == 1, f"expected one resource, found {len(resources)}")
        resource = resources[0]
        check(resource.get("type") == manifest["type"],
              f"the resource's type {resource.get('type')!r} is not the manifest's {manifest['type']!r}")
        properties = resource.get("properties", {})
        errors = [e.message for e in validator(manifest["schema"]["embedded"]).iter_errors(properties)]
        check(not errors, f"the properties are not valid by the manifest's schema: {errors}")

        rc, answer = tool_check(tool, args.prefix, properties)
        check(rc == EXIT_TAKEN and answer.get("missing") == "zktirn64.dll",
              f"zktirnctl refused the example's properties ({rc}): {answer}")
        # The same folder tells a refused document apart.
        rc, answer = tool_check(tool, args.prefix, dict(properties, userAccessLevel="root"))
        check(rc == EXIT_REFUSED, f"zktirnctl took a wrong level ({rc}): {answer}")
    except AssertionError as failure:
        print(f"dsc example: {failure}", file=sys.stderr)
        return 1
    print("dsc example: its resource is zktirnctl's, its properties valid by the schema and taken by zktirnctl")
    return 0


if __name__ == "__main__":
    sys.exit(main())
