#!/usr/bin/python3
"""Runs the layering checker on a small synthetic tree and graph and checks which changes it rejects; then on the
repository's own tree and layers file, as it is and with an upward #include planted in each group."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layering.py")
REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.dirname(CHECKER))
import check_layering  # noqa: E402

LAYERS = """\
layer platform
group platform: qvc_platform platform/
group fixtures: fixtures/
layer middle
group os: palimon os/
group runtime uses os: libvantic runtime/
group renderer: prismo_* renderer/
layer app
group app: QuorvanBlocks app/
"""

FILES = {
    "platform/include/platform/files.h": "#pragma once\n",
    "fixtures/include/fixtures/fake_files.h": "#pragma once\n",
    "os/include/palimon/events.h": '#pragma once\n#include "platform/files.h"\n',
    "runtime/src/runtime.cpp": '#include "palimon/events.h"\n',
    "renderer/interface/include/PRISMO/prismo_values.h": '#pragma once\n#include "platform/files.h"\n',
    "renderer/vulkan/src/device.cpp": '#include "PRISMO/prismo_values.h"\n#include <vector>\n',
    # Test code may use what its group may use.
    "renderer/vulkan/tests/device_test.cpp": '#include "platform/files.h"\n',
    "app/main.cpp": '#include "PRISMO/prismo_values.h"\n#include "palimon/events.h"\n',
}

NODES = ["qvc_platform", "palimon", "libvantic", "prismo_vulkan", "QuorvanBlocks", "fmt::fmt"]
EDGES = [("palimon", "qvc_platform"), ("libvantic", "palimon"), ("prismo_vulkan", "qvc_platform"),
         ("QuorvanBlocks", "libvantic"), ("QuorvanBlocks", "prismo_vulkan"), ("prismo_vulkan", "fmt::fmt")]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_graph(path, nodes, edges, shapes):
    index = {name: i for i, name in enumerate(nodes)}
    lines = ['digraph "QuorvanBlocks" {']
    lines += [f'    "node{i}" [ label = "{n}", shape = {shapes.get(n, "octagon")} ];' for n, i in index.items()]
    lines += [f'    "node{index[a]}" -> "node{index[b]}"  // {a} -> {b}' for a, b in edges]
    write(path, "\n".join(lines + ["}"]) + "\n")


class CheckLayeringTest(unittest.TestCase):
    def run_checker(self, files=None, edges=None, nodes=None, layers_extra=""):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**FILES, **(files or {})}.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                write(os.path.join(root, rel), text)
            layers = os.path.join(root, "layers.txt")
            write(layers, LAYERS + layers_extra)
            graph = os.path.join(root, "graph.dot")
            write_graph(graph, NODES + (nodes or []), EDGES + (edges or []), {"fmt::fmt": "doubleoctagon"})
            done = subprocess.run([sys.executable, CHECKER, "--layers", layers, "--graph", graph, "--root", root],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_cases(self):
        cases = [
            ("clean tree", {}, [], [], "", 0, "0 violation"),
            ("renderer interface includes the OS layer",
             {"renderer/interface/include/PRISMO/prismo_values.h": '#include "palimon/events.h"\n'}, [], [], "", 1,
             'renderer/interface/include/PRISMO/prismo_values.h: #include "palimon/events.h" (renderer -> os)'),
            ("renderer source includes the OS layer by a relative path",
             {"renderer/vulkan/src/device.cpp": '#include "../../../os/include/palimon/events.h"\n'}, [], [], "", 1,
             "(renderer -> os)"),
            ("OS layer includes the app", {"os/src/events.cpp": '#include "../../app/main.cpp"\n'}, [], [], "", 1,
             "(os -> app)"),
            ("renderer links the OS layer", {}, [("prismo_vulkan", "palimon")], [], "", 1,
             "link prismo_vulkan (renderer) -> palimon (os)"),
            ("OS layer links the runtime it serves", {}, [("palimon", "libvantic")], [], "", 1,
             "link palimon (os) -> libvantic (runtime)"),
            ("platform links upwards", {}, [("qvc_platform", "QuorvanBlocks")], [], "", 1, "points up"),
            ("a listed exception passes", {}, [("prismo_vulkan", "palimon")], [], "allow prismo_vulkan -> palimon\n",
             0, "0 violation"),
            ("a listed include exception passes",
             {"renderer/interface/include/PRISMO/prismo_values.h": '#include "palimon/events.h"\n'}, [], [],
             "allow renderer/interface/include/PRISMO/prismo_values.h -> palimon/events.h\n", 0, "0 violation"),
            ("a library without a group", {}, [("QuorvanBlocks", "qvc_mods")], ["qvc_mods"], "", 1,
             "target qvc_mods has no group"),
            ("test code reaches past its group",
             {"renderer/vulkan/tests/device_test.cpp": '#include "palimon/events.h"\n'}, [], [], "", 1,
             "(renderer -> os)"),
            ("production code uses a testing group",
             {"runtime/src/runtime.cpp": '#include "fixtures/fake_files.h"\n'}, [], [], "testing fixtures\n", 1,
             "(runtime -> fixtures)"),
            ("test code uses a testing group",
             {"renderer/vulkan/tests/device_test.cpp": '#include "fixtures/fake_files.h"\n'}, [], [],
             "testing fixtures\n", 0, "0 violation"),
            ("an include to a later top folder",
             {"platform/src/files.cpp": '#include "../../app/main.cpp"\n'}, [], [],
             "folders platform os runtime renderer app\n", 1, "top folder platform -> app points up"),
        ]
        for name, files, edges, nodes, extra, code, text in cases:
            with self.subTest(name):
                got_code, out = self.run_checker(files, edges, nodes, extra)
                self.assertEqual(got_code, code, out)
                self.assertIn(text, out)


def first_header(root, group):
    for p in group.paths:
        for folder, subfolders, files in sorted(os.walk(os.path.join(root, p))):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(".h") and "/include/" in folder + "/":
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    return rel.split("/include/", 1)[1]
    return None


class RepositoryLayeringTest(unittest.TestCase):
    """The tree passes, with no upward edge between its top folders; a planted #include of a header its group may
    not use fails in every group that has folders and something it may not use."""

    def run_on(self, root):
        with tempfile.TemporaryDirectory() as scratch:
            graph = os.path.join(scratch, "graph.dot")
            write(graph, 'digraph "QuorvanBlocks" {\n}\n')
            done = subprocess.run([sys.executable, CHECKER, "--layers", os.path.join(REPO, "tools", "layers.txt"),
                                   "--graph", graph, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_tree_passes_and_its_folders_point_down(self):
        code, out = self.run_on(REPO)
        self.assertEqual(code, 0, out)
        self.assertIn("include graph between top folders (base < console < translator < renderer < game < ui < app)",
                      out)
        self.assertNotIn("points up", out)
        self.assertNotIn("cycle", out)

    def test_planted_upward_include_fails_in_each_group(self):
        groups, _, _ = check_layering.parse_layers(os.path.join(REPO, "tools", "layers.txt"))
        with tempfile.TemporaryDirectory() as root:
            tops = {p.split("/")[0] for g in groups for p in g.paths}
            for top in tops:
                shutil.copytree(os.path.join(REPO, top), os.path.join(root, top), symlinks=True,
                                ignore=shutil.ignore_patterns("build*", "*.png", "*.bin", "*.z64", "*.ttf"))
            planted = {}
            for g in groups:
                folders = [p for p in g.paths if p.endswith("/")]
                # The highest group this one may not use; production code may not use a testing group either.
                banned = [h for h in reversed(groups) if h.paths and not h.testing and not check_layering.may_use(g, h)]
                banned += [h for h in groups if h.paths and h.testing]
                header = next((first_header(root, h) for h in banned if first_header(root, h)), None)
                if not folders or header is None or g.testing:
                    continue
                rel = os.path.join(folders[0], "planted_upward.cpp")
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                write(os.path.join(root, rel), f'#include "{header}"\n')
                planted[g.name] = rel
            self.assertGreaterEqual(len(planted), 20)
            code, out = self.run_on(root)
        self.assertEqual(code, 1, out)
        for name, rel in planted.items():
            with self.subTest(name):
                self.assertRegex(out, re.escape(rel) + r': #include "[^"]+" \(' + name + " -> ")


if __name__ == "__main__":
    unittest.main()
