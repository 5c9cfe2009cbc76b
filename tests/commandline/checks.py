"""The native tests' one assertion: a condition that does not hold stops the
test with a message that says what was seen."""


def check(condition, message):
    if not condition:
        raise AssertionError(message)
