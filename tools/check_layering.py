#!/usr/bin/python3
"""Checks that link edges and #include lines follow the layering written in tools/layers.txt.

Usage: check_layering.py --layers tools/layers.txt --graph build/graph.dot --root . [--build build]

The graph is the main file written by `cmake --graphviz`. Include paths are resolved against the source file's
own folder and against the -I folders of the build's compile_commands.json that lie inside the tree. Test code
(tests, fuzz and tests_oracle folders, benchmarks, tools) is checked too: it may use what its group may use, plus
the testing groups, which production code may not use. Prints the include graph between the top folders, one line
per violation, and exits 1 if there is any (an edge to a later top folder or a cycle among them is one).
"""
import argparse
import fnmatch
import json
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
TEST_FOLDERS = {"tests", "fuzz", "tests_oracle"}
# Static and object libraries in the graph are always ours, so each must have a place in the layering.
OWN_LIBRARY_SHAPES = {"octagon", "hexagon"}


class Group:
    def __init__(self, name, layer, uses):
        self.name, self.layer, self.uses = name, layer, set(uses)
        self.targets, self.paths = [], []


def parse_layers(path):
    groups, allowed, layer = [], set(), -1
    folders, testing = [], set()
    for number, raw in enumerate(read_text(path).splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("layer "):
            layer += 1
        elif line.startswith("group "):
            head, _, items = line[len("group "):].partition(":")
            words = head.split()
            uses = words[2].split(",") if len(words) == 3 and words[1] == "uses" else []
            if layer < 0 or len(words) not in (1, 3) or (len(words) == 3 and not uses):
                sys.exit(f"{path}:{number}: bad group line")
            group = Group(words[0], layer, uses)
            for item in items.split():
                (group.paths if "/" in item else group.targets).append(item)
            groups.append(group)
        elif line.startswith("folders "):
            folders = line.split()[1:]
        elif line.startswith("testing "):
            testing.update(line.split()[1].split(","))
        elif line.startswith("allow "):
            edge = [part.strip() for part in line[len("allow "):].split("->")]
            if len(edge) != 2:
                sys.exit(f"{path}:{number}: bad allow line")
            allowed.add(tuple(edge))
        else:
            sys.exit(f"{path}:{number}: unknown line")
    names = {g.name for g in groups}
    for g in groups:
        for used in g.uses - names:
            sys.exit(f"{path}: group {g.name} uses unknown group {used}")
    for name in testing - names:
        sys.exit(f"{path}: unknown testing group {name}")
    for g in groups:
        g.testing = g.name in testing
    return groups, allowed, folders


def may_use(user, used):
    return user is used or used.layer < user.layer or (used.layer == user.layer and used.name in user.uses)


def group_of_target(groups, target):
    for g in groups:
        if any(fnmatch.fnmatchcase(target, pattern) for pattern in g.targets):
            return g
    return None


def group_of_file(groups, relpath):
    best, best_len = None, -1
    for g in groups:
        for p in g.paths:
            if (relpath == p or relpath.startswith(p if p.endswith("/") else p + "/")) and len(p) > best_len:
                best, best_len = g, len(p)
    return best


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def read_graph(path):
    text = read_text(path)
    # A target with aliases is labelled "name\n(alias ...)"; the first line is the target's own name.
    nodes = {n: (label.split("\\n")[0], shape) for n, label, shape in
             re.findall(r'"(node\d+)" \[ label = "([^"]*)", shape = (\w+) \]', text)}
    edges = [(nodes[a][0], nodes[b][0]) for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text)]
    return nodes, edges


def check_graph(groups, allowed, graph_path):
    nodes, edges = read_graph(graph_path)
    problems = []
    for label, shape in sorted(nodes.values()):
        if shape in OWN_LIBRARY_SHAPES and "::" not in label and group_of_target(groups, label) is None:
            problems.append(f"target {label} has no group in the layers file")
    for user, used in sorted(set(edges)):
        gu, gd = group_of_target(groups, user), group_of_target(groups, used)
        if gu and gd and not may_use(gu, gd) and (user, used) not in allowed:
            problems.append(f"link {user} ({gu.name}) -> {used} ({gd.name}) points up or across")
    return problems


