#!/usr/bin/env python3
"""The include-graph check on small trees: what it lets pass and what it refuses."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_module_graph as graph  # noqa: E402

# A tree that passes: two shell modules, and a framework whose GTK backend alone includes GTK.
CLEAN = {
    "src/base/labels.h": "#pragma once\n",
    "src/menu/zoom.cpp": '#include "base/labels.h"\n#include "fw/core/app.h"\n',
    "framework/support/CMakeLists.txt": "",
    "framework/support/include/fw/support/json.h": "#pragma once\n#include <string>\n",
    "framework/core/CMakeLists.txt": "",
    "framework/core/include/fw/core/app.h": '#pragma once\n#include "fw/support/json.h"\n',
    "framework/gtk/CMakeLists.txt": "",
    "framework/gtk/src/window.cpp": '#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include "fw/core/app.h"\n',
}
SHELL_DECLARED = {"base": set(), "menu": {"base"}}
FRAMEWORK_DECLARED = {"support": set(), "core": {"support"}, "gtk": {"core"}}


class CheckModuleGraph(unittest.TestCase):
    def problems(self, edits, framework_declared=FRAMEWORK_DECLARED):
        files = {**CLEAN, **edits}
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = pathlib.Path(root, rel)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            problems, _, _ = graph.check(graph.Tree(pathlib.Path(root).resolve()), SHELL_DECLARED,
                                         framework_declared)
            return problems

    def test_clean_tree_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_toolkit_headers_outside_the_gtk_backend_are_refused(self):
        cases = [
            ("framework/core/src/app.cpp", "#include <gtk/gtk.h>\n", "gtk/gtk.h"),
            ("framework/core/src/loop.cpp", "#include <glib.h>\n", "glib.h"),
            ("framework/support/src/page.cpp", "#include <webkit2/webkit2.h>\n", "webkit2/webkit2.h"),
            ("src/menu/native.cpp", '#include "jsc/jsc.h"\n', "jsc/jsc.h"),
        ]
        for rel, text, name in cases:
            with self.subTest(rel=rel):
                found = self.problems({rel: text})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f'{rel} includes "{name}"', found[0])
                self.assertIn("only framework/gtk/ may", found[0])

    def test_framework_include_without_a_link_is_refused(self):
        found = self.problems({"framework/gtk/src/json_reply.cpp": '#include "fw/support/json.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("framework/gtk includes framework/support without declaring it", found[0])
        self.assertIn('framework/gtk/src/json_reply.cpp includes "fw/support/json.h"', found[0])
        linked = {**FRAMEWORK_DECLARED, "gtk": {"core", "support"}}
        self.assertEqual(self.problems({"framework/gtk/src/json_reply.cpp": '#include "fw/support/json.h"\n'},
                                       linked), [])

    def test_framework_module_this_build_leaves_out_is_not_matched(self):
        without_gtk = {m: d for m, d in FRAMEWORK_DECLARED.items() if m != "gtk"}
        self.assertEqual(self.problems({"framework/gtk/src/json_reply.cpp": '#include "fw/support/json.h"\n'},
                                       without_gtk), [])

    def test_framework_including_the_shell_is_refused(self):
        found = self.problems({"framework/core/src/labels.cpp": '#include "base/labels.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("the framework knows nothing of src/", found[0])


if __name__ == "__main__":
    unittest.main()
