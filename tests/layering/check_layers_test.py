#!/usr/bin/env python3
"""The layer check keeps the parts of the workspace apart: a part's members
are defined in its own folder, and a part header pulls in neither the
workspace nor another part."""

import importlib.util
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
_spec = importlib.util.spec_from_file_location("check_layers", os.path.join(HERE, "check-layers.py"))
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

RANKS = {"base": 0, "workspace": 1}


def part_header(path):
    """A part header as the parts are written: the whole forward-declared."""
    name = os.path.splitext(os.path.basename(path))[0]
    return f"#pragma once\n\n#include \"base/Small.h\"\n\nclass Workspace;\n\nclass {name}\n{{\npublic:\n    void run();\n}};\n"


def workspace_tree():
    files = {path: part_header(path) for path in check_layers.WORKSPACE_PARTS}
    files["base/Small.h"] = "#pragma once\n\nstruct Small {\n    int value = 0;\n};\n"
    files["workspace/Workspace.h"] = ("#pragma once\n\n" + "".join(
        f"#include \"{path}\"\n" for path in check_layers.WORKSPACE_PARTS) + "\nclass Workspace\n{\npublic:\n"
        "    void open();\n};\n")
    files["workspace/Opening.cpp"] = "#include \"workspace/Workspace.h\"\n\nvoid Workspace::open()\n{\n}\n"
    for path in check_layers.WORKSPACE_PARTS:
        name = os.path.splitext(os.path.basename(path))[0]
        files[os.path.join(os.path.dirname(path), name + ".cpp")] = (
            f"#include \"{path}\"\n\nvoid {name}::run()\n{{\n}}\n")
    return files


class WorkspaceParts(unittest.TestCase):
    def check(self, changes):
        files = workspace_tree()
        files.update(changes)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        src = os.path.join(folder.name, "src")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w", encoding="utf-8") as file:
                file.write(text)
        return check_layers.check_sources(src, RANKS, [])

    def test_the_parts_as_written_pass(self):
        self.assertEqual(self.check({}), [])

    def test_a_part_member_defined_outside_its_folder_fails(self):
        CASES = [
            # (what, file, text, expected failure)
            ("in the workspace's folder", "workspace/Steps.cpp",
             "#include \"workspace/Workspace.h\"\n\nvoid GridRows::arrange()\n{\n}\n",
             "src/workspace/Steps.cpp:3: GridRows::arrange is defined outside src/workspace/rows/"),
            ("in another part's folder", "workspace/views/Steps.cpp",
             "#include \"workspace/Workspace.h\"\n\nbool MeasurementSession::pick() const\n{\n    return true;\n}\n",
             "src/workspace/views/Steps.cpp:3: MeasurementSession::pick is defined outside src/workspace/marks/"),
            ("the workspace's own member in a part's folder", "workspace/tabs/Steps.cpp",
             "#include \"workspace/Workspace.h\"\n\nvoid Workspace::close()\n{\n}\n",
             "src/workspace/tabs/Steps.cpp:3: Workspace::close is defined outside src/workspace/"),
        ]
        for what, path, text, expected in CASES:
            with self.subTest(what):
                self.assertEqual(self.check({path: text}), [expected])

    def test_a_part_header_that_pulls_in_another_part_or_the_workspace_fails(self):
        marks = "workspace/marks/MeasurementSession.h"
        CASES = [
            # (what, changed files, expected failure)
            ("another part directly", {marks: "#pragma once\n\n#include \"workspace/views/PaneViews.h\"\n"},
             "src/workspace/marks/MeasurementSession.h: pulls in workspace/views/PaneViews.h"),
            ("another part through a header beside it",
             {marks: "#pragma once\n\n#include \"workspace/marks/Scheduler.h\"\n",
              "workspace/marks/Scheduler.h": "#pragma once\n\n#include \"workspace/studies/StudyBrowserState.h\"\n"},
             "src/workspace/marks/MeasurementSession.h: pulls in workspace/studies/StudyBrowserState.h"),
            ("the workspace", {"workspace/rows/GridRows.h": "#pragma once\n\n#include \"workspace/Workspace.h\"\n"},
             "src/workspace/rows/GridRows.h: pulls in workspace/Workspace.h"),
        ]
        for what, changes, expected in CASES:
            with self.subTest(what):
                self.assertIn(expected, self.check(changes))


if __name__ == "__main__":
    unittest.main()