def include_roots(root, build):
    roots = set()
    database = os.path.join(build, "compile_commands.json") if build else ""
    if database and os.path.exists(database):
        for entry in json.loads(read_text(database)):
            for folder in re.findall(r"(?:^|\s)-I\s*(\S+)", entry.get("command", "")):
                folder = os.path.normpath(os.path.join(entry.get("directory", ""), folder))
                if os.path.commonpath([folder, root]) == root:
                    roots.add(folder)
    # Without a build, public include folders are found by name.
    for folder, subfolders, _ in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".") and not s.startswith("build")]
        if os.path.basename(folder) == "include":
            roots.add(folder)
    return sorted(roots)


def source_files(root, groups):
    for g in groups:
        for p in g.paths:
            start = os.path.join(root, p)
            if os.path.isfile(start):
                yield os.path.normpath(start)
            for folder, subfolders, files in os.walk(start):
                subfolders[:] = [s for s in subfolders if not s.startswith(".") and not s.startswith("build")]
                for name in files:
                    if name.endswith(SOURCE_SUFFIXES):
                        yield os.path.join(folder, name)


def is_test_code(rel, owner):
    parts = rel.split("/")
    return owner.testing or parts[0] in ("bench", "tools") or any(p in TEST_FOLDERS for p in parts[:-1])


def top_folder(rel):
    return rel.split("/", 1)[0]


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def check_includes(groups, allowed, root, build, folder_edges):
    roots = include_roots(root, build)
    problems = []
    for path in sorted(set(source_files(root, groups))):
        rel = os.path.relpath(path, root)
        owner = group_of_file(groups, rel)
        test_code = is_test_code(rel, owner)
        text = read_text(path)
        for included in INCLUDE.findall(text):
            candidates = [os.path.join(os.path.dirname(path), included)] + [os.path.join(r, included) for r in roots]
            found = [os.path.relpath(os.path.normpath(c), root) for c in candidates if os.path.isfile(c)]
            providers = {group_of_file(groups, f) for f in found} - {None}
            if not providers:
                continue
            ok = any(may_use(owner, g) and (test_code or not g.testing) or (test_code and g.testing)
                     for g in providers)
            folder_edges.add((top_folder(rel), top_folder(found[0])))
            if not ok and (rel, included) not in allowed:
                names = ",".join(sorted(g.name for g in providers))
                problems.append(f"{rel}: #include \"{included}\" ({owner.name} -> {names}) points up or across")
    return problems


def check_folders(folders, folder_edges):
    """Prints the include graph between the top folders named on the layers file's "folders" line, lowest first,
    and returns an edge to a later folder and any cycle as problems."""
    rank = {f: i for i, f in enumerate(folders)}
    edges = {(a, b) for a, b in folder_edges if a != b and a in rank and b in rank}
    problems = []
    print("include graph between top folders (" + " < ".join(folders) + "):")
    for a in folders:
        used = [b for b in folders if (a, b) in edges]
        print(f"  {a} -> {', '.join(used) if used else '(nothing)'}")
        problems += [f"top folder {a} -> {b} points up" for b in used if rank[b] > rank[a]]
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for a, b in sorted(edges):
            if a == node and state.get(b) == "open":
                problems.append("cycle between top folders: " + " -> ".join(trail[trail.index(b):] + [b]))
            elif a == node and b not in state:
                visit(b, trail + [b])
        state[node] = "done"

    for f in folders:
        if f not in state:
            visit(f, [f])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layers", required=True)
    parser.add_argument("--graph", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--build")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    groups, allowed, folders = parse_layers(args.layers)
    folder_edges = set()
    problems = check_graph(groups, allowed, args.graph) + check_includes(groups, allowed, root, args.build,
                                                                         folder_edges)
    problems += check_folders(folders, folder_edges)
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} violation(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
