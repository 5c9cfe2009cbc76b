"""The shipped state schema as the engine tests read it: through
python3-jsonschema, offline. The schema bundles DSC's definitions of the
canonical properties it refers to, each under its own $id; the resolver here
fetches nothing, so a $ref that the schema does not resolve itself fails the
test instead of reaching for a network that a customer's validator may not
have. Also the command line that names the schema."""

import argparse
import pathlib
import urllib.parse
import warnings

import jsonschema


class OfflineResolver(jsonschema.RefResolver):
    """Resolves what the schema holds; refuses to retrieve anything."""

    def resolve_remote(self, uri):
        raise jsonschema.RefResolutionError("not in the schema, and a validator without a network cannot "
                                            f"fetch {urllib.parse.urlsplit(uri).netloc or uri}")


def references(node, base):
    """Every $ref in a schema, as (base URI, $ref), with the base that each
    $id on the way down sets."""
    if isinstance(node, dict):
        if isinstance(node.get("$id"), str):
            base = urllib.parse.urljoin(base, node["$id"])
        if isinstance(node.get("$ref"), str):
            yield base, node["$ref"]
        for value in node.values():
            yield from references(value, base)
    elif isinstance(node, list):
        for value in node:
            yield from references(value, base)


def unresolved(schema, resolver):
    """The $refs of schema that resolver cannot resolve, with why."""
    failures = []
    for base, ref in references(schema, schema.get("$id", "")):
        try:
            resolver.resolve(urllib.parse.urljoin(base, ref))
        except jsonschema.RefResolutionError as error:
            failures.append(f"{ref}: {error}")
    return failures


def validator(schema, fragment=""):
    """A validator of the desired document, or with fragment (a JSON pointer
    into the schema, such as "#/$defs/reported") of that part of it. Every
    $ref of the schema must resolve offline first: AssertionError names any
    that does not."""
    # RefResolver is what Debian's jsonschema (4.10) offers; later versions
    # still take it, with a deprecation warning.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = OfflineResolver.from_schema(schema)
        failures = unresolved(schema, resolver)
        if failures:
            raise AssertionError("the schema does not resolve every $ref offline:\n  " + "\n  ".join(failures))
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
