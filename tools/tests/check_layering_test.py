#!/usr/bin/python3
"""Runs the layering checker on a small synthetic tree and graph and checks which changes it rejects."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layering.py")

LAYERS = """\
layer platform
group platform: qvc_platform platform/
layer middle
group os: palimon os/
group runtime uses os: libvantic runtime/
group renderer: prismo_* renderer/
layer app
group app: QuorvanBlocks app/
"""

FILES = {
    "platform/include/platform/files.h": "#pragma once\n",
    "os/include/palimon/events.h": '#pragma once\n#include "platform/files.h"\n',
    "runtime/src/runtime.cpp": '#include "palimon/events.h"\n',
    "renderer/interface/include/PRISMO/prismo_values.h": '#pragma once\n#include "platform/files.h"\n',
    "renderer/vulkan/src/device.cpp": '#include "PRISMO/prismo_values.h"\n#include <vector>\n',
    # Test code is outside the layering.
    "renderer/vulkan/tests/device_test.cpp": '#include "palimon/events.h"\n',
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
        ]
        for name, files, edges, nodes, extra, code, text in cases:
            with self.subTest(name):
                got_code, out = self.run_checker(files, edges, nodes, extra)
                self.assertEqual(got_code, code, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()
