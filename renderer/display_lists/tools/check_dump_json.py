#!/usr/bin/python3
"""Checks that every JSON dump file under a folder is what Python writes for its own contents."""
import json
import pathlib
import sys

bad = 0
files = sorted(pathlib.Path(sys.argv[1]).rglob("*.json"))
for path in files:
    text = path.read_text()
    if json.dumps(json.loads(text), indent=4, sort_keys=True) + "\n" != text:
        print(f"{path}: differs from json.dumps(indent=4, sort_keys=True)")
        bad += 1
if not files:
    print("no JSON files found")
    bad = 1
sys.exit(1 if bad else 0)
