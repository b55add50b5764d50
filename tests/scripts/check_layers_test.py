#!/usr/bin/env python3
"""Tests of scripts/check-layers on small trees built here: an upward include, a wxWidgets include
outside the programs and a folder without a rule fail the check with file, line and rule; a tree
that keeps the rules passes; the checkout itself passes, and its README maps every subsystem to one
home folder and names every source folder."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(CHECKOUT, "scripts", "check-layers")
RULES = os.path.join(CHECKOUT, "scripts", "layers.txt")


def run(root, rules=RULES):
    result = subprocess.run([sys.executable, CHECKER, "--root", root, "--rules", rules],
                            capture_output=True, text=True)
    return result.returncode, result.stderr


class Tree:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name

    def write(self, path, text=""):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def tree(self):
        t = Tree()
        self.addCleanup(t.dir.cleanup)
        t.write("src/base/platform/Sleep.h", "#pragma once\n")
        t.write("src/base/misc/Log.h", '#pragma once\n#include "base/platform/Sleep.h"\n')
        t.write("src/base/3d/scene/Node.h", '#pragma once\n#include "base/misc/Log.h"\n#include <vector>\n')
        t.write("src/app/editor/Main.cpp", '#include <wx/app.h>\n#include "base/3d/scene/Node.h"\n')
        return t

    def test_a_tree_that_keeps_the_rules_passes(self):
        code, err = run(self.tree().root)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")

    def test_violations_name_file_line_include_and_rule(self):
        cases = [
            # (file, text, expected fragment of the message)
            ("src/base/misc/PointSet.cpp", '#include "base/misc/Log.h"\n#include "base/3d/scene/Node.h"\n',
             'src/base/misc/PointSet.cpp:2: includes "base/3d/scene/Node.h" (base/3d), which base/misc may not include'),
            ("src/base/platform/Crash.cpp", '#include "base/misc/Log.h"\n',
             'src/base/platform/Crash.cpp:1: includes "base/misc/Log.h" (base/misc), which base/platform may not include'),
            ("src/base/3d/scene/Panel.h", '#pragma once\n\n#include <wx/panel.h>\n',
             "src/base/3d/scene/Panel.h:3: includes <wx/panel.h>, but only the programs include wxWidgets (rule base/3d)"),
            ("src/base/io/Uses.cpp", '#include "app/editor/Main.cpp"\n',
             'src/base/io/Uses.cpp:1: includes "app/editor/Main.cpp" (app/editor), which base/io may not include'),
            ("src/extra/Thing.cpp", "\n",
             "src/extra: no layering rule covers this folder"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                t = self.tree()
                t.write(path, text)
                code, err = run(t.root)
                self.assertEqual(code, 1, err)
                self.assertIn(expected, err)

    def test_rules_naming_an_unknown_folder_are_refused(self):
        t = self.tree()
        t.write("rules.txt", "base/misc: base/nowhere\n")
        code, err = run(t.root, os.path.join(t.root, "rules.txt"))
        self.assertEqual(code, 2)
        self.assertIn("names base/nowhere", err)

    def test_the_readme_maps_every_subsystem_to_one_folder_and_names_every_source_folder(self):
        with open(os.path.join(CHECKOUT, "README.md"), encoding="utf-8") as f:
            rows = [line.split("|") for line in f if line.startswith("| `src/")]
        folders = {row[1].strip().split("`")[1] for row in rows}
        homes = {}
        for row in rows:
            number = row[2].strip().split(" ")[0]
            if number.isdigit() and "(share" not in row[2]:
                homes.setdefault(int(number), []).append(row[1].strip())
        self.assertEqual(sorted(homes), list(range(1, 40)))
        for number, home in homes.items():
            self.assertEqual(len(home), 1, f"subsystem {number} has several home folders: {home}")
        src = os.path.join(CHECKOUT, "src")
        for dirpath, _, filenames in os.walk(src):
            if any(f.endswith((".h", ".cpp", ".c", ".inc")) for f in filenames):
                folder = "src/" + os.path.relpath(dirpath, src).replace(os.sep, "/")
                self.assertIn(folder, folders, f"{folder} is missing from the README's layout table")

    def test_the_checkout_keeps_its_rules(self):
        code, err = run(CHECKOUT)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
