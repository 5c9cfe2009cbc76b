"""The shipped state schema as the engine tests read it: through
python3-jsonschema, with DSC's definitions of its canonical properties
standing in for the ones the schema refers to, as DSC defines them, so that
nothing is fetched; and the command line that names it."""

import argparse
import pathlib
import warnings

import jsonschema

DSC_PROPERTIES = "https://aka.ms/dsc/schemas/v3/resource/properties/"
DSC_DEFINITIONS = {
    DSC_PROPERTIES + "inDesiredState.json": {"type": ["boolean", "null"], "readOnly": True},
    DSC_PROPERTIES + "rebootRequested.json": {"type": ["boolean", "null"], "readOnly": True},
}


def validator(schema, fragment=""):
    """A validator of the desired document, or with fragment (a JSON pointer
    into the schema, such as "#/$defs/reported") of that part of it."""
    # RefResolver is what Debian's jsonschema (4.10) offers; later versions
    # still take it, with a deprecation warning.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver.from_schema(schema, store=DSC_DEFINITIONS)
        part = {"$ref": schema["$id"] + fragment} if fragment else schema
        return jsonschema.Draft202012Validator(part, resolver=resolver)


def command_line(doc):
    """The arguments of a test that runs the tool against the schema:
    --bin DIR --work DIR --schema FILE; doc is the test's docstring."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--schema", required=True, type=pathlib.Path)
    return parser.parse_args()
