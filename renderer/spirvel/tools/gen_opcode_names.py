#!/usr/bin/python3
"""Writes the opcode-to-name table of the SPIR-V core grammar as C++ rows {opcode, "OpName"}, sorted by opcode.

Usage: gen_opcode_names.py GRAMMAR_JSON OUTPUT_INC
The first name the grammar gives an opcode wins; later aliases are left out.
"""
import json
import sys


def main():
    grammar_path, output_path = sys.argv[1], sys.argv[2]
    with open(grammar_path, encoding="utf-8") as f:
        grammar = json.load(f)
    names = {}
    for instruction in grammar["instructions"]:
        names.setdefault(int(instruction["opcode"]), instruction["opname"])
    lines = ["// Generated from the SPIR-V core grammar; do not edit."]
    lines += ['{%d, "%s"},' % (opcode, names[opcode]) for opcode in sorted(names)]
    with open(output_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
