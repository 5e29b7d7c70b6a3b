#!/usr/bin/env python3
"""Holds every line of notarix --json runs to docs/notarix-result.schema.json.

Usage: validate_json_lines.py SCHEMA FILE...   Each FILE is the standard output of one run:
every line a JSON object valid under the schema, the summary the last line and only there.
Prints every fault and exits 1 when there is one.
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    faults = []
    runs = lines = 0
    for path in sys.argv[2:]:
        runs += 1
        with open(path, "rb") as f:
            raw = f.read().split(b"\n")
        if raw and raw[-1] == b"":
            raw.pop()
        for number, line in enumerate(raw, 1):
            lines += 1
            where = f"{path}:{number}"
            try:
                obj = json.loads(line.decode("ascii"))
            except (UnicodeDecodeError, json.JSONDecodeError) as e:
                faults.append(f"{where}: not an ASCII JSON line ({e}): {line[:200]!r}")
                continue
            for error in validator.iter_errors(obj):
                faults.append(f"{where}: {error.message[:300]}")
            last = number == len(raw)
            if (obj.get("type") == "summary") != last:
                faults.append(f"{where}: the summary must be the last line, and only it")
        if not raw:
            faults.append(f"{path}: no line at all")
    for fault in faults:
        print(fault)
    print(f"{runs} runs, {lines} lines, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
